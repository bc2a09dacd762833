// The settings window's Mini Panel tab: the global shortcut of the panel,
// recorded from the keyboard, reset to Ctrl+Alt+Super+G, and a warning when
// another program holds it. Storing and grabbing belong to the hot key.
#pragma once

#include <QWidget>

#include <QString>

class QLabel;
class QPushButton;

namespace quorvane {

class GlobalHotKey;
class PlainLabel;

class PanelSettings final : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* recordingHint = "Press the keys, including Ctrl, Alt or Super. Esc cancels.";
    static constexpr const char* refusedHint = "Add Ctrl, Alt or Super so it doesn't clash with typing.";
    static constexpr const char* unusableHint = "That key can't be part of a shortcut. Try a letter, a digit or F1 to F20.";

    explicit PanelSettings(GlobalHotKey& hotKey, QWidget* parent = nullptr);
    ~PanelSettings() override;

    const QString& label() const { return label_; }
    bool recording() const { return recording_; }
    const QString& hint() const { return hint_; }
    // The line under the recorder: the hint, the clash warning or nothing.
    QString caption() const;

    QPushButton& recorder() const { return *recorder_; }
    QPushButton& resetButton() const { return *reset_; }

    void record();
    void stop();

protected:
    // The recorder's watch over every key the program gets.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void keyPressed(const class QKeyEvent& event);
    void refresh();

    GlobalHotKey& hotKey_;
    QString label_;
    bool recording_ = false;
    bool watching_ = false;
    QString hint_;
    QPushButton* recorder_ = nullptr;
    QPushButton* reset_ = nullptr;
    PlainLabel* caption_ = nullptr;
};

} // namespace quorvane
