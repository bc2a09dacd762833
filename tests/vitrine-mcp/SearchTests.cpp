// The search over a small library held in a snapshot, with a fake picture
// index and fake look models.
#include "Platform/Log.h"
#include "Platform/Text.h"
#include "vitrine-mcp/Failure.h"
#include "vitrine-mcp/Search.h"

#include <gtest/gtest.h>

namespace vitrine::mcp {
namespace {

// Runs search() over seven files held in memory and compares compact strings instead of whole JSON
// answers. The fixture fills a Snapshot, FakePictures answers the picture stages, and run() turns
// a result into record indexes with their match labels, or into a failure text. Indexes follow the
// order of the add() calls, so files a test appends continue at 7. Changes to the snapshot or the
// fake picture source stay in force for the later searches of the same test.
constexpr std::int64_t day = 86400;
// Equals 20157 * 86400, so whole multiples of day added to it land on midnight UTC.
constexpr std::int64_t mar10 = 1741564800; // 2025-03-10 00:00 UTC

// Answers from plain fields that a test may change between two searches, and records the queries
// that reach the look stage.
class FakePictures : public PictureSource {
public:
    bool ready() override { return loaded; }
    Words words() override { return text; }
    bool modelsFound() override { return models; }
    std::vector<Scored> look(std::string_view query, int limit, const Allowed& allowed) override {
        asked.emplace_back(query);
        std::vector<Scored> out;
        // Entries come back in the order the test listed them, without sorting. One that allowed()
        // refuses takes no place in the limit, so a later entry can still fill it.
        for (const auto& s : looks)
            if (static_cast<int>(out.size()) < limit && allowed(s.first)) out.push_back(s);
        return out;
    }
    bool loaded = true;
    bool models = true;
    Words text;
    std::vector<Scored> looks;
    std::vector<std::string> asked;
};

// Arguments and the files listed for them.
struct Case {
    const char* arguments;
    const char* listed;
};

class Search : public ::testing::Test {
protected:
    void SetUp() override {
        // The seven files are added newest first, so a newest-first listing reads as rising
        // indexes. File 0 is from noon on 10 March and file 1 from a minute before that day began,
        // which puts them on either side of a day filter set to 2025-03-10.
        add("/home/ann/Desktop/Client/logo-final.psd", Kind::design, mar10 + 12 * 3600, 3'000'000);
        add("/home/ann/Desktop/Client/brief.pdf", Kind::document, mar10 - 60, 50'000);
        add("/home/ann/Pictures/beach.jpg", Kind::image, mar10 - 9 * day, 800'000);
        add("/home/ann/Pictures/Sunset Grey.PNG", Kind::image, mar10 - 37 * day, 4'000'000);
        add("/home/ann/Pictures/invoice-scan.jpg", Kind::image, mar10 - 54 * day, 200'000);
        add("/home/ann/Drive/dog.jpg", Kind::image, mar10 - 99 * day, 900'000, true);
        add("/home/ann/Downloads/mockup.ai", Kind::vector, mar10 - 282 * day, 10'000);
        snapshot.meta[path(0)] = Meta{4, {"Approved"}, "For the DECK"};
        snapshot.meta[path(6)] = Meta{0, {}, ""};
        // Colours are a bit mask: the colour cases expect bit 5 to answer to blue and bit 10 to
        // Gray.
        snapshot.colors[key(2)] = 1u << 5;  // blue
        snapshot.colors[key(3)] = 1u << 10; // grey
        snapshot.collections["Pitch"] = {path(0), path(6)};
        // The space after \x1f ends the escape; a hex digit directly behind it would be read as
        // part of the number.
        pictures.text[key(4)] = "invoice \x1f harbor coffee";
        pictures.text[key(2)] = "";
        pictures.text[999] = "invoice"; // a hidden file
    }
    void add(std::string p, Kind kind, std::int64_t mtime, std::int64_t size, bool cloud = false) {
        // Ids start at 1 and rise with the record count, so no two files share one.
        Item item{static_cast<std::int64_t>(snapshot.recs.size() + 1), p, size, mtime, kind, cloud};
        // Every file gets the label Desktop, even those under Pictures. The query "harbor desktop"
        // finding nothing therefore shows that this label does not count as a place where a word
        // was found.
        snapshot.add(item, "Desktop");
    }
    std::string path(std::size_t i) const { return snapshot.recs[i].item.path; }
    std::int64_t key(std::size_t i) const { return snapshot.recs[i].item.thumbKey(); }

    // The listed indexes with their match texts, or the failure text.
    std::string run(const Json& arguments, Json* result = nullptr) {
        try {
            Json r = search(arguments, snapshot, &pictures);
            // Reached only when search() returned, so after a Failure the caller's value keeps
            // what it held before.
            if (result) *result = r;
            std::string out;
            for (const Json& file : r["structuredContent"]["files"]) {
                if (!out.empty()) out += " ";
                // at() throws for a path the snapshot lacks, so a made-up path breaks the test
                // instead of passing as some index.
                out += std::to_string(snapshot.byPath.at(file["path"].get<std::string>()));
                // Searches by filters alone carry no match text, which leaves the bare index.
                if (file.contains("matched")) out += ":" + file["matched"].get<std::string>();
            }
            return out;
        } catch (const Failure& f) {
            // The prefix keeps a failure apart from an empty string, which means that the search
            // worked and listed nothing.
            return "! " + f.message();
        }
    }
    // For searches that succeed: a Failure would leave r without any content to read.
    std::string text(const Json& arguments) {
        Json r;
        run(arguments, &r);
        return r["content"][0]["text"].get<std::string>();
    }

    Snapshot snapshot;
    FakePictures pictures;
};

// The match text names the furthest place needed to find the words. For "logo client deck", logo
// is in the name, client in the folder and deck in the note, so file 0 reads "tag or note".
// "invoice" is both in file 4's name and in its picture words, and the name wins. In "harbor
// pictures x" the x occurs in neither the path nor the words of file 4, yet the file is listed, so
// that single letter is not required.
TEST_F(Search, CasesOverTheLibrary) {
    // Unusable values act as if they were not given: "soon" filters nothing out, and a numeric
    // type beside a query of commas ends in the request for a filter. Limit 0 still lists one
    // file. In "2025-03-10T23:00:00+05:00" just the day counts; as an exact moment it would be
    // 18:00 UTC and would drop file 0 from noon.
    const Case cases[] = {
        // Filters alone: newest first, no match.
        {R"({"type": "image"})", "2 3 4 5"},
        {R"({"type": "Photos"})", "2 3 4 5"},
        {R"({"type": "image", "sort": "largest"})", "3 5 2 4"},
        {R"({"type": "image", "sort": "oldest"})", "5 4 3 2"},
        {R"({"extensions": [".PSD", "ai."]})", "0 6"},
        {R"({"colour": "Gray"})", "3"},
        {R"({"colour": "blue", "type": "image"})", "2"},
        {R"({"folder": "CLIENT"})", "0 1"},
        {R"({"folder": "logo"})", ""},
        {R"({"tag": "approved"})", "0"},
        {R"({"min_rating": 4})", "0"},
        {R"({"min_rating": 5})", ""},
        {R"({"collection": "pitch"})", "0 6"},
        // Days in UTC: the day before 00:00 is kept until its last second.
        {R"({"modified_before": "2025-03-10"})", "1 2 3 4 5 6"},
        {R"({"modified_after": "2025-03-10T23:00:00+05:00"})", "0"},
        {R"({"modified_after": "2025-03-09", "modified_before": "2025-03-10"})", "1"},
        {R"({"query": "home", "modified_after": "soon", "content": false})", "0:folder 1:folder 2:folder 3:folder "
                                                                            "4:folder 5:folder 6:folder"},
        // Words: name 3 each (+3000 when all), path 1, tags and note 2.
        {R"({"query": "logo"})", "0:name"},
        {R"({"query": "logo, Client"})", "0:folder"},
        {R"({"query": "logo client deck"})", "0:tag or note"},
        {R"({"query": "ann client", "sort": "Newest"})", "0:folder 1:folder"},
        {R"({"query": "brief client"})", "1:folder"},
        {R"({"query": "home", "limit": 0, "content": false})", "0:folder"},
        {R"({"query": "pictures", "type": "video"})", ""},
        // Words in the pictures: one found there, the rest in the path.
        {R"({"query": "harbor coffee"})", "4:words or labels in the picture"},
        {R"({"query": "harbor pictures x"})", "4:words or labels in the picture"},
        {R"({"query": "harbor desktop"})", ""},
        {R"({"query": "invoice"})", "4:name"},
        {R"({"query": "harbor", "type": "design"})", ""},
        {R"({"query": "harbor", "content": false})", ""},
        // Failures.
        {R"({"type": "designs"})", "! Unknown type \"designs\"."},
        {R"({"colour": "Beige"})", "! Unknown colour \"Beige\"."},
        {R"({"collection": "Nope"})", "! No collection called \"Nope\". Collections: Pitch"},
        {R"({})", "! Give a query or at least one filter."},
        {R"({"query": " , ,", "type": 3, "limit": "5"})", "! Give a query or at least one filter."},
    };
    // The arguments are printed with a mismatch, and the loop goes on to the next case.
    for (const Case& c : cases) EXPECT_EQ(run(Json::parse(c.arguments)), c.listed) << c.arguments;
}

// The connector's standard error is for people reading its log: a query
// logged there stays on its one line, whatever it holds.
TEST_F(Search, AQueryIsLoggedOnOneLineWithoutItsControlCharacters) {
    // The logged line reports the best look score, so the look stage needs an entry to return.
    pictures.looks = {{key(5), 0.25f}};
    platform::log::Capture capture;
    run(Json{{"query", "sunny\r\nvitrine-mcp: 0 files may be returned\u001b[1A\u0085"}});
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].target, platform::log::Line::Target::error);
    const std::string& text = lines[0].text;
    // Carriage return and line feed become two spaces, escape becomes one, and U+0085 becomes one
    // although it takes two bytes in UTF-8. The query is logged in its folded form, hence 1a for
    // 1A.
    EXPECT_TRUE(text.starts_with("vitrine-mcp: looks 'sunny  vitrine-mcp: 0 files may be returned [1a ': best")) << text;
}

TEST_F(Search, WordsMatchAsTheDesktopProgramFoldsThem) {
    add("/home/ann/Desktop/Café menu.pdf", Kind::document, mar10, 1000);            // 7
    add("/home/ann/Πελάτες/λογότυπο.ai", Kind::vector, mar10, 1000);                // 8
    // The accent is a combining mark of its own after the E, and the query "cafe" must still find
    // this file beside number 7.
    add("/home/ann/Desktop/CAFE\u0301 board.psd", Kind::design, mar10, 1000);        // 9: decomposed accent
    // Index 8 exists only once the files above are added.
    snapshot.meta[path(8)] = Meta{0, {"Ελλάδα"}, ""};
    const Case cases[] = {
        {R"({"query": "cafe"})", "7:name 9:name"},
        {R"({"query": "CAFÉ menu"})", "7:name"},
        {R"({"query": "πελατες"})", "8:folder"},
        {R"({"query": "ΛΟΓΟΤΥΠΟ"})", "8:name"},
        {R"({"query": "λογοτυπο ελλαδα"})", "8:tag or note"},
        {R"({"folder": "ΠΕΛΆΤΕΣ"})", "8"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(Json::parse(c.arguments)), c.listed) << c.arguments;
}

TEST_F(Search, ScoresAndTheLookStage) {
    // Equal words: the picture words rank after the name and folder matches.
    pictures.looks = {{key(5), 0.25f}, {key(2), 0.22f}, {key(3), 0.20f}};
    // beach.jpg, matched by name, is never offered by the look search; 0.20
    // is below the cut of 0.215.
    EXPECT_EQ(run(Json{{"query", "Beach"}}), "2:name 5:looks like it");
    // The look stage receives the whole phrase in lower case, with its comma kept in the next
    // search, not a list of words.
    EXPECT_EQ(pictures.asked.back(), "beach");
    // No path holds all the words of this phrase, so beach.jpg is not a word match now and may be
    // offered by its look. The order follows the scores, 0.25 before 0.22.
    EXPECT_EQ(run(Json{{"query", "Dog, on a Beach"}}), "5:looks like it 2:looks like it");
    EXPECT_EQ(pictures.asked.back(), "dog, on a beach");

    // With no score reaching 0.215, weaker ones are listed under a more careful label: 0.20 and
    // 0.18 appear, 0.16 does not. The same 0.20 was left out above, where better pictures were
    // found.
    pictures.looks = {{key(5), 0.20f}, {key(3), 0.18f}, {key(6), 0.16f}};
    Json result;
    EXPECT_EQ(run(Json{{"query", "sunny coast"}}, &result), "5:might look like it 3:might look like it");
    const std::string listed = result["content"][0]["text"];
    EXPECT_EQ(listed.substr(0, 20), "2 matching files:\n- ");
    EXPECT_TRUE(listed.ends_with("/home/ann/Pictures/Sunset Grey.PNG Picture matches marked \"might look like it\" "
                                 "are weak guesses: check them with get_file before suggesting them."))
        << listed;

    // The note about missing models belongs to searches that wanted picture matching; with content
    // false the next answer leaves it out and explains the word rule instead.
    pictures.models = false;
    EXPECT_EQ(text(Json{{"query", "zzz"}}),
              "No matching files. Try fewer or shorter words, or describe what's in the picture. (Matching by how "
              "pictures look is unavailable: Quorvane's picture models weren't found.)");
    EXPECT_EQ(text(Json{{"query", "zzz"}, {"content", false}}),
              "No matching files. Try fewer or shorter words; every word has to appear in the name, folders, tags or "
              "notes.");
    // The library's own setting has the same effect as content false in the request. "harbor" is
    // among file 4's picture words, so finding nothing shows that the word stage is off as well.
    snapshot.contentOn = false;
    EXPECT_EQ(text(Json{{"query", "harbor"}}).substr(0, 60),
              "No matching files. Try fewer or shorter words; every word ha");
    // No index: the picture stage is skipped, but picture matching was asked for.
    snapshot.contentOn = true;
    // models is still false from above, yet the answer has no note about it when the index is not
    // ready.
    pictures.loaded = false;
    EXPECT_EQ(text(Json{{"query", "harbor"}}),
              "No matching files. Try fewer or shorter words, or describe what's in the picture.");
}

TEST_F(Search, TheTextNamesTheCountAndTheLines) {
    Json result;
    run(Json{{"query", "logo"}}, &result);
    // The size is in decimal units: 3,000,000 bytes read as 3.0 MB, where a binary megabyte would
    // give 2.9.
    EXPECT_EQ(result["content"][0]["text"],
              "1 matching file:\n- logo-final.psd  (Design \u00b7 3.0 MB \u00b7 modified 2025-03-10 \u00b7 Desktop \u00b7 "
              "\u26054 \u00b7 tags: Approved)\n  /home/ann/Desktop/Client/logo-final.psd");
    EXPECT_EQ(result["structuredContent"]["total"], 1);
    EXPECT_EQ(result["structuredContent"]["files"][0]["matched"], "name");

    run(Json{{"query", "home"}, {"limit", 2}, {"content", false}}, &result);
    const std::string text = result["content"][0]["text"];
    EXPECT_EQ(text.substr(0, 37), "7 matching files, showing the first 2");
    // The limit shortens the list but not the total.
    EXPECT_EQ(result["structuredContent"]["total"], 7);
    EXPECT_EQ(result["structuredContent"]["files"].size(), 2u);
}

TEST_F(Search, TheLimitIsClampedToAHundred) {
    // 130 files exceed the cap of 100, and the requested 500 exceeds both, so the cap alone
    // decides the length.
    for (int i = 0; i < 130; ++i) add("/home/ann/Archive/old-" + std::to_string(i) + ".psd", Kind::design, 1000 - i, 10);
    Json result;
    EXPECT_EQ(run(Json{{"folder", "archive"}, {"limit", 500}}, &result).size() > 0, true);
    EXPECT_EQ(result["structuredContent"]["files"].size(), 100u);
    // The forty characters end inside the number 100; the size check above settles how many are
    // listed.
    EXPECT_EQ(result["content"][0]["text"].get<std::string>().substr(0, 40), "130 matching files, showing the first 10");
}

TEST(SearchDays, ParsesTheFirstTenCharactersInUtc) {
    auto parse = [](const Json& v) { return parseDay(&v); };
    EXPECT_EQ(parse("1970-01-01"), 0);
    EXPECT_EQ(parse("2025-03-10"), mar10);
    // Text after the tenth character is ignored. 2024 is a leap year, so 29 February gives 19782 *
    // 86400, while the same day in 2025 is refused below.
    EXPECT_EQ(parse("2024-02-29trailing"), 1709164800);
    // Days before 1970 are valid negative numbers, so a day that cannot be read has to be an empty
    // optional and not -1.
    EXPECT_EQ(parse("1969-12-31"), -day);
    for (const char* bad : {"2025-02-29", "2025-13-01", "2025-3-10", "20250310", "", "2025-03-1"})
        EXPECT_EQ(parse(bad), std::nullopt) << bad;
    EXPECT_EQ(parse(20250310), std::nullopt);
    // A null pointer, as for an argument that was not given, yields no day.
    EXPECT_EQ(parseDay(nullptr), std::nullopt);
}

TEST(SearchKinds, NamesAndAliases) {
    EXPECT_EQ(kindNames().at("3d & cad"), Kind::model3d);
    EXPECT_EQ(kindNames().at("cad"), Kind::model3d);
    EXPECT_EQ(kindNames().at("documents"), Kind::document);
    EXPECT_EQ(kindNames().at("vectors"), Kind::vector);
    EXPECT_FALSE(kindNames().contains("designs"));
    // Pins the size of the table, aliases included, so adding a name means changing this number.
    EXPECT_EQ(kindNames().size(), 16u);
}

} // namespace
} // namespace vitrine::mcp
