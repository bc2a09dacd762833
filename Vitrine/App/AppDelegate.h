// The program's answers to the desktop: it listens for links before any
// window exists, hands each to the started model or keeps it for the
// model's start (bringing a window up when none shows), and ends the
// program when its last window closes.
//
// The program's main uses it so:
//
//     std::vector<std::string> arguments(argv + 1, argv + argc);
//     if (handOver(arguments, vitrine::links::socketPath())) return 0; // a running one took it
//     QApplication app(argc, argv);
//     QtMainQueue main;
//     ...
//     AppDelegate delegate({.defaults = defaults, .main = main, .clock = platform::systemClock(),
//                           .showMainWindow = [&] { window.show(); }});
//     delegate.willFinishLaunching(arguments); // before the model starts
//     ...                                      // the model made, the window shown
//     delegate.didFinishLaunching();
//     return app.exec();
#pragma once

#include "Platform/Dispatch.h"
#include "Vitrine/Model/Windows.h"
#include "Vitrine/Platform/LinkSocket.h"
#include "VitrineCore/Link.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class Settings;
}

namespace quorvane {

class AppModel;

class AppDelegate final : public QObject {
    Q_OBJECT

public:
    static constexpr auto followUpDelay = std::chrono::milliseconds(500);

    struct Setup {
        platform::Settings& defaults;
        platform::MainQueue& main;
        platform::Clock& clock;
        // Shows the main window; its showing starts the model.
        std::function<void()> showMainWindow;
        // Brings the main window forward, for a second start without links.
        std::function<void()> raiseMainWindow = {};
        // Where links arrive; empty: no socket.
        std::string socketPath = vitrine::links::socketPath();
    };

    // On the main thread, after the application object.
    explicit AppDelegate(Setup setup);
    ~AppDelegate() override;
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // Before the model starts: listens for links, then takes those among
    // the program's arguments as if they had arrived.
    void willFinishLaunching(const std::vector<std::string>& arguments);
    // The program ends when its last window closes.
    void didFinishLaunching();
    // A link: its receipt is stored at once; a show link goes to the started
    // model, or waits for its start.
    void handleURL(const std::string& url);

    // The model, once made: links go to it from then on.
    void setModel(AppModel* model);
    // The last show link that came before the model, kept for its start.
    const std::optional<std::string>& heldLink() const { return held_; }

    // None before willFinishLaunching.
    const LinkServer* linkServer() const { return server_.get(); }

private:
    void followUp();

    platform::Settings& defaults_;
    platform::MainQueue& main_;
    platform::Clock& clock_;
    std::function<void()> showMainWindow_;
    std::function<void()> raiseMainWindow_;
    std::string socketPath_;
    std::unique_ptr<LinkServer> server_;
    AppModel* model_ = nullptr;
    std::optional<std::string> held_;
    std::deque<platform::MainQueue::TimerId> followUps_;
};

// Brings the main window forward for the model's link requests; the window
// is named once it exists (the model is made before it).
class WindowRaiser final : public Windows {
public:
    void setWindow(QWidget* window) { window_ = window; }
    void activateMain() override;

private:
    QPointer<QWidget> window_;
};

} // namespace quorvane
