// Online-only files of cloud-storage folders: the online-only test, the
// download, the sync facts, why a local copy must stay, and freeing it up.
#pragma once

#include "Platform/Cloud.h"
#include "VitrineCore/Error.h"
#include "VitrineCore/Model.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

namespace vitrine::CloudFile {

// Why the local copy of a cloud file has to stay.
enum class Kept { notCloud, notUploaded, changed };
std::string_view description(Kept reason);

// What the system reports about one path; size and mtime are -1 unless it is
// a regular file (links are not followed).
struct Facts {
    bool cloudItem = false;
    bool uploaded = false;
    std::int64_t size = -1;
    std::int64_t mtime = -1;
    bool operator==(const Facts&) const = default;
};

// A failed download or eviction: a reason to keep the copy, or the system's error.
class Failure : public Error {
public:
    explicit Failure(Kept reason);
    explicit Failure(std::error_code code);
    std::optional<Kept> kept() const { return kept_; }
    std::error_code code() const { return code_; }
    bool operator==(const Failure& other) const { return kept_ == other.kept_ && code_ == other.code_; }

private:
    std::optional<Kept> kept_;
    std::error_code code_;
};

bool isDataless(const std::string& path, const platform::CloudProvider& provider = platform::CloudProvider::system());

// Blocks until the content is here or the attempt failed; a stop request on
// `cancel` abandons it with the provider's cancellation error.
std::optional<Failure> download(const std::string& path, std::stop_token cancel = {},
                                const platform::CloudProvider& provider = platform::CloudProvider::system());

Facts facts(const std::string& path, const platform::CloudProvider& provider = platform::CloudProvider::system());

std::optional<Kept> reasonToKeep(const Facts& facts, std::int64_t indexedSize, std::int64_t indexedMtime);

// Drops the local copy unless a reason says it must stay.
std::optional<Failure> evict(const std::string& path, std::int64_t size, std::int64_t mtime,
                             const platform::CloudProvider& provider = platform::CloudProvider::system());

// Observers of "a local copy had to stay" ("CloudFileKeptLocalCopy"): the
// program's model holds one list and hands it to whatever frees up copies.
// Called on the thread that posts, with the message for the user. Observers
// must not subscribe or unsubscribe from inside the call.
class KeptLocalCopyObservers {
public:
    using Observer = std::function<void(const std::string& message)>;

    // Unsubscribes when destroyed.
    class Subscription {
    public:
        Subscription() = default;
        Subscription(Subscription&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)), at_(other.at_) {}
        Subscription& operator=(Subscription&&) noexcept;
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;
        ~Subscription();

    private:
        friend class KeptLocalCopyObservers;
        Subscription(KeptLocalCopyObservers* owner, std::list<Observer>::iterator at) : owner_(owner), at_(at) {}
        void reset();
        KeptLocalCopyObservers* owner_ = nullptr;
        std::list<Observer>::iterator at_{};
    };

    [[nodiscard]] Subscription subscribe(Observer observer);
    void post(const std::string& message);

private:
    std::mutex lock_;
    std::list<Observer> observers_;
};

// The notice posted when a copy stays: “name” was left on this computer: reason.
std::string keptMessage(const std::string& path, Kept reason);

struct FreeUpPacing {
    std::chrono::milliseconds pause{500};
    int attempts = 20;
    // A stop request shortens the pauses; the attempts still run.
    std::stop_token stop;
};

// Frees the local copy of a file downloaded only to show it, retrying what
// may pass with time; posts to `kept` when a reason keeps the copy.
// Blocks for up to attempts x pause: run it off the main thread.
void freeUp(const Item& item, KeptLocalCopyObservers& kept,
            const platform::CloudProvider& provider = platform::CloudProvider::system(),
            const FreeUpPacing& pacing = {});

// Runs freeUp for each file on a thread of its own, so several files are
// freed at once; destruction shortens the pauses and joins every thread.
class FreeUps {
public:
    // Posts to `kept`, which must outlive it.
    explicit FreeUps(KeptLocalCopyObservers& kept,
                     const platform::CloudProvider& provider = platform::CloudProvider::system(),
                     std::chrono::milliseconds pause = std::chrono::milliseconds(500));
    ~FreeUps();
    FreeUps(const FreeUps&) = delete;
    FreeUps& operator=(const FreeUps&) = delete;

    void freeUp(const Item& item);
    // Returns once every free-up started so far has finished.
    void waitIdle();

private:
    KeptLocalCopyObservers& kept_;
    const platform::CloudProvider& provider_;
    const std::chrono::milliseconds pause_;
    struct Worker {
        std::shared_ptr<std::atomic<bool>> done;
        std::jthread thread;
    };
    std::mutex lock_;
    std::condition_variable idle_;
    int running_ = 0;
    std::list<Worker> workers_;
};

} // namespace vitrine::CloudFile
