// The search_files tool: the visible files that match the words and
// filters, by name, folder, tags and notes, then by the words read in the
// pictures, then by how the pictures look; ranked, listed as text lines and
// records.
#pragma once

#include "VitrineCore/Content/ContentSearch.h"
#include "VitrineCore/Model.h"
#include "vitrine-mcp/Json.h"
#include "vitrine-mcp/Snapshot.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vitrine::mcp {

// At or above it a look result "looks like it"; below, it "might".
inline constexpr float strongLook = 0.21f;

// The picture side of a search: the content index and the look models.
class PictureSource {
public:
    using Words = std::unordered_map<std::int64_t, std::string>; // key -> folded picture words
    using Scored = std::pair<std::int64_t, float>;
    using Allowed = std::function<bool(std::int64_t)>;

    virtual ~PictureSource() = default;
    // Whether a content index is there (may load it); false skips the stage.
    virtual bool ready() = 0;
    virtual Words words() = 0;
    // Whether the look models could be loaded.
    virtual bool modelsFound() = 0;
    // At most `limit` keys that `allowed` accepts, best look score first.
    virtual std::vector<Scored> look(std::string_view text, int limit, const Allowed& allowed) = 0;
};

// Lower-case type name (and its aliases) to kind.
const std::unordered_map<std::string, Kind>& kindNames();

// Seconds at 00:00 UTC of the "YYYY-MM-DD" that a text starts with.
std::optional<std::int64_t> parseDay(const Json* value);

// Throws Failure for a bad type, colour or collection and for no query and
// no filter. `pictures` may be null (no picture stage).
Json search(const Json& arguments, const Snapshot& snapshot, PictureSource* pictures,
            const LookCut& cut = {});

} // namespace vitrine::mcp
