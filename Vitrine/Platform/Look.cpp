/*
 * Sets the widget style, font and palette for the whole application and measures and draws text
 * whose digits keep a fixed width. installLook wraps Fusion in a proxy that paints menu panels,
 * separators and highlights itself and passes the remaining drawing to Fusion. systemFont starts
 * from the application font, so views get the installed family only when they ask after
 * installLook has run. tabularWidth and drawTabular share one rule for the width of a character,
 * so a measured width matches what is drawn.
 */
#include "Vitrine/Platform/Look.h"

#include "Vitrine/Platform/Theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>

#include <algorithm>
#include <cmath>

namespace quorvane {

namespace {

constexpr double menuRadius = 8;
constexpr double itemRadius = 5;
// Space between the panel's outer edge and its items, shared between two metrics in pixelMetric: 1
// for the border and 5 - 1 = 4 for the margin.
constexpr int menuInset = 5;

// Fusion with the program's menus (a rounded raised panel, rounded
// highlights in the accent colour) and dialog buttons without the icon
// theme's pictures.
class ProgramStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void polish(QWidget* widget) override {
        QProxyStyle::polish(widget);
        if (qobject_cast<QMenu*>(widget)) {
            // Rounded corners need a see-through window.
            widget->setAttribute(Qt::WA_TranslucentBackground);
            // Keeps a window manager from putting its own rectangular frame around the rounded
            // panel.
            widget->setWindowFlag(Qt::FramelessWindowHint);
        }
    }

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons) return 0;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        switch (metric) {
        case PM_MenuPanelWidth:
            return 1;
        case PM_MenuHMargin:
        case PM_MenuVMargin:
            return menuInset - 1;
        default:
            return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element == PE_PanelMenu || element == PE_FrameMenu) {
            if (element == PE_FrameMenu) return; // the panel draws its own border
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(QPen(Theme::border.color(), 1));
            painter->setBrush(Theme::raised.color());
            // A 1 pixel pen is centred on its path, so the path runs half a pixel inside the edge:
            // for a rect 100 wide it goes from 0.5 to 99.5 and the stroke covers exactly the first
            // and last pixel columns.
            painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), menuRadius, menuRadius);
            painter->restore();
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        // The cast gives null for an option of another type; such calls go to the base style
        // untouched, as do the other control elements.
        if (element != CE_MenuItem || item == nullptr) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        // Painted completely here, without the base style. The line keeps 6 pixels free at both
        // ends: in an item 200 wide it runs from 6 to 194.
        if (item->menuItemType == QStyleOptionMenuItem::Separator) {
            // The border's tone: a hairline vanishes on the raised dark panel.
            painter->fillRect(QRectF(item->rect.left() + 6, item->rect.center().y(), item->rect.width() - 12, 1),
                              Theme::border.color());
            return;
        }
        // The option is const, so state and colours are changed on a copy that only the base
        // style's call below sees.
        QStyleOptionMenuItem look = *item;
        // A disabled item can be selected too, by keyboard or pointer; it gets no highlight and
        // keeps its own text colours.
        const bool lit = (item->state & State_Selected) && (item->state & State_Enabled);
        if (lit) {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(Theme::primary.color());
            painter->drawRoundedRect(QRectF(item->rect).adjusted(1, 0, -1, 0), itemRadius, itemRadius);
            painter->restore();
            // Which role a style takes for an item's text is its own choice, so each likely one
            // gets the colour that reads on the highlight.
            for (const QPalette::ColorRole role :
                 {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::HighlightedText})
                look.palette.setColor(role, Theme::onPrimary.color());
        }
        look.state &= ~State_Selected; // the highlight is drawn above
        // Should the base style fill the row with the window colour, the panel and the highlight
        // already painted beneath stay visible.
        look.palette.setColor(QPalette::Window, Qt::transparent);
        QProxyStyle::drawControl(element, &look, painter, widget);
    }
};

} // namespace

void installLook() {
    // The proxy takes ownership of the Fusion style and the application that of the proxy, so
    // neither is deleted here. When Fusion cannot be created, the current style stays.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(new ProgramStyle(fusion));
    if (QFontDatabase::families().contains(QStringLiteral("Inter"))) {
        QFont font(QStringLiteral("Inter"));
        font.setPixelSize(13);
        // Inter's contextual forms draw "1920x1080" with a multiplication
        // sign; names must show as they are, and this Qt cannot switch single
        // features off.
        font.setStyleStrategy(QFont::PreferNoShaping);
        QApplication::setFont(font);
    }
    QApplication::setPalette(Theme::palette(currentScheme()));
}

QFont systemFont(double points, QFont::Weight weight) {
    QFont font = QApplication::font();
    // Rounds to whole pixels and stays at 1 or more, since QFont refuses a pixel size of zero or
    // less: 12.6 gives 13, 0.2 gives 1.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(points))));
    font.setWeight(weight);
    return font;
}

namespace {

double digitWidth(const QFontMetricsF& fm) {
    double widest = 0;
    for (char c = '0'; c <= '9'; ++c) widest = std::max(widest, fm.horizontalAdvance(QChar(c)));
    return widest;
}

} // namespace

// Adds up single characters, without kerning. With a widest digit of 8 and a colon of 3, "1:11"
// and "0:00" both measure 8 + 3 + 8 + 8 = 27.
double tabularWidth(const QString& text, const QFont& font) {
    const QFontMetricsF fm(font);
    const double digit = digitWidth(fm);
    double width = 0;
    for (const QChar c : text) width += c.isDigit() ? digit : fm.horizontalAdvance(c);
    return width;
}

void drawTabular(QPainter& painter, const QRectF& rect, Qt::Alignment alignment, const QString& text,
                 const QFont& font) {
    const QFontMetricsF fm(font);
    const double digit = digitWidth(fm);
    const double width = tabularWidth(text, font);
    double x = rect.left();
    // Only the horizontal flags count: neither right nor centre means left, and the text is
    // centred vertically whatever the alignment says.
    if (alignment & Qt::AlignRight) x = rect.right() - width;
    else if (alignment & Qt::AlignHCenter) x = rect.center().x() - width / 2;
    // Centres the span from ascent to descent: with the middle at 10, ascent 12 and descent 4 the
    // baseline is 10 + 4 = 14, and the text reaches from 2 to 18.
    const double baseline = rect.center().y() + (fm.ascent() - fm.descent()) / 2;
    painter.setFont(font);
    for (const QChar c : text) {
        // A digit sits in the middle of its cell.
        const double advance = fm.horizontalAdvance(c);
        const double cell = c.isDigit() ? digit : advance;
        painter.drawText(QPointF(x + (cell - advance) / 2, baseline), QString(c));
        x += cell;
    }
}

} // namespace quorvane
