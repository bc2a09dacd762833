/*
 * Converts the mini panel's choice to a single text and back, so that it can be kept as a plain
 * string. key() visits the variant and writes a prefix followed by the payload; fromKey() tests
 * the same prefixes in turn, so a text from key() reads back as an equal set. Both sides share the
 * three prefix constants, and changing one makes texts stored earlier read as the current view.
 */
#include "Vitrine/Model/PanelSet.h"

#include <cctype>
#include <charconv>
#include <optional>

namespace quorvane {

namespace {

constexpr std::string_view folderPrefix = "folder:";
constexpr std::string_view collectionPrefix = "coll:";
constexpr std::string_view searchPrefix = "search:";

// A whole base-10 signed 64-bit number with an optional "+" or "-".
std::optional<std::int64_t> wholeNumber(std::string_view text) {
    // std::from_chars accepts "-" but not "+", so the plus is dropped by hand. "+5" gives 5, while
    // "+-5" is refused because a sign is not a digit.
    const bool plus = text.starts_with('+');
    if (plus) text.remove_prefix(1);
    const std::string_view digits = !plus && text.starts_with('-') ? text.substr(1) : text;
    if (digits.empty() || !std::isdigit(static_cast<unsigned char>(digits.front()))) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up: "12a" stops at the "a" and gives none, as does a number
    // beyond 64 bits.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

} // namespace

PanelSet PanelSet::fromKey(std::string_view key) {
    if (key.starts_with(folderPrefix)) return folder(std::string(key.substr(folderPrefix.size())));
    if (key.starts_with(collectionPrefix)) {
        // An unreadable id falls through to the last line, so "coll:x" becomes the current view.
        if (const auto id = wholeNumber(key.substr(collectionPrefix.size()))) return collection(*id);
    }
    if (key.starts_with(searchPrefix)) return search(std::string(key.substr(searchPrefix.size())));
    return current();
}

std::string PanelSet::key() const {
    struct Keys {
        std::string operator()(const Current&) const { return "current"; }
        std::string operator()(const Folder& f) const { return std::string(folderPrefix) + f.path; }
        std::string operator()(const Collection& c) const { return std::string(collectionPrefix) + std::to_string(c.id); }
        std::string operator()(const Search& s) const { return std::string(searchPrefix) + s.text; }
    };
    return std::visit(Keys{}, value_);
}

} // namespace quorvane
