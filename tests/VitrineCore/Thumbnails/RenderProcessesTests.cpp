// Renders in render processes: a renderer that hangs is killed at its
// time-out, a cancelled request stops its worker, a crash is only that
// file's failure, and in each case the next file renders. The test helper
// (tests/helpers/RenderTestHelper.cpp) hangs or crashes on files so named,
// and runs attacker code on libvips' own worker threads. The shipped helper
// starts with a cleared environment.
#include "VitrineCore/Thumbnails/RenderProcesses.h"

#include "Platform/Sandbox.h"
#include "Platform/Wire.h"
#include "VitrineCore/Thumbnails/Thumbnails.h"
#include "tests/fixtures/PdfBuilder.h"
#include "tests/support/Eventually.h"
#include "tests/support/Processes.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <thread>

namespace vitrine {
namespace {

using namespace std::chrono_literals;
using testing_support::childrenOf;
using testing_support::eventually;
using testing_support::TempDir;

Item item(const std::string& path, Kind kind, bool cloud = false) {
    Item it;
    it.path = path;
    it.kind = kind;
    it.cloud = cloud;
    return it;
}

class RenderProcessesTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string page = fixtures::onePagePdf(400, 200, 0, "0 0 1 rg 10 10 100 100 re f");
        testing_support::writeBytes(dir / "a.hang.pdf", page);
        testing_support::writeBytes(dir / "a.crash.pdf", page);
        testing_support::writeBytes(dir / "next.pdf", page);
    }

    // The maker on the test helper, every render held to `timeout`.
    ThumbnailMaker maker(std::chrono::milliseconds timeout) {
        ThumbnailMaker::Services s;
        s.isOnlineOnly = [](const std::string&) { return false; };
        s.render = [this, timeout](const render::Request& r, std::chrono::milliseconds asked, std::stop_token stop) {
            return processes.render(r, std::min(asked, timeout), std::move(stop));
        };
        return ThumbnailMaker(s);
    }
    void expectNoWorkerLeftAndTheNextFileRenders() {
        ASSERT_GT(processes.helperPid(), 0);
        // Only the spares that wait for the next requests.
        EXPECT_TRUE(eventually(
            [&] { return childrenOf(processes.helperPid()).size() <= platform::forkserver::spareChildren; }));
        // The same processes, held to a whole deadline: a loaded machine may
        // take longer than the short one of the hanging file.
        const auto next = maker(25s).make(item(dir / "next.pdf", Kind::document));
        ASSERT_TRUE(next);
        EXPECT_EQ(next->width, 512);
    }

    TempDir dir;
    RenderProcesses processes{{QUORVANE_RENDER_TEST_HELPER, 1}};
};

TEST_F(RenderProcessesTest, ARendererThatNeverReturnsIsKilledAtTheTimeOut) {
    const auto m = maker(400ms);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(m.make(item(dir / "a.hang.pdf", Kind::document)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    expectNoWorkerLeftAndTheNextFileRenders();
}

TEST_F(RenderProcessesTest, ACancelledRequestStopsItsWorker) {
    const auto m = maker(60s);
    // The scheduler's cancel of a request no longer wanted, from another thread.
    std::shared_ptr<ThumbnailMaker::Request> kept;
    std::mutex lock;
    std::jthread canceller([&] {
        EXPECT_TRUE(eventually([&] {
            std::lock_guard g(lock);
            return kept != nullptr;
        }));
        std::this_thread::sleep_for(100ms);
        std::lock_guard g(lock);
        kept->cancel();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(m.make(item(dir / "a.hang.pdf", Kind::document, true), [&](const auto& request) {
        std::lock_guard g(lock);
        kept = request;
    }));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    expectNoWorkerLeftAndTheNextFileRenders();

    std::stop_source stop;
    stop.request_stop();
    EXPECT_FALSE(processes.render({render::Kind::pdfPage, (dir / "next.pdf"), 512, false, {}}, 60s, stop.get_token()));
}

TEST_F(RenderProcessesTest, ACrashIsThatFilesFailureOnly) {
    const auto m = maker(20s);
    EXPECT_FALSE(m.make(item(dir / "a.crash.pdf", Kind::document)));
    expectNoWorkerLeftAndTheNextFileRenders();
}

TEST(RenderProcesses, TheSystemsMakerRendersInTheRenderProcessesItIsGiven) {
    TempDir dir;
    testing_support::writeBytes(dir / "page.pdf", fixtures::onePagePdf(300, 300, 0, "0 g 0 0 10 10 re f"));
    auto processes = std::make_shared<RenderProcesses>();
    auto services = ThumbnailMaker::systemServices(processes);
    services.quickLook = {};
    EXPECT_EQ(processes->helperPid(), -1);
    EXPECT_TRUE(ThumbnailMaker(services).make(item(dir / "page.pdf", Kind::document)));
    EXPECT_GT(processes->helperPid(), 0);
    EXPECT_NE(processes->helperPid(), ::getpid());
    // The services keep them: the owner may let go first.
    const std::weak_ptr<RenderProcesses> kept = processes;
    processes.reset();
    EXPECT_FALSE(kept.expired());
    EXPECT_TRUE(ThumbnailMaker(services).make(item(dir / "page.pdf", Kind::document)));
    services = {};
    EXPECT_TRUE(kept.expired());
}

TEST(RenderRequests, EncodeAndDecodeAndRefuseDamagedOnes) {
    render::Request r{render::Kind::embedded, "/a/b c.eps", 300, true, Embedded::Box{3, 4}, 1};
    const auto bytes = render::encode(r);
    EXPECT_EQ(render::decodeRequest(bytes), r);
    const render::Request page{render::Kind::pdfPage, "/a/book.pdf", 1400, false, std::nullopt, 7};
    EXPECT_EQ(render::decodeRequest(render::encode(page)), page);
    auto zero = render::encode(page);
    zero[zero.size() - 4] = 0; // page 0 (the low byte of 7, little-endian)
    EXPECT_FALSE(render::decodeRequest(zero));
    for (std::size_t keep = 0; keep < bytes.size(); ++keep)
        EXPECT_FALSE(render::decodeRequest(std::span(bytes).first(keep))) << keep;
    auto bad = bytes;
    bad[4] = 99; // no such kind
    EXPECT_FALSE(render::decodeRequest(bad));
}

TEST(RenderRequests, OnlyAWellFormedPictureComesBack) {
    platform::wire::Writer w;
    w.put(std::uint32_t{2}).put(std::uint32_t{1}).put(std::uint64_t{8}).put(std::uint8_t{1});
    auto good = w.bytes();
    good.resize(good.size() + 8, 7);
    const auto picture = render::received(good);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 2);
    EXPECT_EQ(picture->pixels, std::vector<std::uint8_t>(8, 7));
    auto shortOne = good;
    shortOne.pop_back();
    EXPECT_FALSE(render::received(shortOne));
    EXPECT_FALSE(render::received({}));
}


// A hostile file that won a decoder bug runs on the thread that decodes it:
// for pictures, one of libvips' workers, which the child started while it
// readied itself, before it was confined.
TEST(RenderSandbox, TheDecodersOwnWorkerThreadsAreHeldLikeTheChild) {
    TempDir dir;
    const std::string other = dir.file("id_rsa", 10);
    platform::ProcessOptions helper;
    helper.argv = {QUORVANE_RENDER_TEST_HELPER};
    helper.keepStandardError = true;
    platform::forkserver::Client client(helper);
    const auto probe = [&](const std::string& attack) {
        platform::forkserver::Call call;
        call.request = render::encode({render::Kind::picture, "probe:" + attack, 512, false, {}, 1});
        call.readable = {dir / "input.png"};
        const auto r = client.call(call);
        return std::string(r.reply.begin(), r.reply.end());
    };
    EXPECT_EQ(probe("open:/usr/share/mime/mime.cache"), "opened"); // the system's data, as decoders read it
    EXPECT_EQ(probe("socket"), "refused");
    EXPECT_EQ(probe("setsid-fork"), "refused");
    EXPECT_EQ(probe("meta:" + other), "chmod:refused fchmod:refused chown:refused fchown:refused "
                                      "utimensat:refused futimens:refused setxattr:refused removexattr:refused");
    if (platform::sandbox::landlockVersion() > 0) {
        EXPECT_EQ(probe("open:" + other), "refused");
    }
}

// What the program's environment holds (a preloaded library, the display,
// the session bus, a module path) never reaches the helper.
TEST(RenderSandbox, TheHelperStartsWithTheThumbnailersClearedEnvironment) {
    testing_support::ScopedEnv preload("LD_PRELOAD", "");
    testing_support::ScopedEnv display("DISPLAY", ":97");
    testing_support::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    testing_support::ScopedEnv modules("GCONV_PATH", "/nonexistent");
    testing_support::ScopedEnv language("LANG", "C.UTF-8");
    TempDir dir;
    testing_support::writeBytes(dir / "page.pdf", fixtures::onePagePdf(300, 300, 0, "0 g 0 0 10 10 re f"));
    RenderProcesses processes{{"", 1}}; // the shipped helper
    ASSERT_TRUE(processes.render({render::Kind::pdfPage, dir / "page.pdf", 64, false, {}, 1}, 20s));
    std::ifstream in("/proc/" + std::to_string(processes.helperPid()) + "/environ");
    std::map<std::string, std::string> environment;
    for (std::string entry; std::getline(in, entry, '\0');)
        environment[entry.substr(0, entry.find('='))] = entry.substr(entry.find('=') + 1);
    ASSERT_FALSE(environment.empty());
    const std::set<std::string> kept{"PATH",          "HOME",          "TMPDIR",        "LANG",
                                     "LC_ALL",        "LC_CTYPE",      "XDG_DATA_HOME", "XDG_CONFIG_HOME",
                                     "XDG_CACHE_HOME", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS",
                                     "TSAN_OPTIONS",  "OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS"};
    for (const auto& [name, value] : environment) EXPECT_TRUE(kept.contains(name)) << name << "=" << value;
    EXPECT_EQ(environment["PATH"], "/usr/bin:/bin");
    EXPECT_EQ(environment["LANG"], "C.UTF-8");
    EXPECT_FALSE(environment["HOME"].empty());
}

} // namespace
} // namespace vitrine
