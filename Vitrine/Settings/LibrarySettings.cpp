/*
 * Builds the form of appearance segments, leave-out and online-only switches and folder lists, and
 * keeps it in step with the model. A control writes to the model, the model's change signal asks
 * refresh_ for a refresh, and that runs update(), which sets the controls from what the model then
 * holds. The rows are made again by rebuild() only when one of the two folder lists differs from
 * the one last drawn; other changes are set on the existing rows. The free-up switch stands apart:
 * it writes a settings key, and no signal connected here follows that write.
 */
#include "Vitrine/Settings/LibrarySettings.h"

#include "Vitrine/Model/SettingsTable.h"
#include "Platform/Log.h"
#include "Platform/Settings.h"
#include "Vitrine/Platform/Format.h"
#include "Vitrine/Platform/Look.h"
#include "Vitrine/Widgets/Controls.h"

#include <QHBoxLayout>

#include <algorithm>
#include <exception>

namespace quorvane {

using Reason = vitrine::Skipped::Reason;

namespace {

// Ties one switch to its Indexing getter and setter through member pointers, so rebuild() and
// update() can each handle the rules in one loop. The reason picks which skipped folders the
// switch's badge counts.
struct LeaveOutRule {
    bool (Indexing::*get)() const;
    void (Indexing::*set)(bool);
    const char* title;
    const char* detail;
    Reason reason;
};

// The order here is the order on screen and also the index into leaveOut_. These rules fill the
// first places of switches_, so adding or removing one shifts the fixed positions update() uses
// for the online-only switches, and leaveOut_ must keep the same size.
constexpr std::array<LeaveOutRule, 3> leaveOutRules{{
    {&Indexing::leaveOutCode, &Indexing::setLeaveOutCode, "Code projects and website builds",
     "Folders with package.json, .csproj, wp-config.php, node_modules and the like", Reason::codeProject},
    {&Indexing::leaveOutApp, &Indexing::setLeaveOutApp, "App parts and icon sets",
     ".xcassets, .iconset, .framework and similar folders", Reason::appParts},
    {&Indexing::leaveOutTiny, &Indexing::setLeaveOutTiny, "Tiny images",
     "PNG, JPG and GIF files under 2 KB: icons and interface scraps", Reason::tinyImages},
}};

// Raises only the first character, so "dark" would become "Dark"; empty text is returned as it is,
// because text[0] needs a character to be there.
QString capitalised(std::string_view raw) {
    QString text = QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    return text;
}

} // namespace

LibrarySettings::LibrarySettings(AppModel& model, platform::Settings& defaults, QWidget* parent)
    : QWidget(parent), model_(model), defaults_(defaults), form_(new Form(this)), refresh_([this] { update(); }) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form_);
    const auto request = [this] { refresh_.request(); };
    // Both groups of signals lead to the same request, so update() never needs to know which value
    // changed.
    connectEach(model_.display(), this, request, &Display::appearanceChanged);
    connectEach(model_.indexing(), this, request, &Indexing::leaveOutCodeChanged, &Indexing::leaveOutAppChanged,
                &Indexing::leaveOutTinyChanged, &Indexing::backgroundPSDChanged, &Indexing::neverIndexChanged,
                &Indexing::alwaysIndexChanged, &Indexing::skippedChanged);
    // Called directly rather than through refresh_, so the rows and their pointers exist before
    // the constructor returns.
    update();
}

// Counts skipped entries with this reason, one per folder, and not the files inside them. Zero
// gives an empty string, so the badge has no text instead of "0 folders".
QString LibrarySettings::count(const SkippedList& skipped, Reason reason) {
    const auto n = std::ranges::count(skipped, reason, &vitrine::Skipped::reason);
    return n == 0 ? QString() : format::count(n) + QStringLiteral(" folders");
}

bool LibrarySettings::freeUpAfterPreview() const { return settings::freeUpAfterPreview.read(defaults_); }

void LibrarySettings::setFreeUpAfterPreview(bool on) { settings::freeUpAfterPreview.write(defaults_, on); }

// Draws the whole form from the model's current lists. The row pointers in switches_, appearance_
// and leaveOut_ belong to the previous form, so each of them must be filled again here before
// update() uses them.
void LibrarySettings::rebuild() {
    form_->clear();
    switches_.clear();

    auto* looks = form_->addSection();
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(new PlainLabel(QStringLiteral("Appearance"), systemFont(13), Theme::text), 1);
    line->setSpacing(6);
    for (std::size_t i = 0; i < appearances::allCases.size(); ++i) {
        // Copied, so the segment's click handler holds its own value and not a reference to the
        // loop's variable.
        const Appearance a = appearances::allCases[i];
        const QString title = capitalised(appearances::rawValue(a));
        auto* segment = new Chip(
            title, std::nullopt, false, false, 26, [this, a] { model_.display().setAppearance(a); }, row);
        segment->setText(title);
        line->addWidget(segment);
        // Stored at the index of its case, which is how update() pairs each segment with an
        // appearance.
        appearance_[i] = segment;
    }
    looks->addRow(row);

    auto* leaveOut = form_->addSection(QStringLiteral("Leave out"),
                                       QStringLiteral("Left-out files aren't deleted or moved; they just don't show "
                                                      "in the vitrine. See them on the Left Out tab."));
    for (std::size_t i = 0; i < leaveOutRules.size(); ++i) {
        const LeaveOutRule& rule = leaveOutRules[i];
        // The setter pointer is captured by value, while indexing is captured by reference and so
        // has to outlive the row.
        auto* toggle = new SwitchRow(QString::fromUtf8(rule.title), QString::fromUtf8(rule.detail),
                                     [&indexing = model_.indexing(), set = rule.set](bool on) { (indexing.*set)(on); });
        leaveOut->addRow(toggle);
        leaveOut_[i] = toggle;
        switches_.push_back(toggle);
    }

    auto* online = form_->addSection(QStringLiteral("Online-only files"));
    auto* psd = new SwitchRow(QStringLiteral("Fetch Photoshop previews in the background"),
                              QStringLiteral("For online-only PSDs, reads the small preview saved inside each file (a "
                                             "few MB through your internet connection), then frees the space. Off: "
                                             "previews are fetched only for files on screen."),
                              [this](bool on) { model_.indexing().setBackgroundPSD(on); });
    auto* freeUp = new SwitchRow(QStringLiteral("Free up space after previewing"),
                                 QStringLiteral("Pressing Space on an online-only file downloads it, as the file "
                                                "manager does. On: that copy is removed again when you move on or "
                                                "close the preview."),
                                 [this](bool on) { setFreeUpAfterPreview(on); });
    online->addRow(psd);
    online->addRow(freeUp);
    // These two must follow the leave-out rules in this order: update() finds them at positions 3
    // and 4.
    switches_.push_back(psd);
    switches_.push_back(freeUp);

    // Rows remove every copy of their path; the other entries keep their order.
    const auto without = [](Paths list, const std::string& path) {
        std::erase(list, path);
        return list;
    };
    auto* never = form_->addSection(QStringLiteral("Never index"));
    if (model_.indexing().neverIndex().empty())
        never->addNote(QStringLiteral("No folders. Right-click a file and choose Never Index This Folder, or add one "
                                      "here."));
    // Each row keeps its own copy of the path, since the list being looped over is replaced when a
    // row removes its entry.
    for (const std::string& path : model_.indexing().neverIndex())
        never->addRow(new FolderRow(path, [this, path, without] {
            // Reads the list again at the click, so entries added since the row was drawn are not
            // lost when the shortened list is written back.
            model_.indexing().setNeverIndex(without(model_.indexing().neverIndex(), path));
        }));
    never->addButton(QStringLiteral("Add Folder…"), [this] { model_.chooseNeverIndex(); });

    // This section has no button to add a folder, so it is left out altogether when the list is
    // empty.
    if (!model_.indexing().alwaysIndex().empty()) {
        auto* always = form_->addSection(QStringLiteral("Always index (rules off inside these folders)"));
        for (const std::string& path : model_.indexing().alwaysIndex())
            always->addRow(new FolderRow(path, [this, path, without] {
                model_.indexing().setAlwaysIndex(without(model_.indexing().alwaysIndex(), path));
            }));
    }
    // Remembers what was drawn. update() compares these copies with the model and rebuilds on a
    // difference, in order as well as in content.
    shownNever_ = model_.indexing().neverIndex();
    shownAlways_ = model_.indexing().alwaysIndex();
    built_ = true;
}

void LibrarySettings::update() {
    // Has to come before the loops below, which write through pointers that rebuild() sets. built_
    // forces the first build even when both lists are empty and so equal to the empty copies.
    if (!built_ || shownNever_ != model_.indexing().neverIndex() || shownAlways_ != model_.indexing().alwaysIndex())
        rebuild();
    // The cast holds because rebuild() puts nothing but Chip objects into appearance_.
    for (std::size_t i = 0; i < appearances::allCases.size(); ++i)
        static_cast<Chip*>(appearance_[i])->setOn(appearances::allCases[i] == model_.display().appearance());
    for (std::size_t i = 0; i < leaveOutRules.size(); ++i) {
        leaveOut_[i]->setOn((model_.indexing().*leaveOutRules[i].get)());
        leaveOut_[i]->setBadge(count(leaveOutRules[i].reason));
    }
    // Positions 0 to 2 are the leave-out rules, so 3 is the Photoshop switch and 4 the free-up
    // switch.
    switches_[3]->setOn(model_.indexing().backgroundPSD());
    switches_[4]->setOn(freeUpAfterPreview());
}

} // namespace quorvane
