// The workspace picker, the settings dialog and its editor over the real
// model: what they show, and what each control stores.
#include "Vitrine/Widgets/Form.h"
#include "Vitrine/App/Program.h"
#include "Vitrine/Platform/Shortcuts.h"
#include "Vitrine/Shell/TopBar.h"
#include "Vitrine/Workspaces/WorkspaceEditor.h"
#include "Vitrine/Workspaces/WorkspacePicker.h"
#include "Vitrine/Workspaces/WorkspaceSettingsDialog.h"
#include "tests/Vitrine/Shell/WindowFixture.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QSignalSpy>

namespace quorvane::testing {
namespace {

using vitrine::Workspace;
using Colour = Workspace::Colour;

// Sets identity only; a test that needs sources, hidden kinds or other rules changes the returned
// value before storing it.
Workspace named(std::string id, std::string name, std::optional<std::string> icon = std::nullopt) {
    Workspace w;
    w.id = std::move(id);
    w.name = std::move(name);
    w.icon = std::move(icon);
    return w;
}

// Ids and names count from zero, so row i of a list made here belongs to id "w<i>": several(3)
// gives w0, w1 and w2.
std::vector<Workspace> several(int count) {
    std::vector<Workspace> list;
    for (int i = 0; i < count; ++i) list.push_back(named("w" + std::to_string(i), "Space " + std::to_string(i)));
    return list;
}

// The texts of the plain labels inside a widget.
std::vector<QString> labels(const QWidget* w) {
    std::vector<QString> out;
    for (const QLabel* l : w->findChildren<QLabel*>()) out.push_back(l->text());
    return out;
}

// Texts of the ElidedLabel children at any depth; the file counts of a menu row are looked up
// here.
std::vector<QString> lines(const QWidget* w) {
    std::vector<QString> out;
    for (const ElidedLabel* l : w->findChildren<ElidedLabel*>()) out.push_back(l->text());
    return out;
}

// Matches a label's whole text, not a part of it.
bool shows(const QWidget* w, const QString& text) {
    const std::vector<QString> all = labels(w);
    return std::ranges::find(all, text) != all.end();
}

bool hasSymbol(const QWidget* w, const std::string& symbol) {
    for (const Symbol* s : w->findChildren<Symbol*>())
        if (s->symbol() == symbol) return true;
    return false;
}

// Drives the views over the fixture's model. A test stores a list, opens a view, acts on its
// controls, lets queue and refreshes run, and then mostly checks what the model has stored, so a
// control that only looks right still fails.
class WorkspaceViewTest : public WindowTest {
protected:
    void setList(std::vector<Workspace> list, std::string current = "") {
        m().scope().setSpaces(vitrine::Workspaces(std::move(list), std::move(current)));
    }
    // Runs the model's queue and the views' refreshes until both are quiet.
    void settleAllViews() {
        settle();
        settleViews();
        settle();
        settleViews();
    }
    // The id goes into the model before the dialog is built, so the dialog opens on that
    // workspace. Views are settled before returning, so rows and editor can be read at once. The
    // dialog holds on to the fixture's model and must not outlive it.
    std::unique_ptr<WorkspaceSettingsDialog> openDialog(const std::string& id, QSize size = {1280, 900}) {
        m().showWorkspaceSettings(id);
        auto dialog = std::make_unique<WorkspaceSettingsDialog>(m());
        dialog->resize(size);
        dialog->show();
        settleViews();
        return dialog;
    }
    // Gives a copy, so a value read earlier does not follow later changes. The id has to be in the
    // list, because the lookup is dereferenced unchecked; to test for absence, use the lookup
    // itself.
    Workspace stored(const std::string& id) { return *m().scope().spaces()[id]; }
};

TEST_F(WorkspaceViewTest, TheMenuListsEveryWorkspaceWithItsMarkAndScrollsFromSeven) {
    // The two counts on either side of the limit: six rows stand without a scroll area, seven get
    // one of fixed height.
    for (const int count : {6, 7}) {
        setList(several(count), "w1");
        WorkspaceMenu menu(m());
        EXPECT_EQ(menu.rows().size(), static_cast<std::size_t>(count));
        EXPECT_EQ(menu.scroll() != nullptr, count >= 7) << count;
        if (menu.scroll()) {
            EXPECT_EQ(menu.scroll()->height(), WorkspaceMenu::rowsScrollHeight);
        }
    }
    // Eleven rows go past the nine that have a shortcut, so the last two, at indexes 9 and 10,
    // must show no hint.
    setList(several(11), "w1");
    WorkspaceMenu menu(m());
    const std::vector<HoverButton*>& rows = menu.rows();
    EXPECT_TRUE(rows[1]->isChecked());
    EXPECT_TRUE(hasSymbol(rows[1], "checkmark"));
    EXPECT_TRUE(labels(rows[1]).empty()); // no hint beside the check mark
    // Shortcuts count from one and rows from zero, so row 0 shows shortcut 1 and row 8 shows
    // shortcut 9.
    const QString first = shortcuts::workspace(1).toString(QKeySequence::NativeText);
    EXPECT_FALSE(rows[0]->isChecked());
    EXPECT_FALSE(hasSymbol(rows[0], "checkmark"));
    EXPECT_TRUE(shows(rows[0], first));
    const QString ninth = shortcuts::workspace(9).toString(QKeySequence::NativeText);
    EXPECT_TRUE(shows(rows[8], ninth));
    EXPECT_TRUE(labels(rows[9]).empty());
    EXPECT_TRUE(labels(rows[10]).empty());

    // A row switches and closes the menu; the actions add and open the settings.
    m().navigation().setMenu(AppModel::DropMenu::workspace);
    // The menu here is built by hand, so the open state is set first; otherwise finding it closed
    // after the click would prove nothing.
    rows[3]->click();
    EXPECT_EQ(m().scope().spaces().currentID(), "w3");
    EXPECT_FALSE(m().navigation().menu());
    menu.settingsButton()->click();
    EXPECT_EQ(m().navigation().editingWorkspace(), "w3");
    menu.addButton()->click();
    // The eleven from above and the one just added.
    EXPECT_EQ(m().scope().spaces().list().size(), 12u);
}

TEST_F(WorkspaceViewTest, TheMenuShowsCountsOnceTheyAreCounted) {
    Workspace studio = named("studio", "Studio");
    setList({named(std::string(Workspace::workID), "Work", "briefcase"), studio});
    ModelProbe::setAllItems(m(), {{1, "/w/a.png", 1, 1, vitrine::Kind::image, false}});
    WorkspaceMenu menu(m());
    // The menu exists before the counts do, so this also checks that rows already built take up a
    // count that arrives later.
    settleAllViews();
    const std::vector<QString> texts = lines(menu.rows()[1]);
    // Row 1 is the workspace that takes all sources, so the single item counts for it. The line
    // must match whole, separator included.
    EXPECT_NE(std::ranges::find(texts, QStringLiteral("All sources \u00b7 1 files")), texts.end());
}

TEST_F(WorkspaceViewTest, TheButtonTogglesTheMenuAndShowsTheCurrentWorkspace) {
    Workspace lettered = named("x", "acme studio");
    Workspace empty = named("e", "   ");
    setList({lettered, named("h", "Home", "house"), empty}, "x");
    WorkspaceButton button(m(), 170);
    button.click();
    EXPECT_EQ(m().navigation().menu(), AppModel::DropMenu::workspace);
    button.click();
    EXPECT_FALSE(m().navigation().menu());
    // With a different menu open, a click changes over to the workspace menu instead of closing
    // what is open.
    m().navigation().setMenu(AppModel::DropMenu::filters);
    button.click();
    EXPECT_EQ(m().navigation().menu(), AppModel::DropMenu::workspace);

    EXPECT_EQ(button.accessibleName(), "Workspace: acme studio");
    m().switchWorkspace("e");
    settleViews();
    // A name of nothing but spaces counts as no name here.
    EXPECT_EQ(button.accessibleName(), "Workspace: Untitled");
    // A name of 120 wide letters would need far more than the limit of 170 given to the button, so
    // the width has to be capped.
    setList({named("long", std::string(120, 'W'))});
    settleViews();
    EXPECT_LE(button.width(), 170);

    // Each case is the workspace, the expected icon and the expected letter. The letter is filled
    // in even when there is an icon. It is the first character in upper case, untrimmed: "acme
    // studio" gives "A", three spaces give one space, and an empty name gives an empty text.
    const std::vector<std::tuple<Workspace, std::optional<std::string>, QString>> badges = {
        {lettered, std::nullopt, "A"}, {named("h", "Home", "house"), "house", "H"}, {empty, std::nullopt, " "},
        {named("n", ""), std::nullopt, ""}};
    for (const auto& [w, icon, letter] : badges) {
        WorkspaceBadge badge(w, 26);
        EXPECT_EQ(badge.icon(), icon);
        EXPECT_EQ(badge.letter(), letter);
    }
}

TEST_F(WorkspaceViewTest, TheNameIsStoredAtEveryKeystrokeAndTheFieldKeepsItsFocus) {
    setList({named("a", "Alpha"), named("b", "Beta")}, "a");
    auto dialog = openDialog("b");
    WorkspaceEditor* editor = dialog->editor();
    ASSERT_NE(editor, nullptr);
    QLineEdit* field = editor->nameField();
    field->setFocus();
    // With the cursor at the start, Delete turns "Beta" into "eta", and the "Z" typed next makes
    // "Zeta" and leaves the cursor at 1.
    field->setCursorPosition(0);
    QTest::keyClick(field, Qt::Key_Delete);
    settleViews();
    EXPECT_EQ(stored("b").name, "eta");
    QTest::keyClicks(field, "Z");
    settleViews();
    EXPECT_EQ(stored("b").name, "Zeta");
    // The same editor and field objects must survive the refresh that each stored keystroke sets
    // off. Rebuilding them would lose the cursor and the focus in the middle of typing.
    EXPECT_EQ(dialog->editor(), editor);
    EXPECT_EQ(editor->nameField(), field);
    EXPECT_EQ(field->cursorPosition(), 1);
    EXPECT_TRUE(field->hasFocus());
    // The list read back from the settings must equal the one in the model, so typing reaches the
    // saved data and not just memory.
    EXPECT_EQ(vitrine::Workspaces::load(defaults().dataValue("workspaces"), std::nullopt, false), m().scope().spaces());

    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    settleViews();
    EXPECT_EQ(stored("b").name, "");
    EXPECT_EQ(field->text(), "");
    // The empty name is stored as it is; "Untitled" is only what the row presents, and it must not
    // find its way into the field or the model.
    EXPECT_EQ(dialog->rows()[1]->accessibleName(), "Untitled");
}

TEST_F(WorkspaceViewTest, FolderNamesAreStoredOnReturnOnLeavingAndOnClosingOnlyWhenChanged) {
    Workspace a = named("a", "Alpha");
    a.excludedNames = {"node_modules"};
    setList({a, named("b", "Beta")}, "a");
    auto dialog = openDialog("a");
    QLineEdit* field = dialog->editor()->excludedField();
    EXPECT_EQ(field->text(), "node_modules");
    // Made after the dialog has opened, so it counts only the writes that follow.
    QSignalSpy writes(&m().scope(), &Scope::spacesChanged);

    field->setFocus();
    field->setText("node_modules, /Archive/,,");
    settleViews();
    // Typing alone stores nothing, unlike in the name field; half a folder name would otherwise
    // become a rule.
    EXPECT_EQ(stored("a").excludedNames, std::vector<std::string>{"node_modules"});
    QTest::keyClick(field, Qt::Key_Return);
    // Entries are split at commas, freed of outer spaces and slashes, and dropped when empty:
    // "node_modules, /Archive/,," leaves two names.
    EXPECT_EQ(stored("a").excludedNames, (std::vector<std::string>{"node_modules", "Archive"}));
    const qsizetype afterReturn = writes.size();
    field->setText("  node_modules ,Archive");
    QTest::keyClick(field, Qt::Key_Return); // the same list: nothing is written
    EXPECT_EQ(writes.size(), afterReturn);

    field->setText("Old");
    dialog->editor()->nameField()->setFocus(); // leaving the field
    QCoreApplication::processEvents();
    EXPECT_EQ(stored("a").excludedNames, std::vector<std::string>{"Old"});

    field->setText("Cache");
    m().navigation().setEditingWorkspace("b"); // another workspace: the old editor goes and stores
    settleViews();
    // The text goes to the workspace its editor was made for, although "b" is already the one
    // being edited.
    EXPECT_EQ(stored("a").excludedNames, std::vector<std::string>{"Cache"});
    EXPECT_EQ(dialog->editor()->id(), "b");

    // An editor of a workspace deleted meanwhile writes nothing as it goes.
    dialog->editor()->excludedField()->setText("Lost");
    // The answer given to the confirmation that the delete button asks for.
    alerts.confirmAnswers = {true};
    dialog->editor()->deleteButton()->click();
    settleViews();
    EXPECT_FALSE(m().scope().spaces()["b"]);
    // With its workspace gone, the dialog moves to the one that is left. The "Lost" text must not
    // end up there, which the next check covers.
    EXPECT_EQ(dialog->editor()->id(), "a");
    EXPECT_EQ(stored("a").excludedNames, std::vector<std::string>{"Cache"});
    EXPECT_FALSE(dialog->editor()->deleteButton()->isEnabled());
    EXPECT_EQ(dialog->editor()->deleteButton()->toolTip(), "There is always at least one workspace");
}

TEST_F(WorkspaceViewTest, RulesFollowTheirControls) {
    Workspace home = named("home", "Home", "house");
    home.personal = Workspace::Personal::only;
    // The same kind twice, to check that one click on its chip clears every copy.
    home.hiddenKinds = {2, 2};
    setList({home, named("b", "Beta")}, "b");
    auto dialog = openDialog("home");
    WorkspaceEditor* e = dialog->editor();
    // Asks for the widget's own hidden flag, which does not depend on whether its parents are on
    // screen.
    EXPECT_TRUE(e->swatches().front()->parentWidget()->isHidden()); // an icon: no colours

    EXPECT_EQ(e->personalRow()->title(), "Show only personal photos and folders");
    EXPECT_TRUE(e->personalRow()->isOn());
    // Starting from "only", the first click leads to "hide", and from then on the switch goes
    // between "hide" and "show". "Only" is not reached again, and with it goes its title. "Hide"
    // and "show" share a title, so the on state alone tells them apart.
    const std::vector<std::pair<Workspace::Personal, QString>> cycle = {
        {Workspace::Personal::hide, "Hide personal photos and folders"},
        {Workspace::Personal::show, "Hide personal photos and folders"},
        {Workspace::Personal::hide, "Hide personal photos and folders"}};
    for (const auto& [mode, title] : cycle) {
        e->personalRow()->toggle()->click();
        settleViews();
        EXPECT_EQ(stored("home").personal, mode);
        EXPECT_EQ(e->personalRow()->title(), title);
        EXPECT_EQ(e->personalRow()->isOn(), mode != Workspace::Personal::show);
    }

    Chip* image = e->kindChips()[2];
    EXPECT_FALSE(image->isOn());
    EXPECT_EQ(image->toolTip(), "Hidden in this workspace");
    image->click(); // both copies go
    settleViews();
    EXPECT_TRUE(stored("home").hiddenKinds.empty());
    EXPECT_TRUE(image->isOn());
    // Chip positions match the stored numbers: chip 2 stood for the value 2 above, and switching
    // chip 0 off stores 0.
    e->kindChips()[0]->click();
    settleViews();
    EXPECT_EQ(stored("home").hiddenKinds, std::vector<std::int64_t>{0});

    // Compared with the model's own answer instead of a fixed value, so the test holds whether or
    // not the feature is ready.
    EXPECT_EQ(e->nsfwRow()->isEnabled(), m().nsfwReady());

    m().navigation().setEditingWorkspace("b");
    settleViews();
    // Changing the workspace replaces the editor, so the old pointer must not be used past this
    // point.
    e = dialog->editor();
    EXPECT_FALSE(e->swatches().front()->parentWidget()->isHidden());
    e->swatches()[4]->click();
    settleViews();
    EXPECT_EQ(stored("b").colour, Colour::purple);
    // The colours exclude each other: the chosen swatch is checked and its neighbour is not.
    EXPECT_TRUE(e->swatches()[4]->isChecked());
    EXPECT_FALSE(e->swatches()[3]->isChecked());
}

TEST_F(WorkspaceViewTest, SourceSwitchesFollowTheWorkspaceAndRememberFolders) {
    Workspace w = named("w", "Client");
    w.allSources = false;
    // One folder lies inside a library source set further down and the other lies in none, so both
    // have to be listed as remembered folders.
    w.sources = {"/w/Studio/Clients/Acme", "/gone/Drive"};
    setList({w, named("b", "Beta")}, "b");
    ModelProbe::setAllItems(m(), {{1, "/w/Studio/Clients/Acme/a.png", 1, 1, vitrine::Kind::image, false},
                                  {2, "/w/Studio/b.png", 1, 1, vitrine::Kind::image, false}});
    auto dialog = openDialog("w");
    WorkspaceEditor* e = dialog->editor();
    settleAll(); // the model's own source list is in before the test sets its own
    EXPECT_TRUE(e->rememberedFolders().empty()); // no library sources yet
    ModelProbe::setAllSources(m(), {{"/w/Studio", "Studio", "local", true, 0}, {"/w/Art", "Art", "local", true, 1}});
    settleAllViews();
    // The stored order is the reverse of this; the remembered folders are listed by path.
    EXPECT_EQ(e->rememberedFolders(), (std::vector<std::string>{"/gone/Drive", "/w/Studio/Clients/Acme"}));
    // Looks the row up at each call, so no pointer is kept across a refresh that may rebuild the
    // rows.
    const auto row = [&](std::size_t i) { return e->sourceRows()[i].second; };
    // Two library sources come first, then the two remembered folders, so index 3 is the Acme
    // folder.
    ASSERT_EQ(e->sourceRows().size(), 4u);
    EXPECT_EQ(row(0)->countText(), "0 files");
    EXPECT_EQ(row(1)->countText(), "1 files");
    EXPECT_EQ(row(2)->countText(), "0 files");
    // The title is the name of the source that holds the folder, followed by the path below it.
    EXPECT_EQ(row(3)->title(), "Studio / Clients / Acme");
    EXPECT_EQ(row(3)->countText(), "1 files");
    EXPECT_FALSE(e->everythingRow()->isOn());
    EXPECT_TRUE(row(3)->isOn());

    row(3)->toggle()->click(); // off: it leaves the list but stays listed
    settleAllViews();
    EXPECT_EQ(stored("w").sources, std::vector<std::string>{"/gone/Drive"});
    EXPECT_EQ(e->sourceRows().size(), 4u);
    EXPECT_FALSE(row(3)->isOn());
    row(3)->toggle()->click(); // on again: appended at the end
    settleAllViews();
    // Acme was first in the original list and is now last, so switching a folder off and on does
    // not restore its place.
    EXPECT_EQ(stored("w").sources, (std::vector<std::string>{"/gone/Drive", "/w/Studio/Clients/Acme"}));

    e->everythingRow()->toggle()->click();
    settleAllViews();
    EXPECT_TRUE(stored("w").allSources);
    // Taking everything needs no list, so the explicit one is emptied.
    EXPECT_TRUE(stored("w").sources.empty());
    EXPECT_TRUE(row(0)->isOn() && row(1)->isOn());
    row(0)->toggle()->click(); // one off in a workspace of everything
    settleAllViews();
    EXPECT_FALSE(stored("w").allSources);
    // Switching one source off turns "everything" into an explicit list of the others: of Studio
    // and Art, only Art stays.
    EXPECT_EQ(stored("w").sources, std::vector<std::string>{"/w/Art"});
    EXPECT_FALSE(e->everythingRow()->isOn());
    e->everythingRow()->toggle()->click();
    settleAllViews();
    e->everythingRow()->toggle()->click(); // off: every library source, explicitly
    settleAllViews();
    // The list comes from the library and not from what was stored before, which held only Art.
    EXPECT_EQ(stored("w").sources, (std::vector<std::string>{"/w/Studio", "/w/Art"}));
}

TEST_F(WorkspaceViewTest, TheDialogSizesItselfAndClosesByEscapeDoneAndTheBackdrop) {
    setList({named(std::string(Workspace::workID), "Renamed", "briefcase"), named("p", "Personal", "house")}, "p");
    // Each case is the dialog's area, the list width and the panel size. The list widens from 200
    // to 220 at an area width of 900. The panel sizes fit the area less 40 by 88, capped at 820 by
    // 700: 700 by 500 gives 660 by 412, and 900 by 800 gives the full size.
    const std::vector<std::tuple<QSize, int, QSize>> sizes = {
        {{899, 600}, 200, {820, 512}}, {{700, 500}, 200, {660, 412}}, {{900, 800}, 220, {820, 700}}, {{1400, 1000}, 220, {820, 700}}};
    for (const auto& [area, list, panel] : sizes) {
        auto dialog = openDialog("p", area);
        EXPECT_EQ(dialog->listColumn()->width(), list) << area.width();
        EXPECT_EQ(dialog->panel()->size(), panel) << area.width();
    }

    auto dialog = openDialog("p");
    // The mark is part of the row's face, not a label, so the face items are searched.
    const auto says = [](HoverButton* row, const QString& text) {
        return std::ranges::any_of(row->face().items, [&](const FaceItem& i) { return i.text == text; });
    };
    // The mark goes with the id: this workspace has been renamed and still carries it.
    EXPECT_TRUE(says(dialog->rows()[0], "Starter"));
    EXPECT_FALSE(says(dialog->rows()[1], "Starter"));
    EXPECT_TRUE(dialog->rows()[1]->isChecked());
    EXPECT_FALSE(dialog->rows()[0]->isChecked());
    dialog->rows()[0]->click();
    settleViews();
    EXPECT_EQ(dialog->editor()->id(), "work");

    // A press on the panel leaves the dialog open; the one near the corner, outside the panel,
    // closes it.
    mouse(dialog->panel(), QEvent::MouseButtonPress, {5, 5});
    EXPECT_TRUE(m().navigation().editingWorkspace());
    mouse(dialog.get(), QEvent::MouseButtonPress, {2, 2});
    EXPECT_FALSE(m().navigation().editingWorkspace());

    // Closing cleared the edited id, so every way of closing starts from a newly opened dialog.
    dialog = openDialog("p");
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_FALSE(m().navigation().editingWorkspace());

    dialog = openDialog("p");
    dialog->editor()->doneButton()->click();
    EXPECT_FALSE(m().navigation().editingWorkspace());

    // An unknown id gives a dialog with no editor and no checked row, yet adding must still work
    // and open the new workspace, which is last in the list.
    dialog = openDialog("nothing");
    EXPECT_EQ(dialog->editor(), nullptr);
    EXPECT_TRUE(std::ranges::none_of(dialog->rows(), [](HoverButton* r) { return r->isChecked(); }));
    dialog->addButton()->click();
    settleViews();
    ASSERT_NE(dialog->editor(), nullptr);
    EXPECT_EQ(dialog->editor()->id(), m().scope().spaces().list().back().id);
}

TEST_F(WorkspaceViewTest, TheWindowShowsTheButtonTheMenuAndTheDialog) {
    ContentView& view = makeContent(windowViews(m(), defaults(), desktop), {1280, 800});
    TopBar& bar = view.topBar();
    ASSERT_NE(bar.workspaceButton(), nullptr);
    EXPECT_TRUE(bar.workspaceButton()->isVisible());
    // QRect's right() is the last column inside, so one is added to get the edge; the gap to the
    // theme switch is then 10.
    EXPECT_EQ(bar.workspaceButton()->geometry().right() + 1 + 10, bar.themeSwitch()->x());

    static_cast<HoverButton*>(bar.workspaceButton())->click();
    settleViews();
    QWidget* layer = view.dropLayer();
    ASSERT_NE(layer, nullptr);
    const auto* menu = layer->findChild<WorkspaceMenu*>();
    ASSERT_NE(menu, nullptr);
    // The menu sits inside the drop panel, so it is the parent whose place in the window is
    // measured.
    const QRect panel = menu->parentWidget()->geometry();
    EXPECT_EQ(panel.top(), 48);
    // Again one past right(): the panel's edge stays 140 from the window's right side.
    EXPECT_EQ(view.width() - (panel.right() + 1), 140);
    QTest::keyClick(layer, Qt::Key_Escape);
    settleViews();
    EXPECT_FALSE(m().navigation().menu());

    m().showWorkspaceSettings(std::nullopt);
    settleViews();
    const std::vector<QWidget*> overlays = view.overlays();
    // The overlays are plain widget pointers, so the dialog is found by its dynamic type.
    const auto found = std::ranges::find_if(
        overlays, [](QWidget* o) { return dynamic_cast<WorkspaceSettingsDialog*>(o) != nullptr; });
    ASSERT_NE(found, overlays.end());
    EXPECT_EQ((*found)->geometry(), view.rect()); // over the top bar too
}

} // namespace
} // namespace quorvane::testing
