// Choosing the workspace the library is seen through.
#include "Vitrine/Model/AppModel.h"

namespace quorvane {

void AppModel::switchWorkspace(const std::string& id) {
    setMenu(std::nullopt);
    vitrine::Workspaces spaces = stored_.spaces;
    spaces.select(id); // an unknown id leaves the current one
    setSpaces(std::move(spaces));
}

void AppModel::showWorkspaceSettings(const OptionalPath& id) {
    setMenu(std::nullopt);
    if (paletteOpen_) setPaletteOpen(false);
    setEditingWorkspace(id ? *id : stored_.spaces.currentID());
}

} // namespace quorvane
