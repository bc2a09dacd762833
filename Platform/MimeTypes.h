// A file's MIME type from the shared-mime-info database files (mime/globs2,
// mime/magic, mime/aliases, mime/subclasses under the XDG data folders):
// the name's globs first, the content's magic where they leave a choice.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform {

class MimeDatabase {
public:
    // Reads the database of each data folder (missing ones are skipped).
    explicit MimeDatabase(const std::vector<std::string>& dataDirs);
    MimeDatabase(const MimeDatabase&) = delete;
    MimeDatabase& operator=(const MimeDatabase&) = delete;

    // Decides a tie of equally good names that the content leaves open:
    // whether the caller has a use for the type (a thumbnailer, say).
    using Preferred = std::function<bool(const std::string& type)>;

    // By name, then by the file's first bytes; "application/x-zerosize" for an
    // empty file, "text/plain" or "application/octet-stream" when nothing
    // matches, empty when the file cannot be read. Names that tie (the same
    // weight and pattern length) are decided as GIO decides them: by the
    // magic, then by the first type `preferred` takes, then by the first.
    std::string typeOf(const std::string& path, const Preferred& preferred = {}) const;
    // The types the name's globs choose (best weight, then longest pattern);
    // several when they tie.
    std::vector<std::string> typesOfName(std::string_view fileName) const;
    // The highest-priority magic match of the bytes, or empty.
    std::string typeOfContent(std::span<const std::uint8_t> bytes) const;

    // The canonical name of an alias (itself otherwise).
    std::string canonical(std::string_view type) const;
    // Direct parents (subclass-of), with text/plain for every text/* type.
    std::vector<std::string> parents(std::string_view type) const;
    bool isA(std::string_view type, std::string_view ancestor) const;

    // Bytes of a file the magic rules look at, at most.
    std::size_t magicExtent() const { return magicExtent_; }

    struct Glob {
        std::string pattern; // lower-cased unless caseSensitive
        std::string type;
        int weight = 50;
        bool caseSensitive = false;
    };
    struct MagicRule {
        int indent = 0;
        std::uint32_t offset = 0;
        std::uint32_t range = 1;
        std::string value;
        std::string mask; // empty, or as long as value
        std::vector<MagicRule> children;
    };
    struct MagicSection {
        int priority = 50;
        std::string type;
        std::vector<MagicRule> rules; // any top-level rule matching is enough
    };

private:
    void readGlobs(const std::string& path);
    void readMagic(const std::string& path);
    void readPairs(const std::string& path, bool aliases);
    void addGlob(Glob glob);

    std::unordered_map<std::string, std::vector<Glob>> literals_; // by full name
    std::unordered_map<std::string, std::vector<Glob>> suffixes_; // "*.ext" by ".ext"
    std::vector<Glob> patterns_;                                  // the rest, by fnmatch
    std::vector<MagicSection> magic_;                             // by priority, highest first
    std::unordered_map<std::string, std::string> aliases_;
    std::unordered_map<std::string, std::vector<std::string>> parents_;
    std::size_t magicExtent_ = 0;
};

} // namespace platform
