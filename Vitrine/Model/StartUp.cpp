// Start-up: the observers and timers, the maintenance passes over the
// thumbnail cache, the library load and its publication; and the last work
// as the program quits.
#include "Vitrine/Model/AppModel.h"

#include "Platform/Log.h"
#include "Vitrine/Model/ListForms.h"
#include "Vitrine/Model/MountWatch.h"
#include "VitrineCore/Backdrop.h"
#include "VitrineCore/Brand.h"
#include "VitrineCore/ThumbCache.h"
#include "VitrineCore/Thumbnails/ThumbnailService.h"
#include "VitrineCore/Volumes.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>

namespace quorvane {

using namespace std::chrono_literals;
using vitrine::Sources;

void AppModel::print(const std::string& line) const {
    if (print_) {
        print_(line);
        return;
    }
    // One write per line, so lines from several threads never interleave.
    const std::string out = line + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

struct AppModel::Loaded {
    vitrine::MetaMap meta;
    Collections collections;
    Items items;
    SkippedList skipped;
    // Why the metadata or the collections could not be read.
    std::optional<std::string> error;
};

void AppModel::start() {
    if (started_) return;
    started_ = true;

    keptLocalCopy_ = keptLocalCopies_.subscribe([this](const std::string& message) {
        main_.post([this, message] {
            counts_.put(counts_.freeUpNotice_, OptionalText(message), &Counts::freeUpNoticeChanged);
        });
    });
    timers_.push_back(main_.repeat(1h, [this] { backUpUserData(); }));
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &AppModel::willTerminate);

    // A sharper picture in the focus viewer reshapes the file's tile and
    // sharpens the inspector's thumbnail of it.
    focus().setOnSharpened([weak = std::weak_ptr<AppModel*>(self_)](const vitrine::Item& item,
                                                                    const ViewerPicture& picture) {
        const auto self = weak.lock();
        if (!self || !picture) return;
        AppModel& m = **self;
        m.grid_->reshape(item, static_cast<double>(picture->width) / std::max(picture->height, 1));
        if (m.inspector_ && m.inspector_->item() && m.inspector_->item()->path == item.path)
            m.inspector_->showThumb(m.thumbs_->memoryImage(item.thumbKey()));
    });
    if (OptionalPath link = std::exchange(launchShow_, std::nullopt)) showInVitrine(*link);
    startHotKey();

    backgroundWork_.post([this](std::stop_token) {
        cache_->refreshOnce("blank-pdf-1", {"pdf", "ai"}, *library_, vitrine::backdrops::isBlankWhite);
    });
    offMain(
        backgroundWork_, [this] { return cache_->backfillAspects(); },
        [this](int filled) {
            // The masonry layout shapes its tiles by the aspects.
            if (filled > 0 && display_.displayMode_ == GridLayout::Mode::masonry) applyFilter(true);
        });
    if (!loadBegun_)
        beginLoad();
    else if (loadedEarly_)
        main_.post([weak = std::weak_ptr<AppModel*>(self_), loaded = std::exchange(loadedEarly_, nullptr)] {
            if (const auto self = weak.lock()) (*self)->publishLoad(std::move(*loaded));
        });

    timers_.push_back(main_.repeat(250ms, [this] { refreshStatus(); }));
    timers_.push_back(main_.repeat(10s, [this] { refreshColorCounts(); }));
}

// ---- The load

void AppModel::beginLoad() {
    loadBegun_ = true;
    offMain(
        userWork_,
        [this] {
            Loaded loaded = load(*reads_);
            print("START loaded " + std::to_string(loaded.items.size()));
            return loaded;
        },
        [this](Loaded loaded) {
            // A load begun by make() waits for the start.
            if (started_)
                publishLoad(std::move(loaded));
            else
                loadedEarly_ = std::make_shared<Loaded>(std::move(loaded));
        });
}

AppModel::Loaded AppModel::load(LibraryReads& reads) {
    Loaded loaded;
    try {
        loaded.meta = reads.meta();
        loaded.collections = reads.collections();
    } catch (const std::exception& e) {
        loaded.collections.clear();
        loaded.error = e.what();
    }
    // Unreadable items or skipped folders count as none; the index run refills them.
    try {
        loaded.items = reads.items();
    } catch (const std::exception&) {
    }
    try {
        loaded.skipped = reads.skipped();
    } catch (const std::exception&) {
    }
    return loaded;
}

void AppModel::publishLoad(Loaded loaded) {
    print("START on main");
    indexing_.put(indexing_.skipped_, std::move(loaded.skipped), &Indexing::skippedChanged);
    if (loaded.items.empty()) {
        indexing_.put(indexing_.firstRun_, true, &Indexing::firstRunChanged);
        Paths names;
        for (const vitrine::Root& root : Sources::discoverLocal(Sources::Places::forUser(), indexing_.customSources_))
            names.push_back(root.label);
        for (const std::string& volume : Sources::allowedVolumes(defaults_))
            names.emplace_back(vitrine::fileName(volume));
        indexing_.put(indexing_.firstRunSources_, std::move(names), &Indexing::firstRunSourcesChanged);
    }
    changingMeta() = std::move(loaded.meta);
    emit userData_.metaChanged();
    userData_.put(userData_.collections_, std::move(loaded.collections), &UserData::collectionsChanged);
    setAll(std::move(loaded.items));
    if (loaded.error) {
        userDataUnreadable_ = true;
        reportSaveFailure("Your tags and collections couldn't be read, so changes to them won't be saved until you "
                          "reopen " +
                              std::string(vitrine::Brand::name) + ".",
                          {*loaded.error, std::string(failures::diskAdvice)});
    }
    backUpUserData();
    gridReadyAt_ = std::chrono::duration<double>(clock_.monotonicNow().time_since_epoch()).count();
    // The first index run reads the whole library again, and the warm pass
    // plans on the main thread, then keeps several pools busy: the run counts
    // as going from here (an empty library is never reported before it has
    // looked), but its work starts once what the first result needs is
    // made, and the warm pass once the first items are on screen
    // (applyFilterResult).
    if (beginIndex()) forms_->whenFirstPartsMade([this] { main_.post([this] { launchIndex(); }); });
    warmPending_ = true;
    watchSources();
    installMountWatch();
}

void AppModel::installMountWatch() {
    if (mountWatch_) return;
    mountWatch_ = MountWatch::open(MountWatch::mountTable, [this] { main_.post([this] { volumesChanged(); }); });
}

void AppModel::volumesChanged() {
    reindex();
    watchSources();
    emit indexing_.mountsChanged();
}

void AppModel::setAll(Items items) {
    allItems_ = std::make_shared<const Items>(std::move(items));
    if (OptionalPath link = std::exchange(pendingShow_, std::nullopt))
        main_.post([this, path = *link] { showInVitrine(path); });
    cloudCount_ = std::ranges::count_if(*allItems_, &vitrine::Item::cloud);
    // Made off the main thread, once for this list; the runs over it wait
    // only for the parts they read.
    forms_ = std::make_shared<const ListForms>(allItems_, listWork_);
    applyFilter(true);
    refreshDerived();
}

// ---- Quitting

void AppModel::willTerminate() {
    if (terminated_) return;
    terminated_ = true;
    // After every write queued before it; the user data unreadable at start
    // is still backed up as it stands.
    saveQueue_.sync([this] { backUp(); });
    if (!cache_->flush()) platform::log::error("thumbnails: the last rows could not be written");
    linkShow_.flush();
}

} // namespace quorvane
