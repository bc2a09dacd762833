// The collections as a designer browses them: the sidebar list, the page of
// cover cards with a dashed card for a new one, and the banner and toolbar
// over an open collection. Every row, card and banner takes dropped files.
#pragma once

#include "Vitrine/Collections/Covers.h"
#include "Vitrine/Model/AppModel.h"
#include "Vitrine/Widgets/SidebarRows.h"

#include <QAbstractButton>
#include <QLocale>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

class QMenu;
class QScrollArea;
class QVBoxLayout;

namespace quorvane {

class Chip;
class ModelWatch;

// "1 file", else the locale's grouped number and " files".
QString fileCountText(std::int64_t count, const QLocale& locale = QLocale());

// The columns of the card grid in a page `width` points wide: as many of at
// least 230 points as fit 16 apart inside the 24-point margins, each at most
// 460 wide.
struct CardColumns {
    int count = 1;
    double width = 0;
    bool operator==(const CardColumns&) const = default;
};
CardColumns cardColumns(double width);

// The banner over an open collection for a window this high.
double bannerHeight(double windowHeight);
inline bool smallBanner(double height) { return height < 170; }

// The collection menu of a row, card and banner: "Open in Mini Panel" while a
// panel is there to open, "Rename…", "Delete Collection…".
void addCollectionActions(QMenu& menu, AppModel& model, const vitrine::FileCollection& collection);
// Shows the collection in the mini panel, making the panel on first use.
void openInPanel(AppModel& model, std::int64_t id);

// Tracks files dragged over `target` and hands the dropped file paths on;
// every drop of URLs is accepted, whatever they hold.
class CollectionDrop final : public QObject {
    Q_OBJECT
public:
    CollectionDrop(QWidget* target, std::function<void(Paths)> dropped);
    bool targeted() const { return targeted_; }

signals:
    void targetedChanged(bool targeted);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setTargeted(bool on);
    std::function<void(Paths)> dropped_;
    bool targeted_ = false;
};

// One collection in the sidebar: its cover, name and count.
class CollectionSidebarRow final : public SidebarRow {
    Q_OBJECT
public:
    CollectionSidebarRow(AppModel& model, vitrine::FileCollection collection, QWidget* parent = nullptr);
    void refresh();
    const vitrine::FileCollection& collection() const { return collection_; }
    bool targeted() const { return drop_->targeted(); }
    CoverLoader& cover() { return cover_; }

protected:
    void paintOverlay(QPainter& painter, const QRectF& bounds) override;

private:
    AppModel& model_;
    vitrine::FileCollection collection_;
    CoverLoader cover_;
    CollectionDrop* drop_;
};

class CollectionsSidebar final : public QWidget {
    Q_OBJECT
public:
    explicit CollectionsSidebar(AppModel& model, QWidget* parent = nullptr);
    void refresh();
    const std::vector<CollectionSidebarRow*>& rows() const { return rows_; }
    SidebarRow& newRow() const { return *new_; }

private:
    AppModel& model_;
    QVBoxLayout* stack_;
    std::vector<CollectionSidebarRow*> rows_;
    SidebarRow* new_;
};

class CardView;
class DropCard;

// The collections page while no collection is open.
class CollectionCards final : public QWidget {
    Q_OBJECT
public:
    explicit CollectionCards(AppModel& model, QWidget* parent = nullptr);
    void refresh();
    const std::vector<CardView*>& cards() const { return cards_; }
    // The dashed card: in the grid, or the empty state's.
    DropCard& dropCard() const;
    bool showsEmptyState() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    AppModel& model_;
    QWidget* empty_;
    DropCard* emptyDrop_;
    QScrollArea* scroll_;
    QWidget* grid_;
    std::vector<CardView*> cards_;
    DropCard* gridDrop_;
};

// A collection's card: its cover, name and count; opens it on click.
class CardView final : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(double coverScale READ coverScale WRITE setCoverScale)
    Q_PROPERTY(double borderOpacity READ borderOpacity WRITE setBorderOpacity)
public:
    CardView(AppModel& model, vitrine::FileCollection collection, QWidget* parent = nullptr);
    void refresh();
    const vitrine::FileCollection& collection() const { return collection_; }
    bool targeted() const { return drop_->targeted(); }
    bool over() const { return over_; }
    double coverScale() const { return scale_; }
    void setCoverScale(double scale);
    // The text colour's opacity of the resting border (not while files are dragged over).
    double borderOpacity() const { return border_; }
    void setBorderOpacity(double opacity);
    QString countText() const;
    // The card's height at `width`.
    static double heightFor(double width);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // Eases the cover's scale and the border's opacity to the pointer's state.
    void setOver(bool over);

    AppModel& model_;
    vitrine::FileCollection collection_;
    CoverLoader cover_;
    CollectionDrop* drop_;
    bool over_ = false;
    double scale_ = 1;
    double border_ = 0.06;
};

// The dashed card that starts a new collection, by click or by drop.
class DropCard final : public QAbstractButton {
    Q_OBJECT
public:
    explicit DropCard(AppModel& model, QWidget* parent = nullptr);
    bool targeted() const { return drop_->targeted(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    AppModel& model_;
    CollectionDrop* drop_;
    bool over_ = false;
};

class CollectionBanner;

// The banner and toolbar over an open collection's files.
class CollectionHeader final : public QWidget {
    Q_OBJECT
public:
    struct Setup {
        // The search field, shown while the search is open; none until it exists.
        std::function<QWidget*(QWidget* parent)> searchField = {};
        // The filter and view buttons of the main window's header.
        std::function<QWidget*(QWidget* parent)> headerButtons = {};
    };
    CollectionHeader(AppModel& model, vitrine::FileCollection collection, Setup setup, QWidget* parent = nullptr);
    void setCollection(vitrine::FileCollection collection);
    void refresh();

    CollectionBanner& banner() const { return *banner_; }
    Chip& sortButton() const { return *sort_; }
    Chip* panelButton() const { return panel_; }
    QWidget* searchField() const { return search_; }

private:
    AppModel& model_;
    vitrine::FileCollection collection_;
    CollectionBanner* banner_;
    Chip* sort_;
    Chip* panel_ = nullptr;
    QWidget* search_ = nullptr;
};

class CollectionBanner final : public QWidget {
    Q_OBJECT
public:
    CollectionBanner(AppModel& model, QWidget* parent = nullptr);
    void present(const vitrine::FileCollection& collection, std::int64_t count,
                 const std::optional<vitrine::Item>& cover, double height);
    QString title() const { return title_; }
    QString countText() const { return count_; }
    // The title's size and the room under the texts now.
    double titlePoints() const;
    double bottomPadding() const;
    CoverLoader& cover() { return cover_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppModel& model_;
    vitrine::FileCollection collection_;
    CoverLoader cover_;
    QString title_;
    QString count_;
};

// The header of the file column: the collection's while one is open on the
// collections page, otherwise what `library` makes (nothing when unset).
QWidget* fileColumnHeader(AppModel& model, QWidget* parent, std::function<QWidget*(QWidget*)> library,
                          CollectionHeader::Setup setup);

} // namespace quorvane
