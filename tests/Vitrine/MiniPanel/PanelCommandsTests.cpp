// The tray's menu, the Window menu's panel commands and the shortcut
// recorder of the settings, on the offscreen platform.
#include "tests/Vitrine/MiniPanel/PanelFixture.h"

#include "Vitrine/MiniPanel/PanelCommands.h"
#include "Vitrine/MiniPanel/PanelSettings.h"
#include "Vitrine/Platform/GlobalHotKey.h"
#include "Vitrine/MiniPanel/Tray.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>

namespace quorvane::testing {
namespace {

// SetUp makes the model and tells it how to make a panel but makes none, so a test can tell the
// first use from later ones. The fixture's own panel pointer stays null here; madePanel asks the
// model and is null until then.
class CommandsTest : public PanelTest {
protected:
    void SetUp() override {
        make();
        model->setPanelMaker([this](AppModel&) { return std::make_unique<MiniPanel>(panelSetup()); });
    }
    MiniPanel* madePanel() const { return static_cast<MiniPanel*>(model->panelIfMade()); }
    // Leaves out the separators, so the tray's entries are 0 show or hide, 1 pop out, 2 open and 3
    // quit.
    std::vector<QAction*> items(QMenu& menu) {
        std::vector<QAction*> out;
        for (QAction* a : menu.actions())
            if (!a->isSeparator()) out.push_back(a);
        return out;
    }
    // Initialised while the fixture is constructed, before SetUp, so it can use the defaults and
    // the queue but not the model.
    GlobalHotKey hotKey{{.defaults = defaults(), .main = queue, .log = [](const std::string&) {}}};
};

TEST_F(CommandsTest, TheTrayMenuReadsTheShortcutEachTimeAndReachesTheOnePanel) {
    Tray tray({.model = *model, .defaults = defaults()});
    EXPECT_EQ(Tray::titles(defaults()),
              (std::vector<std::string>{"Show or Hide Mini Panel (Ctrl+Alt+Super+G)", "Pop Out Current View", "",
                                        "Open Quorvane", "", "Quit Quorvane"}));
    ASSERT_TRUE(hotKey.save(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier));
    // Stands for opening the menu. The titles are read from the defaults again at this moment, so
    // a shortcut saved since the menu was made shows up in it.
    emit tray.menu().aboutToShow();
    QStringList texts;
    for (const QAction* a : tray.menu().actions()) texts << (a->isSeparator() ? QString("--") : a->text());
    EXPECT_EQ(texts, (QStringList{"Show or Hide Mini Panel (Ctrl+Alt+K)", "Pop Out Current View", "--",
                                  "Open Quorvane", "--", "Quit Quorvane"}));
    for (const QAction* a : tray.menu().actions()) EXPECT_TRUE(a->isEnabled() && a->shortcut().isEmpty());

    // The first use makes the panel; later ones reach the same one.
    EXPECT_EQ(model->panelIfMade(), nullptr);
    items(tray.menu())[0]->trigger();
    ASSERT_NE(madePanel(), nullptr);
    MiniPanel* made = madePanel();
    EXPECT_TRUE(made->shown());
    items(tray.menu())[0]->trigger();
    EXPECT_FALSE(made->shown());
    // The panel is hidden and now holds another set, so the pop-out has to change both, and on the
    // same object.
    made->setSet(PanelSet::search("logo"));
    items(tray.menu())[1]->trigger();
    EXPECT_EQ(madePanel(), made);
    EXPECT_TRUE(made->shown());
    EXPECT_EQ(made->set(), PanelSet::current());
}

TEST_F(CommandsTest, OpenBringsAWindowOfTheProgramForwardNeverThePanel) {
    int opened = 0;
    Tray tray({.model = *model, .defaults = defaults(), .openMain = [&] { ++opened; }});
    // Puts the panel's window on the screen first, so bringForward meets a visible window that
    // must not count; finding no other, it calls openMain.
    tray.popOutCurrentView();
    tray.bringForward();
    EXPECT_EQ(opened, 1);

    QWidget main;
    main.show();
    main.showMinimized();
    tray.bringForward();
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(main.isMinimized());
}

TEST_F(CommandsTest, QuitFromTheTrayRunsTheLastBackup) {
    model->start();
    ASSERT_TRUE(until([&] { return model->gridReadyAt().has_value(); }));
    settle();
    namespace fs = std::filesystem;
    // The copy of the user data holding the one rating below.
    const auto backedUp = [&] {
        const std::string folder = model->library().backupDirectory();
        // The folder may not exist before the first backup, and directory_iterator throws on a
        // missing one.
        if (!fs::exists(folder)) return false;
        return std::ranges::any_of(fs::directory_iterator(folder), [](const fs::directory_entry& e) {
            return e.path().filename().string().ends_with("-n1.sqlite");
        });
    };
    // The user's last edit, still queued as the program quits.
    model->saveQueue().post([&library = model->library(), path = home.documents() + "/late.png"] {
        library.saveMeta({{path, rated(4)}});
    });
    Tray tray({.model = *model, .defaults = defaults()});
    // In Qt a quit asked for before exec has no effect, so the click waits for the event loop. The
    // check beside it rules out an earlier backup; the -n1 name found after exec shows that the
    // queued rating was written before the copy was made.
    QTimer::singleShot(0, [&] {
        EXPECT_FALSE(backedUp());
        items(tray.menu()).back()->trigger();
    });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(backedUp());
}

TEST_F(CommandsTest, TheWindowMenuPopsOutTheCurrentViewAndTogglesThePanel) {
    QMenu window;
    addPanelCommands(window, *model, defaults());
    const auto actions = items(window);
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[0]->text(), "Pop Out to Mini Panel");
    EXPECT_EQ(actions[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_P));
    EXPECT_EQ(actions[1]->text(), "Show or Hide Mini Panel (Ctrl+Alt+Super+G from any app)");
    ASSERT_TRUE(hotKey.save(Qt::Key_Space, Qt::MetaModifier));
    emit window.aboutToShow();
    EXPECT_EQ(actions[1]->text(), "Show or Hide Mini Panel (Super+Space from any app)");

    // A panel made by the first trigger would open with this stored set; popping out has to put
    // the current view in its place.
    defaults().setString("panelSet", "search:logo");
    actions[0]->trigger();
    ASSERT_NE(madePanel(), nullptr);
    EXPECT_TRUE(madePanel()->shown());
    EXPECT_EQ(madePanel()->set(), PanelSet::current());
    actions[1]->trigger();
    EXPECT_FALSE(madePanel()->shown());
}

// Keys are sent to a field outside the settings tab, so a recording has to catch them wherever
// they go, and text in the field betrays a key that got through.
class RecorderTest : public CommandsTest {
protected:
    // Where keys go that the recorder must not swallow.
    QLineEdit field;
    void press(int key, Qt::KeyboardModifiers held = Qt::NoModifier) {
        QTest::keyClick(&field, static_cast<Qt::Key>(key), held);
    }
};

TEST_F(RecorderTest, RecordsAChordCancelsOnEscapeAndAsksForAModifier) {
    PanelSettings tab(hotKey);
    tab.show();
    field.show();
    hotKey.registerKey();
    const QString clash = "Another app is using Ctrl+Alt+Super+G. Pick a different shortcut.";
    EXPECT_EQ(tab.recorder().text(), "Ctrl+Alt+Super+G");
    EXPECT_FALSE(tab.resetButton().isEnabled());
    // Whether the key can be registered depends on where the tests run, so the expected caption
    // follows isRegistered.
    EXPECT_EQ(tab.caption(), hotKey.isRegistered() ? QString() : clash);

    tab.recorder().click();
    EXPECT_TRUE(tab.recording());
    EXPECT_EQ(tab.recorder().text(), "Type the shortcut\u2026");
    EXPECT_EQ(tab.caption(), PanelSettings::recordingHint);
    press(Qt::Key_Escape, Qt::ControlModifier);
    EXPECT_FALSE(tab.recording());
    EXPECT_EQ(tab.label(), "Ctrl+Alt+Super+G");
    EXPECT_TRUE(tab.hint().isEmpty());

    tab.record();
    // A modifier on its own keeps the recorder waiting with the same hint. Shift with a letter is
    // refused with another hint: nothing is stored or typed into the field, and the recording goes
    // on.
    press(Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_EQ(tab.hint(), PanelSettings::recordingHint);
    press(Qt::Key_A, Qt::ShiftModifier);
    EXPECT_TRUE(tab.recording());
    EXPECT_EQ(tab.caption(), PanelSettings::refusedHint);
    EXPECT_FALSE(defaults().contains("panelHotKeyLabel"));
    EXPECT_TRUE(field.text().isEmpty());

    press(Qt::Key_K, Qt::AltModifier | Qt::ControlModifier);
    EXPECT_FALSE(tab.recording());
    EXPECT_EQ(tab.label(), "Ctrl+Alt+K");
    EXPECT_EQ(tab.recorder().text(), "Ctrl+Alt+K");
    EXPECT_EQ(defaults().intValue("panelHotKeyMods"), 2304);
    EXPECT_TRUE(tab.resetButton().isEnabled());

    // The recorder button cancels a recording; Reset does not end one.
    tab.recorder().click();
    tab.resetButton().click();
    EXPECT_TRUE(tab.recording());
    EXPECT_EQ(tab.label(), "Ctrl+Alt+Super+G");
    EXPECT_FALSE(tab.resetButton().isEnabled());
    tab.recorder().click();
    EXPECT_FALSE(tab.recording());
    // Reset removes the stored label; it does not write the default one over it.
    EXPECT_FALSE(defaults().contains("panelHotKeyLabel"));
    EXPECT_EQ(tab.caption(), hotKey.isRegistered() ? QString() : clash);
}

TEST_F(RecorderTest, NoShortcutOfTheProgramRunsWhileRecording) {
    PanelSettings tab(hotKey);
    int ran = 0;
    QAction find(&field);
    find.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    QObject::connect(&find, &QAction::triggered, [&] { ++ran; });
    field.addAction(&find);
    field.show();
    field.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&field));
    // Shows first that the shortcut works in this window; otherwise a count that stays at 1 below
    // would say nothing about the recorder.
    press(Qt::Key_F, Qt::ControlModifier);
    ASSERT_EQ(ran, 1);
    tab.show();
    tab.record();
    press(Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(tab.label(), "Ctrl+F");
}

TEST_F(RecorderTest, AHiddenOrDestroyedRecorderLetsKeysThrough) {
    {
        PanelSettings tab(hotKey);
        tab.show();
        tab.record();
        tab.hide();
        EXPECT_FALSE(tab.recording());
        press(Qt::Key_X);
        EXPECT_EQ(field.text(), "x");
        tab.show();
        // The scope ends while this recording runs, so destroying the tab has to release the keys:
        // the y typed next must reach the field.
        tab.record();
    }
    press(Qt::Key_Y);
    EXPECT_EQ(field.text(), "xy");
    EXPECT_FALSE(defaults().contains("panelHotKeyLabel"));
}

} // namespace
} // namespace quorvane::testing
