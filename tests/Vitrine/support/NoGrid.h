// A grid that shows nothing, for the model run without a window.
#pragma once

#include "Vitrine/Model/Grid.h"

namespace quorvane::testing {

class NoGrid : public Grid {
public:
    void setDisplay(GridLayout::Mode, double, bool, int, double, TileOptions) override {}
    void setItems(Items, VariantMembers, HiddenUnder) override {}
    void deselectAll() override {}
    bool select(const std::string&, bool) override { return false; }
    void scrollToTop() override {}
    void refreshVisible() override {}
    void setInsets(double, double) override {}
    void addCloudPreview() override {}
    void reshape(const vitrine::Item&, double) override {}
    const Items& shown() const override { return none_; }
    ScrollPoint scrollOrigin() const override { return {}; }
    void scrollTo(ScrollPoint) override {}
    std::vector<std::size_t> selectedIndexes() const override { return {}; }
    void takeKeyboard() override {}
    bool previewShown() const override { return false; }
    void togglePreview() override {}
    void closePreview() override {}
    void closeCloudPreview() override {}

private:
    Items none_;
};

} // namespace quorvane::testing
