// One asker's claim on work done for it off the main thread. An answer is
// handed back on the main thread only while the asker lives and has not
// asked anew since (renew()); work whose answer nobody wants any more is
// skipped before it starts. Its end drops what is still queued, asks what
// runs to stop and waits for it, so no work of an asker outlives it.
#pragma once

#include "Platform/Dispatch.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <type_traits>
#include <utility>

namespace quorvane {

class Asker {
public:
    Asker() = default;
    // Main thread.
    ~Asker();
    Asker(const Asker&) = delete;
    Asker& operator=(const Asker&) = delete;

    // Main thread: what was asked before now goes unanswered.
    void renew();

    // Main thread: `work()` (or `work(stop)`, stopped when the asker or the
    // pool ends) on `pool`, then `done(result)` on the main thread while it
    // is still wanted.
    template <typename Work, typename Done>
    void run(platform::WorkerPool& pool, platform::MainQueue& main, Work work, Done done) {
        const std::uint64_t asked = state_->current();
        pool.post([state = state_, asked, &main, work = std::move(work),
                   done = std::move(done)](std::stop_token poolStop) mutable {
            if (!state->begin(asked)) return;
            auto result = [&] {
                const Running running(*state);
                if constexpr (std::is_invocable_v<Work&, std::stop_token>) {
                    std::stop_source either;
                    const std::stop_callback byPool(poolStop, [&] { either.request_stop(); });
                    const std::stop_callback byAsker(state->stop.get_token(), [&] { either.request_stop(); });
                    return work(either.get_token());
                } else {
                    return work();
                }
            }();
            main.post([state, asked, done = std::move(done), result = std::move(result)]() mutable {
                if (state->wanted(asked)) done(std::move(result));
            });
        });
    }

private:
    struct State {
        // Any thread: the work asked at `asked` starts only while it is still wanted.
        bool begin(std::uint64_t asked);
        void end();
        bool wanted(std::uint64_t asked);
        std::uint64_t current();

        std::mutex lock;
        std::condition_variable idle;
        std::uint64_t generation = 0;
        int running = 0;
        bool gone = false;
        std::stop_source stop;
    };
    // Ends the work that began, however it ends.
    struct Running {
        explicit Running(State& s) : state(s) {}
        ~Running() { state.end(); }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;
        State& state;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace quorvane
