#include "Vitrine/Viewers/InspectorBlocks.h"

#include "Vitrine/Widgets/Pictures.h"
#include "Vitrine/Platform/Icons.h"
#include "Vitrine/Platform/Look.h"
#include "Vitrine/Platform/PlainText.h"
#include "Vitrine/Platform/Theme.h"
#include "VitrineCore/ThumbCache.h"
#include "VitrineCore/Thumbnails/ThumbnailService.h"

#include <QTextLayout>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QWidgetItem>

#include <algorithm>
#include <cmath>
#include <utility>

namespace quorvane {

// ---- CachedThumbs -------------------------------------------------------------

CachedThumbs::CachedThumbs(vitrine::ThumbnailService& thumbs, QObject* parent)
    : QObject(parent), thumbs_(thumbs), pool_("tile-reads", 1, platform::Priority::userInitiated) {}

// The pool's thread is joined first, while this object can still take its
// hand-backs; those not yet delivered go with it.
CachedThumbs::~CachedThumbs() = default;

Picture CachedThumbs::memory(std::int64_t key) const { return thumbs_.memoryImage(key); }

void CachedThumbs::read(std::int64_t key, QObject* receiver, std::function<void(Picture)> done) {
    pool_.post([this, key, receiver = QPointer<QObject>(receiver), done = std::move(done)](std::stop_token) mutable {
        Picture picture;
        if (auto read = thumbs_.cache().read(key)) {
            picture = std::make_shared<const platform::Image>(std::move(*read));
            Backdrops::of(picture); // classified here, once, for every view that shows it
        }
        QMetaObject::invokeMethod(
            this,
            [receiver = std::move(receiver), done = std::move(done), picture = std::move(picture)] {
                if (receiver) done(picture);
            },
            Qt::QueuedConnection);
    });
}

void CachedThumbs::waitIdle() { pool_.waitIdle(); }

// ---- SimilarTile ----------------------------------------------------------------

namespace {

constexpr double tileRadius = 6;

QPainterPath rounded(const QRectF& r, double radius) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

// `size` fitted whole inside `box`, centred.
QRectF fitted(QSizeF size, const QRectF& box) {
    if (size.isEmpty() || box.isEmpty()) return {};
    const double scale = std::min(box.width() / size.width(), box.height() / size.height());
    const QSizeF s(size.width() * scale, size.height() * scale);
    return {box.center().x() - s.width() / 2, box.center().y() - s.height() / 2, s.width(), s.height()};
}

const DynamicColor& backing(vitrine::Backdrop b, bool picture) {
    if (!picture) return Theme::fill;
    switch (b) {
    case vitrine::Backdrop::dark: return Theme::darkCard;
    case vitrine::Backdrop::paper:
    case vitrine::Backdrop::light: return Theme::lightCard;
    case vitrine::Backdrop::opaque: break;
    }
    return Theme::fill;
}

} // namespace

SimilarTile::SimilarTile(const vitrine::Item& item, CachedThumbs& thumbs, double side, QWidget* parent)
    : QWidget(parent), item_(item), thumbs_(thumbs), side_(side) {
    setSide(side);
}

void SimilarTile::setItem(const vitrine::Item& item) {
    item_ = item;
    update(); // the next paint loads a changed key
}

void SimilarTile::setSide(double side) {
    side_ = side;
    const int s = std::max(1, static_cast<int>(std::lround(side)));
    setFixedSize(s, s);
    updateGeometry();
    update();
}

bool SimilarTile::showsPicture() const { return img_ && shownKey_ == item_.thumbKey(); }

vitrine::Backdrop SimilarTile::backdrop() const { return showsPicture() ? backdrop_ : vitrine::Backdrop::opaque; }

QSize SimilarTile::sizeHint() const { return size(); }

QRectF SimilarTile::pictureRect() const {
    if (!showsPicture()) return {};
    const QRectF square(0, 0, width(), height());
    const double pad = vitrine::backdrops::needsRoom(backdrop_) ? 0.1 * side_ : 0;
    return fitted(QSizeF(img_->width, img_->height), square.adjusted(pad, pad, -pad, -pad));
}

void SimilarTile::load() {
    const std::int64_t key = item_.thumbKey();
    requested_ = key;
    const std::uint64_t number = ++loading_;
    if (Picture memory = thumbs_.memory(key)) {
        img_ = std::move(memory);
        shownKey_ = key;
        backdrop_ = Backdrops::of(img_);
        update();
        return;
    }
    thumbs_.read(key, this, [this, key, number](Picture picture) {
        if (number != loading_) return; // the tile went or shows another file
        img_ = std::move(picture);
        shownKey_ = key;
        backdrop_ = img_ ? Backdrops::of(img_) : vitrine::Backdrop::opaque;
        update();
    });
}

void SimilarTile::hideEvent(QHideEvent* event) {
    ++loading_;
    requested_.reset();
    QWidget::hideEvent(event);
}

void SimilarTile::paintEvent(QPaintEvent*) {
    // Loaded as it first comes on screen, so a long column reads only what is seen.
    if (requested_ != item_.thumbKey()) load();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF square(0, 0, width(), height());
    const QPainterPath shape = rounded(square, tileRadius);
    const bool picture = showsPicture();
    p.fillPath(shape, backing(backdrop_, picture).color());
    if (picture) {
        p.save();
        p.setClipPath(shape);
        p.drawImage(pictureRect(), wrap(img_));
        p.restore();
    }
    // Drawn inside the shape: the line's centre half a point in.
    p.setPen(QPen(Theme::hairline.color(), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(square.adjusted(0.5, 0.5, -0.5, -0.5), tileRadius - 0.5, tileRadius - 0.5);
}

} // namespace quorvane
