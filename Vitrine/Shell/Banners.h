// The small views of the file column that report state: the floating
// progress pill, the banners about folders the program may not read and
// about online-only files that kept their local copy, and the list layout's
// column titles.
#pragma once

#include "Vitrine/Model/AppModel.h"
#include "Vitrine/Widgets/Controls.h"

#include <functional>

#include <QTimer>
#include <QWidget>

#include <array>

namespace quorvane {

class SystemDesktop;
class PlainLabel;

// The banners' small capsule button.
Chip* smallButton(const QString& title, std::function<void()> action, QWidget* parent);

// The floating capsule look of the status pill and the selection bar: the
// raised fill, a one-point border and a soft shadow below.
struct PillStyle {
    static void paint(QPainter& painter, const QRectF& bounds);
    // The shadow; the widget paints the capsule itself.
    static void apply(QWidget* widget);
};

// Plain text wrapped to at most `lines` lines, the last one cut short with
// "…" when more would follow.
class ClampedText : public QWidget {
    Q_OBJECT
public:
    ClampedText(int lines, const QFont& font, QWidget* parent = nullptr);
    void setText(const QString& text);
    const QString& text() const { return text_; }
    // The lines drawn at `width`.
    QStringList shownLines(double width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int lines_;
    QString text_;
};

// The small indeterminate spinner.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer timer_;
    int step_ = 0;
};

// Shows the progress text while work goes on, nothing at all otherwise; its
// tooltip is the full status line.
class ProgressPill : public QWidget {
    Q_OBJECT
public:
    ProgressPill(AppModel& model, QWidget* parent = nullptr);
    void refresh();
    // The progress text now.
    QString text() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    AppModel& model_;
    Spinner* spinner_;
    QString shown_;
};

class FreeUpBanner : public QWidget {
    Q_OBJECT
public:
    FreeUpBanner(AppModel& model, QWidget* parent = nullptr);
    void refresh();
    const ClampedText& message() const { return *text_; }
    Chip* okButton() const { return ok_; }

private:
    AppModel& model_;
    ClampedText* text_;
    Chip* ok_;
};

class DeniedBanner : public QWidget {
    Q_OBJECT
public:
    DeniedBanner(AppModel& model, SystemDesktop& desktop, QWidget* parent = nullptr);
    void refresh();
    const ClampedText& message() const { return *text_; }
    Chip* showFolderButton() const { return showFolder_; }
    Chip* tryAgainButton() const { return tryAgain_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppModel& model_;
    ClampedText* text_;
    Chip* showFolder_;
    Chip* tryAgain_;
};

// The column titles above the list layout; plain text that sorts nothing.
class ListHeader : public QWidget {
    Q_OBJECT
public:
    struct Column {
        QString title;
        double x;
        double width;
    };
    static constexpr double leading = 56;

    explicit ListHeader(QWidget* parent = nullptr);
    // The titles' frames for a header `width` points wide.
    static std::vector<Column> columns(double width);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace quorvane
