/*
 * Gives the inspector's pieces their mouse, text and layout behaviour. A press is remembered until
 * it is released or grows into a drag, and both the file button and the grid's cells build on
 * that. The label keeps its full text apart from the text shown, so it can cut afresh when its
 * width changes. The grid derives one square side from its width and uses it both for the height
 * it asks for and for the places it gives its cells, so the two agree.
 */
#include "Vitrine/Viewers/InspectorCommon.h"

#include "Vitrine/Platform/DragOut.h"
#include "Vitrine/Platform/Theme.h"
#include "Vitrine/Viewers/InspectorBlocks.h"

#include <QApplication>
#include <QDrag>
#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace quorvane {

// "a/b/c.png" gives "a/b"; a file directly under the root, "/c.png", gives an empty string just as
// a bare name does.
std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

void PressOnFile::press(const QMouseEvent& event) {
    if (event.button() == Qt::LeftButton) pressedAt_ = event.position().toPoint();
}

bool PressOnFile::move(QWidget* source, const QMouseEvent& event, const std::string& path) {
    // The drag test comes last, because dragFileFrom starts the drag itself and must not run
    // without a remembered press and a held left button.
    if (!pressedAt_ || !(event.buttons() & Qt::LeftButton) ||
        !dragFileFrom(source, *pressedAt_, event.position().toPoint(), path))
        return false;
    pressedAt_.reset(); // a drag is no click
    return true;
}

bool PressOnFile::release(const QWidget& source, const QMouseEvent& event) {
    const bool click = pressedAt_ && event.button() == Qt::LeftButton && source.rect().contains(event.position().toPoint());
    // Cleared whatever the outcome, so a release outside the view cannot leave a press behind for
    // a later move.
    pressedAt_.reset();
    return click;
}

bool dragFileFrom(QWidget* source, QPoint from, QPoint now, const std::string& path) {
    // The distance is across plus down: with a start distance of 10, a move of 6 and 4 is enough.
    if ((now - from).manhattanLength() < QApplication::startDragDistance()) return false;
    auto* drag = new QDrag(source);
    // The drag takes ownership of the data, hence release() on the smart pointer.
    drag->setMimeData(fileDragData({path}).release());
    drag->exec(Qt::CopyAction, Qt::CopyAction);
    return true;
}

// ---- FileButton -------------------------------------------------------------

FileButton::FileButton(std::string path, HoverButtonStyle style, Face face, QWidget* parent)
    : HoverButton(std::move(style), std::move(face), parent), path_(std::move(path)) {}

void FileButton::mousePressEvent(QMouseEvent* event) {
    press_.press(*event);
    // The button still gets the press, so its normal click keeps working unless a drag begins.
    HoverButton::mousePressEvent(event);
}

void FileButton::mouseMoveEvent(QMouseEvent* event) {
    if (press_.move(this, *event, path_)) {
        setDown(false); // a drag is no click
        return;
    }
    HoverButton::mouseMoveEvent(event);
}

// ---- ClampedLabel -----------------------------------------------------------

ClampedLabel::ClampedLabel(const QString& text, int lines, const QFont& font, const DynamicColor& colour,
                           QWidget* parent)
    : QLabel(parent), lines_(std::max(1, lines)), colour_(colour) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setFont(font);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, colour_.color());
    setPalette(pal);
    setFullText(text);
}

void ClampedLabel::setFullText(const QString& text) {
    if (text == full_ && !QLabel::text().isEmpty()) return;
    full_ = text;
    // Without a usable width the text is fitted as if there were ample room; resizeEvent cuts it
    // again at the real width.
    setText(fitted(width() > 0 ? width() : 10000));
    updateGeometry();
}

int ClampedLabel::linesFor(const QString& text, int width) const {
    QTextLayout layout(text, font());
    QTextOption option;
    // Breaking inside words matters for long file names without spaces, which would otherwise
    // count as one line however narrow the label is.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    // At least one, so an empty text keeps a line's height.
    return std::max(1, lines);
}

QString ClampedLabel::fitted(int width) const {
    if (width <= 0 || linesFor(full_, width) <= lines_) return full_;
    // The most characters kept from both ends that still fit.
    const QString ellipsis = QStringLiteral("\u2026");
    // Binary search on the number of characters kept, where `lo` is the best count found so far.
    // The front gets the odd character: keeping 5 of 10 shows the first 3, the ellipsis and the
    // last 2.
    qsizetype lo = 0, hi = full_.size();
    while (lo < hi) {
        // Rounded up so the search ends: with lo 4 and hi 5 it tries 5, while rounding down would
        // try 4 again and again.
        const qsizetype keep = (lo + hi + 1) / 2;
        const QString cut = full_.left(keep - keep / 2) + ellipsis + full_.right(keep / 2);
        if (linesFor(cut, width) <= lines_) lo = keep;
        else hi = keep - 1;
    }
    return full_.left(lo - lo / 2) + ellipsis + full_.right(lo / 2);
}

int ClampedLabel::heightForWidth(int width) const {
    // Measured on the full text, not the cut one, so the height does not depend on what is shown
    // now. A text needing 5 lines in a 3-line label gets 3.
    const int lines = std::min(lines_, linesFor(full_, std::max(1, width)));
    return QFontMetrics(font()).lineSpacing() * lines;
}

QSize ClampedLabel::sizeHint() const {
    const QFontMetrics fm(font());
    return {std::min(fm.horizontalAdvance(full_), 400), fm.lineSpacing()};
}

QSize ClampedLabel::minimumSizeHint() const { return {0, QFontMetrics(font()).lineSpacing()}; }

void ClampedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    // Cut from full_ rather than from the shown text, so a wider label brings characters back.
    const QString shown = fitted(width());
    if (shown != text()) setText(shown);
}

void ClampedLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        QPalette pal = palette();
        // setPalette sends another palette change here; comparing first ends that loop once the
        // colour is right.
        if (pal.color(QPalette::WindowText) != colour_.color()) {
            pal.setColor(QPalette::WindowText, colour_.color());
            setPalette(pal);
        }
    }
    QLabel::changeEvent(event);
}

// ---- SimilarGrid ------------------------------------------------------------

namespace {

// One square of a look-alike grid: the tile, a border for the file shown,
// a click that opens it and a drag that hands it out.
class SimilarCell final : public QWidget {
public:
    SimilarCell(const vitrine::Item& item, Pictures& pictures, std::function<void(const vitrine::Item&)> open,
                QWidget* parent)
        : QWidget(parent), item_(item), open_(std::move(open)) {
        tile_ = new SimilarTile(item, pictures, 10, this);
        // Lets presses fall through to the cell, which handles both click and drag.
        tile_->setAttribute(Qt::WA_TransparentForMouseEvents);
        ring_ = new Ring(this);
        setToolTip(plainToolTip(QString::fromStdString(std::string(item.name()))));
        setCursor(Qt::PointingHandCursor);
    }

    SimilarTile* tile() const { return tile_; }
    void setCurrent(bool current) {
        if (ring_->current == current) return;
        ring_->current = current;
        ring_->update();
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        tile_->setSide(width());
        tile_->move(0, 0);
        ring_->setGeometry(rect());
        // The ring must lie above the tile, or the picture would cover the border.
        ring_->raise();
    }
    void mousePressEvent(QMouseEvent* e) override { press_.press(*e); }
    void mouseMoveEvent(QMouseEvent* e) override { press_.move(this, *e, item_.path); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (press_.release(*this, *e) && open_) open_(item_);
    }

private:
    struct Ring final : QWidget {
        explicit Ring(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
        void paintEvent(QPaintEvent*) override {
            if (!current) return;
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(Theme::text.color(), 2));
            p.setBrush(Qt::NoBrush);
            // A 2-wide pen straddles its path, so the inset of 1 keeps the whole stroke inside the
            // widget.
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 5, 5);
        }
        bool current = false;
    };

    vitrine::Item item_;
    std::function<void(const vitrine::Item&)> open_;
    SimilarTile* tile_;
    Ring* ring_;
    PressOnFile press_;
};

} // namespace

// At least one column is kept, because the layout divides by the count.
SimilarGrid::SimilarGrid(int columns, double spacing, Pictures& pictures,
                         std::function<void(const vitrine::Item&)> open, QWidget* parent)
    : QWidget(parent), columns_(std::max(1, columns)), spacing_(spacing), pictures_(pictures), open_(std::move(open)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void SimilarGrid::setCells(const std::vector<Cell>& cells) {
    std::vector<std::string> paths;
    for (const Cell& c : cells) paths.push_back(c.item.path);
    // Paths are compared in order, so a reordering rebuilds too. An unchanged list keeps its cells
    // and their loaded thumbnails.
    if (paths != paths_) {
        // Deleted later, not now: a click can lead here through open_ while that cell's own
        // release handler is still running.
        for (QWidget* w : cells_) w->deleteLater();
        cells_.clear();
        paths_ = paths;
        for (const Cell& c : cells) {
            auto* cell = new SimilarCell(c.item, pictures_, open_, this);
            // A child added to a parent that is already visible stays hidden until it is shown.
            cell->show();
            cells_.push_back(cell);
        }
        // New cells do not resize the grid, so resizeEvent cannot be relied on to position them.
        place();
        updateGeometry();
    }
    for (std::size_t i = 0; i < cells.size(); ++i) static_cast<SimilarCell*>(cells_[i])->setCurrent(cells[i].current);
}

std::vector<SimilarTile*> SimilarGrid::tiles() const {
    std::vector<SimilarTile*> out;
    for (QWidget* w : cells_) out.push_back(static_cast<SimilarCell*>(w)->tile());
    return out;
}

double SimilarGrid::side(int width) const {
    // Three columns with spacing 6 in a width of 240 leave (240 - 12) / 3 = 76 for each square;
    // the floor of 10 keeps cells usable in a very narrow grid.
    return std::max(10.0, (width - spacing_ * (columns_ - 1)) / columns_);
}

int SimilarGrid::heightForWidth(int width) const {
    if (cells_.empty()) return 0;
    // Rounds up to whole rows: 7 cells in 3 columns give (7 + 2) / 3 = 3.
    const int rows = static_cast<int>((cells_.size() + columns_ - 1) / columns_);
    return static_cast<int>(std::ceil(rows * side(width) + (rows - 1) * spacing_));
}

QSize SimilarGrid::sizeHint() const {
    const int w = 240;
    return {w, heightForWidth(w)};
}

QSize SimilarGrid::minimumSizeHint() const {
    return {static_cast<int>(columns_ * 10 + (columns_ - 1) * spacing_), 0};
}

void SimilarGrid::resizeEvent(QResizeEvent*) { place(); }

void SimilarGrid::place() {
    const double s = side(width());
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        const int col = static_cast<int>(i % columns_), row = static_cast<int>(i / columns_);
        // Positions stay fractional until the final rectangle, so rounding errors do not add up
        // across columns.
        const double x = col * (s + spacing_), y = row * (s + spacing_);
        cells_[i]->setGeometry(QRectF(x, y, s, s).toRect());
    }
}

} // namespace quorvane
