// The small controls every window shares, so buttons, toggles, separators and
// column edges look and behave the same everywhere. Colours come from the
// theme and are resolved when drawn; the only state is the pointer's.
#pragma once

#include "Vitrine/Platform/Icons.h"
#include "Vitrine/Platform/Theme.h"

#include <QAbstractButton>
#include <QFont>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {

// How the program's own buttons are drawn: a rounded background, a
// highlight under the pointer, dimmed while pressed or disabled.
struct HoverButtonStyle {
    double radius = 0;
    DynamicColor fill = Theme::clear;
    DynamicColor hover = Theme::hover; // over the fill while the pointer is on an enabled button
};

// One item of a button's face: a symbol, a single line of plain text, a
// flexible space, or a drawing of the caller's own.
struct FaceItem {
    enum class Kind { symbol, text, space, custom };
    Kind kind = Kind::space;
    std::string symbol;
    double points = 13;
    SymbolWeight weight = SymbolWeight::regular;
    QString text;
    QFont font;
    Qt::TextElideMode elide = Qt::ElideRight;
    DynamicColor colour = Theme::text;
    double width = 0; // a symbol's frame (0: the symbol's own), a custom item's width
    double height = 0; // a custom item's height
    std::function<void(QPainter&, const QRectF&)> draw;

    static FaceItem icon(std::string symbol, double points, SymbolWeight weight, const DynamicColor& colour,
                         double frameWidth = 0);
    static FaceItem label(QString text, const QFont& font, const DynamicColor& colour,
                          Qt::TextElideMode elide = Qt::ElideRight);
    static FaceItem flexibleSpace();
    static FaceItem custom(QSizeF size, std::function<void(QPainter&, const QRectF&)> draw);
};

// A button's face: items in one row, centred vertically, with the spacing
// between them and the padding left and right. Without a flexible space
// the row sits where `alignment` says; text that does not fit is elided.
struct Face {
    std::vector<FaceItem> items;
    double spacing = 0;
    double padding = 0;
    std::optional<double> trailingPadding = std::nullopt; // when the right differs from the left
    Qt::Alignment alignment = Qt::AlignHCenter;

    double trailing() const { return trailingPadding.value_or(padding); }
};

class HoverButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit HoverButton(HoverButtonStyle style = {}, Face face = {}, QWidget* parent = nullptr);

    const HoverButtonStyle& buttonStyle() const { return style_; }
    void setButtonStyle(HoverButtonStyle style);
    const Face& face() const { return face_; }
    void setFace(Face face);
    // Runs on every click (replaces the previous action).
    void setAction(std::function<void()> action);

    // The pointer is inside (set by enter and leave; pictures of the hover state set it too).
    bool over() const { return over_; }
    void setOver(bool over);
    bool showsHover() const { return over_ && isEnabled(); }
    // 0.4 disabled, 0.7 pressed, 1 otherwise.
    double opacity() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    // The whole rounded shape takes clicks, not only the glyphs.
    bool hitButton(const QPoint& pos) const override;
    // Drawn over the face (a chip's outline).
    virtual void paintOverlay(QPainter& painter, const QRectF& bounds);
    QPainterPath shape() const;

private:
    void paintButton(QPainter& painter);

    HoverButtonStyle style_;
    Face face_;
    std::function<void()> action_;
    bool over_ = false;
};

// A square button that shows one symbol and explains itself in its tooltip.
class IconButton : public HoverButton {
    Q_OBJECT
public:
    IconButton(std::string icon, const QString& help, double side, const DynamicColor& fill, double radius,
               std::function<void()> action, QWidget* parent = nullptr);

    void setSymbol(std::string icon);
    void setHelp(const QString& help);
    void setFill(const DynamicColor& fill);
};

// A pill-shaped toggle with a title and an optional symbol.
class Chip : public HoverButton {
    Q_OBJECT
public:
    Chip(const QString& title, std::optional<std::string> icon, bool on, bool dashed, double height,
         std::function<void()> action, QWidget* parent = nullptr);

    bool isOn() const { return isChecked(); }
    void setOn(bool on);
    bool isDashed() const { return dashed_; }
    void setDashed(bool dashed);
    void setTitle(const QString& title);
    // The outline's colour now: the border while off, none while on.
    std::optional<QColor> outline() const;

protected:
    void paintOverlay(QPainter& painter, const QRectF& bounds) override;
    // The owner decides whether the chip is on; a click only runs the action.
    void nextCheckState() override {}

private:
    void rebuild();

    QString title_;
    std::optional<std::string> icon_;
    bool dashed_;
    double height_;
};

// One symbol, tinted when drawn, centred in the widget.
class Symbol : public QWidget {
    Q_OBJECT
public:
    Symbol(std::string symbol, double points, SymbolWeight weight, const DynamicColor& colour,
           QWidget* parent = nullptr);
    const std::string& symbol() const { return symbol_; }
    void setSymbol(std::string symbol);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string symbol_;
    double points_;
    SymbolWeight weight_;
    DynamicColor colour_;
};

// A plain area in the window's background colour.
class BackgroundFill : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A one-point separator line.
class Hairline : public QWidget {
    Q_OBJECT
public:
    explicit Hairline(bool vertical = false, QWidget* parent = nullptr);
    bool isVertical() const { return vertical_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool vertical_;
};

// A scroll area that never shows its bars (the wheel and the trackpad still
// scroll) and lets its parent's background show through.
QScrollArea* quietScroll(QWidget* content, QWidget* parent = nullptr);
// The same with the vertical bar shown while the content overflows.
QScrollArea* clearScroll(QWidget* content, QWidget* parent = nullptr);

// Fills the widget's whole frame with a capsule of the fill colour.
void paintCapsule(QWidget& widget);

// A row of controls on a capsule of the fill colour, 2 points inside it,
// like the top bar's groups and the tile-size picker.
class Capsule : public QWidget {
    Q_OBJECT
public:
    explicit Capsule(int spacing = 2, QWidget* parent = nullptr);
    void add(QWidget* control);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class ColumnDividerStrip;

// The draggable edge between two columns: a vertical hairline in the
// layout, and an 8-point strip laid over both neighbours that takes the
// pointer. A drag proposes start width + horizontal travel × sign; the
// bounds belong to `set`.
class ColumnDivider : public Hairline {
    Q_OBJECT
public:
    ColumnDivider(double width, double sign, std::function<void(double)> set, QWidget* parent = nullptr);
    ~ColumnDivider() override;

    double columnWidth() const { return width_; }
    // The column's width now; the owner updates it as the column resizes.
    void setColumnWidth(double width) { width_ = width; }
    double sign() const { return sign_; }
    // The column's width when the running drag began; none between drags.
    std::optional<double> start() const { return start_; }
    QWidget* strip() const;

    static constexpr double stripWidth = 8;

protected:
    bool event(QEvent* event) override;
    // Columns added to the parent later would cover the strip: it goes back on top.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class ColumnDividerStrip;
    void watchParent();
    void pressed(QPointF global);
    void moved(QPointF global);
    void released();
    void placeStrip();

    double width_;
    double sign_;
    std::function<void(double)> set_;
    std::optional<double> start_;
    std::optional<QPointF> pressedAt_;
    bool dragging_ = false;
    QPointer<ColumnDividerStrip> strip_;
    QPointer<QWidget> watched_;
};

} // namespace quorvane
