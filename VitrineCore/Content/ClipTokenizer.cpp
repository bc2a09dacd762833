/*
 * Turns text into the fixed-vocabulary ids the text model reads. fromText() builds the vocabulary
 * from the byte characters, the merges list and two markers; an entry's position is its id, so the
 * order of these steps matters. encode() normalises the text, splits it by the pattern, maps each
 * piece's bytes to characters and passes them to bpe(), which joins neighbours by merge rank and
 * looks up the ids. The vocabulary and ranks don't change after building, so only the cache of
 * finished pieces needs the mutex.
 */
#include "VitrineCore/Content/ClipTokenizer.h"

#include <fstream>
#include <limits>

#include "Platform/Text.h"
#include "Platform/TextPattern.h"

namespace vitrine {

namespace {

// Encodes one code point in one to three bytes. For example 0x120 takes the middle branch: 0xC0 |
// 4 and 0x80 | 0x20 give the bytes C4 A0.
std::string utf8(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

// Bytes in the order the vocabulary lists them: the printable ranges first,
// then the other 68 in ascending order.
const std::vector<int>& byteOrder() {
    // This order fixes the first 512 ids: 'a' is byte 97, at position 97 - 33 = 64, so "a" gets id
    // 64 and "a</w>" gets 64 + 256 = 320, unless a later entry repeats the text.
    static const std::vector<int> order = [] {
        std::vector<int> o;
        auto printable = [](int b) { return (b >= 33 && b <= 126) || (b >= 161 && b <= 172) || (b >= 174 && b <= 255); };
        for (int b = 0; b < 256; ++b)
            if (printable(b)) o.push_back(b);
        for (int b = 0; b < 256; ++b)
            if (!printable(b)) o.push_back(b);
        return o;
    }();
    return order;
}

const platform::TextPattern& compiledPattern() {
    static const platform::TextPattern p(ClipTokenizer::pattern, true);
    return p;
}

} // namespace

const std::vector<std::string>& ClipTokenizer::byteChar() {
    static const std::vector<std::string> table = [] {
        std::vector<std::string> t(256);
        char32_t next = 0x100;
        for (int b : byteOrder()) {
            // Must be the same test as in byteOrder(). Printable bytes keep their own code point;
            // the others come last and ascending, so they count up from 0x100: byte 0 becomes
            // 0x100 and the space, byte 32, becomes 0x120. No entry is therefore a real space,
            // which the merges lines use to part their two halves.
            const bool printable = (b >= 33 && b <= 126) || (b >= 161 && b <= 172) || (b >= 174 && b <= 255);
            t[static_cast<std::size_t>(b)] = utf8(printable ? static_cast<char32_t>(b) : next++);
        }
        return t;
    }();
    return table;
}

// The mutex sits behind a pointer because std::mutex can't be moved and the tokenizer must be. A
// moved-from tokenizer has no mutex left, so don't encode with it.
ClipTokenizer::ClipTokenizer() : lock_(std::make_unique<std::mutex>()) {}
ClipTokenizer::ClipTokenizer(ClipTokenizer&&) noexcept = default;
ClipTokenizer& ClipTokenizer::operator=(ClipTokenizer&&) noexcept = default;
ClipTokenizer::~ClipTokenizer() = default;

std::optional<ClipTokenizer> ClipTokenizer::make(const std::string& mergesFile) {
    std::ifstream in(mergesFile, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text;
    char buf[1 << 16];
    // The last, partly filled read sets the fail state but still has bytes to take, hence the
    // gcount() test.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        text.append(buf, static_cast<std::size_t>(in.gcount()));
        // Checked per block, so an oversized file is given up early instead of being read whole.
        if (text.size() > maxFileBytes) return std::nullopt;
    }
    if (in.bad()) return std::nullopt;
    return fromText(text);
}

std::optional<ClipTokenizer> ClipTokenizer::fromText(std::string_view text) {
    if (text.size() > maxFileBytes) return std::nullopt;
    ClipTokenizer t;
    std::vector<std::string> vocab;
    vocab.reserve(vocabularySize);
    const auto& chars = byteChar();
    for (int b : byteOrder()) vocab.push_back(chars[static_cast<std::size_t>(b)]);
    for (int b : byteOrder()) vocab.push_back(chars[static_cast<std::size_t>(b)] + "</w>");
    int rank = 0;
    std::size_t pos = 0;
    // Runs up to pos == size, so a last line without a line feed is still read; after a final line
    // feed it sees an empty line and skips it.
    while (pos <= text.size()) {
        std::size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) nl = text.size();
        std::string_view line = text.substr(pos, nl - pos);
        pos = nl + 1;
        if (line.empty()) continue;
        if (vocab.size() >= vocabularySize) return std::nullopt; // too many lines
        std::string merged;
        for (char c : line)
            if (c != ' ') merged += c;
        // The key keeps the space, as bpe() looks pairs up as "left right". The rank is the line's
        // place among the non-empty lines; lower ranks merge first.
        t.ranks_[std::string(line)] = rank++;
        vocab.push_back(std::move(merged));
    }
    vocab.emplace_back("<|startoftext|>");
    vocab.emplace_back("<|endoftext|>");
    // 256 + 256 + 48894 merges + 2 markers = 49408. Only this exact size puts the markers at
    // startOfText and endOfText; a header line left in the list would make 49409 and be refused.
    if (vocab.size() != vocabularySize) return std::nullopt;
    // A token text listed twice keeps its last position, as a map built in
    // order would.
    for (std::size_t i = 0; i < vocab.size(); ++i) t.encoder_[vocab[i]] = static_cast<std::int32_t>(i);
    return t;
}

std::optional<std::int32_t> ClipTokenizer::id(const std::string& token) const {
    auto it = encoder_.find(token);
    if (it == encoder_.end()) return std::nullopt;
    return it->second;
}

std::vector<std::int32_t> ClipTokenizer::encode(std::string_view text) const {
    std::string joined;
    for (auto piece : platform::splitWhiteSpace(text)) {
        if (!joined.empty()) joined += ' ';
        joined.append(piece);
    }
    const std::string lowered = platform::lowerText(joined);
    std::vector<std::int32_t> ids{startOfText};
    const auto& chars = byteChar();
    // White space matches no alternative of the pattern, so it yields no ids; bpe() marks the end
    // of each piece with "</w>" instead.
    for (auto match : compiledPattern().matches(lowered)) {
        std::string fragment;
        for (unsigned char c : match) fragment += chars[c];
        const auto part = bpe(fragment);
        ids.insert(ids.end(), part.begin(), part.end());
        if (ids.size() > contextLength) break; // the rest would be cut anyway
    }
    // Leaves room for the end marker: with one id per piece, a long text stops at 78 ids, is cut
    // to 76 and ends at 77. An empty text gives just the two markers.
    if (ids.size() > contextLength - 1) ids.resize(contextLength - 1);
    ids.push_back(endOfText);
    return ids;
}

// The lock is released while merging, so two threads may work out the same fragment; both get
// equal ids and the second store changes nothing.
std::vector<std::int32_t> ClipTokenizer::bpe(const std::string& fragment) const {
    {
        std::lock_guard hold(*lock_);
        if (auto it = cache_.find(fragment); it != cache_.end()) return it->second;
    }
    // Split into characters (UTF-8 sequences); the last carries "</w>".
    std::vector<std::string> word;
    for (std::size_t i = 0; i < fragment.size();) {
        std::size_t len = 1;
        const auto c = static_cast<unsigned char>(fragment[i]);
        if (c >= 0xF0) len = 4;
        else if (c >= 0xE0) len = 3;
        else if (c >= 0xC0) len = 2;
        // Keeps a sequence cut short at the end of the fragment from counting past it.
        len = std::min(len, fragment.size() - i);
        word.emplace_back(fragment.substr(i, len));
        i += len;
    }
    if (!word.empty()) word.back() += "</w>";
    // Each round finds the listed pair with the lowest rank and joins it wherever it occurs, left
    // to right. If "l l" ranks lowest, h e l l o</w> becomes h e ll o</w>, and the next round
    // tries the new neighbours. Each round shortens the word, so the loop ends.
    while (word.size() >= 2) {
        int best = std::numeric_limits<int>::max();
        // word.size() stands for "no listed pair found"; a real position is at most word.size() -
        // 2.
        std::size_t at = word.size();
        for (std::size_t i = 0; i + 1 < word.size(); ++i) {
            auto it = ranks_.find(word[i] + " " + word[i + 1]);
            if (it != ranks_.end() && it->second < best) {
                best = it->second;
                at = i;
            }
        }
        if (at == word.size()) break;
        const std::string first = word[at], second = word[at + 1];
        std::vector<std::string> next;
        next.reserve(word.size());
        for (std::size_t i = 0; i < word.size();) {
            if (i + 1 < word.size() && word[i] == first && word[i + 1] == second) {
                next.push_back(first + second);
                i += 2;
            } else {
                next.push_back(std::move(word[i]));
                ++i;
            }
        }
        word = std::move(next);
    }
    std::vector<std::int32_t> ids;
    for (const auto& w : word)
        if (auto it = encoder_.find(w); it != encoder_.end()) ids.push_back(it->second);
    std::lock_guard hold(*lock_);
    cache_[fragment] = ids;
    return ids;
}

} // namespace vitrine
