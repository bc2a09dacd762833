/*
 * Builds one strict workspace filter from the stored settings and answers through it for single
 * items and whole lists. scopeOf picks a workspace and tightens it, or gives none, and then each
 * allows rejects what it is asked about. Images and videos must also carry both check bits, taken
 * from the table or from the caller, depending on the overload.
 */
#include "VitrineCore/Connector.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace vitrine {
namespace {

constexpr std::uint8_t bothChecks = Privacy::checked | Privacy::nsfwChecked;

bool needsBothChecks(Kind kind) { return kind == Kind::image || kind == Kind::video; }

// The connector's workspace: "work", then the current one, then the list in
// order; the first that does not show personal files only.
Workspace chooseWorkspace(const Workspaces& all) {
    const auto notOnly = [](const Workspace& w) { return w.personal != Workspace::Personal::only; };
    if (auto work = all[Workspace::workID]; work && notOnly(*work)) return *work;
    if (notOnly(all.current())) return all.current();
    for (const auto& w : all.list()) {
        if (notOnly(w)) return w;
    }
    // Reached when each listed workspace shows personal files only; the first starter then stands
    // in.
    return Workspaces::starters(true).front();
}

} // namespace

ConnectorFilter::ConnectorFilter(const ConnectorSettings& settings, std::unordered_map<std::int64_t, std::uint8_t> flags)
    : flags_(std::move(flags)) {
    sortedFlags_.reserve(flags_.size());
    for (const auto& entry : flags_)
        if (entry.second != 0) sortedFlags_.push_back(entry);
    std::sort(sortedFlags_.begin(), sortedFlags_.end());
    std::unordered_set<std::int64_t> children, nsfw;
    // The two sets repeat the child and explicit bits of the table, so the scope can judge an item
    // that comes without its flags.
    for (const auto& [key, bits] : flags_) {
        if (bits & Privacy::child) children.insert(key);
        if (bits & Privacy::nsfw) nsfw.insert(key);
    }
    scope_ = scopeOf(settings, std::move(children), std::move(nsfw));
}

// The table stays empty here, so allows(item) would reject every image and video.
ConnectorFilter::ConnectorFilter(const ConnectorSettings& settings) : scope_(scopeOf(settings, {}, {})) {}

std::optional<WorkspaceFilter> ConnectorFilter::scopeOf(const ConnectorSettings& settings,
                                                        std::unordered_set<std::int64_t> children,
                                                        std::unordered_set<std::int64_t> nsfw) {
    // An absent list is fine and goes on to load; one that is stored but does not read whole
    // leaves no scope, since folders it excludes could otherwise slip through.
    if (settings.workspaces && !Workspaces::readsWhole(*settings.workspaces)) return std::nullopt;

    const Workspaces all = Workspaces::load(settings.workspaces, std::nullopt, true);
    Workspace scope = chooseWorkspace(all);
    // These override whatever the chosen workspace says, so its own settings cannot loosen the
    // filter.
    scope.personal = Workspace::Personal::hide;
    scope.hideNSFW = true;
    // Any workspace's left-out folders stay out of the assistant's view.
    scope.excludedNames.clear();
    for (const auto& w : all.list()) {
        scope.excludedNames.insert(scope.excludedNames.end(), w.excludedNames.begin(), w.excludedNames.end());
    }
    return WorkspaceFilter(std::move(scope), settings.rules, settings.disabledRoots, std::move(children),
                           std::move(nsfw));
}

bool ConnectorFilter::allows(const Item& item) const {
    if (!scope_) return false;
    if (needsBothChecks(item.kind)) {
        const auto it = flags_.find(item.thumbKey());
        // One check alone is not enough: a picture with only Privacy::checked set is rejected, as
        // is one missing from the table. Other kinds skip this test.
        if (it == flags_.end() || (it->second & bothChecks) != bothChecks) return false;
    }
    return scope_->allows(item);
}

// Uses only the bits passed in and never the table, so it works with either constructor.
bool ConnectorFilter::allows(const Item& item, std::uint8_t flags) const {
    if (!scope_) return false;
    if (needsBothChecks(item.kind) && (flags & bothChecks) != bothChecks) return false;
    return scope_->allows(item, flags);
}

std::vector<bool> ConnectorFilter::allows(const FilterList& list) const {
    if (!scope_) return std::vector<bool>(list.size(), false);
    // The scope's child and explicit sets are these same bits.
    const std::vector<std::uint8_t> bits = list.flagsByPosition(sortedFlags_);
    // The scope judges the whole list first; the loop then only turns passes into rejections and
    // never the reverse.
    std::vector<bool> out = scope_->allows(list, bits);
    for (std::size_t i = 0; i < out.size(); ++i)
        if (out[i] && needsBothChecks(list.kind(i)) && (bits[i] & bothChecks) != bothChecks) out[i] = false;
    return out;
}

} // namespace vitrine
