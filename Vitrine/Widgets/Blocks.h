// Small building blocks several views share: the note editor, a layout that
// wraps its children into rows, and the remove badge over a tag chip.
#pragma once

#include <QAbstractButton>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace quorvane {

// The note of one file. It saves on Return, when it loses the focus and when
// it goes away with an edit; a failed save (the owner raises `failures`)
// puts the stored note back. `save` is made for one file and stays with it.
class NoteField final : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int maxLines = 6;

    NoteField(const QString& initial, std::int64_t failures, std::function<void(const QString&)> save,
              QWidget* parent = nullptr);
    ~NoteField() override;

    QString text() const { return toPlainText(); }
    const QString& initial() const { return initial_; }
    // The owner passes the stored note and the failure count on every
    // refresh; a changed count brings the stored note back.
    void setInitial(const QString& initial, std::int64_t failures);
    // Saves an edit now, as the field going away does.
    void leave();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void save();
    void recolour();
    void grow();
    int lines() const;

    QString initial_;
    std::int64_t failures_;
    std::function<void(const QString&)> save_;
    bool left_ = false;
};

// Places children at their natural size from the leading edge and wraps to
// a new row when the next would pass the width; `spacing` between
// neighbours and between rows.
class FlowLayout final : public QLayout {
    Q_OBJECT
public:
    static constexpr double unproposedWidth = 260;

    explicit FlowLayout(double spacing, QWidget* parent = nullptr);
    ~FlowLayout() override;

    // The size that fits `width` (260 when none is proposed or it is not finite).
    static QSizeF measure(const std::vector<QSizeF>& sizes, std::optional<double> width, double spacing);
    // Top-left corners of the children in `bounds`.
    static std::vector<QPointF> place(const std::vector<QSizeF>& sizes, const QRectF& bounds, double spacing);

    double flowSpacing() const { return spacing_; }

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    Qt::Orientations expandingDirections() const override { return {}; }
    void setGeometry(const QRect& rect) override;

private:
    std::vector<QSizeF> sizes() const;

    double spacing_;
    std::vector<QLayoutItem*> items_;
};

// The remove button over a tag chip's top-trailing corner: invisible until
// the pointer is on it.
class RemoveBadge final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int side = 18;
    static constexpr int offset = 6; // right and up from the corner it is put at

    explicit RemoveBadge(std::function<void()> remove, QWidget* parent = nullptr);
    bool over() const { return over_; }
    // Places the badge over the top-trailing corner of `target` (in the
    // badge's parent's coordinates).
    void pin(const QRect& target);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    bool over_ = false;
};

} // namespace quorvane
