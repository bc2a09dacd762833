// Embedded previews pulled out of a folder of generated design files: files
// per second for each reader, the stored bytes alone and decoded to 512
// pixels.
#include "Platform/ImageIO.h"
#include "VitrineCore/Embedded.h"
#include "tests/fixtures/DesignFiles.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <random>

namespace {

using fixtures::Bytes;

// Stands in for a 512-pixel JPEG: incompressible bytes after a JPEG start.
Bytes payload(std::size_t size, unsigned seed) {
    // The seed is the file's index, so each file differs from its neighbours but is the same in
    // every run.
    std::mt19937 random(seed);
    Bytes b(size);
    for (auto& c : b) c = static_cast<std::uint8_t>(random());
    // These two writes need a size of at least 2.
    b[0] = 0xFF;
    b[1] = 0xD8;
    return b;
}

// dir owns the files on disk, so the paths are good only as long as the Folder lives; folder()
// keeps it in a static map until exit.
struct Folder {
    testing_support::TempDir dir;
    std::vector<std::string> paths;
};

// Builds the files on the first call for an extension and returns the same folder afterwards. The
// key is the extension alone, so the file count of the first call stands; the one caller passes
// 64.
const Folder& folder(const std::string& ext, int files) {
    static std::map<std::string, std::unique_ptr<Folder>> made;
    auto& f = made[ext];
    if (f) return *f;
    f = std::make_unique<Folder>();
    for (int i = 0; i < files; ++i) {
        const Bytes jpeg = payload(40000, static_cast<unsigned>(i));
        Bytes file;
        if (ext == "psd") {
            // Another resource of 200 bytes comes before the thumbnail, so the reader has to step
            // over it.
            file = fixtures::psd(fixtures::psdResources({{1005, "", Bytes(200, 0)}, fixtures::psdThumbnail(jpeg)}), 768);
            file.insert(file.end(), 2'000'000, 0x11); // image data that is never read
        } else if (ext == "blend") {
            // This branch does not use the 40,000-byte payload: its preview is a 128 x 128
            // thumbnail, so its bytes per second do not compare directly with the other formats.
            file = fixtures::blend({{"REND", Bytes(400, 0)}, {"TEST", fixtures::blendThumbnail(128, 128)}, {"DATA", Bytes(500000, 1)}});
        } else if (ext == "sketch") {
            // The preview is the last entry, behind 800,000 bytes of other content.
            file = fixtures::zip({{"document.json", Bytes(500000, '{')}, {"pages/a.json", Bytes(300000, '[')}, {"previews/preview.png", jpeg}});
        } else if (ext == "indd") {
            file = fixtures::xmpFile(jpeg, 300000);
        } else {
            Bytes png;
            // Signature, IHDR length and name, then width 0x200 = 512 and height 0x180 = 384. The
            // explicit length of 24 is needed because the zero bytes would end a plain C string
            // early.
            fixtures::append(png, std::string_view("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x02\0\0\0\x01\x80", 24));
            fixtures::append(png, jpeg);
            fixtures::append(png, "IEND");
            // The picture lies 4,000 bytes into the file with a megabyte after it, so it has to be
            // found in the middle. Its body is random bytes, enough for lifting it out but not for
            // decoding.
            file = Bytes(4000, 7);
            fixtures::append(file, png);
            file.insert(file.end(), 1'000'000, 0);
        }
        f->paths.push_back(fixtures::write(f->dir, "design" + std::to_string(i) + "." + ext, file));
    }
    return *f;
}

void extract(benchmark::State& state, const std::string& ext) {
    // The files are written here, before the timed loop starts.
    const auto& f = folder(ext, 64);
    std::size_t i = 0, bytes = 0;
    for (auto _ : state) {
        // Takes the files in turn: round 64 is back at file 0.
        const auto preview = vitrine::Embedded::preview(f.paths[i++ % f.paths.size()]);
        if (!preview) state.SkipWithError("no preview");
        // SkipWithError does not leave the loop body, so a missing preview still reaches this line
        // and must count as 0 bytes.
        bytes += preview ? preview->encoded.size() : 0;
        benchmark::DoNotOptimize(preview);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.SetLabel("64 files, previews per second");
}

// The same readers with real 768 x 576 JPEG previews, decoded to 512 pixels.
void extractDecoded(benchmark::State& state, const std::string& ext) {
    // Static because the library may call this function several times while it settles the number
    // of rounds; the file is made once per extension.
    static testing_support::TempDir dir;
    static std::map<std::string, std::string> made;
    std::string& path = made[ext];
    if (path.empty()) {
        std::vector<std::uint8_t> rgba(768 * 576 * 4);
        // Every fourth byte is an opaque alpha; the others climb and wrap at 256, so i = 200 gives
        // 280, stored as 24.
        for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(i * 7 / 5);
        const Bytes jpeg = *platform::encodeJpeg(platform::imageFromRGBA(768, 576, rgba, false), 0.8);
        // Any extension other than psd and key falls through to the XMP form.
        const Bytes file = ext == "psd" ? fixtures::psd(fixtures::psdResources({fixtures::psdThumbnail(jpeg)}))
                           : ext == "key" ? fixtures::zip({{"preview.jpg", jpeg, 0}})
                                          : fixtures::xmpFile(jpeg, 100000);
        path = fixtures::write(dir, "design." + ext, file);
    }
    for (auto _ : state) {
        auto picture = vitrine::Embedded::extract(path);
        if (!picture) state.SkipWithError("no picture");
        benchmark::DoNotOptimize(picture);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("768x576 JPEG preview to 512 pixels, previews per second");
}

} // namespace

// In these registrations the second argument only names the benchmark; the string picks the
// generated format.
BENCHMARK_CAPTURE(extractDecoded, photoshop, std::string("psd"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(extractDecoded, keynoteZip, std::string("key"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(extractDecoded, indesignXmp, std::string("indd"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(extract, photoshop, std::string("psd"));
BENCHMARK_CAPTURE(extract, blender, std::string("blend"));
BENCHMARK_CAPTURE(extract, sketchZip, std::string("sketch"));
BENCHMARK_CAPTURE(extract, indesignXmp, std::string("indd"));
// No branch of folder() names this extension, so it takes the last one, the PNG inside other
// bytes.
BENCHMARK_CAPTURE(extract, affinityPng, std::string("afdesign"));

BENCHMARK_MAIN();
