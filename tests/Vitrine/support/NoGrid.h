// A grid without a window, for the model run without one: it keeps what it
// is given and shows nothing.
#pragma once

#include "Vitrine/Model/Grid.h"

#include <utility>

namespace quorvane::testing {

// Hands back what setItems last received; every other call is accepted without effect or answers
// with false, null or an empty value. It can be derived from, so a program that needs to see
// selections overrides just those calls.
class NoGrid : public Grid {
public:
    void setDisplay(GridLayout::Mode, double, bool, int, double, TileOptions) override {}
    // All three are replaced together, so the variant members and hidden entries always belong to
    // the list being shown.
    void setItems(Items shown, VariantMembers members, HiddenUnder hiddenUnder) override {
        shown_ = std::move(shown);
        members_ = std::move(members);
        hiddenUnder_ = std::move(hiddenUnder);
    }
    const Items& shown() const override { return shown_; }
    const VariantMembers& members() const override { return members_; }
    const HiddenUnder& hiddenUnder() const override { return hiddenUnder_; }
    void deselectAll() override {}
    // False even for a path that is in the list, so nothing ever counts as selected.
    bool select(const std::string&, bool) override { return false; }
    void scrollToTop() override {}
    void refreshVisible() override {}
    void setInsets(double, double) override {}
    void setCloudPreview(PreviewPanel*) override {}
    PreviewPanel* cloudPreview() const override { return nullptr; }
    void reshape(const vitrine::Item&, double) override {}
    ScrollPoint scrollOrigin() const override { return {}; }
    void scrollTo(ScrollPoint) override {}
    std::vector<std::size_t> selectedIndexes() const override { return {}; }
    void takeKeyboard() override {}
    bool previewShown() const override { return false; }
    void togglePreview() override {}
    void closePreview() override {}

private:
    Items shown_;
    VariantMembers members_;
    HiddenUnder hiddenUnder_;
};

} // namespace quorvane::testing
