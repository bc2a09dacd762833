// libFuzzer target for one embedded-preview reader, chosen at build time by
// QUORVANE_FUZZ_READER; the input becomes the whole file.
#include "VitrineCore/Embedded.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Creates one in-memory file on the first call and never closes its descriptor, since the /proc
// path names the file only while that stays open.
const std::string& inputPath() {
    static const std::string path = [] {
        const int fd = ::memfd_create("quorvane-fuzz", MFD_CLOEXEC);
        if (fd < 0) std::abort();
        return "/proc/self/fd/" + std::to_string(fd);
    }();
    return path;
}

// Parses the number back out of the path, so the prefix here must match the one built in
// inputPath.
int inputFd() { return std::stoi(inputPath().substr(std::string("/proc/self/fd/").size())); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = inputFd();
    // Truncating first keeps the tail of a longer earlier input out of a shorter one.
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
    const auto file = vitrine::Embedded::File::open(inputPath());
    if (!file) return 0;
    using namespace vitrine::Embedded;
    // Only the zip reader uses these names; the void cast below keeps the other builds free of an
    // unused-variable warning.
    static const std::string office[] = {"docProps/thumbnail.jpeg", "docProps/thumbnail.png"};
#if QUORVANE_FUZZ_READER == 0
    (void)psd(*file);
#elif QUORVANE_FUZZ_READER == 1
    (void)blend(*file);
#elif QUORVANE_FUZZ_READER == 2
    (void)zip(*file, office);
#elif QUORVANE_FUZZ_READER == 3
    (void)xmp(*file);
#else
    (void)firstPNG(*file);
#endif
    (void)office;
    return 0;
}
