/*
 * Checks lookups in the desktop's shared thumbnail cache against small caches built in a temporary
 * folder. The helpers assemble PNG files with text chunks and put them where SharedThumbnails
 * looks: a folder per size, then a name derived from the picture's URI. An entry counts only if
 * its Thumb::URI and Thumb::MTime match the file's URI and present modification time, so the tests
 * vary one of these at a time. Entries must be written before find is called, and the file's time
 * is read first because the entries quote it.
 */
#include "Platform/SharedThumbnails.h"

#include "Platform/ImageIO.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

using platform::Image;
using platform::SharedThumbnails;

namespace {

using Bytes = std::vector<std::uint8_t>;

// PNG numbers are big-endian, so the highest byte goes first: 256 becomes 0, 0, 1, 0.
void put32(Bytes& b, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}

// A chunk is its length, type, data and checksum. The length counts the data alone, so three bytes
// of data make a chunk of 15.
Bytes chunk(std::string_view type, std::string_view data) {
    Bytes b;
    put32(b, static_cast<std::uint32_t>(data.size()));
    b.insert(b.end(), type.begin(), type.end());
    b.insert(b.end(), data.begin(), data.end());
    // The checksum covers type and data but not the length. Feeding the first result into the
    // second call gives the same value as one pass over both.
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    put32(b, static_cast<std::uint32_t>(crc));
    return b;
}

// A PNG of w x h with the text chunks put right after its header chunk.
Bytes thumbnail(int w, int h, const std::vector<Bytes>& texts) {
    Image im = Image::blank(w, h, false);
    // Sets every fourth byte, the alpha, so that the picture is opaque.
    for (std::size_t i = 3; i < im.pixels.size(); i += 4) im.pixels[i] = 255;
    Bytes png = platform::encodePng(im).value();
    // 8 bytes of signature, 12 of length, type and checksum, and 13 of header data: the first text
    // chunk starts at byte 33.
    const std::size_t afterHeader = 8 + 12 + 13;
    // Each chunk is inserted at the same spot and pushes the earlier ones back, so going through
    // them in reverse leaves them in the order given.
    for (auto it = texts.rbegin(); it != texts.rend(); ++it)
        png.insert(png.begin() + static_cast<std::ptrdiff_t>(afterHeader), it->begin(), it->end());
    return png;
}

Bytes text(std::string_view key, std::string_view value) {
    return chunk("tEXt", std::string(key) + '\0' + std::string(value));
}

// Replaces an existing file. The stream is a temporary that closes at the end of its statement, so
// the bytes are in place when a lookup follows.
void write(const std::string& path, const Bytes& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
}

} // namespace

TEST(SharedThumbnails, EntriesAreNamedByTheMd5OfTheDesktopsUri) {
    EXPECT_EQ(SharedThumbnails::entryName("/home/jens/photos/me.png"), "c6ee772d9e49320e97ec29a7eb5b1697.png");
    // The name is a hash of this text, so one character escaped differently would miss the entry.
    // Space, # and both UTF-8 bytes of é are escaped, while & and + stay as they are.
    EXPECT_EQ(SharedThumbnails::uriOf("/tmp/a b&c+\xc3\xa9#.png"), "file:///tmp/a%20b&c+%C3%A9%23.png");
    // A relative path has no file URI, hence no name.
    EXPECT_EQ(SharedThumbnails::entryName("relative/me.png"), "");
}

TEST(SharedThumbnails, ValidOnlyForTheFileAndItsModificationTime) {
    testing_support::TempDir dir;
    const std::string file = dir.file("Pictures/my logo.psd");
    const SharedThumbnails cache(dir.path("thumbnails"));
    const std::string name = SharedThumbnails::entryName(file);
    const std::string uri = SharedThumbnails::uriOf(file);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // Whole seconds only, as the entries state them; the fraction is left out.
    const std::string mtime = std::to_string(st.st_mtim.tv_sec);
    const auto entry = [&](const char* folder) { return dir.path("thumbnails/") + folder + "/" + name; };

    write(entry("large"), thumbnail(256, 128, {text("Thumb::URI", uri), text("Thumb::MTime", mtime)}));
    // 512 is asked for but only a 256 entry exists: it is returned at its own size, not enlarged.
    auto hit = cache.find(file, 512);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->folderSize, 256);
    EXPECT_EQ(hit->picture.width, 256);
    EXPECT_EQ(hit->picture.height, 128);
    EXPECT_EQ(cache.find(file, 100)->picture.width, 100); // shrunk to the size asked

    // The closest folder at least as large first, then larger, then smaller ones.
    write(entry("xx-large"), thumbnail(1024, 512, {text("Thumb::MTime", mtime), text("Thumb::URI", uri)}));
    write(entry("normal"), thumbnail(128, 64, {text("Thumb::URI", uri), text("Thumb::MTime", mtime)}));
    // There is no x-large entry, so 512 goes up to 1024 and is shrunk, rather than down to 256.
    // For 2000 no folder is large enough and the largest one wins. The 1024 entry has its two text
    // chunks swapped, so their order doesn't matter.
    EXPECT_EQ(cache.find(file, 512)->folderSize, 1024);
    EXPECT_EQ(cache.find(file, 512)->picture.width, 512);
    EXPECT_EQ(cache.find(file, 256)->folderSize, 256);
    EXPECT_EQ(cache.find(file, 128)->folderSize, 128);
    EXPECT_EQ(cache.find(file, 2000)->folderSize, 1024);

    // Entries for another file, without a time, or for an older state of this one.
    std::filesystem::remove(entry("normal"));
    std::filesystem::remove(entry("xx-large"));
    // With the other two entries removed, large is the only one left to find, so each refusal
    // below is down to its text chunks.
    write(entry("large"), thumbnail(256, 128, {text("Thumb::URI", uri + "x"), text("Thumb::MTime", mtime)}));
    EXPECT_FALSE(cache.find(file, 512));
    write(entry("large"), thumbnail(256, 128, {text("Thumb::URI", uri)}));
    EXPECT_FALSE(cache.find(file, 512));
    write(entry("large"), thumbnail(256, 128, {text("Thumb::URI", uri), text("Thumb::MTime", mtime + ".5")}));
    EXPECT_FALSE(cache.find(file, 512));
    write(entry("large"), thumbnail(256, 128, {text("Thumb::URI", uri), text("Thumb::MTime", mtime)}));
    // The valid entry is put back and confirmed first, so that the next refusal can only come from
    // the file's new time.
    ASSERT_TRUE(cache.find(file, 512));
    // UTIME_OMIT leaves the access time alone; only the modification time moves, by 60 seconds.
    const timespec later[2] = {{0, UTIME_OMIT}, {st.st_mtim.tv_sec + 60, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), later, 0), 0);
    EXPECT_FALSE(cache.find(file, 512));

    // A file that is gone has no entry.
    std::filesystem::remove(file);
    EXPECT_FALSE(cache.find(file, 512));
}

TEST(SharedThumbnails, UncompressedInternationalTextCountsAndLinksAreNotFollowed) {
    testing_support::TempDir dir;
    const std::string file = dir.file("a.pdf");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    const std::string uri = SharedThumbnails::uriOf(file);
    const auto itxt = [](std::string_view key, std::string_view value) {
        // The six counted bytes are the NUL that ends the key, the compression flag and method,
        // both 0, and "en" with its NUL. The next NUL ends an empty translated key. The length is
        // given because the literal contains NULs.
        return chunk("iTXt", std::string(key) + std::string("\0\0\0en\0", 6) + '\0' + std::string(value));
    };
    const Bytes png = thumbnail(64, 64, {itxt("Thumb::URI", uri), itxt("Thumb::MTime", std::to_string(st.st_mtim.tv_sec))});
    const std::string real = dir.path("elsewhere.png");
    write(real, png);
    const std::string entry = dir.path("thumbnails/x-large/") + SharedThumbnails::entryName(file);
    std::filesystem::create_directories(dir.path("thumbnails/x-large"));
    std::filesystem::create_symlink(real, entry);
    const SharedThumbnails cache(dir.path("thumbnails"));
    EXPECT_FALSE(cache.find(file, 512));
    // The link has to go first, or write would follow it and change the file it points to. The
    // same bytes then count as a regular file, so the link alone caused the refusal.
    std::filesystem::remove(entry);
    write(entry, png);
    EXPECT_TRUE(cache.find(file, 512));
}

TEST(SharedThumbnails, TheDecoderGivenDrawsOnlyAValidEntry) {
    testing_support::TempDir dir;
    const std::string file = dir.file("a.pdf");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    const std::string uri = SharedThumbnails::uriOf(file), mtime = std::to_string(st.st_mtim.tv_sec);
    const std::string entry = dir.path("thumbnails/large/") + SharedThumbnails::entryName(file);
    std::vector<std::pair<std::string, int>> asked;
    // Records each call and returns a 10 x 20 picture, a shape that can't come from the 256 x 128
    // entry.
    const SharedThumbnails cache(dir.path("thumbnails"), [&](const std::string& picture, int size) {
        asked.emplace_back(picture, size);
        return std::optional(Image::blank(10, 20, false));
    });
    write(entry, thumbnail(256, 128, {text("Thumb::URI", uri + "x"), text("Thumb::MTime", mtime)}));
    EXPECT_FALSE(cache.find(file, 512));
    // The text chunks are checked before any decoding, so an entry for another file never reaches
    // the decoder.
    EXPECT_TRUE(asked.empty());
    write(entry, thumbnail(256, 128, {text("Thumb::URI", uri), text("Thumb::MTime", mtime)}));
    const auto hit = cache.find(file, 512);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->picture.height, 20);
    EXPECT_EQ(hit->folderSize, 256);
    // Exactly one call, with the entry's path and the size asked for, not the folder's 256.
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, int>>{{entry, 512}}));
}

TEST(SharedThumbnails, TextChunksOfDamagedPngsGiveNothing) {
    const Bytes good = thumbnail(8, 8, {text("Thumb::URI", "file:///a")});
    ASSERT_TRUE(platform::pngTextChunks(good));
    EXPECT_EQ(platform::pngTextChunks(good)->at("Thumb::URI"), "file:///a");
    // 40 bytes end seven bytes into the text chunk, before its type is complete.
    Bytes cut(good.begin(), good.begin() + 40);
    EXPECT_FALSE(platform::pngTextChunks(cut));
    Bytes huge = good;
    huge[33] = 0x7f; // the text chunk's length now runs past the end
    EXPECT_FALSE(platform::pngTextChunks(huge));
    // Three bytes are too few even for the PNG signature.
    EXPECT_FALSE(platform::pngTextChunks(Bytes{1, 2, 3}));
}
