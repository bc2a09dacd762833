/*
 * Checks that file reads stay inside fixed bounds and that nothing a path can name makes a reader
 * wait. The earlier tests drive readWholeFile and BoundedFile directly: a cap for whole files,
 * offsets and counts for ranges, and the size taken at opening as the limit for both kinds of
 * positioned read. The last two tests pass FIFOs and symbolic links to the image, PDF, video,
 * settings and model readers, which must fail in their usual way. Each test builds its files in
 * its own TempDir. Where errno matters it is compared right after the failing call, before another
 * call can overwrite it.
 */
#include "Platform/BoundedFile.h"
#include "Platform/Cloud.h"
#include "Platform/ImageIO.h"
#include "Platform/MimeTypes.h"
#include "Platform/ModelRuntime/Safetensors.h"
#include "Platform/Pdf.h"
#include "Platform/Psd.h"
#include "Platform/Raw.h"
#include "Platform/Settings.h"
#include "Platform/Svg.h"
#include "Platform/Video.h"
#include "tests/fixtures/PdfBuilder.h"
#include "tests/support/CountedReads.h"
#include "tests/support/Fifo.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>

using platform::BoundedFile;
using platform::readWholeFile;
using testing_support::Fifo;
using testing_support::TempDir;

namespace {

// Gives byte i the value i modulo 256, so a range read from the wrong offset shows up as wrong
// values and not only as a wrong length.
std::vector<std::uint8_t> counting(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i);
    return v;
}

} // namespace

TEST(BoundedFile, WholeFilesAreReadWithinTheirCap) {
    TempDir tree;
    const std::string file = tree.file("a", 100);
    const std::string link = tree.link("link", file);
    EXPECT_EQ(readWholeFile(file, 100), std::string(100, 'x'));
    // An empty file is a success holding an empty string, which is not the same as the empty
    // optional of a failed read.
    EXPECT_EQ(readWholeFile(tree.file("empty", 0), 10), std::string());
    EXPECT_EQ(readWholeFile<std::vector<std::uint8_t>>(file, 100), std::vector<std::uint8_t>(100, 'x'));
    // The cap is inclusive: 100 bytes pass a cap of 100, while a cap of 99 fails with EFBIG and
    // hands back no shortened content.
    EXPECT_FALSE(readWholeFile(file, 99));
    EXPECT_EQ(errno, EFBIG);
    EXPECT_EQ(readWholeFile(link, 100), std::string(100, 'x'));
    // Links are followed by default; passing false as the third argument turns the same link into
    // a failure.
    EXPECT_FALSE(readWholeFile(link, 100, false));
    EXPECT_FALSE(readWholeFile(tree.dir("folder"), 100));
    EXPECT_EQ(errno, EISDIR);
    EXPECT_FALSE(readWholeFile(tree.path("missing"), 100));
    EXPECT_EQ(errno, ENOENT);
}

TEST(BoundedFile, RangesAreExactAndNeverPastTheSizeAtOpening) {
    TempDir tree;
    const auto content = counting(100);
    const std::string path = tree.path("f.bin");
    testing_support::writeBytes(path, std::string(content.begin(), content.end()));
    auto file = BoundedFile::open(path);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size(), 100);
    EXPECT_EQ(file->read(90, 10), std::vector<std::uint8_t>(content.begin() + 90, content.end()));
    // Offset 100 is the end of the file, and a count of zero there is still a valid, empty range.
    EXPECT_EQ(file->read(100, 0), std::vector<std::uint8_t>{});
    // The bounds are tested one by one: 91 + 10 ends at 101, one past the size; 101 starts past
    // the end even with nothing to read; negative values are refused. In the last two pairs offset
    // plus count exceeds INT64_MAX, so a bounds check that simply added them would overflow.
    for (const auto& [offset, count] : std::vector<std::pair<std::int64_t, std::int64_t>>{
             {91, 10}, {101, 0}, {-1, 4}, {0, -1}, {INT64_MAX, 1}, {1, INT64_MAX}})
        EXPECT_FALSE(file->read(offset, count)) << offset << " " << count;

    std::uint8_t buffer[16];
    // readUpTo may come back short: from 95 only 5 of the 16 bytes asked for exist. At the end it
    // gives 0, which is a success, while a negative offset gives no value at all.
    EXPECT_EQ(file->readUpTo(95, buffer), 5u);
    EXPECT_EQ(file->readUpTo(100, buffer), 0u);
    EXPECT_FALSE(file->readUpTo(-1, buffer));

    // Positioned reads neither use nor move the descriptor's own offset.
    EXPECT_EQ(::lseek(file->fd(), 50, SEEK_SET), 50);
    // The offset was just set to 50, so getting bytes 0 and 1 here shows the read went by its own
    // argument, and the next line shows that 50 was left in place.
    EXPECT_EQ(file->read(0, 2), (std::vector<std::uint8_t>{0, 1}));
    EXPECT_EQ(::lseek(file->fd(), 0, SEEK_CUR), 50);

    // Grown: the new bytes lie past the size at opening. Shrunk: exact reads
    // fail, the whole read gives what is left.
    testing_support::writeBytes(path, std::string(200, 'y'));
    // An empty buffer asks for nothing and gets 0, not a failure.
    EXPECT_EQ(file->readUpTo(0, std::span(buffer).first(0)), 0u);
    EXPECT_FALSE(file->read(100, 1));
    ASSERT_EQ(::truncate(path.c_str(), 10), 0);
    // The range 0 to 64 fits the size of 100 seen at opening, so it passes the bounds check and
    // fails only when the file runs out after 10 bytes. That case is reported as EIO.
    EXPECT_FALSE(file->read(0, 64));
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(file->readAll(), std::string(10, 'y'));

    // The descriptor goes along with the move, so the new object goes on reading the same open
    // file.
    BoundedFile moved = std::move(*file);
    EXPECT_EQ(moved.read(3, 1), std::vector<std::uint8_t>{'y'});
}

TEST(BoundedFile, RefusesWhatIsNoRegularFileWithoutWaiting) {
    TempDir tree;
    Fifo fifo(tree.path("picture.jpg"));
    // Two answers are nested here: the outer one is empty if the call did not finish in time, the
    // inner one tells whether the open succeeded. An ordinary blocking open of a FIFO for reading
    // waits until some process opens it for writing.
    const auto opened = fifo.promptly([&] { return BoundedFile::open(fifo.path()).has_value(); });
    ASSERT_TRUE(opened) << "opening a FIFO waited for a writer";
    EXPECT_FALSE(*opened);
    // A character device opens without waiting, so it has to be turned down by its type, with
    // EINVAL.
    EXPECT_FALSE(BoundedFile::open("/dev/null"));
    EXPECT_EQ(errno, EINVAL);
    const std::string locked = tree.file("locked", 4);
    ::chmod(locked.c_str(), 0);
    // Root may open a file whatever its mode bits say, so the check means something only for other
    // users.
    if (!testing_support::runningAsRoot()) {
        EXPECT_FALSE(BoundedFile::open(locked));
    }
}

TEST(BoundedFile, DescriptorPathNamesTheOpenFile) {
    TempDir tree;
    const std::string path = tree.file("a", 3);
    const auto file = BoundedFile::open(path);
    ASSERT_TRUE(file);
    ::unlink(path.c_str());
    // The name is gone by now, so the content can only be reached through the descriptor, which
    // keeps the file alive until it is closed.
    EXPECT_EQ(readWholeFile(file->descriptorPath(), 10), "xxx");
}

TEST(BoundedFile, ObserverCountsOpensAndBytesPerPath) {
    TempDir tree;
    const std::string a = tree.file("a", 100), b = tree.file("b", 10);
    testing_support::CountedReads seen;
    // The observer is a plain pointer to a local object. It is set back to nullptr before the
    // object goes out of scope, and the read of b after that must leave the counts as they were.
    platform::observeFileReads(&seen);
    readWholeFile(a, 1000);
    readWholeFile(a, 50); // refused by its cap: opened, not read
    if (const auto file = BoundedFile::open(b)) file->read(2, 3);
    readWholeFile(tree.path("missing"), 10);
    platform::observeFileReads(nullptr);
    readWholeFile(b, 100);

    // For a, two opens but only the 100 bytes of the first read, as the second was stopped by its
    // cap. For b, the 3 bytes asked for and not its size of 10. The missing file counts as an open
    // although it failed, and has no entry among the bytes.
    EXPECT_EQ(seen.opens(), (std::map<std::string, int>{{a, 2}, {b, 1}, {tree.path("missing"), 1}}));
    EXPECT_EQ(seen.bytes(), (std::map<std::string, std::uint64_t>{{a, 100}, {b, 3}}));
}

// Every reader of user files meets a FIFO named like its kind of file with
// its ordinary failure, at once.
TEST(BoundedFile, EveryReaderFailsPromptlyOnAFifo) {
    TempDir tree;
    const std::string storage = tree.dir("CloudStorage");
    // This folder must exist before the loop, which creates a FIFO inside it for the cloud entry.
    tree.dir("CloudStorage/GoogleDrive-a@b.c");
    const platform::LinuxCloudProvider cloud(storage);
    const platform::MimeDatabase mime(std::vector<std::string>{});
    // Maps a file name to a check that is true when the reader failed as expected. The names carry
    // the usual extensions, and readers with two entry points must fail in both.
    const std::map<std::string, std::function<bool(const std::string&)>> readers{
        {"picture.jpg", [](const std::string& p) { return !platform::decodeImage(p) && !platform::readImageInfo(p); }},
        {"layers.psd", [](const std::string& p) { return !platform::decodePsd(p); }},
        {"drawing.svg", [](const std::string& p) { return !platform::svgSize(p) && !platform::renderSvg(p, 64); }},
        {"clip.mp4", [](const std::string& p) { return !platform::readVideoInfo(p) && !platform::videoFrame(p); }},
        {"page.pdf", [](const std::string& p) { return !platform::firstPdfPage(p) && !platform::renderPdfPage(p, 64, false); }},
        {"photo.dng", [](const std::string& p) { return !platform::decodeRaw(p); }},
        {"settings.json", [](const std::string& p) { return !platform::Settings(p).contains("sort"); }},
        {"model.safetensors",
         [](const std::string& p) {
             // This reader reports failure by throwing, so only a ModelError counts as the
             // expected result; a constructor that returns means the FIFO was accepted.
             try {
                 platform::Safetensors{p};
                 return false;
             } catch (const platform::ModelError&) {
                 return true;
             }
         }},
        {"unnamed", [&](const std::string& p) { return mime.typeOf(p).empty(); }},
        {"CloudStorage/GoogleDrive-a@b.c/online.jpg",
         [&](const std::string& p) { return static_cast<bool>(cloud.download(p, {})); }},
    };
    for (const auto& [name, failed] : readers) {
        Fifo fifo(tree.path(name));
        const auto result = fifo.promptly([&, path = fifo.path()] { return failed(path); });
        ASSERT_TRUE(result) << name << " waited for a writer";
        EXPECT_TRUE(*result) << name;
    }
}

// The readers an EPS export beside a drawing can reach refuse a link, so no
// name can make them draw some other file.
TEST(BoundedFile, PictureSvgAndPdfReadersRefuseALink) {
    TempDir tree;
    platform::Image picture = platform::Image::blank(4, 4, false);
    // Sets the fourth byte of every pixel, its alpha, to 255 so that the picture is opaque.
    for (std::size_t i = 3; i < picture.pixels.size(); i += 4) picture.pixels[i] = 255;
    ASSERT_TRUE(platform::writePng(picture, tree.path("real.png")));
    const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'><rect width='4' height='4'/></svg>";
    const std::string pdf = fixtures::onePagePdf(40, 40, 0, "0 0 40 40 re f");
    std::ofstream(tree.path("real.svg")) << svg;
    std::ofstream(tree.path("real.pdf"), std::ios::binary) << pdf;
    for (const char* ext : {"png", "svg", "pdf"})
        ASSERT_EQ(::symlink(tree.path(std::string("real.") + ext).c_str(), tree.path(std::string("link.") + ext).c_str()), 0);

    // Each real file is read first, so the refusal that follows can only come from the link and
    // not from a broken fixture.
    EXPECT_TRUE(platform::decodeImage(tree.path("real.png")));
    EXPECT_FALSE(platform::decodeImage(tree.path("link.png")));
    EXPECT_TRUE(platform::renderSvg(tree.path("real.svg"), 16));
    EXPECT_FALSE(platform::renderSvg(tree.path("link.svg"), 16));
    EXPECT_TRUE(platform::renderPdfPage(tree.path("real.pdf"), 16, false));
    EXPECT_FALSE(platform::renderPdfPage(tree.path("link.pdf"), 16, false));
}
