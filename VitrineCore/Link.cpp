/*
 * Builds the links that ask for a file to be shown, takes them apart again and names the socket
 * that receives them. Strings go in and come out without shared state.
 */
#include "VitrineCore/Link.h"

#include "Platform/Paths.h"
#include "Platform/Url.h"
#include "VitrineCore/Brand.h"

namespace vitrine::links {

std::string showURL(std::string_view path) {
    return std::string(Brand::urlScheme) + "://show?path=" + platform::percentEncode(path, "/");
}

std::optional<std::string> showPath(std::string_view url) {
    auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    std::string_view rest = url.substr(colon + 1);
    if (!rest.starts_with("//")) return std::nullopt;
    rest.remove_prefix(2);
    // Checked before the query is split, so a fragment is refused wherever it stands.
    if (rest.find('#') != std::string_view::npos) return std::nullopt;
    auto question = rest.find('?');
    std::string_view authority = rest.substr(0, question);
    if (authority != "show") return std::nullopt; // no path, port or user either
    if (question == std::string_view::npos) return std::nullopt;
    std::string_view query = rest.substr(question + 1);
    while (true) {
        auto amp = query.find('&');
        std::string_view item = query.substr(0, amp);
        auto eq = item.find('=');
        // The first "path" item decides. In "show?x=1&path=/a%20b" the first round skips "x=1" and
        // the second returns "/a b"; a bare "path" without "=" gives none.
        if (item.substr(0, eq) == "path") {
            if (eq == std::string_view::npos) return std::nullopt;
            return platform::percentDecode(item.substr(eq + 1));
        }
        if (amp == std::string_view::npos) return std::nullopt;
        query.remove_prefix(amp + 1);
    }
}

std::string socketPath() {
    const std::string runtime = platform::paths::runtimeDir();
    return runtime.empty() ? std::string() : runtime + "/" + std::string(Brand::bundleID) + ".sock";
}

} // namespace vitrine::links
