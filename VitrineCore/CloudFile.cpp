/*
 * Decides whether the local copy of a cloud file may go, and drops it through the provider. evict
 * gathers fresh facts, asks reasonToKeep and only then calls the provider; the free function
 * freeUp repeats that with pauses and posts a notice if a reason still stands at the end. FreeUps
 * runs it on one thread per file, with a single lock over the worker list and the running count.
 */
#include "VitrineCore/CloudFile.h"

#include "Platform/Dispatch.h"

#include <sys/stat.h>

#include <condition_variable>
#include <utility>

namespace vitrine::CloudFile {

std::string_view description(Kept reason) {
    switch (reason) {
    case Kept::notCloud: return "the system doesn't report it as a cloud file";
    case Kept::notUploaded: return "it hasn't finished uploading";
    case Kept::changed: return "it has changed since it was indexed";
    }
    return {};
}

// A failure made here has a reason and an empty code; the other constructor leaves the reason
// unset. freeUp uses that to tell the two apart.
Failure::Failure(Kept reason) : Error(std::string(description(reason))), kept_(reason) {}
Failure::Failure(std::error_code code) : Error(code.message()), code_(code) {}

bool isDataless(const std::string& path, const platform::CloudProvider& provider) { return provider.isDataless(path); }

std::optional<Failure> download(const std::string& path, std::stop_token cancel, const platform::CloudProvider& provider) {
    if (const auto ec = provider.download(path, std::move(cancel))) return Failure(ec);
    return std::nullopt;
}

Facts facts(const std::string& path, const platform::CloudProvider& provider) {
    Facts f;
    struct stat st {};
    // If lstat fails or the path is no regular file, size and mtime keep their -1, so they don't
    // match the values of an indexed file.
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        f.size = static_cast<std::int64_t>(st.st_size);
        f.mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    }
    const auto s = provider.status(path);
    f.cloudItem = s.cloudItem;
    // An upload in progress or a conflict counts as not uploaded, even if the provider also
    // reports the file as uploaded.
    f.uploaded = s.uploaded && !s.uploading && !s.conflicts;
    return f;
}

// The order matters to freeUp, which retries notUploaded but gives up on the other two. A file
// that is both changed and still uploading gives notUploaded first, and changed once the upload is
// done.
std::optional<Kept> reasonToKeep(const Facts& facts, std::int64_t indexedSize, std::int64_t indexedMtime) {
    if (!facts.cloudItem) return Kept::notCloud;
    if (!facts.uploaded) return Kept::notUploaded;
    if (facts.size != indexedSize || facts.mtime != indexedMtime) return Kept::changed;
    return std::nullopt;
}

std::optional<Failure> evict(const std::string& path, std::int64_t size, std::int64_t mtime,
                             const platform::CloudProvider& provider) {
    if (const auto reason = reasonToKeep(facts(path, provider), size, mtime)) return Failure(*reason);
    if (const auto ec = provider.evictLocalCopy(path)) return Failure(ec);
    return std::nullopt;
}

// ---- observers ---------------------------------------------------------------

KeptLocalCopyObservers::Subscription& KeptLocalCopyObservers::Subscription::operator=(Subscription&& other) noexcept {
    // Without this test, a self-move would unsubscribe the observer. The old subscription is
    // dropped before the new one is taken over.
    if (this != &other) {
        reset();
        owner_ = std::exchange(other.owner_, nullptr);
        at_ = other.at_;
    }
    return *this;
}

KeptLocalCopyObservers::Subscription::~Subscription() { reset(); }

// Does nothing for an empty or moved-from subscription. The list must outlive its subscriptions,
// as its lock and observers are reached through a plain pointer.
void KeptLocalCopyObservers::Subscription::reset() {
    if (!owner_) return;
    std::lock_guard guard(owner_->lock_);
    owner_->observers_.erase(at_);
    owner_ = nullptr;
}

KeptLocalCopyObservers::Subscription KeptLocalCopyObservers::subscribe(Observer observer) {
    std::lock_guard guard(lock_);
    observers_.push_back(std::move(observer));
    // A std::list iterator stays valid while other observers come and go, so the subscription can
    // keep it for its own removal.
    return Subscription(this, std::prev(observers_.end()));
}

void KeptLocalCopyObservers::post(const std::string& message) {
    // Held while calling, so an observer is never called after unsubscribing.
    std::lock_guard guard(lock_);
    for (const auto& observer : observers_)
        if (observer) observer(message);
}

std::string keptMessage(const std::string& path, Kept reason) {
    return "\u201c" + std::string(fileName(path)) + "\u201d was left on this computer: " + std::string(description(reason)) +
           ".";
}

// ---- free up -------------------------------------------------------------------

void freeUp(const Item& item, KeptLocalCopyObservers& kept, const platform::CloudProvider& provider,
            const FreeUpPacing& pacing) {
    // Both are local and nothing notifies them; they exist only to make a pause that a stop
    // request can cut short.
    std::mutex m;
    std::condition_variable_any wake;
    std::optional<Failure> failure;
    for (int attempt = 0; attempt < pacing.attempts; ++attempt) {
        {
            std::unique_lock guard(m);
            // The predicate is constantly false, so only the elapsed pause or a stop ends the
            // wait. It comes before the first attempt too: 20 attempts at 500 ms take about 10
            // seconds. After a stop, the remaining attempts follow without pauses.
            wake.wait_for(guard, pacing.stop, pacing.pause, [] { return false; });
        }
        if (provider.isDataless(item.path)) return; // already online-only
        failure = evict(item.path, item.size, item.mtime, provider);
        if (!failure) return;
        const auto kept = failure->kept();
        // Waiting cures neither of these. A system error has no reason set, so it matches neither
        // and is retried like notUploaded.
        if (kept == Kept::changed || kept == Kept::notCloud) break;
    }
    // Only a reason the user can act on is worth a notice.
    if (failure && failure->kept()) kept.post(keptMessage(item.path, *failure->kept()));
}

// ---- background free-ups ---------------------------------------------------------

FreeUps::FreeUps(KeptLocalCopyObservers& kept, const platform::CloudProvider& provider, std::chrono::milliseconds pause)
    : kept_(kept), provider_(provider), pause_(pause) {}

FreeUps::~FreeUps() {
    std::list<Worker> workers;
    {
        // The list is taken out under the lock but joined without it, because each worker needs
        // the lock to finish; joining while holding it would deadlock.
        std::lock_guard guard(lock_);
        workers.swap(workers_);
    }
    // All are told to stop before the first join, so their pauses end together and not one after
    // another.
    for (auto& w : workers) w.thread.request_stop();
    workers.clear(); // joins
}

void FreeUps::freeUp(const Item& item) {
    std::lock_guard guard(lock_);
    // Finished threads are joined here, so the list stays short.
    std::erase_if(workers_, [](const Worker& w) { return w.done->load(); });
    auto done = std::make_shared<std::atomic<bool>>(false);
    // Counted before the thread starts, so waitIdle cannot return between the start and the
    // thread's first step.
    ++running_;
    workers_.push_back({done, std::jthread([this, item, done](std::stop_token stop) {
                            platform::setCurrentThreadName("cloud.freeup");
                            CloudFile::freeUp(item, kept_, provider_, {pause_, 20, stop});
                            std::lock_guard g(lock_);
                            --running_;
                            done->store(true);
                            idle_.notify_all();
                        })});
}

void FreeUps::waitIdle() {
    std::unique_lock guard(lock_);
    // One counter covers all workers, so free-ups started during the wait prolong it.
    idle_.wait(guard, [this] { return running_ == 0; });
}

} // namespace vitrine::CloudFile
