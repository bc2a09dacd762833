#include "Vitrine/Collections/Covers.h"

#include "Vitrine/Widgets/Pictures.h"
#include "Vitrine/Platform/Icons.h"
#include "Vitrine/Platform/Theme.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quorvane {

bool decodesDirectly(const vitrine::Item& item, double side, bool onlineOnly) {
    return side > 100 && item.kind == vitrine::Kind::image && item.size <= coverDecodeLimit && !onlineOnly;
}

// ---- CoverLoader

CoverLoader::CoverLoader(Pictures& pictures, double side, QObject* parent)
    : QObject(parent), pictures_(pictures), side_(side) {}

void CoverLoader::setItem(const std::optional<vitrine::Item>& item) {
    const auto key = [](const std::optional<vitrine::Item>& i) {
        return i ? std::optional(i->thumbKey()) : std::nullopt;
    };
    const bool sameKey = started_ && key(item) == key(item_);
    item_ = item;
    if (sameKey) return;
    started_ = true;
    loads_.renew();
    if (!item_) {
        image_.reset();
        shownKey_.reset();
        emit changed();
        return;
    }
    const std::int64_t shown = item_->thumbKey();
    image_ = pictures_.memory(shown);
    shownKey_ = shown;
    emit changed();
    const auto stored = [this, shown] {
        pictures_.stored(loads_, shown, [this](Picture picture) { take(std::move(picture)); });
    };
    // The seam never reads an online-only file; our stored thumbnail stands in.
    if (!decodesDirectly(*item_, side_, false)) return stored();
    pictures_.picture(loads_, item_->path, static_cast<int>(side_), [this, stored](Picture picture) {
        if (picture) take(std::move(picture));
        else stored();
    });
}

void CoverLoader::take(Picture picture) {
    // A file without a picture keeps what it shows.
    if (!picture) return;
    image_ = std::move(picture);
    emit changed();
}

QImage CoverLoader::picture() const {
    if (!item_ || !shownKey_ || *shownKey_ != item_->thumbKey()) return {};
    return wrap(image_);
}

void paintCover(QPainter& p, const QRectF& frame, const CoverLoader& cover) {
    p.save();
    p.setClipRect(frame, Qt::IntersectClip);
    p.fillRect(frame, Theme::tilePlaceholder.color());
    if (!cover.item()) {
        const double points = std::min(frame.height() * 0.4, 28.0);
        const double side = icons::side(points);
        icons::paint(p, QRectF(frame.center().x() - side / 2, frame.center().y() - side / 2, side, side),
                     "rectangle.stack", points, SymbolWeight::light, Theme::tertiary.color());
    } else if (const QImage picture = cover.picture(); !picture.isNull()) {
        // Scaled to fill, the overflow cropped evenly on both sides.
        const double scale = std::max(frame.width() / picture.width(), frame.height() / picture.height());
        const QSizeF size(picture.width() * scale, picture.height() * scale);
        const QRectF target(frame.center().x() - size.width() / 2, frame.center().y() - size.height() / 2,
                            size.width(), size.height());
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, picture);
    }
    p.restore();
}

} // namespace quorvane
