// The byte-level BPE tokenizer of the look models' text side, driven by the
// merges list "clip-merges.txt" (without its header line).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vitrine {

class ClipTokenizer {
public:
    static constexpr std::int32_t startOfText = 49406;
    static constexpr std::int32_t endOfText = 49407;
    static constexpr std::size_t vocabularySize = 49408;
    static constexpr std::size_t mergeLines = 48894;
    static constexpr std::size_t contextLength = 77;
    // A merges list of the published size is about 500 KB; refuse far larger.
    static constexpr std::size_t maxFileBytes = 8u << 20;
    // The pre-tokenising pattern, compiled case-insensitive.
    static constexpr std::string_view pattern =
        R"(<\|startoftext\|>|<\|endoftext\|>|'s|'t|'re|'ve|'m|'ll|'d|[\p{L}]+|[\p{N}]|[^\s\p{L}\p{N}]+)";
    static_assert(pattern.size() == 91);

    // Nothing when the file can't be read or the vocabulary does not come out
    // at exactly 49408 entries.
    static std::optional<ClipTokenizer> make(const std::string& mergesFile);
    // The same from the file's text.
    static std::optional<ClipTokenizer> fromText(std::string_view merges);

    ClipTokenizer(ClipTokenizer&&) noexcept;
    ClipTokenizer& operator=(ClipTokenizer&&) noexcept;
    ~ClipTokenizer();

    // At most 77 ids: the start marker, up to 75 token ids, the end marker.
    // Safe from several threads at once.
    std::vector<std::int32_t> encode(std::string_view text) const;

    // The byte-to-character table (bytes_to_unicode), UTF-8 encoded.
    static const std::vector<std::string>& byteChar();
    std::optional<std::int32_t> id(const std::string& token) const;

private:
    ClipTokenizer();
    std::vector<std::int32_t> bpe(const std::string& fragment) const;

    std::unordered_map<std::string, std::int32_t> encoder_;
    std::unordered_map<std::string, int> ranks_;
    mutable std::unordered_map<std::string, std::vector<std::int32_t>> cache_;
    mutable std::unique_ptr<std::mutex> lock_;
};

} // namespace vitrine
