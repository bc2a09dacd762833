#include "Platform/Thumbnailers.h"

#include "Platform/Files.h"
#include "Platform/ImageIO.h"
#include "Platform/Paths.h"
#include "Platform/Process.h"
#include "Platform/Url.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <set>

namespace platform {
namespace {

constexpr std::size_t maxThumbnailerFile = 64 * 1024;
constexpr std::size_t maxThumbnailerFiles = 1000;
constexpr std::size_t maxOutputBytes = 64 * 1024 * 1024;

// Key-file value escapes: \s \n \t \r \\ (and "\;" kept for lists).
std::string unescapeValue(std::string_view v, bool keepSemicolon) {
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] != '\\' || i + 1 == v.size()) {
            out += v[i];
            continue;
        }
        const char c = v[++i];
        switch (c) {
        case 's': out += ' '; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '\\': out += '\\'; break;
        case ';': out += keepSemicolon ? "\\;" : ";"; break;
        default: out += '\\'; out += c; break;
        }
    }
    return out;
}

// Exec splits at unquoted blanks; double quotes group, with \" \` \$ and \\ escaped
// inside them. Nothing for an unterminated quote.
std::optional<std::vector<std::string>> splitExec(std::string_view exec) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (c == ' ' || c == '\t') {
            if (inWord) words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else if (c == '"' || c == '\'') {
            inWord = true;
            const char quote = c;
            for (++i;; ++i) {
                if (i >= exec.size()) return std::nullopt;
                if (exec[i] == quote) break;
                if (quote == '"' && exec[i] == '\\' && i + 1 < exec.size() &&
                    std::string_view("\"`$\\").find(exec[i + 1]) != std::string_view::npos)
                    ++i;
                word += exec[i];
            }
        } else {
            inWord = true;
            word += c;
        }
    }
    if (inWord) words.push_back(std::move(word));
    return words;
}

std::vector<std::string> splitList(const std::string& value) {
    std::vector<std::string> items;
    std::string item;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == ';') {
            item += ';';
            ++i;
        } else if (value[i] == ';') {
            if (!item.empty()) items.push_back(std::move(item));
            item.clear();
        } else {
            item += value[i];
        }
    }
    if (!item.empty()) items.push_back(std::move(item));
    return items;
}

bool usesCode(const std::vector<std::string>& args, char code) {
    for (const auto& a : args)
        for (std::size_t i = 0; i + 1 < a.size(); ++i) {
            if (a[i] != '%') continue;
            if (a[i + 1] == code) return true;
            ++i; // "%%" and other codes are skipped whole
        }
    return false;
}

} // namespace

std::optional<Thumbnailer> parseThumbnailer(std::string_view text, std::string name, std::string_view searchPath) {
    std::string tryExec, exec, mimeTypes;
    bool inEntry = false;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            inEntry = line == "[Thumbnailer Entry]";
            continue;
        }
        const std::size_t eq = line.find('=');
        if (!inEntry || eq == std::string_view::npos) continue;
        std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
        while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        if (key == "TryExec") tryExec = unescapeValue(value, false);
        else if (key == "Exec") exec = unescapeValue(value, false);
        else if (key == "MimeType") mimeTypes = unescapeValue(value, true);
    }
    if (!tryExec.empty() && !findProgram(tryExec, searchPath)) return std::nullopt;
    auto words = splitExec(exec);
    if (!words || words->empty()) return std::nullopt;
    const auto program = findProgram(words->front(), searchPath);
    if (!program) return std::nullopt;
    Thumbnailer t;
    t.name = std::move(name);
    t.program = *program;
    t.arguments.assign(words->begin() + 1, words->end());
    t.mimeTypes = splitList(mimeTypes);
    if (!usesCode(t.arguments, 'o') || !(usesCode(t.arguments, 'i') || usesCode(t.arguments, 'u'))) return std::nullopt;
    if (t.mimeTypes.empty()) return std::nullopt;
    return t;
}

std::vector<std::string> thumbnailerCommand(const Thumbnailer& thumbnailer, const std::string& input,
                                            const std::string& output, int size) {
    std::vector<std::string> command{thumbnailer.program};
    for (const std::string& arg : thumbnailer.arguments) {
        std::string out;
        for (std::size_t i = 0; i < arg.size(); ++i) {
            if (arg[i] != '%' || i + 1 == arg.size()) {
                out += arg[i];
                continue;
            }
            switch (arg[++i]) {
            case 'i': out += input; break;
            case 'u': out += fileURI(input); break;
            case 'o': out += output; break;
            case 's': out += std::to_string(size); break;
            case '%': out += '%'; break;
            default: break; // codes thumbnailers do not define are dropped
            }
        }
        command.push_back(std::move(out));
    }
    return command;
}

std::vector<std::string> Thumbnailers::systemDataDirs() {
    std::vector<std::string> dirs{paths::dataHome()};
    for (auto& d : paths::dataDirs()) dirs.push_back(std::move(d));
    return dirs;
}

const Thumbnailers& Thumbnailers::shared() {
    static const Thumbnailers service(systemDataDirs());
    return service;
}

Thumbnailers::Thumbnailers(const std::vector<std::string>& dataDirs) : mime_(dataDirs) {
    const std::string programs = searchPath();
    std::set<std::string> seen;
    for (const std::string& dir : dataDirs) {
        std::vector<std::string> names;
        std::error_code ec;
        for (std::filesystem::directory_iterator it(dir + "/thumbnailers", ec), end; !ec && it != end; it.increment(ec)) {
            const std::string file = it->path().filename().string();
            if (file.size() > 12 && file.ends_with(".thumbnailer")) names.push_back(file);
            if (names.size() >= maxThumbnailerFiles) break;
        }
        std::sort(names.begin(), names.end());
        for (const std::string& file : names) {
            if (!seen.insert(file).second) continue; // hidden by an earlier folder
            const std::string text =
                files::readSmallFile(dir + "/thumbnailers/" + file, maxThumbnailerFile).value_or(std::string());
            if (auto t = parseThumbnailer(text, file.substr(0, file.size() - 12), programs)) {
                for (auto& type : t->mimeTypes) type = mime_.canonical(type);
                thumbnailers_.push_back(std::move(*t));
            }
        }
    }
}

const Thumbnailer* Thumbnailers::thumbnailerFor(std::string_view mimeType) const {
    // Breadth first up the parent types; every file is an octet stream, so
    // that type alone says nothing.
    std::set<std::string> seen;
    std::deque<std::string> queue{mime_.canonical(mimeType)};
    while (!queue.empty() && seen.size() < 64) {
        std::string type = std::move(queue.front());
        queue.pop_front();
        if (type.empty() || type == "application/octet-stream" || !seen.insert(type).second) continue;
        for (const Thumbnailer& t : thumbnailers_)
            if (std::find(t.mimeTypes.begin(), t.mimeTypes.end(), type) != t.mimeTypes.end()) return &t;
        for (auto& p : mime_.parents(type)) queue.push_back(std::move(p));
    }
    return nullptr;
}

std::optional<Image> Thumbnailers::thumbnail(const std::string& path, int size, std::chrono::milliseconds timeout,
                                                 std::stop_token stop) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (size <= 0 || path.empty() || stop.stop_requested()) return std::nullopt;
    // An absolute input never reads as an option of the thumbnailer.
    std::error_code ec;
    const std::string input = std::filesystem::absolute(path, ec).lexically_normal().string();
    if (ec || input.empty() || input[0] != '/') return std::nullopt;
    struct stat st {};
    if (::stat(input.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;

    const Thumbnailer* thumbnailer = thumbnailerFor(mime_.typeOf(input));
    if (thumbnailer == nullptr) return std::nullopt;
    const PrivateFolder folder("quorvane-thumbnail");
    if (folder.path().empty()) return std::nullopt;
    const std::string output = folder.path() + "/thumbnail.png";
    ProcessOptions options;
    options.argv = thumbnailerCommand(*thumbnailer, input, output, size);
    options.workingDirectory = folder.path();
    try {
        Child child = Child::spawn(options);
        if (!child.wait(deadline, std::move(stop)).ok()) return std::nullopt;
    } catch (const LaunchError&) {
        return std::nullopt;
    }

    // The child owned that folder: a link there is not followed.
    const auto bytes = files::readSmallFile(output, maxOutputBytes, false);
    if (!bytes || bytes->empty()) return std::nullopt;
    DecodeOptions decode;
    decode.maxPixelSize = size;
    return decodeImage(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()), decode);
}

} // namespace platform
