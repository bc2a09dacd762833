/*
 * Paints one file's thumbnail in a fixed square and fetches the picture lazily. A paint starts a
 * load when the file's key differs from the one last requested; the load takes the picture from
 * memory at once or receives it later through a callback, then asks for another paint. The
 * picture, its key and the requested key work together: a picture counts while its key is still
 * the file's.
 */
#include "Vitrine/Viewers/InspectorBlocks.h"

#include "Vitrine/Widgets/Pictures.h"
#include "Vitrine/Platform/Icons.h"
#include "Vitrine/Platform/Look.h"
#include "Vitrine/Platform/PlainText.h"
#include "Vitrine/Platform/Theme.h"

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

// ---- SimilarTile ----------------------------------------------------------------

SimilarTile::SimilarTile(const vitrine::Item& item, Pictures& pictures, double side, QWidget* parent)
    : QWidget(parent), item_(item), pictures_(pictures), side_(side) {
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
    return thumbTile::pictureRect(QRectF(0, 0, width(), height()), img_, backdrop_);
}

void SimilarTile::load() {
    const std::int64_t key = item_.thumbKey();
    // Set before the lookup, so repaints during a pending read do not start it again.
    requested_ = key;
    loads_.renew();
    if (Picture memory = pictures_.memory(key)) {
        img_ = std::move(memory);
        shownKey_ = key;
        backdrop_ = Backdrops::of(img_);
        update();
        return;
    }
    pictures_.stored(loads_, key, [this, key](Picture picture) {
        img_ = std::move(picture);
        shownKey_ = key;
        // An empty result still records its key, and showsPicture() stays false because there is
        // no picture.
        backdrop_ = img_ ? Backdrops::of(img_) : vitrine::Backdrop::opaque;
        update();
    });
}

void SimilarTile::hideEvent(QHideEvent* event) {
    loads_.renew();
    // Forgetting the key makes the next paint load again, even if a picture is already held.
    requested_.reset();
    QWidget::hideEvent(event);
}

void SimilarTile::paintEvent(QPaintEvent*) {
    // Loaded as it first comes on screen, so a long column reads only what is seen.
    if (requested_ != item_.thumbKey()) load();
    QPainter p(this);
    thumbTile::paint(p, QRectF(0, 0, width(), height()), showsPicture() ? img_ : nullptr, backdrop_);
}

} // namespace quorvane
