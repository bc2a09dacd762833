// The rows every sidebar is made of: a selectable row with an optional
// chevron, icon and count, and a section heading.
#pragma once

#include "Vitrine/Platform/Theme.h"
#include "Vitrine/Widgets/Controls.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QPainter;
class QRectF;

namespace quorvane {

// One selectable row: an optional chevron (its room kept even without one
// when `chevronSpace`), an icon, the title and an optional count.
class SidebarRow : public HoverButton {
    Q_OBJECT
public:
    struct Content {
        QString title = {};
        std::optional<std::int64_t> count = std::nullopt;
        bool on = false;
        int depth = 0;
        std::optional<bool> open = std::nullopt; // none: the row cannot be opened
        bool chevronSpace = false;
        double height = 32;
        DynamicColor selection = Theme::selection;
        std::function<void()> toggle = {}; // the chevron's action; empty: no chevron
        std::function<void()> action = {};
        std::string icon = {};
        std::optional<DynamicColor> iconTint = std::nullopt; // none: the title's colour
        // Draws the icon's 18 × 16 frame in place of the symbol.
        std::function<void(QPainter&, const QRectF&)> drawIcon = {};
    };

    explicit SidebarRow(Content content, QWidget* parent = nullptr);
    void setContent(Content content);
    const Content& content() const { return content_; }
    // None while the row shows no chevron.
    QAbstractButton* chevron() const;
    // Where the icon starts, from the row's left edge.
    double iconX() const;

    static constexpr double indentStep = 16;

protected:
    void nextCheckState() override {}
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();

    Content content_;
    bool built_ = false;
    class Chevron;
    Chevron* chevron_;
};

// A section title with an optional control at its end.
class SidebarHeading : public QWidget {
    Q_OBJECT
public:
    explicit SidebarHeading(const QString& title, QWidget* trailing = nullptr, QWidget* parent = nullptr);
};

} // namespace quorvane
