// A fork-server helper whose requests misbehave on demand, so the tests of
// time-outs, cancels, crashes and confinement are deterministic. A request is
// text: "pid", "echo:<text>", "hang", "crash", "alloc:<MiB>", "open:<path>",
// "socket", "exec", "big:<bytes>", "fds" (its open descriptors). With
// "--starting-thread" it first starts a thread that ends a little later, as
// a library finishing its start-up would.
#include "Platform/ForkServer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

void say(platform::forkserver::Reply& reply, const std::string& text) {
    reply.write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

void handle(std::span<const std::uint8_t> request, platform::forkserver::Reply& reply) {
    const std::string r(reinterpret_cast<const char*>(request.data()), request.size());
    const auto arg = [&](std::string_view prefix) { return r.substr(prefix.size()); };
    if (r == "pid") return say(reply, std::to_string(::getpid()));
    if (r.starts_with("echo:")) return say(reply, arg("echo:"));
    if (r == "hang")
        for (;;) ::pause();
    if (r == "crash") {
        std::raise(SIGSEGV);
        return;
    }
    if (r.starts_with("alloc:")) {
        const std::size_t bytes = std::stoull(arg("alloc:")) << 20;
        auto* p = static_cast<char*>(std::malloc(bytes));
        if (p == nullptr) return say(reply, "refused");
        std::memset(p, 1, bytes);
        say(reply, p[bytes - 1] == 1 ? "allocated" : "?");
        std::free(p);
        return;
    }
    if (r.starts_with("open:")) {
        const int fd = ::open(arg("open:").c_str(), O_RDONLY | O_CLOEXEC);
        char byte;
        if (fd < 0 || ::read(fd, &byte, 1) < 0) return say(reply, "refused");
        ::close(fd);
        return say(reply, "opened");
    }
    if (r == "socket") {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return say(reply, "refused");
        ::close(fd);
        return say(reply, "made");
    }
    if (r == "exec") {
        char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
        ::execv(argv[0], argv);
        return say(reply, "refused");
    }
    if (r.starts_with("big:")) return say(reply, std::string(std::stoull(arg("big:")), 'b'));
    if (r == "fds") {
        std::string names;
        if (DIR* d = ::opendir("/proc/self/fd")) {
            const int own = ::dirfd(d);
            while (const dirent* e = ::readdir(d))
                if (e->d_name[0] != '.' && std::atoi(e->d_name) != own) names += std::string(e->d_name) + " ";
            ::closedir(d);
        }
        return say(reply, names);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--starting-thread") == 0)
        std::thread([] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }).detach();
    return platform::forkserver::serve(handle);
}
