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

} // namespace quorvane
