// The application's show link: what the connector writes, the program reads.
#include "VitrineCore/Link.h"

#include <gtest/gtest.h>

namespace vitrine {
namespace {

// The paths hold characters with a meaning of their own in a URL, a nested query, an empty text
// and control characters; each must come back byte for byte.
TEST(Link, PathsSurviveTheRoundTrip) {
    for (const char* path : {"/home/ann/Desktop/logo final.psd", "/a&b=c/#1/100%/x+y.ai", "/Bilder/Café ümlaut/日本.png",
                             "/q?path=/etc/passwd&path=x", "", "/tab\there/\nline"}) {
        std::string url = links::showURL(path);
        EXPECT_TRUE(url.starts_with("vorlkvitrine://show?path=")) << url;
        // The prefix up to "path=" is 25 characters long, so the search covers just the encoded
        // path. A bare & would end the item and a bare # would start a fragment.
        EXPECT_EQ(url.find_first_of(" #&+\n", 25), std::string::npos) << url;
        EXPECT_EQ(links::showPath(url), path) << url;
    }
    EXPECT_EQ(links::showURL("/a b/c"), "vorlkvitrine://show?path=/a%20b/c");
}

// The host must be exactly "show", a plus sign stays a plus, and "path=" gives an empty path while
// "path" without the equals sign gives none. A fragment or a cut-off escape such as %2 voids the
// link.
TEST(Link, ReadingTakesTheFirstPathItemOfAShowLink) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"vorlkvitrine://show?path=/a+b", "/a+b"},
        {"vorlkvitrine://show?x=1&path=/a&path=/b", "/a"},
        {"vorlkvitrine://show?path=", ""},
        {"vorlkvitrine://show?path", std::nullopt},
        {"vorlkvitrine://show?paths=/a", std::nullopt},
        {"vorlkvitrine://show", std::nullopt},
        {"vorlkvitrine://Show?path=/a", std::nullopt},
        {"vorlkvitrine://open?path=/a", std::nullopt},
        {"vorlkvitrine://show:80?path=/a", std::nullopt},
        {"vorlkvitrine://show?path=/a#frag", std::nullopt},
        {"vorlkvitrine://show?path=/a%2", std::nullopt},
        {"vorlkvitrine:show?path=/a", std::nullopt},
        {"not a link", std::nullopt},
    };
    for (const auto& [url, path] : cases) EXPECT_EQ(links::showPath(url), path) << url;
}

} // namespace
} // namespace vitrine
