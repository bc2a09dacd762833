/*
 * Uses one event filter in two places: on the view, to follow its Show and Hide, and on the
 * application while the view is visible, to see key presses bound for other widgets.
 */
#include "Vitrine/Widgets/EscapeCloses.h"

#include "Vitrine/Platform/Keys.h"

#include <QApplication>
#include <QKeyEvent>

namespace quorvane {

EscapeCloses::EscapeCloses(QWidget* view, std::function<void()> close)
    : QObject(view), view_(view), close_(std::move(close)) {
    view->installEventFilter(this);
    // A view already on screen sends no Show event to start the watch.
    watch(view->isVisible());
}

EscapeCloses::~EscapeCloses() { watch(false); }

void EscapeCloses::watch(bool on) {
    // Comparing first keeps installs and removals paired; the null check covers a view that
    // outlives the application object.
    if (on == watching_ || QCoreApplication::instance() == nullptr) return;
    watching_ = on;
    if (on) QCoreApplication::instance()->installEventFilter(this);
    else QCoreApplication::instance()->removeEventFilter(this);
}

bool EscapeCloses::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_) {
        if (event->type() == QEvent::Show) watch(true);
        else if (event->type() == QEvent::Hide) watch(false);
        // A key sent to the view itself (it has the focus) closes it too.
        if (event->type() != QEvent::KeyPress) return false;
    }
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (keys::code(*key) != keys::escape) return false;
    if (QApplication::activeModalWidget() != nullptr || QApplication::activePopupWidget() != nullptr) return false;
    if (close_) {
        // close() may delete the view and this filter with it, so close_ must not be the function
        // that is running.
        const auto close = close_; // nothing of this object is touched after it
        close();
    }
    return true;
}

} // namespace quorvane
