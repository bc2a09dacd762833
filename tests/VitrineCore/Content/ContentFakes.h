// Look models whose text side answers a chosen embedding, for tests of the
// picture indexes and the combined search.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "VitrineCore/Content/ClipModels.h"
#include "VitrineCore/Content/ClipTokenizer.h"
#include "VitrineCore/Content/ContentIndex.h"

namespace content_fakes {

struct Embedding {
    std::mutex lock;
    std::vector<float> values = std::vector<float>(512, 0.0f);
    std::atomic<int> calls{0};
    void set(std::vector<float> v) {
        std::lock_guard hold(lock);
        values = std::move(v);
    }
};

class FixedText final : public vitrine::ClipTextModel {
public:
    explicit FixedText(Embedding& e) : e_(e) {}
    std::optional<std::vector<float>> predict(const Tokens&) const override {
        ++e_.calls;
        std::lock_guard hold(e_.lock);
        return e_.values;
    }

private:
    Embedding& e_;
};

// The picture side answers a vector pointing along one dimension chosen by
// the picture's first pixel, so tests can tell pictures apart.
class FirstPixelImage final : public vitrine::ClipImageModel {
public:
    std::optional<std::vector<float>> predict(const platform::Image& image) const override {
        if (image.empty()) return std::nullopt;
        std::vector<float> v(512, 0.0f);
        v[image.pixels[0] % 512] = 1.0f;
        return v;
    }
};


inline std::unique_ptr<vitrine::ClipModels> models(Embedding& e) {
    auto copy = vitrine::ClipTokenizer::fromText([] {
        std::string s;
        for (std::size_t i = 0; i < vitrine::ClipTokenizer::mergeLines; ++i) s += "q" + std::to_string(i) + " z\n";
        return s;
    }());
    return std::make_unique<vitrine::ClipModels>(std::make_unique<FirstPixelImage>(), std::make_unique<FixedText>(e),
                                                 std::move(*copy));
}

// A unit vector along dimension d.
inline std::vector<float> along(std::size_t d, float x = 1.0f) {
    std::vector<float> v(512, 0.0f);
    v[d] = x;
    return v;
}

// An index setup whose look models are these fakes.
struct Looks {
    Embedding embedding;
    std::unique_ptr<vitrine::ClipModels> clip = models(embedding);
    vitrine::ContentIndex::Setup setup() {
        vitrine::ContentIndex::Setup s;
        s.models = [this] { return clip.get(); };
        return s;
    }
};

// A look vector with its first two values set; others zero.
inline vitrine::ContentIndex::Vector vectorWith(std::int8_t first, std::int8_t second = 0) {
    vitrine::ContentIndex::Vector v{};
    v[0] = first;
    v[1] = second;
    return v;
}

} // namespace content_fakes
