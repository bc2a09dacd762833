/*
 * Follows collections through the model from the prompt to the stored result: creating, adding,
 * removing, renaming and deleting, with the alerts and lists they lead to. A change goes from a
 * grid callback or a model method to the save queue, and a reload then brings the stored state
 * back into the user data, so the tests settle before they read names or paths. Prompts and
 * confirmations are answered in advance, in the order in which they will be asked. The later tests
 * look at timing and failure: a held queue, two changes in a row and a refused write.
 */
#include "tests/Vitrine/Model/ModelFixture.h"

#include <condition_variable>
#include <mutex>

namespace quorvane::testing {
namespace {

// Reads the collections from the model's list, not from the library, so it sees a change only
// after the reload. The reference from named() points into that list; a test that needs a
// collection beyond a reload takes a copy or keeps its id.
class CollectionsTest : public ThreeFilesTest {
protected:
    // The collection of that name, as the model lists it.
    const vitrine::FileCollection& named(const std::string& name) const {
        const auto found = std::ranges::find(model->userData().collections(), name, &vitrine::FileCollection::name);
        // Throws because there is no element to refer to. The message puts the missing name into
        // the test's failure.
        if (found == model->userData().collections().end()) throw std::runtime_error("no collection " + name);
        return *found;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& collection : model->userData().collections()) out.push_back(collection.name);
        return out;
    }
};

TEST_F(CollectionsTest, CreateAddRemoveAndRename) {
    AppModel& m = startLibrary();
    // One answer for each of the four creations below: a name with space around it that must be
    // trimmed, a plain name, a blank one, and nullopt for "Cancel".
    alerts.promptAnswers = {"  Pitch \n", "Empty", "   ", std::nullopt};
    // Without a target id the callback asks for a new collection; with an id, as further down, it
    // adds to that one without a prompt.
    grid->callbacks.onAddToCollection(itemsAt(m, {a, b}), std::nullopt);
    m.newCollection(Items{});
    m.newCollection(itemsAt(m, {c}));
    m.newCollection(itemsAt(m, {c}));
    settleAll();
    ASSERT_EQ(alerts.prompts.size(), 4u);
    EXPECT_EQ(alerts.prompts[0].text, "New collection with 2 files");
    EXPECT_EQ(alerts.prompts[0].informative, "Files stay where they are; a collection only remembers them.");
    EXPECT_EQ(alerts.prompts[0].placeholder, "Name");
    EXPECT_EQ(alerts.prompts[0].accept, "Create");
    EXPECT_EQ(alerts.prompts[1].text, "New collection");
    EXPECT_EQ(alerts.prompts[2].text, "New collection with c.png");
    // A blank name and "Cancel" make nothing; the new one is not opened.
    EXPECT_EQ(names(), (std::vector<std::string>{"Empty", "Pitch"}));
    EXPECT_EQ(named("Pitch").paths, (Paths{a, b}));
    EXPECT_TRUE(named("Empty").paths.empty());
    EXPECT_EQ(m.filters().collection(), std::nullopt);
    EXPECT_EQ(grid->callbacks.collectionsMenu(),
              (std::vector<CollectionRef>{{named("Empty").id, "Empty"}, {named("Pitch").id, "Pitch"}}));

    // The id stays the same through the reloads and the rename below, so it can stand for the
    // collection to the end of the test.
    const std::int64_t pitch = named("Pitch").id;
    // Files already in keep their first place.
    grid->callbacks.onAddToCollection(itemsAt(m, {c, a}), pitch);
    settleAll();
    EXPECT_EQ(named("Pitch").paths, (Paths{a, b, c}));
    // Opened before the removal, so that the removal has to change what the grid shows and not
    // just the stored paths.
    m.filters().setCollection(pitch);
    grid->callbacks.onRemoveFromCollection(itemsAt(m, {b}), pitch);
    // This first round stores the removal and reloads the list. The grid follows only after the
    // wait of the re-filter, hence the step of the clock and the second round.
    settleAll();
    queue.advance(std::chrono::milliseconds(80)); // the re-filter's wait
    settleAll();
    EXPECT_EQ(named("Pitch").paths, (Paths{a, c}));
    EXPECT_EQ(paths(grid->items), (Paths{a, c})); // the open collection shows its new members

    // The first rename gets only white space and must leave the name alone; the second gets a name
    // with a trailing space to trim.
    alerts.promptAnswers = {" \t", "Campaign "};
    m.renameCollection(named("Pitch"));
    settleAll();
    EXPECT_EQ(alerts.prompts.back().text, "Rename \u201CPitch\u201D");
    EXPECT_EQ(alerts.prompts.back().initial, "Pitch");
    EXPECT_EQ(alerts.prompts.back().accept, "Rename");
    EXPECT_EQ(names(), (std::vector<std::string>{"Empty", "Pitch"}));
    m.renameCollection(named("Pitch"));
    settleAll();
    EXPECT_EQ(names(), (std::vector<std::string>{"Campaign", "Empty"}));
    // The filter holds the id, so a new name doesn't close the open collection.
    EXPECT_EQ(m.filters().collection(), pitch);
    EXPECT_TRUE(alerts.shown.empty());
}

TEST_F(CollectionsTest, DeletingTheOpenCollectionClosesItBeforeTheLibraryHasDeletedIt) {
    AppModel& m = startLibrary();
    m.library().createCollection("Moodboard", {a});
    alerts.promptAnswers = {"Picks"};
    m.newCollection(itemsAt(m, {b}));
    settleAll();
    // A copy, since it is passed on after the deletion has begun to change the model's list.
    const vitrine::FileCollection picks = named("Picks");
    m.filters().setCollection(picks.id);

    alerts.confirmAnswers = {false};
    m.deleteCollection(picks);
    ASSERT_EQ(alerts.confirms.size(), 1u);
    EXPECT_EQ(alerts.confirms[0], (Alerts::Confirm{"Delete the collection \u201CPicks\u201D?",
                                                   "Only the collection goes. Its files stay where they are.",
                                                   "Delete Collection"}));
    EXPECT_EQ(m.filters().collection(), picks.id);

    // The save queue is held, so the deletion waits behind it.
    std::mutex lock;
    std::condition_variable wake;
    bool go = false;
    // Occupies the save queue until go is set. The predicate covers both a spurious wake-up and a
    // notification sent before the job waits. The job refers to locals of this test, so it must
    // end before the test returns.
    m.saveQueue().post([&] {
        std::unique_lock held(lock);
        wake.wait(held, [&] { return go; });
    });
    alerts.confirmAnswers = {true};
    m.deleteCollection(picks);
    // The job above still holds the queue here. The filter is already cleared while the library
    // still has both collections, which shows that closing doesn't wait for the deletion.
    EXPECT_EQ(m.filters().collection(), std::nullopt);
    EXPECT_EQ(m.library().loadCollections().size(), 2u);
    {
        // Set under the mutex, so the change can't fall between the job's look at go and its going
        // to sleep, where the wake-up would be lost.
        std::lock_guard held(lock);
        go = true;
    }
    wake.notify_all();
    settleAll();
    EXPECT_EQ(names(), std::vector<std::string>{"Moodboard"});
}

TEST_F(CollectionsTest, TwoQuickCreationsAreBothListed) {
    AppModel& m = startLibrary();
    alerts.promptAnswers = {"One", "Two"};
    // The number of collections at each signal. The sizes 1, 2 mean that each creation led to a
    // list of its own, in order; 2, 1 would mean that an older list replaced a newer one.
    std::vector<std::size_t> listed;
    QObject::connect(&m.userData(), &UserData::collectionsChanged,
                     [&] { listed.push_back(m.userData().collections().size()); });
    m.newCollection(itemsAt(m, {a}));
    m.newCollection(itemsAt(m, {b}));
    settleAll();
    EXPECT_EQ(names(), (std::vector<std::string>{"One", "Two"}));
    EXPECT_EQ(listed, (std::vector<std::size_t>{1, 2})); // every list shown is a newer one
}

TEST_F(CollectionsTest, AFailedChangeAlertsWithWhatDidNotHappenAndShowsWhatIsStored) {
    AppModel& m = startLibrary();
    m.library().createCollection("Picks", {a});
    // Makes inserts of collection members fail while reads go on working. It has to come after
    // createCollection, whose own member would otherwise be refused too.
    m.library().db().write([](platform::sql::Connection& c) {
        c.execute("CREATE TRIGGER refuse BEFORE INSERT ON collection_item "
                  "BEGIN SELECT RAISE(ABORT, 'the disk is full'); END");
    });
    // The id comes from the library, because the model has not yet reloaded and doesn't list this
    // collection.
    m.addToCollection(m.library().loadCollections().at(0).id, Paths{b});
    settleAll();
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].text, "Not saved");
    // Only the start and the end of the text are fixed here; the reason given between them is left
    // open.
    EXPECT_TRUE(alerts.shown[0].informative.starts_with("The files weren't added to the collection.\n\n"))
        << alerts.shown[0].informative;
    EXPECT_TRUE(alerts.shown[0].informative.ends_with("\n\nCheck that the disk isn't full, then try again."));
    // The reload after the failure shows what the library holds.
    EXPECT_EQ(names(), std::vector<std::string>{"Picks"});
    EXPECT_EQ(named("Picks").paths, Paths{a});
}

} // namespace
} // namespace quorvane::testing
