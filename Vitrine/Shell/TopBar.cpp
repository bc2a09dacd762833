/*
 * Places the top bar's controls by arithmetic instead of a Qt layout: `place` works from the
 * current width and runs on every resize, on `refresh` and when the window buttons change. The
 * constructor omits or hides controls whose view the window was not given, then calls `refresh`.
 * Buttons act on the model, and `refresh` reads the selected tab back from it before placing,
 * since a tab's font weight can change its width. An event filter handles the capsule's painting
 * and drags over the Collections tab.
 */
#include "Vitrine/Shell/TopBar.h"

#include "Vitrine/Platform/Look.h"
#include "Vitrine/Platform/PlainText.h"
#include "Vitrine/Platform/Shortcuts.h"
#include "VitrineCore/Brand.h"

#include <algorithm>
#include <QDragEnterEvent>
#include <QFontMetricsF>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace quorvane {

// ---- AppMark --------------------------------------------------------------------

namespace {

QString productName() { return QString::fromUtf8(vitrine::Brand::name.data(), vitrine::Brand::name.size()); }

} // namespace

AppMark::AppMark(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents); // the bar behind it moves the window
}

// The width is the 22-point square, a gap of 12 and the name, rounded up so the text is not cut: a
// name 61.3 wide gives 96. `paintEvent` starts the name at 34, the same 22 plus 12, so the two
// must change together.
QSize AppMark::sizeHint() const {
    const QFontMetricsF fm(systemFont(14, QFont::Medium));
    return {static_cast<int>(std::ceil(22 + 12 + fm.horizontalAdvance(productName()))), 22};
}

void AppMark::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF square(0, (height() - 22) / 2.0, 22, 22);
    QPainterPath rounded;
    rounded.addRoundedRect(square, 6, 6);
    p.fillPath(rounded, Theme::primary.color());
    p.setFont(systemFont(12, QFont::Bold));
    p.setPen(Theme::onPrimary.color());
    p.drawText(square, Qt::AlignCenter, productName().left(1));
    p.setFont(systemFont(14, QFont::Medium));
    p.setPen(Theme::text.color());
    p.drawText(QRectF(34, 0, width() - 34, height()), Qt::AlignLeft | Qt::AlignVCenter, productName());
}

// ---- TopBar ---------------------------------------------------------------------

TopBar::TopBar(AppModel& model, const WindowViews& parts, QWidget* parent)
    : QWidget(parent), model_(model), area_(new TitleBarArea(this)) {
    setFixedHeight(height);
    sidebar_ = new IconButton(
        "sidebar.left", QStringLiteral("Show or hide the sidebar ") + shortcuts::inParentheses(shortcuts::sidebar()),
        28, Theme::fill, 8, [this] { model_.display().setShowSidebar(!model_.display().showSidebar()); }, this);
    mark_ = new AppMark(this);
    library_ = tab(QStringLiteral("Library"), AppModel::Tab::library);
    library_->setAction([this] { model_.showLibrary(); });
    // The collections page comes with its cards.
    if (parts.collectionCards) {
        collections_ = tab(QStringLiteral("Collections"), AppModel::Tab::collections);
        collections_->setAction([this] {
            // Pressing the tab while its page is already open clears the chosen collection instead
            // of opening the page again.
            if (model_.navigation().tab() == AppModel::Tab::collections)
                model_.filters().setCollection(std::nullopt);
            else
                model_.openCollectionsTab();
        });
        // Without this Qt sends the button no drag events, and the filter below would have nothing
        // to catch.
        collections_->setAcceptDrops(true);
        collections_->installEventFilter(this);
    }
    switch_ = new ThemeSwitch(model, 1, this);
    // `workspace_` stays null when there is no factory, and `place` then skips it.
    if (parts.workspaceButton) workspace_ = parts.workspaceButton(this);
    capsule_ = new QWidget(this);
    // The capsule is a plain QWidget without a paint method of its own, so the bar paints it from
    // `eventFilter`.
    capsule_->installEventFilter(this);
    search_ = new IconButton(
        "magnifyingglass",
        QStringLiteral("Search files, folders, collections and actions ") +
            shortcuts::inParentheses(shortcuts::palette()),
        28, Theme::clear, 14, [this] { model_.openPalette(); }, capsule_);
    details_ = new IconButton(
        "sidebar.right",
        QStringLiteral("Show or hide the details panel ") + shortcuts::inParentheses(shortcuts::details()), 28,
        Theme::clear, 14, [this] { model_.display().setShowInspector(!model_.display().showInspector()); }, capsule_);
    // Each button comes with the view it opens.
    search_->setVisible(parts.palette != nullptr);
    details_->setVisible(parts.inspector != nullptr);
    // Packs the buttons from the left with a margin of 2. Two buttons 28 wide end at x = 58 and
    // give a capsule of 60; one gives 32; with none x is still 2 and the capsule is hidden. The
    // test is `isHidden` because `isVisible` is false for every child until the bar itself is on
    // screen.
    int x = 2;
    for (IconButton* b : {search_, details_}) {
        if (b->isHidden()) continue;
        b->move(x, 2);
        x += b->width();
    }
    capsule_->setFixedSize(x + 2, 32);
    capsule_->setVisible(x > 2);
    windowButtons_ = WindowButton::inBar(this);
    refresh();
}

HoverButton* TopBar::tab(const QString& title, AppModel::Tab value) {
    auto* button = new HoverButton({}, {}, this);
    button->setCheckable(true);
    button->setFixedHeight(28);
    button->setAccessibleName(title);
    styleTab(button, title, model_.navigation().tab() == value);
    return button;
}

void TopBar::styleTab(HoverButton* button, const QString& title, bool selected) {
    // Skips the work when the state is unchanged. The empty face marks a new button, which must be
    // styled even though its unchecked state may already match.
    if (!button->face().items.empty() && button->isChecked() == selected) return;
    button->setChecked(selected);
    button->setButtonStyle({14, selected ? Theme::selection : Theme::clear, Theme::hover});
    Face f;
    f.padding = 12;
    f.items.push_back(FaceItem::label(title, systemFont(13, selected ? QFont::Medium : QFont::Normal),
                                      selected ? Theme::text : Theme::secondary, Qt::ElideNone));
    button->setFace(std::move(f));
}

void TopBar::setWindowButtons(bool shown) {
    // Kept as a dynamic property on the buttons. `place` reads it from the first one, and an unset
    // property counts as false, so the buttons stay hidden until this is called with true.
    for (WindowButton* b : windowButtons_) b->setProperty("wanted", shown);
    place();
}

// The role is used as an index, so the vector must hold the buttons in the order of the enum:
// close, minimise, zoom.
WindowButton* TopBar::windowButton(WindowButton::Role role) const { return windowButtons_[static_cast<int>(role)]; }

// 84 points keep the left end free for the window buttons; in full screen, where they are not
// shown, 16 are enough.
double TopBar::leadingGap() const { return model_.navigation().fullScreen() ? 16 : 84; }

void TopBar::refresh() {
    styleTab(library_, QStringLiteral("Library"), model_.navigation().tab() == AppModel::Tab::library);
    if (collections_ != nullptr)
        styleTab(collections_, QStringLiteral("Collections"), model_.navigation().tab() == AppModel::Tab::collections);
    switch_->refresh();
    place();
}

void TopBar::place() {
    const int w = width();
    // The area covers the whole bar but lies under the other children, so it gets only the presses
    // that miss a control.
    area_->setGeometry(rect());
    area_->lower();
    const int gap = static_cast<int>(leadingGap());
    const int middle = height / 2;
    sidebar_->move(gap, middle - sidebar_->height() / 2);
    const QSize mark = mark_->sizeHint();
    mark_->setGeometry(gap + sidebar_->width() + 14, middle - mark.height() / 2, mark.width(), mark.height());

    // `right` is the right edge of the space still free. In a bar 1000 wide with a capsule of 60,
    // the capsule starts at 924 and the switch ends at 914; without a capsule the switch ends at
    // 984.
    int right = w - 16;
    if (!capsule_->isHidden()) {
        capsule_->move(right - capsule_->width(), middle - capsule_->height() / 2);
        right = capsule_->x() - 10;
    }
    switch_->move(right - switch_->width(), middle - switch_->height() / 2);
    if (workspace_ != nullptr) {
        // The right group gives way to the tabs and the mark: at most half the bar less 106.
        const int group = std::max(0, w / 2 - 106) - (w - 16 - switch_->x());
        // With w = 1000 and the switch starting at 834, the group may take 394 and has used 150,
        // which leaves 244, or 234 after the gap. At w = 400 the limit is 94, the rest is
        // negative, and the clamp to 0 hides the button.
        const QSize s = workspace_->sizeHint();
        const int shown = std::clamp(group - 10, 0, s.width());
        workspace_->setGeometry(switch_->x() - 10 - shown, middle - s.height() / 2, shown, s.height());
        workspace_->setVisible(shown > 0);
    }

    // The tabs are centred in the whole bar, not in the space between the side groups. Tabs 60 and
    // 90 wide take 154, so at w = 1000 they start at 423 and 487.
    int tabsWidth = library_->sizeHint().width();
    if (collections_ != nullptr) tabsWidth += 4 + collections_->sizeHint().width();
    int x = (w - tabsWidth) / 2;
    library_->setGeometry(x, middle - 14, library_->sizeHint().width(), 28);
    if (collections_ != nullptr) {
        x += library_->width() + 4;
        collections_->setGeometry(x, middle - 14, collections_->sizeHint().width(), 28);
    }

    // In full screen the window has no buttons.
    const bool wanted = windowButtons_.front()->property("wanted").toBool();
    WindowButton::place(windowButtons_, height, wanted && !model_.navigation().fullScreen());
}

void TopBar::resizeEvent(QResizeEvent*) { place(); }

void TopBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::background.color());
}

bool TopBar::eventFilter(QObject* watched, QEvent* event) {
    // Returning true ends the event here, so the capsule's own paint handling does not run after
    // this.
    if (watched == capsule_ && event->type() == QEvent::Paint) {
        paintCapsule(*capsule_);
        return true;
    }
    if (watched == collections_ && event->type() == QEvent::DragEnter) {
        // Files dragged over the tab open the page; the tab itself takes no drop.
        auto* drag = static_cast<QDragEnterEvent*>(event);
        if (drag->mimeData()->hasUrls()) model_.openCollectionsTab();
        drag->ignore();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace quorvane
