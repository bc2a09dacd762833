// The command-line self-test: a search and the overview, printed as text.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vitrine::mcp {

class Server;
class ProtocolOutput;

// The self-test's query when the arguments ask for one: the argument after
// the first "--selftest", "logo" when there is none. None: no self-test.
std::optional<std::string> selfTestQuery(const std::vector<std::string>& arguments);

void runSelfTest(Server& server, const std::string& query, ProtocolOutput& output);

} // namespace vitrine::mcp
