// Numbers on screen that must not jump: a line whose digits all take one
// width, and one that counts up to a larger number as it changes.
#pragma once

#include "Vitrine/Platform/Theme.h"

#include <QFont>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

namespace quorvane {

// One line whose digits all take the same width, so a changing number
// does not make the text beside it jump.
class TabularLabel : public QWidget {
    Q_OBJECT
public:
    TabularLabel(const QFont& font, const DynamicColor& colour, QWidget* parent = nullptr);
    void setText(const QString& text);
    const QString& text() const { return text_; }
    // Where the text sits in the label's width (left by default).
    void setAlignment(Qt::Alignment alignment);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    DynamicColor colour_;
    Qt::Alignment alignment_ = Qt::AlignLeft;
};

// A count in words of its own ("Finding design files… 1,234 so far") that
// counts up through the numbers between when it grows; a smaller number, or
// reduced motion, lands at once.
class CountUpLabel final : public TabularLabel {
    Q_OBJECT
    Q_PROPERTY(double counted READ counted WRITE setCounted)
public:
    using Words = std::function<QString(std::int64_t count)>;
    static constexpr int countMs = 400;

    CountUpLabel(const QFont& font, const DynamicColor& colour, QWidget* parent = nullptr);
    // `words` may change with the count (another phase, other words).
    void setCount(std::int64_t count, Words words);
    // The number the label is counting to.
    std::int64_t count() const { return count_; }

private:
    double counted() const { return counted_; }
    void setCounted(double value);

    std::int64_t count_ = 0;
    double counted_ = 0;
    Words words_;
    bool started_ = false;
};

} // namespace quorvane
