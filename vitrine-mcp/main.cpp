// vitrine-mcp: the connector an assistant's client starts; it speaks the
// Model Context Protocol over standard input and output and reads the
// library without ever writing it.
#include "Platform/Settings.h"
#include "VitrineCore/Brand.h"
#include "VitrineCore/Content/ClipModels.h"
#include "VitrineCore/Library/Library.h"
#include "VitrineCore/Link.h"
#include "VitrineCore/OnFirstUse.h"
#include "Platform/Launcher.h"
#include "vitrine-mcp/Content.h"
#include "vitrine-mcp/FileTools.h"
#include "vitrine-mcp/Models.h"
#include "vitrine-mcp/Records.h"
#include "vitrine-mcp/Search.h"
#include "vitrine-mcp/Overview.h"
#include "vitrine-mcp/SelfTest.h"
#include "vitrine-mcp/Server.h"
#include "vitrine-mcp/Snapshot.h"
#include "vitrine-mcp/Stdio.h"

#include <csignal>
#include <exception>
#include <string>
#include <unistd.h>
#include <vector>

using namespace vitrine;
using namespace vitrine::mcp;

// Builds the shared objects, registers a handler for each tool, then either runs one self-test
// query or serves standard input until the server returns. The handlers capture these locals by
// reference, so they may run only while the try block is active. Exit status is 0 after a normal
// end and 1 after an exception.
int main(int argc, char** argv) {
    // A client that stops reading ends us through EPIPE, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    try {
        // Comes before the library and models are set up, so anything they print to standard
        // output already goes to standard error.
        ProtocolOutput output = ProtocolOutput::takeOver();
        // The look models, loaded by the warm-up or the first look search.
        const OnFirstUse<ClipModels> clip([folder = findClipModels()] { return ClipModels::load(folder); });

        platform::Settings defaults(platform::Settings::pathFor(Brand::bundleID), platform::Settings::Mode::readOnly);
        Snapshot snapshot(Library::defaultDirectory() + "/library.sqlite", AppPaths::caches() + "/thumbs", defaults);
        ContentIndex::Setup looks;
        looks.models = clip.getter();
        // Reads thumbDir from the snapshot, so the snapshot has to be built first.
        Content content(snapshot.thumbDir, platform::systemClock(), looks);
        ContentPictures pictures(content, clip.getter());
        WarmUp warmUp(clip.getter());

        Server server({.refresh = [&] { snapshot.refreshIfNeeded(); }, .connected = [&] { warmUp.connected(defaults); }});
        platform::SystemProcessRunner runner;
        platform::Desktop desktop(runner);
        FileActions actions(desktop, links::socketPath());
        using Action = FileActions::Action;
        server.addTool("search_files", [&](const Json& a) { return search(a, snapshot, &pictures); });
        server.addTool("get_file", [&](const Json& a) { return getFile(a, snapshot); });
        // record() is an argument and so finishes before the action starts; if it throws, nothing
        // is shown.
        server.addTool("show_in_vitrine", [&](const Json& a) { return actions.showInVitrine(record(a, snapshot)); });
        server.addTool("reveal_file",
                       [&](const Json& a) { return actions.run(Action::reveal, "revealed", record(a, snapshot)); });
        server.addTool("open_file", [&](const Json& a) { return actions.run(Action::open, "opened", record(a, snapshot)); });
        // Ignores its arguments, in line with the empty schema in the tool table.
        server.addTool("library_overview", [&](const Json&) { return overview(snapshot); });

        // Checked after registration so the self-test has the full set of tools, and before the
        // line reader exists.
        if (auto query = selfTestQuery(arguments)) {
            runSelfTest(server, *query, output);
            return 0;
        }
        LineReader input(STDIN_FILENO);
        server.run(input, output);
    } catch (const std::exception& error) {
        // By now unwinding has destroyed the objects of the try block, including the protocol
        // output, so the message goes to standard error.
        log(error.what());
        return 1;
    }
    return 0;
}
