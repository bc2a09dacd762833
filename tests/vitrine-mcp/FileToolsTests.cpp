// get_file over a snapshot and a thumbnail folder; reveal, open and show
// through a recording process runner and a listening socket.
#include "McpProcess.h"
#include "Platform/Base64.h"
#include "Platform/ImageIO.h"
#include "VitrineCore/Link.h"
#include "VitrineCore/ThumbCache.h"
#include "vitrine-mcp/FileTools.h"
#include "vitrine-mcp/Records.h"
#include "vitrine-mcp/Server.h"
#include "tests/support/Fifo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace vitrine::mcp::testing {
namespace {

using namespace std::chrono_literals;

// Takes the place of real child processes. It records each command line and answers by program
// name from a table that the test can change between calls.
class FakeRunner : public platform::ProcessRunner {
public:
    platform::ChildExit run(const std::vector<std::string>& argv, std::chrono::milliseconds,
                            std::string* output) override {
        // Recorded before the lookup, so a program that fails to start still shows up in calls.
        calls.push_back(argv);
        auto it = answers.find(argv.front());
        // A program without an entry behaves like one that is not installed, so clearing the table
        // makes every launch fail.
        if (it == answers.end()) throw platform::LaunchError("Couldn't start " + argv.front() + ": No such file");
        // The same text goes to any caller that asks for output, whatever the program. The tests
        // set it as the reply of xdg-mime.
        if (output) *output = handler;
        return it->second;
    }
    std::vector<std::vector<std::string>> calls;
    std::map<std::string, platform::ChildExit> answers;
    std::string handler;
};

// Builds a snapshot in memory and registers the four tools on a server as lambdas that refer to
// the fixture's members. A test can therefore change the snapshot or the runner after SetUp, and
// the next call sees it.
class FileTools : public ::testing::Test {
protected:
    void SetUp() override {
        snapshot.thumbDir = dir.path() + "/thumbs";
        // The first name has a space, a hash, a percent sign and a plus, which are the characters
        // most easily damaged on the way into a link, a URI or a command line.
        add("/home/ann/Desktop/Client & Co/logo #1 100%+.psd", Kind::design, 1'260'000, false);
        add("/home/ann/CloudStorage/GoogleDrive-ann/Café/beach.jpg", Kind::image, 2500, true);
        snapshot.meta[path(0)] = Meta{3, {"logo"}, ""};
        snapshot.meta[path(1)] = Meta{0, {}, "for the deck"};
        // 0x8021 sets bits 0, 5 and 15. The first two are listed as colours, and the mark in bit
        // 15 is not.
        snapshot.colors[key(1)] = 0x8021; // red, blue and the computed mark
        server.addTool("get_file", [&](const Json& a) { return getFile(a, snapshot); });
        server.addTool("reveal_file", [&](const Json& a) {
            // record() looks the path up first, so for a path the snapshot does not hold the
            // action is not reached. The word "revealed" ends up in the "Done:" text.
            return actions.run(FileActions::Action::reveal, "revealed", record(a, snapshot));
        });
        server.addTool("open_file",
                       [&](const Json& a) { return actions.run(FileActions::Action::open, "opened", record(a, snapshot)); });
        server.addTool("show_in_vitrine", [&](const Json& a) { return actions.showInVitrine(record(a, snapshot)); });
    }
    void add(const std::string& p, Kind kind, std::int64_t size, bool cloud) {
        // Ids count up from 1 in the order of adding. The fixed modification time keeps the
        // thumbnail key of a given path and size the same in every run.
        Item item{static_cast<std::int64_t>(snapshot.recs.size() + 1), p, size, 1735689600, kind, cloud};
        snapshot.add(item, "Desktop");
    }
    std::string path(std::size_t i) const { return snapshot.recs[i].item.path; }
    std::int64_t key(std::size_t i) const { return snapshot.recs[i].item.thumbKey(); }
    // The file name comes from the same key that getFile works out, so a file written here is the
    // one it reads.
    std::string thumbFile(std::size_t i) const { return snapshot.thumbDir + "/" + ThumbCache::fileName(key(i)); }
    void writeThumb(std::size_t i, const std::vector<std::uint8_t>& bytes) {
        std::filesystem::create_directories(std::filesystem::path(thumbFile(i)).parent_path());
        std::ofstream(thumbFile(i), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                            static_cast<std::streamsize>(bytes.size()));
        // A file on disk is not enough. The key must also be in thumbOK, or getFile reports that
        // no thumbnail is cached.
        snapshot.thumbOK.insert(key(i));
    }
    // Calls go through the server and not straight to the functions, so a thrown error comes back
    // as the text a client would see.
    Json call(const std::string& tool, std::size_t i) { return server.callTool(tool, Json{{"path", path(i)}}); }
    static std::string textOf(const Json& result) { return result["content"][0]["text"]; }

    TempDir dir;
    Snapshot snapshot;
    FakeRunner runner;
    // The runner has to be declared before the desktop that uses it, and the desktop before the
    // actions, since members are built in this order.
    platform::Desktop desktop{runner};
    // Nothing listens on this socket unless a test binds it, so by default a link has to take the
    // way through the desktop's handler.
    FileActions actions{desktop, dir.path() + "/app.sock", 500ms};
    Server server;
};

TEST_F(FileTools, GetFileSendsTheCachedThumbnail) {
    auto jpeg = platform::encodeJpeg(platform::Image::blank(8, 6, false), 0.8);
    ASSERT_TRUE(jpeg);
    writeThumb(0, *jpeg);
    Json result = call("get_file", 0);
    ASSERT_EQ(result["content"].size(), 2u) << result.dump();
    EXPECT_EQ(result["content"][1]["type"], "image");
    EXPECT_EQ(result["content"][1]["mimeType"], "image/jpeg");
    // A cached JPEG is sent byte for byte, without being encoded again.
    EXPECT_EQ(result["content"][1]["data"], platform::base64Encode(std::string(jpeg->begin(), jpeg->end())));
    EXPECT_EQ(result["structuredContent"]["thumbnail"], true);
    // How a file matched belongs to search results, so get_file leaves it out.
    EXPECT_FALSE(result["structuredContent"].contains("matched"));
    EXPECT_EQ(textOf(result), line(snapshot.recs[0], snapshot));

    // A "thumbnail" that is not the boolean false still asks for it.
    EXPECT_EQ(server.callTool("get_file", Json{{"path", path(0)}, {"thumbnail", "no"}})["content"].size(), 2u);
    Json without = server.callTool("get_file", Json{{"path", path(0)}, {"thumbnail", false}});
    EXPECT_EQ(without["content"].size(), 1u);
    // When the caller declines the thumbnail the member is absent. The value false is kept for a
    // thumbnail that was wanted but could not be had.
    EXPECT_FALSE(without["structuredContent"].contains("thumbnail"));
}

// The second record has a note, colours and the online-only flag but no cached thumbnail, so its
// text shows all the optional lines at once.
TEST_F(FileTools, GetFileWithoutAThumbnailListsItsLinesInOrder) {
    // Status 2: the row exists, the key is not in thumbOK.
    Json result = call("get_file", 1);
    EXPECT_EQ(result["content"].size(), 1u);
    EXPECT_EQ(result["structuredContent"]["thumbnail"], false);
    // The lines follow the file's own line in a fixed order: note, colours, online-only,
    // thumbnail.
    EXPECT_EQ(textOf(result), line(snapshot.recs[1], snapshot) +
                                  "\n  Note: for the deck\n  Colours: red, blue\n  Online-only in Google Drive: opening "
                                  "it downloads it.\n  No thumbnail cached yet (Quorvane makes one when the file is "
                                  "shown).");
    // Listed as present but deleted since the snapshot loaded.
    snapshot.thumbOK.insert(key(1));
    // The key is now in thumbOK but no file was written, so a failed read has to end in false and
    // not in an error.
    EXPECT_EQ(call("get_file", 1)["structuredContent"]["thumbnail"], false);
    // The file itself is never read: it does not even exist here.
}

// Opening a FIFO for reading normally waits until someone opens it for writing. A plain open in
// getFile would hang the connector here, so the call is run under a time limit.
TEST_F(FileTools, AFifoWhereTheThumbnailWasSendsNoneAtOnce) {
    std::filesystem::create_directories(std::filesystem::path(thumbFile(0)).parent_path());
    testing_support::Fifo fifo(thumbFile(0));
    // Without the key getFile would not try the file, and the test would pass without touching the
    // FIFO.
    snapshot.thumbOK.insert(key(0));
    const auto result = fifo.promptly([&] { return call("get_file", 0); });
    // An empty result means that the call did not return in time.
    ASSERT_TRUE(result) << "reading the thumbnail waited for a writer";
    EXPECT_EQ((*result)["content"].size(), 1u);
    EXPECT_EQ((*result)["structuredContent"]["thumbnail"], false);
}

TEST_F(FileTools, APngThumbnailIsSentAsJpeg) {
    auto png = platform::encodePng(platform::Image::blank(4, 4, true));
    ASSERT_TRUE(png);
    // The cache file gets PNG bytes under its usual name, so the format has to be told from the
    // content.
    writeThumb(0, *png);
    Json result = call("get_file", 0);
    ASSERT_EQ(result["content"].size(), 2u);
    auto bytes = platform::base64Decode(result["content"][1]["data"].get<std::string>());
    ASSERT_TRUE(bytes);
    // FF D8 FF are the bytes a JPEG begins with.
    EXPECT_TRUE(bytes->starts_with("\xff\xd8\xff"));
}

// The first field of an exit says whether the child timed out, and the second is its status. Only
// no timeout together with status 0 counts as success.
TEST_F(FileTools, RevealAndOpenAnswerByTheChildsExit) {
    const std::string name = "logo #1 100%+.psd";
    runner.answers["gdbus"] = {false, 0};
    runner.answers["xdg-open"] = {false, 0};
    EXPECT_EQ(call("reveal_file", 0), textResult("Done: revealed " + name + "."));
    EXPECT_EQ(call("open_file", 0), textResult("Done: opened " + name + "."));
    // The path is one argument of its own and passes through no shell, so its spaces and signs
    // need no quoting.
    EXPECT_EQ(runner.calls.back(), (std::vector<std::string>{"xdg-open", path(0)}));

    runner.answers["xdg-open"] = {false, 3};
    EXPECT_EQ(call("open_file", 0), textResult("The system couldn't open " + name + ".", true));
    runner.answers["xdg-open"] = {true, 137};
    EXPECT_EQ(call("open_file", 0), textResult("The system couldn't open " + name + ".", true));
    runner.answers["gdbus"] = {false, 1}; // then the folder, which times out
    // xdg-open still has the timed-out answer set above, so the bus call fails first and then the
    // folder does too.
    EXPECT_EQ(call("reveal_file", 0), textResult("The system couldn't reveal " + name + ".", true));
    EXPECT_EQ(runner.calls.back(), (std::vector<std::string>{"xdg-open", "/home/ann/Desktop/Client & Co"}));
    runner.answers.clear();
    // With the table empty the runner throws, and the server turns the exception into a text with
    // its own prefix.
    EXPECT_EQ(textOf(call("open_file", 0)), "Quorvane error: Couldn't start xdg-open: No such file");
}

TEST_F(FileTools, AHiddenOrUnknownPathStartsNothing) {
    for (const char* tool : {"get_file", "reveal_file", "open_file", "show_in_vitrine"}) {
        // The near misses are a path outside the snapshot, a known path with a slash added and a
        // known path in lower case. The lookup is exact, so none of them is found.
        for (const std::string p : {"/home/ann/private.jpg", "/home/ann/Desktop/Client & Co/logo #1 100%+.psd/",
                                    "/home/ann/desktop/client & co/logo #1 100%+.psd"}) {
            Json result = server.callTool(tool, Json{{"path", p}});
            EXPECT_EQ(textOf(result),
                      "That path isn't in the vitrine (or it's a private file). Use search_files to find it.");
        }
        // A path that is not a string is treated like one that was not given.
        EXPECT_EQ(textOf(server.callTool(tool, Json{{"path", 7}})), "Missing path.");
    }
    // Checked once after all the rounds, since a refused path must not start even a helper such as
    // xdg-mime.
    EXPECT_TRUE(runner.calls.empty());
}

// Plays the part of the running program by listening on the socket that the actions were given.
TEST_F(FileTools, TheLinkGoesToTheRunningProgramsSocket) {
    const std::string socketPath = dir.path() + "/app.sock";
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // snprintf keeps the copy within sun_path and ends it with a null.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The socket listens before the tool is called, so the connection succeeds even if the reader
    // thread has not reached accept() yet.
    ASSERT_EQ(::listen(listener, 4), 0);
    std::string received;
    // Reads until the sender closes the connection, so the whole message is collected however it
    // is split up.
    std::jthread reader([&] {
        int peer = ::accept(listener, nullptr, nullptr);
        char chunk[512];
        ssize_t n;
        while ((n = ::read(peer, chunk, sizeof chunk)) > 0) received.append(chunk, static_cast<std::size_t>(n));
        ::close(peer);
    });
    Json result = call("show_in_vitrine", 1);
    // The join must come before received is looked at, because the thread appends to it without a
    // lock.
    reader.join();
    ::close(listener);
    EXPECT_EQ(textOf(result), "Done: beach.jpg is selected in Quorvane.");
    EXPECT_EQ(result["structuredContent"], Json({{"shownIn", "vitrine"}}));
    // The message is a single link ended by a line break. Once that is removed, no space or break
    // may be left inside.
    ASSERT_TRUE(received.ends_with("\n"));
    received.pop_back();
    EXPECT_EQ(received.find_first_of(" \n"), std::string::npos);
    EXPECT_EQ(links::showPath(received), path(1));
    // The socket took the link, so no program had to be started.
    EXPECT_TRUE(runner.calls.empty());
}

// Nobody listens on the socket here. The answer of xdg-mime then decides between opening the link
// and revealing the file.
TEST_F(FileTools, WithoutTheProgramTheLinkGoesThroughItsHandlerElseTheFileManager) {
    runner.answers["xdg-mime"] = {false, 0};
    runner.answers["xdg-open"] = {false, 0};
    // The name comes with a line break at its end, as a command prints it, and must still count as
    // a handler.
    runner.handler = "co.vorlk.vitrine.desktop\n";
    Json shown = call("show_in_vitrine", 0);
    EXPECT_EQ(shown["structuredContent"], Json({{"shownIn", "vitrine"}}));
    ASSERT_EQ(runner.calls.back().size(), 2u);
    EXPECT_EQ(runner.calls.back()[0], "xdg-open");
    EXPECT_EQ(links::showPath(runner.calls.back()[1]), path(0));
    runner.answers["xdg-open"] = {false, 2};
    // A handler exists but opening fails. That is reported as an error, and the file manager is
    // not tried instead.
    EXPECT_EQ(textOf(call("show_in_vitrine", 0)), "Quorvane couldn't be opened for logo #1 100%+.psd.");

    runner.handler = "";
    runner.answers["gdbus"] = {false, 0};
    Json fallback = call("show_in_vitrine", 0);
    EXPECT_EQ(textOf(fallback), "Done: revealed in the file manager (Quorvane isn't installed) logo #1 100%+.psd.");
    EXPECT_EQ(fallback["structuredContent"], Json({{"shownIn", "finder"}}));
    // The bus call succeeds, so it is the last command and the parent folder is not opened.
    EXPECT_EQ(runner.calls.back()[0], "gdbus");
}

} // namespace
} // namespace vitrine::mcp::testing
