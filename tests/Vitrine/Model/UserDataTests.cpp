/*
 * These tests follow a change to ratings, tags, notes, Home marks and collections from the grid's
 * callbacks or the model's methods to the stored rows. An edit changes the model's copy at once,
 * the save queue writes it, and the outcome comes back through the main queue. The checks keep
 * these stages apart: userData() right after the call, stored() once the save queue is idle, and
 * alerts once the main queue has run. Failures are made with a database trigger or a scripted read
 * error.
 */
#include "tests/Vitrine/Model/ModelFixture.h"

#include <filesystem>

namespace quorvane::testing {
namespace {

namespace fs = std::filesystem;

// Three desktop files, one already rated and tagged, and one mark kept in
// two formats.
class UserDataTest : public ModelTest {
protected:
    AppModel& startLibrary() {
        a = home.file("Desktop/a.png", 5'000);
        b = home.file("Desktop/b.png", 4'000);
        c = home.file("Desktop/c.png", 3'000);
        markPng = home.file("Documents/Brand/mark.png", 2'000);
        markSvg = home.file("Documents/Brand/mark.svg", 1'000);
        AppModel& m = make();
        indexEarlier();
        // Stored before the start, so the model loads this row instead of creating it. Tests rely
        // on a beginning with one star and "final".
        m.library().saveMeta({{a, rated(1, {"final"})}});
        startSettled();
        return m;
    }
    std::optional<vitrine::Meta> stored(const std::string& path) const {
        // Reads the rows from the library each time, never the model's own copy. A path without a
        // row gives nullopt.
        const vitrine::MetaMap all = model->library().loadMeta();
        const auto found = all.find(path);
        if (found == all.end()) return std::nullopt;
        return found->second;
    }
    // Every write on the library fails for `path`.
    void refuseWritesOf(const std::string& path) {
        // A trigger takes no parameters; the temporary paths hold no quote.
        model->library().db().write([&](platform::sql::Connection& c) {
            // RAISE(ABORT) makes the insert fail with this message, which the alert test looks
            // for. The trigger stays in the database, so later writes for the path fail too.
            c.execute("CREATE TRIGGER refuse BEFORE INSERT ON meta WHEN NEW.path = '" + path +
                      "' BEGIN SELECT RAISE(ABORT, 'the disk is full'); END");
        });
    }
    std::string a, b, c, markPng, markSvg;
};

// A save writes only what the edit changed: a tag another writer added to
// the same row since the load stays, and the model takes it in.
TEST_F(UserDataTest, ASaveKeepsWhatAnotherWriterChangedInTheSameRow) {
    AppModel& m = startLibrary();
    // A second Library on the same directory writes behind the model's back. The model still
    // believes that a has only "final" and that b has no row.
    vitrine::Library(m.library().directory()).saveMeta({{a, rated(1, {"final", "client"})}, {b, rated(0, {"draft"})}});
    grid->callbacks.onRate(itemsAt(m, {a, b}), 4);
    m.editTags(itemsAt(m, {a}), {"print"}, {});
    grid->callbacks.onRate(itemsAt(m, {c}), 2);
    settleAll();
    // The 4 and "print" come from this model and "client" from the other writer. Writing the whole
    // row from memory would have lost "client", and "draft" on b.
    EXPECT_EQ(stored(a), rated(4, {"final", "client", "print"}));
    EXPECT_EQ(stored(b), rated(4, {"draft"}));
    EXPECT_EQ(stored(c), rated(2));
    EXPECT_EQ(m.userData().meta().at(a), rated(4, {"final", "client", "print"}));
    EXPECT_EQ(m.userData().meta().at(b), rated(4, {"draft"}));

    // Taking a tag away takes only that one.
    m.editTags(itemsAt(m, {a}), {}, {"final"});
    settleAll();
    EXPECT_EQ(stored(a), rated(4, {"client", "print"}));
}

TEST_F(UserDataTest, ARatingShowsAtOnceAndIsWrittenToTheLibrary) {
    AppModel& m = startLibrary();
    const int refreshes = grid->refreshes;
    grid->callbacks.onRate(itemsAt(m, {a, b}), 4);
    // Checked before any waiting, so the model's copy must have changed within the call.
    EXPECT_EQ(m.userData().meta().at(a), rated(4, {"final"}));
    EXPECT_EQ(m.userData().meta().at(b), rated(4));
    // One refresh for the whole edit, not one for each of the two files.
    EXPECT_EQ(grid->refreshes, refreshes + 1);
    m.saveQueue().waitIdle();
    EXPECT_EQ(stored(a), rated(4, {"final"}));
    EXPECT_EQ(stored(b), rated(4));

    // No stars on a file with nothing else takes its row away.
    grid->callbacks.onRate(itemsAt(m, {b}), 0);
    // b had only its rating, so with 0 stars nothing remains to keep. A file with tags or a note
    // would still need its row.
    EXPECT_FALSE(m.userData().meta().contains(b));
    settleAll();
    EXPECT_EQ(stored(b), std::nullopt);
    EXPECT_EQ(m.userData().saveFailures(), 0);
    EXPECT_TRUE(alerts.shown.empty());
}

TEST_F(UserDataTest, TagsMergeCaseAndSpaceVariantsAndRemoveOnlyWhatMatchesExactly) {
    AppModel& m = startLibrary();
    // The three spellings of brand become one "brand", the blank entry is dropped and "Éclair" is
    // lowered to "éclair". a also keeps its "final".
    m.editTags(itemsAt(m, {a, b}), {" Brand", "brand\t", "BRAND ", " ", "Éclair", "zine"}, {});
    // By code point, so the accented tag comes after "zine".
    const std::vector<std::string> all{"brand", "final", "zine", "éclair"};
    EXPECT_EQ(m.userData().meta().at(a).tags, all);
    EXPECT_EQ(m.userData().meta().at(b).tags, (std::vector<std::string>{"brand", "zine", "éclair"}));

    // Unlike adding, removing doesn't fold case: "Brand" matches nothing and leaves all four tags,
    // and only "brand" takes one away.
    grid->callbacks.onRemoveTag(itemsAt(m, {a}), "Brand");
    EXPECT_EQ(m.userData().meta().at(a).tags, all);
    grid->callbacks.onRemoveTag(itemsAt(m, {a}), "brand");
    EXPECT_EQ(m.userData().meta().at(a).tags, (std::vector<std::string>{"final", "zine", "éclair"}));
    settleAll();
    EXPECT_EQ(stored(a), m.userData().meta().at(a));
    EXPECT_EQ(stored(b), m.userData().meta().at(b));

    // The prompt splits at commas and offers the most used tags.
    alerts.promptAnswers = {"Logo, ,print ", std::nullopt};
    grid->callbacks.onAddTags(itemsAt(m, {b, c}));
    // The second prompt is answered with nullopt, a cancel, so c ends with just the tags of the
    // first.
    grid->callbacks.onAddTags(itemsAt(m, {c}));
    ASSERT_EQ(alerts.prompts.size(), 2u);
    EXPECT_EQ(alerts.prompts[0].text, "Add tags to 2 files");
    EXPECT_EQ(alerts.prompts[0].informative, "Separate tags with commas.");
    // At this point zine and éclair are on two files each, brand and final on one each. Three are
    // offered, highest count first, and brand comes before final in text order.
    EXPECT_EQ(alerts.prompts[0].placeholder, "zine, éclair, brand");
    EXPECT_EQ(alerts.prompts[0].initial, "");
    EXPECT_EQ(alerts.prompts[0].accept, "Add");
    EXPECT_EQ(alerts.prompts[1].text, "Add tags to c.png");
    EXPECT_EQ(m.userData().meta().at(b).tags, (std::vector<std::string>{"brand", "logo", "print", "zine", "éclair"}));
    EXPECT_EQ(m.userData().meta().at(c).tags, (std::vector<std::string>{"logo", "print"}));
}

TEST_F(UserDataTest, TheSameNoteAgainWritesNothingAndABlankNoteClears) {
    AppModel& m = startLibrary();
    // The spaces and the line break around the note are trimmed before it is kept.
    m.setNote(itemAt(m, b), "  call the client\n");
    EXPECT_EQ(m.userData().meta().at(b).note, "call the client");
    settleAll();
    EXPECT_EQ(stored(b)->note, "call the client");

    const int refreshes = grid->refreshes;
    m.setNote(itemAt(m, b), "call the client");
    // The same text changes nothing, so there isn't even a refresh.
    EXPECT_EQ(grid->refreshes, refreshes);

    // Trimmed to nothing, the note is cleared, and as b has no rating or tags its row goes too.
    m.setNote(itemAt(m, b), " \t\n ");
    EXPECT_FALSE(m.userData().meta().contains(b));
    settleAll();
    EXPECT_EQ(stored(b), std::nullopt);
}

TEST_F(UserDataTest, HomeMarksCoverEveryFormatOfADesign) {
    // A marked path that is not in the library. It has to survive both edits below untouched.
    defaults().setStringList("privateFiles", {"/elsewhere/kept.png"});
    AppModel& m = startLibrary();
    ASSERT_EQ(grid->variants.size(), 1u);
    // Either format may lead the design, so the test asks the grid which one does and marks the
    // other.
    const std::string lead = grid->variants.begin()->first;
    const std::string hidden = lead == markPng ? markSvg : markPng;
    // A hidden format stands for its whole design.
    grid->callbacks.onHomeFiles(itemsAt(m, {hidden}), true);
    EXPECT_EQ(m.scope().privateFiles(), (Paths{"/elsewhere/kept.png", markPng, markSvg}));
    EXPECT_EQ(defaults().stringList("privateFiles"), m.scope().privateFiles());
    EXPECT_TRUE(grid->callbacks.isHomeFile(itemAt(m, lead)));
    settleAll();
    // Five files less the two formats of the mark leave 3.
    EXPECT_EQ(m.counts().visibleCount(), 3); // the Work workspace hides Home files

    // c was never marked, so unmarking it along with the others has no effect.
    grid->callbacks.onHomeFiles(itemsAt(m, {markPng, markSvg, c}), false);
    EXPECT_EQ(m.scope().privateFiles(), Paths{"/elsewhere/kept.png"});
}

TEST_F(UserDataTest, AFailedSaveAlertsOnceAndPutsBackOnlyWhatWasNotEditedAgain) {
    AppModel& m = startLibrary();
    refuseWritesOf(b);
    // Both files go in one write, which fails for b; a is rated again, and
    // saved, before the failure is back on the main thread.
    m.rate(itemsAt(m, {a, b}), 3);
    m.rate(itemsAt(m, {a}), 5);
    m.saveQueue().waitIdle();
    // The later save of a goes through by itself, although the write it shared with b failed as a
    // whole.
    EXPECT_EQ(stored(a), rated(5, {"final"}));

    // A second failure while the alert is open is only logged.
    alerts.onMessage = [&](const std::string&, const std::string&) {
        // This runs while the first alert is still open. The edit of b fails as well, and runReady
        // delivers that failure before the alert returns.
        m.rate(itemsAt(m, {b}), 2);
        m.saveQueue().waitIdle();
        queue.runReady();
    };
    queue.runReady();
    // The next alert, for the note, must not set off another edit.
    alerts.onMessage = nullptr;
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].text, "Not saved");
    EXPECT_TRUE(alerts.shown[0].informative.starts_with("Your changes to 2 files weren't saved.\n\n"))
        << alerts.shown[0].informative;
    EXPECT_NE(alerts.shown[0].informative.find("the disk is full"), std::string::npos);
    EXPECT_TRUE(alerts.shown[0].informative.ends_with("\n\nCheck that the disk isn't full, then try again."));
    // Both failures are counted, although only one was shown.
    EXPECT_EQ(m.userData().saveFailures(), 2);
    // a was edited again after the failed write, so its 5 stays. b goes back to having no row,
    // since none of its edits was saved.
    EXPECT_EQ(m.userData().meta().at(a), rated(5, {"final"}));
    EXPECT_FALSE(m.userData().meta().contains(b));

    // The next edit of a builds on what was saved.
    m.editTags(itemsAt(m, {a}), {"logo"}, {});
    settleAll();
    EXPECT_EQ(stored(a), rated(5, {"final", "logo"}));

    m.setNote(itemAt(m, b), "ask Ann");
    settleAll();
    ASSERT_EQ(alerts.shown.size(), 2u);
    // The alert repeats the note's text, because the model no longer holds it once the failed edit
    // is undone.
    EXPECT_TRUE(alerts.shown[1].informative.starts_with(
        "Your change to this file wasn't saved.\n\nThe note was: ask Ann\n\n"))
        << alerts.shown[1].informative;
    EXPECT_FALSE(m.userData().meta().contains(b));
}

TEST_F(UserDataTest, UnreadableUserDataRefusesEveryEdit) {
    a = home.file("Desktop/a.png", 5'000);
    AppModel& m = make();
    indexEarlier();
    m.library().saveMeta({{a, rated(1)}});
    scripted->metaFails = true;
    startSettled();
    ASSERT_EQ(alerts.shown.size(), 1u); // the start-up's

    m.rate(itemsAt(m, {a}), 4);
    // Even an edit that will be refused shows first. It is undone when the refusal arrives.
    EXPECT_EQ(m.userData().meta().at(a).rating, 4); // shown at once
    settleAll();
    EXPECT_FALSE(m.userData().meta().contains(a)); // as loaded: nothing
    // The stored star is unchanged: after a failed load the model doesn't know what the row holds,
    // so writing could overwrite data it never saw.
    EXPECT_EQ(stored(a), rated(1));
    ASSERT_EQ(alerts.shown.size(), 2u);
    EXPECT_EQ(alerts.shown[1].informative,
              "Your change to this file wasn't saved.\n\nThe file couldn't be opened because it isn't in the correct "
              "format.\n\nCheck that the disk isn't full, then try again.");
}

TEST_F(UserDataTest, AFileMovedSinceItWasShownIsEditedUnderItsNewPlace) {
    AppModel& m = startLibrary();
    // Taken before the move, so this item still carries the old path, like one held by a view that
    // hasn't been refreshed.
    const vitrine::Item shown = itemAt(m, c);
    const std::string moved = home.documents() + "/c.png";
    fs::rename(c, moved);
    m.reindex();
    ASSERT_TRUE(until([&] { return !m.indexing().running(); }));
    settleAll();
    // The run must have linked the old path to the new one, because the edits below are redirected
    // by it.
    ASSERT_EQ(m.movedPaths().at(c), moved);

    m.rate({shown}, 2);
    alerts.promptAnswers = {"Picks"};
    m.newCollection({shown});
    settleAll();
    EXPECT_EQ(stored(moved), rated(2));
    // Nothing may be written under the old path, where no file exists any more.
    EXPECT_EQ(stored(c), std::nullopt);
    ASSERT_EQ(m.userData().collections().size(), 1u);
    EXPECT_EQ(m.userData().collections()[0].paths, Paths{moved});
}

} // namespace
} // namespace quorvane::testing
