// The user-defaults store: one JSON object per domain in
// $XDG_CONFIG_HOME/<domain>.json, written whole through a temporary file and
// a rename. A value of the wrong JSON type reads as absent; data values are
// stored as {"$data": "<base64>"}. A read-only store re-reads the file when
// its modification time changes.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Settings {
public:
    enum class Mode { readWrite, readOnly };

    // The file of a domain: $XDG_CONFIG_HOME/<domain>.json.
    static std::string pathFor(std::string_view domain);

    explicit Settings(std::string filePath, Mode mode = Mode::readWrite);
    ~Settings();
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    const std::string& filePath() const;
    // The file was there but could not be read when the store was made: it
    // reads as empty, and the first write keeps it as <file>.damaged.
    bool foundDamaged() const;
    bool contains(std::string_view key) const;
    // Every key that holds a value, in byte order.
    std::vector<std::string> keys() const;

    std::optional<bool> boolValue(std::string_view key) const;
    std::optional<std::int64_t> intValue(std::string_view key) const;
    std::optional<double> doubleValue(std::string_view key) const;
    std::optional<std::string> stringValue(std::string_view key) const;
    std::optional<std::vector<std::string>> stringList(std::string_view key) const;
    // Bytes of a {"$data": base64} value.
    std::optional<std::string> dataValue(std::string_view key) const;
    // Any value as compact JSON text (for structured values).
    std::optional<std::string> jsonValue(std::string_view key) const;

    // Writes go to disk at once (whole file, temporary file + rename) and
    // throw std::runtime_error when the file cannot be written. A read-only
    // store refuses writes with std::logic_error.
    void setBool(std::string_view key, bool value);
    void setInt(std::string_view key, std::int64_t value);
    void setDouble(std::string_view key, double value);
    void setString(std::string_view key, std::string_view value);
    void setStringList(std::string_view key, const std::vector<std::string>& value);
    void setData(std::string_view key, std::string_view bytes);
    void setJson(std::string_view key, std::string_view jsonText);
    void remove(std::string_view key);

    // Sees each failed write's error, on the writing thread, before it is
    // thrown: the owner can tell the user, whoever wrote. Empty: none.
    using WriteFailed = std::function<void(const std::exception& error)>;
    void onWriteFailed(WriteFailed seen);

    // Read-only mode: re-read when the file's modification time changed.
    // Returns true when the contents were reloaded.
    bool reloadIfChanged();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace platform
