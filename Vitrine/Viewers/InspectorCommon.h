// Pieces the inspector's two halves share: buttons that hand their file
// to other programs when dragged, a label that keeps to a few lines by
// cutting the middle, the 4:3 preview box, and the grid of look-alike tiles.
#pragma once

#include "Vitrine/Model/Inspector.h"
#include "Vitrine/Platform/PlainText.h"
#include "Vitrine/Widgets/Controls.h"

#include <QLabel>
#include <QPoint>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QMouseEvent;
class QScrollArea;

namespace quorvane {

class CachedThumbs;
class SimilarTile;

inline QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
// Everything before the path's last "/"; empty without one.
std::string folderOf(const std::string& path);

// Starts a copy drag of the file once the pointer, pressed at `from`, has
// moved far enough; true when it did.
bool dragFileFrom(QWidget* source, QPoint from, QPoint now, const std::string& path);

// A left press on a view that is a click when released inside it, or a drag
// of its file once the pointer moves far enough.
class PressOnFile {
public:
    void press(const QMouseEvent& event);
    // True once the press became a drag.
    bool move(QWidget* source, const QMouseEvent& event, const std::string& path);
    // True for a click.
    bool release(const QWidget& source, const QMouseEvent& event);

private:
    std::optional<QPoint> pressedAt_;
};

// A button that drags its file out when pulled instead of clicked.
class FileButton : public HoverButton {
    Q_OBJECT
public:
    FileButton(std::string path, HoverButtonStyle style, Face face, QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    std::string path_;
    PressOnFile press_;
};

// Plain text wrapped onto at most `lines` lines; what does not fit is cut
// from the middle. The text can be selected.
class ClampedLabel final : public QLabel {
    Q_OBJECT
public:
    ClampedLabel(const QString& text, int lines, const QFont& font, const DynamicColor& colour,
                 QWidget* parent = nullptr);
    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString fitted(int width) const;
    int linesFor(const QString& text, int width) const;

    QString full_;
    int lines_;
    DynamicColor colour_;
};

// Look-alike tiles in flexible columns that share the width; square cells.
class SimilarGrid final : public QWidget {
    Q_OBJECT
public:
    struct Cell {
        vitrine::Item item;
        bool current = false; // the file the panel shows: a 2-point border
    };

    SimilarGrid(int columns, double spacing, CachedThumbs& thumbs, std::function<void(const vitrine::Item&)> open,
                QWidget* parent = nullptr);
    // Rebuilds only when the files change; the border follows `current`.
    void setCells(const std::vector<Cell>& cells);
    std::vector<SimilarTile*> tiles() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    double side(int width) const;
    void place();

    int columns_;
    double spacing_;
    CachedThumbs& thumbs_;
    std::function<void(const vitrine::Item&)> open_;
    std::vector<std::string> paths_;
    std::vector<QWidget*> cells_;
};

} // namespace quorvane
