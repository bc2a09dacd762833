/*
 * Covers the window during the first index and moves between three states: indexing, failed and
 * ready. The constructor makes the widgets once; refresh() then reads the model's indexing and
 * thumbnail state and changes only text, visibility and focus. A ModelWatch holds refresh() as its
 * callback, and showEvent() calls it again because focus is handed over only while the screen is
 * visible. The Start Browsing button and the Return key both leave by clearing the model's
 * first-run flag; the view does not hide itself.
 */
#include "Vitrine/Shell/FirstRunView.h"

#include "Vitrine/Platform/Format.h"
#include "Vitrine/Platform/Look.h"
#include "Vitrine/Platform/PlainText.h"
#include "Vitrine/Platform/SystemDesktop.h"
#include "Vitrine/Shell/Banners.h"
#include "Vitrine/Widgets/ModelWatch.h"
#include "Vitrine/Help/Help.h"
#include "VitrineCore/Brand.h"
#include "VitrineCore/Thumbnails/ThumbnailService.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvane {

namespace {

// With maxWidth left at 0 the label is not told to wrap and has no fixed width. A positive
// maxWidth sets both, which setWrapped() needs to work out a height.
PlainLabel* centred(const QFont& font, const DynamicColor& colour, QWidget* parent, int maxWidth = 0) {
    auto* label = new PlainLabel({}, font, colour, parent);
    label->setAlignment(Qt::AlignHCenter);
    if (maxWidth > 0) {
        label->setWordWrap(true);
        label->setFixedWidth(maxWidth);
    }
    return label;
}

// Wrapped lines take the height they need at their fixed width.
void setWrapped(PlainLabel* label, const QString& text) {
    // refresh() sends the same text again and again, so an unchanged text skips the height
    // calculation and the relayout it would cause.
    if (label->text() == text) return;
    label->setText(text);
    // setFixedWidth() has already resized the label, so width() is right even before the layout
    // has run.
    if (label->wordWrap()) label->setFixedHeight(label->heightForWidth(label->width()));
}

} // namespace

// Names past the limit are dropped without a mark: eight sources give a list of the first six.
QString FirstRunView::sourcesLine(const std::vector<std::string>& sources, const QLocale& locale) {
    QStringList names;
    for (std::size_t i = 0; i < std::min(sources.size(), namedSources); ++i)
        names << QString::fromStdString(sources[i]);
    return QStringLiteral("Looking in ") + locale.createSeparatedList(names);
}

FirstRunView::FirstRunView(AppModel& model, SystemDesktop& desktop, QWidget* parent)
    : QWidget(parent), model_(model), desktop_(desktop) {
    // StrongFocus lets a click or Tab give the screen itself the keyboard, so keyPressEvent() can
    // see Return.
    setFocusPolicy(Qt::StrongFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(40, 40, 40, 40);
    column->setSpacing(18);
    // This stretch and the equal one at the end of the column share the spare height, which keeps
    // the content vertically centred as blocks are shown and hidden.
    column->addStretch(1);
    column->addWidget(new Symbol("square.grid.3x3.square", 44, SymbolWeight::light, Theme::secondary, this), 0,
                      Qt::AlignHCenter);
    title_ = centred(systemFont(22, QFont::Bold), Theme::text, this);
    column->addWidget(title_, 0, Qt::AlignHCenter);

    spinner_ = new Spinner(this);
    spinner_->setFixedSize(32, 32);
    column->addWidget(spinner_, 0, Qt::AlignHCenter);
    found_ = new CountUpLabel(systemFont(17), Theme::text, this);
    column->addWidget(found_, 0, Qt::AlignHCenter);
    notice_ = centred(systemFont(13), Theme::text, this, 460);
    // The name is passed with its length, so the conversion does not depend on a terminating null.
    setWrapped(notice_, QString::fromUtf8(vitrine::Brand::name.data(), vitrine::Brand::name.size()) +
                            QStringLiteral(" only reads files to make previews. External drives and network shares "
                                           "are left alone until you add them in Settings › Sources."));
    column->addWidget(notice_, 0, Qt::AlignHCenter);
    sources_ = centred(systemFont(13), Theme::secondary, this, 460);
    column->addWidget(sources_, 0, Qt::AlignHCenter);
    failure_ = centred(systemFont(13), Theme::text, this, 460);
    column->addWidget(failure_, 0, Qt::AlignHCenter);
    // This button belongs to a failed first index and calls retryIndex(); the other Try Again,
    // beside Show Folder, belongs to unreadable folders and calls reindex().
    retry_ = smallButton(
        QStringLiteral("Try Again"), [this] { model_.retryIndex(); }, this);
    column->addWidget(retry_, 0, Qt::AlignHCenter);

    denied_ = centred(systemFont(13), Theme::text, this, 460);
    column->addWidget(denied_, 0, Qt::AlignHCenter);
    // The two buttons share one parent so that refresh() can show or hide them with a single call.
    deniedButtons_ = new QWidget(this);
    auto* buttons = new QHBoxLayout(deniedButtons_);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    showFolder_ = smallButton(
        QStringLiteral("Show Folder"), [this] { Help::openFolderSettings(model_.indexing().denied(), desktop_); },
        deniedButtons_);
    tryAgain_ = smallButton(QStringLiteral("Try Again"), [this] { model_.reindex(); }, deniedButtons_);
    buttons->addWidget(showFolder_);
    buttons->addWidget(tryAgain_);
    column->addWidget(deniedButtons_, 0, Qt::AlignHCenter);

    // The bar and its text sit in one block, so hiding it removes both and the column closes the
    // gap.
    previewsBlock_ = new QWidget(this);
    auto* previews = new QVBoxLayout(previewsBlock_);
    previews->setContentsMargins(0, 0, 0, 0);
    previews->setSpacing(6);
    previews_ = new QProgressBar(previewsBlock_);
    previews_->setFixedWidth(320);
    previews_->setTextVisible(false);
    previews->addWidget(previews_, 0, Qt::AlignHCenter);
    previewsText_ = centred(systemFont(13), Theme::secondary, previewsBlock_);
    previews->addWidget(previewsText_, 0, Qt::AlignHCenter);
    column->addWidget(previewsBlock_, 0, Qt::AlignHCenter);

    // The prominent button; Return reaches the screen's own key handling.
    auto* start = new HoverButton({18, Theme::primary, Theme::hover},
                             {.items = {FaceItem::label(QStringLiteral("Start Browsing"), systemFont(15, QFont::DemiBold),
                                                        Theme::onPrimary, Qt::ElideNone)},
                              .padding = 26},
                             this);
    start->setFixedHeight(36);
    start->setAccessibleName(QStringLiteral("Start Browsing"));
    start->setFocusPolicy(Qt::StrongFocus);
    start->setAction([this] { model_.indexing().setFirstRun(false); });
    start_ = start;
    column->addWidget(start_, 0, Qt::AlignHCenter);

    auto* note = centred(systemFont(11), Theme::secondary, this, 460);
    setWrapped(note, QStringLiteral("Everything stays on this computer. Online-only Drive files stay online-only: "
                                 "previews come from Drive, or from the small preview inside a file."));
    column->addWidget(note, 0, Qt::AlignHCenter);
    column->addStretch(1);

    // refresh() at the end of the constructor uses nearly all the widgets made above, so new ones
    // that it touches must be created before that call.
    watch_ = new ModelWatch(model, [this] { refresh(); }, this);
    area_ = new TitleBarArea(this);
    windowButtons_ = WindowButton::inBar(this);
    refresh();
}

// Keeps the drag strip and the window buttons at the top as the width changes. The strip is a
// later sibling of the column's widgets and would lie over them, so it is lowered to the bottom of
// the stack.
void FirstRunView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    constexpr int strip = 56; // the top bar's height
    area_->setGeometry(0, 0, width(), strip);
    area_->lower();
    WindowButton::place(windowButtons_, strip, WindowButton::wantedIn(*this));
}

// Can be called at any time and as often as needed: it derives everything from the model and keeps
// no state of its own between calls.
void FirstRunView::refresh() {
    const bool ready = model_.indexing().firstRunIndexed();
    // A run that failed is not a ready library: it says why, and tries again
    // once the user asks.
    const OptionalText& failure = model_.indexing().failure();
    // A retry in progress is not a failure: with an old failure still set but running() true, this
    // is false, so the spinner and notice come back.
    const bool failed = !ready && failure && !model_.indexing().running();
    title_->setText(ready ? QStringLiteral("Your library is ready") : QStringLiteral("Setting up your library"));
    spinner_->setVisible(!ready && !failed);
    found_->setVisible(!failed);
    // The formatter captures ready by value, so it stays valid if the label calls it after
    // refresh() has returned.
    found_->setCount(model_.indexing().firstRunFound(), [ready](std::int64_t n) {
        return ready ? format::count(n) + QStringLiteral(" files found")
                     : QStringLiteral("Finding design files… ") + format::count(n) + QStringLiteral(" so far");
    });
    notice_->setVisible(!ready && !failed);
    sources_->setVisible(!ready && !failed);
    setWrapped(sources_, sourcesLine(model_.indexing().firstRunSources()));
    failure_->setVisible(failed);
    retry_->setVisible(failed);
    // The optional is read only when failed is true, which implies that it holds a value.
    if (failed) setWrapped(failure_, QString::fromStdString(*failure));

    // Unreadable folders are reported only once the index is ready, not while it is still running.
    const bool denied = ready && !model_.indexing().denied().empty();
    denied_->setVisible(denied);
    deniedButtons_->setVisible(denied);
    if (denied) setWrapped(denied_, Help::deniedMessage(model_.indexing().denied()));

    const auto progress = model_.thumbs().progress(vitrine::pacing::Pass::warm);
    const int total = progress.total;
    // Clamped so the text cannot claim more than the total: 105 done of 100 becomes 100 of 100,
    // and previewsShown() then hides the block.
    const int done = std::min(progress.done, total);
    previewsBlock_->setVisible(ready && previewsShown(done, total));
    // QProgressBar shows a busy animation for a range of 0 to 0, so an empty total uses 0 to 1.
    // The range is set before the value because the bar ignores values outside its range.
    previews_->setRange(0, std::max(total, 1));
    previews_->setValue(done);
    previewsText_->setText(QStringLiteral("Making previews in the background: ") + format::count(done) +
                           QStringLiteral(" of ") + format::count(total));
    // Shown before the focus check below, so the button is visible when it is given the keyboard.
    start_->setVisible(ready);
    // The button takes the keyboard from the screen itself, never from a view
    // opened over it (the palette's field keeps what is typed into it).
    const QWidget* focused = QApplication::focusWidget();
    if (ready && isVisible() && !start_->hasFocus() && (focused == nullptr || focused == this || isAncestorOf(focused)))
        start_->setFocus(Qt::OtherFocusReason);
}

// The screen takes focus first, so refresh() finds it there and can pass it on to the start
// button. In the opposite order the screen would take the keyboard back from the button.
void FirstRunView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    setFocus(Qt::OtherFocusReason);
    refresh();
}

// Both the main Return key and the keypad's Enter are accepted even before the index is ready, so
// neither travels on to the parent widget.
void FirstRunView::keyPressEvent(QKeyEvent* event) {
    // Return dismisses the ready screen as its button does; before then it does nothing.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (model_.indexing().firstRunIndexed()) model_.indexing().setFirstRun(false);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FirstRunView::paintEvent(QPaintEvent*) {
    // A frosted cover: the window shows through faintly.
    QPainter p(this);
    QColor cover = Theme::background.color();
    // At 0.96 opacity, 4 percent of what lies beneath shows through.
    cover.setAlphaF(0.96F);
    p.fillRect(rect(), cover);
}

} // namespace quorvane
