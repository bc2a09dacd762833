#include "VitrineCore/Connector.h"

#include <unordered_set>
#include <utility>

namespace vitrine {
namespace {

// The connector's workspace: "work", then the current one, then the list in
// order; the first that does not show personal files only.
Workspace chooseWorkspace(const Workspaces& all) {
    const auto notOnly = [](const Workspace& w) { return w.personal != Workspace::Personal::only; };
    if (auto work = all[Workspace::workID]; work && notOnly(*work)) return *work;
    if (notOnly(all.current())) return all.current();
    for (const auto& w : all.list()) {
        if (notOnly(w)) return w;
    }
    return Workspaces::starters(true).front();
}

} // namespace

ConnectorFilter::ConnectorFilter(const ConnectorSettings& settings, std::unordered_map<std::int64_t, std::uint8_t> flags)
    : flags_(std::move(flags)) {
    if (settings.workspaces && !Workspaces::readsWhole(*settings.workspaces)) return;

    const Workspaces all = Workspaces::load(settings.workspaces, std::nullopt, true);
    Workspace scope = chooseWorkspace(all);
    scope.personal = Workspace::Personal::hide;
    scope.hideNSFW = true;
    // Any workspace's left-out folders stay out of the assistant's view.
    scope.excludedNames.clear();
    for (const auto& w : all.list()) {
        scope.excludedNames.insert(scope.excludedNames.end(), w.excludedNames.begin(), w.excludedNames.end());
    }

    std::unordered_set<std::int64_t> children, nsfw;
    for (const auto& [key, bits] : flags_) {
        if (bits & Privacy::child) children.insert(key);
        if (bits & Privacy::nsfw) nsfw.insert(key);
    }
    scope_.emplace(std::move(scope), settings.rules, settings.disabledRoots, std::move(children), std::move(nsfw));
}

bool ConnectorFilter::allows(const Item& item) const {
    if (!scope_) return false;
    if (item.kind == Kind::image || item.kind == Kind::video) {
        constexpr std::uint8_t both = Privacy::checked | Privacy::nsfwChecked;
        const auto it = flags_.find(item.thumbKey());
        if (it == flags_.end() || (it->second & both) != both) return false;
    }
    return scope_->allows(item);
}

} // namespace vitrine
