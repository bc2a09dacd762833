// The focus viewer: one file of the grid large on a dark stage whose
// backdrop takes its colour from the picture, with previous and next
// arrows, a filmstrip of the neighbouring files, a status card while an
// online-only file downloads, a caption for what cannot be shown fully, the
// video with our own controls, the inspector when there is room, and
// its own bar. It draws only what the focus model publishes; every action
// goes to the host. An invisible key catcher holds the keyboard focus and
// hands every key to the host.
#pragma once

#include "Vitrine/Model/Asker.h"
#include "Vitrine/Model/FocusModel.h"
#include "Vitrine/Viewers/FocusHost.h"
#include "Vitrine/Viewers/FocusLayout.h"
#include "Vitrine/Widgets/Counts.h"

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QLabel;

namespace quorvane {

class ClampedLabel;
class Coalesced;
class HoverButton;
class IconButton;
class TitleBarArea;
class VideoBox;
class WindowButton;

// Holds the keyboard focus while the viewer is open and hands every key on.
// The viewer owns it; its parts are handed it.
class FocusKeys final : public QWidget {
    Q_OBJECT
public:
    explicit FocusKeys(QWidget* parent = nullptr);
    std::function<void(int code)> onKey;

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
};

class ViewerBar final : public QWidget {
    Q_OBJECT
public:
    ViewerBar(FocusHost& host, QWidget* parent);
    void refresh();

    const QLabel& name() const { return *name_; }
    const TabularLabel& position() const { return *position_; }
    bool showsName() const;
    // The appearance switch, when the host gives one.
    QWidget* themeSwitch() const { return theme_; }
    // Empty parts of the bar move and zoom the window through it.
    TitleBarArea& area() const { return *area_; }
    // Close, minimise and zoom, shown while the window draws its own frame.
    const std::vector<WindowButton*>& windowButtons() const { return windowButtons_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    FocusHost& host_;
    TitleBarArea* area_ = nullptr;
    std::vector<WindowButton*> windowButtons_;
    QLabel* name_ = nullptr;
    HoverButton* back_ = nullptr;
    TabularLabel* position_ = nullptr;
    HoverButton* close_ = nullptr;
    QWidget* workspace_ = nullptr;
    QWidget* theme_ = nullptr;
    IconButton* details_ = nullptr;
};

// The neighbouring files, the shown one ringed in the middle. A click gives
// the keys back to the viewer.
class Filmstrip final : public QWidget {
    Q_OBJECT
public:
    Filmstrip(FocusHost& host, FocusKeys& keys, QWidget* parent);
    // Takes the files around the shown one for a stage `stageWidth` wide.
    void refresh(double stageWidth);
    const std::vector<vitrine::Item>& tiles() const { return files_; }
    std::size_t first() const { return range_.first; }
    // Every tile's picture is in (or known to be missing).
    bool loaded() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    std::optional<std::size_t> tileAt(QPointF point) const;
    QRectF tileRect(std::size_t slot) const;
    void read(const vitrine::Item& item);

    FocusHost& host_;
    FocusKeys& keys_;
    focus::StripRange range_;
    std::vector<vitrine::Item> files_;
    std::int64_t index_ = 0;
    // Thumbnails by key; a missing one is null.
    std::map<std::int64_t, Picture> pictures_;
    std::set<std::int64_t> loading_;
    // Last: its reads end before the strip goes.
    Asker reads_;
};

// The card over the stand-by picture of an online-only file.
class StatusCard final : public QWidget {
    Q_OBJECT
public:
    StatusCard(FocusHost& host, QWidget* parent);
    void refresh();
    focus::Card shows() const { return card_; }
    QString title() const;
    QString detail() const;
    // The failure's own words, held to three lines.
    const ClampedLabel& message() const { return *message_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    FocusHost& host_;
    focus::Card card_ = focus::Card::loading;
    QLabel* title_ = nullptr;
    QLabel* detail_ = nullptr;
    ClampedLabel* message_ = nullptr;
    QLabel* note_ = nullptr;
    HoverButton* retry_ = nullptr;
    QWidget* spinner_ = nullptr;
    QLabel* symbol_ = nullptr;
};

class FocusStage final : public QWidget {
    Q_OBJECT
public:
    FocusStage(FocusHost& host, FocusKeys& keys, QWidget* parent);
    void refresh();

    QColor backdrop() const { return backdrop_; }
    // Where the picture or the video is drawn.
    QRectF contentRect() const;
    bool standBy() const;
    const HoverButton& previous() const { return *previous_; }
    const HoverButton& next() const { return *next_; }
    const QLabel& caption() const { return *caption_; }
    const Filmstrip& strip() const { return *strip_; }
    const StatusCard& card() const { return *card_; }
    VideoBox& video() const { return *video_; }
    bool animating() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    struct Look {
        QImage picture;
        Picture keep;     // the pixels `picture` reads
        bool standBy = false;
        bool noPreview = false;
        double shape = 1; // width / height of the stand-by form
        std::string path;
        bool operator==(const Look& o) const {
            return keep == o.keep && standBy == o.standBy && noPreview == o.noPreview && shape == o.shape &&
                   path == o.path;
        }
    };
    Look current() const;
    QRectF pictureArea() const;
    QRectF rectFor(const Look& look) const;
    void drawLook(QPainter& p, const Look& look, double opacity) const;
    void place();

    FocusHost& host_;
    FocusKeys& keys_;
    HoverButton* previous_ = nullptr;
    HoverButton* next_ = nullptr;
    QLabel* caption_ = nullptr;
    Filmstrip* strip_ = nullptr;
    StatusCard* card_ = nullptr;
    VideoBox* video_ = nullptr;

    Look shown_;
    Look fading_; // the look before, fading out
    QVariantAnimation fade_;
    QColor backdrop_;
    QColor backdropFrom_;
    QColor backdropTo_;
    QVariantAnimation backdropFade_;
    std::optional<QPointF> pressedAt_;
};

class FocusView final : public QWidget {
    Q_OBJECT
public:
    explicit FocusView(FocusHost& host, QWidget* parent = nullptr);
    // Coalesced: one redraw per turn of the event loop.
    void refresh();

    ViewerBar& bar() const { return *bar_; }
    FocusStage& stage() const { return *stage_; }
    FocusKeys& keys() const { return *keys_; }
    // The inspector, absent (hidden) when there is no room or it is off.
    QWidget& details() const { return *details_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void redraw();
    void place();

    FocusHost& host_;
    ViewerBar* bar_ = nullptr;
    QWidget* line_ = nullptr;
    FocusStage* stage_ = nullptr;
    QWidget* details_ = nullptr;
    FocusKeys* keys_ = nullptr;
    Coalesced* redraw_ = nullptr;
};

} // namespace quorvane
