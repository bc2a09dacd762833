// The program's one preview window, opened with Space over a grid's
// selection: pictures through the core's large render, PDF pages in a
// render process, videos the probe accepted with Qt Multimedia, and
// otherwise the thumbnail or a card
// with the file's icon. Whichever grid opened it fills it (its source); the
// window asks for the current item, shows it, and hands its keys to the
// source first. Main thread only.
#pragma once

#include "Platform/Dispatch.h"
#include "Vitrine/Model/FocusModel.h"
#include "Vitrine/Model/MainHandoff.h"
#include "Vitrine/Platform/QtMainQueue.h"
#include "Vitrine/Viewers/GridPreview.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QMediaPlayer;

namespace vitrine {
class ContentReads;
class RenderProcesses;
} // namespace vitrine

namespace quorvane {

class HoverButton;
class QtVideoPlayer;
class VideoBox;

// How the window shows an item.
enum class PreviewContent { picture, pdf, video, thumbnail, card };
PreviewContent previewContent(const PreviewItem& item);

class PreviewWindow : public QWidget, public PreviewSeat {
    Q_OBJECT
public:
    using Render = std::function<std::optional<platform::Image>(const vitrine::Item&)>;
    static constexpr int barHeight = 44;
    static constexpr double cap = 4096; // longest side of a decoded picture
    static constexpr double fallback = 2000;

    // `render` makes a file's large picture: the core's, capped for a window;
    // `reads` reads the content of what is shown. Render processes of the
    // window's own serve either when it is not given; `reads` must outlive the window.
    explicit PreviewWindow(Render render = {}, const vitrine::ContentReads* reads = nullptr);
    ~PreviewWindow() override;

    // PreviewSeat
    bool visible() const override { return isVisible(); }
    void openFor(Source& source) override;
    void closePreview() override;
    Source* source() const override { return source_; }
    void reload() override;
    int currentIndex() const override { return current_; }
    void setCurrentIndex(int index) override;
    std::optional<PreviewItem> currentItem() const override;
    void refreshCurrent() override;

    // ---- What it shows, for tests and pictures
    int count() const { return count_; }
    std::optional<PreviewContent> content() const { return content_; }
    // The current item is drawn as well as it will be.
    bool settled() const;
    const QImage& picture() const { return picture_; }
    int page() const { return page_; }
    int pages() const { return pages_; }
    QMediaPlayer* player() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Stage;
    // Asks the source now when a reload or a move is pending.
    void ask() const;
    void schedule();
    void showCurrent();
    void load();
    void showPage(int page);
    void stopVideo();
    void placeVideo();
    void refreshBar();

    std::shared_ptr<vitrine::RenderProcesses> ownRenders_;
    std::unique_ptr<vitrine::ContentReads> ownReads_;
    Render render_;
    const vitrine::ContentReads& reads_;
    Source* source_ = nullptr;
    int count_ = 0;
    int current_ = 0;
    mutable bool askPending_ = false;
    mutable std::optional<PreviewItem> item_;
    bool showPending_ = false;
    std::optional<PreviewItem> shown_;
    std::optional<PreviewContent> content_;
    std::uint64_t generation_ = 0;
    bool loading_ = false;
    Picture keep_; // the pixels `picture_` reads
    QImage picture_;
    QString note_; // a line under the card
    int page_ = 0;
    int pages_ = 0;
    double videoAspect_ = 16.0 / 9.0;
    std::unique_ptr<QtVideoPlayer> player_;

    QWidget* bar_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* position_ = nullptr;
    Stage* stage_ = nullptr;
    VideoBox* video_ = nullptr;
    QWidget* pageBar_ = nullptr;
    QLabel* pageLabel_ = nullptr;
    HoverButton* pageBack_ = nullptr;
    HoverButton* pageNext_ = nullptr;

    QtMainQueue main_;
    MainHandoff<PreviewWindow> handoff_;
    // Last: its threads end before what they use goes.
    std::unique_ptr<platform::WorkerPool> work_;
};

} // namespace quorvane
