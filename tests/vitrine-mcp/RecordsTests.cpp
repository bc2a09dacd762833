// The text line and record of a file, and the lookup of a tool's path.
#include "vitrine-mcp/Failure.h"
#include "vitrine-mcp/Records.h"

#include <gtest/gtest.h>

namespace vitrine::mcp {
namespace {

TEST(Records, SizeTexts) {
    // Units are powers of ten. Kilobytes are cut down (1999 gives 1 KB) with 1 KB as the least,
    // even for 0 or a negative size. From 1000000 on, megabytes are rounded to one decimal, so
    // 1260000 gives 1.3 MB, and there is no larger unit.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "1 KB"},          {1999, "1 KB"},           {2000, "2 KB"},          {999999, "999 KB"},
        {1000000, "1.0 MB"}, {1260000, "1.3 MB"},      {-5, "1 KB"},            {5'000'000'000, "5000.0 MB"},
    };
    for (auto [bytes, text] : cases) EXPECT_EQ(mb(bytes), text) << bytes;
}

TEST(Records, ColourNamesAndDays) {
    // The top bit names no colour by itself. The names belong to the low twelve bits: 0x8003 has
    // bits 0 and 1 set, red and orange, and bit 11 is white.
    EXPECT_TRUE(colourNames(0x8000).empty());
    EXPECT_EQ(colourNames(0x8003), (std::vector<std::string>{"red", "orange"}));
    EXPECT_EQ(colourNames(0x0fff).size(), 12u);
    EXPECT_EQ(colourNames(0x0800), (std::vector<std::string>{"white"}));

    EXPECT_EQ(isoDay(0), "1970-01-01");
    // One second before midnight UTC and midnight itself, so the day must not depend on the local
    // time zone. Times before 1970 round down: -1 is still the last day of 1969.
    EXPECT_EQ(isoDay(1735689599), "2024-12-31");
    EXPECT_EQ(isoDay(1735689600), "2025-01-01");
    EXPECT_EQ(isoDay(951782400), "2000-02-29");
    EXPECT_EQ(isoDay(-1), "1969-12-31");
}

TEST(Records, MatchesRoundTripTheirRawTexts) {
    for (auto m : {Match::name, Match::folder, Match::tagOrNote, Match::text, Match::look, Match::weakLook})
        EXPECT_EQ(matches::fromRaw(matches::rawText(m)), m);
    // A text that belongs to no match gives none instead of some default.
    EXPECT_EQ(matches::fromRaw("looks like"), std::nullopt);
}

// Two files at the opposite ends: a design with no user data, at index 0, and a rated, tagged,
// online-only image at index 1. The tests address them by these positions.
class RecordsOfFiles : public ::testing::Test {
protected:
    void SetUp() override {
        snapshot.add({1, "/home/ann/Desktop/Logo.PSD", 1'260'000, 1735689600, Kind::design, false}, "Desktop");
        snapshot.add({2, "/home/ann/CloudStorage/GoogleDrive-a/beach.jpg", 2500, 1700000000, Kind::image, true}, "Drive");
        snapshot.meta["/home/ann/CloudStorage/GoogleDrive-a/beach.jpg"] = Meta{4, {"alpha", "beta"}, "for the deck"};
        // An entry with nothing in it must read the same as having no entry.
        snapshot.meta["/home/ann/Desktop/Logo.PSD"] = Meta{0, {}, ""};
        // The key comes from the stored item, so the image has to be added first.
        snapshot.colors[snapshot.recs[1].item.thumbKey()] = 0x8003;
    }
    Snapshot snapshot;
};

TEST_F(RecordsOfFiles, AFileWithoutUserDataHasOnlyTheFixedKeys) {
    const Rec& logo = snapshot.recs[0];
    // Rating, tags, note and colours are left out altogether rather than given as zero or empty.
    // The extension is in lower case although the name ends in .PSD.
    Json expected = Json::parse(R"({"name":"Logo.PSD","path":"/home/ann/Desktop/Logo.PSD","type":"Design",
        "extension":"psd","size":"1.3 MB","modified":"2025-01-01","source":"Desktop","online_only":false})");
    EXPECT_EQ(describe(logo, snapshot), expected);
    expected["matched"] = "name";
    EXPECT_EQ(describe(logo, snapshot, Match::name), expected);
    // A name match adds no part to the line.
    EXPECT_EQ(line(logo, snapshot, Match::name),
              "- Logo.PSD  (Design \u00b7 1.3 MB \u00b7 modified 2025-01-01 \u00b7 Desktop)\n  /home/ann/Desktop/Logo.PSD");
}

TEST_F(RecordsOfFiles, AnOnlineOnlyRatedTaggedImage) {
    const Rec& beach = snapshot.recs[1];
    EXPECT_EQ(line(beach, snapshot),
              "- beach.jpg  (Image \u00b7 2 KB \u00b7 modified 2023-11-14 \u00b7 Drive \u00b7 online-only \u00b7 "
              "\u26054 \u00b7 tags: alpha, beta)\n  /home/ann/CloudStorage/GoogleDrive-a/beach.jpg");
    // The match goes between the source and the online-only mark; the other parts keep their
    // places.
    EXPECT_EQ(line(beach, snapshot, Match::weakLook),
              "- beach.jpg  (Image \u00b7 2 KB \u00b7 modified 2023-11-14 \u00b7 Drive \u00b7 matched: might look like "
              "it \u00b7 online-only \u00b7 \u26054 \u00b7 tags: alpha, beta)\n  "
              "/home/ann/CloudStorage/GoogleDrive-a/beach.jpg");
    // The note and the colours appear in the record but not in the text line, and the rating is a
    // number here instead of a star.
    Json record = describe(beach, snapshot, Match::text);
    EXPECT_EQ(record["online_only"], true);
    EXPECT_EQ(record["rating"], 4);
    EXPECT_EQ(record["tags"], Json::parse(R"(["alpha","beta"])"));
    EXPECT_EQ(record["note"], "for the deck");
    EXPECT_EQ(record["colours"], Json::parse(R"(["red","orange"])"));
    EXPECT_EQ(record["matched"], "words or labels in the picture");
}

TEST_F(RecordsOfFiles, ToolPathsMustNameAVisibleFileExactly) {
    // Compares addresses: record() returns a reference to the snapshot's own entry, not a copy, so
    // it is valid no longer than that entry.
    EXPECT_EQ(&record(Json{{"path", "/home/ann/Desktop/Logo.PSD"}}, snapshot), &snapshot.recs[0]);
    auto message = [&](const Json& arguments) {
        try {
            record(arguments, snapshot);
        } catch (const Failure& failure) {
            return failure.message();
        }
        // Stands for a path that was accepted, which makes every comparison below fail.
        return std::string("found");
    };
    const std::string notHere = "That path isn't in the vitrine (or it's a private file). Use search_files to find it.";
    EXPECT_EQ(message(Json::object()), "Missing path.");
    EXPECT_EQ(message(Json{{"path", 3}}), "Missing path.");
    // The path isn't tidied before the lookup: a closing slash, other letter case or a leading
    // space each miss. The message is the same for unknown and private files, so it doesn't tell
    // which it was.
    EXPECT_EQ(message(Json{{"path", "/home/ann/Desktop/Logo.PSD/"}}), notHere);
    EXPECT_EQ(message(Json{{"path", "/home/ann/desktop/logo.psd"}}), notHere);
    EXPECT_EQ(message(Json{{"path", " /home/ann/Desktop/Logo.PSD"}}), notHere);
}

} // namespace
} // namespace vitrine::mcp
