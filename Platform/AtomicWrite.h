// Whole-file replacement through a temporary file in the same folder, flushed
// and renamed over the target, so a reader sees the old file or the new one.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform {

// `synced` flushes the file and its folder before returning; `cached` skips
// both, for caches that can be rebuilt and must stay fast.
enum class Durability { synced, cached };

// Throws std::system_error (with the path) when the file cannot be written;
// the target is then untouched and the temporary file removed. Files are the
// user's own (0600) unless a mode says otherwise.
void writeFileAtomically(const std::string& path, std::string_view bytes, unsigned mode = 0600,
                         Durability durability = Durability::synced);

// Tests only: fail every write longer than this many bytes once they reached
// the temporary file (as a full disk or a crash would); nullopt stops it.
void failAtomicWritesAfterForTesting(std::optional<std::size_t> bytes);

} // namespace platform
