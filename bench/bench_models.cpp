// Latency of the look models at full ViT-B/32 size (random weights of the
// real shapes) on 1 and 8 threads, and of the explicit-content model.
// Goals: a text query under 80 ms on 8 threads, a picture under 100 ms,
// classification under 30 ms on one core.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>

#include "Platform/ModelRuntime/Clip.h"
#include "Platform/ModelRuntime/Safetensors.h"
#include "VitrineCore/Content/ClipTokenizer.h"
#include "VitrineCore/Privacy/NSFWModel.h"

namespace {

// Writes a float16 checkpoint of one tower under the published names.
class Checkpoint {
public:
    // Appends one tensor with values spread evenly around offset, at most scale away, two bytes
    // each. The offsets in the header count from the start of the data, not of the file: a first
    // tensor of 512 values gets [0,1024] and the next begins at 1024.
    void add(const std::string& name, std::vector<std::int64_t> shape, float scale, float offset = 0) {
        std::size_t n = 1;
        for (auto d : shape) n *= static_cast<std::size_t>(d);
        std::uniform_real_distribution<float> dist(-scale, scale);
        const std::size_t begin = data_.size();
        data_.resize(begin + 2 * n);
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint16_t h = toHalf(offset + dist(rng_));
            // Low byte first by shifting, so the bytes come out the same whatever the machine's
            // own order.
            data_[begin + 2 * i] = static_cast<char>(h & 0xFF);
            data_[begin + 2 * i + 1] = static_cast<char>(h >> 8);
        }
        std::string dims;
        for (auto d : shape) dims += (dims.empty() ? "" : ",") + std::to_string(d);
        // The first entry opens the JSON object and later ones add a comma; write() supplies the
        // closing brace. The name goes in unescaped, so it must hold no quotes or backslashes.
        header_ += (header_.empty() ? "{" : ",") + std::string("\"") + name + "\":{\"dtype\":\"F16\",\"shape\":[" + dims +
                   "],\"data_offsets\":[" + std::to_string(begin) + "," + std::to_string(data_.size()) + "]}";
    }
    // Adds the repeated layers, 16 tensors each; the embeddings, outer norms and projection are
    // left to the caller. Matrix shapes give the output size first, so fc1 {mlp, d} widens and fc2
    // {d, mlp} narrows again.
    void tower(const std::string& p, std::int64_t d, std::int64_t mlp, int layers) {
        for (int i = 0; i < layers; ++i) {
            const std::string l = p + "encoder.layers." + std::to_string(i) + ".";
            for (const char* n : {"layer_norm1", "layer_norm2"}) {
                // Norm weights lie around 1 and biases around 0, so the random layers neither wipe
                // out nor blow up what passes through.
                add(l + n + ".weight", {d}, 0.1f, 1.0f);
                add(l + n + ".bias", {d}, 0.02f);
            }
            for (const char* n : {"q_proj", "k_proj", "v_proj", "out_proj"}) {
                add(l + "self_attn." + n + ".weight", {d, d}, 0.03f);
                add(l + "self_attn." + n + ".bias", {d}, 0.02f);
            }
            add(l + "mlp.fc1.weight", {mlp, d}, 0.03f);
            add(l + "mlp.fc1.bias", {mlp}, 0.02f);
            add(l + "mlp.fc2.weight", {d, mlp}, 0.02f);
            add(l + "mlp.fc2.bias", {d}, 0.02f);
        }
    }
    // Writes the safetensors layout: an eight-byte length, the JSON header, then the data. The
    // brace goes on a copy, so header_ stays open. The stream closes on return, which puts the
    // whole file in place before the caller opens it; the caller also removes it.
    std::string write(const std::string& name) {
        std::string h = header_ + "}";
        // Pads with spaces to a multiple of 8: 13 characters get 3 more. The outer remainder keeps
        // a length of 16 from getting 8 it does not need.
        h.append((8 - h.size() % 8) % 8, ' ');
        const auto path = (std::filesystem::temp_directory_path() / (name + std::to_string(::getpid()))).string();
        std::ofstream out(path, std::ios::binary);
        const std::uint64_t len = h.size();
        // The length includes the padding and goes out low byte first: 300 is written as 0x2C,
        // 0x01 and six zeros.
        for (int i = 0; i < 8; ++i) out.put(static_cast<char>((len >> (8 * i)) & 0xFF));
        out << h;
        out.write(data_.data(), static_cast<std::streamsize>(data_.size()));
        return path;
    }

private:
    static std::uint16_t toHalf(float f) {
        // Values here are small and normal: sign, rebased exponent, mantissa.
        std::uint32_t b;
        std::memcpy(&b, &f, 4);
        const std::uint32_t sign = (b >> 16) & 0x8000u;
        // Changes the exponent's bias from 127 to 15. For 1.0f the stored exponent 127 becomes 15,
        // and the result is 0x3C00.
        const int exp = static_cast<int>((b >> 23) & 0xFF) - 127 + 15;
        // Magnitudes below 2^-14 become a signed zero instead of a subnormal. The top end has no
        // check, as the largest value made here is about 1.1.
        if (exp <= 0) return static_cast<std::uint16_t>(sign);
        return static_cast<std::uint16_t>(sign | (static_cast<std::uint32_t>(exp) << 10) | ((b >> 13) & 0x3FFu));
    }
    // A fixed seed, so each checkpoint draws the same weights on every run.
    std::mt19937 rng_{7};
    std::string header_;
    std::vector<char> data_;
};

// Built on the first call and then shared by all thread counts, so the cost falls outside the
// timed loops and a run filtered to other benchmarks does not pay it.
const platform::ClipImageEncoder& pictureTower() {
    static const auto enc = [] {
        Checkpoint c;
        const std::string p = "vision_model.";
        c.add(p + "embeddings.patch_embedding.weight", {768, 3, 32, 32}, 0.02f);
        c.add(p + "embeddings.class_embedding", {768}, 0.1f);
        // A 224-pixel side holds 7 patches of 32, so 7 * 7 = 49 patches and the class embedding
        // make 50 positions.
        c.add(p + "embeddings.position_embedding.weight", {50, 768}, 0.05f);
        // The odd spelling is that of the published checkpoints; keep it.
        c.add(p + "pre_layrnorm.weight", {768}, 0.1f, 1.0f);
        c.add(p + "pre_layrnorm.bias", {768}, 0.02f);
        c.add(p + "post_layernorm.weight", {768}, 0.1f, 1.0f);
        c.add(p + "post_layernorm.bias", {768}, 0.02f);
        c.add("visual_projection.weight", {512, 768}, 0.03f);
        c.tower(p, 768, 3072, 12);
        const auto path = c.write("bench-clip-image-");
        platform::Safetensors f(path);
        // The file is needed only until it has been opened and can go before the encoder is made.
        // The Safetensors object ends with this lambda, so the encoder must itself hold on to
        // whatever it keeps of the weights.
        std::filesystem::remove(path);
        return std::make_unique<platform::ClipImageEncoder>(f);
    }();
    return *enc;
}

const platform::ClipTextEncoder& textTower() {
    static const auto enc = [] {
        Checkpoint c;
        const std::string p = "text_model.";
        c.add(p + "embeddings.token_embedding.weight", {49408, 512}, 0.02f);
        // One row per position; BM_TextTower passes exactly 77 ids to match.
        c.add(p + "embeddings.position_embedding.weight", {77, 512}, 0.01f);
        c.add(p + "final_layer_norm.weight", {512}, 0.1f, 1.0f);
        c.add(p + "final_layer_norm.bias", {512}, 0.02f);
        c.add("text_projection.weight", {512, 512}, 0.03f);
        c.tower(p, 512, 2048, 12);
        const auto path = c.write("bench-clip-text-");
        platform::Safetensors f(path);
        std::filesystem::remove(path);
        return std::make_unique<platform::ClipTextEncoder>(f);
    }();
    return *enc;
}

platform::Image thumbnail() {
    auto im = platform::Image::blank(512, 384, false);
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x) {
            auto* p = im.row(y) + x * 4;
            // The casts keep the low eight bits, so the pattern repeats every 256 pixels: at x =
            // 300, y = 10 the bytes are 44, 10 and 38. This gives the models varied input without
            // a picture file.
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = static_cast<std::uint8_t>(x ^ y);
            p[3] = 255;
        }
    return im;
}

void BM_PictureTower(benchmark::State& state) {
    const auto& enc = pictureTower();
    const auto im = thumbnail();
    // The setting outlasts this run, so each run sets its own count before the loop.
    platform::setModelThreads(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(enc.encode(im));
    state.SetLabel("ViT-B/32 picture, 512x384 thumbnail");
}
// Each Arg is a thread count. Real time is used because the main thread's processor time would
// miss work done on other threads.
BENCHMARK(BM_PictureTower)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TextTower(benchmark::State& state) {
    const auto& enc = textTower();
    // Seven ids are copied in below and the other 70 places stay 0, so a short query is timed at
    // the full length.
    std::vector<std::int32_t> ids(77, 0);
    const std::int32_t query[] = {vitrine::ClipTokenizer::startOfText, 320, 1674, 539, 2368, 1615,
                                  vitrine::ClipTokenizer::endOfText};
    std::copy(std::begin(query), std::end(query), ids.begin());
    platform::setModelThreads(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(enc.encode(ids));
    state.SetLabel("ViT-B/32 text, 77 ids");
}
BENCHMARK(BM_TextTower)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExplicitContent(benchmark::State& state) {
    const auto path = vitrine::NSFWModel::locate();
    auto model = path ? vitrine::NSFWModel::load(*path) : nullptr;
    // A model that is not found and one that fails to load both end here, as a skipped benchmark
    // with a message; the return keeps the null model from being used.
    if (!model) {
        state.SkipWithError("NSFWLevel.onnx was not built");
        return;
    }
    const auto im = thumbnail();
    for (auto _ : state) benchmark::DoNotOptimize(model->scores(im));
    state.SetLabel("MobileNetV2 224x224, one thread");
}
BENCHMARK(BM_ExplicitContent)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
