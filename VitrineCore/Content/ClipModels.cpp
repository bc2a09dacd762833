/*
 * Turns search texts and pictures into embeddings by putting two runtime encoders behind the
 * abstract model classes. load() finds the model files and the merges list, builds the tokenizer
 * and both encoders, and gives out a complete object or null. embed() takes a text through
 * trimming, lower-casing, cache lookup, tokenizing and prediction, then stores the result. The
 * cache is shared between callers under lock_, while predictLock_ lets one text prediction run at
 * a time. Pictures use neither lock nor cache here: image() hands out the model itself.
 */
#include "VitrineCore/Content/ClipModels.h"

#include <filesystem>

#include "Platform/ModelRuntime/Clip.h"
#include "Platform/Resources.h"
#include "Platform/Text.h"

namespace vitrine {

namespace {

class RuntimeImageModel final : public ClipImageModel {
public:
    explicit RuntimeImageModel(const platform::Safetensors& f) : enc_(f) {}
    // Only the runtime's ModelError becomes an empty result; other exceptions, such as a failed
    // allocation, pass through to the caller.
    std::optional<std::vector<float>> predict(const platform::Image& image) const override {
        try {
            return enc_.encode(image);
        } catch (const platform::ModelError&) {
            return std::nullopt;
        }
    }

private:
    platform::ClipImageEncoder enc_;
};

class RuntimeTextModel final : public ClipTextModel {
public:
    explicit RuntimeTextModel(const platform::Safetensors& f) : enc_(f) {}
    std::optional<std::vector<float>> predict(const Tokens& tokens) const override {
        try {
            return enc_.encode(tokens);
        } catch (const platform::ModelError&) {
            return std::nullopt;
        }
    }

private:
    platform::ClipTextEncoder enc_;
};

// Strips spaces and tabs only; a line feed at either end stays. The result points into the
// caller's text, which must outlive it.
std::string_view trimHorizontal(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

} // namespace

ClipModels::ClipModels(std::unique_ptr<ClipImageModel> image, std::unique_ptr<ClipTextModel> text,
                       ClipTokenizer tokenizer)
    : image_(std::move(image)), text_(std::move(text)), tokenizer_(std::move(tokenizer)) {}

std::optional<std::string> ClipModels::resourceURL(std::string_view name, std::string_view ext,
                                                   const std::optional<std::string>& modelsDirectory) {
    const std::string file = std::string(name) + "." + std::string(ext);
    std::vector<std::string> candidates;
    // An empty directory is skipped, since it would turn the candidate into
    // "/ClipImage.safetensors" at the file system's root.
    if (modelsDirectory && !modelsDirectory->empty()) candidates.push_back(*modelsDirectory + "/" + file);
    if (auto res = platform::resourcesDirectory(); !res.empty()) candidates.push_back(res + "/" + file);
    if (auto exe = platform::executableDirectory(); !exe.empty()) candidates.push_back(exe + "/" + file);
    for (const auto& c : candidates) {
        // With an error code, exists() reports a path it can't check as absent instead of
        // throwing, so the search goes on to the next folder.
        std::error_code ec;
        if (std::filesystem::exists(c, ec)) return c;
    }
    return std::nullopt;
}

std::unique_ptr<ClipModels> ClipModels::load(const std::optional<std::string>& modelsDirectory) {
    const auto imagePath = resourceURL("ClipImage", "safetensors", modelsDirectory);
    const auto textPath = resourceURL("ClipText", "safetensors", modelsDirectory);
    const auto mergesPath = resourceURL("clip-merges", "txt", modelsDirectory);
    if (!imagePath || !textPath || !mergesPath) return nullptr;
    auto tokenizer = ClipTokenizer::make(*mergesPath);
    if (!tokenizer) return nullptr;
    try {
        std::unique_ptr<ClipImageModel> image;
        {
            // The file object lives only while its model is built, so the two weight files are not
            // held at the same time.
            platform::Safetensors f(*imagePath);
            image = std::make_unique<RuntimeImageModel>(f);
        }
        std::unique_ptr<ClipTextModel> text;
        {
            platform::Safetensors f(*textPath);
            text = std::make_unique<RuntimeTextModel>(f);
        }
        return std::make_unique<ClipModels>(std::move(image), std::move(text), std::move(*tokenizer));
    } catch (const std::exception&) { // damaged files, or too little memory for them
        return nullptr;
    }
}

std::size_t ClipModels::cachedCount() const {
    std::lock_guard hold(lock_);
    return cache_.size();
}

std::optional<std::vector<float>> ClipModels::embed(std::string_view text) {
    const std::string t = platform::lowerText(trimHorizontal(text));
    if (t.empty()) return std::nullopt;
    {
        std::lock_guard hold(lock_);
        if (auto it = cache_.find(t); it != cache_.end()) return it->second;
    }
    const auto ids = tokenizer_.encode(std::string(prompt) + t);
    // Zero-filled, so a short text leaves zeros behind its end marker. encode() returns at most 77
    // ids, so the loop cuts nothing off.
    ClipTextModel::Tokens tokens{};
    for (std::size_t i = 0; i < tokens.size() && i < ids.size(); ++i) tokens[i] = ids[i];
    // lock_ is free during the prediction, so cache hits and cachedCount() don't wait for a
    // running model.
    std::lock_guard predicting(predictLock_);
    auto out = text_->predict(tokens);
    if (!out) return std::nullopt;
    std::lock_guard hold(lock_);
    // Checked before inserting: at 64 entries a 65th still goes in; the next new text finds 65,
    // empties the cache and leaves 1.
    if (cache_.size() > cacheLimit) cache_.clear();
    cache_[t] = *out;
    return out;
}

} // namespace vitrine
