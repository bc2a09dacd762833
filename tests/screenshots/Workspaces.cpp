// The workspace picker open over the window, and the workspace settings with
// a client workspace's editor and its sources.
#include "tests/screenshots/WindowScene.h"

#include "Vitrine/Model/AppModel.h"
#include "tests/Vitrine/support/ModelProbe.h"

namespace quorvane::screenshots {
namespace {

// Two more workspaces beside the starters: one on a client folder, one empty-named.
void addClients(WindowStage& s) {
    vitrine::Workspaces spaces = s.model.scope().spaces();
    vitrine::Workspace client;
    client.id = "client";
    client.name = "Acme launch";
    client.colour = vitrine::Workspace::Colour::orange;
    client.allSources = false;
    client.sources = {s.library + "/Clients"};
    client.personal = vitrine::Workspace::Personal::hide;
    client.hiddenKinds = {static_cast<std::int64_t>(vitrine::Kind::video)};
    client.excludedNames = {"node_modules", "Archive"};
    spaces.add(client);
    vitrine::Workspace print;
    print.id = "print";
    print.name = "Print shop";
    print.colour = vitrine::Workspace::Colour::purple;
    spaces.add(print);
    s.model.scope().setSpaces(spaces);
}

const Add picker{windowScene("workspaces-picker", {.stage = [](WindowStage& s) {
                                                      addClients(s);
                                                      s.model.navigation().setMenu(AppModel::DropMenu::workspace);
                                                  },
                                                  .ready = [](WindowStage& s) {
                                                      // The counts once the library's sources are known.
                                                      const auto& counts = s.model.counts().workspaceCounts();
                                                      if (counts.contains("print") && counts.at("print") > 0) return true;
                                                      // The menu was opened before the library had its files.
                                                      if (!s.model.indexing().running()) s.model.countWorkspaces();
                                                      return false;
                                                  }})};

const Add settings{
    windowScene("workspaces-settings", {.stage =
                                            [](WindowStage& s) {
                                                addClients(s);
                                                s.model.showWorkspaceSettings("client");
                                            },
                                        .ready = [](WindowStage& s) { return !s.model.counts().allSources().empty(); },
                                        .size = {1280, 860}})};

} // namespace
} // namespace quorvane::screenshots
