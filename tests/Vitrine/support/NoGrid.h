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
};

} // namespace quorvane::testing
