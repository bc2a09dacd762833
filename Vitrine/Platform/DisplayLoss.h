// When the X display goes away, Qt says "The X11 connection broke" and
// ends the process from inside its event handling, skipping the quit path.
// While one of these lives, that message runs the program's quit work first
// (bounded in time, so a stuck save cannot keep a dead program around), then
// ends the process at once, without the static destructors that would race
// the threads still running.
#pragma once

#include <QString>

#include <chrono>
#include <functional>

namespace quorvane {

class DisplayLoss {
public:
    // `quit` runs once, on the thread Qt stopped on; the process ends after it
    // or after `bound`, whichever comes first, with status 1.
    explicit DisplayLoss(std::function<void()> quit, std::chrono::milliseconds bound = std::chrono::seconds(10));
    // Puts back the message handler it found.
    ~DisplayLoss();
    DisplayLoss(const DisplayLoss&) = delete;
    DisplayLoss& operator=(const DisplayLoss&) = delete;

    // Whether a message of Qt's is its word that the display connection broke.
    static bool isLoss(const QString& message);

private:
    [[noreturn]] void lost(const QString& message);

    std::function<void()> quit_;
    std::chrono::milliseconds bound_;
};

} // namespace quorvane
