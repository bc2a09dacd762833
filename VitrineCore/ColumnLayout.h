// Widths of the main window's three side columns, and how they give way
// when the window is too narrow.
#pragma once

#include <optional>

namespace vitrine {

struct ColumnLayout {
    double sidebar = 0;
    double folders = 0;
    double details = 0;

    static constexpr double gridMin = 360;
    static constexpr double sidebarMin = 200;
    static constexpr double sidebarMax = 340;
    static constexpr double foldersWidth = 252;
    static constexpr double foldersMin = 200;
    static constexpr double detailsMin = 240;

    // Columns shrink in the order details, folders, sidebar (each to its
    // minimum); then the folder column, then the details column are hidden.
    static ColumnLayout fit(double width, std::optional<double> sidebar, bool folders, std::optional<double> details);

    bool operator==(const ColumnLayout&) const = default;
};

} // namespace vitrine
