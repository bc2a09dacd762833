// libFuzzer entry for the Photoshop reader: any bytes, read in memory and
// through a file, end in a picture within the caps or in none, and in
// header properties within the format's bounds or none, never in a crash or
// an allocation the caps do not allow.
#include "Platform/Psd.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

namespace {

// One in-memory file, rewritten for every input.
int inputFd() {
    static const int fd = ::memfd_create("quorvane-fuzz-psd", MFD_CLOEXEC);
    if (fd < 0) std::abort();
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::DecodeOptions options;
    options.maxPixelSize = 64;
    options.pixelCap = 1u << 22;
    const std::span<const std::uint8_t> bytes(data, size);
    const auto inMemory = platform::decodePsd(bytes, options);
    if (inMemory && (inMemory->width < 1 || inMemory->height < 1 || inMemory->width > 64 || inMemory->height > 64))
        std::abort();
    const int fd = inputFd();
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
    const std::string file = "/proc/self/fd/" + std::to_string(fd);
    const auto fromFile = platform::decodePsd(file, options);
    if (fromFile.has_value() != inMemory.has_value()) std::abort(); // one reader, two sources

    const auto header = platform::readPsdProperties(bytes);
    if (header && (header->width < 1 || header->height < 1 || header->width > 300000 || header->height > 300000))
        std::abort();
    if (platform::readPsdProperties(file) != header) std::abort();
    return 0;
}
