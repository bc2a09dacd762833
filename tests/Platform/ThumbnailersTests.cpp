/*
 * Follows a file from its name and content to a MIME type, from the type to a thumbnailer entry,
 * and from that entry's command to a decoded, scaled picture. The database and parser tests work
 * on small files in temporary folders. The fixture adds shell scripts as thumbnailers that leave
 * their pid and arguments on disk, which shows what ran and whether it has ended. Data files are
 * written before the service that uses them is constructed. The last tests use the system's own
 * thumbnailers and skip where one is lacking.
 */
#include "Platform/ImageIO.h"
#include "Platform/Log.h"
#include "Platform/Process.h"
#include "Platform/MimeTypes.h"
#include "Platform/Thumbnailers.h"

#include "tests/support/Eventually.h"
#include "tests/support/Processes.h"
#include "tests/support/Run.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::MimeDatabase;
using platform::Thumbnailers;

namespace {

// Creates the parent folders, so callers can name nested paths, and replaces an existing file. The
// stream is a temporary that closes at the end of its statement; a script still open for writing
// could not be executed.
void writeFile(const std::string& path, const std::string& bytes, bool executable = false) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    if (executable) ::chmod(path.c_str(), 0755);
}

// Pixels take four bytes each; setting offsets 1 and 3 makes a blank image opaque green. A failed
// encoding gives an empty string, so a test sees an empty file in place of a picture.
std::string pngBytes(int width, int height) {
    platform::Image im = platform::Image::blank(width, height, false);
    for (std::size_t i = 0; i < im.pixels.size(); i += 4) im.pixels[i + 1] = im.pixels[i + 3] = 255;
    const auto png = platform::encodePng(im);
    return png ? std::string(png->begin(), png->end()) : std::string();
}

// A missing or empty file gives an empty string, which the callers read as "nothing noted yet".
std::string firstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// A killed process may take a moment to be gone.
bool gone(const std::string& pid) {
    // Without a pid the script never reached its note, so nothing is proven and the check fails.
    // It also keeps std::stoi from throwing on an empty string.
    if (pid.empty()) return false;
    return testing_support::eventually([&] { return !testing_support::alive(std::stoi(pid)); });
}

// ---- MIME types

TEST(MimeDatabaseTest, GlobsWeightsCaseAndMagicOfAPrivateDatabase) {
    testing_support::TempDir dir;
    // Fields are weight, type, pattern and optional flags. The two *.pic lines differ in weight,
    // so 80 has to beat 60 whatever their order; the cs flag makes *.C case-sensitive, which keeps
    // x.C and x.c apart. The last line has no fields and must not spoil the others.
    writeFile(dir / "mime/globs2",
              "# comment\n"
              "60:image/x-low:*.pic\n"
              "80:image/x-high:*.pic\n"
              "50:text/x-makefile:makefile\n"
              "50:application/x-tar:*.tar\n"
              "50:application/x-compressed-tar:*.tar.gz\n"
              "50:text/x-csrc:*.c\n"
              "50:text/x-c++src:*.C:cs\n"
              "50:text/x-backup:*~\n"
              "50:application/x-either-a:*.either\n"
              "50:application/x-either-b:*.either\n"
              "broken line\n");
    // Nested rules: "QV" at 0 and then "1" at 2 or "2" somewhere in 3..6, or
    // the masked byte 0xF0 at 10; a higher-priority section for "AB" at 0.
    std::string magic("MIME-Magic\0\n", 12);
    // A rule's value follows a two-byte length, high byte first, so \0\2 announces the two bytes
    // AB. These pieces are built with explicit lengths because the leading NUL would otherwise end
    // the string at once.
    magic += "[90:application/x-either-b]\n>0=";
    magic += std::string("\0\2AB", 4) + "\n";
    magic += "[50:application/x-qv]\n>0=" + std::string("\0\2QV", 4) + "\n";
    // The digit before > is the nesting depth: this rule and the next are alternatives under the
    // QV rule, and one of them has to match too. The +4 on the second allows four start offsets, 3
    // to 6.
    magic += "1>2=" + std::string("\0\1" "1", 3) + "\n";
    magic += "1>3=" + std::string("\0\1" "2", 3) + "+4\n";
    // The mask after & applies before the comparison: 0xF7 & 0xF0 is 0xF0, so a byte 0xF7 at
    // offset 10 matches.
    magic += ">10=" + std::string("\0\1\xF0", 3) + "&" + std::string("\xF0", 1) + "\n";
    // An offset that is no number, then a value that promises one byte where the data ends. The
    // sections before it must still work.
    magic += "[40:application/x-garbled]\n>zz\n>0=" + std::string("\0\1", 2);
    writeFile(dir / "mime/magic", magic);
    writeFile(dir / "mime/aliases", "application/x-old-qv application/x-qv\n");
    writeFile(dir / "mime/subclasses", "application/x-qv application/x-either-a\n");
    // The second folder does not exist; it must add nothing and cause no failure.
    const MimeDatabase db({dir.path(), dir / "missing"});

    const std::pair<const char*, const char*> names[] = {
        {"photo.pic", "image/x-high"},          {"PHOTO.PIC", "image/x-high"},
        {"Makefile", "text/x-makefile"},        {"a.tar.gz", "application/x-compressed-tar"},
        {"a.tar", "application/x-tar"},         {"x.C", "text/x-c++src"},
        {"x.c", "text/x-csrc"},                 {"notes~", "text/x-backup"},
        {"nothing", ""},
    };
    for (const auto& [name, type] : names) {
        // The best match comes first. An unknown name gives an empty list, turned into an empty
        // string here so that it fits the table.
        const auto found = db.typesOfName(name);
        EXPECT_EQ(found.empty() ? std::string() : found.front(), type) << name;
    }
    // Equal weights keep both types in the list; this is the tie that content has to settle
    // further down.
    EXPECT_EQ(db.typesOfName("two.either").size(), 2u);

    auto content = [&](std::string bytes) {
        return db.typeOfContent(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    };
    EXPECT_EQ(content("QV1xxxxxxxx"), "application/x-qv");
    // The 2 stands at offset 6, the last one allowed; in the next line it stands at 8.
    EXPECT_EQ(content("QVxxxx2xxxx"), "application/x-qv");     // within the range
    EXPECT_EQ(content("QVxxxxxx2xx"), "");                     // past it
    EXPECT_EQ(content("QVxxxxxxxx"), "");                      // parent without a child
    EXPECT_EQ(content("xxxxxxxxxx\xF7"), "application/x-qv"); // masked
    EXPECT_EQ(content("ABxx"), "application/x-either-b");
    EXPECT_EQ(content("Q"), "");

    EXPECT_EQ(db.canonical("application/x-old-qv"), "application/x-qv");
    EXPECT_TRUE(db.isA("application/x-qv", "application/x-either-a"));
    // No subclass line says this: a text type counts as text/plain without one. The check after it
    // shows that the relation runs one way.
    EXPECT_TRUE(db.isA("text/x-csrc", "text/plain"));
    EXPECT_FALSE(db.isA("application/x-either-a", "application/x-qv"));

    // Content breaks a tie of names, preferring a type under one of them.
    writeFile(dir / "b.either", "ABxx");
    // QV1 means application/x-qv, which no glob gives for this name. It wins because the
    // subclasses file puts it under application/x-either-a, one of the two tied types.
    writeFile(dir / "a.either", "QV1xxxx");
    EXPECT_EQ(db.typeOf(dir / "b.either"), "application/x-either-b");
    EXPECT_EQ(db.typeOf(dir / "a.either"), "application/x-qv");
    // Content that decides nothing: the type the caller has a use for, else the first.
    writeFile(dir / "c.either", "zzzz");
    EXPECT_EQ(db.typeOf(dir / "c.either"), "application/x-either-a");
    const auto wantsB = [](const std::string& type) { return type == "application/x-either-b"; };
    EXPECT_EQ(db.typeOf(dir / "c.either", wantsB), "application/x-either-b");
    EXPECT_EQ(db.typeOf(dir / "a.either", wantsB), "application/x-qv") << "the magic comes first";
    // No glob matches from here on, so the content decides: first the magic, then zero length,
    // then whether the bytes look like text. A file that is not there gives an empty type.
    writeFile(dir / "unnamed", "QV1xxxx");
    EXPECT_EQ(db.typeOf(dir / "unnamed"), "application/x-qv");
    writeFile(dir / "empty", "");
    EXPECT_EQ(db.typeOf(dir / "empty"), "application/x-zerosize");
    writeFile(dir / "text", "plain words\n");
    EXPECT_EQ(db.typeOf(dir / "text"), "text/plain");
    writeFile(dir / "binary", std::string("\x01\x02\x00\xff", 4));
    EXPECT_EQ(db.typeOf(dir / "binary"), "application/octet-stream");
    EXPECT_EQ(db.typeOf(dir / "absent"), "");
}

TEST(MimeDatabaseTest, InstalledDatabase) {
    // The expected types come from the machine's own database, so without it there is nothing to
    // compare.
    if (!fs::exists("/usr/share/mime/globs2") || !fs::exists("/usr/share/mime/magic"))
        GTEST_SKIP() << "shared-mime-info is not installed";
    testing_support::TempDir dir;
    const MimeDatabase db({"/usr/share"});
    writeFile(dir / "picture.PNG", pngBytes(4, 4));
    writeFile(dir / "picture-without-name", pngBytes(4, 4));
    // An empty file with a known name keeps the type of its name; application/x-zerosize is the
    // answer for an empty file whose name says nothing.
    writeFile(dir / "clip.mp4", "");
    EXPECT_EQ(db.typeOf(dir / "picture.PNG"), "image/png");
    EXPECT_EQ(db.typeOf(dir / "picture-without-name"), "image/png");
    EXPECT_EQ(db.typeOf(dir / "clip.mp4"), "video/mp4");
    // A Wavefront model ties with a Tgif drawing by name, and neither's magic
    // matches: it goes to the type with a thumbnailer.
    writeFile(dir / "chair.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    // Confirms that there is a tie. With a single type for the name, the next check would pass
    // without the caller's preference being used.
    EXPECT_EQ(db.typesOfName("chair.obj").size(), 2u);
    EXPECT_EQ(db.typeOf(dir / "chair.obj", [](const std::string& type) { return type == "model/obj"; }),
              "model/obj");
    EXPECT_GT(db.magicExtent(), 0u);
}

// ---- Thumbnailer files

TEST(ThumbnailerFileTest, ParsesEntriesAndRefusesBrokenOnes) {
    testing_support::TempDir dir;
    // Two files that differ in their execute permission: the parser has to look for a program it
    // can run, not just for a name in the folder.
    writeFile(dir / "bin/thumb", "#!/bin/sh\n", true);
    writeFile(dir / "bin/not-executable", "");
    const std::string path = dir / "bin";

    // Keys outside [Thumbnailer Entry] do not count, so Exec=nope is ignored. Quotes group and
    // then vanish: --out="%o" becomes --out=%o, and \" inside quotes becomes a plain quote. Field
    // codes stay as they are until thumbnailerCommand fills them, and the empty items after the
    // last type are dropped.
    const auto t = platform::parseThumbnailer("[Other]\nExec=nope\n[Thumbnailer Entry]\nTryExec=thumb\n"
                                              "Exec=thumb -s %s \"%i\" --out=\"%o\" \"a \\\"b\"\n"
                                              "MimeType=image/x-a;image/x-b;;\n",
                                              "mine", path);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->name, "mine");
    EXPECT_EQ(t->program, dir / "bin/thumb");
    EXPECT_EQ(t->arguments, (std::vector<std::string>{"-s", "%s", "%i", "--out=%o", "a \"b"}));
    EXPECT_EQ(t->mimeTypes, (std::vector<std::string>{"image/x-a", "image/x-b"}));

    // Each text breaks one rule and keeps to the others, so a wrong acceptance points straight at
    // the rule that failed.
    const char* refused[] = {
        "[Thumbnailer Entry]\nTryExec=absent-program\nExec=thumb %i %o\nMimeType=a/b\n",
        "[Thumbnailer Entry]\nExec=absent-program %i %o\nMimeType=a/b\n",
        "[Thumbnailer Entry]\nExec=not-executable %i %o\nMimeType=a/b\n",
        "[Thumbnailer Entry]\nExec=bin/thumb %i %o\nMimeType=a/b\n", // relative with a slash
        "[Thumbnailer Entry]\nExec=thumb %i\nMimeType=a/b\n",        // no output
        "[Thumbnailer Entry]\nExec=thumb %o\nMimeType=a/b\n",        // no input
        "[Thumbnailer Entry]\nExec=thumb \"%i %o\nMimeType=a/b\n",   // open quote
        "[Thumbnailer Entry]\nExec=thumb %i %o\n",                   // no types
        "Exec=thumb %i %o\nMimeType=a/b\n",                          // no group
    };
    for (const char* text : refused) EXPECT_FALSE(platform::parseThumbnailer(text, "x", path)) << text;
}

TEST(ThumbnailerFileTest, FieldCodesFillArgumentsWithoutSplittingThem) {
    platform::Thumbnailer t;
    t.program = "/bin/thumb";
    t.arguments = {"-s", "%s", "%i", "--uri=%u", "%o", "100%%", "%f%x"};
    // The path holds what a shell or a second expansion would change: spaces, quotes, $(rm) and a
    // literal %s. Codes are filled inside arguments that are already split, so the path stays one
    // argument and its own %s survives. In the list above, %% becomes %, and the unknown %f and %x
    // become nothing, which leaves an empty argument and does not remove it.
    const std::string input = "/data/a b \"c\" $(rm) %s 'é'.png";
    EXPECT_EQ(platform::thumbnailerCommand(t, input, "/tmp/o/thumbnail.png", 512),
              (std::vector<std::string>{"/bin/thumb", "-s", "512", input,
                                        "--uri=file:///data/a%20b%20%22c%22%20%24%28rm%29%20%25s%20%27%C3%A9%27.png",
                                        "/tmp/o/thumbnail.png", "100%", ""}));
}

// ---- Running thumbnailers

// A private data folder with one MIME type per script behaviour and a
// thumbnailer for each; every script notes its pid and arguments.
class ThumbnailersTest : public testing::Test {
protected:
    void SetUp() override {
        // Two of the types have no script: application/x-qv-none stays without a thumbnailer, and
        // application/x-qv-child reaches the one for application/x-qv-works through the subclasses
        // file.
        writeFile(dir / "share/mime/globs2",
                  "50:application/x-qv-works:*.works\n50:application/x-qv-hangs:*.hangs\n"
                  "50:application/x-qv-garbage:*.garbage\n50:application/x-qv-fails:*.fails\n"
                  "50:application/x-qv-child:*.child\n50:application/x-qv-none:*.none\n");
        writeFile(dir / "share/mime/subclasses", "application/x-qv-child application/x-qv-works\n");
        // The working scripts copy this picture to their output. Its 2:1 shape makes the expected
        // sizes easy to tell: 300 x 150 becomes 100 x 50 at size 100.
        writeFile(dir / "picture.png", pngBytes(300, 150));
        // $$ is the script's own pid. The arguments go one to a line in the order of the Exec
        // line, size, input, output, which is why the scripts write their picture to "$3".
        const std::string note = "echo $$ > '" + (dir / "pid") + "'; printf '%s\\n' \"$@\" > '" + (dir / "args") + "'\n";
        script("works", note + "cp '" + (dir / "picture.png") + "' \"$3\"\n");
        // The sleep is a second process, and its pid is noted as well. Killing just the shell
        // would leave it running, so the tests check both pids.
        script("hangs", note + "sleep 600 & echo $! > '" + (dir / "grandchild") + "'; wait\n");
        script("garbage", note + "printf 'not a picture at all' > \"$3\"\n");
        // Leaves a good picture and then exits with 3, so the exit status is the one reason to
        // refuse the result.
        script("fails", note + "cp '" + (dir / "picture.png") + "' \"$3\"; exit 3\n");
        // These scripts report through files outside any sandbox.
        service = std::make_unique<Thumbnailers>(std::vector<std::string>{dir / "share"}, unconfined());
    }

    static Thumbnailers::Options unconfined() {
        Thumbnailers::Options o;
        // With an empty path no sandbox is used; inside one, the scripts could not write their pid
        // and argument notes to the test's folder.
        o.bubblewrap.clear();
        return o;
    }

    // Ties three names together: the kind "works" gives bin/works, works.thumbnailer and
    // application/x-qv-works. The type still needs a line in globs2 before a file name leads to
    // it, and a service made earlier is not relied on to notice a new script: tests that add one
    // construct another Thumbnailers.
    void script(const std::string& kind, const std::string& body) {
        writeFile(dir / ("bin/" + kind), "#!/bin/sh\n" + body, true);
        writeFile(dir / ("share/thumbnailers/" + kind + ".thumbnailer"),
                  "[Thumbnailer Entry]\nExec=" + (dir / ("bin/" + kind)) + " %s %i %o\nMimeType=application/x-qv-" +
                      kind + ";\n");
    }

    // The content is no picture, so a thumbnail made from such a file must come from the script's
    // output.
    std::string input(const std::string& name) {
        writeFile(dir / name, "content");
        return dir / name;
    }

    // Declared before the service, so it is destroyed after it and the folder outlasts its user.
    testing_support::TempDir dir;
    std::unique_ptr<Thumbnailers> service;
};

TEST_F(ThumbnailersTest, AWorkingThumbnailerGivesItsPicture) {
    ASSERT_EQ(service->thumbnailers().size(), 4u);
    // The space and quotes would split or alter the path if it went through a shell unquoted; the
    // noted argument has to equal it exactly.
    const std::string file = input("with space 'and quote'.works");
    const auto small = service->thumbnail(file, 100, 10s);
    ASSERT_TRUE(small.has_value());
    EXPECT_EQ(small->width, 100); // 300 x 150 scaled to the asked size
    EXPECT_EQ(small->height, 50);

    std::ifstream args(dir / "args");
    std::string size, in, out;
    std::getline(args, size);
    std::getline(args, in);
    std::getline(args, out);
    EXPECT_EQ(size, "100");
    EXPECT_EQ(in, file);
    EXPECT_TRUE(out.ends_with("/thumbnail.png"));
    EXPECT_FALSE(fs::exists(fs::path(out).parent_path())); // the private folder is gone
    // Just the folder of the single run is removed. The one that holds it has to stay, since the
    // next call puts its own folder there.
    EXPECT_EQ(fs::status(fs::path(out).parent_path().parent_path()).type(), fs::file_type::directory);

    const auto full = service->thumbnail(file, 512, 10s);
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->width, 300); // never enlarged

    // A subtype takes its parent's thumbnailer.
    ASSERT_NE(service->thumbnailerFor("application/x-qv-child"), nullptr);
    EXPECT_EQ(service->thumbnailerFor("application/x-qv-child")->name, "works");
    EXPECT_TRUE(service->thumbnail(input("a.child"), 64, 10s).has_value());
}

TEST_F(ThumbnailersTest, RunsOnManyThreadsAtOnce) {
    std::vector<std::string> files;
    for (int i = 0; i < 16; ++i) files.push_back(input("many-" + std::to_string(i) + ".works"));
    std::atomic<int> made{0};
    {
        // Thread t takes files t, t + 4, t + 8 and t + 12, so the 16 files are divided without
        // overlap. The block ends before the count is read, because leaving it joins the threads.
        // The scripts overwrite one another's pid and argument notes here, so this test does not
        // look at them.
        std::vector<std::jthread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                for (int i = t; i < 16; i += 4)
                    if (service->thumbnail(files[static_cast<std::size_t>(i)], 64, 20s)) ++made;
            });
    }
    EXPECT_EQ(made.load(), 16);
}

TEST_F(ThumbnailersTest, FailuresGiveNothing) {
    // The calls fail for different reasons: output that does not decode, a bad exit status despite
    // a good picture, a type without a thumbnailer, a missing file, a folder, and a size of 0.
    EXPECT_FALSE(service->thumbnail(input("a.garbage"), 128, 10s));
    EXPECT_FALSE(service->thumbnail(input("a.fails"), 128, 10s));
    EXPECT_FALSE(service->thumbnail(input("a.none"), 128, 10s)); // no thumbnailer
    EXPECT_FALSE(service->thumbnail(dir / "absent.works", 128, 10s));
    EXPECT_FALSE(service->thumbnail(dir.path(), 128, 10s));
    EXPECT_FALSE(service->thumbnail(input("b.works"), 0, 10s));
}

TEST_F(ThumbnailersTest, AThumbnailerThatNeverAnswersIsKilledAtTheTimeOut) {
    // The lower bound shows that the call waited for its time-out and did not fail early; the
    // upper one is far below the script's 600 seconds. A steady clock keeps changes of the system
    // time out of the measurement.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(service->thumbnail(input("a.hangs"), 128, 300ms));
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 5s);
    EXPECT_TRUE(gone(firstLine(dir / "pid")));
    EXPECT_TRUE(gone(firstLine(dir / "grandchild"))); // what it started goes too
}

TEST_F(ThumbnailersTest, AStopKillsTheThumbnailer) {
    // Declared before the thread that refers to it, so the thread is joined before the stop source
    // goes away.
    std::stop_source stop;
    // Stopped once the thumbnailer has started the process that must go with it.
    std::jthread canceller([&] {
        // Waits for a line and not for the file, since the shell creates the file before echo
        // fills it. The result is not checked: if no pid ever appears, gone() fails below on the
        // empty string.
        testing_support::eventually([&] { return !firstLine(dir / "grandchild").empty(); });
        stop.request_stop();
    });
    const auto started = std::chrono::steady_clock::now();
    // With 60 seconds allowed, an end within 5 can't be the time-out.
    EXPECT_FALSE(service->thumbnail(input("b.hangs"), 128, 60s, stop.get_token()));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_TRUE(gone(firstLine(dir / "pid")));
    EXPECT_TRUE(gone(firstLine(dir / "grandchild")));
}

TEST_F(ThumbnailersTest, EarlierFoldersHideLaterThumbnailersOfTheSameName) {
    testing_support::TempDir other;
    // Same file name as the fixture's works.thumbnailer, but another type. Behind the fixture's
    // folder it is hidden whole: the count stays at 4 and its type gets no thumbnailer.
    writeFile(other / "thumbnailers/works.thumbnailer",
              "[Thumbnailer Entry]\nExec=/bin/false %i %o\nMimeType=application/x-qv-none;\n");
    const Thumbnailers layered({dir / "share", other.path()});
    EXPECT_EQ(layered.thumbnailers().size(), 4u);
    EXPECT_EQ(layered.thumbnailerFor("application/x-qv-none"), nullptr);
    // The other way round it replaces the fixture's entry and is not merged with it, so
    // application/x-qv-works loses its thumbnailer although the hiding file does not mention that
    // type.
    const Thumbnailers reversed({other.path(), dir / "share"});
    ASSERT_NE(reversed.thumbnailerFor("application/x-qv-none"), nullptr);
    EXPECT_EQ(reversed.thumbnailerFor("application/x-qv-works"), nullptr);
}

TEST_F(ThumbnailersTest, ASandboxedThumbnailerSeesOnlyItsInputAndItsFolderAndHasNoNetwork) {
    // Made just to find out whether the sandbox starts on this machine; the service under test is
    // constructed after its script exists.
    const Thumbnailers sandboxed({dir / "share"});
    if (!sandboxed.confined()) GTEST_SKIP() << "bubblewrap cannot start here";
    writeFile(dir / "secret.txt", "private");
    // Copies its input (a picture) only when nothing else of ours shows.
    script("peeks", "for f in '" + (dir / "secret.txt") + "' '" + (dir / "picture.png") + "'; do\n"
                    "  [ -e \"$f\" ] && exit 5\n"
                    "done\n"
                    "[ \"$(grep -c ':' /proc/net/dev)\" = 1 ] || exit 6\n" // the loopback device only
                    "touch '" + (dir / "escaped") + "' 2>/dev/null\n"
                    "cp \"$2\" \"$3\"\n");
    // Replaces the fixture's globs, so this database knows *.peeks alone.
    writeFile(dir / "share/mime/globs2", "50:application/x-qv-peeks:*.peeks\n");
    const Thumbnailers peeking({dir / "share"});
    // The script copies its input, so the input has to be a picture. A width of 40 also tells it
    // from the 300-pixel one that must stay hidden.
    writeFile(dir / "a.peeks", pngBytes(40, 20));
    const auto thumb = peeking.thumbnail(dir / "a.peeks", 64, 20s);
    ASSERT_TRUE(thumb.has_value());
    EXPECT_EQ(thumb->width, 40);
    EXPECT_FALSE(fs::exists(dir / "escaped"));
}

TEST_F(ThumbnailersTest, WithoutBubblewrapTheyRunAsBeforeAndTheLogSaysSoOnce) {
    // Capturing starts before the service is constructed, so a message from its constructor would
    // count as well as one from a run.
    platform::log::Capture log;
    Thumbnailers::Options o;
    o.bubblewrap = dir / "no-such-bwrap";
    const Thumbnailers plain({dir / "share"}, o);
    EXPECT_TRUE(plain.thumbnail(input("a.works"), 64, 10s).has_value());
    // The second run is there for the count below: a warning for each run would give two lines.
    EXPECT_TRUE(plain.thumbnail(input("b.works"), 64, 10s).has_value());
    EXPECT_FALSE(plain.confined());
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].text.find("without a sandbox"), std::string::npos) << lines[0].text;
}

TEST_F(ThumbnailersTest, TheMemoryLimitHoldsAThumbnailer) {
    if (!testing_support::runQuietly({"python3", "-c", "pass"})) GTEST_SKIP() << "python3 is not installed";
    // The && makes the picture depend on the allocation of 512 MiB, so a refused allocation leaves
    // no output.
    script("greedy", "python3 -c 'b = bytearray(512 * 1024 * 1024)' && cp '" + (dir / "picture.png") + "' \"$3\"\n");
    writeFile(dir / "share/mime/globs2", "50:application/x-qv-greedy:*.greedy\n");
    Thumbnailers::Options o = unconfined();
    // 0 means no limit. This run shows that the script works, without which the refusal below
    // could have another cause.
    o.memory = 0;
    EXPECT_TRUE(Thumbnailers({dir / "share"}, o).thumbnail(input("a.greedy"), 64, 20s).has_value());
    // 256 << 20 is 268435456 bytes, half of what the script asks for.
    o.memory = 256ull << 20;
    EXPECT_FALSE(Thumbnailers({dir / "share"}, o).thumbnail(input("b.greedy"), 64, 20s).has_value());
}

TEST_F(ThumbnailersTest, ThePrivateDisplayStaysWhileUsedAndEndsAfterItsIdleTime) {
    if (!platform::findProgram("Xvfb", platform::searchPath())) GTEST_SKIP() << "Xvfb is needed";
    // A thumbnailer that draws on a display, as f3d does; a ".slow" file
    // keeps it running well past the display's idle time.
    writeFile(dir / "bin/drawn",
              "#!/bin/sh\necho \"$DISPLAY\" >> '" + (dir / "displays") + "'\ncase \"$2\" in *.slow) sleep 3;; esac\ncp '" +
                  (dir / "picture.png") + "' \"$3\"\n",
              true);
    writeFile(dir / "share/mime/globs2", "50:application/x-qv-drawn:*.drawn\n50:application/x-qv-drawn:*.slow\n");
    Thumbnailers::Options o = unconfined();
    // Passed as a built-in entry because script() writes no setting for a display; the last field,
    // needsDisplay, asks for one.
    o.builtIn = {{"drawn", dir / "bin/drawn", {"%s", "%i", "%o"}, {"application/x-qv-drawn"}, true}};
    // Short enough for the test to see the display end, yet well below the 3 seconds a .slow file
    // takes.
    o.displayIdle = 300ms;
    const Thumbnailers drawing({dir / "share"}, o);
    EXPECT_EQ(drawing.displayProcess(), 0); // nothing before the first model

    ASSERT_TRUE(drawing.thumbnail(input("a.drawn"), 64, 20s).has_value());
    const int first = drawing.displayProcess();
    ASSERT_GT(first, 0);
    std::string shown;
    std::getline(std::ifstream(dir / "displays"), shown);
    EXPECT_TRUE(shown.starts_with(":")) << shown;

    // Runs beside the main thread so that the display can be watched while in use. EXPECT fits
    // here, as an ASSERT would leave just the lambda and not the test.
    std::thread slow([&] { EXPECT_TRUE(drawing.thumbnail(input("b.slow"), 64, 20s).has_value()); });
    std::this_thread::sleep_for(1200ms); // four idle times, while the thumbnailer still runs
    // The same pid shows that the display was neither ended nor replaced in the meantime.
    EXPECT_EQ(drawing.displayProcess(), first);
    // Joined before the wait for the end, because the idle time counts from when nobody uses the
    // display.
    slow.join();

    EXPECT_TRUE(testing_support::eventually([&] { return drawing.displayProcess() == 0; }));
    // The service reporting 0 is not enough: the process itself has to be gone too.
    EXPECT_TRUE(testing_support::eventually([&] { return !testing_support::alive(first); }));
    // The next model starts a display again.
    ASSERT_TRUE(drawing.thumbnail(input("c.drawn"), 64, 20s).has_value());
    EXPECT_GT(drawing.displayProcess(), 0);
}

// The system's thumbnailers, f3d's among them, as the program uses them.
const Thumbnailers& installed() {
    // Built at the first call and shared by the tests below. The lambda allows the options to be
    // filled in within the initialisation of a constant.
    static const Thumbnailers service(Thumbnailers::systemDataDirs(), [] {
        Thumbnailers::Options o;
        o.builtIn = platform::builtInThumbnailers(platform::searchPath());
        return o;
    }());
    return service;
}

TEST(InstalledThumbnailerTest, FfmpegThumbnailerMakesAVideoThumbnail) {
    const platform::Thumbnailer* found = installed().thumbnailerFor("video/mp4");
    // Asks for this very program, since the exact sizes below are those expected of it and another
    // video thumbnailer may scale differently.
    if (found == nullptr || found->name != "ffmpegthumbnailer" || !testing_support::haveFfmpeg())
        GTEST_SKIP() << "ffmpegthumbnailer (as the system's video thumbnailer) and ffmpeg are needed";
    testing_support::TempDir dir;
    const std::string clip = dir / "clip.mp4";
    ASSERT_TRUE(testing_support::runQuietly(
        {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=s=320x240:r=25:d=2", "-pix_fmt", "yuv420p", clip}));
    const auto thumb = installed().thumbnail(clip, 128, 20s);
    ASSERT_TRUE(thumb.has_value());
    // 320 x 240 at a long side of 128 gives 128 x 96, as 240 * 128 / 320 is 96.
    EXPECT_EQ(std::max(thumb->width, thumb->height), 128);
    EXPECT_EQ(thumb->height, 96);
}

TEST(InstalledThumbnailerTest, GdkPixbufThumbnailerTakesTheFileAsAURI) {
    const platform::Thumbnailer* found = installed().thumbnailerFor("image/png");
    if (found == nullptr || found->name != "gdk-pixbuf-thumbnailer")
        GTEST_SKIP() << "gdk-pixbuf-thumbnailer is not the system's PNG thumbnailer";
    testing_support::TempDir dir;
    // In a URI a bare # would start a fragment and a bare % an escape, so the thumbnailer finds
    // this file just when the name was percent-encoded.
    const std::string file = dir / "a picture #1 100%.png";
    writeFile(file, pngBytes(400, 200));
    const auto thumb = installed().thumbnail(file, 128, 20s);
    ASSERT_TRUE(thumb.has_value());
    // 400 x 200 keeps its 2:1 shape: 128 x 64.
    EXPECT_EQ(thumb->width, 128);
    EXPECT_EQ(thumb->height, 64);
}

TEST(InstalledThumbnailerTest, F3dDrawsA3DModelOnAPrivateDisplay) {
    const platform::Thumbnailer* found = installed().thumbnailerFor("model/stl");
    if (found == nullptr || !found->needsDisplay || !platform::findProgram("Xvfb", platform::searchPath()))
        GTEST_SKIP() << "f3d and Xvfb are needed";
    testing_support::TempDir dir;
    const std::string file = dir / "wedge.stl";
    // A text STL with a single triangle, enough for something to be drawn.
    writeFile(file, "solid w\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
                    "endloop\nendfacet\nendsolid w\n");
    const auto thumb = installed().thumbnail(file, 128, 25s);
    ASSERT_TRUE(thumb.has_value());
    EXPECT_EQ(std::max(thumb->width, thumb->height), 128);
    EXPECT_TRUE(thumb->hasAlpha); // drawn without a background
}

} // namespace
