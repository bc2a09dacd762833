// The application link "vorlkvitrine://show?path=<path>": made by the
// connector, read by the desktop program. One encoding both sides keep.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vitrine::links {

// The link that asks the program to show the file; every byte of the path
// but letters, digits, "-._~" and "/" is percent-encoded, so spaces, "&",
// "=", "#", "%", "+" and non-ASCII names survive.
std::string showURL(std::string_view path);

// The path of a show link, decoded and nothing else ("+" stays a plus):
// host exactly "show", the first query item named "path" with a value.
// None for anything else (no host, another host, no such item, a bad
// escape, a fragment).
std::optional<std::string> showPath(std::string_view url);

// Where the running program takes links, one a line:
// $XDG_RUNTIME_DIR/co.vorlk.vitrine.sock; empty without a runtime folder.
std::string socketPath();

} // namespace vitrine::links
