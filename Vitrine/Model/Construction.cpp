// Building the model: the settings, the library, the thumbnail cache and
// service, and the main grid with its callbacks, in that order.
#include "Vitrine/Model/AppModel.h"

#include "Vitrine/Model/GiveBack.h"

#include "Vitrine/Model/Inspector.h"
#include "Vitrine/Model/MountWatch.h"
#include "VitrineCore/Brand.h"
#include "VitrineCore/Privacy/NSFWModel.h"
#include "VitrineCore/ThumbCache.h"
#include "VitrineCore/Thumbnails/RenderProcesses.h"
#include "VitrineCore/Thumbnails/ThumbnailService.h"
#include "VitrineCore/Volumes.h"

#include "Platform/Log.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>
#include <exception>

namespace quorvane {

namespace {

// The path up to its last "/"; none when it holds no "/".
std::optional<std::string> parentFolder(std::string_view path) {
    // "/a/b.jpg" gives "/a", while "/b.jpg" gives an empty string, which is not the same as none.
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return std::nullopt;
    return std::string(path.substr(0, slash));
}

} // namespace

// The model is not ready for use after this: the library, the cache, the thumbnail service and the
// grid are made in open().
AppModel::AppModel(Setup setup)
    : defaults_(setup.defaults), main_(setup.main), clock_(setup.clock), alerts_(setup.alerts),
      makeGrid_(std::move(setup.makeGrid)), applyAppearance_(std::move(setup.applyAppearance)),
      exit_(std::move(setup.exit)), folderPicker_(setup.folderPicker), windows_(setup.windows), desktop_(setup.desktop),
      makeFocus_(std::move(setup.makeFocus)), makeInspector_(std::move(setup.makeInspector)),
      makeReads_(std::move(setup.reads)), loadAtOpen_(setup.loadAtOpen), watchStreams_(std::move(setup.watchStreams)),
      filters_(defaults_, *this), indexing_(defaults_, *this), scope_(defaults_, *this), display_(defaults_, *this),
      panelSets_(defaults_, *this), navigation_(defaults_, *this), userData_(defaults_, *this),
      counts_(defaults_, *this), renders_(std::make_shared<vitrine::RenderProcesses>()), print_(std::move(setup.print)),
      saveQueue_("user-data", platform::Priority::userInitiated),
      userWork_("user-work", 4, platform::Priority::userInitiated),
      utilityWork_("utility-work", 2, platform::Priority::utility),
      backgroundWork_("background", 1, platform::Priority::background) {
    counts_.status_ = "Opening library…";
    // The explicit-content model loads off the main thread while the window
    // is made; the warm pass tells the thumbnail service whether it loaded.
    userWork_.post([this](std::stop_token) { nsfw_.get(); });
}

AppModel::~AppModel() {
    keptLocalCopy_ = {};
    // The filter task, the reveal retry and the timers wait on the main queue, which belongs to
    // the caller and can outlive the model. Left there, they could run against a model that is
    // gone.
    if (filterTask_) main_.cancel(*filterTask_);
    if (filterCancelled_) filterCancelled_->store(true);
    if (revealRetry_) main_.cancel(*revealRetry_);
    for (const auto timer : timers_) main_.cancel(timer);
}

// A constructor cannot return a failure, so the part that can fail is a second step. When open()
// returns false the half-built model is destroyed here and the caller gets null.
std::unique_ptr<AppModel> AppModel::make(Setup setup) {
    std::unique_ptr<AppModel> model(new AppModel(std::move(setup)));
    if (!model->open()) return nullptr;
    return model;
}

// Each part is built on the one before: the cache on the library, the thumbnail service on the
// cache, the pictures and the preview on the service, and the grid on the pictures. Only a library
// or cache that won't open makes this return false; a failed restore or a failed seeding of
// volumes lets the start go on.
bool AppModel::open() {
    std::optional<std::string> movedAside;
    std::optional<std::string> restoredFrom;
    try {
        auto recovered = vitrine::Library::openRecovering(vitrine::Library::defaultDirectory());
        library_ = std::move(recovered.library);
        // Set when a damaged library was put aside, and then holds the folder it went to. It
        // decides here whether a restore is tried, and further down whether the user is told.
        movedAside = std::move(recovered.movedAside);
        // The user's own data comes back from its backup before anything reads the new library.
        if (movedAside) restoredFrom = restoreUserData();
        vitrine::ThumbCache::Options options;
        options.clock = &clock_;
        cache_ = std::make_unique<vitrine::ThumbCache>(*library_, vitrine::ThumbCache::defaultDirectory(),
                                                       vitrine::ThumbCache::defaultCapBytes, options);
    } catch (const std::exception& e) {
        // A cache that failed to open ends up here too, since both are made in the same block, and
        // the user reads the same heading for either.
        alerts_.message(std::string(vitrine::Brand::name) + " couldn't open its library.",
                        failures::ofOpen(e, vitrine::Library::defaultDirectory()).text());
        exit_(1);
        // exit_ is a callback and may come back. Without this return the code below would use a
        // library or cache that was never made.
        return false;
    }

    reads_ = makeReads_ ? makeReads_(*library_) : LibraryReads::of(*library_);
    cache_->refreshOnce("eps-renderer-1", {"eps"}, *library_);
    if (movedAside) {
        // A restored day is named in the message; without one the message leads the user to the
        // library file inside the kept folder, so that folder then appears twice in the text.
        const std::string ending =
            restoredFrom
                ? "Your tags, ratings, notes and collections were restored from the backup of " + *restoredFrom + "."
                : "No backup of your tags, ratings, notes and collections was found. Whatever of them "
                  "can still be read is in the kept file " +
                      *movedAside + "/library.sqlite.";
        alerts_.message(std::string(vitrine::Brand::name) + " started a new library",
                        "The old one was damaged and couldn't be opened. It has been kept, not deleted, in:\n" +
                            *movedAside + "\n\n" + ending);
    }
    // This does not depend on the library's state, so a start can show both messages, one after
    // the other.
    if (defaults_.foundDamaged()) {
        // The store keeps the damaged file aside at its first write, which
        // the parts made as they read; it stays in place when that failed.
        const std::string kept = defaults_.filePath() + ".damaged";
        const std::string name(vitrine::Brand::name);
        alerts_.message(name + " couldn't read its settings",
                        "The settings file was damaged, so every setting is back to how it was when you first opened " +
                            name +
                            ": appearance, left-out folders, sources and workspaces. The damaged file has been "
                            "kept, not deleted, as:\n" +
                            (std::filesystem::exists(kept) ? kept : defaults_.filePath()));
    }
    try {
        vitrine::Sources::seedVolumes(*library_, defaults_);
    } catch (const std::exception&) {
        // The allowed volumes stay as they were.
    }

    // The thumbnail service, the pictures and the grid do not exist yet, so nothing beginLoad()
    // does before it returns may rely on them.
    if (loadAtOpen_) beginLoad();

    vitrine::ThumbnailService::Options options;
    options.clock = &clock_;
    options.renders = renders_;
    options.nsfw = nsfw_.getter();
    // Until the load answers: a classification meanwhile waits for the model,
    // and one without it flags as one that never checks.
    options.nsfwCheck = vitrine::NSFWModel::locate().has_value();
    options.clip = clip_.getter();
    // The options are moved away here, so every one of them has to be set above this line.
    thumbs_ = std::make_unique<vitrine::ThumbnailService>(*cache_, 3, 4, 8, main_, std::move(options));
    // indexing_ was built before there was a service to tell, so its setting is passed on now.
    thumbs_->setBackgroundPSD(indexing_.backgroundPSD_);
    watchInspectorThumbs();
    pictures_ = std::make_unique<Pictures>(*thumbs_, main_);

    previewGiveBack_ = std::make_unique<GiveBackQueue>(&keptLocalCopies_);
    // The preview model keeps a plain pointer to the queue inside its callback. The queue is
    // therefore made first, and has to live as long as the preview model can still give items
    // back.
    previewModel_ = std::make_unique<PreviewModel>(*thumbs_, defaults_, [queue = previewGiveBack_.get()](Items items) {
        queue->giveBack(std::move(items));
    });
    previewPanel_ = std::make_unique<PreviewPanel>(*previewModel_);
    grid_ = makeGrid_(*pictures_);
    grid_->setCloudPreview(previewPanel_.get());
    grid_->setInsets(16, 12);
    wireCommon(*grid_);
    applyDisplay();
    wireMain(*grid_);
    return true;
}

// The day of the backup the user data came from ("December 27, 2026"), or
// none; a failure leaves the new library empty, as without a backup.
std::optional<std::string> AppModel::restoreUserData() {
    std::optional<std::string> day;
    try {
        // The day comes as eight digits, year first: "20270105" leaves this function as "January
        // 5, 2027".
        day = library_->restoreUserData();
    } catch (const std::exception& e) {
        platform::log::error(std::string("library: the user data could not be restored: ") + e.what());
        // Thrown further, this would reach the catch in open() and end the start. Returning none
        // lets the new library open, and the user gets the message for a missing backup.
        return std::nullopt;
    }
    // Any other form is passed on as it came and shown like that in the message. The digits are
    // checked before std::stoi, which throws on text that doesn't start with a number.
    if (!day || day->size() != 8 || !std::ranges::all_of(*day, [](char c) { return c >= '0' && c <= '9'; })) return day;
    static constexpr std::array<std::string_view, 12> months{"January",   "February", "March",    "April",
                                                             "May",       "June",     "July",     "August",
                                                             "September", "October",  "November", "December"};
    const int month = std::stoi(day->substr(4, 2));
    // This keeps the index below between 0 and 11. Month "13" would read past the end of the
    // table, so "20261327" is returned unchanged.
    if (month < 1 || month > 12) return day;
    // Going through a number drops the leading zero of the day, so "05" becomes "5".
    return std::string(months[static_cast<std::size_t>(month - 1)]) + " " +
           std::to_string(std::stoi(day->substr(6, 2))) + ", " + day->substr(0, 4);
}

// ---- Grid callbacks

void AppModel::wireCommon(Grid& grid) {
    // The callbacks capture this model, so the grid must not call them once the model is gone.
    Grid::Callbacks& c = grid.callbacks;
    c.metaFor = [this](const std::string& path) -> std::optional<vitrine::Meta> {
        // The metadata is looked up under the newest path, so the path the grid passes is
        // translated first.
        const auto found = userData_.meta_.find(newestPath(path));
        if (found == userData_.meta_.end()) return std::nullopt;
        return found->second;
    };
    c.aspectsFor = [this] { return StoredShapes(cache_->sharedAspects()); };
    c.onRate = [this](const Items& items, int stars) { rate(items, stars); };
    c.onAddTags = [this](const Items& items) { promptTags(items); };
    c.onRemoveTag = [this](const Items& items, const std::string& tag) { editTags(items, {}, {tag}); };
    c.onMarkPrivate = [this](const vitrine::Item& item) {
        const auto folder = parentFolder(item.path);
        // A folder that is already listed is left alone, so marking a second file of the same
        // folder adds no duplicate.
        if (!folder || std::ranges::find(scope_.privateFolders_, *folder) != scope_.privateFolders_.end()) return;
        // The setter takes a whole new list, so the folder is added to a copy and scope_ keeps its
        // own list untouched until then.
        Paths folders = scope_.privateFolders_;
        folders.push_back(*folder);
        scope_.setPrivateFolders(std::move(folders));
    };
    c.onHomeFiles = [this](const Items& items, bool on) { setHomeFiles(items, on); };
    c.onNeverIndex = [this](const vitrine::Item& item) {
        if (const auto folder = parentFolder(item.path)) addNeverIndex(*folder);
    };
    c.isHomeFile = [this](const vitrine::Item& item) {
        return std::ranges::find(scope_.privateFiles_, item.path) != scope_.privateFiles_.end();
    };
    c.collectionsMenu = [this] {
        // The menu is built anew at each call, so it follows every reload of the collections.
        std::vector<CollectionRef> menu;
        menu.reserve(userData_.collections_.size());
        for (const auto& collection : userData_.collections_) menu.emplace_back(collection.id, collection.name);
        return menu;
    };
    c.onAddToCollection = [this](const Items& items, std::optional<std::int64_t> collection) {
        // No id stands for a collection still to be made, and newCollection() then asks for its
        // name.
        if (collection) addToCollection(*collection, items);
        else newCollection(items);
    };
}

void AppModel::wireMain(Grid& grid) {
    Grid::Callbacks& c = grid.callbacks;
    c.onSelection = [this](const Items& items) {
        navigation_.setSelection(items);
        // The inspector shows the first selected item only. An empty selection clears it but
        // leaves the panel as it is, while a selection opens the panel when it was hidden.
        inspector().show(items.empty() ? std::nullopt : std::optional(items.front()));
        if (!items.empty() && !display_.showInspector_) display_.setShowInspector(true);
    };
    c.onShowFolder = [this](const vitrine::Item& item) {
        // A path without a "/" has no folder to show, and the current filter stays.
        if (auto folder = parentFolder(item.path)) filters_.setFolder(std::move(folder));
    };
    c.currentCollection = [this]() -> std::optional<CollectionRef> {
        if (!filters_.collection_) return std::nullopt;
        const auto open =
            std::ranges::find(userData_.collections_, *filters_.collection_, &vitrine::FileCollection::id);
        // The id can be missing from the list until a reload clears the filter; the grid is then
        // told that no collection is open.
        if (open == userData_.collections_.end()) return std::nullopt;
        return CollectionRef{open->id, open->name};
    };
    c.onRemoveFromCollection = [this](const Items& items, std::int64_t collection) {
        removeFromCollection(collection, items);
    };
    wireFocus(grid);
}

} // namespace quorvane
