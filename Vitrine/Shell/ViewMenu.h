// The View drop-down: how the grid lays out, sorts and draws its tiles,
// bound straight to the model's settings (the panel stays open while they
// change), then the mini panel, a new index run and full screen.
#pragma once

#include "Vitrine/Model/AppModel.h"
#include "Vitrine/Widgets/Controls.h"

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;

namespace quorvane {

class ModelWatch;

// A row of choices on a capsule, the chosen one on a raised knob.
class Segmented : public Capsule {
    Q_OBJECT
public:
    struct Segment {
        QString title;
        std::string symbol; // none when empty
    };
    Segmented(std::vector<Segment> segments, std::function<void(int)> choose, QWidget* parent = nullptr);
    void setChosen(int index);
    int chosen() const { return chosen_; }
    HoverButton& segment(int index) const { return *buttons_[static_cast<std::size_t>(index)]; }

private:
    std::vector<Segment> segments_;
    std::vector<HoverButton*> buttons_;
    int chosen_ = -1;
};

class ViewOptions : public QWidget {
    Q_OBJECT
public:
    explicit ViewOptions(AppModel& model, QWidget* parent = nullptr);
    void refresh();

    Segmented& layoutPicker() const { return *mode_; }
    QComboBox& sortPicker() const { return *sort_; }
    QCheckBox& fillTiles() const { return *fill_; }
    QCheckBox& groupFormats() const { return *group_; }
    // Name, file type on hover, online-only mark, rating.
    QCheckBox& tileOption(int index) const { return *tileBoxes_[static_cast<std::size_t>(index)]; }
    QWidget& showOnTiles() const { return *tilesSection_; }
    QWidget& tileSize() const { return *sizeSection_; }
    Segmented& sizePicker() const { return *size_; }

private:
    AppModel& model_;
    Segmented* mode_;
    QComboBox* sort_;
    QCheckBox* fill_;
    QCheckBox* group_;
    std::vector<QCheckBox*> tileBoxes_;
    QWidget* tilesSection_;
    QWidget* sizeSection_;
    Segmented* size_;
};

class ViewMenu : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 290;

    // `fullScreen` switches the main window in or out of full screen.
    ViewMenu(AppModel& model, std::function<void()> fullScreen, QWidget* parent = nullptr);

    ViewOptions& options() const { return *options_; }
    // "Open in Mini Panel", "Re-index", "Full Screen".
    HoverButton& action(int index) const { return *actions_[static_cast<std::size_t>(index)]; }

private:
    HoverButton* actionRow(const char* symbol, const QString& title, const QKeySequence& keys,
                           std::function<void()> act);

    AppModel& model_;
    ViewOptions* options_;
    std::vector<HoverButton*> actions_;
    ModelWatch* watch_;
};

} // namespace quorvane
