// The filters in force as a row of chips that each take theirs away, and
// the Filters drop-down: the date, the colours with their counts, the
// least rating, the tags with their counts, and Clear.
#pragma once

#include "Vitrine/Model/AppModel.h"
#include "Vitrine/Widgets/Controls.h"

#include <QAbstractButton>
#include <QWidget>

#include <array>
#include <functional>
#include <utility>
#include <vector>

class QScrollArea;

namespace quorvane {

class ModelWatch;
class PlainLabel;

struct FilterChip {
    QString label;
    std::function<void()> remove;
};

class FilterChips : public QWidget {
    Q_OBJECT
public:
    explicit FilterChips(AppModel& model, QWidget* parent = nullptr);

    // Query, kinds (only inside a folder or a collection), date, colours,
    // rating, tags: one chip for each filter set.
    static std::vector<FilterChip> chips(AppModel& model);

    void refresh();
    // The chip buttons on screen, in order.
    const std::vector<HoverButton*>& buttons() const { return buttons_; }

private:
    AppModel& model_;
    QScrollArea* scroll_;
    QWidget* row_;
    QStringList shown_;
    std::vector<HoverButton*> buttons_;
    ModelWatch* watch_;
};

// One colour's swatch: a disc of the colour with a faint edge, ringed while
// the colour is chosen; dimmed and idle while nothing in scope has it.
class Swatch : public QAbstractButton {
    Q_OBJECT
public:
    Swatch(vitrine::ColorName colour, QWidget* parent = nullptr);
    vitrine::ColorName colour() const { return colour_; }
    void setState(std::int64_t count, bool on);
    bool isOn() const { return on_; }
    double drawnOpacity() const { return isEnabled() || on_ ? 1.0 : 0.3; }
    QSize sizeHint() const override { return {22, 22}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    vitrine::ColorName colour_;
    bool on_ = false;
};

class FiltersMenu : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 318;
    static constexpr std::size_t maxTags = 60;
    static constexpr std::size_t tagsWithoutScroll = 16;

    // The date choices, in order.
    static const std::array<std::pair<DateRange, const char*>, 5>& dates();

    explicit FiltersMenu(AppModel& model, QWidget* parent = nullptr);
    void refresh();

    const std::vector<Chip*>& dateChips() const { return dateChips_; }
    const std::vector<Swatch*>& swatches() const { return swatches_; }
    const std::vector<HoverButton*>& stars() const { return stars_; }
    const std::vector<Chip*>& tagChips() const { return tagChips_; }
    // The tags' scroll area while there are too many tags to show at once, else none.
    QScrollArea* tagScroll() const { return tagScroll_; }
    const PlainLabel* tagHint() const { return tagHint_; }
    HoverButton& clearButton() const { return *clear_; }

private:
    void rebuildTags();

    AppModel& model_;
    std::vector<Chip*> dateChips_;
    std::vector<Swatch*> swatches_;
    std::vector<HoverButton*> stars_;
    QWidget* tagsArea_;
    std::vector<Chip*> tagChips_;
    QScrollArea* tagScroll_ = nullptr;
    PlainLabel* tagHint_ = nullptr;
    TagCounts shownCounts_;
    PathSet shownTags_;
    bool tagsBuilt_ = false;
    HoverButton* clear_;
    ModelWatch* watch_;
};

} // namespace quorvane
