// The content of the mini panel's window: a header that moves the window
// (close control, set menu, file count, tile sizes, appearance switch), the
// panel's own grid, and a one-line footer with the drag hint or the state of
// the downloads. It keeps no state of its own: it shows the controller's and
// the model's, refreshed once per event-loop turn after they change.
#pragma once

#include "Vitrine/Model/PanelSet.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMenu;

namespace quorvane {

class AppModel;
class Coalesced;
class ThemeSwitch;
class HoverButton;
class IconButton;
class MiniPanel;
class PanelFooter;
class TabularLabel;

// One entry of the set menu.
struct SetMenuItem {
    enum class Kind { choice, section, divider, command };
    Kind kind = Kind::choice;
    std::string title;
    bool checked = false; // a choice of the set shown now
    std::function<void()> action;
};

// The set menu as it is now: the current view, the pinned folders that hold
// visible files, the collections, the saved searches, a divider, then pin,
// save, remove or unpin as they apply.
std::vector<SetMenuItem> setMenuItems(MiniPanel& panel);
// The menu of those items; its actions run the items'.
std::unique_ptr<QMenu> makeSetMenu(MiniPanel& panel, QWidget* parent = nullptr);

class MiniPanelView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int headerHeight = 44;
    static constexpr int footerHeight = 30;
    static constexpr int footerInset = 12;
    static constexpr const char* dragHint = "Drag straight into Figma, Photoshop or InDesign";

    MiniPanelView(MiniPanel& panel, QWidget* parent = nullptr);
    ~MiniPanelView() override;

    // Which optional header items fit the width now.
    bool showsCount() const;
    bool showsAppearance() const;
    QString setTitle() const;
    QString countText() const;
    QString footerText() const;
    bool footerSpins() const;
    HoverButton& setMenuButton() const { return *setButton_; }
    IconButton& closeButton() const { return *close_; }
    HoverButton& sizeButton(int index) const { return *sizes_[static_cast<std::size_t>(index)]; }
    // Opens the set menu under its button; it stays open until chosen from
    // or dismissed.
    QMenu* openSetMenu();
    QMenu* setMenu() const { return menu_.get(); }
    // Applies the pending refresh now.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void redraw();
    void chooseHeader();
    int headerWidth(bool count, bool appearance) const;

    MiniPanel& panel_;
    AppModel& model_;
    QWidget* header_ = nullptr;
    IconButton* close_ = nullptr;
    HoverButton* setButton_ = nullptr;
    TabularLabel* count_ = nullptr;
    QWidget* picker_ = nullptr;
    std::vector<HoverButton*> sizes_;
    ThemeSwitch* appearance_ = nullptr;
    PanelFooter* footer_ = nullptr;
    std::unique_ptr<QMenu> menu_;
    Coalesced* refresh_ = nullptr;
};

} // namespace quorvane
