// Text from outside (file names, paths, tags, notes, collection and
// workspace names, the query) is never read as markup: a file named
// "<img src=x>" shows those characters wherever it appears.
#pragma once

#include "Vitrine/Platform/Theme.h"

#include <QLabel>

#include <optional>
#include <string_view>

namespace quorvane {

// A label that shows its text as it is (Qt::PlainText), optionally in a
// theme colour that follows the appearance.
class PlainLabel : public QLabel {
    Q_OBJECT
public:
    explicit PlainLabel(const QString& text = {}, QWidget* parent = nullptr);
    PlainLabel(const QString& text, const QFont& font, const DynamicColor& colour, QWidget* parent = nullptr);

    void setColour(const DynamicColor& colour);

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColour();

    std::optional<DynamicColor> colour_;
};

// A tooltip that shows `text` as it is (tooltips otherwise guess at markup).
QString plainToolTip(const QString& text);
// A menu or action title that shows `text` as it is ("&" makes no mnemonic).
QString menuText(const QString& text);
// A name from outside on one line: control characters show as their
// visible symbols ("a␊b.png" for a name holding a newline) and other line
// breaks as spaces, so no name draws as clipped half-lines.
QString oneLine(const QString& text);
QString oneLine(std::string_view text);

} // namespace quorvane
