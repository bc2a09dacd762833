#include "Vitrine/Platform/PlainText.h"

#include <QEvent>
#include <QTextDocument>

namespace quorvane {

PlainLabel::PlainLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setText(text);
}

PlainLabel::PlainLabel(const QString& text, const QFont& font, const DynamicColor& colour, QWidget* parent)
    : PlainLabel(text, parent) {
    setFont(font);
    setColour(colour);
}

void PlainLabel::setColour(const DynamicColor& colour) {
    colour_ = colour;
    applyColour();
}

void PlainLabel::changeEvent(QEvent* event) {
    // A new scheme arrives as a palette change; setting the same colour
    // again changes nothing, so this does not loop.
    if (event->type() == QEvent::PaletteChange) applyColour();
    QLabel::changeEvent(event);
}

void PlainLabel::applyColour() {
    if (!colour_) return;
    const QColor c = colour_->color();
    if (palette().color(QPalette::Active, QPalette::WindowText) == c &&
        palette().color(QPalette::Disabled, QPalette::WindowText) == c)
        return;
    QPalette p = palette();
    for (const QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setColor(g, QPalette::WindowText, c);
    setPalette(p);
}

QString plainToolTip(const QString& text) { return text.isEmpty() ? text : Qt::convertFromPlainText(text); }

QString menuText(const QString& text) {
    QString out = text;
    out.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return out;
}

QString oneLine(const QString& text) {
    QString out = text;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        if (u < 0x20) c = QChar(0x2400 + u); // ␀ … ␟: newline ␊, tab ␉, return ␍
        else if (u == 0x7f) c = QChar(0x2421); // ␡
        else if (u == 0x85 || u == 0x2028 || u == 0x2029) c = QLatin1Char(' '); // next line, line and paragraph separators
        else if (u >= 0x80 && u < 0xa0) c = QChar(0xfffd); // the other C1 controls draw nothing of their own
    }
    return out;
}

QString oneLine(std::string_view text) {
    return oneLine(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

} // namespace quorvane
