// A host for the focus viewer over a fixed list of files: it moves, leaves
// and answers keys as the application model does, and records what it did.
#pragma once

#include "Vitrine/Model/Pictures.h"
#include "Vitrine/Platform/Keys.h"
#include "Vitrine/Viewers/FocusHost.h"

#include <algorithm>
#include <string>
#include <vector>

namespace quorvane::testing {

// The focus model and pictures belong to the caller and must outlive the host, which keeps
// references to them. The list is its own copy and stays as it was given.
class ListFocusHost final : public FocusHost {
public:
    ListFocusHost(FocusModel& focus, Pictures& pictures, Items items)
        : focus_(focus), pictures_(pictures), items_(std::move(items)) {}

    // Shows the file at `index`, as the grid's focus command does.
    void enter(std::size_t index) {
        // at() throws on an index outside the list instead of showing a wrong file.
        focus_.show(items_.at(index), index, items_.size());
    }

    FocusModel& focus() override { return focus_; }
    Pictures& pictures() override { return pictures_; }
    Items gridItems() const override { return items_; }
    std::string placeName() const override { return place; }
    bool fullScreen() const override { return false; }
    bool showInspector() const override { return inspector; }
    void setShowInspector(bool on) override { inspector = on; }
    double detailsWidth() const override { return 304; }

    void moveFocus(std::int64_t step) override {
        if (items_.empty()) return;
        const auto last = static_cast<std::int64_t>(items_.size()) - 1;
        // Signed arithmetic keeps a step before the start negative until it is clamped: index 0
        // and step -1 give -1, then 0. Unsigned, it would wrap to a huge index and land on the
        // last file.
        const auto target = static_cast<std::size_t>(
            std::clamp(static_cast<std::int64_t>(focus_.index()) + step, std::int64_t{0}, last));
        const vitrine::Item& at = items_[target];
        // At either end the clamp gives the file already shown, which must not be shown anew.
        if (target == focus_.index() && focus_.item() && focus_.item()->path == at.path) return;
        focus_.show(at, target, items_.size());
    }
    void exitFocus() override {
        ++exits;
        focus_.close();
    }
    void focusKey(int code) override {
        // Recorded before it is handled, so keys with no effect here are listed too.
        pressed.push_back(code);
        if (code == keys::space) {
            if (focus_.player()) focus_.togglePlay();
            else moveFocus(1);
        } else if (code == keys::escape || code == keys::f) {
            exitFocus();
        } else if (code == keys::returnKey || code == keys::enter) {
            // Records the path in place of opening the file; an online-only file is passed over.
            if (focus_.item() && !focus_.online()) opened.push_back(focus_.item()->path);
        } else if (code == keys::right || code == keys::down) {
            moveFocus(1);
        } else if (code == keys::left || code == keys::up) {
            moveFocus(-1);
        }
    }

    std::string place = "Campaign 2024";
    bool inspector = false;
    int exits = 0;
    std::vector<int> pressed;
    std::vector<std::string> opened;

private:
    FocusModel& focus_;
    Pictures& pictures_;
    Items items_;
};

} // namespace quorvane::testing
