/*
 * Links come in through the socket server or the program's arguments, and both end in the same
 * handler. It records the receipt, then passes a show link to a started model or holds the path
 * for one still to start. Each held link also sets a timer, which shows the main window if by then
 * the model hasn't started and no window is visible.
 */
#include "Vitrine/App/AppDelegate.h"

#include "Vitrine/Model/AppModel.h"
#include "VitrineCore/Brand.h"

#include <QApplication>

namespace quorvane {

AppDelegate::AppDelegate(Setup setup)
    : defaults_(setup.defaults), main_(setup.main), clock_(setup.clock),
      showMainWindow_(std::move(setup.showMainWindow)), raiseMainWindow_(std::move(setup.raiseMainWindow)),
      socketPath_(std::move(setup.socketPath)) {}

AppDelegate::~AppDelegate() {
    // The timers' callbacks capture this object, so none may stay queued once it is gone.
    for (const auto id : followUps_) main_.cancel(id);
}

void AppDelegate::willFinishLaunching(const std::vector<std::string>& arguments) {
    if (!server_ && !socketPath_.empty()) {
        server_ = std::make_unique<LinkServer>(socketPath_, [this](const std::string& link) { handleURL(link); });
        server_->onRaise([this] {
            if (raiseMainWindow_) raiseMainWindow_();
        });
    }
    // With the colon included, an argument that merely begins with the scheme's name is passed
    // over.
    const std::string scheme = std::string(vitrine::Brand::urlScheme) + ":";
    for (const std::string& argument : arguments)
        if (argument.starts_with(scheme)) handleURL(argument);
}

void AppDelegate::didFinishLaunching() { QApplication::setQuitOnLastWindowClosed(true); }

void AppDelegate::handleURL(const std::string& url) {
    if (model_) model_->linkReceived();
    else AppModel::writeLinkShow(defaults_, clock_.wallNow(), "received");
    const std::optional<std::string> path = vitrine::links::showPath(url);
    if (!path) return;
    if (model_ && model_->started()) {
        model_->showInVitrine(*path);
        return;
    }
    // A later link replaces an earlier one, so just the last is shown at the start.
    held_ = *path;
    if (model_) model_->showAtStart(*path);
    followUps_.push_back(main_.postAfter(followUpDelay, [this] { followUp(); }));
}

void AppDelegate::setModel(AppModel* model) {
    model_ = model;
    // The path stays held after this, and heldLink still reports it.
    if (model_ && held_) model_->showAtStart(*held_);
}

void AppDelegate::followUp() {
    // They fire in the order they were asked for, all after the same delay.
    if (!followUps_.empty()) followUps_.pop_front();
    if (model_ && model_->started()) return; // its start took the link
    for (const QWidget* window : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = window->windowType();
        if (window->isVisible() && (type == Qt::Window || type == Qt::Dialog)) return;
    }
    if (showMainWindow_) showMainWindow_();
}

void WindowRaiser::activateMain() {
    // The pointer turns null by itself once the window is destroyed.
    if (!window_) return;
    if (window_->isMinimized()) window_->showNormal();
    else window_->show();
    window_->raise();
    window_->activateWindow();
}

} // namespace quorvane
