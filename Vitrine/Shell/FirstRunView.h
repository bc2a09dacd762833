// The screen over the whole window while the library is set up for the
// first time: while the first index runs, what is happening and how many
// files it found so far (or why it could not store them, with a retry);
// once it is done, the ready library, folders the
// program may not read, the background previews' progress, and the button
// (or Return) that uncovers the window.
#pragma once

#include "Vitrine/Model/AppModel.h"
#include "Vitrine/Widgets/Controls.h"
#include "Vitrine/Widgets/Counts.h"
#include "Vitrine/Widgets/WindowFrame.h"

#include <QLocale>
#include <QWidget>

#include <string>
#include <vector>

class QProgressBar;
class QAbstractButton;

namespace quorvane {

class ModelWatch;
class PlainLabel;
class Spinner;
class SystemDesktop;

class FirstRunView : public QWidget {
    Q_OBJECT
public:
    static constexpr std::size_t namedSources = 6;

    FirstRunView(AppModel& model, SystemDesktop& desktop, QWidget* parent = nullptr);

    // "Looking in " and the first six sources in a list of the locale's words.
    static QString sourcesLine(const std::vector<std::string>& sources, const QLocale& locale = QLocale());

    // The preview progress shows while the background pass has work left.
    static bool previewsShown(int done, int total) { return total > 0 && done < total; }

    void refresh();

    const PlainLabel& title() const { return *title_; }
    const CountUpLabel& found() const { return *found_; }
    const PlainLabel& notice() const { return *notice_; }
    const PlainLabel& sources() const { return *sources_; }
    const PlainLabel& denied() const { return *denied_; }
    QAbstractButton& showFolder() const { return *showFolder_; }
    QAbstractButton& tryAgain() const { return *tryAgain_; }
    // Why the first index could not be stored, with its own "Try Again".
    const PlainLabel& failure() const { return *failure_; }
    QAbstractButton& retry() const { return *retry_; }
    QProgressBar& previews() const { return *previews_; }
    const PlainLabel& previewsText() const { return *previewsText_; }
    QWidget& previewsBlock() const { return *previewsBlock_; }
    QAbstractButton& startBrowsing() const { return *start_; }
    TitleBarArea& area() const { return *area_; }
    const std::vector<WindowButton*>& windowButtons() const { return windowButtons_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    AppModel& model_;
    SystemDesktop& desktop_;
    PlainLabel* title_;
    Spinner* spinner_;
    CountUpLabel* found_;
    PlainLabel* notice_;
    PlainLabel* sources_;
    PlainLabel* denied_;
    QWidget* deniedButtons_;
    QAbstractButton* showFolder_;
    QAbstractButton* tryAgain_;
    PlainLabel* failure_;
    QAbstractButton* retry_;
    QWidget* previewsBlock_;
    QProgressBar* previews_;
    PlainLabel* previewsText_;
    QAbstractButton* start_;
    ModelWatch* watch_;
    // The screen covers the top bar: its top strip still moves, zooms and
    // closes the window.
    TitleBarArea* area_;
    std::vector<WindowButton*> windowButtons_;
};

} // namespace quorvane
