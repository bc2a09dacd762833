/*
 * Turns pictures and ids into vectors of floats through towers that the model module makes. Each
 * encoder builds its tower from a checkpoint in its constructor and afterwards forwards calls to
 * it. The module reports failure by a false or null result with an error text, which is rethrown
 * here as ModelError. All encoders share one process-wide thread count.
 */
#include "Platform/ModelRuntime/Clip.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "Platform/ModelRuntime/Resample.h"
#include "Platform/ModelRuntime/Runtime.h"

namespace platform {

namespace {

// hardware_concurrency() may return 0 when the count is unknown; the clamp makes that 1, and 12
// threads become 8.
std::atomic<int> threadCount{static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u))};

// The checkpoint as the module reads it: shapes, and values checked here.
class CheckpointWeights final : public models::Weights {
public:
    explicit CheckpointWeights(const Safetensors& file) : file_(file) {}

    std::optional<std::vector<std::int64_t>> shape(const std::string& name) const override {
        const auto* t = file_.find(name);
        if (!t) return std::nullopt;
        return t->shape;
    }

    bool floats(const std::string& name, std::vector<float>& out, std::string& error) const override {
        // Exceptions stop here: the module gets false and a text instead.
        try {
            out = file_.floats(name);
            return true;
        } catch (const std::exception& e) { // damaged, or too little memory
            error = e.what();
            return false;
        }
    }

private:
    const Safetensors& file_;
};

const models::Runtime& needRuntime() {
    const auto* runtime = models::runtime();
    if (!runtime) throw ModelError("the model module is missing");
    return *runtime;
}

// `make` points to the Runtime method that builds the tower. The weights adapter is gone once this
// returns, so a tower must not keep a reference to it.
template <class Tower, class Make> std::unique_ptr<Tower> made(const Safetensors& file, Make make) {
    const CheckpointWeights weights(file);
    std::string error;
    auto tower = (needRuntime().*make)(weights, error);
    if (!tower) throw ModelError(error);
    return tower;
}

} // namespace

std::vector<float> ClipPixels::prepare(const Image& image, int size) {
    const auto rgb = centreCropRGB(image, size);
    const std::size_t plane = static_cast<std::size_t>(size) * size;
    std::vector<float> out(plane * 3);
    // Goes from interleaved colours to one plane per colour: at size 224 a plane has 50176 values,
    // and channel 1 of pixel 1 moves from rgb[4] to out[50177].
    for (std::size_t i = 0; i < plane; ++i)
        for (int c = 0; c < 3; ++c) out[c * plane + i] = (rgb[i * 3 + c] - mean[c]) / deviation[c];
    return out;
}

ClipImageEncoder::ClipImageEncoder(const Safetensors& file)
    : tower_(made<models::PictureTower>(file, &models::Runtime::makePictureTower)) {}

ClipImageEncoder::~ClipImageEncoder() = default;

int ClipImageEncoder::inputSize() const { return tower_->inputSize(); }

int ClipImageEncoder::dimensions() const { return tower_->dimensions(); }

std::vector<float> ClipImageEncoder::encode(const Image& image) const {
    if (image.empty()) throw ModelError("the picture is empty");
    return encodePixels(ClipPixels::prepare(image, inputSize()));
}

// The planes must have the layout and size that prepare() gives for inputSize(); nothing is
// checked before the tower gets them.
std::vector<float> ClipImageEncoder::encodePixels(std::span<const float> planes) const {
    std::vector<float> out;
    std::string error;
    // The thread count is read for each call, so a change takes effect from the next encode on.
    if (!tower_->encode(planes, modelThreads(), out, error)) throw ModelError(error);
    return out;
}

ClipTextEncoder::ClipTextEncoder(const Safetensors& file)
    : tower_(made<models::TextTower>(file, &models::Runtime::makeTextTower)) {}

ClipTextEncoder::~ClipTextEncoder() = default;

int ClipTextEncoder::contextLength() const { return tower_->contextLength(); }

int ClipTextEncoder::vocabulary() const { return tower_->vocabulary(); }

int ClipTextEncoder::dimensions() const { return tower_->dimensions(); }

std::vector<float> ClipTextEncoder::encode(std::span<const std::int32_t> ids) const {
    std::vector<float> out;
    std::string error;
    if (!tower_->encode(ids, modelThreads(), out, error)) throw ModelError(error);
    return out;
}

// Counts out of range are pulled in, not refused: 0 becomes 1 and 100 becomes 64. This may go
// above the 8 that caps the default.
void setModelThreads(int threads) { threadCount = std::clamp(threads, 1, 64); }

int modelThreads() { return threadCount; }

} // namespace platform
