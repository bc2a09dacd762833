// The one palette of the program: named colour pairs, one value for the light
// and one for the dark appearance, resolved when they are drawn, so a change
// of appearance recolours every window without any view reacting to it.
#pragma once

#include "Vitrine/Model/Values.h"
#include "VitrineCore/Workspace.h"

#include <QColor>
#include <QPalette>

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace quorvane {

// The appearance a colour is drawn for.
enum class Scheme { light, dark };

class DynamicColor {
public:
    constexpr DynamicColor(std::string_view name, std::uint32_t light, std::uint32_t dark, double lightAlpha = 1,
                           double darkAlpha = 1)
        : name_(name), light_(light), dark_(dark), lightAlpha_(lightAlpha), darkAlpha_(darkAlpha) {}

    constexpr std::string_view name() const { return name_; }
    constexpr std::uint32_t value(Scheme s) const { return s == Scheme::dark ? dark_ : light_; }
    constexpr double alpha(Scheme s) const { return s == Scheme::dark ? darkAlpha_ : lightAlpha_; }

    QColor resolve(Scheme s) const;
    // For the scheme the program draws in now.
    QColor color() const;
    operator QColor() const { return color(); }

    // The same colour with both alphas scaled ("white at 10 %").
    constexpr DynamicColor opacity(double factor) const {
        return {name_, light_, dark_, lightAlpha_ * factor, darkAlpha_ * factor};
    }

private:
    std::string_view name_;
    std::uint32_t light_, dark_;
    double lightAlpha_, darkAlpha_;
};

namespace Theme {

constexpr DynamicColor dynamic(std::string_view name, std::uint32_t light, std::uint32_t dark, double lightAlpha = 1,
                               double darkAlpha = 1) {
    return {name, light, dark, lightAlpha, darkAlpha};
}

inline constexpr DynamicColor background = dynamic("background", 0xFFFFFF, 0x121213);
inline constexpr DynamicColor column = dynamic("column", 0xF8F8F9, 0x161618);
inline constexpr DynamicColor raised = dynamic("raised", 0xFFFFFF, 0x202023);
inline constexpr DynamicColor hairline = dynamic("hairline", 0xE6E6E9, 0x262628);
inline constexpr DynamicColor border = dynamic("border", 0xDEDEE2, 0x333336);
inline constexpr DynamicColor fill = dynamic("fill", 0xF0F0F2, 0x1C1C1E);
inline constexpr DynamicColor fillStrong = dynamic("fillStrong", 0xE4E4E8, 0x333336);
inline constexpr DynamicColor selection = dynamic("selection", 0xEBEBEE, 0x242426);
inline constexpr DynamicColor columnSelection = dynamic("columnSelection", 0xE8E8EB, 0x2A2A2E);
inline constexpr DynamicColor hover = dynamic("hover", 0x000000, 0xFFFFFF, 0.04, 0.05);
inline constexpr DynamicColor text = dynamic("text", 0x1C1C1E, 0xF2F2F4);
inline constexpr DynamicColor text2 = dynamic("text2", 0x3A3A3D, 0xD7D7DA);
inline constexpr DynamicColor secondary = dynamic("secondary", 0x6E6E73, 0x8C8C92);
inline constexpr DynamicColor tertiary = dynamic("tertiary", 0x9A9AA0, 0x66666C);
inline constexpr DynamicColor primary = dynamic("primary", 0x1C1C1E, 0xE9EAEF);
inline constexpr DynamicColor onPrimary = dynamic("onPrimary", 0xFFFFFF, 0x1C1C1E);
inline constexpr DynamicColor knob = dynamic("knob", 0xFFFFFF, 0x333336);
inline constexpr DynamicColor lightCard = dynamic("lightCard", 0xFFFFFF, 0xFFFFFF);
inline constexpr DynamicColor darkCard = dynamic("darkCard", 0x2B2B2F, 0x2B2B2F);
inline constexpr DynamicColor folder = dynamic("folder", 0x4A86D8, 0x6EA8F0);
inline constexpr DynamicColor danger = dynamic("danger", 0xC9372C, 0xF0655A);
// The system's yellow, for rating stars.
inline constexpr DynamicColor star = dynamic("star", 0xFFCC00, 0xFFD60A);
// No colour at all: the resting fill of most buttons.
inline constexpr DynamicColor clear = dynamic("clear", 0x000000, 0x000000, 0, 0);

// The empty tile's grey.
inline constexpr DynamicColor tilePlaceholder = dynamic("tilePlaceholder", 0x808085, 0x808085, 0.14, 0.16);

// The workspace badge colours, named "workspace-" and the colour's raw text.
const DynamicColor& workspace(vitrine::Workspace::Colour colour);

// Every named entry above (not clear), in the palette's order.
std::span<const DynamicColor* const> entries();

// The widget palette of one scheme, built from the entries, for the
// standard widgets (fields, check boxes, scroll bars, menus).
QPalette palette(Scheme scheme);

} // namespace Theme

// The scheme the program draws in: the applied appearance's, or the system's
// while the appearance follows the system. Main thread.
Scheme currentScheme();
Scheme systemScheme();
// The system's scheme as the desktop reports it (the portal reader).
void setSystemScheme(Scheme scheme);
// Makes `appearance` the program's: system follows setSystemScheme, light
// and dark hold whatever the system says. Every widget repaints.
void apply(Appearance appearance);

} // namespace quorvane
