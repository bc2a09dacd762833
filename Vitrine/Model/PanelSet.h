// What the mini panel shows: the main window's current view, one folder,
// one collection or one saved search, and the text it is stored as.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace quorvane {

class PanelSet {
public:
    struct Current {
        bool operator==(const Current&) const = default;
    };
    struct Folder {
        std::string path; // absolute, no trailing "/"
        bool operator==(const Folder&) const = default;
    };
    struct Collection {
        std::int64_t id = 0;
        bool operator==(const Collection&) const = default;
    };
    struct Search {
        std::string text;
        bool operator==(const Search&) const = default;
    };
    using Value = std::variant<Current, Folder, Collection, Search>;

    PanelSet() = default;
    static PanelSet current() { return PanelSet(Current{}); }
    static PanelSet folder(std::string path) { return PanelSet(Folder{std::move(path)}); }
    static PanelSet collection(std::int64_t id) { return PanelSet(Collection{id}); }
    static PanelSet search(std::string text) { return PanelSet(Search{std::move(text)}); }

    // Reads a stored text; anything unreadable is the current view.
    static PanelSet fromKey(std::string_view key);
    // "current", "folder:<path>", "coll:<id>" or "search:<text>".
    std::string key() const;

    const Value& value() const { return value_; }
    bool isCurrent() const { return std::holds_alternative<Current>(value_); }
    const Folder* folder() const { return std::get_if<Folder>(&value_); }
    const Collection* collection() const { return std::get_if<Collection>(&value_); }
    const Search* search() const { return std::get_if<Search>(&value_); }

    bool operator==(const PanelSet&) const = default;

private:
    explicit PanelSet(Value value) : value_(std::move(value)) {}
    Value value_;
};

} // namespace quorvane
