/*
 * Shows the rules, files and folders that make something personal or never personal, plus the
 * picture search switch. Model signals ask refresh_ for a refresh, and refresh() then compares the
 * three path lists with those last drawn. A difference makes rebuild() create the whole form
 * again; after that, switch states, the picture count and the footer are set on the rows in place.
 * Switches are found again by their title, so the titles serve as keys as well as text.
 */
#include "Vitrine/Settings/PrivacySettings.h"

#include "Vitrine/Platform/Format.h"
#include "VitrineCore/Content/ContentIndex.h"
#include "VitrineCore/Thumbnails/ThumbnailService.h"

#include <algorithm>
#include <array>

namespace quorvane {

namespace {

// Joins a switch's text to the Scope getter and setter behind it, so the same entry serves to
// create the row in rebuild() and to set its state in refresh().
struct Rule {
    bool (Scope::*get)() const;
    void (Scope::*set)(bool);
    const char* title;
    const char* detail;
};

// Each title must be unique on this page: refresh() looks the switch up by it, and switchRow()
// returns the first match.
constexpr std::array<Rule, 3> personalRules{{
    {&Scope::homeCamera, &Scope::setHomeCamera, "Phone and camera photos",
     "IMG_, DSC, PXL_, HEIC, WhatsApp and screenshot files"},
    {&Scope::homeChildren, &Scope::setHomeChildren, "Photos of babies and children", "Recognised on this computer"},
    {&Scope::homeFolderNames, &Scope::setHomeFolderNames, "Folders with personal names",
     "Family, Personal, Wedding, Holiday, Camera Uploads, Google Photos and similar"},
}};

// Works on its own copy, so the model's list changes only when the result is handed to a setter.
// Every copy of the path goes: {a, b, a} without a leaves {b}.
Paths without(Paths list, const std::string& path) {
    std::erase(list, path);
    return list;
}

} // namespace

PrivacySettings::PrivacySettings(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), form_(new Form(this)), refresh_([this] { refresh(); }) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form_);
    const auto request = [this] { refresh_.request(); };
    // The list signals here can lead to a rebuild, while the switch and count signals only change
    // values on rows that already exist.
    connectEach(model_.scope(), this, request, &Scope::homeCameraChanged, &Scope::homeChildrenChanged,
                &Scope::homeFolderNamesChanged, &Scope::privateFilesChanged, &Scope::privateFoldersChanged,
                &Scope::sharedDrivesWorkChanged, &Scope::workFoldersChanged);
    connectEach(model_.filters(), this, request, &Filters::contentSearchChanged);
    connectEach(model_.counts(), this, request, &Counts::personalCountChanged, &Counts::kindCountsChanged);
    // Runs at once instead of through refresh_, so the form is complete when the constructor
    // returns.
    refresh();
}

// The member pointers choose the list, so personal folders and work folders share this code. With
// {A} stored and {A, B, B} chosen, A is skipped, the first B is written, and the second B is then
// found in the stored list and skipped.
void PrivacySettings::addFolders(Scope& scope, const Paths& chosen, const Paths& (Scope::*get)() const,
                                 void (Scope::*set)(Paths)) {
    for (const std::string& folder : chosen) {
        // Fetched anew on each round, because the setter call of the round before has changed the
        // list.
        const Paths& list = (scope.*get)();
        if (std::ranges::find(list, folder) != list.end()) continue;
        // The getter returns a const reference, so the addition is made on a copy and passed on
        // through the setter.
        Paths more = list;
        more.push_back(folder);
        (scope.*set)(std::move(more));
    }
}

QString PrivacySettings::contentSearchDetail(std::int64_t read) {
    return QStringLiteral("Type what you're after (\"dog on a beach\", \"red logo\", \"invoice\") and files whose "
                          "picture matches follow the name matches. Reads text and recognises what's in each "
                          "thumbnail on this computer, in the background on mains power. ") +
           format::count(read) + QStringLiteral(" files read so far.");
}

// The thumbnail service may have no content index, in which case the count is 0.
std::int64_t PrivacySettings::contentCount() const {
    const vitrine::ContentIndex* content = model_.thumbs().content();
    return content ? static_cast<std::int64_t>(content->count()) : 0;
}

// Compares the full title exactly and gives null when there is no such switch. refresh() uses the
// result without a test, so a title changed in rebuild() must be changed there too.
SwitchRow* PrivacySettings::switchRow(const QString& title) const {
    const auto found = std::ranges::find(switches_, title, &SwitchRow::title);
    return found == switches_.end() ? nullptr : *found;
}

void PrivacySettings::refresh() {
    std::vector<Paths> lists{model_.scope().privateFiles(), model_.scope().privateFolders(),
                             model_.scope().workFolders()};
    // shownLists_ holds no value at first, and that differs from any list, so the first call
    // builds the form even when all three lists are empty.
    if (shownLists_ != lists) {
        // Moving is fine at this point, since rebuild() reads its paths from the model and not
        // from this local copy.
        shownLists_ = std::move(lists);
        rebuild();
    }
    // Must follow the rebuild above: new rows are created without their on or off state, which is
    // set only from here on.
    for (const Rule& rule : personalRules)
        switchRow(QString::fromUtf8(rule.title))->setOn((model_.scope().*rule.get)());
    switchRow(QStringLiteral("Google Shared drives are never personal"))->setOn(model_.scope().sharedDrivesWork());
    SwitchRow* content = switchRow(QStringLiteral("Search what's in the picture"));
    content->setOn(model_.filters().contentSearch());
    // The number of files read is part of this text, so the text is made again on each refresh.
    content->setDetail(contentSearchDetail(contentCount()));
    // personal_ points to a section of the current form; rebuild() renews it each time the form is
    // cleared.
    personal_->setFooter(format::count(model_.counts().personalCount()) +
                         QStringLiteral(" files count as personal. Each workspace hides them, shows only them, or "
                                        "shows everything: choose in Workspace settings (the workspace button in "
                                        "the top bar)."));
}

// Clears the switch list together with the form, so switchRow() cannot return a row of the form
// before. Paths are copied into the row handlers, which read the model's list again when they run
// and so keep entries added in between.
void PrivacySettings::rebuild() {
    form_->clear();
    switches_.clear();
    // Adds the row to the section and to switches_ in one step; a switch missing from switches_
    // could not be found by refresh().
    const auto addSwitch = [this](FormSection* section, const QString& title, const QString& detail,
                                  std::function<void(bool)> set) {
        auto* row = new SwitchRow(title, detail, std::move(set));
        section->addRow(row);
        switches_.push_back(row);
    };

    // The blank text only holds the footer's place, as refresh() writes the real one with its
    // count after each rebuild.
    personal_ = form_->addSection(QStringLiteral("Personal includes"), QStringLiteral(" "));
    for (const Rule& rule : personalRules)
        addSwitch(personal_, QString::fromUtf8(rule.title), QString::fromUtf8(rule.detail),
                  [&scope = model_.scope(), set = rule.set](bool on) { (scope.*set)(on); });

    // Files cannot be added from this page, so without entries the section would have nothing to
    // show and is not made.
    if (!model_.scope().privateFiles().empty()) {
        auto* files = form_->addSection(QStringLiteral("Personal files"));
        for (const std::string& path : model_.scope().privateFiles())
            files->addRow(new FolderRow(
                path, [this, path] { model_.scope().setPrivateFiles(without(model_.scope().privateFiles(), path)); }));
    }

    auto* folders = form_->addSection(QStringLiteral("Personal folders"));
    if (model_.scope().privateFolders().empty())
        folders->addNote(QStringLiteral("None. Everything in these folders counts as personal."));
    for (const std::string& path : model_.scope().privateFolders())
        folders->addRow(new FolderRow(
            path, [this, path] { model_.scope().setPrivateFolders(without(model_.scope().privateFolders(), path)); }));
    folders->addButton(QStringLiteral("Add Folder…"), [this] {
        // The chosen folders go through addFolders(), so picking one that is already listed does
        // not enter it twice.
        model_.chooseFolders("Add to Personal", [this](const Paths& chosen) {
            addFolders(model_.scope(), chosen, &Scope::privateFolders, &Scope::setPrivateFolders);
        });
    });

    auto* never = form_->addSection(QStringLiteral("Never personal"), QStringLiteral("These win over every rule above."));
    addSwitch(never, QStringLiteral("Google Shared drives are never personal"),
              QStringLiteral("Team drives hold client work, even when files are named like phone photos"),
              [this](bool on) { model_.scope().setSharedDrivesWork(on); });
    if (model_.scope().workFolders().empty())
        never->addNote(QStringLiteral("No folders. Add one if work files are being treated as personal."));
    for (const std::string& path : model_.scope().workFolders())
        never->addRow(new FolderRow(
            path, [this, path] { model_.scope().setWorkFolders(without(model_.scope().workFolders(), path)); }));
    never->addButton(QStringLiteral("Add Work Folder…"), [this] {
        model_.chooseFolders("Add to Work", [this](const Paths& chosen) {
            addFolders(model_.scope(), chosen, &Scope::workFolders, &Scope::setWorkFolders);
        });
    });

    // Whether detection is available is asked only while the form is built; refresh() does not set
    // this note again.
    auto* explicitImages = form_->addSection({}, QStringLiteral("Nothing leaves this computer."));
    explicitImages->addNote(model_.nsfwReady()
                                ? QStringLiteral("Hiding not-safe-for-work images is set for each workspace, in "
                                                 "Workspace settings. Images are checked on this computer; skin, "
                                                 "swimwear and fashion work stay visible.")
                                : QStringLiteral("The detection model for not-safe-for-work images is missing from "
                                                 "this build."));

    auto* content = form_->addSection({}, QStringLiteral("Online-only Drive files are never downloaded for this: only "
                                                         "Drive's small preview is used."));
    addSwitch(content, QStringLiteral("Search what's in the picture"), contentSearchDetail(contentCount()),
              [this](bool on) { model_.filters().setContentSearch(on); });
}

} // namespace quorvane
