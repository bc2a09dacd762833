/*
 * Shows the panel's shortcut and records a new one from the keyboard. Recording puts an event
 * filter on the whole application, which passes each key press to keyPressed; that ends the
 * recording on Escape or a saved shortcut and otherwise keeps waiting. The recording flag, the
 * hint and the label are the shared state, and refresh redraws the buttons and the caption from
 * them, so it has to run after they change.
 */
#include "Vitrine/MiniPanel/PanelSettings.h"

#include "Vitrine/Model/SettingsTable.h"
#include "Vitrine/Platform/GlobalHotKey.h"
#include "Vitrine/Platform/Keys.h"
#include "Vitrine/Platform/Look.h"
#include "Vitrine/Platform/PlainText.h"
#include "Vitrine/Platform/Theme.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvane {

namespace {

// The system's orange, for a warning that is no error.
constexpr DynamicColor warning = Theme::dynamic("warning", 0xC96A00, 0xFF9F0A);

QString stored(const GlobalHotKey& key) { return QString::fromStdString(key.label()); }

} // namespace

PanelSettings::PanelSettings(GlobalHotKey& hotKey, QWidget* parent)
    : QWidget(parent), hotKey_(hotKey), label_(stored(hotKey)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(8);
    column->addWidget(new PlainLabel(QStringLiteral("Keyboard shortcut"), systemFont(13, QFont::DemiBold), Theme::text, this));

    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    recorder_ = new QPushButton(this);
    recorder_->setMinimumWidth(140);
    // One button both starts and cancels a recording.
    connect(recorder_, &QPushButton::clicked, this, [this] { recording_ ? stop() : record(); });
    reset_ = new QPushButton(QStringLiteral("Reset"), this);
    connect(reset_, &QPushButton::clicked, this, [this] {
        // The label is read back from the hot key after the reset, so it shows what the key now
        // holds.
        hotKey_.reset();
        label_ = stored(hotKey_);
        refresh();
    });
    buttons->addWidget(recorder_);
    buttons->addWidget(reset_);
    buttons->addStretch(1);
    form->addRow(new PlainLabel(QStringLiteral("Show or hide the panel"), this), buttons);
    column->addLayout(form);

    caption_ = new PlainLabel(QString(), systemFont(11), Theme::secondary, this);
    column->addWidget(caption_);
    auto* footer = new PlainLabel(
        QStringLiteral("Works from any app while Quorvane is running. The panel also opens from the tray icon, and "
                       "Open in Mini Panel (Ctrl+Alt+P, or the \u00B7\u00B7\u00B7 menu in the main window) shows the "
                       "current view in it."),
        systemFont(11), Theme::secondary, this);
    footer->setWordWrap(true);
    column->addWidget(footer);
    column->addStretch(1);

    // Whether the shortcut is registered can change without a click here, and the clash warning
    // depends on it.
    connect(&hotKey_, &GlobalHotKey::registrationChanged, this, &PanelSettings::refresh);
    refresh();
}

// The child widgets still exist at this point, as QWidget's destructor deletes them later, so the
// refresh inside stop() is still valid.
PanelSettings::~PanelSettings() { stop(); }

QString PanelSettings::caption() const {
    // A hint wins over the clash warning, so a recording shows its instructions even when the old
    // shortcut isn't registered.
    if (!hint_.isEmpty()) return hint_;
    if (!hotKey_.isRegistered() && !recording_)
        return QStringLiteral("Another app is using ") + label_ + QStringLiteral(". Pick a different shortcut.");
    return {};
}

void PanelSettings::record() {
    recording_ = true;
    hint_ = QString::fromUtf8(recordingHint);
    // The filter is installed once even if record() is called again during a recording.
    if (!watching_ && QCoreApplication::instance()) {
        QCoreApplication::instance()->installEventFilter(this);
        watching_ = true;
    }
    refresh();
}

void PanelSettings::stop() {
    recording_ = false;
    hint_.clear();
    // A watch left behind would swallow every key of the program.
    if (watching_ && QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
    watching_ = false;
    if (recorder_) refresh();
}

bool PanelSettings::eventFilter(QObject*, QEvent* event) {
    if (!recording_) return false;
    if (event->type() == QEvent::ShortcutOverride) {
        // No menu shortcut runs while recording.
        event->accept();
        return true;
    }
    // Key releases, mouse events and the rest pass through, so the recorder button can still be
    // clicked to cancel.
    if (event->type() != QEvent::KeyPress) return false;
    keyPressed(static_cast<const QKeyEvent&>(*event));
    return true;
}

void PanelSettings::keyPressed(const QKeyEvent& event) {
    // Nothing has been saved yet, so the earlier shortcut and its label stay.
    if (event.key() == Qt::Key_Escape) {
        stop();
        return;
    }
    // A modifier on its own, or a key no shortcut can use, waits for the next.
    if (hotKeys::isModifierKey(event.key()) || !keys::code(event.key())) return;
    if (!hotKey_.save(event)) {
        // A refused key leaves the recording on, with the reason in the caption, so the next press
        // is another try.
        hint_ = QString::fromUtf8(refusedHint);
        refresh();
        return;
    }
    // Set before stop(), whose refresh draws the label on the button.
    label_ = stored(hotKey_);
    stop();
}

void PanelSettings::hideEvent(QHideEvent* event) {
    // A recorder that is out of sight, for instance behind another tab, must not go on taking the
    // program's keys.
    stop();
    QWidget::hideEvent(event);
}

void PanelSettings::refresh() {
    recorder_->setText(recording_ ? QStringLiteral("Type the shortcut\u2026") : menuText(label_));
    // Reset is offered only while the label differs from the one the settings table gives for a
    // missing entry.
    reset_->setEnabled(label_ != QString::fromStdString(settings::panelHotKeyLabel.missing));
    caption_->setText(caption());
    // Without a hint the only text left is the clash warning, so an empty hint is enough to choose
    // the warning colour.
    caption_->setColour(hint_.isEmpty() ? warning : Theme::secondary);
    caption_->setVisible(!caption_->text().isEmpty());
}

} // namespace quorvane
