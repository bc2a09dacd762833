// One refresh per turn of the event loop however often it is asked: directly,
// or by any signal of the objects it watches. Views redraw through it, so a
// burst of changes costs one redraw.
#pragma once

#include <QObject>

#include <functional>

namespace quorvane {

class Coalesced : public QObject {
    Q_OBJECT
public:
    explicit Coalesced(std::function<void()> refresh, QObject* parent = nullptr);

    // Asks for the refresh at the next turn of the event loop.
    void request();
    // Runs the refresh now when one is waiting.
    void flush();
    bool pending() const { return pending_; }
    // Every signal of `source` asks for the refresh.
    void watch(const QObject& source);

private Q_SLOTS:
    void changed();

private:
    std::function<void()> refresh_;
    bool pending_ = false;
};

// Connects each of `changes` of `source` to `slot` of `receiver`.
template <typename Source, typename Receiver, typename Slot, typename... Signals>
void connectEach(const Source& source, const Receiver* receiver, Slot slot, Signals... changes) {
    (QObject::connect(&source, changes, receiver, slot), ...);
}

} // namespace quorvane
