// The command palette on screen: a search field and the grouped results in
// a panel over a dimmed backdrop, laid over the window's content. It shows
// the palette model's lists, writes the typed text into it, and hands keys
// and clicks to the application model while it is on screen.
#pragma once

#include "Vitrine/Model/Asker.h"
#include "Vitrine/Model/Palette.h"
#include "Vitrine/Model/Pictures.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace quorvane {

class AppModel;
class Coalesced;
class HoverButton;
class PlainLabel;

class PaletteView final : public QWidget {
    Q_OBJECT
public:
    // What the view asks of the application; `attach` binds them to the model.
    struct Hooks {
        // A key-down while the view is on screen; true swallows it.
        std::function<bool(const KeyPress&)> key;
        // A click on a row (never the Command variant).
        std::function<void(const PaletteHit&)> act;
        // The backdrop and the "esc" button.
        std::function<void()> close;
        // Files' thumbnails: from memory, else from the disk cache, never
        // rendered; a row without one shows the bare tile. It outlives the view.
        Pictures* pictures = nullptr;
        // A path as tooltips show it.
        std::function<std::string(const std::string&)> shortPath;
    };

    // How long the palette takes to ease in when it opens.
    static constexpr int openMs = 120;

    // Covers `host` (and follows its size); hidden until shown.
    PaletteView(PaletteModel& palette, Hooks hooks, QWidget* host);
    ~PaletteView() override;

    // The palette of `model` over `host`, shown exactly while the model's
    // paletteOpen is on. The host owns it.
    static PaletteView* attach(AppModel& model, QWidget* host);

    // ---- For tests and pictures
    QLineEdit* field() const { return field_; }
    QWidget* panel() const { return panel_; }
    QScrollArea* list() const { return scroll_; }
    // The headings shown, in order.
    QStringList headings() const;
    // The row buttons, in the order of the palette's joined list.
    const std::vector<HoverButton*>& rows() const { return rows_; }
    bool filtering() const { return filtering_; }
    // The backdrop's opacity in the current scheme.
    static double backdropOpacity();
    // The thumbnail a file's row shows now; null while it has none.
    Picture rowPicture(const vitrine::Item& item);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void rebuild();
    void highlight();
    void relayout();
    void setFiltering(bool on);
    HoverButton* makeRow(const PaletteHit& hit, int index);
    // The face, tooltip and click of row `index` for what `hit` holds now.
    void dress(HoverButton& button, const PaletteHit& hit, int index);
    // A thumbnail read from the disk cache arrived: its rows draw it.
    void arrived(std::int64_t key, Picture picture);

    PaletteModel& palette_;
    Hooks hooks_;
    QPointer<QWidget> host_;
    QWidget* panel_ = nullptr;
    QLineEdit* field_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* groups_ = nullptr;
    std::vector<PlainLabel*> headings_;
    std::vector<HoverButton*> rows_;
    // The thumbnail key of each row that shows a file.
    std::vector<std::optional<std::int64_t>> rowKeys_;
    // What the rows were built for: the ids and the first heading.
    std::vector<std::string> shownIds_;
    QString firstHeading_;
    Coalesced* refresh_ = nullptr;
    bool filtering_ = false;
    // The disk cache's thumbnails of the rows' files (null: asked, or none there).
    std::unordered_map<std::int64_t, Picture> read_;
    // Last: its reads end before the view goes.
    Asker reads_;
};

} // namespace quorvane
