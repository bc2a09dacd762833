/*
 * Lists the sources found automatically, the drives that could be added and the folders the user
 * added. Sources and folders come from the model, but the drives come from a look-up that runs
 * through offMain() and reports to lookupEnded(). Its answer and the model's signals both lead to
 * refresh(), which rebuilds the form only if the set of rows has changed and otherwise updates the
 * source switches in place. A look-up starts when the page is shown, when mounts or allowed
 * volumes change, and after a volume is removed here.
 */
#include "Vitrine/Settings/SourcesSettings.h"

#include "Vitrine/Platform/Format.h"
#include "Vitrine/Platform/Look.h"
#include "VitrineCore/Volumes.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace quorvane {

using vitrine::Sources;

SourcesSettings::SourcesSettings(AppModel& model, Paths volumesDirs, QWidget* parent)
    : QWidget(parent), model_(model),
      volumesDirs_(volumesDirs.empty() ? Sources::Places::forUser().volumesDirs : std::move(volumesDirs)),
      form_(new Form(this)), refresh_([this] { refresh(); }) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form_);
    const auto request = [this] { refresh_.request(); };
    connectEach(model_.counts(), this, request, &Counts::allSourcesChanged);
    connectEach(model_.indexing(), this, request, &Indexing::customSourcesChanged);
    connectEach(model_.scope(), this, request, &Scope::disabledRootsChanged);
    connect(&model_.indexing(), &Indexing::mountsChanged, this, [this] { findDrives(); });
    // The new list is stored right after this signal.
    connect(&model_.indexing(), &Indexing::allowedVolumesChanging, this,
            [this] { QTimer::singleShot(0, this, [this] { findDrives(); }); });
    // Draws the page without waiting for a look-up; the drives follow once the page has been shown
    // and an answer has arrived.
    refresh();
}

// Drops sources whose path is in the custom list, since those have their own section. The order is
// kept: {A, B, C} with custom {B} gives {A, C}.
SourceList SourcesSettings::ownSources(const SourceList& all, const Paths& custom) {
    SourceList out;
    for (const SourceInfo& source : all)
        if (std::ranges::find(custom, source.path) == custom.end()) out.push_back(source);
    return out;
}

// A source that is not online gets no file count, only the words saying so and its place.
QString SourcesSettings::subtitle(const SourceInfo& source) {
    const QString where = QString::fromStdString(AppModel::shortPath(source.path));
    if (!source.online) return QStringLiteral("Not connected · ") + where;
    return format::count(source.count) + QStringLiteral(" files · ") + where;
}

// Numbers each look-up so that lookupEnded() can tell an old answer from a new one. The work gets
// copies of the folders and allowed volumes, taken now, and does not touch the page itself.
void SourcesSettings::findDrives() {
    const std::int64_t lookup = ++lookups_;
    // The page may be deleted before the answer comes, for instance when the settings window
    // closes; the pointer is then null and the answer is dropped.
    QPointer<SourcesSettings> self(this);
    model_.offMain([dirs = volumesDirs_, allowed = model_.allowedVolumes()] {
        return Sources::availableVolumes(dirs, allowed);
    },
                   [self, lookup](Paths found) {
                       if (self) self->lookupEnded(lookup, std::move(found));
                   });
}

void SourcesSettings::lookupEnded(std::int64_t lookup, Paths found) {
    // Look-ups may end out of order: an older one never overwrites a newer one's answer.
    if (lookup < shownLookup_) return;
    // If look-up 2 ends first, this becomes 2, and look-up 1 is turned away by the test above when
    // it ends later.
    shownLookup_ = lookup;
    drives_ = std::move(found);
    refresh_.request();
}

// Knows only the rows under "Your sources". Drives and added folders are not in rows_, so their
// paths give null.
SwitchRow* SourcesSettings::sourceRow(const std::string& path) const {
    const auto found = std::ranges::find(rows_, path, &std::pair<std::string, SwitchRow*>::first);
    return found == rows_.end() ? nullptr : found->second;
}

void SourcesSettings::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    findDrives();
}

// The model stores the sources that are off, so switching one on removes its path. A source never
// switched off is in no list and counts as on.
void SourcesSettings::setSource(const std::string& path, bool on) {
    PathSet off = model_.scope().disabledRoots();
    if (on) off.erase(path);
    else off.insert(path);
    model_.scope().setDisabledRoots(std::move(off));
}

// Joins into one string what decides which rows exist, and rebuilds when it differs from the last
// one. The kind is included because it decides whether a row has a Remove button; counts and
// connection state are not, as they are set in place below.
void SourcesSettings::refresh() {
    std::string identity;
    for (const SourceInfo& s : ownSources(model_.counts().allSources(), model_.indexing().customSources()))
        identity += s.path + '\n' + s.kind + '\n';
    // The null character marks where one list ends. Without it, a path moving from the drives to
    // the added folders could leave the string unchanged: drives {/a} and added {/a} would both
    // read "/a" and a line break.
    identity += '\0';
    for (const std::string& d : drives_) identity += d + '\n';
    identity += '\0';
    for (const std::string& c : model_.indexing().customSources()) identity += c + '\n';
    // shownIdentity_ is unset before the first run, so the form is built then even if there is
    // nothing to list.
    if (!shownIdentity_ || identity != *shownIdentity_) {
        shownIdentity_ = std::move(identity);
        rebuild();
    }
    // Goes through all sources, including those added by the user; they have no switch here and
    // are passed over.
    for (const SourceInfo& s : model_.counts().allSources())
        if (SwitchRow* row = sourceRow(s.path)) {
            row->setOn(!model_.scope().disabledRoots().contains(s.path));
            row->setDetail(subtitle(s));
        }
}

// rows_ is emptied with the form, so sourceRow() does not return switches from the form before.
void SourcesSettings::rebuild() {
    form_->clear();
    rows_.clear();

    auto* yours = form_->addSection(QStringLiteral("Your sources"),
                                    QStringLiteral("Desktop, Documents, Downloads and each Google Drive account are "
                                                   "added on their own. Switch a source off to hide its files."));
    // Uses the same selection as refresh(), so the rows drawn match the string that was compared.
    for (const SourceInfo& source : ownSources(model_.counts().allSources(), model_.indexing().customSources())) {
        auto* row = new SwitchRow(QString::fromStdString(source.label), subtitle(source),
                                  [this, path = source.path](bool on) { setSource(path, on); });
        if (source.kind == "volume") {
            auto* remove = new QPushButton(QStringLiteral("Remove"));
            remove->setFont(systemFont(11));
            // The path is copied because the source list built for this loop is gone by the time
            // the button is clicked.
            connect(remove, &QPushButton::clicked, this, [this, path = source.path] {
                model_.removeVolume(path);
                // Looks again after the removal, so that the drive can return to the list of those
                // on offer.
                findDrives();
            });
            row->addTrailing(remove);
        }
        yours->addRow(row);
        rows_.emplace_back(source.path, row);
    }

    auto* others = form_->addSection(QStringLiteral("Other drives and network shares"),
                                     QStringLiteral("These are only read once you add them. Time Machine backups "
                                                    "are never indexed."));
    if (drives_.empty()) others->addNote(QStringLiteral("None connected."));
    for (const std::string& drive : drives_) {
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(new PlainLabel(QString::fromStdString(std::string(vitrine::fileName(drive))), systemFont(13),
                                       Theme::text),
                        1);
        auto* add = new QPushButton(QStringLiteral("Add to Library"), row);
        // Holds its own copy of the drive's path, as drives_ is replaced by the next look-up.
        connect(add, &QPushButton::clicked, this, [this, drive] { model_.addVolume(drive); });
        line->addWidget(add);
        others->addRow(row);
    }

    auto* added = form_->addSection(QStringLiteral("Added by you"));
    if (model_.indexing().customSources().empty()) added->addNote(QStringLiteral("None yet."));
    for (const std::string& path : model_.indexing().customSources())
        added->addRow(new FolderRow(path, [this, path] { model_.removeSource(path); }));
    added->addButton(QStringLiteral("Add Folder…"), [this] { model_.addSources(); });
}

} // namespace quorvane
