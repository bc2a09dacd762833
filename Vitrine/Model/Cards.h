// The collection cards worked out from value copies, and what a drop onto a
// collection carries, kept apart from the model so both are tested alone.
#pragma once

#include "Vitrine/Model/AppModel.h"

#include <QList>
#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace quorvane {

// The cover is looked for among this many members of a collection at most.
inline constexpr std::size_t coverCandidates = 300;

// One card per collection: the members are its paths that name an item of
// `all` which `allows` lets through (the last item of a path wins); the
// cover is the first of the first `coverCandidates` members for whose
// thumbnail key `hasPicture` holds.
Cards computeCards(const Collections& collections, const Items& all, const ItemTest& allows,
                   const std::function<bool(std::int64_t key)>& hasPicture);

// The paths of the file URLs among `urls`, in their order; other URLs are ignored.
Paths droppedFilePaths(const QList<QUrl>& urls);

} // namespace quorvane
