// The acting tools of the running connector with fake xdg-open, gdbus and
// xdg-mime programs on the PATH the test sets, and search and get_file over
// a library the core made.
#include "FixtureLibrary.h"
#include "McpProcess.h"
#include "Platform/ImageIO.h"
#include "Platform/Text.h"
#include "VitrineCore/Link.h"
#include "VitrineCore/ThumbCache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vitrine::mcp::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Holds a private home with an indexed library, a folder for fake programs and the id counter of
// the requests. A test writes its fakes, starts the connector with start() and then sends tool
// calls. The home is declared first because the fixture, bin, logo and shot all build their paths
// from it.
class DesktopTools : public ::testing::Test {
protected:
    void SetUp() override {
        // Gives logo-0.psd and logo-1.psd. The space and the ampersand in the folder name make the
        // tests show where a path is percent-encoded and where it is passed as it stands.
        fixture.makeFiles(home.path() + "/Desktop/Client & Co", "logo", "psd", 2);
        fixture.makeFiles(home.path() + "/Desktop/shots", "shot", "png", 1);
        paths = fixture.index({{home.path() + "/Desktop", "Desktop"}});
        // The shot gets the blue bit, 1 << 5, which the colour search below looks for. The logos
        // get no thumbnail row at all.
        fixture.thumb(shot, 1, 1 << 5, 33);
        // An output stream does not create folders, so bin has to exist before the first fake()
        // call.
        fs::create_directories(bin);
    }
    // A fake program that writes its arguments, one a line, to bin/<name>.args.
    void fake(const std::string& name, int status, const std::string& printed = "") {
        // Calling fake() again for a name replaces the script, which changes the answer of a
        // connector that is already running. The printed text goes between single quotes in the
        // script, so it must not hold one itself.
        const std::string file = bin + "/" + name;
        // The script truncates its .args file at each run, so the file tells only of the last run.
        // The temporary stream closes at the end of this statement, so the script is complete
        // before anything runs it.
        std::ofstream(file) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" << file << ".args\"\nprintf '%s' '" << printed
                            << "'\nexit " << status << "\n";
        // Without the execute permission the script could not be started from the PATH.
        fs::permissions(file, fs::perms::owner_all);
    }
    std::vector<std::string> argsOf(const std::string& name) {
        // If the program has not run, the file is missing and the list comes back empty. An
        // argument that held a line break would be read as two.
        std::ifstream in(bin + "/" + name + ".args");
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    json call(McpProcess& mcp, const std::string& tool, json arguments) {
        return mcp.request({{"jsonrpc", "2.0"},
                            {"id", ++id},
                            {"method", "tools/call"},
                            {"params", {{"name", tool}, {"arguments", std::move(arguments)}}}})["result"];
    }
    McpProcess start() {
        // The fakes come before /usr/bin and /bin and so hide real programs of the same name. The
        // runtime folder points into the private home, which keeps the child away from that of the
        // user's session.
        return McpProcess(home.path(), {}, {{"PATH", bin + ":/usr/bin:/bin"}, {"XDG_RUNTIME_DIR", home.path() + "/run"}});
    }

    TempDir home;
    FixtureLibrary fixture{home.path()};
    std::vector<std::string> paths;
    const std::string bin = home.path() + "/bin";
    const std::string logo = home.path() + "/Desktop/Client & Co/logo-0.psd";
    const std::string shot = home.path() + "/Desktop/shots/shot-0.png";
    int id = 0;
};

// One connector process answers all the calls here, while the fakes are swapped between them to
// lead it through success, fallback and failure.
TEST_F(DesktopTools, OpenRevealAndShowRunTheDesktopsPrograms) {
    fake("xdg-open", 0);
    fake("gdbus", 1); // no file manager on the bus
    fake("xdg-mime", 0, "");
    McpProcess mcp = start();
    EXPECT_EQ(call(mcp, "open_file", {{"path", logo}})["content"][0]["text"], "Done: opened logo-0.psd.");
    EXPECT_EQ(argsOf("xdg-open"), std::vector<std::string>{logo});

    EXPECT_EQ(call(mcp, "reveal_file", {{"path", logo}})["content"][0]["text"], "Done: revealed logo-0.psd.");
    // The list starts after the program's own name, so index 8 is the ninth argument: a bracketed
    // list with one file URI, in which the space became %20 and the ampersand %26.
    EXPECT_EQ(argsOf("gdbus").at(8), "['file://" + home.path() + "/Desktop/Client%20%26%20Co/logo-0.psd']");
    // The fake gdbus exits with 1, so the reveal falls back to opening the parent folder, passed
    // as a plain path and not as a URI.
    EXPECT_EQ(argsOf("xdg-open"), std::vector<std::string>{home.path() + "/Desktop/Client & Co"});

    // No program handles the scheme: the file manager instead.
    json shown = call(mcp, "show_in_vitrine", {{"path", logo}});
    // The fake xdg-mime succeeds but prints nothing, which counts as no handler.
    EXPECT_EQ(shown["structuredContent"], json({{"shownIn", "finder"}}));
    EXPECT_EQ(argsOf("xdg-mime"), (std::vector<std::string>{"query", "default", "x-scheme-handler/vorlkvitrine"}));

    // The connector is not restarted, so the next call passes only if the handler is asked for
    // again.
    fake("xdg-mime", 0, "co.vorlk.vitrine.desktop");
    shown = call(mcp, "show_in_vitrine", {{"path", logo}});
    EXPECT_EQ(shown["content"][0]["text"], "Done: logo-0.psd is selected in Quorvane.");
    ASSERT_EQ(argsOf("xdg-open").size(), 1u);
    // The link is read back with the core's own parser, so the check holds for the path it carries
    // and not for its exact spelling.
    EXPECT_EQ(links::showPath(argsOf("xdg-open")[0]), logo);

    fake("xdg-open", 4);
    json failed = call(mcp, "open_file", {{"path", logo}});
    // A program that exits with a failure gives an ordinary tool result marked as an error, with a
    // text for the user.
    EXPECT_EQ(failed["isError"], true);
    EXPECT_EQ(failed["content"][0]["text"], "The system couldn't open logo-0.psd.");

    // A path the snapshot does not hold starts nothing.
    fs::remove(bin + "/xdg-open.args");
    EXPECT_EQ(call(mcp, "open_file", {{"path", home.path() + "/Desktop/secret.psd"}})["isError"], true);
    EXPECT_FALSE(fs::exists(bin + "/xdg-open.args"));
}

// A stored name that is not UTF-8 is listed with U+FFFD for each bad byte. The tools must lead
// that listed path back to the stored bytes, unless two files would be listed the same.
TEST_F(DesktopTools, NamesThatAreNotUtf8WorkAsListedUnlessTwoFilesShowAlike) {
    // Latin-1 names, as drives written by older systems hold them.
    const std::string odd = home.path() + "/Odd";
    const std::string bad = odd + "/bad-\xE9\xE8name.pdf";
    fs::create_directories(odd);
    // Both pair names are shown as pair-U+FFFD.pdf. Of the twins, one is shown so after
    // replacement and the other really has that character in its name.
    for (const std::string name : {"bad-\xE9\xE8name.pdf", "pair-\xE9.pdf", "pair-\xE8.pdf", "twin-\xE9.pdf",
                                   "twin-\xEF\xBF\xBD.pdf"}) // the last is valid: U+FFFD itself
        std::ofstream(odd + "/" + name) << "x";
    // This adds a second root to the library that SetUp filled, and it comes before start() so
    // that the connector loads both.
    fixture.index({{odd, "Odd"}});
    fake("xdg-open", 0);
    fake("gdbus", 0);
    fake("xdg-mime", 0, "co.vorlk.vitrine.desktop");
    McpProcess mcp = start();
    // Every answer is valid UTF-8, read raw before it is parsed.
    auto callRaw = [&](const std::string& tool, const json& arguments) {
        // The request is sent and its answer read as a plain line, because the UTF-8 check needs
        // the bytes before a parser has seen them.
        mcp.send(json({{"jsonrpc", "2.0"},
                       {"id", ++id},
                       {"method", "tools/call"},
                       {"params", {{"name", tool}, {"arguments", arguments}}}})
                     .dump());
        const auto line = mcp.readLine();
        EXPECT_TRUE(line && platform::isValidUtf8(*line)) << tool;
        return line ? json::parse(*line)["result"] : json();
    };

    json found = callRaw("search_files", {{"query", "bad"}});
    ASSERT_EQ(found["structuredContent"]["total"], 1);
    const std::string listed = found["structuredContent"]["files"][0]["path"];
    EXPECT_EQ(listed, odd + "/bad-\uFFFD\uFFFDname.pdf");
    EXPECT_EQ(callRaw("get_file", {{"path", listed}, {"thumbnail", false}})["structuredContent"]["path"], listed);
    EXPECT_EQ(callRaw("open_file", {{"path", listed}})["content"][0]["text"], "Done: opened bad-\uFFFD\uFFFDname.pdf.");
    // The program receives the original bytes E9 E8 and not the replacement characters that the
    // caller sent.
    EXPECT_EQ(argsOf("xdg-open"), std::vector<std::string>{bad});
    // A successful result has no isError member, and reading a missing member gives null, which
    // equals an empty json().
    EXPECT_EQ(callRaw("reveal_file", {{"path", listed}})["isError"], json());
    // The URI encodes the stored bytes one by one, so E9 E8 becomes %E9%E8.
    EXPECT_EQ(argsOf("gdbus").at(8), "['file://" + odd + "/bad-%E9%E8name.pdf']");
    EXPECT_EQ(callRaw("show_in_vitrine", {{"path", listed}})["structuredContent"], json({{"shownIn", "vitrine"}}));
    ASSERT_EQ(argsOf("xdg-open").size(), 1u);
    EXPECT_NE(argsOf("xdg-open")[0].find("bad-%E9%E8name.pdf"), std::string::npos);
    EXPECT_EQ(links::showPath(argsOf("xdg-open")[0]), bad);

    // Two files that show alike, both not UTF-8 or one of them valid: neither.
    EXPECT_EQ(callRaw("search_files", {{"query", "pair"}})["structuredContent"]["total"], 2);
    // Search still counts both files of the pair, but the path they share cannot say which one is
    // meant, so each tool refuses it.
    for (const std::string shown : {"/pair-\uFFFD.pdf", "/twin-\uFFFD.pdf"}) {
        for (const char* tool : {"get_file", "show_in_vitrine", "reveal_file", "open_file"}) {
            // Removing a file that is not there is no error, so this also works on rounds where
            // nothing ran.
            fs::remove(bin + "/xdg-open.args");
            fs::remove(bin + "/gdbus.args");
            json refused = callRaw(tool, {{"path", odd + shown}});
            EXPECT_EQ(refused["isError"], true) << tool << shown;
            EXPECT_EQ(refused["content"][0]["text"],
                      "That path isn't in the vitrine (or it's a private file). Use search_files to find it.");
            EXPECT_FALSE(fs::exists(bin + "/xdg-open.args") || fs::exists(bin + "/gdbus.args")) << tool;
        }
    }
}

// Puts a real JPEG where the connector looks for the shot's thumbnail, then checks that search and
// get_file join the file rows, the thumbnail rows and the cache folder.
TEST_F(DesktopTools, SearchAndGetFileOverTheLibrary) {
    auto jpeg = platform::encodeJpeg(platform::Image::blank(8, 8, false), 0.8);
    ASSERT_TRUE(jpeg);
    std::int64_t key = 0;
    fixture.library().db().read([&](platform::sql::Connection& c) {
        auto st = c.prepare("SELECT size, mtime FROM file WHERE path = ?");
        st.bind(shot);
        ASSERT_TRUE(st.step());
        // The key is made from the indexed row's own values, so the file name matches the one the
        // connector works out. The query gives size first and mtime second, while the key takes
        // mtime before size.
        key = Item::key(shot, st.row().int64(1), st.row().int64(0));
    });
    const std::string file = home.path() + "/.cache/co.vorlk.vitrine/thumbs/" + ThumbCache::fileName(key);
    fs::create_directories(fs::path(file).parent_path());
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(jpeg->data()),
                                                static_cast<std::streamsize>(jpeg->size()));
    McpProcess mcp = start();
    json found = call(mcp, "search_files", {{"query", "LOGO client"}});
    EXPECT_EQ(found["structuredContent"]["total"], 2);
    // "LOGO" fits the file names whatever the case, but "client" is found only in the folder
    // Client & Co, so the match is reported as one on the folder.
    EXPECT_EQ(found["structuredContent"]["files"][0]["matched"], "folder");
    EXPECT_EQ(call(mcp, "search_files", {{"colour", "blue"}})["structuredContent"]["files"][0]["path"], shot);

    json got = call(mcp, "get_file", {{"path", shot}});
    // One text part and one image part.
    ASSERT_EQ(got["content"].size(), 2u) << got.dump();
    EXPECT_EQ(got["structuredContent"]["colours"], json::array({"blue"}));
    EXPECT_EQ(got["structuredContent"]["thumbnail"], true);
    got = call(mcp, "get_file", {{"path", logo}});
    // The logo has no thumbnail row, so the answer says false where the shot's says true.
    EXPECT_EQ(got["structuredContent"]["thumbnail"], false);
}

} // namespace
} // namespace vitrine::mcp::testing
