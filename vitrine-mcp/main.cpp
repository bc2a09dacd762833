// vitrine-mcp: the connector an assistant's client starts; it speaks the
// Model Context Protocol over standard input and output.
#include "vitrine-mcp/Models.h"
#include "vitrine-mcp/SelfTest.h"
#include "vitrine-mcp/Server.h"
#include "vitrine-mcp/Stdio.h"

#include <csignal>
#include <exception>
#include <string>
#include <unistd.h>
#include <vector>

using namespace vitrine::mcp;

int main(int argc, char** argv) {
    // A client that stops reading ends us through EPIPE, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    try {
        ProtocolOutput output = ProtocolOutput::takeOver();
        std::optional<std::string> models = findClipModels();
        (void)models;

        Server server;
        if (auto query = selfTestQuery(arguments)) {
            runSelfTest(server, *query, output);
            return 0;
        }
        LineReader input(STDIN_FILENO);
        server.run(input, output);
    } catch (const std::exception& error) {
        log(error.what());
        return 1;
    }
    return 0;
}
