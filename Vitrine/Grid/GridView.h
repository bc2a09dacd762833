// The view of a file grid: an item view over its controller's files that
// paints the tiles on screen, selects (click, Ctrl- and Shift-click, rubber
// band, arrow keys), drags files out, and turns keys, double-clicks and the
// context menu into the controller's callbacks. It holds only what Qt needs
// and the pointer's hover; everything else it reads from the controller.
#pragma once

#include "Vitrine/Grid/GridGeometry.h"
#include "Vitrine/Grid/GridMenus.h"
#include "Vitrine/Model/Grid.h"

#include <QAbstractItemView>
#include <QTimer>

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

class QMenu;

namespace quorvane {

class GridSource;
class OverlayScrollBar;

class GridView final : public QAbstractItemView {
    Q_OBJECT
public:
    static constexpr std::size_t openLimit = 20;   // files opened at once
    static constexpr std::size_t revealLimit = 50; // files shown in the file manager at once

    explicit GridView(GridSource& controller);
    ~GridView() override;

    // The selected files in grid order, and those of them on this computer now.
    Items selectedItems() const;
    Items localSelection() const;
    std::vector<std::size_t> selectedRows() const;

    void openSelected();
    void revealSelected();
    void copyPaths();
    // Opens or closes the preview of the selection (the Quick Look panel's seat).
    void togglePreview();

    // The context menu for a right-click at `pos` (viewport coordinates);
    // none when nothing is selected afterwards.
    std::unique_ptr<QMenu> contextMenuAt(QPoint pos);
    void run(const MenuEntry& entry);

    // ---- For the controller
    GridRect visibleBounds() const;
    void layoutChanged();
    void tileChanged(std::size_t index);
    void selectOnly(std::size_t index, bool centre);
    void clearSelectionQuietly();
    void scrollToY(double y);
    // The tile under the pointer, as hover shows it.
    std::optional<std::size_t> hovered() const { return hovered_; }
    void setHovered(std::optional<std::size_t> index);
    // The tiles the last paint drew.
    const std::vector<std::size_t>& lastPainted() const { return lastPainted_; }
    bool animationRunning() const { return clock_.isActive(); }

    // QAbstractItemView
    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;

signals:
    void previewToggled();

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex&) const override { return false; }
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void startDrag(Qt::DropActions supportedActions) override;

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QRectF frameOnScreen(std::size_t index) const;
    std::vector<std::size_t> rowsIn(const QRect& rect) const;
    void tick();
    void noteAnimation();
    template <typename F> void quietly(F&& change);
    void selectAlone(const QModelIndex& index);
    void selectAloneQuietly(const QModelIndex& index);

    GridSource& controller_;
    OverlayScrollBar* scroller_ = nullptr;
    QTimer clock_; // the one animation clock: fades and sweeps
    std::optional<std::size_t> hovered_;
    std::vector<std::size_t> lastPainted_;
    bool quiet_ = false;
    // The last press and the rubber band, in content coordinates.
    std::optional<QPointF> pressedAt_;
    std::optional<QPointF> bandStart_;
    QPointF bandEnd_;
};

} // namespace quorvane
