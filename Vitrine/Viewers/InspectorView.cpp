// The inspector's panels: which one shows, the header with the file
// menu, the preview with its page control, the one-line summary, formats,
// tags, colours, note, rating and the several-files summary.
#include "Vitrine/Viewers/InspectorView.h"

#include "Vitrine/Grid/GridController.h"
#include "Vitrine/Grid/GridView.h"
#include "Vitrine/Widgets/Coalesced.h"
#include "Vitrine/Widgets/Pictures.h"
#include "Vitrine/Platform/Format.h"
#include "Vitrine/Platform/Icons.h"
#include "Vitrine/Platform/Look.h"
#include "Vitrine/Platform/PlainText.h"
#include "Vitrine/Widgets/Controls.h"
#include "Vitrine/Viewers/InspectorBlocks.h"
#include "Vitrine/Widgets/Blocks.h"
#include "Vitrine/Viewers/InspectorCommon.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorvane {

using vitrine::Item;

namespace {

PlainLabel* label(const QString& text, const QFont& font, const DynamicColor& colour) {
    auto* l = new PlainLabel(text, font, colour);
    return l;
}

// The layout installs itself on `owner`, so a widget added later becomes a child of `owner` and is
// deleted with it. Margins are zeroed because Qt would otherwise take them from the style; callers
// that need some set them afterwards.
QVBoxLayout* column(QWidget* owner, int spacing = 0) {
    auto* l = new QVBoxLayout(owner);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    return l;
}

QHBoxLayout* row(QWidget* owner, int spacing = 0) {
    auto* l = new QHBoxLayout(owner);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    return l;
}

// Scales by the smaller of the two ratios and centres the result, so nothing is cut. A 400 by 200
// picture in a 272 by 204 box scales by 0.68 to 272 by 136 and starts 34 below the top. An empty
// size gives an empty rectangle, which also avoids dividing by zero.
QRectF fitInside(QSizeF size, const QRectF& box) {
    if (size.isEmpty()) return {};
    const double scale = std::min(box.width() / size.width(), box.height() / size.height());
    const QSizeF s(size.width() * scale, size.height() * scale);
    return {box.center().x() - s.width() / 2, box.center().y() - s.height() / 2, s.width(), s.height()};
}

// Takes the larger ratio instead, so the box is covered and the result may reach past its edges. A
// 100 by 70 picture in a 272 by 204 box becomes about 291 by 204, overhanging nearly 10 on each
// side; the caller has to clip.
QRectF fillInside(QSizeF size, const QRectF& box) {
    if (size.isEmpty()) return {};
    const double scale = std::max(box.width() / size.width(), box.height() / size.height());
    const QSizeF s(size.width() * scale, size.height() * scale);
    return {box.center().x() - s.width() / 2, box.center().y() - s.height() / 2, s.width(), s.height()};
}

// ---- The page control -------------------------------------------------------

// Dots for up to twelve pages, else previous and next around "n / total".
class PageControl final : public QWidget {
public:
    static constexpr int maxDots = 12;

    PageControl(InspectorModel& m, QWidget* parent) : QWidget(parent), m_(m) {
        setCursor(Qt::PointingHandCursor);
        setObjectName(QStringLiteral("pageDots"));
    }

    // The size depends on the count, so the control resizes itself to its new hint here. An
    // unchanged count returns early, which keeps repeated refreshes cheap.
    void setCount(int count) {
        if (count == count_) return;
        count_ = count;
        updateGeometry();
        adjustSize();
        update();
    }
    int count() const { return count_; }

    QSize sizeHint() const override {
        // Ten of padding at each end, dots 6 wide and gaps of 6 between them: five dots give 20 +
        // 30 + 24 = 74. paintEvent and pageAt use the same numbers, so the three must change
        // together.
        if (count_ <= maxDots) return {20 + count_ * 6 + (count_ - 1) * 6, 16};
        // Two arrows, the counter and 6 of space on each side of it. The counter's text depends on
        // the current page, so this width can change while the count stays the same; the preview
        // box asks for it again at each refresh.
        return {20 + 2 * arrow + 6 + counterWidth() + 6, 22};
    }

    // The page a click at `x` asks for; none between targets.
    std::optional<int> pageAt(double x) const {
        if (count_ <= maxDots) {
            for (int i = 0; i < count_; ++i) {
                // Dot i is centred at 13 + 12i. The targets reach 7 to each side, more than half
                // the step of 12, so neighbours overlap and the lower page wins: x = 20 gives page
                // 0, x = 21 gives page 1.
                const double centre = 10 + i * 12 + 3;
                if (std::abs(x - centre) <= 7) return i;
            }
            return std::nullopt;
        }
        const int page = m_.page();
        // The arrow targets include the padding outside them, so the outer 24 at each end count.
        // Pages are clamped, so a click on "previous" at the first page or on "next" at the last
        // asks for the page already shown.
        if (x < 10 + arrow) return std::max(page - 1, 0);
        if (x > width() - 10 - arrow) return std::min(page + 1, count_ - 1);
        return std::nullopt;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(rect());
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::raised.opacity(0.92).color());
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        const QColor text = Theme::text.color();
        if (count_ <= maxDots) {
            for (int i = 0; i < count_; ++i) {
                QColor c = text;
                // Scales the text colour's own alpha instead of setting a fixed one, so the
                // current page stands out even if the theme's text is already translucent.
                if (i != m_.page()) c.setAlphaF(c.alphaF() * 0.25);
                p.setBrush(c);
                p.drawEllipse(QRectF(10 + i * 12, r.center().y() - 3, 6, 6));
            }
            return;
        }
        icons::paint(p, QRectF(10, 0, arrow, r.height()), "chevron.left", 11, SymbolWeight::semibold, text);
        icons::paint(p, QRectF(r.width() - 10 - arrow, 0, arrow, r.height()), "chevron.right", 11,
                     SymbolWeight::semibold, text);
        // Digits in cells of one width, so the counter never jumps.
        const QFont font = systemFont(11);
        const QFontMetricsF fm(font);
        p.setFont(font);
        p.setPen(text);
        const QString shown = counter();
        double x = 10 + arrow + 6;
        for (const QChar c : shown) {
            // The same widths as in counterWidth, so the text ends where the size hint expects it.
            // Each character is centred in its own cell, and digits share the width of the widest
            // one.
            const double w = c.isDigit() ? digit(fm) : fm.horizontalAdvance(c);
            p.drawText(QRectF(x, 0, w, r.height()), Qt::AlignCenter, QString(c));
            x += w;
        }
    }

    // The event stays accepted even when no page is hit, so a press on the control doesn't pass on
    // to the preview box below, where it would count as a press on the file.
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton) return;
        if (const auto page = pageAt(e->position().x())) m_.showPage(*page);
        update();
    }

private:
    static constexpr int arrow = 14;
    // The widest of the ten digits in this font, since a proportional font may draw "1" narrower
    // than "0".
    static double digit(const QFontMetricsF& fm) {
        double w = 0;
        for (char c = '0'; c <= '9'; ++c) w = std::max(w, fm.horizontalAdvance(QChar(c)));
        return w;
    }
    QString counter() const { return QString::number(m_.page() + 1) + QStringLiteral(" / ") + QString::number(count_); }
    // Rounded up, because a width cut down to a whole number could leave the last digit short of
    // room.
    int counterWidth() const {
        const QFontMetricsF fm(systemFont(11));
        double w = 0;
        for (const QChar c : counter()) w += c.isDigit() ? digit(fm) : fm.horizontalAdvance(c);
        return static_cast<int>(std::ceil(w));
    }

    InspectorModel& m_;
    int count_ = 1;
};

// ---- The preview box --------------------------------------------------------

class PreviewBox final : public QWidget {
public:
    // The box keeps its own copy of the item, while both models are held by reference and must
    // outlive it. The size policy has to announce height-for-width, or layouts would not ask
    // heightForWidth for the 4:3 shape.
    PreviewBox(const Item& item, AppModel& model, InspectorModel& m, QWidget* parent)
        : QWidget(parent), item_(item), model_(model), m_(m) {
        setObjectName(QStringLiteral("preview"));
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setToolTip(QStringLiteral("Click for the focus view; drag to another app to use the file"));
        setCursor(Qt::PointingHandCursor);
        pages_ = new PageControl(m, this);
        follow();
    }

    // The picture shown now: the page browsed, the large preview, the thumbnail.
    Picture picture() const {
        // Page 0 is the file's ordinary preview, so a page image counts only beyond it. Until that
        // image arrives the large preview stays up, and before that the thumbnail; the result is
        // null when none of them is there.
        if (m_.page() > 0 && m_.pageImage()) return m_.pageImage();
        if (m_.large()) return m_.large();
        return m_.thumb();
    }
    // With no picture this answers opaque, so callers needn't test first; paintEvent picks its
    // backing for the missing picture separately.
    vitrine::Backdrop backdrop() const {
        const Picture p = picture();
        return p ? Backdrops::of(p) : vitrine::Backdrop::opaque;
    }
    // Where the picture goes in the box.
    QRectF pictureRect() const {
        const Picture p = picture();
        if (!p) return {};
        const QRectF box(rect());
        const QSizeF size(p->width, p->height);
        // A backdrop that needs room gets a margin of a tenth of the height on all four sides. In
        // a 272 by 204 box that is 20.4, leaving 231.2 by 163.2 for the picture.
        if (vitrine::backdrops::needsRoom(backdrop())) {
            const double inset = 0.1 * box.height();
            return fitInside(size, box.adjusted(inset, inset, -inset, -inset));
        }
        // Pictures close to the box's 4:3 fill it and lose a thin strip; others are shown whole.
        // At 5:4 the ratio 1.25 is 0.08 away, so it fills, and a 272 by 204 box cuts 6.8 from top
        // and bottom. At 3:2 the difference is 0.17, so it fits. A height below 2 counts as 1,
        // which rules out division by zero.
        const double ratio = p->width / static_cast<double>(p->height < 2 ? 1 : p->height);
        return std::abs(ratio - 4.0 / 3.0) < 0.12 ? fillInside(size, box) : fitInside(size, box);
    }

    // Run by the constructor and again at each refresh of the page. The count is set first,
    // because both the visibility and the placing read it: a single page hides the control, and a
    // new count or page number changes its width.
    void follow() {
        pages_->setCount(inspector::pageCount(item_, m_.online(), m_.details()));
        pages_->setVisible(pages_->count() >= 2);
        placePages();
        update();
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return static_cast<int>(std::lround(width * 3.0 / 4.0)); }
    QSize sizeHint() const override { return {272, 204}; }
    QSize minimumSizeHint() const override { return {40, 30}; }

protected:
    void resizeEvent(QResizeEvent*) override { placePages(); }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF box(rect());
        QPainterPath shape;
        shape.addRoundedRect(box, 12, 12);
        // Clipping comes before any drawing: it rounds the corners of the backing and the picture,
        // and cuts off what fillInside lets hang over the edges.
        p.setClipPath(shape);
        const Picture pic = picture();
        const vitrine::Backdrop b = backdrop();
        // The order of the tests matters. Without a picture the plain fill is used, whatever
        // backdrop() says; dark and opaque have their own colours, and any other backdrop falls
        // through to the light card.
        const DynamicColor& backing = !pic ? Theme::fill
                                      : b == vitrine::Backdrop::dark ? Theme::darkCard
                                      : b == vitrine::Backdrop::opaque ? Theme::fill
                                                                       : Theme::lightCard;
        p.fillRect(box, backing.color());
        if (pic) {
            p.drawImage(pictureRect(), wrap(pic));
        } else {
            p.setFont(systemFont(20, QFont::DemiBold));
            p.setPen(Theme::tertiary.color());
            p.drawText(box, Qt::AlignCenter, qs(item_.ext()).toUpper());
        }
        if (m_.online()) paintOnlineLabel(p);
        // The outline is drawn unclipped, since the clip runs along the same edge and would eat
        // into it. Moving in by half a pixel puts the one-pixel pen wholly inside the widget, and
        // the radius shrinks by the same half to stay parallel.
        p.setClipping(false);
        p.setPen(QPen(Theme::hairline.color(), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 11.5, 11.5);
    }

    void mousePressEvent(QMouseEvent* e) override { press_.press(*e); }
    void mouseMoveEvent(QMouseEvent* e) override { press_.move(this, *e, item_.path); }
    // The three mouse handlers feed one `press_`, which sees the whole gesture from press to
    // release. Focus is entered only when its release returns true.
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (press_.release(*this, *e)) model_.enterFocus(item_);
    }

private:
    // Centres the control 10 above the bottom edge. In a 272 by 204 box, five dots of 74 by 16
    // land at x = 99, y = 178. It is a child outside any layout, so this has to run after each
    // resize and each change of its size hint.
    void placePages() {
        const QSize s = pages_->sizeHint();
        pages_->setGeometry((width() - s.width()) / 2, height() - 10 - s.height(), s.width(), s.height());
    }

    void paintOnlineLabel(QPainter& p) {
        const QFont font = systemFont(10);
        const QFontMetricsF fm(font);
        const QString text = QStringLiteral("Online-only \u00b7 Space to download");
        const double symbol = icons::side(10);
        // The width adds up padding 8, symbol, gap 4, text and padding 8; the drawing below steps
        // through the same offsets. The height follows the taller of symbol and text, plus 4 above
        // and below.
        const QRectF pill(8, 8, 8 + symbol + 4 + fm.horizontalAdvance(text) + 8, std::max(symbol, fm.height()) + 8);
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::raised.opacity(0.9).color());
        p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
        icons::paint(p, QRectF(pill.left() + 8, pill.top(), symbol, pill.height()), "icloud", 10, SymbolWeight::regular,
                     Theme::text.color());
        p.setFont(font);
        p.setPen(Theme::text.color());
        p.drawText(QRectF(pill.left() + 8 + symbol + 4, pill.top(), fm.horizontalAdvance(text) + 1, pill.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, text);
    }

    Item item_;
    AppModel& model_;
    InspectorModel& m_;
    PageControl* pages_;
    PressOnFile press_;
};

// ---- Colour swatches and stars ----------------------------------------------

class Swatch final : public QAbstractButton {
public:
    // The click handler is connected with the swatch itself as context, so the connection ends
    // when the colour row is rebuilt and the swatch deleted.
    Swatch(vitrine::ColorName colour, std::function<void()> choose, QWidget* parent) : QAbstractButton(parent), colour_(colour) {
        setFixedSize(18, 18);
        setCursor(Qt::PointingHandCursor);
        const QString name = qs(vitrine::colorNames::label(colour));
        setToolTip(QStringLiteral("Show ") + name + QStringLiteral(" files"));
        setAccessibleName(toolTip());
        connect(this, &QAbstractButton::clicked, this, std::move(choose));
    }
    vitrine::ColorName colour() const { return colour_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const std::uint32_t hex = vitrine::colorNames::hex(colour_);
        p.setPen(Qt::NoPen);
        // Unpacks red, green and blue from the high, middle and low bytes: 0xFF8000 would give
        // 255, 128, 0.
        p.setBrush(QColor((hex >> 16) & 0xFF, (hex >> 8) & 0xFF, hex & 0xFF));
        p.drawEllipse(QRectF(rect()));
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Theme::text.opacity(0.15).color(), 1));
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }

private:
    vitrine::ColorName colour_;
};

// Five stars; star n is filled while n is at most the rating.
class StarsRow final : public QWidget {
public:
    // A click only reports the star's number; the row doesn't fill itself. Its owner works out the
    // new rating and later calls setRating. That call needs all five buttons, so the constructor
    // makes it last.
    explicit StarsRow(std::function<void(int)> click, QWidget* parent) : QWidget(parent), click_(std::move(click)) {
        setObjectName(QStringLiteral("stars"));
        setToolTip(QStringLiteral("Rate (or press 1\u20135 in the grid)"));
        auto* l = row(this, 4);
        for (int n = 1; n <= 5; ++n) {
            auto* star = new HoverButton({0, Theme::clear, Theme::clear}, {}, this);
            star->setFixedSize(18, 18);
            star->setCursor(Qt::PointingHandCursor);
            star->setAccessibleName(QString::number(n) + (n == 1 ? QStringLiteral(" star") : QStringLiteral(" stars")));
            star->setAction([this, n] { click_(n); });
            stars_.push_back(star);
            l->addWidget(star);
        }
        l->addStretch(1);
        setRating(0);
    }
    void setRating(int rating) {
        // Rebuilds all five faces each time: a rating of 3 fills stars 1 to 3 and outlines 4 and
        // 5. Stars are numbered from 1 and the vector from 0, hence n - 1 here and in star(),
        // which expects n from 1 to 5.
        for (int n = 1; n <= 5; ++n) {
            Face f;
            const bool filled = n <= rating;
            f.items.push_back(FaceItem::icon(filled ? "star.fill" : "star", 15, SymbolWeight::regular,
                                             filled ? Theme::star : Theme::secondary));
            stars_[static_cast<std::size_t>(n - 1)]->setFace(std::move(f));
        }
        rating_ = rating;
    }
    int rating() const { return rating_; }
    HoverButton* star(int n) const { return stars_[static_cast<std::size_t>(n - 1)]; }

private:
    std::function<void(int)> click_;
    std::vector<HoverButton*> stars_;
    int rating_ = -1;
};

// A tag chip with its remove badge, which lies over the chip's corner in
// the chips' container.
class TagChip final : public QWidget {
public:
    // The chip is a child of this widget, but the badge is a child of the container: Qt clips
    // children to their parent, and the badge has to reach past the chip's corner.
    TagChip(const QString& tag, std::function<void()> choose, std::function<void()> remove, QWidget* container)
        : QWidget(container) {
        chip_ = new Chip(tag, std::nullopt, false, false, 26, std::move(choose), this);
        chip_->setToolTip(plainToolTip(QStringLiteral("Show files tagged ") + tag));
        chip_->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(chip_, &QWidget::customContextMenuRequested, this, [this, remove](QPoint at) {
            QMenu menu;
            menu.addAction(QStringLiteral("Remove Tag"), remove);
            menu.exec(chip_->mapToGlobal(at));
        });
        // Moving `remove` is fine only here, after the menu's lambda has taken its own copy; moved
        // earlier, the menu action would be left without a usable callback.
        badge_ = new RemoveBadge(std::move(remove), container);
        setFixedSize(chip_->sizeHint().expandedTo(QSize(0, 26)));
        chip_->setGeometry(rect());
    }
    // The badge belongs to the container, so deleting the chip would leave it behind. The QPointer
    // turns null if the container has already deleted the badge, and deleting null does nothing.
    ~TagChip() override { delete badge_.data(); }
    Chip* chip() const { return chip_; }
    RemoveBadge* badge() const { return badge_; }

protected:
    bool event(QEvent* e) override {
        // The flow layout moves only the chip, so the badge is pinned again whenever the chip
        // moves, resizes or appears. geometry() is in the container's coordinates, the ones the
        // badge lives in. The explicit show is needed because Qt keeps a child hidden when it is
        // added to a parent already on screen.
        if ((e->type() == QEvent::Move || e->type() == QEvent::Resize || e->type() == QEvent::Show) && badge_) {
            badge_->pin(geometry());
            badge_->show();
        }
        return QWidget::event(e);
    }

private:
    Chip* chip_;
    QPointer<RemoveBadge> badge_;
};

} // namespace

// ---- The view ----------------------------------------------------------------

InspectorView::InspectorView(AppModel& model, InspectorModel& m, SimilarColumns similarColumns, QWidget* parent)
    : QWidget(parent), model_(model), m_(m), columns_(std::move(similarColumns)),
      refresh_(new Coalesced([this] { refresh(); }, this)) {
    // An empty list of column builders falls back to the standard three.
    if (columns_.empty()) columns_ = threeColumns();
    pages_ = new QStackedLayout(this);
    pages_->setContentsMargins(0, 0, 0, 0);
    const auto schedule = &Coalesced::request;
    // Signals never rebuild the panel directly. They ask `refresh_`, which calls refresh() for
    // them, so a burst of changes need not cost a refresh for each.
    connectEach(model_.navigation(), refresh_, schedule, &Navigation::selectionChanged, &Navigation::focusingChanged);
    connectEach(model_.scope(), refresh_, schedule, &Scope::privateFilesChanged);
    connectEach(model_.userData(), refresh_, schedule, &UserData::saveFailuresChanged, &UserData::metaChanged,
                &UserData::collectionsChanged);
    connectEach(model_.filters(), refresh_, schedule, &Filters::collectionChanged);
    connectEach(model_.display(), refresh_, schedule, &Display::groupFormatsChanged);
    // The braced list needs one common type, so a signal added here must have the same signature
    // as the others; one with other parameters needs its own connect.
    for (auto changed : {&InspectorModel::itemChanged, &InspectorModel::thumbChanged, &InspectorModel::onlineChanged,
                         &InspectorModel::largeChanged, &InspectorModel::detailsChanged, &InspectorModel::pageChanged,
                         &InspectorModel::pageImageChanged, &InspectorModel::similarChanged,
                         &InspectorModel::similarAnchorChanged})
        connect(&m_, changed, refresh_, schedule);
    // Called directly, so that a page already stands when the constructor returns.
    refresh();
}

InspectorView::~InspectorView() {
    // The note field saves an edit as it goes, while both models are still here.
    followers_.clear();
    // Deleted here and not left to ~QWidget, which would delete the children only after this
    // class's own members are gone. The page's callbacks still reach into this view and its
    // models.
    delete page_.data();
}

void InspectorView::refreshNow() { refresh(); }

// Several files win over one, except in focus, where the single file is shown even if three are
// selected. The similar panel needs both an item and an anchor; with no item the anchor isn't
// looked at.
InspectorView::Panel InspectorView::choosePanel() const {
    if (model_.navigation().selection().size() >= 2 && !model_.navigation().focusing()) return Panel::many;
    if (!m_.item()) return Panel::empty;
    return m_.similarAnchor() ? Panel::similar : Panel::one;
}

// Runs the part once at once, so a new page starts out filled, then keeps it for later refreshes
// of the same page. Parts run in the order they were added, which some rely on. A part must not
// call follow() itself: refresh() is looping over the list then, and growing it would break the
// loop.
void InspectorView::follow(std::function<void()> part) {
    part();
    followers_.push_back(std::move(part));
}

// The identity is the panel plus, for one file or a similar search, the path. While it stays the
// same only the followers run, so widgets, scroll position and typing survive: going from 3 to 4
// selected files updates the numbers, while picking another single file builds a new page.
void InspectorView::refresh() {
    const Panel panel = choosePanel();
    Identity identity{panel, {}};
    if (panel == Panel::one) identity.path = m_.item()->path;
    if (panel == Panel::similar) identity.path = m_.similarAnchor()->path;
    if (identity == shown_) {
        for (const auto& part : followers_) part();
        return;
    }
    shown_ = identity;
    panel_ = panel;
    // Has to come before the build, since the build functions add the new page's followers through
    // follow(). Clearing afterwards would leave the new page frozen.
    followers_.clear();
    QWidget* old = page_;
    switch (panel) {
    case Panel::empty: page_ = buildEmpty(); break;
    case Panel::many: page_ = buildMany(); break;
    case Panel::one: page_ = buildOne(*m_.item()); break;
    case Panel::similar: page_ = buildSimilarColumn(*m_.similarAnchor()); break;
    }
    // The new page is added and made current before the old one is taken out, so the stack always
    // has a page to show.
    pages_->addWidget(page_);
    pages_->setCurrentWidget(page_);
    if (old) {
        // Hidden, its note field saves what was typed into it, for its own
        // file. Deleted later: a menu of the page may still be open.
        pages_->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
}

// Null when the model's grid is of another kind; callers must check.
GridController* InspectorView::mainGrid() const { return dynamic_cast<GridController*>(&model_.grid()); }

// A file without stored metadata counts as unrated, 0.
int InspectorView::rating(const std::string& path) const {
    const auto found = model_.userData().meta().find(path);
    return found == model_.userData().meta().end() ? 0 : static_cast<int>(found->second.rating);
}

// ---- Header and sections

QWidget* InspectorView::title(QWidget* trailing) {
    // The bar has no parent yet; adding it to the page's layout gives it one. `trailing` may be
    // null, and otherwise passes to the bar.
    auto* bar = new QWidget;
    bar->setFixedHeight(52);
    auto* l = row(bar);
    l->setContentsMargins(16, 6, 12, 0);
    l->addWidget(label(QStringLiteral("Details"), systemFont(16, QFont::DemiBold), Theme::text));
    l->addStretch(1);
    if (trailing) l->addWidget(trailing);
    return bar;
}

QWidget* InspectorView::section(const QString& heading, QWidget* content, int spacing) {
    auto* box = new QWidget;
    auto* l = column(box, spacing);
    l->addWidget(label(heading, systemFont(12), Theme::secondary));
    l->addWidget(content);
    return box;
}

QWidget* InspectorView::buildEmpty() {
    auto* page = new QWidget;
    auto* l = column(page);
    l->addWidget(title(nullptr));
    l->addStretch(1);
    auto* symbol = new QLabel;
    symbol->setAlignment(Qt::AlignCenter);
    // The pixmap is drawn for the screen's pixel ratio at the time the panel is built.
    symbol->setPixmap(icons::pixmap("photo.on.rectangle", 28, SymbolWeight::light, Theme::tertiary.color(),
                                    devicePixelRatioF()));
    l->addWidget(symbol);
    l->addSpacing(8);
    auto* text = label(QStringLiteral("Select a file to preview it"), systemFont(12), Theme::secondary);
    text->setAlignment(Qt::AlignCenter);
    l->addWidget(text);
    l->addStretch(1);
    return page;
}

QWidget* InspectorView::buildMany() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("many"));
    auto* l = column(page);
    l->addWidget(title(nullptr));
    l->addStretch(1);
    auto* symbol = new QLabel;
    symbol->setAlignment(Qt::AlignCenter);
    symbol->setPixmap(icons::pixmap("square.stack", 30, SymbolWeight::light, Theme::secondary.color(),
                                    devicePixelRatioF()));
    l->addWidget(symbol);
    l->addSpacing(8);
    auto* count = label({}, systemFont(14, QFont::DemiBold), Theme::text);
    count->setObjectName(QStringLiteral("count"));
    count->setAlignment(Qt::AlignCenter);
    l->addWidget(count);
    l->addSpacing(8);
    auto* size = label({}, systemFont(12), Theme::secondary);
    size->setObjectName(QStringLiteral("size"));
    size->setAlignment(Qt::AlignCenter);
    l->addWidget(size);
    l->addSpacing(12);
    auto* starsBox = new QWidget;
    auto* sl = row(starsBox);
    sl->addStretch(1);
    // The files are passed as a function and not as a list, because this page stays up while the
    // selection changes; a click then rates what is selected at that moment.
    sl->addWidget(stars([this] { return model_.navigation().selection(); }));
    sl->addStretch(1);
    l->addWidget(starsBox);
    l->addStretch(1);
    follow([this, count = QPointer<PlainLabel>(count), size = QPointer<PlainLabel>(size)] {
        const Items& selection = model_.navigation().selection();
        // Summed in 64 bits, as a selection can easily pass the 2 GB or so that a signed 32-bit
        // count holds.
        std::int64_t bytes = 0;
        for (const Item& item : selection) bytes += item.size;
        if (count) count->setText(QString::number(selection.size()) + QStringLiteral(" files selected"));
        if (size) size->setText(format::fileSize(bytes));
    });
    return page;
}

QWidget* InspectorView::stars(std::function<Items()> files) {
    auto* row = new StarsRow(
        [this, files](int n) {
            const Items listed = files();
            // Only a single file has a current rating to weigh against the star clicked; for
            // several files 0 stands in. The follower below uses the same rule, so the row shows
            // no filled stars for a mixed or even an equally rated selection.
            const int current = listed.size() == 1 ? rating(listed.front().path) : 0;
            model_.rate(listed, inspector::starClick(current, n));
        },
        nullptr);
    follow([this, files, row = QPointer<StarsRow>(row)] {
        const Items listed = files();
        if (row) row->setRating(listed.size() == 1 ? rating(listed.front().path) : 0);
    });
    return row;
}

// ---- The one-file panel

QWidget* InspectorView::buildOne(const Item& item) {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("one"));
    auto* l = column(page);

    auto* menuButton = new HoverButton({0, Theme::clear, Theme::clear}, {});
    menuButton->setObjectName(QStringLiteral("fileMenu"));
    Face face;
    face.items.push_back(FaceItem::icon("ellipsis", 13, SymbolWeight::semibold, Theme::secondary, 24));
    menuButton->setFace(std::move(face));
    menuButton->setFixedSize(24, 24);
    menuButton->setToolTip(QStringLiteral("Send this file to Home, or leave its folder out of the library"));
    // The item is captured by value, here and in the other callbacks of this page, because the
    // reference passed in belongs to the model, which may move on to another file. The menu is
    // built at each click, and exec() holds the lambda until it closes, so the pointer frees it
    // only afterwards.
    menuButton->setAction([this, item, menuButton] {
        const auto menu = fileMenu(item);
        menu->exec(menuButton->mapToGlobal(QPoint(0, menuButton->height())));
    });
    l->addWidget(title(menuButton));

    auto* content = new QWidget;
    auto* c = column(content);
    c->setContentsMargins(16, 0, 16, 20);

    c->addWidget(preview(item));
    c->addSpacing(14);
    auto* name = new PlainLabel(oneLine(item.name()), systemFont(13, QFont::Medium), Theme::text);
    name->setObjectName(QStringLiteral("name"));
    name->setWordWrap(true);
    name->setTextInteractionFlags(Qt::TextSelectableByMouse);
    c->addWidget(name);
    c->addSpacing(3);
    auto* line = label({}, systemFont(12), Theme::secondary);
    line->setObjectName(QStringLiteral("summary"));
    c->addWidget(line);
    // Details and online state can arrive after the page is built, so the line is written again at
    // each refresh.
    follow([this, item, line = QPointer<PlainLabel>(line)] {
        if (line) line->setText(inspector::summary(item, m_.details(), m_.online()));
    });
    c->addSpacing(12);
    c->addWidget(openButton(item));
    c->addSpacing(8);
    c->addWidget(iconRow(item));
    // Rows that come and go keep their place; each carries its own space above.
    for (QWidget* optional : {formats(item), similarGrid()}) {
        // The holder carries the 20 of space above, so hiding it removes row and gap together.
        auto* holder = new QWidget;
        auto* hl = column(holder);
        hl->setContentsMargins(0, 20, 0, 0);
        hl->addWidget(optional);
        c->addWidget(holder);
        // Reads the "empty" property that the row's own follower sets. That follower was added
        // when the row was built, before this one, so at each refresh the value is already up to
        // date. A row that never sets the property counts as filled and shows.
        follow([holder = QPointer<QWidget>(holder), optional = QPointer<QWidget>(optional)] {
            if (holder && optional) holder->setVisible(!optional->property("empty").toBool());
        });
    }
    c->addSpacing(20);
    // Spacing is only 2 because the chips' layout already leaves room above for the remove badges.
    auto* tags = section(QStringLiteral("Tags"), tagChips(item), 2);
    c->addWidget(tags);
    // Built before its holder's follower is added, for the same reason as the optional rows: the
    // swatches must update "empty" before the holder reads it.
    auto* colours = colourRow(item);
    auto* colourHolder = new QWidget;
    auto* ch = column(colourHolder);
    ch->setContentsMargins(0, 20, 0, 0);
    ch->addWidget(colours);
    c->addWidget(colourHolder);
    follow([colourHolder = QPointer<QWidget>(colourHolder), colours = QPointer<QWidget>(colours)] {
        if (colourHolder && colours) colourHolder->setVisible(!colours->property("empty").toBool());
    });
    for (auto [heading, part] : {std::pair{QStringLiteral("Note"), noteField(item)},
                                 std::pair{QStringLiteral("Rating"), stars([item] { return Items{item}; })},
                                 std::pair{QStringLiteral("Info"), detailsGrid(item)},
                                 std::pair{QStringLiteral("Where"), whereBox(item)}}) {
        // These sections are always present, so plain spacing is enough and no holder is needed.
        c->addSpacing(20);
        c->addWidget(section(heading, part));
    }
    c->addStretch(1);
    // Only the content scrolls; the header with the file menu stays in place, and the stretch
    // factor gives the scroll area the remaining height.
    l->addWidget(quietScroll(content), 1);
    return page;
}

QWidget* InspectorView::preview(const Item& item) {
    auto* box = new PreviewBox(item, model_, m_, nullptr);
    follow([box = QPointer<PreviewBox>(box)] {
        if (box) box->follow();
    });
    return box;
}

std::unique_ptr<QMenu> InspectorView::fileMenu(const Item& item) {
    auto menu = std::make_unique<QMenu>();
    // Looked up each time the menu is built, so the wording matches the file's present state. The
    // action captures the same `home` and asks for its opposite, so it does what its text says
    // even if the state changes while the menu is open.
    const bool home =
        std::ranges::find(model_.scope().privateFiles(), item.path) != model_.scope().privateFiles().end();
    menu->addAction(home ? QStringLiteral("Remove from Home") : QStringLiteral("Send to Home"),
                    [this, item, home] { model_.setHomeFiles({item}, !home); });
    const std::string folder = folderOf(item.path);
    menu->addAction(menuText(QStringLiteral("Never Index \u201c") + qs(vitrine::fileName(folder)) +
                             QStringLiteral("\u201d")),
                    [this, folder] { model_.addNeverIndex(folder); });
    return menu;
}

// ---- Formats, tags, colours, note

QWidget* InspectorView::formats(const Item& item) {
    auto* chips = new QWidget;
    chips->setObjectName(QStringLiteral("formats"));
    auto* flow = new FlowLayout(6, chips);
    auto* box = section(QStringLiteral("Formats"), chips);
    // Shared state, because the follower is stored in a std::function and its by-value captures
    // are const inside the lambda. It remembers the paths last drawn from one refresh to the next.
    auto shownPaths = std::make_shared<std::vector<std::string>>();
    follow([this, item, box = QPointer<QWidget>(box), chips = QPointer<QWidget>(chips), flow, shownPaths] {
        if (!box || !chips) return;
        GridController* grid = mainGrid();
        const Items group = inspector::sortedFormats(grid ? grid->formats(item.path) : Items{});
        // Set before the early returns below, so the holder always finds a current value. A file
        // with no other format gives a group of at most one and hides the row; a JPEG with a PNG
        // beside it gives two chips.
        box->setProperty("empty", group.size() < 2);
        std::vector<std::string> paths;
        for (const Item& f : group) paths.push_back(f.path);
        // Unchanged paths keep the chips as they are. The highlight needs no check of its own: it
        // depends on the file shown, and another file brings a new page.
        if (paths == *shownPaths) return;
        *shownPaths = paths;
        // takeAt hands over the layout item but not its widget, so both have to be deleted; with
        // only the item gone, the old chip would stay on screen as a child of the container.
        while (QLayoutItem* old = flow->takeAt(0)) {
            delete old->widget();
            delete old;
        }
        if (group.size() < 2) return;
        for (const Item& f : group) {
            const bool current = m_.item() && m_.item()->path == f.path;
            Face face;
            face.padding = 10;
            face.items.push_back(FaceItem::label(inspector::formatLabel(f, group), systemFont(11, QFont::Medium),
                                                 current ? Theme::onPrimary : Theme::text));
            auto* chip = new FileButton(f.path, {6, current ? Theme::primary : Theme::fill, Theme::hover},
                                        std::move(face), chips);
            chip->setFixedHeight(24);
            chip->setToolTip(plainToolTip(QString::fromStdString(f.path)));
            chip->setAction([this, f] { m_.show(f); });
            flow->addWidget(chip);
        }
    });
    return box;
}

QWidget* InspectorView::tagChips(const Item& item) {
    auto* chips = new QWidget;
    chips->setObjectName(QStringLiteral("tags"));
    // Room above and to the right for the badges over the chips' corners.
    auto* flow = new FlowLayout(6, chips);
    flow->setContentsMargins(0, RemoveBadge::offset, RemoveBadge::offset, 0);
    // Empty optional means "never drawn", which differs from "no tags". With a plain vector, a
    // file without tags would match on the first run and return before the Add chip is made.
    auto shown = std::make_shared<std::optional<std::vector<std::string>>>();
    follow([this, item, chips = QPointer<QWidget>(chips), flow, shown] {
        if (!chips) return;
        std::vector<std::string> tags;
        if (const auto found = model_.userData().meta().find(item.path); found != model_.userData().meta().end())
            tags = found->second.tags;
        // Sorted so that the comparison below sees a mere change of order as no change, and the
        // chips keep a steady order.
        std::ranges::sort(tags); // byte order: plain, case-sensitive
        if (*shown == tags) return;
        *shown = tags;
        while (QLayoutItem* old = flow->takeAt(0)) {
            delete old->widget();
            delete old;
        }
        for (const std::string& tag : tags)
            flow->addWidget(new TagChip(
                QString::fromStdString(tag), [this, tag] { chooseTag(tag); },
                [this, item, tag] { model_.editTags({item}, {}, {tag}); }, chips));
        // Part of the flow and so cleared with the tags; it is made again each time, last, to stay
        // behind them.
        auto* add = new Chip(QStringLiteral("Add"), std::string("plus"), false, false, 26,
                             [this, item] { model_.promptTags({item}); }, chips);
        add->setObjectName(QStringLiteral("addTag"));
        flow->addWidget(add);
    });
    return chips;
}

// Leaves focus first, so the filtered files can be seen in the grid. The filter receives a list
// holding just this tag.
void InspectorView::chooseTag(const std::string& tag) {
    if (model_.navigation().focusing()) model_.exitFocus();
    model_.filters().setTags({tag});
}

void InspectorView::chooseColour(vitrine::ColorName colour) {
    if (model_.navigation().focusing()) model_.exitFocus();
    model_.filters().setColors({colour});
}

QWidget* InspectorView::colourRow(const Item& item) {
    auto* swatches = new QWidget;
    swatches->setObjectName(QStringLiteral("colours"));
    auto* l = row(swatches, 8);
    auto* box = section(QStringLiteral("Colours"), swatches);
    auto shown = std::make_shared<std::optional<std::vector<vitrine::ColorName>>>();
    follow([this, item, box = QPointer<QWidget>(box), swatches = QPointer<QWidget>(swatches), l, shown] {
        if (!box || !swatches) return;
        // Looked up by the thumbnail's key, not the path. Colours may not be known yet when the
        // page is built; the row stays hidden until a refresh finds some.
        const auto colours = inspector::colours(model_.pictures().colours(item.thumbKey()));
        box->setProperty("empty", colours.empty());
        if (*shown == colours) return;
        *shown = colours;
        // The trailing stretch is taken out here too. It has no widget, and deleting the null
        // pointer does nothing; it is added again after the new swatches to keep them on the left.
        while (QLayoutItem* old = l->takeAt(0)) {
            delete old->widget();
            delete old;
        }
        for (const vitrine::ColorName colour : colours)
            l->addWidget(new Swatch(colour, [this, colour] { chooseColour(colour); }, swatches));
        l->addStretch(1);
    });
    return box;
}

QWidget* InspectorView::noteField(const Item& item) {
    // Reads the note afresh at each call; a file without metadata gives an empty string. Used both
    // for the first text and for each refresh.
    const auto stored = [this, item] {
        const auto found = model_.userData().meta().find(item.path);
        return found == model_.userData().meta().end() ? QString() : QString::fromStdString(found->second.note);
    };
    // Made for this file: whatever is selected by the time it saves.
    auto* field =
        new NoteField(stored(), model_.userData().saveFailures(),
                      [model = &model_, item](const QString& text) { model->setNote(item, text.toStdString()); });
    field->setObjectName(QStringLiteral("note"));
    follow([this, stored, field = QPointer<NoteField>(field)] {
        // Runs at each refresh, so a note changed elsewhere and a new save-failure state both
        // reach the field without rebuilding it.
        if (field) field->setInitial(stored(), model_.userData().saveFailures());
    });
    return field;
}

} // namespace quorvane
