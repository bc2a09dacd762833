#include "Vitrine/Platform/SystemDesktop.h"

#include "Platform/Log.h"

#include <QClipboard>
#include <QGuiApplication>

#include <exception>

namespace quorvane {

SystemDesktop::SystemDesktop(platform::ProcessRunner* runner) : desktop_(runner ? *runner : ownRunner_) {}

void SystemDesktop::open(const std::string& path) {
    queue_.post([this, path] {
        try {
            if (!desktop_.open(path).ok()) platform::log::error("open: the desktop could not open " + path);
        } catch (const std::exception& e) {
            platform::log::error(std::string("open: ") + e.what());
        }
    });
}

void SystemDesktop::copyText(const std::string& text) {
    // The clipboard belongs to the main thread; without an application there is none.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        app->clipboard()->setText(QString::fromStdString(text));
}

} // namespace quorvane
