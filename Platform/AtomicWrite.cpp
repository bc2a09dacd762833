/*
 * The bytes go to a uniquely named file beside the target, which gets its mode, an optional flush
 * and a close before the rename puts it in place. That order matters: once renamed, the file is
 * visible under its real name, so nothing may still be pending on it. Failures up to the rename
 * remove the temporary file and end in fail().
 */
#include "Platform/AtomicWrite.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

// The largest size_t, so the min in writeFileAtomically leaves the real length alone while no
// fault is set.
constexpr std::size_t noFault = static_cast<std::size_t>(-1);
std::atomic<std::size_t> faultAfter{noFault};

[[noreturn]] void fail(int err, const std::string& what) {
    throw std::system_error(err, std::generic_category(), what);
}

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    // A bare name belongs to the current folder, and "/name" to "/", where substr would give an
    // empty string.
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

void failAtomicWritesAfterForTesting(std::optional<std::size_t> bytes) {
    faultAfter.store(bytes.value_or(noFault));
}

void writeFileAtomically(const std::string& path, std::string_view bytes, unsigned mode, Durability durability) {
    std::string tmpl = path + ".tmp.XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) fail(errno, "cannot create a temporary file beside " + path);
    const std::string tmp(name.data());

    // The error code comes in by value, so close and unlink cannot overwrite errno before it is
    // thrown.
    auto abandon = [&](int err, const std::string& what) {
        ::close(fd);
        ::unlink(tmp.c_str());
        fail(err, what);
    };

    // Under an injected fault only the first `limit` bytes get written.
    const std::size_t toWrite = std::min(bytes.size(), faultAfter.load());
    std::size_t done = 0;
    while (done < toWrite) {
        const ssize_t n = ::write(fd, bytes.data() + done, toWrite - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            abandon(errno, "cannot write " + path);
        }
        done += static_cast<std::size_t>(n);
    }
    if (toWrite < bytes.size()) abandon(ENOSPC, "cannot write " + path);
    const bool synced = durability == Durability::synced;
    // fchmod ignores the umask, so the file gets exactly the requested bits before it appears
    // under the target name.
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0 || (synced && ::fsync(fd) != 0))
        abandon(errno, "cannot write " + path);
    // A failed close must not be followed by a second one, since the number may already belong to
    // another thread's file; hence no abandon() here.
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        fail(err, "cannot write " + path);
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        fail(err, "cannot replace " + path);
    }
    if (!synced) return;
    // The rename itself is durable only once the folder is flushed.
    const int dir = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

} // namespace platform
