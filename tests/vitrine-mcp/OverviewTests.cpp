// The overview's counts and text over snapshots built in memory.
#include "vitrine-mcp/Overview.h"

#include <gtest/gtest.h>

namespace vitrine::mcp {
namespace {

// Ids count up from 1 with the number of records; size and date are fixed, as the overview doesn't
// show them.
void add(Snapshot& s, const std::string& path, Kind kind, bool cloud, const std::string& label) {
    s.add(Item{static_cast<std::int64_t>(s.recs.size() + 1), path, 1000, 0, kind, cloud}, label);
}

std::string textOf(const Json& result) { return result["content"][0]["text"].get<std::string>(); }

TEST(Overview, AnEmptySnapshot) {
    // With nothing to list, Sources and Types end after the colon and a space, while tags and
    // collections say "none yet". The record keeps all its keys, with empty objects.
    Json result = overview(Snapshot{});
    EXPECT_EQ(textOf(result),
              "0 files (0 online-only in Google Drive). 0 files are kept out of this connector (personal, excluded, "
              "explicit or not yet checked).\nSources: \nTypes: \nTags: none yet\nCollections: none yet");
    EXPECT_EQ(result["structuredContent"], Json::parse(R"({"files":0,"online_only":0,"by_source":{},"by_type":{},
        "tags":{},"collections":{}})"));
}

TEST(Overview, CountsSourcesTypesTagsAndCollections) {
    Snapshot s;
    for (int i = 0; i < 1200; ++i) {
        // Gives 150 images, 40 designs (150 to 189) and 1010 documents. The labels split
        // differently, at 1000, so a mix-up of the two groupings would show.
        Kind kind = i < 150 ? Kind::image : i < 190 ? Kind::design : Kind::document;
        add(s, "/f/" + std::to_string(i), kind, i < 30, i < 1000 ? "Documents" : "Drive");
    }
    s.hidden = 45;
    // One file with both spellings: each counts on its own, and with /f/2 that makes logo 2 and
    // Logo 1.
    s.meta["/f/1"] = Meta{0, {"Logo", "logo"}, ""};
    s.meta["/f/2"] = Meta{0, {"logo"}, ""};
    // Has no record in the snapshot, so logo stays at 2 and "secret" must not appear at all.
    s.meta["/gone"] = Meta{0, {"logo", "secret"}, ""}; // hidden or no longer indexed
    // Added before Alpha and smaller, yet the list is by name, so Alpha comes first.
    s.collections["Zeta"] = {"/f/1"};
    s.collections["Alpha"] = {"/f/1", "/f/2"};

    Json result = overview(s);
    EXPECT_EQ(textOf(result),
              "1200 files (30 online-only in Google Drive). 45 files are kept out of this connector (personal, "
              "excluded, explicit or not yet checked).\nSources: Documents 1000, Drive 200\n"
              "Types: Documents 1010, Image 150, Design 40\nTags: logo (2), Logo (1)\n"
              "Collections: Alpha (2), Zeta (1)");
    const Json& st = result["structuredContent"];
    EXPECT_EQ(st["files"], 1200);
    EXPECT_EQ(st["online_only"], 30);
    EXPECT_EQ(st["by_source"], Json::parse(R"({"Documents":1000,"Drive":200})"));
    EXPECT_EQ(st["by_type"], Json::parse(R"({"Documents":1010,"Image":150,"Design":40})"));
    EXPECT_EQ(st["tags"], Json::parse(R"({"logo":2,"Logo":1})"));
    EXPECT_EQ(st["collections"], Json::parse(R"({"Alpha":2,"Zeta":1})"));
}

TEST(Overview, ListsOnlyTheFiftyMostUsedTags) {
    Snapshot s;
    for (int i = 0; i < 60; ++i) {
        std::string path = "/t/" + std::to_string(i);
        add(s, path, Kind::image, false, "Desktop");
        // Tag i is used by i + 1 files: the ten least used drop out.
        for (int j = 0; j <= i; ++j) s.meta["/t/" + std::to_string(j)].tags.push_back("tag" + std::to_string(i));
    }
    Json result = overview(s);
    const Json& tags = result["structuredContent"]["tags"];
    EXPECT_EQ(tags.size(), 50u);
    // The cut falls between tag9, on 10 files, and tag10, on 11. No two tags are equally used, so
    // the result doesn't hang on how ties are broken.
    EXPECT_FALSE(tags.contains("tag9"));
    EXPECT_EQ(tags["tag10"], 11);
    EXPECT_EQ(tags["tag59"], 60);
    EXPECT_EQ(textOf(result).find("tag9 "), std::string::npos);
    EXPECT_NE(textOf(result).find("Tags: tag59 (60), tag58 (59)"), std::string::npos);
}

} // namespace
} // namespace vitrine::mcp
