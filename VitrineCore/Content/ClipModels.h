// The look models: a picture model and a text model that map pictures and
// search texts into one embedding space, with the tokenizer and the cache of
// query embeddings. Optional: without the model files load() gives nothing.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Image.h"
#include "VitrineCore/Content/ClipTokenizer.h"

namespace vitrine {

// The picture model: a picture in (centre-cropped to the model's input), its
// embedding out, or nothing when the run fails.
class ClipImageModel {
public:
    virtual ~ClipImageModel() = default;
    virtual std::optional<std::vector<float>> predict(const platform::Image& image) const = 0;
};

// The text model: input "tokens" of 77 ids, output "embedding".
class ClipTextModel {
public:
    using Tokens = std::array<std::int32_t, ClipTokenizer::contextLength>;
    virtual ~ClipTextModel() = default;
    virtual std::optional<std::vector<float>> predict(const Tokens& tokens) const = 0;
};

class ClipModels {
public:
    static constexpr std::size_t cacheLimit = 64; // emptied when above, so at most 65
    static constexpr std::string_view prompt = "a picture of ";

    ClipModels(std::unique_ptr<ClipImageModel> image, std::unique_ptr<ClipTextModel> text, ClipTokenizer tokenizer);
    ClipModels(const ClipModels&) = delete;
    ClipModels& operator=(const ClipModels&) = delete;

    // The first existing of: modelsDirectory/name.ext, the resources folder's
    // name.ext, the executable's folder's name.ext.
    static std::optional<std::string> resourceURL(std::string_view name, std::string_view ext,
                                                  const std::optional<std::string>& modelsDirectory = std::nullopt);
    // The models from the three resource files, looked for in
    // `modelsDirectory` first; nothing when one is missing or unusable. Its
    // owner keeps them (an OnFirstUse, so they load when first asked for).
    static std::unique_ptr<ClipModels> load(const std::optional<std::string>& modelsDirectory = std::nullopt);

    // The embedding of a search text; nothing for an empty text or a failed
    // prediction. Cached by the trimmed, lower-cased text.
    std::optional<std::vector<float>> embed(std::string_view text);

    const ClipImageModel& image() const { return *image_; }
    const ClipTokenizer& tokenizer() const { return tokenizer_; }
    std::size_t cachedCount() const;

private:
    std::unique_ptr<ClipImageModel> image_;
    std::unique_ptr<ClipTextModel> text_;
    ClipTokenizer tokenizer_;
    mutable std::mutex lock_; // guards cache_
    std::map<std::string, std::vector<float>> cache_;
    std::mutex predictLock_; // one text prediction at a time; taken before lock_
};

} // namespace vitrine
