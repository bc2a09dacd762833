/*
 * Hands file actions to a serial queue and returns at once: open and both forms of reveal wrap
 * their work in run, which posts it to run against the one desktop_. Failures therefore never
 * reach the caller. copyText stays outside the queue and acts directly on the calling thread.
 */
#include "Vitrine/Platform/SystemDesktop.h"

#include "Platform/Log.h"

#include <QClipboard>
#include <QGuiApplication>

#include <exception>

namespace quorvane {

// ownRunner_ is declared before desktop_, so it is already built when it is passed here.
SystemDesktop::SystemDesktop(platform::ProcessRunner* runner) : desktop_(runner ? *runner : ownRunner_) {}

void SystemDesktop::run(std::function<void(platform::Desktop&)> work) {
    queue_.post([this, work = std::move(work)] {
        // Stops an exception from one action at that action, so it does not escape into the
        // queue's thread.
        try {
            work(desktop_);
        } catch (const std::exception& e) {
            platform::log::error(std::string("desktop: ") + e.what());
        }
    });
}

void SystemDesktop::open(const std::string& path) {
    run([path](platform::Desktop& desktop) {
        if (!desktop.open(path).ok()) platform::log::error("open: the desktop could not open " + path);
    });
}

void SystemDesktop::reveal(std::string path) {
    run([path = std::move(path)](platform::Desktop& desktop) { desktop.reveal(path); });
}

void SystemDesktop::reveal(std::vector<std::string> paths) {
    run([paths = std::move(paths)](platform::Desktop& desktop) {
        if (!desktop.reveal(paths).ok()) platform::log::error("reveal: the file manager could not show the folders");
    });
}

void SystemDesktop::copyText(const std::string& text) {
    // The clipboard belongs to the main thread; without an application there is none.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        app->clipboard()->setText(QString::fromStdString(text));
}

} // namespace quorvane
