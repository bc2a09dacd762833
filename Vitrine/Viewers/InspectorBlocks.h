// The square thumbnail of a library file that only shows what is cached, as
// the inspector's similar files and formats show it.
#pragma once

#include "Platform/Dispatch.h"
#include "Vitrine/Widgets/Pictures.h"
#include "VitrineCore/Backdrop.h"
#include "VitrineCore/Model.h"

#include <QSizeF>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vitrine {
class ThumbnailService;
}

namespace quorvane {

// Thumbnails for tiles that never ask for a render: the memory cache on the
// main thread, the disk cache on a thread of its own. One serves many tiles.
class CachedThumbs final : public QObject {
    Q_OBJECT
public:
    explicit CachedThumbs(vitrine::ThumbnailService& thumbs, QObject* parent = nullptr);
    ~CachedThumbs() override;

    vitrine::ThumbnailService& service() const { return thumbs_; }
    Picture memory(std::int64_t key) const;
    // The disk cache's picture (none included), handed to `done` on the main
    // thread unless `receiver` is gone by then.
    void read(std::int64_t key, QObject* receiver, std::function<void(Picture)> done);
    // Returns once every read asked for so far has been handed back to the
    // main thread's event queue.
    void waitIdle();

private:
    vitrine::ThumbnailService& thumbs_;
    platform::WorkerPool pool_;
};

// A square thumbnail of one file on a backing that suits the picture.
class SimilarTile : public QWidget {
    Q_OBJECT
public:
    SimilarTile(const vitrine::Item& item, CachedThumbs& thumbs, double side, QWidget* parent = nullptr);

    const vitrine::Item& item() const { return item_; }
    // Another file, or the same path with another time or size, loads again.
    void setItem(const vitrine::Item& item);
    double side() const { return side_; }
    void setSide(double side);
    // The picture counts only while it belongs to the file's current key.
    bool showsPicture() const;
    // The backing's class; opaque while no picture shows.
    vitrine::Backdrop backdrop() const;
    // Where the picture is drawn, in the tile's coordinates.
    QRectF pictureRect() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void load();

    vitrine::Item item_;
    CachedThumbs& thumbs_;
    double side_;
    Picture img_;
    std::optional<std::int64_t> shownKey_;
    std::optional<std::int64_t> requested_; // the key the last load was for
    vitrine::Backdrop backdrop_ = vitrine::Backdrop::opaque;
    std::uint64_t loading_ = 0; // a load finishing for an older number is dropped
};

} // namespace quorvane
