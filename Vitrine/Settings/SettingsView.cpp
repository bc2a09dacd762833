/*
 * Assembles the settings window from its tab pages and controls how many such windows exist. Every
 * page gets the same model, and the pages are created together in the constructor. open() looks
 * for a settings window among the direct children of the given window and creates one only if
 * there is none, then shows it and brings it to the front.
 */
#include "Vitrine/Settings/SettingsView.h"

#include "Vitrine/Platform/Icons.h"
#include "Vitrine/Platform/Look.h"
#include "Vitrine/Platform/PlainText.h"
#include "Vitrine/Platform/Theme.h"
#include "Vitrine/Settings/LibrarySettings.h"
#include "Vitrine/Settings/PrivacySettings.h"
#include "Vitrine/Settings/SourcesSettings.h"

#include <QIcon>
#include <QVBoxLayout>

namespace quorvane {

namespace {

QIcon symbol(std::string_view name) { return QIcon(icons::pixmap(name, 14, SymbolWeight::regular, Theme::text, 2)); }

// The equal stretches above and below keep the note in the middle of the page.
QWidget* placeholder() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->addStretch();
    auto* note = new PlainLabel(QStringLiteral("The mini panel's shortcut is set here."), systemFont(13),
                                Theme::secondary, page);
    note->setAlignment(Qt::AlignCenter);
    column->addWidget(note);
    column->addStretch();
    return page;
}

} // namespace

// The pages start without a parent; addTab() hands them to the tab widget, which then owns them.
// Only the volume folders and the reveal function are moved out of setup, so makePanelSettings can
// still be called below.
SettingsView::SettingsView(AppModel& model, Setup setup, QWidget* parent)
    : QTabWidget(parent), sources_(new SourcesSettings(model, std::move(setup.volumesDirs))),
      library_(new LibrarySettings(model, setup.defaults)), leftOut_(new LeftOutTable(model, std::move(setup.reveal))),
      personal_(new PrivacySettings(model)) {
    setWindowTitle(QStringLiteral("Settings"));
    setFixedSize(frame);
    setDocumentMode(true);
    // Tabs are numbered in the order they are added, so these calls must keep the order of
    // TabIndex.
    addTab(sources_, symbol("externaldrive"), QStringLiteral("Sources"));
    addTab(library_, symbol("square.grid.2x2"), QStringLiteral("Library"));
    addTab(leftOut_, symbol("eye.slash"), QStringLiteral("Left Out"));
    addTab(personal_, symbol("house"), QStringLiteral("Personal"));
    addTab(setup.makePanelSettings ? setup.makePanelSettings() : placeholder(),
           symbol("rectangle.portrait.on.rectangle.portrait"), QStringLiteral("Mini Panel"));
    setCurrentIndex(sourcesTab);
}

SettingsView& SettingsView::open(AppModel& model, Setup setup, QWidget* over) {
    // The window asking owns the one settings window, which stays over it.
    SettingsView* window = over ? over->findChild<SettingsView*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    // An existing window keeps what it was made with, and the setup passed to this call is not
    // used.
    if (!window) {
        window = new SettingsView(model, std::move(setup), over);
        // Without this flag a widget with a parent would be drawn inside that parent instead of as
        // a window.
        window->setWindowFlag(Qt::Window);
        // Closing deletes the window, so the next call finds no child and makes a new one with
        // fresh view state.
        window->setAttribute(Qt::WA_DeleteOnClose);
        // Keeps this window from counting when Qt decides whether the last window has closed and
        // the application should quit.
        window->setAttribute(Qt::WA_QuitOnClose, false);
        // Puts centre over centre. For a 1200 by 800 window at (100, 100), (699, 499) minus (379,
        // 279) places this one at (320, 220).
        if (over) window->move(over->geometry().center() - window->rect().center());
    }
    window->show();
    window->raise();
    window->activateWindow();
    return *window;
}

} // namespace quorvane
