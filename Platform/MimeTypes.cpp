/*
 * Loads the shared-mime-info files of each data folder into lookup tables in the constructor, and
 * then answers type questions from those tables without changing them. Names go through three glob
 * tables, where the best weight and then the longest pattern win; content goes through the magic
 * sections in priority order. typeOf() joins the two: a single name match settles the type, while
 * a tie or no match makes it read the file's head and test the magic. The subclass graph lets a
 * content type stand for a more general type that the name suggests.
 */
#include "Platform/MimeTypes.h"

#include "Platform/BoundedFile.h"

#include <fnmatch.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <deque>
#include <set>

namespace platform {
namespace {

// The database files are generated, but still read within bounds.
constexpr std::size_t maxDatabaseFile = 16 * 1024 * 1024;
// Rules that could look beyond this many bytes are dropped, which also caps the head that typeOf()
// reads.
constexpr std::size_t maxMagicExtent = 256 * 1024;
// Bounds the depth of the rule tree, and so the recursion in ruleMatches().
constexpr int maxMagicIndent = 32;

// A file that cannot be read counts as empty, so it adds nothing to the tables and the other
// folders still load.
std::string readFile(const std::string& path, std::size_t limit) {
    return readWholeFile(path, static_cast<std::int64_t>(limit)).value_or(std::string());
}

// Only ASCII letters change and the length stays the same, so a dot found in the original name has
// the same index in the lowered one; typesOfName() relies on this.
std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool hasWildcard(std::string_view s) { return s.find_first_of("*?[") != std::string_view::npos; }

template <typename Fn> void forEachLine(std::string_view text, Fn&& fn) {
    std::size_t at = 0;
    while (at < text.size()) {
        // Without a final line feed find() gives npos, which min() turns into the text's end, so
        // the last line is still passed on.
        const std::size_t end = std::min(text.find('\n', at), text.size());
        fn(text.substr(at, end - at));
        at = end + 1;
    }
}

// Empty fields are kept, so positions stay fixed: "50:text/html:*.html" gives three parts, and a
// line without a colon gives one.
std::vector<std::string_view> splitColons(std::string_view line) {
    std::vector<std::string_view> parts;
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = line.find(':', at);
        parts.push_back(line.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        if (end == std::string_view::npos) return parts;
        at = end + 1;
    }
}

// A decimal number at `at`; false when there is none or it overflows.
bool readNumber(std::string_view s, std::size_t& at, std::uint32_t& value) {
    // On failure neither `at` nor `value` changes, so the caller can still skip the line from
    // where it stood.
    const auto [end, ec] = std::from_chars(s.data() + at, s.data() + s.size(), value);
    if (ec != std::errc() || end == s.data() + at) return false;
    at = static_cast<std::size_t>(end - s.data());
    return true;
}

// True when the value is found at one of the range's start positions and, if the rule has
// children, at least one child matches too. Children carry their own absolute offsets, so it does
// not matter to them where the parent matched, and the first hit is enough to decide.
bool ruleMatches(const MimeDatabase::MagicRule& rule, std::span<const std::uint8_t> data) {
    const std::size_t length = rule.value.size();
    for (std::uint64_t start = rule.offset; start < static_cast<std::uint64_t>(rule.offset) + rule.range; ++start) {
        // Later starts reach only further past the end, so the search can stop here.
        if (start + length > data.size()) break;
        bool same = true;
        for (std::size_t i = 0; i < length && same; ++i) {
            const auto have = data[start + i];
            const auto want = static_cast<std::uint8_t>(rule.value[i]);
            const auto mask = rule.mask.empty() ? std::uint8_t{0xff} : static_cast<std::uint8_t>(rule.mask[i]);
            // Both sides are masked: with mask 0xf0, a byte 0x4a matches a wanted 0x40 as well as
            // 0x4f.
            same = (have & mask) == (want & mask);
        }
        if (same) return rule.children.empty() || std::any_of(rule.children.begin(), rule.children.end(),
                                                              [&](const auto& c) { return ruleMatches(c, data); });
    }
    return false;
}

// Samples up to 512 bytes. Bytes from 0x80 up pass, so UTF-8 counts as text, while a NUL or an
// escape character does not; an empty span counts as text.
bool looksLikeText(std::span<const std::uint8_t> bytes) {
    const std::size_t n = std::min<std::size_t>(bytes.size(), 512);
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = bytes[i];
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') return false;
        if (c == 0x7f) return false;
    }
    return true;
}

} // namespace

MimeDatabase::MimeDatabase(const std::vector<std::string>& dataDirs) {
    for (const std::string& dir : dataDirs) {
        readGlobs(dir + "/mime/globs2");
        readMagic(dir + "/mime/magic");
        readPairs(dir + "/mime/aliases", true);
        readPairs(dir + "/mime/subclasses", false);
    }
    // Highest priority first; among equals the order read (earlier folders win).
    std::stable_sort(magic_.begin(), magic_.end(), [](const auto& a, const auto& b) { return a.priority > b.priority; });
}

// Files a glob in the table that finds it with the least work: "Makefile" by its full name,
// "*.tar.gz" under ".tar.gz", and "*.[ch]" or "*~" among the patterns that are tried one by one.
void MimeDatabase::addGlob(Glob glob) {
    if (!glob.caseSensitive) glob.pattern = lowerAscii(glob.pattern);
    const std::string_view p = glob.pattern;
    if (!hasWildcard(p)) {
        literals_[glob.pattern].push_back(std::move(glob));
    } else if (p.size() > 2 && p[0] == '*' && p[1] == '.' && !hasWildcard(p.substr(1))) {
        suffixes_[std::string(p.substr(1))].push_back(std::move(glob));
    } else {
        patterns_.push_back(std::move(glob));
    }
}

void MimeDatabase::readGlobs(const std::string& path) {
    forEachLine(readFile(path, maxDatabaseFile), [&](std::string_view line) {
        if (line.empty() || line[0] == '#') return;
        const auto parts = splitColons(line);
        if (parts.size() < 3 || parts[1].empty() || parts[2].empty()) return;
        Glob glob;
        std::uint32_t weight = 50;
        std::size_t at = 0;
        // The whole field must be a number: for "50x" reading stops at index 2 of 3, and the line
        // is skipped.
        if (!readNumber(parts[0], at, weight) || at != parts[0].size()) return;
        glob.weight = static_cast<int>(std::min<std::uint32_t>(weight, 100));
        glob.type = std::string(parts[1]);
        glob.pattern = std::string(parts[2]);
        if (glob.pattern == "__NOGLOBS__") return;
        for (std::size_t i = 3; i < parts.size(); ++i) {
            // Flags are comma-separated.
            std::size_t f = 0;
            // The <= lets an empty field run once. After the last flag `e` is the field's end and
            // `f` goes one beyond it, which ends the loop.
            while (f <= parts[i].size()) {
                const std::size_t e = std::min(parts[i].find(',', f), parts[i].size());
                if (parts[i].substr(f, e - f) == "cs") glob.caseSensitive = true;
                f = e + 1;
            }
        }
        addGlob(std::move(glob));
    });
}

// Format: "MIME-Magic\0\n", then sections "[priority:type]\n" of lines
// "[indent]>offset=<u16 length><value>[&<mask>][~wordsize][+range]\n".
void MimeDatabase::readMagic(const std::string& path) {
    const std::string data = readFile(path, maxDatabaseFile);
    static constexpr std::string_view header("MIME-Magic\0\n", 12);
    if (data.compare(0, header.size(), header) != 0) return;
    std::size_t at = header.size();
    MagicSection* section = nullptr;
    auto skipLine = [&] {
        const std::size_t nl = data.find('\n', at);
        at = nl == std::string::npos ? data.size() : nl + 1;
    };
    while (at < data.size()) {
        if (data[at] == '[') {
            const std::size_t close = data.find("]\n", at);
            if (close == std::string::npos) return;
            const std::string_view head(data.data() + at + 1, close - at - 1);
            at = close + 2;
            const std::size_t colon = head.find(':');
            std::uint32_t priority = 0;
            std::size_t p = 0;
            if (colon == std::string_view::npos || !readNumber(head.substr(0, colon), p, priority) ||
                colon + 1 >= head.size()) {
                // The rules that follow are still parsed, so that their bytes are stepped over
                // correctly, but they are not kept.
                section = nullptr;
                continue;
            }
            magic_.push_back({static_cast<int>(std::min<std::uint32_t>(priority, 100)), std::string(head.substr(colon + 1)), {}});
            // Points into magic_, so it is good only until the next push_back, after which it is
            // set anew.
            section = &magic_.back();
            continue;
        }
        MagicRule rule;
        std::uint32_t indent = 0;
        // A missing indent means 0: ">4=" and "0>4=" begin the same rule.
        if (data[at] != '>' && (!readNumber(data, at, indent) || at >= data.size() || data[at] != '>')) {
            skipLine();
            continue;
        }
        ++at;
        if (!readNumber(data, at, rule.offset) || at + 3 > data.size() || data[at] != '=') {
            skipLine();
            continue;
        }
        // The length is two bytes, high byte first: 0x01 0x02 is 258. The value is taken by this
        // length and not up to a line feed, since it may itself contain line feeds.
        const std::size_t length = (static_cast<std::uint8_t>(data[at + 1]) << 8) | static_cast<std::uint8_t>(data[at + 2]);
        at += 3;
        // With the value cut off by the end of the file there is nothing further to parse; the
        // rules read so far stay.
        if (at + length > data.size()) return;
        rule.value = data.substr(at, length);
        at += length;
        if (at < data.size() && data[at] == '&') {
            if (at + 1 + length > data.size()) return;
            rule.mask = data.substr(at + 1, length);
            at += 1 + length;
        }
        std::uint32_t wordSize = 1;
        if (at < data.size() && data[at] == '~') {
            ++at;
            if (!readNumber(data, at, wordSize)) wordSize = 1;
        }
        if (at < data.size() && data[at] == '+') {
            ++at;
            if (!readNumber(data, at, rule.range)) rule.range = 1;
        }
        if (at >= data.size() || data[at] != '\n') {
            skipLine();
            continue;
        }
        ++at;
        if (section == nullptr || indent > maxMagicIndent || rule.range == 0) continue;
        // Values of words are stored big-endian; compare in this machine's order.
        if ((wordSize == 2 || wordSize == 4) && length % wordSize == 0 && std::endian::native == std::endian::little) {
            // With words of 2 the value 12 34 56 78 becomes 34 12 78 56. The mask is turned the
            // same way, so each mask byte stays with its value byte.
            for (std::size_t i = 0; i < length; i += wordSize) {
                std::reverse(rule.value.begin() + static_cast<long>(i), rule.value.begin() + static_cast<long>(i + wordSize));
                if (!rule.mask.empty())
                    std::reverse(rule.mask.begin() + static_cast<long>(i), rule.mask.begin() + static_cast<long>(i + wordSize));
            }
        }
        rule.range = std::min<std::uint32_t>(rule.range, maxMagicExtent);
        // An upper bound on the bytes the rule looks at: offset 4, range 1 and length 8 give 13,
        // while the last byte compared is at index 11. The sum is 64-bit so that a huge offset
        // cannot wrap and pass the check.
        const std::uint64_t extent = std::uint64_t{rule.offset} + rule.range + length;
        if (extent > maxMagicExtent) continue;
        magicExtent_ = std::max(magicExtent_, static_cast<std::size_t>(extent));
        rule.indent = static_cast<int>(indent);
        // A line one deeper than the last rule at some level belongs under it.
        std::vector<MagicRule>* level = &section->rules;
        // Walks down through the last rule of each depth: indent 2 goes to the last top-level
        // rule, then to its last child, and the new rule joins that child's children. If a depth
        // on the way has no rule, the new one has no parent and is dropped.
        for (int d = 0; d < rule.indent; ++d) {
            if (level->empty()) {
                level = nullptr;
                break;
            }
            level = &level->back().children;
        }
        if (level != nullptr) level->push_back(std::move(rule));
    }
}

void MimeDatabase::readPairs(const std::string& path, bool aliases) {
    forEachLine(readFile(path, maxDatabaseFile), [&](std::string_view line) {
        const std::size_t space = line.find(' ');
        if (line.empty() || line[0] == '#' || space == std::string_view::npos) return;
        std::string first(line.substr(0, space)), second(line.substr(space + 1));
        if (first.empty() || second.empty()) return;
        // For an alias the first target read wins, so earlier folders take precedence, while
        // parents add up over all folders.
        if (aliases)
            aliases_.try_emplace(std::move(first), std::move(second));
        else
            parents_[std::move(first)].push_back(std::move(second));
    });
}

std::string MimeDatabase::canonical(std::string_view type) const {
    const auto it = aliases_.find(std::string(type));
    return it == aliases_.end() ? std::string(type) : it->second;
}

std::vector<std::string> MimeDatabase::parents(std::string_view type) const {
    std::vector<std::string> out;
    if (const auto it = parents_.find(canonical(type)); it != parents_.end())
        for (const auto& p : it->second) out.push_back(canonical(p));
    if (type.starts_with("text/") && type != "text/plain" && std::find(out.begin(), out.end(), "text/plain") == out.end())
        out.emplace_back("text/plain");
    return out;
}

// Searches breadth-first up the parents, and a type counts as its own ancestor. The `seen` set
// ends cycles and skips parents reached twice; after 64 distinct types the search gives up and
// answers false.
bool MimeDatabase::isA(std::string_view type, std::string_view ancestor) const {
    const std::string goal = canonical(ancestor);
    std::set<std::string> seen;
    std::deque<std::string> queue{canonical(type)};
    while (!queue.empty() && seen.size() < 64) {
        std::string t = std::move(queue.front());
        queue.pop_front();
        if (t == goal) return true;
        if (!seen.insert(t).second) continue;
        for (auto& p : parents(t)) queue.push_back(std::move(p));
    }
    return false;
}

std::vector<std::string> MimeDatabase::typesOfName(std::string_view fileName) const {
    const std::string lower = lowerAscii(fileName);
    const std::string exact(fileName);
    std::vector<const Glob*> found;
    auto consider = [&](const std::vector<Glob>& globs, bool caseSensitiveKey) {
        // A name already in lower case gives the same key in both lookups. Checking the flag keeps
        // a glob from being found twice, and a case-sensitive one from matching a lowered name.
        for (const Glob& g : globs)
            if (g.caseSensitive == caseSensitiveKey) found.push_back(&g);
    };
    auto lookup = [&](const std::unordered_map<std::string, std::vector<Glob>>& map, const std::string& key, bool cs) {
        if (const auto it = map.find(key); it != map.end()) consider(it->second, cs);
    };
    lookup(literals_, exact, true);
    lookup(literals_, lower, false);
    // Tries the rest of the name from each dot on: "a.tar.gz" looks up ".tar.gz" and then ".gz".
    for (std::size_t dot = fileName.find('.'); dot != std::string_view::npos; dot = fileName.find('.', dot + 1)) {
        lookup(suffixes_, exact.substr(dot), true);
        lookup(suffixes_, lower.substr(dot), false);
    }
    for (const Glob& g : patterns_) {
        const std::string& name = g.caseSensitive ? exact : lower;
        if (::fnmatch(g.pattern.c_str(), name.c_str(), FNM_NOESCAPE) == 0) found.push_back(&g);
    }
    if (found.empty()) return {};
    // Weight counts before length: at equal weight "*.tar.gz" (8 characters) beats "*.gz" (4), but
    // "*.gz" with weight 60 beats "*.tar.gz" with 50.
    auto rank = [](const Glob* g) { return std::pair{g->weight, g->pattern.size()}; };
    const auto best = rank(*std::max_element(found.begin(), found.end(),
                                             [&](const Glob* a, const Glob* b) { return rank(a) < rank(b); }));
    std::vector<std::string> types;
    // Tied types keep the order in which their globs were found, full names first, and typeOf()
    // falls back on the first of them. A type named by two globs is listed once.
    for (const Glob* g : found)
        if (rank(g) == best && std::find(types.begin(), types.end(), g->type) == types.end()) types.push_back(g->type);
    return types;
}

std::string MimeDatabase::typeOfContent(std::span<const std::uint8_t> bytes) const {
    for (const MagicSection& s : magic_)
        if (std::any_of(s.rules.begin(), s.rules.end(), [&](const auto& r) { return ruleMatches(r, bytes); }))
            return s.type;
    return {};
}

std::string MimeDatabase::typeOf(const std::string& path, const Preferred& preferred) const {
    const std::size_t slash = path.rfind('/');
    const std::vector<std::string> byName = typesOfName(slash == std::string::npos ? path : path.substr(slash + 1));
    // A single match is answered without opening the file, so the content is not compared with the
    // name.
    if (byName.size() == 1) return canonical(byName.front());

    const auto file = BoundedFile::open(path);
    if (!file) return byName.empty() ? std::string() : canonical(byName.front());
    // At least the 512 bytes that looksLikeText() samples, even when the magic rules need fewer.
    const std::size_t extent = std::max<std::size_t>(magicExtent_, 512);
    std::vector<std::uint8_t> head(std::min<std::size_t>(extent, static_cast<std::size_t>(file->size())));
    head.resize(file->readUpTo(0, head).value_or(0));
    if (file->size() == 0 && byName.empty()) return "application/x-zerosize";

    // Content decides among the name's choices, or alone when the name says nothing.
    for (const MagicSection& s : magic_) {
        if (!std::any_of(s.rules.begin(), s.rules.end(), [&](const auto& r) { return ruleMatches(r, head); })) continue;
        if (byName.empty()) return canonical(s.type);
        // The content's type is returned, not the name's, as it may be the more specific of the
        // two. A section whose type fits none of the choices is passed over, and one of lower
        // priority can still decide.
        for (const auto& t : byName)
            if (isA(s.type, t)) return canonical(s.type);
    }
    if (byName.empty()) return looksLikeText(head) ? "text/plain" : "application/octet-stream";
    // An empty function tests false, so without a preference the first choice is taken.
    if (preferred)
        for (const auto& t : byName)
            if (preferred(canonical(t))) return canonical(t);
    return canonical(byName.front());
}

} // namespace platform
