// Unicode regular expressions over UTF-8 text, on ICU.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class TextPattern {
public:
    // Throws std::invalid_argument when the pattern does not compile.
    explicit TextPattern(std::string_view pattern, bool caseInsensitive = false);
    ~TextPattern();
    TextPattern(const TextPattern&) = delete;
    TextPattern& operator=(const TextPattern&) = delete;

    // Every non-overlapping match, in order, as views into `text`.
    // Safe to call from several threads at once.
    std::vector<std::string_view> matches(std::string_view text) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The text split at Unicode white space, empty pieces dropped.
std::vector<std::string_view> splitWhiteSpace(std::string_view text);

} // namespace platform
