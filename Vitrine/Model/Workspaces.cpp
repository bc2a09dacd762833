// Choosing, adding, deleting and counting the workspaces the library is seen
// through, and the texts every workspace view shows.
#include "Vitrine/Model/AppModel.h"

#include "Vitrine/Model/Grid.h"
#include "Vitrine/Model/Windows.h"
#include "VitrineCore/Privacy.h"

#include <QLocale>
#include <QUuid>

#include <algorithm>
#include <string>

namespace quorvane {

// An empty name counts as blank too, since all_of over no characters is true. The stored name
// stays as it is, and a name with other characters comes back with its outer spaces kept.
std::string shownName(const vitrine::Workspace& workspace) {
    const bool blank = std::ranges::all_of(workspace.name, [](char c) { return c == ' ' || c == '\t'; });
    return blank ? std::string("Untitled") : workspace.name;
}

// Changes a copy and hands it back through setSpaces, as adding and deleting do, so the scope
// takes the new list in one step.
void AppModel::switchWorkspace(const std::string& id) {
    navigation_.setMenu(std::nullopt);
    vitrine::Workspaces spaces = scope_.spaces_;
    spaces.select(id); // an unknown id leaves the current one
    scope_.setSpaces(std::move(spaces));
}

// Without an id the settings open on the current workspace. The menu, the palette and the focus
// viewer are closed first, so none of them is left open over the settings.
void AppModel::showWorkspaceSettings(const OptionalPath& id) {
    navigation_.setMenu(std::nullopt);
    if (navigation_.paletteOpen_) navigation_.setPaletteOpen(false);
    if (navigation_.focusing_) exitFocus();
    navigation_.setEditingWorkspace(id ? *id : scope_.spaces_.currentID());
    if (windows_) windows_->activateMain();
}

void AppModel::closeWorkspaceSettings() {
    navigation_.setEditingWorkspace(std::nullopt);
    grid_->takeKeyboard();
}

void AppModel::addWorkspace() {
    // A reference into the scope's own list, so it may be read only before setSpaces replaces that
    // list below.
    const auto& list = scope_.spaces_.list();
    const auto taken = [&](const std::string& name) {
        return std::ranges::any_of(list, [&](const vitrine::Workspace& w) { return w.name == name; });
    };
    std::string name = "New workspace";
    // Takes the lowest free number: beside "New workspace" and "New workspace 3" the new one is
    // "New workspace 2".
    for (int counter = 2; taken(name); ++counter) name = "New workspace " + std::to_string(counter);

    // Red stays when the whole palette is in use. A workspace that shows an icon does not use up
    // its colour.
    vitrine::Workspace::Colour colour = vitrine::Workspace::Colour::red;
    for (const vitrine::Workspace::Colour c : vitrine::workspaceColours::allCases) {
        const bool used = std::ranges::any_of(list, [c](const vitrine::Workspace& w) { return !w.icon && w.colour == c; });
        if (!used) {
            colour = c;
            break;
        }
    }

    vitrine::Workspace made;
    made.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    made.name = std::move(name);
    made.colour = colour;
    made.allSources = true;
    made.personal = vitrine::Workspace::Personal::hide;
    made.hideNSFW = true;
    // Copied before `made` is moved into the list, because the settings are opened by this id
    // afterwards.
    const std::string id = made.id;

    vitrine::Workspaces spaces = scope_.spaces_;
    spaces.add(std::move(made));
    scope_.setSpaces(std::move(spaces));
    showWorkspaceSettings(id);
}

void AppModel::deleteWorkspace(const vitrine::Workspace& workspace) {
    // The last workspace cannot be deleted, and in that case no question is asked.
    if (scope_.spaces_.list().size() < 2) return;
    const bool yes = alerts_.confirm({.text = "Delete the workspace \u201c" + workspace.name + "\u201d?",
                                      .informative = "Only the workspace goes. Your files, folders and collections "
                                                     "stay as they are.",
                                      .accept = "Delete Workspace"});
    if (!yes) return;
    vitrine::Workspaces spaces = scope_.spaces_;
    spaces.remove(workspace.id);
    scope_.setSpaces(std::move(spaces));
    // Read after setSpaces, so the settings move to whichever workspace is current once this one
    // is gone.
    navigation_.setEditingWorkspace(scope_.spaces_.currentID());
}

// Counts off the main thread over captured copies of the filters and a shared hold on the items.
// The generation, list and items noted here are compared again when the counts come back.
void AppModel::countWorkspaces() {
    const std::int64_t generation = scopeGeneration_;
    const std::vector<vitrine::Workspace> list = scope_.spaces_.list();
    struct Target {
        std::string id;
        vitrine::WorkspaceFilter filter;
    };
    std::vector<Target> targets;
    for (const vitrine::Workspace& w : list) {
        // The two kinds skipped here are those for which workspaceSubtitle returns a fixed text
        // without a count.
        if (w.personal == vitrine::Workspace::Personal::only) continue;
        if (w.id == vitrine::Workspace::workID && w.allSources) continue;
        targets.push_back({w.id, workspaceFilter(w, false)});
    }
    offMain(
        [items = allItems_, targets = std::move(targets)] {
            WorkspaceCounts counts;
            for (const Target& t : targets)
                counts[t.id] = std::ranges::count_if(*items, [&](const vitrine::Item& i) { return t.filter.allows(i); });
            return counts;
        },
        [this, generation, list, counted = allItems_](WorkspaceCounts counts) {
            // Counted over another list of workspaces, scope or items: not shown.
            if (generation != scopeGeneration_ || list != scope_.spaces_.list() || counted != allItems_) return;
            // Replaces the whole map, so counts of deleted or skipped workspaces do not linger.
            counts_.put(counts_.workspaceCounts_, std::move(counts), &Counts::workspaceCountsChanged);
        });
}

namespace {

std::string labelOf(const SourceInfo& source) {
    return source.kind == "drive" ? "Google Drive \u00b7 " + source.label : source.label;
}

} // namespace

// Names a path by its source, then by the folders below it. With sources "/a" and "/a/b", the path
// "/a/b/c/d" gives the label of "/a/b" followed by " / c / d".
std::string AppModel::sourceName(const std::string& path) const {
    const auto exact = std::ranges::find(counts_.allSources_, path, &SourceInfo::path);
    if (exact != counts_.allSources_.end()) return labelOf(*exact);
    const SourceInfo* inner = nullptr;
    // The longest enclosing source wins. The added "/" keeps "/ab" from counting as inside "/a".
    for (const SourceInfo& s : counts_.allSources_)
        if (path.starts_with(s.path + "/") && (inner == nullptr || s.path.size() > inner->path.size())) inner = &s;
    if (inner == nullptr) return std::string(vitrine::fileName(path));
    std::string name = labelOf(*inner);
    std::string_view rest = std::string_view(path).substr(inner->path.size() + 1);
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        // Empty parts, from a doubled or trailing slash, add nothing to the name.
        if (!part.empty()) name += " / " + std::string(part);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    return name;
}

// Three sources read as the first one's name and " + 2 more". The file count follows once
// countWorkspaces has delivered one for this id.
std::string AppModel::workspaceSubtitle(const vitrine::Workspace& w) const {
    if (w.personal == vitrine::Workspace::Personal::only) return "Personal folders only";
    if (w.id == vitrine::Workspace::workID && w.allSources) return "Starter \u00b7 rename or delete any time";
    std::string text;
    if (w.allSources) text = "All sources";
    else if (w.sources.empty()) text = "No sources";
    else if (w.sources.size() == 1) text = sourceName(w.sources.front());
    else text = sourceName(w.sources.front()) + " + " + std::to_string(w.sources.size() - 1) + " more";
    if (const auto count = counts_.workspaceCounts_.find(w.id); count != counts_.workspaceCounts_.end())
        text += " \u00b7 " + QLocale().toString(static_cast<qlonglong>(count->second)).toStdString() + " files";
    return text;
}

} // namespace quorvane
