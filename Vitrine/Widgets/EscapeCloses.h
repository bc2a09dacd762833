// Esc closes a transient panel: while the panel's view is on screen the key
// runs `close` and goes no further. While a modal window (an alert) or a
// pop-up menu is up the key is theirs and passes on untouched.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace quorvane {

class EscapeCloses final : public QObject {
    Q_OBJECT
public:
    // Belongs to `view`; watches the keys only while it is visible.
    EscapeCloses(QWidget* view, std::function<void()> close);
    ~EscapeCloses() override;

    bool watching() const { return watching_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch(bool on);

    QPointer<QWidget> view_;
    std::function<void()> close_;
    bool watching_ = false;
};

} // namespace quorvane
