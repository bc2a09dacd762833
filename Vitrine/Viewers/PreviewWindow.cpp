/*
 * Shows one file at a time for whichever source currently holds the window: a rendered picture, a
 * PDF page, a playing video, or a thumbnail or card when nothing better can be had. Requests from
 * outside only mark the item as stale; showCurrent() then asks the source for count and item and
 * calls load() if the item differs from the one shown. load() picks the content, puts up what it
 * has at once and starts the slower work, whose callbacks fill in the picture, page or player
 * later. The stage holds no state of its own and paints from the window's fields, so those are set
 * before it is told to update. The source is told once when it loses the window, by another
 * source, by closing or by destruction.
 */
#include "Vitrine/Viewers/PreviewWindow.h"

#include "Vitrine/Widgets/Pictures.h"
#include "Vitrine/Platform/Format.h"
#include "Vitrine/Platform/Icons.h"
#include "Vitrine/Platform/Keys.h"
#include "Vitrine/Platform/Look.h"
#include "Vitrine/Platform/PlainText.h"
#include "Vitrine/Widgets/Coalesced.h"
#include "Vitrine/Widgets/Controls.h"
#include "Vitrine/Viewers/VideoBox.h"
#include "VitrineCore/Thumbnails/ThumbnailService.h"
#include "VitrineCore/Thumbnails/Thumbnails.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace quorvane {

namespace {

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char may hold for bytes outside ASCII.
std::string lowerExt(const vitrine::Item& item) {
    std::string ext(item.ext());
    std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

// A name on one line, its control characters shown.
QString plain(const std::string& text) { return oneLine(text); }

} // namespace

// The order of the tests matters: an online-only video or PDF must stop at its thumbnail or card
// before its kind or extension is looked at, since both would need the file's content.
PreviewContent previewContent(const PreviewItem& item) {
    if (!item.file) return PreviewContent::picture; // a picture rendered for the file
    const vitrine::Item& file = *item.file;
    // Without its content here, or while its render is being made, the
    // file has only its thumbnail.
    if (item.onlineOnly || GridPreview::rendersAsPicture(file))
        return item.thumbnail ? PreviewContent::thumbnail : PreviewContent::card;
    if (file.kind == vitrine::Kind::video) return PreviewContent::video;
    if (lowerExt(file) == "pdf") return PreviewContent::pdf;
    return PreviewContent::picture;
}

// ---- The stage: the picture, the page or the card, on the window's ground.

class PreviewWindow::Stage final : public QWidget {
public:
    explicit Stage(PreviewWindow& window) : QWidget(&window), window_(window) {}

    // Where a picture of `size` goes: fitted inside the margins, a small one
    // never drawn larger than twice its pixels.
    QRectF fit(QSizeF size, double margin = 28) const {
        // On a stage of 960 by 640 the margins leave 904 by 584, so a 3000 by 2000 picture becomes
        // 876 by 584 with its corner at (42, 28). An empty size or a stage smaller than its
        // margins gives an empty rectangle.
        const QRectF room = QRectF(rect()).adjusted(margin, margin, -margin, -margin - bottomRoom());
        if (size.isEmpty() || room.isEmpty()) return {};
        QSizeF fitted = size.scaled(room.size(), Qt::KeepAspectRatio);
        // The limit holds for the thumbnail state alone; any other content may grow to fill the
        // room. Dividing by the pixel ratio turns pixels into points: at ratio 2 a 256 by 128
        // thumbnail gets at most 256 by 128 points, which is 512 by 256 on screen.
        if (window_.content_ == PreviewContent::thumbnail) {
            const double dpr = devicePixelRatioF();
            fitted = fitted.boundedTo(size * 2 / dpr);
        }
        return {room.center().x() - fitted.width() / 2, room.center().y() - fitted.height() / 2, fitted.width(),
                fitted.height()};
    }
    // Keeps the page clear of the page bar, which lies over the bottom of the stage. The count is
    // known only once a first page has been drawn, so that page is fitted again when it turns out
    // to have followers.
    double bottomRoom() const { return window_.pages_ > 1 ? 40 : 0; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.fillRect(rect(), Theme::column.color());
        if (!window_.content_) return;
        const PreviewContent c = *window_.content_;
        if (c == PreviewContent::video) return; // the video box draws itself
        if (c == PreviewContent::card) {
            drawCard(p);
            return;
        }
        // A picture still being made for a file without a thumbnail has nothing to draw yet, so
        // the ground stays bare.
        if (window_.picture_.isNull()) return;
        const QRectF target = fit(QSizeF(window_.picture_.size()));
        if (c == PreviewContent::pdf) {
            // Paper casts a faint shadow.
            for (int i = 1; i <= 3; ++i) {
                // Each layer is i points larger all round and one point lower: for i = 3 that is 3
                // at the sides, 2 above and 4 below. The faint fills overlap, so the shadow is
                // darkest at the paper's edge and fades outwards.
                p.setPen(Qt::NoPen);
                p.setBrush(QColor(0, 0, 0, 14));
                p.drawRoundedRect(target.adjusted(-i, -i + 1, i, i + 1), 2 + i, 2 + i);
            }
            p.drawImage(target, window_.picture_);
        } else {
            QPainterPath rounded;
            rounded.addRoundedRect(target, 6, 6);
            p.setClipPath(rounded);
            p.drawImage(target, window_.picture_);
            // The note lies below the picture, outside the clip, so the clip must be gone before
            // it is drawn.
            p.setClipping(false);
        }
        if (c == PreviewContent::thumbnail && !window_.note_.isEmpty()) drawNote(p, target.bottom() + 14);
    }

private:
    void drawNote(QPainter& p, double y) {
        p.setFont(systemFont(12));
        p.setPen(Theme::secondary.color());
        p.drawText(QRectF(0, y, width(), 20), Qt::AlignHCenter | Qt::AlignTop, window_.note_);
    }

    // The file's icon, name and facts on a raised card.
    void drawCard(QPainter& p) {
        if (!window_.shown_) return;
        const PreviewItem& item = *window_.shown_;
        const QRectF card(width() / 2.0 - 150, height() / 2.0 - 110, 300, 220);
        p.setPen(QPen(Theme::border.color(), 1));
        p.setBrush(Theme::raised.color());
        p.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        // An item without a file lands here when its picture can't be read and it has no
        // thumbnail. It is drawn as an image, and its size is left out below.
        const vitrine::Kind kind = item.file ? item.file->kind : vitrine::Kind::image;
        icons::paint(p, QRectF(card.center().x() - 32, card.top() + 28, 64, 64), vitrine::kinds::icon(kind), 44,
                     SymbolWeight::light, Theme::secondary.color());
        p.setFont(systemFont(14, QFont::DemiBold));
        p.setPen(Theme::text.color());
        const QFontMetricsF names(p.font());
        const QRectF nameBox(card.left() + 20, card.top() + 110, card.width() - 40, 22);
        p.drawText(nameBox, Qt::AlignHCenter | Qt::AlignVCenter,
                   names.elidedText(plain(item.title), Qt::ElideMiddle, nameBox.width()));
        QString facts = plain(std::string(vitrine::kinds::label(kind)));
        if (item.file) facts += QStringLiteral(" · ") + format::fileSize(item.file->size);
        p.setFont(systemFont(12));
        p.setPen(Theme::secondary.color());
        p.drawText(QRectF(card.left() + 20, card.top() + 136, card.width() - 40, 18), Qt::AlignCenter, facts);
        if (!window_.note_.isEmpty()) {
            p.setPen(Theme::tertiary.color());
            p.drawText(QRectF(card.left() + 16, card.top() + 160, card.width() - 32, 40),
                       Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, window_.note_);
        }
    }

    PreviewWindow& window_;
};

// ---- The window

PreviewWindow::PreviewWindow(Pictures& pictures, Render render)
    : QWidget(nullptr, Qt::Window), pictures_(pictures), render_(std::move(render)),
      show_(new Coalesced([this] { showCurrent(); }, this)) {
    if (!render_) render_ = systemFullPreview(pictures_.service().maker(), cap, fallback);
    setWindowTitle(tr("Preview"));
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(360, 280);
    resize(960, 680);

    bar_ = new QWidget(this);
    title_ = new QLabel(bar_);
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(systemFont(13, QFont::Medium));
    title_->setAlignment(Qt::AlignCenter);
    position_ = new QLabel(bar_);
    position_->setTextFormat(Qt::PlainText);
    position_->setFont(systemFont(12));
    position_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* shut = new IconButton("xmark", tr("Close (Space)"), 28, Theme::clear, 8, [this] { closePreview(); }, bar_);
    // The buttons take no focus, so keys keep going to the window after a click.
    shut->setFocusPolicy(Qt::NoFocus);
    shut->move(10, (barHeight - 28) / 2);

    stage_ = new Stage(*this);
    video_ = new VideoBox(stage_);
    video_->hide();
    // Keys pressed on the video are the window's.
    video_->setFocusPolicy(Qt::NoFocus);

    pageBar_ = new QWidget(stage_);
    auto* pages = new QHBoxLayout(pageBar_);
    pages->setContentsMargins(6, 0, 6, 0);
    pages->setSpacing(4);
    const auto pageButton = [this](const char* symbol, const QString& help, int step) {
        // page_ is read at the click, not when the button is made. The step may lead past either
        // end, because showPage() clamps it.
        auto* b = new IconButton(symbol, help, 24, Theme::clear, 12, [this, step] { showPage(page_ + step); }, pageBar_);
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    pageBack_ = pageButton("chevron.left", tr("Previous page (Page Up)"), -1);
    pageNext_ = pageButton("chevron.right", tr("Next page (Page Down)"), 1);
    pageLabel_ = new QLabel(pageBar_);
    pageLabel_->setTextFormat(Qt::PlainText);
    pageLabel_->setFont(systemFont(12));
    pages->addWidget(pageBack_);
    pages->addWidget(pageLabel_);
    pages->addWidget(pageNext_);
    pageBar_->hide();
}

PreviewWindow::~PreviewWindow() {
    stopVideo();
    // source_ is emptied before the call, so a source that calls back from previewEnded() finds
    // itself already gone and can't be told twice.
    if (Source* was = std::exchange(source_, nullptr)) was->previewEnded();
}

// ---- The seat

void PreviewWindow::openFor(Source& source) {
    // The old source is told before the new one is stored. The same source opening again is not
    // told anything; it only gets a reload.
    if (source_ && source_ != &source) std::exchange(source_, nullptr)->previewEnded();
    source_ = &source;
    if (!isVisible()) {
        QWidget* owner = source.previewOwner() ? source.previewOwner()->window() : nullptr;
        if (owner) {
            // Creates the native window. Before the first show windowHandle() would otherwise be
            // null and the transient parent could not be set.
            winId();
            if (windowHandle() && owner->windowHandle()) windowHandle()->setTransientParent(owner->windowHandle());
            // Puts centre over centre: with the owner's centre at (1000, 600) and this window at
            // 960 by 680, it moves to (521, 261). A window already visible is left where the user
            // put it.
            move(owner->geometry().center() - rect().center());
        } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            move(screen->availableGeometry().center() - rect().center());
        }
    }
    show();
    raise();
    activateWindow();
    setFocus();
    // Comes after show(), because showCurrent() loads nothing while the window is hidden.
    reload();
}

void PreviewWindow::closePreview() {
    hide();
    stopVideo();
    // Callbacks started with shows_ don't check which item is shown, so it is renewed whenever
    // their results stop being wanted: here, in load() and in showPage().
    shows_.renew();
    loading_ = false;
    shown_.reset();
    item_.reset();
    content_.reset();
    picture_ = {};
    keep_.reset();
    pages_ = 0;
    count_ = 0;
    current_ = 0;
    // Told last, when all state is cleared, so a source that opens the window again from here
    // starts from an empty one. A second close finds no source and tells nobody.
    if (Source* was = std::exchange(source_, nullptr)) was->previewEnded();
}

void PreviewWindow::reload() {
    askPending_ = true;
    show_->request();
}

void PreviewWindow::setCurrentIndex(int index) {
    // Stored unchecked; ask() brings it into range once the source's count is known.
    current_ = index;
    askPending_ = true;
    show_->request();
}

void PreviewWindow::refreshCurrent() {
    askPending_ = true;
    show_->request();
}

std::optional<PreviewItem> PreviewWindow::currentItem() const {
    // Asks at once if needed, so the caller gets the item for the latest index even while the
    // window still shows the previous one.
    ask();
    return item_;
}

void PreviewWindow::ask() const {
    if (!askPending_) return;
    // Cleared before the source is called, so a source that uses currentItem() in its answer
    // doesn't start another round. Several changes in a row also cost one question.
    askPending_ = false;
    auto& self = const_cast<PreviewWindow&>(*this);
    self.count_ = source_ ? source_->previewCount() : 0;
    // With 5 files an index of 7 becomes 4. With none, the inner max keeps the upper bound at 0
    // and the item is empty.
    self.current_ = std::clamp(current_, 0, std::max(0, count_ - 1));
    item_ = source_ && count_ > 0 ? source_->previewItem(current_) : std::nullopt;
}

void PreviewWindow::showCurrent() {
    ask();
    refreshBar();
    // An equal item is left alone, which keeps a video playing and a PDF on its page. The bar was
    // refreshed before this test because index or count can change while the item doesn't.
    if (!isVisible() || item_ == shown_) return;
    shown_ = item_;
    load();
}

bool PreviewWindow::settled() const {
    if (askPending_ || show_->pending() || loading_ || !content_) return false;
    // A video that can't be played has become a thumbnail or card by now, so this never waits for
    // its frame.
    return *content_ != PreviewContent::video || video_->hasFrame();
}

QMediaPlayer* PreviewWindow::player() const { return player_ ? &player_->media() : nullptr; }

// ---- Loading what is shown

void PreviewWindow::load() {
    stopVideo();
    shows_.renew();
    // picture_ is built from keep_ by wrap(), so the two are cleared and replaced together.
    picture_ = {};
    keep_.reset();
    note_.clear();
    pages_ = page_ = 0;
    loading_ = false;
    content_.reset();
    if (!shown_) {
        refreshBar();
        stage_->update();
        return;
    }
    // A copy, since the callbacks below may run after shown_ has moved on; they capture it by
    // value.
    const PreviewItem item = *shown_;
    const auto useThumbnail = [this, &item] {
        keep_ = item.thumbnail;
        picture_ = wrap(keep_);
    };
    // What a file falls back to: its thumbnail, else its card.
    const auto fallBack = [](PreviewWindow& w, const PreviewItem& it, QString note) {
        w.content_ = it.thumbnail ? PreviewContent::thumbnail : PreviewContent::card;
        w.keep_ = it.thumbnail;
        w.picture_ = wrap(w.keep_);
        w.note_ = std::move(note);
        w.loading_ = false;
    };
    content_ = previewContent(item);
    if (item.onlineOnly) note_ = tr("Online only");
    switch (*content_) {
    case PreviewContent::thumbnail:
        useThumbnail();
        break;
    case PreviewContent::card:
        break;
    case PreviewContent::picture: {
        // The thumbnail stands in until the full picture arrives. Content is already "picture", so
        // it is stretched without the thumbnail limit and the full one takes the same place if the
        // proportions match.
        useThumbnail();
        loading_ = true;
        auto shown = [this, item, fallBack](Picture made) {
            if (!made) return fallBack(*this, item, {});
            loading_ = false;
            keep_ = std::move(made);
            picture_ = wrap(keep_);
            stage_->update();
        };
        // A picture rendered for the file is ours, but read like any user's file.
        if (!item.file) {
            pictures_.picture(shows_, item.url, static_cast<int>(cap), std::move(shown));
            break;
        }
        // The job owns copies of the render function and the file and doesn't touch the window. No
        // image and an empty image both become null, which leads to the fallback.
        pictures_.run(
            shows_,
            [render = render_, file = *item.file]() -> Picture {
                std::optional<platform::Image> made = render(file);
                if (!made || made->empty()) return nullptr;
                return std::make_shared<const platform::Image>(std::move(*made));
            },
            std::move(shown));
        break;
    }
    case PreviewContent::pdf:
        useThumbnail();
        // Relies on shown_ and content_ being set above. pages_ is still 0, so page 0 is neither
        // clamped nor taken as already shown.
        showPage(0);
        break;
    case PreviewContent::video:
        loading_ = true;
        pictures_.video(shows_, item.url,
                [&w = *this, item, fallBack](std::optional<vitrine::ContentReads::Video> probed) {
                    // Only the version of the file the probe read is played.
                    std::unique_ptr<QtVideoPlayer> player =
                        probed ? QtVideoPlayer::open(item.url, probed->file) : nullptr;
                    // Reached when the probe fails as well as when the player can't be opened.
                    if (!player) {
                        fallBack(w, item, tr("The system can't play this video format here"));
                        w.stage_->update();
                        return;
                    }
                    w.loading_ = false;
                    const platform::VideoInfo& info = probed->info;
                    // Without usable dimensions the 16 to 9 set by stopVideo() stays.
                    if (info.width > 0 && info.height > 0)
                        w.videoAspect_ = static_cast<double>(info.width) / info.height;
                    w.player_ = std::move(player);
                    w.video_->setPlayer(&w.player_->media());
                    // Must come before placeVideo(), which does nothing for a hidden box.
                    w.video_->show();
                    w.placeVideo();
                    w.player_->play();
                });
        break;
    }
    refreshBar();
    stage_->update();
}

void PreviewWindow::showPage(int page) {
    if (!shown_ || content_ != PreviewContent::pdf) return;
    if (pages_ > 0) page = std::clamp(page, 0, pages_ - 1);
    // The loading test lets the current page be asked for again while another is on its way: on
    // page 0, Page Down then Page Up clamps back to 0 and replaces the request for page 1, as
    // page_ changes only when a page arrives.
    if (pages_ > 0 && page == page_ && !picture_.isNull() && !loading_) return;
    shows_.renew();
    loading_ = true;
    const double dpr = devicePixelRatioF();
    // One and a half times the stage's longer side in device pixels, up to cap: 960 points at
    // ratio 2 ask for 2880. A stage not yet laid out would give next to nothing, hence the floor
    // of 256 below.
    const int side = static_cast<int>(std::min(cap, std::max(stage_->width(), stage_->height()) * dpr * 1.5));
    const PreviewItem item = *shown_;
    pictures_.pdfPage(shows_, item.url, page, std::max(side, 256),
        [&w = *this, page, item](Pictures::Page drawn) {
            w.loading_ = false;
            if (!drawn.picture) {
                // A document poppler cannot read keeps its thumbnail.
                w.content_ = item.thumbnail ? PreviewContent::thumbnail : PreviewContent::card;
                w.stage_->update();
                return;
            }
            w.pages_ = drawn.pages;
            w.page_ = page;
            w.keep_ = std::move(drawn.picture);
            w.picture_ = wrap(w.keep_);
            w.refreshBar();
            w.stage_->update();
        });
}

void PreviewWindow::stopVideo() {
    if (video_) {
        // The box must let go of the player before it is destroyed below, or it would keep a
        // pointer to a dead one.
        video_->setPlayer(nullptr);
        video_->hide();
    }
    player_.reset();
    videoAspect_ = 16.0 / 9.0;
}

// ---- Layout

void PreviewWindow::refreshBar() {
    // Prefers the item on the stage, so title and picture belong together.
    title_->setText(shown_ ? plain(shown_->title) : item_ ? plain(item_->title) : QString());
    position_->setText(count_ > 1 ? tr("%1 of %2").arg(format::count(current_ + 1), format::count(count_)) : QString());
    QPalette palette = title_->palette();
    palette.setColor(QPalette::WindowText, Theme::text.color());
    title_->setPalette(palette);
    palette.setColor(QPalette::WindowText, Theme::secondary.color());
    position_->setPalette(palette);
    pageLabel_->setPalette(palette);
    pageBar_->setVisible(content_ == PreviewContent::pdf && pages_ > 1);
    if (pageBar_->isVisible()) {
        pageLabel_->setText(tr("Page %1 of %2").arg(format::count(page_ + 1), format::count(pages_)));
        pageBack_->setEnabled(page_ > 0);
        pageNext_->setEnabled(page_ + 1 < pages_);
        // The width depends on the text just set, so the bar is sized before it is centred.
        pageBar_->adjustSize();
        pageBar_->move((stage_->width() - pageBar_->width()) / 2, stage_->height() - pageBar_->height() - 14);
    }
}

void PreviewWindow::placeVideo() {
    if (!video_->isVisible()) return;
    // Only the proportions count here, as video isn't subject to the thumbnail limit: 16 to 9 goes
    // in as about 1778 by 1000.
    const QRectF room = stage_->fit(QSizeF(videoAspect_ * 1000, 1000));
    video_->setGeometry(room.toAlignedRect());
}

void PreviewWindow::resizeEvent(QResizeEvent*) {
    bar_->setGeometry(0, 0, width(), barHeight);
    // The same width is reserved on both sides so the title stays centred in the window: 200 each
    // at a width of 960, leaving 560, and 90 each at the minimum of 360, leaving 180.
    const int side = std::min(200, width() / 4);
    position_->setGeometry(width() - side, 0, side - 16, barHeight);
    title_->setGeometry(side, 0, std::max(0, width() - 2 * side), barHeight);
    stage_->setGeometry(0, barHeight + 1, width(), std::max(0, height() - barHeight - 1));
    // Both calls measure the stage, so they follow its new geometry. The extra point above it is
    // the hairline drawn in paintEvent().
    placeVideo();
    refreshBar();
}

void PreviewWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(QRect(0, 0, width(), barHeight), Theme::raised.color());
    p.fillRect(QRect(0, barHeight, width(), 1), Theme::hairline.color());
}

// ---- Keys

void PreviewWindow::keyPressEvent(QKeyEvent* event) {
    // The source gets each key first and may take any of them, Escape and the page keys included.
    if (source_ && source_->previewKey(*event)) return;
    const std::optional<int> code = keys::code(*event);
    if (code == keys::escape) {
        closePreview();
        return;
    }
    if (event->key() == Qt::Key_PageDown) return showPage(page_ + 1);
    if (event->key() == Qt::Key_PageUp) return showPage(page_ - 1);
    QWidget::keyPressEvent(event);
}

void PreviewWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    // Closing from the window frame takes the same path as Escape, so the video stops and the
    // source is told.
    closePreview();
}

} // namespace quorvane
