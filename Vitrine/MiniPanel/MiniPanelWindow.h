// The mini panel's window: a frameless tool window that stays on top, shows
// without taking the focus, is on every desktop where the window manager
// allows, and is moved by its header and resized at its edges. Its frame is
// kept in the settings under "QuorvaneMiniPanel"; the first time it sits at
// the top right of the primary screen's work area.
#pragma once

#include "Vitrine/MiniPanel/MiniPanel.h"

#include <QTimer>
#include <QWidget>

#include <optional>

namespace platform {
class Settings;
}

namespace quorvane {

class MiniPanelWindow final : public PanelWindow {
    Q_OBJECT
public:
    static constexpr QSize startSize{380, 560};
    static constexpr QSize smallest{220, 240};
    static constexpr int screenInset = 24;

    MiniPanelWindow(MiniPanel& panel, platform::Settings& defaults);
    ~MiniPanelWindow() override;

    MiniPanelView& view() const override { return *view_; }
    void present() override;

    // The stored frame, when it reads whole and is at least partly on a screen.
    static std::optional<QRect> storedFrame(const platform::Settings& defaults);
    // The first frame: the top right of the primary screen's work area.
    static QRect firstFrame();

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeGrips();
    void saveFrame();

    MiniPanel& panel_;
    platform::Settings& defaults_;
    MiniPanelView* view_ = nullptr;
    std::vector<QWidget*> grips_;
    QTimer saveLater_;
    bool placed_ = false;
};

} // namespace quorvane
