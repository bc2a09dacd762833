// Tells the model that a file system was mounted or unmounted: the kernel
// marks the mount table exceptional (POLLPRI) on every change, which the main
// loop's socket notifier reports.
#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;

namespace quorvane {

class MountWatch final : public QObject {
    Q_OBJECT

public:
    static constexpr const char* mountTable = "/proc/self/mountinfo";

    // Watches `table` on the current thread's event loop; none when it
    // cannot be opened.
    static std::unique_ptr<MountWatch> open(const std::string& table, std::function<void()> onChange);
    ~MountWatch() override;

private:
    MountWatch(int fd, std::function<void()> onChange);
    void changed();

    int fd_;
    std::function<void()> onChange_;
    QSocketNotifier* notifier_;
};

} // namespace quorvane
