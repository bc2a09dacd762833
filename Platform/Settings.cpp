/*
 * Keeps one JSON object of settings in memory and mirrors it to a file. The constructor loads the
 * file; getters then look only in memory, under the lock, and give nothing for a missing key or a
 * value of the wrong type. Setters go through Impl::write, which saves the whole object to disk
 * before memory takes the new value. A read-only object never writes and instead follows the file
 * through reloadIfChanged, which compares stamps.
 */
#include "Platform/Settings.h"

#include "Platform/AtomicWrite.h"
#include "Platform/Base64.h"
#include "Platform/BoundedFile.h"
#include "Platform/Paths.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <system_error>

namespace platform {
namespace {

using Json = nlohmann::json;

// A settings file larger than this is not ours to parse.
constexpr std::int64_t maxFileBytes = 16 << 20;

// What identifies one version of the file on disk; a rename gives a new inode
// even when the time and size happen to match.
struct Stamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t mtimeNs = 0;
    bool operator==(const Stamp&) const = default;
};

Stamp stampOf(const struct stat& st) {
    // Seconds and nanoseconds are joined so that two writes within one second differ: 5 s and 7 ns
    // become 5000000007.
    return {true, st.st_dev, st.st_ino, st.st_size,
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

Stamp stampOf(const std::string& path) {
    struct stat st {};
    // A file that cannot be examined gets the default stamp, the same one load leaves when it
    // cannot open the file, so a file that stays missing never looks changed.
    if (::stat(path.c_str(), &st) != 0) return {};
    return stampOf(st);
}

enum class Loaded { missing, ok, damaged };

// Reads the file as one JSON object, bounded in size.
Loaded load(const std::string& path, Json& into, Stamp& stamp) {
    // Both outputs are reset first, so a failed load leaves an empty object, not old values.
    into = Json::object();
    stamp = {};
    const auto file = BoundedFile::open(path, {.maxBytes = maxFileBytes});
    if (!file) return errno == ENOENT ? Loaded::missing : Loaded::damaged;
    // Taken from the opened file before reading, not from the path afterwards: a file renamed into
    // place meanwhile has another stamp, and the next reloadIfChanged notices it.
    stamp = stampOf(file->status());
    const auto text = file->readAll();
    if (!text || text->size() != static_cast<std::size_t>(file->size())) return Loaded::damaged;
    // The false turns exceptions off; bad text comes back as a discarded value, tested below.
    Json parsed = Json::parse(*text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return Loaded::damaged;
    into = std::move(parsed);
    return Loaded::ok;
}

} // namespace

struct Settings::Impl {
    std::string path;
    Mode mode;
    // Guards values, stamp and damagedOnDisk once the object is built.
    mutable std::mutex lock;
    Json values = Json::object();
    Stamp stamp;
    bool damagedOnDisk = false;
    // Keeps the constructor's finding, while damagedOnDisk is cleared once the bad file has been
    // moved aside.
    bool foundDamaged = false;
    WriteFailed writeFailed;

    // The caller must hold the lock for as long as it uses the pointer, which points into values.
    const Json* find(std::string_view key) const {
        const auto it = values.find(key);
        return it == values.end() ? nullptr : &*it;
    }

    // An empty value removes the key. The callback runs after writeNow has released the lock, so
    // it may read these settings without a deadlock; the exception still reaches the caller.
    void write(std::string_view key, std::optional<Json> value) {
        try {
            writeNow(key, std::move(value));
        } catch (const std::exception& e) {
            if (writeFailed) writeFailed(e);
            throw;
        }
    }

    void writeNow(std::string_view key, std::optional<Json> value) {
        if (mode == Mode::readOnly) throw std::logic_error("settings " + path + " are read-only");
        std::lock_guard guard(lock);
        // Changes go into a copy, so if any step below throws, values still holds what it held
        // before.
        Json next = values;
        if (value)
            next[std::string(key)] = std::move(*value);
        else
            next.erase(std::string(key));
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
        if (damagedOnDisk) {
            if (::rename(path.c_str(), (path + ".damaged").c_str()) != 0 && errno != ENOENT)
                throw std::system_error(errno, std::generic_category(), "cannot keep the damaged " + path);
            // Cleared only after the rename, so a failed one is tried again at the next write and
            // the damaged file is not overwritten.
            damagedOnDisk = false;
        }
        // Invalid UTF-8 is written as the replacement character instead of making dump throw.
        writeFileAtomically(path, next.dump(2, ' ', false, Json::error_handler_t::replace) + "\n", 0600);
        values = std::move(next);
        stamp = stampOf(path);
    }
};

std::string Settings::pathFor(std::string_view domain) {
    return paths::configHome() + "/" + std::string(domain) + ".json";
}

// Loading comes first in the condition below, so it happens in both modes; a read-only object with
// a damaged file just starts empty and does not report it.
Settings::Settings(std::string filePath, Mode mode) : impl_(std::make_unique<Impl>()) {
    impl_->path = std::move(filePath);
    impl_->mode = mode;
    // A file that exists but cannot be read or parsed is kept aside, never
    // silently replaced by the first write.
    impl_->damagedOnDisk = load(impl_->path, impl_->values, impl_->stamp) == Loaded::damaged &&
                           mode == Mode::readWrite && ::access(impl_->path.c_str(), F_OK) == 0;
    impl_->foundDamaged = impl_->damagedOnDisk;
}

bool Settings::foundDamaged() const { return impl_->foundDamaged; }

Settings::~Settings() = default;

const std::string& Settings::filePath() const { return impl_->path; }

bool Settings::contains(std::string_view key) const {
    std::lock_guard guard(impl_->lock);
    return impl_->find(key) != nullptr;
}

std::vector<std::string> Settings::keys() const {
    std::lock_guard guard(impl_->lock);
    std::vector<std::string> keys;
    keys.reserve(impl_->values.size());
    for (const auto& [key, value] : impl_->values.items()) keys.push_back(key);
    return keys;
}

std::optional<bool> Settings::boolValue(std::string_view key) const {
    std::lock_guard guard(impl_->lock);
    const Json* v = impl_->find(key);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

std::optional<std::int64_t> Settings::intValue(std::string_view key) const {
    std::lock_guard guard(impl_->lock);
    const Json* v = impl_->find(key);
    if (!v) return std::nullopt;
    // Tested first because is_number_integer is also true for unsigned values, and
    // 9223372036854775808 would turn negative if read as signed.
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v->is_number_integer()) return v->get<std::int64_t>();
    if (v->is_number_float()) {
        // JSON has one number type: 3.0 is the integer 3, 3.5 is no integer.
        const double d = v->get<double>();
        // The bounds lie just inside the 64-bit range; casting a double beyond it is undefined.
        if (d != std::floor(d) || d < -9.2e18 || d > 9.2e18) return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

std::optional<double> Settings::doubleValue(std::string_view key) const {
    std::lock_guard guard(impl_->lock);
    const Json* v = impl_->find(key);
    if (!v || !v->is_number()) return std::nullopt;
    return v->get<double>();
}

std::optional<std::string> Settings::stringValue(std::string_view key) const {
    std::lock_guard guard(impl_->lock);
    const Json* v = impl_->find(key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

std::optional<std::vector<std::string>> Settings::stringList(std::string_view key) const {
    std::lock_guard guard(impl_->lock);
    const Json* v = impl_->find(key);
    if (!v || !v->is_array()) return std::nullopt;
    std::vector<std::string> list;
    list.reserve(v->size());
    for (const auto& e : *v) {
        // One element of another type rejects the whole list: ["a", 1] gives nothing, while []
        // gives an empty list.
        if (!e.is_string()) return std::nullopt;
        list.push_back(e.get<std::string>());
    }
    return list;
}

std::optional<std::string> Settings::dataValue(std::string_view key) const {
    std::lock_guard guard(impl_->lock);
    const Json* v = impl_->find(key);
    // Bytes are stored as an object with this single member, so stringValue never mistakes them
    // for text: "AB" is kept as {"$data": "QUI="}.
    if (!v || !v->is_object() || v->size() != 1) return std::nullopt;
    const auto it = v->find("$data");
    if (it == v->end() || !it->is_string()) return std::nullopt;
    return base64Decode(it->get_ref<const std::string&>());
}

std::optional<std::string> Settings::jsonValue(std::string_view key) const {
    std::lock_guard guard(impl_->lock);
    const Json* v = impl_->find(key);
    if (!v) return std::nullopt;
    // A stored null gives the text "null"; only a missing key gives nothing.
    return v->dump(-1, ' ', false, Json::error_handler_t::replace);
}

void Settings::setBool(std::string_view key, bool value) { impl_->write(key, Json(value)); }
void Settings::setInt(std::string_view key, std::int64_t value) { impl_->write(key, Json(value)); }

void Settings::setDouble(std::string_view key, double value) {
    // JSON has no such numbers: the library would write null, and doubleValue would find nothing
    // after a reload.
    if (!std::isfinite(value)) throw std::invalid_argument("a setting cannot hold a non-finite number");
    impl_->write(key, Json(value));
}

void Settings::setString(std::string_view key, std::string_view value) { impl_->write(key, Json(std::string(value))); }

void Settings::setStringList(std::string_view key, const std::vector<std::string>& value) {
    impl_->write(key, Json(value));
}

void Settings::setData(std::string_view key, std::string_view bytes) {
    impl_->write(key, Json{{"$data", base64Encode(bytes)}});
}

void Settings::setJson(std::string_view key, std::string_view jsonText) {
    // Parsed before write is called, so bad text changes nothing and does not reach the
    // write-failed callback.
    Json parsed = Json::parse(jsonText, nullptr, false);
    if (parsed.is_discarded()) throw std::invalid_argument("not JSON text");
    impl_->write(key, std::move(parsed));
}

void Settings::remove(std::string_view key) { impl_->write(key, std::nullopt); }

void Settings::onWriteFailed(WriteFailed seen) { impl_->writeFailed = std::move(seen); }

bool Settings::reloadIfChanged() {
    if (impl_->mode != Mode::readOnly) return false;
    const Stamp now = stampOf(impl_->path);
    std::lock_guard guard(impl_->lock);
    if (now == impl_->stamp) return false;
    Json values;
    Stamp stamp;
    // The result is not needed: a file now missing or damaged leaves the values empty, and that
    // counts as a change. The stamp kept is the one load took, not the earlier one, as the file
    // may have been replaced in between.
    load(impl_->path, values, stamp);
    impl_->values = std::move(values);
    impl_->stamp = stamp;
    return true;
}

} // namespace platform
