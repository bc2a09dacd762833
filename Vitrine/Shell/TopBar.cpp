#include "Vitrine/Shell/TopBar.h"

#include "Vitrine/Platform/Look.h"
#include "Vitrine/Platform/PlainText.h"
#include "Vitrine/Platform/Shortcuts.h"
#include "VitrineCore/Brand.h"

#include <algorithm>
#include <QDragEnterEvent>
#include <QFontMetricsF>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>

#include <cmath>

namespace quorvane {

// ---- TitleBarArea ---------------------------------------------------------------

TitleBarArea::TitleBarArea(QWidget* parent) : QWidget(parent) {}

void TitleBarArea::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) pressedAt_ = event->globalPosition();
    event->accept();
}

void TitleBarArea::mouseMoveEvent(QMouseEvent* event) {
    QWidget* window = this->window();
    if (!pressedAt_ || !(event->buttons() & Qt::LeftButton)) return;
    if (dragOffset_) {
        window->move(event->globalPosition().toPoint() - *dragOffset_);
        return;
    }
    // Moving only once the pointer travels, so a double-click stays a double-click.
    if ((event->globalPosition() - *pressedAt_).manhattanLength() < 3) return;
    QWindow* handle = window->windowHandle();
    if (handle != nullptr && handle->startSystemMove()) {
        pressedAt_.reset();
        return;
    }
    dragOffset_ = pressedAt_->toPoint() - window->frameGeometry().topLeft();
    window->move(event->globalPosition().toPoint() - *dragOffset_);
}

void TitleBarArea::mouseReleaseEvent(QMouseEvent*) {
    pressedAt_.reset();
    dragOffset_.reset();
}

void TitleBarArea::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    pressedAt_.reset();
    QWidget* window = this->window();
    if (window->isFullScreen()) return;
    if (window->isMaximized()) window->showNormal();
    else window->showMaximized();
}

// ---- AppMark --------------------------------------------------------------------

namespace {

QString productName() { return QString::fromUtf8(vitrine::Brand::name.data(), vitrine::Brand::name.size()); }

} // namespace

AppMark::AppMark(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents); // the bar behind it moves the window
}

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

// ---- WindowButton ---------------------------------------------------------------

WindowButton::WindowButton(Role role, QWidget* parent) : QAbstractButton(parent), role_(role) {
    setFixedSize(14, 14);
    setFocusPolicy(Qt::NoFocus);
    static constexpr const char* names[] = {"Close", "Minimise", "Zoom"};
    setAccessibleName(QString::fromLatin1(names[static_cast<int>(role)]));
    connect(this, &QAbstractButton::clicked, this, [this] {
        QWidget* w = window();
        switch (role_) {
        case Role::close: w->close(); break;
        case Role::minimise: w->showMinimized(); break;
        case Role::zoom: w->isMaximized() ? w->showNormal() : w->showMaximized(); break;
        }
    });
}

void WindowButton::enterEvent(QEnterEvent* event) {
    over_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void WindowButton::leaveEvent(QEvent* event) {
    over_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void WindowButton::paintEvent(QPaintEvent*) {
    static constexpr QRgb fills[] = {0xFF5F57, 0xFEBC2E, 0x28C840};
    static constexpr QRgb rims[] = {0xE2463F, 0xE1A116, 0x14AE2B};
    static constexpr QRgb marks[] = {0x8C1A10, 0x985712, 0x0B650D};
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int i = static_cast<int>(role_);
    const bool active = window()->isActiveWindow() || over_;
    const QRectF circle = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    // A window in the background shows grey buttons until the pointer comes.
    const QColor fill = active ? QColor(fills[i]) : Theme::fillStrong.color();
    p.setPen(QPen(active ? QColor(rims[i]) : Theme::border.color(), 0.5));
    p.setBrush(fill);
    p.drawEllipse(circle);
    if (!over_) return;
    p.setPen(QPen(QColor(marks[i]), 1.2, Qt::SolidLine, Qt::RoundCap));
    const QPointF c = circle.center();
    const double r = 3;
    switch (role_) {
    case Role::close:
        p.drawLine(c + QPointF(-r, -r) * 0.8, c + QPointF(r, r) * 0.8);
        p.drawLine(c + QPointF(-r, r) * 0.8, c + QPointF(r, -r) * 0.8);
        break;
    case Role::minimise: p.drawLine(c + QPointF(-r, 0), c + QPointF(r, 0)); break;
    case Role::zoom:
        p.drawLine(c + QPointF(-r, 0), c + QPointF(r, 0));
        p.drawLine(c + QPointF(0, -r), c + QPointF(0, r));
        break;
    }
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
            if (model_.navigation().tab() == AppModel::Tab::collections)
                model_.filters().setCollection(std::nullopt);
            else
                model_.openCollectionsTab();
        });
        collections_->setAcceptDrops(true);
        collections_->installEventFilter(this);
    }
    switch_ = new ThemeSwitch(model, 1, this);
    if (parts.workspaceButton) workspace_ = parts.workspaceButton(this);
    capsule_ = new QWidget(this);
    capsule_->setFixedSize(32, 32);
    capsule_->installEventFilter(this);
    details_ = new IconButton(
        "sidebar.right",
        QStringLiteral("Show or hide the details panel ") + shortcuts::inParentheses(shortcuts::details()), 28,
        Theme::clear, 14, [this] { model_.display().setShowInspector(!model_.display().showInspector()); }, capsule_);
    details_->move(2, 2);
    // The details toggle comes with the details it shows.
    capsule_->setVisible(parts.inspector != nullptr);
    for (auto role : {WindowButton::Role::close, WindowButton::Role::minimise, WindowButton::Role::zoom}) {
        auto* button = new WindowButton(role, this);
        button->hide();
        windowButtons_.push_back(button);
    }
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
    for (WindowButton* b : windowButtons_) b->setProperty("wanted", shown);
    place();
}

WindowButton* TopBar::windowButton(WindowButton::Role role) const { return windowButtons_[static_cast<int>(role)]; }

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
    area_->setGeometry(rect());
    area_->lower();
    const int gap = static_cast<int>(leadingGap());
    const int middle = height / 2;
    sidebar_->move(gap, middle - sidebar_->height() / 2);
    const QSize mark = mark_->sizeHint();
    mark_->setGeometry(gap + sidebar_->width() + 14, middle - mark.height() / 2, mark.width(), mark.height());

    int right = w - 16;
    if (!capsule_->isHidden()) {
        capsule_->move(right - capsule_->width(), middle - capsule_->height() / 2);
        right = capsule_->x() - 10;
    }
    switch_->move(right - switch_->width(), middle - switch_->height() / 2);
    if (workspace_ != nullptr) {
        // The right group gives way to the tabs and the mark: at most half the bar less 106.
        const int group = std::max(0, w / 2 - 106) - (w - 16 - switch_->x());
        const QSize s = workspace_->sizeHint();
        const int shown = std::clamp(group - 10, 0, s.width());
        workspace_->setGeometry(switch_->x() - 10 - shown, middle - s.height() / 2, shown, s.height());
        workspace_->setVisible(shown > 0);
    }

    int tabsWidth = library_->sizeHint().width();
    if (collections_ != nullptr) tabsWidth += 4 + collections_->sizeHint().width();
    int x = (w - tabsWidth) / 2;
    library_->setGeometry(x, middle - 14, library_->sizeHint().width(), 28);
    if (collections_ != nullptr) {
        x += library_->width() + 4;
        collections_->setGeometry(x, middle - 14, collections_->sizeHint().width(), 28);
    }

    // In full screen the window has no buttons.
    static constexpr int buttonX[] = {18, 38, 58};
    for (std::size_t i = 0; i < windowButtons_.size(); ++i) {
        WindowButton* b = windowButtons_[i];
        b->move(buttonX[i], static_cast<int>(std::lround((height - b->height()) / 2.0)));
        b->setVisible(b->property("wanted").toBool() && !model_.navigation().fullScreen());
    }
}

void TopBar::resizeEvent(QResizeEvent*) { place(); }

void TopBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::background.color());
}

bool TopBar::eventFilter(QObject* watched, QEvent* event) {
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
