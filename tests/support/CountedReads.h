// A file-read observer that counts every open attempt and the bytes read,
// by path, for tests that check what a reader touched.
#pragma once

#include "Platform/BoundedFile.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace testing_support {

// Adds up what a reader reports through the two overrides, then gives tests a whole map or one
// path's figure. One mutex guards both maps, so reports and queries may overlap across threads.
class CountedReads final : public platform::FileReadObserver {
public:
    void opened(const std::string& path) override {
        std::lock_guard guard(lock_);
        ++opens_[path];
    }
    void read(const std::string& path, std::uint64_t bytes) override {
        std::lock_guard guard(lock_);
        // A new path starts at zero, so reads of 4096 and 100 bytes leave 4196.
        bytes_[path] += bytes;
    }
    std::map<std::string, int> opens() const {
        std::lock_guard guard(lock_);
        // Copied under the lock, so later reports don't alter the caller's map.
        return opens_;
    }
    std::map<std::string, std::uint64_t> bytes() const {
        std::lock_guard guard(lock_);
        return bytes_;
    }
    int opens(const std::string& path) const {
        std::lock_guard guard(lock_);
        const auto it = opens_.find(path);
        // Using find adds no entry for a path that was never opened.
        return it == opens_.end() ? 0 : it->second;
    }
    std::uint64_t bytes(const std::string& path) const {
        std::lock_guard guard(lock_);
        const auto it = bytes_.find(path);
        return it == bytes_.end() ? 0 : it->second;
    }

private:
    // Mutable so the const getters can lock it.
    mutable std::mutex lock_;
    std::map<std::string, int> opens_;
    std::map<std::string, std::uint64_t> bytes_;
};

} // namespace testing_support
