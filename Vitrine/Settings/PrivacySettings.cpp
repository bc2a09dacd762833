#include "Vitrine/Settings/PrivacySettings.h"

#include "Vitrine/Platform/Format.h"
#include "VitrineCore/Content/ContentIndex.h"
#include "VitrineCore/Thumbnails/ThumbnailService.h"

#include <algorithm>
#include <array>

namespace quorvane {

namespace {

struct Rule {
    bool (AppModel::*get)() const;
    void (AppModel::*set)(bool);
    const char* title;
    const char* detail;
};

constexpr std::array<Rule, 3> personalRules{{
    {&AppModel::homeCamera, &AppModel::setHomeCamera, "Phone and camera photos",
     "IMG_, DSC, PXL_, HEIC, WhatsApp and screenshot files"},
    {&AppModel::homeChildren, &AppModel::setHomeChildren, "Photos of babies and children",
     "Recognised on this computer"},
    {&AppModel::homeFolderNames, &AppModel::setHomeFolderNames, "Folders with personal names",
     "Family, Personal, Wedding, Holiday, Camera Uploads, Google Photos and similar"},
}};

Paths without(Paths list, const std::string& path) {
    std::erase(list, path);
    return list;
}

} // namespace

PrivacySettings::PrivacySettings(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), form_(new Form(this)), refresh_(this, [this] { refresh(); }) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form_);
    for (auto changed : {&AppModel::homeCameraChanged, &AppModel::homeChildrenChanged,
                         &AppModel::homeFolderNamesChanged, &AppModel::privateFilesChanged,
                         &AppModel::privateFoldersChanged, &AppModel::sharedDrivesWorkChanged,
                         &AppModel::workFoldersChanged, &AppModel::contentSearchChanged,
                         &AppModel::personalCountChanged, &AppModel::kindCountsChanged})
        connect(&model_, changed, this, [this] { refresh_.request(); });
    refresh();
}

void PrivacySettings::addFolders(AppModel& model, const Paths& chosen, const Paths& (AppModel::*get)() const,
                                 void (AppModel::*set)(Paths)) {
    for (const std::string& folder : chosen) {
        const Paths& list = (model.*get)();
        if (std::ranges::find(list, folder) != list.end()) continue;
        Paths more = list;
        more.push_back(folder);
        (model.*set)(std::move(more));
    }
}

QString PrivacySettings::contentSearchDetail(std::int64_t read) {
    return QStringLiteral("Type what you're after (\"dog on a beach\", \"red logo\", \"invoice\") and files whose "
                          "picture matches follow the name matches. Reads text and recognises what's in each "
                          "thumbnail on this computer, in the background on mains power. ") +
           format::count(read) + QStringLiteral(" files read so far.");
}

std::int64_t PrivacySettings::contentCount() const {
    const vitrine::ContentIndex* content = model_.thumbs().content();
    return content ? static_cast<std::int64_t>(content->count()) : 0;
}

SwitchRow* PrivacySettings::switchRow(const QString& title) const {
    const auto found = std::ranges::find(switches_, title, &SwitchRow::title);
    return found == switches_.end() ? nullptr : *found;
}

void PrivacySettings::refresh() {
    std::vector<Paths> lists{model_.privateFiles(), model_.privateFolders(), model_.workFolders()};
    if (shownLists_ != lists) {
        shownLists_ = std::move(lists);
        rebuild();
    }
    for (const Rule& rule : personalRules)
        switchRow(QString::fromUtf8(rule.title))->setOn((model_.*rule.get)());
    switchRow(QStringLiteral("Google Shared drives are never personal"))->setOn(model_.sharedDrivesWork());
    SwitchRow* content = switchRow(QStringLiteral("Search what's in the picture"));
    content->setOn(model_.contentSearch());
    content->setDetail(contentSearchDetail(contentCount()));
    personal_->setFooter(format::count(model_.personalCount()) +
                         QStringLiteral(" files count as personal. Each workspace hides them, shows only them, or "
                                        "shows everything: choose in Workspace settings (the workspace button in "
                                        "the top bar)."));
}

void PrivacySettings::rebuild() {
    form_->clear();
    switches_.clear();
    const auto addSwitch = [this](FormSection* section, const QString& title, const QString& detail,
                                  std::function<void(bool)> set) {
        auto* row = new SwitchRow(title, detail, std::move(set));
        section->addRow(row);
        switches_.push_back(row);
    };

    personal_ = form_->addSection(QStringLiteral("Personal includes"), QStringLiteral(" "));
    for (const Rule& rule : personalRules)
        addSwitch(personal_, QString::fromUtf8(rule.title), QString::fromUtf8(rule.detail),
                  [&model = model_, set = rule.set](bool on) { (model.*set)(on); });

    if (!model_.privateFiles().empty()) {
        auto* files = form_->addSection(QStringLiteral("Personal files"));
        for (const std::string& path : model_.privateFiles())
            files->addRow(new FolderRow(path, [this, path] { model_.setPrivateFiles(without(model_.privateFiles(), path)); }));
    }

    auto* folders = form_->addSection(QStringLiteral("Personal folders"));
    if (model_.privateFolders().empty())
        folders->addNote(QStringLiteral("None. Everything in these folders counts as personal."));
    for (const std::string& path : model_.privateFolders())
        folders->addRow(
            new FolderRow(path, [this, path] { model_.setPrivateFolders(without(model_.privateFolders(), path)); }));
    folders->addButton(QStringLiteral("Add Folder…"), [this] {
        model_.chooseFolders("Add to Personal", [this](const Paths& chosen) {
            addFolders(model_, chosen, &AppModel::privateFolders, &AppModel::setPrivateFolders);
        });
    });

    auto* never = form_->addSection(QStringLiteral("Never personal"), QStringLiteral("These win over every rule above."));
    addSwitch(never, QStringLiteral("Google Shared drives are never personal"),
              QStringLiteral("Team drives hold client work, even when files are named like phone photos"),
              [this](bool on) { model_.setSharedDrivesWork(on); });
    if (model_.workFolders().empty())
        never->addNote(QStringLiteral("No folders. Add one if work files are being treated as personal."));
    for (const std::string& path : model_.workFolders())
        never->addRow(new FolderRow(path, [this, path] { model_.setWorkFolders(without(model_.workFolders(), path)); }));
    never->addButton(QStringLiteral("Add Work Folder…"), [this] {
        model_.chooseFolders("Add to Work", [this](const Paths& chosen) {
            addFolders(model_, chosen, &AppModel::workFolders, &AppModel::setWorkFolders);
        });
    });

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
              [this](bool on) { model_.setContentSearch(on); });
}

} // namespace quorvane
