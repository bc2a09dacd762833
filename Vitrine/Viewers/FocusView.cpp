/*
 * Draws the focus viewer and turns input into calls on its host. FocusModel::changed asks for a
 * redraw, which places the children, then refreshes the bar and the stage; the stage in turn
 * updates its video, looks, status card and filmstrip. The parts read the model through the shared
 * host at every refresh, so no one hands them the new state. Keyboard input goes to one invisible
 * widget, and clicks on the stage or the strip give it the focus back.
 */
#include "Vitrine/Viewers/FocusView.h"

#include "Vitrine/Widgets/Pictures.h"
#include "Vitrine/Platform/DragOut.h"
#include "Vitrine/Platform/Format.h"
#include "Vitrine/Platform/Icons.h"
#include "Vitrine/Platform/Keys.h"
#include "Vitrine/Platform/Look.h"
#include "Vitrine/Platform/PlainText.h"
#include "Vitrine/Widgets/Coalesced.h"
#include "Vitrine/Widgets/Controls.h"
#include "Vitrine/Widgets/Counts.h"
#include "Vitrine/Widgets/ThemeSwitch.h"
#include "Vitrine/Widgets/WindowFrame.h"
#include "Vitrine/Viewers/InspectorCommon.h"
#include "Vitrine/Viewers/VideoBox.h"

#include <QApplication>
#include <QDrag>
#include <QEasingCurve>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace quorvane {

namespace {

// The same value serves the light and the dark scheme, because the stage's controls sit on its own
// backdrop whatever the appearance is.
constexpr DynamicColor white = Theme::dynamic("white", 0xFFFFFF, 0xFFFFFF);
constexpr DynamicColor black = Theme::dynamic("black", 0x000000, 0x000000);

QColor colourOf(const Colour& c) { return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue)); }

QLabel* plainLabel(QWidget* parent, const QFont& font, const QColor& colour) {
    auto* label = new QLabel(parent);
    // File names and messages can contain angle brackets; plain text keeps a label from reading
    // them as markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

void recolour(QLabel& label, const QColor& colour) {
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, colour);
    label.setPalette(palette);
}

// A soft shadow under a rounded rectangle: black at 35 %, radius 24, 8 down.
void drawShadow(QPainter& p, const QRectF& rect, double radius, double opacity) {
    if (rect.isEmpty() || opacity <= 0) return;
    constexpr int steps = 12;
    constexpr double blur = 24;
    p.save();
    p.setPen(Qt::NoPen);
    const QRectF base = rect.translated(0, 8);
    // Twelve translucent rectangles are stacked from the widest inwards, so their alpha adds up
    // towards the middle and thins out at the rim. The outermost grows by 12 on each side, the
    // innermost by 1.
    for (int i = steps; i >= 1; --i) {
        const double spread = blur * i / steps;
        // At full opacity each layer has alpha 11 (255 * 0.35 / 12 * 1.6 = 11.9, cut off). The
        // opacity goes into the colour because callers draw the shadow before they set the
        // painter's own opacity.
        p.setBrush(QColor(0, 0, 0, static_cast<int>(255 * 0.35 * opacity / steps * 1.6)));
        p.drawRoundedRect(base.adjusted(-spread / 2, -spread / 2, spread / 2, spread / 2), radius + spread / 2,
                          radius + spread / 2);
    }
    p.restore();
}

QString detailsHelp() {
    const QString keys = QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_I).toString(QKeySequence::NativeText);
    return QCoreApplication::translate("FocusView", "Show or hide the details panel (%1)").arg(keys);
}

} // namespace

// ---- The key catcher

FocusKeys::FocusKeys(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    // With no area the catcher can hold the keyboard focus without covering anything or taking a
    // click.
    setFixedSize(0, 0);
    setAttribute(Qt::WA_InputMethodEnabled, false);
}

void FocusKeys::showEvent(QShowEvent*) {
    // Once the viewer is in place the catcher takes the keyboard.
    QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
}

bool FocusKeys::event(QEvent* event) {
    // Every key, Tab included; menus' shortcuts are handled before it.
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (const std::optional<int> code = keys::code(*key); code && onKey) onKey(*code);
        // Accepted even when the key has no code or nobody listens; otherwise it would travel on
        // to the parent widgets.
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

// ---- The bar

ViewerBar::ViewerBar(FocusHost& host, QWidget* parent)
    : QWidget(parent), host_(host), area_(new TitleBarArea(this)) {
    setFixedHeight(static_cast<int>(focus::barHeight));
    // The viewer covers the window's top bar: its own bar takes over the buttons.
    windowButtons_ = WindowButton::inBar(this);
    name_ = plainLabel(this, systemFont(13, QFont::Medium), Theme::text.color());
    name_->setAlignment(Qt::AlignCenter);
    // Presses pass through the label to the title bar area, which place() keeps beneath it.
    name_->setAttribute(Qt::WA_TransparentForMouseEvents);

    back_ = new HoverButton({8, Theme::clear, Theme::hover}, {}, this);
    back_->setFixedHeight(28);
    back_->setToolTip(tr("Back to the grid (Esc)"));
    back_->setAccessibleName(back_->toolTip());
    back_->setAction([this] { host_.exitFocus(); });

    position_ = new TabularLabel(systemFont(12), Theme::secondary, this);
    position_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    position_->setAttribute(Qt::WA_TransparentForMouseEvents);

    close_ = new HoverButton({14, Theme::fill, Theme::hover},
                             {{FaceItem::label(tr("Esc"), systemFont(12, QFont::Medium), Theme::text),
                               FaceItem::icon("xmark", 10, SymbolWeight::semibold, Theme::text)},
                              6,
                              11},
                             this);
    close_->setFixedHeight(28);
    close_->setToolTip(tr("Close the viewer"));
    close_->setAccessibleName(close_->toolTip());
    close_->setAction([this] { host_.exitFocus(); });

    // The host may return null for this button and for the theme switch; place() then leaves out
    // both the widget and its gap.
    workspace_ = host_.makeWorkspaceButton(this);
    theme_ = host_.makeThemeSwitch(this);
    details_ = new IconButton("sidebar.right", detailsHelp(), 28, Theme::clear, 8, [this] {
        host_.setShowInspector(!host_.showInspector());
    }, this);
    // A button that took the focus on a click would take the keys away from FocusKeys.
    for (QWidget* w : std::initializer_list<QWidget*>{back_, close_, details_}) w->setFocusPolicy(Qt::NoFocus);
    // Comes last, since refresh() and the place() it ends with use the widgets made above.
    refresh();
}

bool ViewerBar::showsName() const { return focus::barShowsName(width()); }

void ViewerBar::refresh() {
    FocusModel& f = host_.focus();
    const QString name = f.item() ? QString::fromStdString(std::string(f.item()->name())) : QString();
    // The full name goes in at every refresh because place() later overwrites the label with the
    // shortened one.
    name_->setText(oneLine(name));
    // A tooltip switches to rich text when its text looks like markup, so the name is escaped.
    name_->setToolTip(name.toHtmlEscaped());
    back_->setFace({{FaceItem::label(QString::fromStdString(host_.placeName()), systemFont(13), Theme::text)}, 0, 10});
    position_->setText(tr("%1 of %2").arg(format::count(static_cast<std::int64_t>(f.index()) + 1), format::count(static_cast<std::int64_t>(f.count()))));
    details_->setFill(host_.showInspector() ? Theme::fill : Theme::clear);
    // The label's palette holds a fixed colour, so a change of appearance reaches it only when the
    // colour is set again here.
    recolour(*name_, Theme::text.color());
    if (auto* themes = qobject_cast<ThemeSwitch*>(theme_)) themes->refresh();
    place();
}

// Lays the bar out from both ends. `x` moves right past the back button, while `right` moves left
// past the details button, the theme switch, the workspace button, the close button and the
// position, with gaps of 10. The name is centred on the bar by itself, in a width that depends on
// the bar alone.
void ViewerBar::place() {
    const int h = height();
    area_->setGeometry(rect());
    area_->lower();
    WindowButton::place(windowButtons_, h, WindowButton::wantedIn(*this));
    // Keeps the widget's current height, so a widget whose height isn't fixed must be resized
    // first. The returned right edge matters only to the row that grows from the left.
    const auto centred = [h](QWidget* w, int x, int width) {
        w->setGeometry(x, (h - w->height()) / 2, width, w->height());
        return x + width;
    };
    // The back button starts at 100 in a window and at 32 in full screen.
    int x = 16 + (host_.fullScreen() ? 6 : 74) + 10;
    x = centred(back_, x, std::min(back_->sizeHint().width(), 320)) + 8;
    int right = width() - 16;
    right -= details_->width();
    centred(details_, right, details_->width());
    if (theme_) {
        // A switch of a fixed size has no size hint of its own.
        const QSize size = theme_->sizeHint().isValid() ? theme_->sizeHint() : theme_->size();
        right -= 10 + size.width();
        theme_->resize(size);
        centred(theme_, right, size.width());
    }
    if (workspace_) {
        const int w = std::min(workspace_->sizeHint().width(), 170);
        right -= 10 + w;
        workspace_->resize(w, workspace_->sizeHint().height());
        centred(workspace_, right, w);
    }
    right -= 10 + close_->sizeHint().width();
    centred(close_, right, close_->sizeHint().width());
    // Never truncated: the position takes what it needs.
    const int positionWidth = position_->sizeHint().width();
    right -= 10 + positionWidth;
    // In a narrow bar `right` can fall below `x`; the position then stays beside the back button
    // instead of sliding over it.
    position_->setGeometry(std::max(x, right), (h - position_->sizeHint().height()) / 2, positionWidth,
                           position_->sizeHint().height());

    // A bar 900 wide gives the name 120, one 1200 wide gives it 420. Below 900 the name is still
    // measured but stays hidden.
    const double nameWidth = focus::barNameWidth(width());
    const QString elided = QFontMetricsF(name_->font()).elidedText(name_->text(), Qt::ElideMiddle, nameWidth);
    name_->setText(elided == name_->text() ? name_->text() : elided);
    name_->setGeometry(static_cast<int>((width() - nameWidth) / 2), 0, static_cast<int>(nameWidth), h);
    name_->setVisible(showsName());
}

void ViewerBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::background.color());
}

// A full refresh rather than place(): the label may hold a shortened name, and eliding that again
// could not bring back the lost letters when the bar grows.
void ViewerBar::resizeEvent(QResizeEvent*) { refresh(); }

// ---- The filmstrip

Filmstrip::Filmstrip(FocusHost& host, FocusKeys& keys, QWidget* parent)
    : QWidget(parent), host_(host), keys_(keys) {
    setMouseTracking(true);
    setFixedHeight(static_cast<int>(focus::stripHeight));
}

// Rebuilds the strip around the shown file: first the range and its files, then the pictures to
// forget, then those to fetch. It also sets the strip's width, so the stage has to centre the
// strip afterwards.
void Filmstrip::refresh(double stageWidth) {
    const FocusModel& f = host_.focus();
    const Items items = host_.gridItems();
    index_ = static_cast<std::int64_t>(f.index());
    // With file 9 of 10 (index 8) on a stage 400 wide, 5 tiles fit and the range is [5, 10), so
    // the shown file is the fourth tile, not the middle one.
    range_ = focus::filmstripRange(index_, focus::filmstripCount(stageWidth), items.size());
    files_.assign(items.begin() + static_cast<std::ptrdiff_t>(range_.first),
                  items.begin() + static_cast<std::ptrdiff_t>(range_.last));
    // Only the tiles on the strip keep their pictures.
    std::erase_if(pictures_, [&](const auto& entry) {
        // An entry still being read is kept even when its tile has left the strip, as its callback
        // is yet to fill it. A refresh after that drops it.
        return !loading_.contains(entry.first) &&
               std::ranges::none_of(files_, [&](const vitrine::Item& it) { return it.thumbKey() == entry.first; });
    });
    for (const vitrine::Item& item : files_) {
        const std::int64_t key = item.thumbKey();
        // Prevents a second read of the same picture while refreshes follow one another.
        if (loading_.contains(key)) continue;
        // An entry that holds null came from a read without a result, so it doesn't count as known
        // and is tried again.
        if (const auto known = pictures_.find(key); known != pictures_.end() && known->second) continue;
        // Tiles only read the memory and the disk cache; they never render.
        if (Picture memory = host_.pictures().memory(key)) pictures_[key] = std::move(memory);
        else read(item);
    }
    const int n = static_cast<int>(files_.size());
    // Five tiles take 5 * 52 + 4 * 8 + 16 = 308; the 16 is the margin of 8 at both ends that
    // tileRect() starts from.
    const double w = n * focus::tileSide + std::max(0, n - 1) * focus::tileGap + 16;
    setFixedWidth(static_cast<int>(std::ceil(w)));
    update();
}

void Filmstrip::read(const vitrine::Item& item) {
    const std::int64_t key = item.thumbKey();
    // The null entry lets the tile be painted as a bare backing until the picture arrives; an
    // entry already there is left as it is.
    pictures_.emplace(key, nullptr);
    // Marked before the request goes out, so that the callback finds the mark to remove however
    // soon it runs.
    loading_.insert(key);
    host_.pictures().stored(reads_, key, [this, key](Picture picture) {
        loading_.erase(key);
        // Stored under the file's key, not its slot, because the strip may have moved on while the
        // read ran.
        pictures_[key] = std::move(picture);
        update();
    });
}

// Tells whether no tile on the strip is waiting for a read. A tile whose read brought nothing
// counts as loaded.
bool Filmstrip::loaded() const {
    return std::ranges::none_of(files_, [&](const vitrine::Item& item) { return loading_.contains(item.thumbKey()); });
}

QRectF Filmstrip::tileRect(std::size_t slot) const {
    // Tiles repeat every 60 points, so slot 2 starts at 8 + 2 * 60 = 128.
    return {8 + static_cast<double>(slot) * (focus::tileSide + focus::tileGap), 8, focus::tileSide, focus::tileSide};
}

std::optional<std::size_t> Filmstrip::tileAt(QPointF point) const {
    for (std::size_t i = 0; i < files_.size(); ++i)
        if (tileRect(i).contains(point)) return i;
    // The margins and the gaps between tiles belong to no tile.
    return std::nullopt;
}

void Filmstrip::paintEvent(QPaintEvent*) {
    // Fewer than two tiles: the strip keeps its place but shows nothing.
    if (files_.size() < 2) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, static_cast<int>(255 * 0.28)));
    p.drawRoundedRect(QRectF(rect()), 14, 14);
    for (std::size_t i = 0; i < files_.size(); ++i) {
        const QRectF tile = tileRect(i);
        // Slots count from the start of the range, while index_ counts in the whole grid, hence
        // the sum.
        const bool shown = static_cast<std::int64_t>(range_.first + i) == index_;
        p.setOpacity(shown ? 1 : 0.55);
        const auto found = pictures_.find(files_[i].thumbKey());
        const Picture picture = found == pictures_.end() ? nullptr : found->second;
        // As the inspector's tiles: a backing that suits the picture, on the dark stage.
        const vitrine::Backdrop backdrop = picture ? Backdrops::of(picture) : vitrine::Backdrop::opaque;
        const QColor backing = !picture                                  ? Theme::fill.resolve(Scheme::dark)
                               : backdrop == vitrine::Backdrop::dark     ? Theme::darkCard.resolve(Scheme::dark)
                               : backdrop == vitrine::Backdrop::opaque   ? Theme::fill.resolve(Scheme::dark)
                                                                          : Theme::lightCard.resolve(Scheme::dark);
        QPainterPath rounded;
        rounded.addRoundedRect(tile, 6, 6);
        // The clip to the rounded tile lasts until the matching restore; the ring of the shown
        // file lies outside the tile and would be cut off by it.
        p.save();
        p.setClipPath(rounded);
        p.fillRect(tile, backing);
        if (picture) {
            const QImage image = wrap(picture);
            // Artwork gets a margin of 5.2, which leaves a square of 41.6. An image of 200 by 100
            // is then drawn 41.6 by 20.8, while as a photograph it becomes 104 by 52 and loses its
            // sides to the clip.
            const double pad = vitrine::backdrops::needsRoom(backdrop) ? 0.1 * focus::tileSide : 0;
            const QRectF room = tile.adjusted(pad, pad, -pad, -pad);
            // A photograph fills the square; artwork sits inside it.
            const QSizeF size = QSizeF(image.size()).scaled(room.size(), pad > 0 ? Qt::KeepAspectRatio
                                                                                  : Qt::KeepAspectRatioByExpanding);
            p.drawImage(QRectF(room.center().x() - size.width() / 2, room.center().y() - size.height() / 2,
                               size.width(), size.height()),
                        image);
        }
        p.restore();
        p.setPen(QPen(Theme::hairline.resolve(Scheme::dark), 1));
        p.setBrush(Qt::NoBrush);
        // A pen of width 1 straddles its path, so the half-point inset keeps the line inside the
        // tile and on whole pixels.
        p.drawRoundedRect(tile.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        if (shown) {
            p.setPen(QPen(Qt::white, 2));
            // The ring reaches 4 beyond the tile, pen included, which fits in the strip's margin
            // of 8 and in the gap to the next tile.
            p.drawRoundedRect(tile.adjusted(-3, -3, 3, 3), 8, 8);
        }
        p.setPen(Qt::NoPen);
    }
}

void Filmstrip::mousePressEvent(QMouseEvent* event) {
    // Done before the button is checked, so a right click returns the keys as well.
    keys_.setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton) return;
    // The host moves by steps, so the slot becomes a distance: with the range starting at 5 and
    // index 7 shown, the last of five tiles gives 9 - 7 = 2. The shown tile gives 0.
    if (const auto slot = tileAt(event->position()))
        host_.moveFocus(static_cast<std::int64_t>(range_.first + *slot) - index_);
}

bool Filmstrip::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        if (const auto slot = tileAt(help->pos()))
            QToolTip::showText(help->globalPos(),
                               QString::fromStdString(std::string(files_[*slot].name())).toHtmlEscaped(), this);
        else QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

// ---- The status card

namespace {

// A large spinning progress indicator in white.
class Spinner final : public QWidget {
public:
    explicit Spinner(QWidget* parent) : QWidget(parent) {
        setFixedSize(32, 32);
        timer_.setInterval(16);
        connect(&timer_, &QTimer::timeout, this, [this] {
            // Six degrees every 16 ms make a full turn in 60 ticks, a little under a second.
            angle_ = (angle_ + 6) % 360;
            update();
        });
    }

protected:
    // The timer runs only between show and hide, so a hidden card causes no repaints.
    void showEvent(QShowEvent*) override { timer_.start(); }
    void hideEvent(QHideEvent*) override { timer_.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(width() / 2.0, height() / 2.0);
        p.rotate(angle_);
        for (int i = 0; i < 12; ++i) {
            // Alpha climbs from 40 on the first spoke to 255 on the last. The spokes are laid
            // clockwise, the way the wheel turns, so the bright one leads and the tail fades
            // behind it.
            p.setPen(QPen(QColor(255, 255, 255, 40 + 215 * i / 11), 3, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(0, -8), QPointF(0, -14));
            p.rotate(30);
        }
    }

private:
    QTimer timer_;
    int angle_ = 0;
};

} // namespace

StatusCard::StatusCard(FocusHost& host, QWidget* parent) : QWidget(parent), host_(host) {
    setMaximumWidth(300);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 16, 22, 16);
    column->setSpacing(10);
    column->setAlignment(Qt::AlignHCenter);
    spinner_ = new Spinner(this);
    symbol_ = new QLabel(this);
    symbol_->setFixedSize(30, 30);
    title_ = plainLabel(this, systemFont(13, QFont::DemiBold), Qt::white);
    detail_ = plainLabel(this, systemFont(11), QColor(255, 255, 255, static_cast<int>(255 * 0.75)));
    message_ = new ClampedLabel({}, 3, systemFont(11), white.opacity(0.75), this);
    message_->setTextInteractionFlags(Qt::NoTextInteraction);
    message_->setFocusPolicy(Qt::NoFocus);
    message_->setAlignment(Qt::AlignCenter);
    // The card's greatest width of 300 less its side margins of 22 leaves 256.
    message_->setFixedWidth(256);
    note_ = plainLabel(this, systemFont(11), QColor(255, 255, 255, static_cast<int>(255 * 0.75)));
    retry_ = new HoverButton({6, white.opacity(0.14), white.opacity(0.08)},
                             {{FaceItem::icon("arrow.clockwise", 11, SymbolWeight::semibold, white),
                               FaceItem::label(tr("Try again"), systemFont(12, QFont::Medium), white)},
                              6,
                              10},
                             this);
    retry_->setFixedHeight(26);
    retry_->setFocusPolicy(Qt::NoFocus);
    // Starts the download through the model; the card itself changes at a later refresh.
    retry_->setAction([this] { host_.focus().download(); });
    for (QWidget* w : std::initializer_list<QWidget*>{spinner_, symbol_, title_, detail_, message_, note_, retry_})
        column->addWidget(w, 0, Qt::AlignHCenter);
    title_->setAlignment(Qt::AlignCenter);
    detail_->setAlignment(Qt::AlignCenter);
}

QString StatusCard::title() const { return title_->text(); }
QString StatusCard::detail() const {
    // isHidden() looks at the label's own flag, so the answer holds while the card or the window
    // isn't on screen. The full text is returned even where the label cuts it to three lines.
    if (!message_->isHidden()) return message_->fullText();
    return detail_->isHidden() ? QString() : detail_->text();
}

// Picks one of three faces from the model's failure and shows or hides the shared labels to match.
// The same widgets serve every face, so whatever one face changes, the others must set back.
void StatusCard::refresh() {
    const FocusModel& f = host_.focus();
    card_ = focus::statusCard(f.failure());
    const bool loading = card_ == focus::Card::loading;
    spinner_->setVisible(loading);
    symbol_->setVisible(!loading);
    if (!loading) {
        const char* symbol = card_ == focus::Card::offline ? "wifi.slash" : "exclamationmark.triangle";
        symbol_->setPixmap(icons::pixmap(symbol, 22, SymbolWeight::regular, Qt::white, devicePixelRatioF()));
    }
    switch (card_) {
    case focus::Card::offline:
        // The failure can be dereferenced here and in the next case, as statusCard() answers
        // loading when there is none.
        title_->setText(QString::fromStdString(*f.failure()));
        detail_->hide();
        break;
    case focus::Card::failed:
        title_->setText(tr("Couldn't download from Google Drive"));
        message_->setFullText(QString::fromStdString(*f.failure()));
        // The label's height follows from its wrapped text, so it is worked out again for each new
        // message.
        message_->setFixedHeight(message_->heightForWidth(message_->width()));
        detail_->hide();
        break;
    case focus::Card::loading:
        title_->setFont(systemFont(13, QFont::Medium));
        title_->setText(tr("Loading from Drive…"));
        detail_->setText(f.item() ? format::fileSize(f.item()->size) : QString());
        recolour(*detail_, QColor(255, 255, 255, static_cast<int>(255 * 0.7)));
        detail_->show();
        break;
    }
    if (!loading) {
        // Undoes the lighter title and the dimmer detail that the loading face sets.
        title_->setFont(systemFont(13, QFont::DemiBold));
        recolour(*detail_, QColor(255, 255, 255, static_cast<int>(255 * 0.75)));
    }
    message_->setVisible(card_ == focus::Card::failed);
    note_->setText(tr("This is taking a while"));
    note_->setVisible(loading && f.slow());
    // After a failure a retry is offered at once; during loading it appears only when the model
    // calls the download slow.
    retry_->setVisible(!loading || f.slow());
    // Comes after the texts and visibilities are settled, because the stage centres the card by
    // the size this gives it.
    adjustSize();
}

void StatusCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, static_cast<int>(255 * 0.45)));
    p.drawRoundedRect(QRectF(rect()), 14, 14);
}

// ---- The stage

FocusStage::FocusStage(FocusHost& host, FocusKeys& keys, QWidget* parent)
    : QWidget(parent), host_(host), keys_(keys) {
    const auto arrow = [this](const char* symbol, const QString& help, std::int64_t step) {
        auto* b = new HoverButton({20, white.opacity(0.10), white.opacity(0.12)},
                                  {{FaceItem::icon(symbol, 14, SymbolWeight::semibold, white)}}, this);
        b->setFixedSize(static_cast<int>(focus::arrowSide), static_cast<int>(focus::arrowSide));
        b->setFocusPolicy(Qt::NoFocus);
        b->setToolTip(help);
        b->setAccessibleName(help);
        b->setAction([this, step] { host_.moveFocus(step); });
        return b;
    };
    previous_ = arrow("chevron.left", tr("Previous (←)"), -1);
    next_ = arrow("chevron.right", tr("Next (→)"), 1);
    caption_ = plainLabel(this, systemFont(12), QColor(255, 255, 255, static_cast<int>(255 * 0.75)));
    caption_->setAlignment(Qt::AlignCenter);
    // Siblings made later lie on top, so the card covers the strip and the video covers both where
    // they overlap.
    strip_ = new Filmstrip(host_, keys_, this);
    card_ = new StatusCard(host_, this);
    video_ = new VideoBox(this);
    video_->hide();
    video_->onKey = [this](int code) { host_.focusKey(code); };
    video_->onToggle = [this] { host_.focus().togglePlay(); };

    fade_.setDuration(250);
    fade_.setEasingCurve(QEasingCurve::OutCubic);
    fade_.setStartValue(0.0);
    fade_.setEndValue(1.0);
    connect(&fade_, &QVariantAnimation::valueChanged, this, [this] { QWidget::update(); });
    // Lets go of the old look, and the picture it holds, once it has faded out.
    connect(&fade_, &QVariantAnimation::finished, this, [this] { fading_ = {}; });

    // Starting on the model's colour spares the first refresh a fade from nothing.
    backdrop_ = colourOf(host_.focus().background());
    backdropFade_.setDuration(350);
    backdropFade_.setEasingCurve(QEasingCurve::OutCubic);
    backdropFade_.setStartValue(0.0);
    backdropFade_.setEndValue(1.0);
    connect(&backdropFade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const double t = value.toDouble();
        const auto mix = [t](float a, float b) { return a + (b - a) * static_cast<float>(t); };
        backdrop_ = QColor::fromRgbF(mix(backdropFrom_.redF(), backdropTo_.redF()),
                                     mix(backdropFrom_.greenF(), backdropTo_.greenF()),
                                     mix(backdropFrom_.blueF(), backdropTo_.blueF()));
        QWidget::update();
    });
    setMouseTracking(true);
}

bool FocusStage::animating() const {
    return fade_.state() == QAbstractAnimation::Running || backdropFade_.state() == QAbstractAnimation::Running;
}

// Condenses the model's state into what has to be painted, so that refresh() can tell by one
// comparison whether the picture changed. Without an item the path stays empty, and drawLook()
// paints nothing for it.
FocusStage::Look FocusStage::current() const {
    const FocusModel& f = host_.focus();
    Look look;
    if (!f.item()) return look;
    look.path = f.item()->path;
    look.noPreview = f.noPreview();
    // Until the sharp picture is there, a stand-by shape is shown for a file that is online or
    // whose proportions are known. Any other file goes straight to its image, even if that is
    // still null.
    look.standBy = !f.sharp() && (f.online() || f.aspect());
    if (look.standBy) {
        look.keep = f.blurred();
        // The known proportions win. Otherwise the tile gives the shape if its sides differ by
        // more than 2: 256 by 144 gives 1.78, whereas 256 by 255 leaves the look's default shape.
        // The check on the height keeps the division from zero.
        if (f.aspect()) look.shape = *f.aspect();
        else if (f.tile() && std::abs(f.tile()->width - f.tile()->height) > 2 && f.tile()->height > 0)
            look.shape = static_cast<double>(f.tile()->width) / f.tile()->height;
    } else {
        look.keep = f.image();
    }
    look.picture = wrap(look.keep);
    return look;
}

// Brings every part of the stage in line with the model. The caption's visibility and the strip's
// width must be settled before place(), which measures both.
void FocusStage::refresh() {
    FocusModel& f = host_.focus();
    // The video box, when the model has a player.
    auto* player = dynamic_cast<QtVideoPlayer*>(f.player());
    // A player of another type, or none, gives null, which also detaches the box from the media it
    // had.
    video_->setPlayer(player ? &player->media() : nullptr);
    video_->setPoster(f.image());
    video_->setVisible(f.player() != nullptr);

    const Look next = current();
    if (!(next == shown_)) {
        // Another file or a sharper picture: the old look fades out, the new in.
        if (fade_.state() != QAbstractAnimation::Running) fading_ = shown_;
        shown_ = next;
        fade_.stop();
        fade_.start();
    }
    const QColor wanted = colourOf(f.background());
    // A colour that is already the target must not restart the fade, or frequent refreshes would
    // keep it from ending.
    if (wanted != backdropTo_ && wanted != backdrop_) {
        // Starts from the colour on screen, which may be a mix from an unfinished fade, so the
        // backdrop doesn't jump.
        backdropFrom_ = backdrop_;
        backdropTo_ = wanted;
        backdropFade_.stop();
        backdropFade_.start();
    }

    previous_->setEnabled(f.index() >= 1);
    // Adding to the index rather than subtracting from the count keeps this false for an empty
    // list.
    next_->setEnabled(f.index() + 1 < f.count());
    const std::optional<QString> line =
        focus::caption(f.unplayable(), f.noPreview(), f.item() && f.item()->kind == vitrine::Kind::video);
    caption_->setText(line.value_or(QString()));
    caption_->setVisible(line.has_value());
    // The card goes away as soon as a sharp picture exists, even if the file still counts as
    // online.
    card_->setVisible(f.item() && f.online() && !f.sharp());
    if (card_->isVisible()) card_->refresh();
    strip_->refresh(width());
    place();
    QWidget::update();
}

QRectF FocusStage::pictureArea() const {
    // The strip and its margin take 86 at the bottom, so a stage 700 high leaves 614 for the
    // picture. The strip keeps that place even when it paints nothing.
    double bottom = focus::stripBottom + focus::stripHeight;
    if (caption_->isVisible()) bottom += 10 + caption_->sizeHint().height();
    return {0, 0, static_cast<double>(width()), std::max(0.0, height() - bottom)};
}

// Finds where a look is drawn, centred in the picture area. In an area of 1000 by 614 the room is
// 832 by 550, so a 3:2 picture becomes 825 by 550 at (87.5, 32). A look with nothing to size by
// gives an empty rectangle, which drawLook() skips.
QRectF FocusStage::rectFor(const Look& look) const {
    const QRectF area = pictureArea();
    const QSizeF space = focus::pictureSpace(area.size());
    QSizeF size;
    if (look.standBy) {
        size = focus::fitted(space, look.shape);
    } else if (!look.picture.isNull()) {
        size = focus::fitted(space, static_cast<double>(look.picture.width()) / look.picture.height());
        // A small thumbnail stays small.
        if (look.noPreview) size = size.boundedTo(QSizeF(look.picture.size()) * 2);
    }
    return {area.center().x() - size.width() / 2, area.center().y() - size.height() / 2, size.width(), size.height()};
}

QRectF FocusStage::contentRect() const {
    const FocusModel& f = host_.focus();
    // With a player the video's proportions decide, because the box covers the still picture.
    if (f.player()) {
        const QRectF area = pictureArea();
        const QSizeF size = focus::fitted(focus::pictureSpace(area.size()), f.videoAspect());
        return {area.center().x() - size.width() / 2, area.center().y() - size.height() / 2, size.width(),
                size.height()};
    }
    return rectFor(shown_);
}

bool FocusStage::standBy() const { return shown_.standBy; }

void FocusStage::place() {
    const QRectF area = pictureArea();
    const int arrowY = static_cast<int>(area.center().y() - focus::arrowSide / 2);
    previous_->move(static_cast<int>(focus::arrowInset), arrowY);
    next_->move(static_cast<int>(width() - focus::arrowInset - focus::arrowSide), arrowY);
    // Moved before the caption, which takes its height on the stage from the strip's position.
    strip_->move((width() - strip_->width()) / 2,
                 static_cast<int>(height() - focus::stripBottom - focus::stripHeight));
    if (caption_->isVisible()) {
        const int h = caption_->sizeHint().height();
        caption_->setGeometry(0, static_cast<int>(strip_->y() - 10 - h), width(), h);
    }
    // Rounds outwards to whole pixels, so the box covers all of the content rectangle.
    if (video_->isVisible()) video_->setGeometry(contentRect().toAlignedRect());
    if (card_->isVisible()) {
        const QRectF content = rectFor(shown_);
        card_->move(static_cast<int>(content.center().x() - card_->width() / 2.0),
                    static_cast<int>(content.center().y() - card_->height() / 2.0));
    }
}

void FocusStage::resizeEvent(QResizeEvent*) {
    // The number of tiles depends on the stage's width, and place() needs the strip's new width to
    // centre it.
    strip_->refresh(width());
    place();
}

void FocusStage::drawLook(QPainter& p, const Look& look, double opacity) const {
    if (look.path.empty() || opacity <= 0) return;
    const QRectF target = rectFor(look);
    if (target.isEmpty()) return;
    QPainterPath rounded;
    rounded.addRoundedRect(target, 10, 10);
    if (look.standBy) {
        drawShadow(p, target, 10, opacity);
        p.save();
        p.setOpacity(opacity);
        p.setClipPath(rounded);
        if (!look.picture.isNull()) {
            // The blurred picture covers the whole shape and the clip trims the excess: a square
            // one in 825 by 550 is drawn 825 by 825 and loses 137.5 at the top and at the bottom.
            const QSizeF fill = QSizeF(look.picture.size()).scaled(target.size(), Qt::KeepAspectRatioByExpanding);
            p.drawImage(QRectF(target.center().x() - fill.width() / 2, target.center().y() - fill.height() / 2,
                               fill.width(), fill.height()),
                        look.picture);
        } else {
            // Without even a blurred picture, a faint white panel marks where the file will
            // appear.
            p.fillRect(target, QColor(255, 255, 255, static_cast<int>(255 * 0.06)));
        }
        p.restore();
        return;
    }
    if (look.picture.isNull()) return;
    // The shadow is painted under the whole rectangle and would show through transparent parts, so
    // a picture with an alpha channel gets a weaker one.
    drawShadow(p, target, 10, opacity * (look.picture.hasAlphaChannel() ? 0.4 : 1));
    p.save();
    p.setOpacity(opacity);
    p.setClipPath(rounded);
    p.drawImage(target, look.picture);
    p.restore();
}

void FocusStage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.fillRect(rect(), backdrop_);
    const FocusModel& f = host_.focus();
    if (f.player()) {
        // The video box is a child widget and paints itself; the stage adds just the shadow around
        // it.
        drawShadow(p, contentRect(), 10, 1);
        return;
    }
    // The two looks cross over, the old one at 1 - t. Outside a fade t is 1, and the old look is
    // skipped for its zero opacity.
    const double t = fade_.state() == QAbstractAnimation::Running ? fade_.currentValue().toDouble() : 1.0;
    drawLook(p, fading_, 1 - t);
    drawLook(p, shown_, t);
}

void FocusStage::mousePressEvent(QMouseEvent* event) {
    // A click anywhere gives the keys back to the viewer.
    keys_.setFocus(Qt::MouseFocusReason);
    if (event->button() == Qt::LeftButton && !host_.focus().player() && rectFor(shown_).contains(event->position()))
        pressedAt_ = event->position();
}

void FocusStage::mouseMoveEvent(QMouseEvent* event) {
    // Mouse tracking also sends moves with no button down, and those must not start a drag.
    if (!pressedAt_ || !(event->buttons() & Qt::LeftButton)) return;
    if ((event->position() - *pressedAt_).manhattanLength() < QApplication::startDragDistance()) return;
    // Cleared before exec(), which runs its own event loop, so further moves of this press can't
    // start a second drag.
    pressedAt_.reset();
    const FocusModel& f = host_.focus();
    auto* drag = new QDrag(this);
    // The drag takes ownership of the data, hence the release().
    drag->setMimeData(f.item() ? fileDragData({f.item()->path}).release() : new QMimeData);
    if (!shown_.picture.isNull())
        drag->setPixmap(QPixmap::fromImage(shown_.picture.scaled(96, 96, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    // Offers copying alone, so a drop target isn't invited to move the file away.
    drag->exec(Qt::CopyAction);
}

// ---- The whole viewer

FocusView::FocusView(FocusHost& host, QWidget* parent)
    : QWidget(parent), host_(host), redraw_(new Coalesced([this] { redraw(); }, this)) {
    setAutoFillBackground(false);
    // Made before the stage, which keeps a reference to it and hands it on to the filmstrip.
    keys_ = new FocusKeys(this);
    keys_->onKey = [this](int code) { host_.focusKey(code); };
    bar_ = new ViewerBar(host_, this);
    line_ = new Hairline(false, this);
    stage_ = new FocusStage(host_, *keys_, this);
    details_ = host_.makeDetails(this);
    // An empty widget fills the gap, so place() needs no test for null.
    if (!details_) details_ = new QWidget(this);
    connect(&host_.focus(), &FocusModel::changed, redraw_, &Coalesced::request);
    // Called directly, so the viewer has its content before the first change of the model.
    redraw();
}

void FocusView::refresh() { redraw_->request(); }

void FocusView::redraw() {
    // The geometry comes first: the stage's refresh takes its number of tiles and its picture
    // sizes from the width and height set here.
    place();
    bar_->refresh();
    stage_->refresh();
}

void FocusView::place() {
    const int w = width(), h = height();
    bar_->setGeometry(0, 0, w, static_cast<int>(focus::barHeight));
    line_->setGeometry(0, static_cast<int>(focus::barHeight), w, 1);
    const int top = static_cast<int>(focus::barHeight) + 1;
    // Worked out anew each time, so a wider window brings the details back. With 300 stored, a
    // view 1000 wide gives the stage 700 and a view 720 wide gives the details 260.
    const int details = static_cast<int>(focus::detailsWidth(w, host_.showInspector(), host_.detailsWidth()));
    stage_->setGeometry(0, top, w - details, std::max(0, h - top));
    details_->setGeometry(w - details, top, details, std::max(0, h - top));
    details_->setVisible(details > 0);
    keys_->move(0, top);
}

void FocusView::resizeEvent(QResizeEvent*) {
    // Setting the stage's geometry triggers its own resizeEvent(), so it isn't refreshed from
    // here.
    place();
    bar_->refresh();
}

void FocusView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::background.color());
}

} // namespace quorvane
