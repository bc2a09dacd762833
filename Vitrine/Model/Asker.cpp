/*
 * One lock guards the generation, the running count and the gone flag, so begin() either counts a
 * job before the destructor waits or sees gone and refuses it.
 */
#include "Vitrine/Model/Asker.h"

namespace quorvane {

Asker::~Asker() {
    std::unique_lock g(state_->lock);
    state_->gone = true;
    state_->stop.request_stop();
    // The wait gives up the lock, or end() could never lower the count.
    state_->idle.wait(g, [&] { return state_->running == 0; });
}

void Asker::renew() {
    std::lock_guard g(state_->lock);
    ++state_->generation;
}

bool Asker::State::begin(std::uint64_t asked) {
    std::lock_guard g(lock);
    if (gone || generation != asked) return false;
    ++running;
    return true;
}

void Asker::State::end() {
    {
        std::lock_guard g(lock);
        --running;
    }
    idle.notify_all();
}

bool Asker::State::wanted(std::uint64_t asked) {
    std::lock_guard g(lock);
    return !gone && generation == asked;
}

std::uint64_t Asker::State::current() {
    std::lock_guard g(lock);
    return generation;
}

} // namespace quorvane
