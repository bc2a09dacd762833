// Work done off the main thread whose results go back to their owner on the
// main thread, unless the owner has gone (or cut them off) by then.
#pragma once

#include "Platform/Dispatch.h"

#include <functional>
#include <memory>
#include <stop_token>
#include <utility>

namespace quorvane {

template <typename Owner> class MainHandoff {
public:
    // Hands one step to the owner; copyable, so background work can keep it.
    class Poster {
    public:
        // Any thread.
        void operator()(std::function<void(Owner&)> step) const {
            main_->post([weak = weak_, step = std::move(step)] {
                if (auto owner = weak.lock()) step(**owner);
            });
        }

    private:
        friend class MainHandoff;
        Poster(std::weak_ptr<Owner*> weak, platform::MainQueue& main) : weak_(std::move(weak)), main_(&main) {}
        std::weak_ptr<Owner*> weak_;
        platform::MainQueue* main_;
    };

    MainHandoff(Owner& owner, platform::MainQueue& main) : anchor_(std::make_shared<Owner*>(&owner)), main_(main) {}
    ~MainHandoff() { cut(); }
    MainHandoff(const MainHandoff&) = delete;
    MainHandoff& operator=(const MainHandoff&) = delete;

    // Main thread: nothing handed back after this reaches the owner.
    void cut() { anchor_.reset(); }

    // Main thread.
    Poster poster() const { return Poster(anchor_, main_); }

    // Main thread: `work()` on the pool, then `done(owner, result)` on the main thread.
    template <typename Work, typename Done> void run(platform::WorkerPool& pool, Work work, Done done) const {
        pool.post([post = poster(), work = std::move(work), done = std::move(done)](std::stop_token) mutable {
            post([done = std::move(done), result = work()](Owner& owner) mutable { done(owner, std::move(result)); });
        });
    }

private:
    std::shared_ptr<Owner*> anchor_;
    platform::MainQueue& main_;
};

} // namespace quorvane
