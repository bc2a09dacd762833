/*
 * Checks which items a WorkspaceFilter lets through. Small helpers build an item, a workspace that
 * restricts nothing and a filter over it; a test then sets the restriction it is about and builds
 * a new filter from it. The tests first go through sources, switched-off folders, excluded names,
 * hidden kinds, explicit pictures, personal modes and child flags by themselves. The last one
 * combines them and holds the pass over a whole list to the answers for single items.
 */
#include "VitrineCore/Workspace.h"

#include <gtest/gtest.h>

using namespace vitrine;
using Personal = Workspace::Personal;

namespace {

// Only path and kind vary, so when a filter treats two of these items differently, the cause is
// one of those or a key set.
Item item(std::string path, Kind kind = Kind::document) { return Item{0, std::move(path), 5, 7, kind, false}; }

// Fields are set by position; the two empty lists at the end are hiddenKinds, then excludedNames.
Workspace space(Personal personal = Personal::show) {
    return Workspace{"w", "W", std::nullopt, Workspace::Colour::blue, true, {}, personal, false, {}, {}};
}

// `off` lists switched-off folders; `child` and `nsfw` hold thumbKey() values of flagged items.
WorkspaceFilter filter(const Workspace& w, Privacy::Rules rules = {}, std::vector<std::string> off = {},
                       std::unordered_set<std::int64_t> child = {}, std::unordered_set<std::int64_t> nsfw = {}) {
    // `child` and `nsfw` have the same type, so swapping them here would still compile and quietly
    // flag the wrong items.
    return WorkspaceFilter(w, std::move(rules), off, std::move(child), std::move(nsfw));
}

} // namespace

TEST(WorkspaceFilter, SourcesAndSwitchedOffRoots) {
    Workspace w = space();
    w.allSources = false;
    EXPECT_FALSE(filter(w).allows(item("/Users/u/Work/a.png"))); // no sources: nothing

    w.sources = {"/Users/u/Work"};
    const auto f = filter(w);
    // Paths match by whole folders and strictly below the source: Work2 merely shares a prefix,
    // and an item whose path is the source itself is not inside it.
    EXPECT_TRUE(f.allows(item("/Users/u/Work/a.png")));
    EXPECT_FALSE(f.allows(item("/Users/u/Work2/a.png")));
    EXPECT_FALSE(f.allows(item("/Users/u/Work")));

    // A switched-off folder narrows even a workspace with all sources on, and again leaves Work2
    // alone.
    const auto off = filter(space(), {}, {"/Users/u/Work"});
    EXPECT_FALSE(off.allows(item("/Users/u/Work/a.png")));
    EXPECT_TRUE(off.allows(item("/Users/u/Work2/a.png")));
    EXPECT_EQ(off.workspace(), space());
}

TEST(WorkspaceFilter, ExcludedNamesMatchWholeFolders) {
    Workspace w = space();
    // One plain name, one run of two folders, and one name whose upper case lies outside ASCII.
    w.excludedNames = {"Archive", "old/drafts", "ÉTÉ"};
    const auto f = filter(w);
    // A name must equal a whole folder name, ignoring case, so "Archives" and "My Archive" stay
    // visible. "old/drafts" needs the two folders next to each other, which old/x/drafts breaks.
    // The bare path "Archive" is all file name, with no folder to match.
    const std::pair<const char*, bool> cases[] = {
        {"/Users/u/Work/ARCHIVE/x.png", false},
        {"/Users/u/Work/Archive/2020/x.png", false},
        {"/Archive/x.png", false}, // a source folder itself counts
        {"/Users/u/Work/Archives/x.png", true},
        {"/Users/u/Work/My Archive/x.png", true},
        {"/Users/u/Work/Archive.png", true},
        {"/Users/u/Work/Archive", true}, // the file name never matches
        {"/Users/u/old/drafts/x.png", false},
        {"/Users/u/old/x/drafts/x.png", true},
        {"/Users/u/été/x.png", false},
        {"Archive", true},
    };
    for (const auto& [path, visible] : cases) EXPECT_EQ(f.allows(item(path)), visible) << path;
}

TEST(WorkspaceFilter, KindsExplicitAndPersonalModes) {
    // With default rules the Family folder makes an item personal, while Clients does not.
    const Item personal = item("/Users/u/Family/a.png", Kind::image);
    const Item work = item("/Users/u/Clients/a.png", Kind::image);
    const Item flagged = item("/Users/u/Clients/b.png", Kind::image);
    const std::unordered_set<std::int64_t> keys{flagged.thumbKey()};

    const struct {
        Personal mode;
        bool personal, work;
    } modes[] = {{Personal::hide, false, true}, {Personal::only, true, false}, {Personal::show, true, true}};
    for (const auto& m : modes) {
        const auto f = filter(space(m.mode));
        EXPECT_EQ(f.allows(personal), m.personal);
        EXPECT_EQ(f.allows(work), m.work);
        // Being personal belongs to the item, so the answer is the same in all three modes.
        EXPECT_EQ(f.isPersonal(personal), true);

        // Explicit pictures only count when the workspace hides them.
        EXPECT_EQ(filter(space(m.mode), {}, {}, {}, keys).allows(flagged), m.work);
        Workspace hides = space(m.mode);
        // Once explicit pictures are hidden, the flagged one is refused in all three modes, even
        // where m.work is true.
        hides.hideNSFW = true;
        EXPECT_FALSE(filter(hides, {}, {}, {}, keys).allows(flagged));

        // A hidden kind wins over every mode; only the low eight bits count.
        Workspace noImages = space(m.mode);
        // 256 + 2 = 258 keeps 2 in its low eight bits, which hides images. 99 stays 99 and -1
        // becomes 255; neither may hide the vector item below.
        noImages.hiddenKinds = {256 + 2, 99, -1};
        EXPECT_FALSE(filter(noImages).allows(personal));
        EXPECT_FALSE(filter(noImages).allows(work));
        EXPECT_EQ(filter(noImages).allows(item("/Users/u/Clients/a.svg", Kind::vector)), m.work);
    }
}

TEST(WorkspaceFilter, ChildFlaggedItems) {
    const Item kid = item("/Users/u/Clients/a.png", Kind::image);
    const Item inWork = item("/Users/u/Job/a.png", Kind::image);
    const Item shared = item("/G/Shared drives/T/a.png", Kind::image);
    // All three items carry the child flag, so their different answers below come from their paths
    // and the rules.
    const std::unordered_set<std::int64_t> keys{kid.thumbKey(), inWork.thumbKey(), shared.thumbKey()};
    Privacy::Rules rules;
    rules.workFolders = {"/Users/u/Job"};

    const auto hide = filter(space(Personal::hide), rules, {}, keys);
    EXPECT_FALSE(hide.allows(kid));
    // A listed work folder outranks the child flag, and so does a shared drive under the default
    // rules; only `kid` turns personal.
    EXPECT_TRUE(hide.allows(inWork));
    EXPECT_TRUE(hide.allows(shared));
    EXPECT_TRUE(hide.isPersonal(kid));

    // With this rule off the flag no longer counts, and nothing else about `kid` is personal.
    rules.children = false;
    EXPECT_TRUE(filter(space(Personal::hide), rules, {}, keys).allows(kid));
}

// A pass over a prepared list answers as the per-item test does, item by item.
TEST(WorkspaceFilter, PassOverAPreparedListAgreesWithEachItem) {
    // The flag sets below pick items by position, so add new ones at the end or the flags move to
    // other items.
    const std::vector<Item> items{
        item("/Users/u/Work/a.png", Kind::image),
        item("/Users/u/Work/IMG_0042.JPG", Kind::image),
        item("/Users/u/Work/brief.pdf"),
        item("/Users/u/Work2/a.png", Kind::image),
        item("/Users/u/Work/Archive/old.png", Kind::image),
        item("/Users/u/Work/ARCHIVE/2020/old.pdf"),
        item("/Users/u/Family/beach.png", Kind::image),
        item("/Users/u/Family/beach.mov", Kind::video),
        item("/Users/u/Family/list.pdf"),
        item("/Users/u/Été/Famille/x.heic", Kind::image),
        item("/Users/u/Job/kid.png", Kind::image),
        item("/Users/u/Private/notes.pdf"),
        item("/Users/u/Clients/notes.pdf"),
        item("/Users/u/Clients/kid.png", Kind::image),
        item("/Users/u/Clients/sketch.svg", Kind::vector),
        item("/G/Shared drives/Team/IMG_1.png", Kind::image),
        item("/G/Shared drives/Team/kid.png", Kind::image),
        item("/Off/a.png", Kind::image),
        item("/Off2/a.png", Kind::image),
        item("/Users/u/Work", Kind::image),
        item("family photo.png", Kind::image),
        item("IMG_9.png", Kind::image),
    };
    std::unordered_set<std::int64_t> child, nsfw;
    for (const auto i : {1, 10, 13, 16, 6}) child.insert(items[i].thumbKey());
    // Item 13 is in both sets, so it is refused for either reason, depending on the filter.
    for (const auto i : {0, 4, 13, 14}) nsfw.insert(items[i].thumbKey());

    Privacy::Rules listed;
    listed.workFolders = {"/Users/u/Job", "/Users/u/Work"};
    listed.homeFolders = {"/Users/u/Private"};
    // The rules conflict on purpose: IMG_0042.JPG is a home file inside a work folder. The last
    // path matches no item.
    listed.homeFiles = {"/Users/u/Clients/notes.pdf", "/Users/u/Work/IMG_0042.JPG", "IMG_9.png", "/Nowhere/x.png"};
    Privacy::Rules off;
    off.cameraPhotos = false;
    off.sharedDrivesAreWork = false;

    std::vector<WorkspaceFilter> filters;
    // Three modes, two hideNSFW values and four filters each give 24, numbered 8 * mode + 4 *
    // hideNSFW + position. A failure in "filter 13" is thus 8 + 4 + 1: Personal::only, explicit
    // pictures hidden, `listed` rules with "/Off" switched off.
    for (const Personal mode : {Personal::hide, Personal::only, Personal::show}) {
        for (const bool hideNSFW : {false, true}) {
            Workspace w = space(mode);
            w.hideNSFW = hideNSFW;
            filters.push_back(filter(w, {}, {}, child, nsfw));
            filters.push_back(filter(w, listed, {"/Off"}, child, nsfw));
            filters.push_back(filter(w, off, {}, child, nsfw));
            Workspace narrow = w;
            narrow.allSources = false;
            narrow.sources = {"/Users/u/Work", "/G"};
            narrow.excludedNames = {"Archive", "été"};
            narrow.hiddenKinds = {static_cast<std::int64_t>(Kind::video)};
            filters.push_back(filter(narrow, listed, {"/Users/u/Work/Archive"}, child, nsfw));
        }
    }
    Workspace none = space();
    none.allSources = false;
    filters.push_back(filter(none));

    // Prepared once and used by every filter, so it must not depend on the settings of any one of
    // them.
    const FilterList list(items);
    for (std::size_t f = 0; f < filters.size(); ++f) {
        const std::vector<bool> pass = filters[f].allows(list);
        // An assertion rather than an expectation, as a shorter result would make pass[i] read
        // past its end.
        ASSERT_EQ(pass.size(), items.size());
        for (std::size_t i = 0; i < items.size(); ++i)
            EXPECT_EQ(pass[i], filters[f].allows(items[i])) << "filter " << f << ", " << items[i].path;
    }
    EXPECT_TRUE(filters.back().allows(FilterList()).empty());
}
