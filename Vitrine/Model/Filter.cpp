// The filter runs that produce the main grid's items: each run has a
// generation, typing waits before it runs, and only the newest run reaches
// the grid.
#include "Vitrine/Model/AppModel.h"

#include <chrono>

namespace quorvane {

using namespace std::chrono_literals;

void AppModel::applyFilter(bool immediate) {
    const std::int64_t generation = ++filterGen_;
    if (filterTask_) main_.cancel(*filterTask_);
    const bool typed = query_.find_first_not_of(" \t") != std::string::npos;
    const auto wait = immediate ? 0ms : typed ? 160ms : 80ms;
    // Until the library is loaded into memory there is nothing to search.
    filterTask_ = main_.postAfter(wait, [this, generation] {
        filterTask_.reset();
        applyFilterResult(generation, {}, {}, {});
    });
}

void AppModel::applyFilterResult(std::int64_t generation, Items shown, VariantMembers variants,
                                 HiddenUnder hiddenUnder) {
    if (generation != filterGen_) return;
    grid_->setItems(std::move(shown), std::move(variants), std::move(hiddenUnder));
    scoping_ = false;
}

} // namespace quorvane
