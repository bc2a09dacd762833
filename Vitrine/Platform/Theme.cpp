/*
 * Keeps two pieces of state, the system's scheme and the applied appearance, and turns named
 * colour pairs into real colours for whichever scheme results. A setter stores its value and then
 * calls refresh, which builds a palette for currentScheme and gives it to the application. Colours
 * drawn by hand go through DynamicColor::color, which asks currentScheme at each call, so a QColor
 * kept from an earlier call does not follow a change.
 */
#include "Vitrine/Platform/Theme.h"

#include <QApplication>

#include <atomic>
#include <optional>

namespace quorvane {

namespace {

std::atomic<Scheme> systemScheme_{Scheme::light};
std::atomic<Appearance> applied_{Appearance::system};

// Indexed by the number of the Workspace::Colour enumerator, so the order here must follow that
// enum.
constexpr std::array<DynamicColor, 5> workspaceColours{
    Theme::dynamic("workspace-red", 0xDB4437, 0xE0493C),   Theme::dynamic("workspace-orange", 0xE07B24, 0xF08A34),
    Theme::dynamic("workspace-green", 0x2F8F68, 0x2F8F68), Theme::dynamic("workspace-blue", 0x3A7BDC, 0x3A7BDC),
    Theme::dynamic("workspace-purple", 0x7C4FE0, 0x8B5CF6),
};

// The size is written out: an entry too many does not compile, but one too few leaves a null
// pointer at the end for readers of entries().
constexpr std::array<const DynamicColor*, 23> allEntries{
    &Theme::background, &Theme::column,    &Theme::raised,     &Theme::hairline,          &Theme::border,
    &Theme::fill,       &Theme::fillStrong, &Theme::selection, &Theme::columnSelection,   &Theme::hover,
    &Theme::text,       &Theme::text2,     &Theme::secondary,  &Theme::tertiary,          &Theme::primary,
    &Theme::onPrimary,  &Theme::knob,      &Theme::lightCard,  &Theme::tilePlaceholder, &Theme::darkCard,
    &Theme::folder,     &Theme::danger,    &Theme::star,
};

// Recolours every widget: the standard ones through the palette, our own
// because the palette change repaints them and they resolve when drawn.
void refresh() {
    // Without a QApplication there is no palette to set; the scheme is still stored and counts
    // from the next refresh.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr)
        QApplication::setPalette(Theme::palette(currentScheme()));
}

} // namespace

QColor DynamicColor::resolve(Scheme s) const {
    // The value is 0xRRGGBB: the light folder colour 0x4A86D8 splits into 74, 134 and 216. Alpha
    // is kept apart, from 0 to 1.
    const std::uint32_t v = value(s);
    QColor c = QColor::fromRgb(static_cast<int>((v >> 16) & 0xFF), static_cast<int>((v >> 8) & 0xFF),
                               static_cast<int>(v & 0xFF));
    c.setAlphaF(static_cast<float>(alpha(s)));
    return c;
}

QColor DynamicColor::color() const { return resolve(currentScheme()); }

const DynamicColor& Theme::workspace(vitrine::Workspace::Colour colour) {
    const auto i = static_cast<std::size_t>(colour);
    // A number beyond the table falls back to blue, at index 3.
    return i < workspaceColours.size() ? workspaceColours[i] : workspaceColours[3];
}

std::span<const DynamicColor* const> Theme::entries() { return allEntries; }

QPalette Theme::palette(Scheme s) {
    const auto c = [s](const DynamicColor& d) { return d.resolve(s); };
    // Text selection in fields: the folder blue, with text that reads on it.
    const QColor highlight = c(folder);
    // The dark scheme's folder blue is the lighter one, so it takes the near-black background as
    // text colour instead of white.
    const QColor onHighlight = s == Scheme::dark ? background.resolve(s) : QColor(Qt::white);

    QPalette p;
    // Inactive gets the same colours as Active, so a window that loses focus looks unchanged; only
    // Disabled differs.
    for (const QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool off = g == QPalette::Disabled;
        p.setColor(g, QPalette::Window, c(background));
        p.setColor(g, QPalette::WindowText, c(off ? tertiary : text));
        // In the dark scheme fields are lighter than the window (0x1C1C1E on 0x121213); in the
        // light one both are white.
        p.setColor(g, QPalette::Base, c(s == Scheme::dark ? fill : background));
        p.setColor(g, QPalette::AlternateBase, c(column));
        p.setColor(g, QPalette::ToolTipBase, c(raised));
        p.setColor(g, QPalette::ToolTipText, c(text));
        p.setColor(g, QPalette::PlaceholderText, c(tertiary));
        p.setColor(g, QPalette::Text, c(off ? tertiary : text));
        p.setColor(g, QPalette::Button, c(fill));
        p.setColor(g, QPalette::ButtonText, c(off ? tertiary : text));
        p.setColor(g, QPalette::BrightText, c(danger));
        p.setColor(g, QPalette::Light, c(raised));
        p.setColor(g, QPalette::Midlight, c(fillStrong));
        p.setColor(g, QPalette::Mid, c(border));
        p.setColor(g, QPalette::Dark, c(border));
        p.setColor(g, QPalette::Shadow, s == Scheme::dark ? QColor(0, 0, 0, 160) : QColor(0, 0, 0, 60));
        p.setColor(g, QPalette::Highlight, off ? c(selection) : highlight);
        p.setColor(g, QPalette::HighlightedText, off ? c(text) : onHighlight);
        p.setColor(g, QPalette::Link, c(folder));
        p.setColor(g, QPalette::LinkVisited, c(folder));
    }
    return p;
}

Scheme currentScheme() {
    // A fixed light or dark wins; only system goes on to the desktop's scheme.
    switch (applied_.load()) {
    case Appearance::light: return Scheme::light;
    case Appearance::dark: return Scheme::dark;
    case Appearance::system: break;
    }
    return systemScheme_.load();
}

Scheme systemScheme() { return systemScheme_.load(); }

void setSystemScheme(Scheme scheme) {
    // Stored even while light or dark is applied, so a later return to system finds the latest
    // value.
    systemScheme_ = scheme;
    refresh();
}

void apply(Appearance appearance) {
    // Must come before refresh, which reads it back through currentScheme.
    applied_ = appearance;
    refresh();
}

} // namespace quorvane
