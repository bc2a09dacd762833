// A model for the palette to read: lists a test fills in, and a visibility
// test that hides the listed paths.
#pragma once

#include "Vitrine/Model/Palette.h"

#include <set>

namespace quorvane::testing {

// Sets only the path and the modification time; every other field keeps its default. A time left
// out is 0, so a test about recency must pass one for each file.
inline vitrine::Item file(std::string path, std::int64_t mtime = 0) {
    vitrine::Item item;
    item.path = std::move(path);
    item.mtime = mtime;
    return item;
}

class FakeSource final : public PaletteSource {
public:
    // Each call copies the list as it stands into a new shared vector. A build that holds one is
    // not disturbed when the test edits `items` afterwards.
    std::shared_ptr<const std::vector<vitrine::Item>> paletteItems() const override {
        return std::make_shared<const std::vector<vitrine::Item>>(items);
    }
    std::function<bool(const vitrine::Item&)> paletteFilter() const override {
        // The hidden set is copied into the filter, so the filter keeps the paths hidden at the
        // time of the call and stays valid apart from this object. Paths are compared whole.
        return [hidden = hidden](const vitrine::Item& item) { return !hidden.contains(item.path); };
    }
    const std::vector<vitrine::FileCollection>& collections() const override { return collectionList; }
    const std::map<std::int64_t, CollectionCard>& cards() const override { return cardMap; }
    const std::vector<std::pair<std::string, std::int64_t>>& tagCounts() const override { return tags; }
    const vitrine::Workspaces& spaces() const override { return workspaces; }
    const std::vector<SourceInfo>& sources() const override { return sourceList; }

    std::vector<vitrine::Item> items;
    std::set<std::string> hidden;
    std::vector<vitrine::FileCollection> collectionList;
    std::map<std::int64_t, CollectionCard> cardMap;
    std::vector<std::pair<std::string, std::int64_t>> tags;
    vitrine::Workspaces workspaces = vitrine::Workspaces::load(std::nullopt, std::nullopt, false);
    std::vector<SourceInfo> sourceList;
};

} // namespace quorvane::testing
