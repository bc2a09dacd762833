/*
 * Runs two small CLIP checkpoints, one per tower, and compares the results with embeddings stored
 * in the same files. A Safetensors object opens the file, an encoder is built from it, and the
 * stored test input goes through that encoder. Other tests damage the checkpoint, pass token ids
 * out of range, check the crop and normalisation of a picture, and run both encoders at once. The
 * number of model threads is a setting that outlasts a test, so the one that changes it puts it
 * back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <cblas.h>

#include "Platform/ModelRuntime/Clip.h"
#include "Platform/ModelRuntime/Resample.h"
#include "Platform/ModelRuntime/Safetensors.h"

namespace fs = std::filesystem;
using platform::ClipImageEncoder;
using platform::ClipTextEncoder;
using platform::ModelError;
using platform::Safetensors;

namespace {

const std::string imageFile = std::string(QUORVANE_FIXTURES) + "/clip/TinyClipImage.safetensors";
const std::string textFile = std::string(QUORVANE_FIXTURES) + "/clip/TinyClipText.safetensors";

// The tolerance is absolute up to a magnitude of 1 and relative above: a wanted 50 may be off by
// 0.0005. A size mismatch leaves this helper before the loop can index past the shorter vector,
// but the calling test goes on.
void expectNear(const std::vector<float>& got, const std::vector<float>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-5 * std::max(1.0f, std::abs(want[i]))) << "element " << i;
}

std::vector<char> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct TempFile {
    std::string path;
    explicit TempFile(const std::vector<char>& bytes) {
        // The process id keeps parallel test runs apart, and the object's address keeps apart the
        // files alive within one run.
        path = (fs::temp_directory_path() / ("clip-" + std::to_string(::getpid()) + "-" +
                                             std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".safetensors"))
                   .string();
        // The unnamed stream is closed at the end of this statement, so the bytes are on file
        // before a reader opens the path.
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    ~TempFile() { fs::remove(path); }
};

} // namespace

TEST(Clip, PictureTowerMatchesReference) {
    Safetensors file(imageFile);
    ClipImageEncoder enc(file);
    EXPECT_EQ(enc.inputSize(), 32);
    EXPECT_EQ(enc.dimensions(), 32);
    expectNear(enc.encodePixels(file.floats("test.pixels")), file.floats("test.embedding"));
}

TEST(Clip, TextTowerMatchesReference) {
    Safetensors file(textFile);
    ClipTextEncoder enc(file);
    EXPECT_EQ(enc.contextLength(), 77);
    std::vector<std::int32_t> ids;
    // Token ids come out of the file as floats; whole numbers this small are exact in a float, so
    // the cast loses nothing.
    for (float f : file.floats("test.ids")) ids.push_back(static_cast<std::int32_t>(f));
    const auto want = file.floats("test.embedding");
    expectNear(enc.encode(ids), want);
    // Causal attention: what follows the end marker cannot change the result.
    ids[40] = 7;
    expectNear(enc.encode(ids), want);
}

TEST(Clip, EachFileReadsOnlyItsTower) {
    Safetensors text(textFile);
    // The file opens without complaint, and it is the encoder's constructor that must throw. The
    // braces matter: with parentheses the statement would declare a new variable named text.
    EXPECT_THROW(ClipImageEncoder{text}, ModelError);
    Safetensors image(imageFile);
    EXPECT_THROW(ClipTextEncoder{image}, ModelError);
}

TEST(Clip, TextInputOutsideLimitsIsRefused) {
    Safetensors file(textFile);
    ClipTextEncoder enc(file);
    EXPECT_THROW(enc.encode(std::vector<std::int32_t>{}), ModelError);
    // 78 ids are one more than the context length of 77. In the next two cases the length is fine
    // and a single id is out of range, above or below.
    EXPECT_THROW(enc.encode(std::vector<std::int32_t>(78, 1)), ModelError);
    EXPECT_THROW(enc.encode(std::vector<std::int32_t>{1, 300}), ModelError);
    EXPECT_THROW(enc.encode(std::vector<std::int32_t>{-1, 2}), ModelError);
}

TEST(Clip, DamagedCheckpointsAreRefused) {
    const auto good = readAll(imageFile);
    ASSERT_GT(good.size(), 1000u);
    std::uint64_t headerLen = 0;
    // The file starts with the header's length in eight little-endian bytes. Reading from byte 7
    // down to byte 0 builds the number whatever the host's byte order; the tensor data then starts
    // at 8 + headerLen.
    for (int i = 7; i >= 0; --i) headerLen = (headerLen << 8) | static_cast<unsigned char>(good[i]);

    auto truncated = good;
    // The header stays whole but now describes data beyond the end of the file.
    truncated.resize(good.size() - 100);
    auto shortHeader = std::vector<char>(good.begin(), good.begin() + 20);
    auto hugeLength = good;
    // Byte 7 is the top byte of the length, so the header now claims about 9.1e18 bytes, still
    // positive as a signed 64-bit number.
    hugeLength[7] = 0x7f;
    auto brokenJson = good;
    brokenJson[8] = '[';
    // A NaN in the first tensor's data (every weight is read and checked).
    auto nan = good;
    // The loop overwrites the data of all tensors, not just the first, low byte before high byte.
    for (std::size_t i = 8 + headerLen; i + 1 < nan.size(); i += 2) {
        nan[i] = 0x00;
        nan[i + 1] = 0x7e; // f16 NaN
    }
    for (const auto* bytes : {&truncated, &shortHeader, &hugeLength, &brokenJson, &nan}) {
        TempFile f(*bytes);
        // Opening the file and building the encoder share one block, so the damage may be noticed
        // at either step.
        EXPECT_THROW(
            {
                Safetensors s(f.path);
                ClipImageEncoder enc(s);
            },
            ModelError);
    }
    EXPECT_THROW(Safetensors("/nonexistent/ClipImage.safetensors"), ModelError);
}

TEST(Clip, PictureIsCentreCroppedToTheInput) {
    // A 60 x 20 picture: red left third, green middle, blue right third. The
    // centre crop keeps the green square only.
    auto im = platform::Image::blank(60, 20, false);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 60; ++x) {
            auto* p = im.row(y) + x * 4;
            p[3] = 255;
            // Pixels are stored as B, G, R, A: x = 10 sets byte 2 (red), x = 30 byte 1 (green) and
            // x = 50 byte 0 (blue).
            p[x < 20 ? 2 : x < 40 ? 1 : 0] = 255;
        }
    // The centre square spans x from 20 to 39, exactly the green third, and is scaled to 8 x 8.
    // The result is interleaved RGB in floats from 0 to 1.
    const auto rgb = platform::centreCropRGB(im, 8);
    ASSERT_EQ(rgb.size(), 8u * 8 * 3);
    for (std::size_t i = 0; i < rgb.size(); i += 3) {
        EXPECT_FLOAT_EQ(rgb[i], 0.0f);
        EXPECT_FLOAT_EQ(rgb[i + 1], 1.0f);
        EXPECT_FLOAT_EQ(rgb[i + 2], 0.0f);
    }
    const auto planes = platform::ClipPixels::prepare(im, 8);
    // Here the channels follow one another as planes of 8 x 8 = 64 values, so index 64 is the
    // first green one. Full green is normalised to (1 - 0.4578) / 0.2613, about 2.075.
    EXPECT_NEAR(planes[64], (1.0f - 0.4578275f) / 0.26130258f, 1e-5);
}

TEST(Clip, ThreadCountDoesNotChangeTheResult) {
    Safetensors file(imageFile);
    ClipImageEncoder enc(file);
    const auto pixels = file.floats("test.pixels");
    const int before = platform::modelThreads();
    platform::setModelThreads(1);
    const auto one = enc.encodePixels(pixels);
    platform::setModelThreads(4);
    const auto four = enc.encodePixels(pixels);
    // Compared within the tolerance, not bit for bit, since dividing the sums differently may
    // change their rounding.
    expectNear(four, one);
    // Two encoders sharing the worker threads at once.
    Safetensors textFileView(textFile);
    ClipTextEncoder text(textFileView);
    std::vector<std::int32_t> ids;
    for (float f : textFileView.floats("test.ids")) ids.push_back(static_cast<std::int32_t>(f));
    const auto wantText = textFileView.floats("test.embedding");
    std::jthread other([&] {
        for (int i = 0; i < 10; ++i) expectNear(text.encode(ids), wantText);
    });
    for (int i = 0; i < 10; ++i) expectNear(enc.encodePixels(pixels), one);
    // The other thread must be done before the thread count changes again below.
    other.join();
    platform::setModelThreads(before);
}

// rfind with position 0 can match only at the very start, which makes this a prefix test.
TEST(Blas, OptimisedBuild) {
    // Linked to OpenBLAS by name, never the slow reference BLAS.
    EXPECT_EQ(std::string(openblas_get_config()).rfind("OpenBLAS", 0), 0u) << openblas_get_config();
}
