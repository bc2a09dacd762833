// The square thumbnail of a library file that only shows what is cached, as
// the inspector's similar files and formats show it.
#pragma once

#include "Vitrine/Model/Asker.h"
#include "Vitrine/Widgets/Pictures.h"
#include "VitrineCore/Backdrop.h"
#include "VitrineCore/Model.h"

#include <QSizeF>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace quorvane {

// A square thumbnail of one file on a backing that suits the picture: the
// memory thumbnail, else the disk cache's; it never asks for a render.
class SimilarTile : public QWidget {
    Q_OBJECT
public:
    SimilarTile(const vitrine::Item& item, Pictures& pictures, double side, QWidget* parent = nullptr);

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
    Pictures& pictures_;
    double side_;
    Picture img_;
    std::optional<std::int64_t> shownKey_;
    std::optional<std::int64_t> requested_; // the key the last load was for
    vitrine::Backdrop backdrop_ = vitrine::Backdrop::opaque;
    // Renewed by every load and when hidden: an older load's picture is dropped.
    Asker loads_;
};

} // namespace quorvane
