/*
 * Checks that the preview stored inside a design file is found and handed back unchanged, and that
 * damaged, oversized or foreign files give nothing. Most tests build a file in memory with the
 * fixtures functions, write it to a temporary folder and read it back by path, either as the
 * stored bytes or as a decoded picture. The name given to a file matters as much as its content,
 * since the same bytes are judged differently as .eps and as .ai. Limits are tested in pairs, with
 * one file just inside and one just outside. The last test cuts and corrupts one sample of each
 * format.
 */
#include "VitrineCore/Embedded.h"

#include "EmbeddedFixtures.h"
#include "VitrineCore/EPSPreview.h"
#include "VitrineCore/EPSRender/Render.h"
#include "tests/support/Fifo.h"

#include <gtest/gtest.h>

#include <random>

using namespace vitrine;
using fixtures::Bytes;

namespace {

class EmbeddedTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so file names need to be distinct only
    // within one test.
    testing_support::TempDir dir;

    std::optional<platform::Image> extract(const std::string& name, const Bytes& bytes,
                                           const Embedded::BoxReader& box = {}) {
        return Embedded::extract(fixtures::write(dir, name, bytes), box);
    }
    // Gives nullopt only when there is no preview at all. A preview held as pixels, as from
    // Blender files, comes back as an empty byte vector instead, so this helper suits the formats
    // that store an encoded picture.
    std::optional<Bytes> encoded(const std::string& name, const Bytes& bytes) {
        auto p = Embedded::preview(fixtures::write(dir, name, bytes));
        if (!p) return std::nullopt;
        return p->encoded;
    }
};

} // namespace

// ---- ranged reader --------------------------------------------------------------

TEST_F(EmbeddedTest, FileReadsExactRanges) {
    Bytes content(100);
    // Each byte equals its own offset, so a read from the wrong place shows in the values.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i);
    const auto path = fixtures::write(dir, "f.bin", content);
    auto file = Embedded::File::open(path);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size(), 100);

    // A range may end exactly at the file's size, 90 + 10 = 100. One byte further, the read fails
    // as a whole instead of returning the nine bytes that exist. The same edge holds for empty
    // reads: offset 100 is allowed, 101 is not.
    EXPECT_EQ(file->read(90, 10), Bytes(content.begin() + 90, content.end()));
    EXPECT_FALSE(file->read(91, 10));
    EXPECT_EQ(file->read(100, 0), Bytes{});
    EXPECT_FALSE(file->read(101, 0));
    EXPECT_FALSE(file->read(-1, 4));
    EXPECT_FALSE(file->read(0, -1));
    EXPECT_FALSE(file->read(INT64_MAX, 1));
    EXPECT_FALSE(file->read(1, INT64_MAX)); // would overflow offset + count

    // Reads are positioned: the descriptor's own offset is neither used nor moved.
    EXPECT_EQ(::lseek(file->fd(), 50, SEEK_SET), 50);
    EXPECT_EQ(file->read(0, 2), (Bytes{0, 1}));
    EXPECT_EQ(::lseek(file->fd(), 0, SEEK_CUR), 50);

    // The moved-from object lives on inside the optional until the test ends, so the new one must
    // hold a descriptor that works by itself.
    Embedded::File moved = std::move(*file);
    EXPECT_EQ(moved.read(3, 1), Bytes{3});
}

TEST_F(EmbeddedTest, FileThatShrinksOrCannotBeOpened) {
    const auto path = fixtures::write(dir, "f.bin", Bytes(64, 1));
    auto file = Embedded::File::open(path);
    ASSERT_TRUE(file);
    // Shortened behind the open descriptor: a size remembered from opening would still promise 64
    // bytes, so the read itself has to notice that only 10 arrive.
    ASSERT_EQ(::truncate(path.c_str(), 10), 0);
    EXPECT_FALSE(file->read(0, 64)); // ends early
    EXPECT_EQ(file->read(0, 10), Bytes(10, 1));

    EXPECT_FALSE(Embedded::File::open(dir.path() + "/missing"));
    EXPECT_FALSE(Embedded::File::open(dir.path())); // a folder is no file to read
    const auto locked = fixtures::write(dir, "locked.bin", Bytes(4, 0));
    ::chmod(locked.c_str(), 0);
    // Root may open a file whatever its permission bits say, so the check makes sense only for
    // other users.
    if (::geteuid() != 0) {
        EXPECT_FALSE(Embedded::File::open(locked));
    }
}

TEST_F(EmbeddedTest, AFifoNamedLikeADesignFileGivesNothingAtOnce) {
    for (const std::string name : {"layers.psd", "scene.blend", "board.sketch", "page.eps"}) {
        // Opening a FIFO for reading normally blocks until someone opens it for writing, and
        // nobody does here. The result has two layers: an empty optional means the calls did not
        // return in time, while false means that one of them claimed to have found something.
        testing_support::Fifo fifo(dir.path(name));
        const auto nothing = fifo.promptly([path = fifo.path()] {
            return !Embedded::preview(path) && !Embedded::extract(path) && !EPSPreview::boundingBox(path) &&
                   !EPSRender::render(path, 64);
        });
        ASSERT_TRUE(nothing) << name << " waited for a writer";
        EXPECT_TRUE(*nothing) << name;
    }
}

// ---- dispatch ----------------------------------------------------------------------

TEST(Embedded, CanExtractByExtension) {
    // The mixed spellings show that case is ignored; "psdx" below shows that the whole extension
    // must match, not just its beginning.
    for (const char* yes : {"PSD", "psb", "blend", "Sketch", "fig", "xd", "docx", "numbers", "key", "indt", "ai", "eps",
                            "af", "afdesign"})
        EXPECT_TRUE(Embedded::canExtract(yes)) << yes;
    for (const char* no : {"pdf", "zip", "", "png", "psdx"}) EXPECT_FALSE(Embedded::canExtract(no)) << no;
}

TEST(Embedded, Base64AndByteHelpers) {
    EXPECT_EQ(Embedded::decodeBase64("aGVsbG8="), (Bytes{'h', 'e', 'l', 'l', 'o'}));
    EXPECT_EQ(Embedded::decodeBase64("aGVs\n bG8=\r\n"), (Bytes{'h', 'e', 'l', 'l', 'o'}));
    EXPECT_FALSE(Embedded::decodeBase64("aGVsb"));    // not a whole group
    EXPECT_FALSE(Embedded::decodeBase64("aG==VsbG8")); // data after padding
    const Bytes b{1, 2, 3};
    EXPECT_EQ(Embedded::be16(b, 1), 0x0203);
    EXPECT_EQ(Embedded::le16(b, 0), 0x0201);
    EXPECT_EQ(Embedded::be32(b, 0), 0u); // out of range reads 0, never past the end
    // SIZE_MAX - 1 plus the four bytes wanted wraps round to 2, which would pass a plain "offset +
    // 4 <= size" test on these three bytes.
    EXPECT_EQ(Embedded::le32(b, SIZE_MAX - 1), 0u);
    EXPECT_EQ(Embedded::find(b, "\x02\x03", 0), 1u);
    // The search begins at the given offset, so a match at 1 is not seen from 2. A start beyond
    // the end, as in the next line, finds nothing.
    EXPECT_FALSE(Embedded::find(b, "\x02\x03", 2));
    EXPECT_FALSE(Embedded::find(b, "\x01", 4));
}

TEST(Embedded, AspectTestOfEpsThumbnails) {
    const Embedded::Box square{100, 100};
    // With a square box the thumbnail's own width over height decides. 100/117 is about 0.855 and
    // passes, 100/119 is about 0.840 and fails; on the wide side 1.10 passes and 1.25 fails.
    EXPECT_FALSE(Embedded::fitsBox(125, 100, square)); // r = 1.25
    EXPECT_TRUE(Embedded::fitsBox(110, 100, square));
    EXPECT_TRUE(Embedded::fitsBox(100, 117, square));
    EXPECT_FALSE(Embedded::fitsBox(100, 119, square));
    // Without a box, or with a zero width on either side, there is no ratio to compare, and the
    // thumbnail is accepted.
    EXPECT_TRUE(Embedded::fitsBox(300, 100, std::nullopt));
    EXPECT_TRUE(Embedded::fitsBox(300, 100, Embedded::Box{0, 100}));
    EXPECT_TRUE(Embedded::fitsBox(0, 100, square));
}

// ---- Photoshop ---------------------------------------------------------------------

TEST_F(EmbeddedTest, PhotoshopThumbnailResource) {
    const Bytes jpeg = fixtures::jpeg(160, 120);
    // Names of length 0, 1 and 2 take 2, 2 and 4 bytes; an odd data size is padded.
    const Bytes file = fixtures::psd(fixtures::psdResources({{1005, "", Bytes(16, 0)},
                                                             {1006, "a", Bytes(3, 1)},
                                                             {1007, "ab", Bytes(5, 2)},
                                                             fixtures::psdThumbnail(jpeg)}),
                                     /*colourModeLength=*/768);
    // The three blocks before the thumbnail must be stepped over exactly: their 3 and 5 data bytes
    // occupy 4 and 6. A reader off by one byte would miss the next block's signature. The result
    // is the bare JPEG without the thumbnail's own header.
    EXPECT_EQ(encoded("a.psd", file), jpeg);
    const auto picture = extract("a.PSB", file);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 160);
    EXPECT_EQ(picture->height, 120);
}

TEST_F(EmbeddedTest, PhotoshopWithoutUsableThumbnail) {
    const Bytes jpeg = fixtures::jpeg(32, 32);
    auto oldStyle = fixtures::psdThumbnail(jpeg);
    // The payload stays the same, so the id alone makes this case fail.
    oldStyle.id = 1033;
    const std::pair<const char*, Bytes> cases[] = {
        {"old-style thumbnail only", fixtures::psd(fixtures::psdResources({oldStyle}))},
        {"raw pixel format", fixtures::psd(fixtures::psdResources({fixtures::psdThumbnail(jpeg, 0)}))},
        {"empty resources", fixtures::psd({})},
        {"bad block signature", [&] {
             auto r = fixtures::psdResources({{1005, "", Bytes(4, 0)}, fixtures::psdThumbnail(jpeg)});
             // Breaks the first block's signature while an intact thumbnail follows. The reader
             // has to give up here and not search onwards for the next block.
             r[0] = 'X';
             return fixtures::psd(r);
         }()},
        {"thumbnail runs past section", [&] {
             auto r = fixtures::psdResources({fixtures::psdThumbnail(jpeg)});
             // The size follows a 4-byte signature, a 2-byte id and 2 bytes of empty name, so it
             // fills bytes 8 to 11. With 0x7f in byte 9 it claims at least 8323072 bytes, far more
             // than the section holds.
             r[9] = 0x7f; // the size's second byte
             return fixtures::psd(r);
         }()},
        {"not photoshop", Bytes(64, '8')},
    };
    for (const auto& [what, bytes] : cases) EXPECT_FALSE(encoded("x.psd", bytes)) << what;
}

TEST_F(EmbeddedTest, PhotoshopResourceSectionLimit) {
    const Bytes jpeg = fixtures::jpeg(16, 16);
    constexpr std::size_t limit = 4 * 1024 * 1024;
    auto sectionOf = [&](std::size_t total) {
        auto r = fixtures::psdResources({fixtures::psdThumbnail(jpeg)});
        // The 12 bytes are signature 4, id 2, empty name 2 and size 4. Taking them off makes
        // filler and thumbnail together exactly total bytes long.
        const std::size_t fill = total - r.size() - 12; // one filler block of 12 + data bytes
        auto filler = fixtures::psdResources({{1000, "", Bytes(fill, 0)}});
        // The filler goes first, so the thumbnail lies at the very end of the section and is
        // reached only if the whole section is read.
        filler.insert(filler.end(), r.begin(), r.end());
        return filler;
    };
    const auto exact = sectionOf(limit);
    ASSERT_EQ(exact.size(), limit);
    EXPECT_EQ(encoded("a.psd", fixtures::psd(exact)), jpeg);
    // Two bytes over and not one, because block data is padded to an even length and an odd filler
    // would grow by a byte.
    const auto over = sectionOf(limit + 2);
    EXPECT_FALSE(encoded("b.psd", fixtures::psd(over)));
    // The declared length is checked before anything is allocated.
    auto huge = fixtures::psd(exact);
    // The resource section's length follows the 26-byte header and the 4-byte colour mode length.
    // Changing its top byte turns 0x00400000 into 0x7f400000, a claim of about 2 GB in a file of
    // about 4 MB.
    huge[30] = 0x7f;
    EXPECT_FALSE(encoded("c.psd", huge));
}

// ---- Blender -------------------------------------------------------------------------

TEST_F(EmbeddedTest, BlenderThumbnailRowsFlipped) {
    for (const bool wide : {true, false})
        for (const bool little : {true, false}) {
            const auto thumb = fixtures::blendThumbnail(128, 128, little);
            // Two 4-byte dimensions and 128 * 128 pixels of 4 bytes: 8 + 65536.
            ASSERT_EQ(thumb.size(), 65544u);
            // The thumbnail stands behind another block, so the reader has to step over that one
            // by its length, in each of the four header layouts.
            const auto file = fixtures::blend({{"REND", Bytes(40, 0)}, {"TEST", thumb}, {"DATA", Bytes(8, 0)}}, wide, little);
            const auto picture = extract("scene.blend", file);
            ASSERT_TRUE(picture) << wide << little;
            EXPECT_EQ(picture->width, 128);
            EXPECT_EQ(picture->height, 128);
            // Top row is the last stored row (red 127); BGRA order.
            EXPECT_EQ(picture->row(0)[2], 127);
            EXPECT_EQ(picture->row(127)[2], 0);
            // At four bytes a pixel, column 9 starts at index 36. Its green value equals the
            // column number, so a row mirrored left to right would show up here.
            EXPECT_EQ(picture->row(5)[4 * 9 + 1], 9);
            EXPECT_EQ(picture->row(5)[4 * 9 + 0], 7);
            EXPECT_EQ(picture->row(5)[3], 255);
            const auto p = Embedded::preview(dir.path() + "/scene.blend");
            // Blender keeps raw pixels and no encoded picture, so the preview fills pixels and
            // leaves encoded empty.
            ASSERT_TRUE(p && p->pixels);
            EXPECT_TRUE(p->encoded.empty());
        }
}

TEST_F(EmbeddedTest, BlenderLimits) {
    const auto thumb = fixtures::blendThumbnail(4, 4);
    auto blocksBefore = [&](int n) {
        std::vector<fixtures::BlendBlock> blocks(static_cast<std::size_t>(n), {"DATA", Bytes(4, 0)});
        blocks.push_back({"TEST", thumb});
        return fixtures::blend(blocks);
    };
    EXPECT_TRUE(extract("a.blend", blocksBefore(63)));  // the 64th block
    EXPECT_FALSE(extract("b.blend", blocksBefore(64))); // the 65th
    Bytes shortData = thumb;
    shortData.pop_back();
    Bytes zeroWide = thumb;
    // The width is stored low byte first, so clearing this byte turns 4 into 0.
    zeroWide[0] = 0;
    Bytes tooWide = fixtures::blendThumbnail(1, 1);
    // Low byte 0x01 and next byte 0x10 read as 0x1001, one more than the largest width accepted.
    tooWide[0] = 0x01;
    tooWide[1] = 0x10; // 4097
    const std::pair<const char*, Bytes> cases[] = {
        {"pixels cut short", fixtures::blend({{"TEST", shortData}})},
        {"zero width", fixtures::blend({{"TEST", zeroWide}})},
        {"width over 4096", fixtures::blend({{"TEST", tooWide}})},
        {"end before thumbnail", fixtures::blend({})},
        {"not blender", Bytes(64, 'B')},
    };
    for (const auto& [what, bytes] : cases) EXPECT_FALSE(extract("c.blend", bytes)) << what;
}

// ---- ZIP family ------------------------------------------------------------------------

TEST_F(EmbeddedTest, ZipPreviewEntries) {
    const Bytes png = fixtures::png(96, 64);
    const Bytes jpeg = fixtures::jpeg(80, 60);
    const Bytes other = fixtures::jpeg(40, 40);
    struct Case {
        const char* name;
        std::vector<fixtures::ZipEntry> entries;
        Bytes expected;
    };
    // The order of the wanted names decides, not the order in the archive: in the second .xd file
    // preview.png wins although thumbnail.png is stored first, and in the .pptx file the .jpg wins
    // over the .png in front of it. Other entries, like document.json, are ignored.
    const Case cases[] = {
        {"a.sketch", {{"document.json", Bytes(300, '{')}, {"previews/preview.png", png}}, png},
        {"a.fig", {{"thumbnail.png", png, 0}}, png},
        {"a.xd", {{"thumbnail.png", png}}, png},
        {"a.xd", {{"thumbnail.png", png}, {"preview.png", other}}, other},
        {"a.docx", {{"docProps/thumbnail.jpeg", jpeg}}, jpeg},
        {"a.pptx", {{"docProps/thumbnail.png", png}, {"docProps/thumbnail.jpg", jpeg}}, jpeg},
        {"a.key", {{"QuickLook/Thumbnail.jpg", other}, {"preview.jpg", jpeg}}, jpeg},
        {"a.numbers", {{"preview.jpg", other}, {"preview.jpg", jpeg}}, jpeg}, // the later entry of a name wins
    };
    for (const auto& c : cases) {
        const auto file = fixtures::zip(c.entries);
        EXPECT_EQ(encoded(c.name, file), c.expected) << c.name;
        EXPECT_TRUE(extract(c.name, file)) << c.name;
    }
}

TEST_F(EmbeddedTest, ZipOnlyFirstWantedEntryIsTried) {
    const Bytes jpeg = fixtures::jpeg(80, 60);
    // The third value makes the entry that is wanted first unreadable. The intact thumbnail behind
    // it must not be used as a substitute, so the result is nothing.
    const auto file = fixtures::zip({{"preview.jpg", jpeg, 12}, {"QuickLook/Thumbnail.jpg", jpeg}});
    EXPECT_FALSE(encoded("a.key", file));
}

TEST_F(EmbeddedTest, ZipEndRecordAndLimits) {
    const Bytes png = fixtures::png(70, 70);
    const std::vector<fixtures::ZipEntry> entries{{"previews/preview.png", png}};
    // The end record takes 22 bytes. With 65978 bytes behind it, it starts exactly 66000 bytes
    // before the end of the file and is still found; with one byte more, in the next line, it is
    // out of reach.
    EXPECT_EQ(encoded("a.sketch", fixtures::zip(entries, 66000 - 22)), png);
    EXPECT_FALSE(encoded("b.sketch", fixtures::zip(entries, 66000 - 21)));
    EXPECT_FALSE(encoded("c.sketch", fixtures::zip(entries, 0, /*zip64=*/true)));
    EXPECT_FALSE(encoded("d.sketch", fixtures::zip({{"other.png", png}})));

    auto corrupt = fixtures::zip(entries);
    corrupt[30 + 20 + 3] ^= 0xff; // inside the deflate stream
    // A changed byte may still inflate to something, so either no bytes or different ones are
    // accepted here. Decoding them must fail in any case, which the extract call below checks.
    const auto got = encoded("e.sketch", corrupt);
    if (got) {
        EXPECT_NE(*got, png);
    }
    EXPECT_FALSE(extract("e.sketch", corrupt));

    // A declared size smaller than the stream caps the output; no overrun.
    auto capped = fixtures::zip(entries);
    // Finds the uncompressed size in the central directory: 30 bytes of local header, the 20-byte
    // name, 3 more bytes, the compressed stream, then 24 bytes into the central record. The lines
    // below write 10 there as four bytes, low byte first.
    const std::size_t raw = 30 + 20 + 3 + fixtures::deflateRaw(png).size() + 24;
    capped[raw] = 10;
    capped[raw + 1] = capped[raw + 2] = capped[raw + 3] = 0;
    const auto head = encoded("f.sketch", capped);
    ASSERT_TRUE(head);
    // The stored bytes are returned without being decoded, so the first 10 bytes of the PNG count
    // as a preview here.
    EXPECT_EQ(*head, Bytes(png.begin(), png.begin() + 10));
}

// ---- XMP thumbnails ------------------------------------------------------------------------

TEST_F(EmbeddedTest, XmpThumbnailWithLineEntities) {
    const Bytes jpeg = fixtures::jpeg(120, 80);
    EXPECT_EQ(encoded("a.indd", fixtures::xmpFile(jpeg)), jpeg);
    EXPECT_EQ(encoded("a.indt", fixtures::xmpFile(jpeg, 10, "\n")), jpeg);
    // Tags and text straddling the 1 MiB chunk boundary.
    EXPECT_EQ(encoded("b.ai", fixtures::xmpFile(jpeg, 1024 * 1024 - 70)), jpeg);
    // The second padding moves the XMP data 50 bytes back, so a different part of it falls on the
    // boundary.
    EXPECT_EQ(encoded("c.ai", fixtures::xmpFile(jpeg, 1024 * 1024 - 120)), jpeg);
    const auto picture = extract("a.indd", fixtures::xmpFile(jpeg));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 120);

    auto unclosed = fixtures::xmpFile(jpeg);
    // The last 40 bytes include the closing tag. Text without an end is refused, not decoded as
    // far as it goes.
    unclosed.resize(unclosed.size() - 40);
    EXPECT_FALSE(encoded("d.indd", unclosed));
    EXPECT_FALSE(encoded("e.indd", Bytes(5000, 'x')));
    EXPECT_FALSE(encoded("f.indd", {}));
}

TEST_F(EmbeddedTest, XmpOpeningTagOnlyWithinFirst16MiB) {
    const Bytes jpeg = fixtures::jpeg(20, 20);
    // The padding alone fills the 16 MiB, so the opening tag starts just after the part that is
    // searched.
    EXPECT_FALSE(encoded("late.indd", fixtures::xmpFile(jpeg, 16 * 1024 * 1024)));
}

TEST_F(EmbeddedTest, EpsThumbnailMustFitBoundingBox) {
    // Stands in for the reader of the bounding box and reports 72 x 72 for any file, so that the
    // thumbnail's shape alone decides: 125 x 100 is 1.25 times too wide, while 110 x 100 is near
    // enough.
    const auto square = [](const Embedded::File&) { return std::optional<Embedded::Box>(Embedded::Box{72, 72}); };
    EXPECT_FALSE(extract("wide.eps", fixtures::xmpFile(fixtures::jpeg(125, 100)), square));
    EXPECT_TRUE(extract("near.eps", fixtures::xmpFile(fixtures::jpeg(110, 100)), square));
    // No box reader is passed, so there is nothing to compare with and the same 125 x 100 picture
    // is accepted.
    EXPECT_TRUE(extract("nobox.eps", fixtures::xmpFile(fixtures::jpeg(125, 100))));
    // The aspect test is for EPS only.
    EXPECT_TRUE(extract("wide.ai", fixtures::xmpFile(fixtures::jpeg(125, 100)), square));
}

// ---- first PNG ----------------------------------------------------------------------------------

TEST_F(EmbeddedTest, AffinityFirstLargePng) {
    const Bytes icon = fixtures::png(32, 32);
    const Bytes preview = fixtures::png(512, 384);
    Bytes file;
    fixtures::append(file, Bytes{0x00, 0xff, 0x4b, 0x41, 0x00, 0x00, 'A', 'f'});
    fixtures::append(file, icon);
    // The filler means the second PNG has to be searched for; it does not follow directly on the
    // first.
    file.insert(file.end(), 333, 0x5a);
    fixtures::append(file, preview);
    file.insert(file.end(), 100, 0);
    // The 32 x 32 icon is skipped, and the result ends where the PNG ends, without the 100 zeros
    // behind it.
    EXPECT_EQ(encoded("a.afdesign", file), preview);
    const auto picture = extract("a.af", file);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 512);
    EXPECT_EQ(picture->height, 384);

    Bytes onlyIcon(10, 0);
    fixtures::append(onlyIcon, icon);
    EXPECT_FALSE(extract("b.afphoto", onlyIcon));

    // An undecodable stream that claims a large size is passed over.
    Bytes broken = preview;
    // The first 40 bytes hold the PNG signature (8) and the whole header chunk (25), so the stream
    // still claims 512 x 384 while its image data is ruined. Only decoding can tell, and the
    // search must then go on to the intact copy.
    std::fill(broken.begin() + 40, broken.end() - 20, 0x33);
    Bytes twice = broken;
    fixtures::append(twice, preview);
    const auto second = extract("c.afpub", twice);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->width, 512);
}

// ---- damaged copies ------------------------------------------------------------------------------

// Every truncation and a few thousand corrupted bytes of each fixture: no crash,
// no hang, and a cut before the preview's last byte never yields that preview.
TEST_F(EmbeddedTest, TruncatedAndCorruptedCopies) {
    const Bytes jpeg = fixtures::jpeg(72, 72);
    const Bytes png = fixtures::png(72, 72);
    Bytes affinity(16, 1);
    fixtures::append(affinity, png);
    // With the bytes after the preview that a reader never needs.
    const std::tuple<std::string, Bytes, std::size_t> files[] = {
        {"t.psd", fixtures::psd(fixtures::psdResources({{1005, "ab", Bytes(6, 0)}, fixtures::psdThumbnail(jpeg)})), 68},
        {"t.blend", fixtures::blend({{"REND", Bytes(8, 0)}, {"TEST", fixtures::blendThumbnail(8, 8)}}), 0},
        {"t.sketch", fixtures::zip({{"a", Bytes(50, 1)}, {"previews/preview.png", png}}), 0},
        {"t.key", fixtures::zip({{"preview.jpg", jpeg, 0}}), 0},
        {"t.indd", fixtures::xmpFile(jpeg), 19},
        {"t.afdesign", affinity, 0},
    };
    // A fixed seed gives the same sequence of damage in each run, so a failing round can be
    // repeated.
    std::mt19937 random(12);
    // QUORVANE_FUZZ_CORPUS=<folder> keeps the whole fixtures as seeds for the
    // fuzz programs (fuzz/corpus/embedded holds them).
    const char* corpus = std::getenv("QUORVANE_FUZZ_CORPUS");
    for (const auto& [name, bytes, unneeded] : files) {
        if (corpus) std::ofstream(std::string(corpus) + "/" + name, std::ios::binary).write(
            reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        const auto whole = Embedded::preview(fixtures::write(dir, name, bytes));
        ASSERT_TRUE(whole) << name;
        // Keeps the number of cuts below 600 whatever the size: a file under 600 bytes is cut at
        // each length, one of 30000 bytes at every hundredth.
        const std::size_t step = std::max<std::size_t>(1, bytes.size() / 300);
        for (std::size_t cut = 0; cut < bytes.size() - unneeded; cut += step) {
            const auto got = Embedded::preview(fixtures::write(dir, name, Bytes(bytes.begin(), bytes.begin() + cut)));
            // A preview made of pixels has no encoded bytes to compare, so for the Blender file
            // the cuts only show that reading ends without a crash.
            if (got && !whole->encoded.empty()) {
                EXPECT_NE(got->encoded, whole->encoded) << name << " cut " << cut;
            }
        }
        for (int round = 0; round < 400; ++round) {
            Bytes damaged = bytes;
            // Overwrites one to four bytes, depending on the round. Positions may repeat, and a
            // new value may equal the old one.
            for (int flips = 1 + round % 4; flips > 0; --flips)
                damaged[random() % damaged.size()] = static_cast<std::uint8_t>(random());
            const auto path = fixtures::write(dir, name, damaged);
            (void)Embedded::preview(path);
            // The results are dropped, because a damaged file may still hold a good preview.
            // Decoding as well is limited to every twentieth round, 20 of the 400, to save time.
            if (round % 20 == 0) (void)Embedded::extract(path);
        }
    }
}
