// Video playback on Qt Multimedia: the player of one file, and the box that
// shows it with our own controls floating over the picture. The frames come
// through a video sink and are drawn here (fitted, corners rounded), so
// controls and arrows can lie over them, pictures of the window show them,
// and every key goes to the owner instead of a player's own handling.
#pragma once

#include "Vitrine/Model/FocusModel.h"

#include <QIODevice>
#include <QPointer>
#include <QVideoFrame>
#include <QVideoSink>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLabel;
#include <QAudioOutput>
#include <QMediaPlayer>

namespace quorvane {

class HoverButton;

class QtVideoPlayer final : public VideoPlayer {
public:
    // The player of the version of `path` the probe read, reading it through
    // our own bounded reader (Qt Multimedia's FFmpeg never opens a file by
    // name); none when the file has changed since, is no regular file, or
    // begins like a playlist or another description of media elsewhere.
    static std::unique_ptr<QtVideoPlayer> open(const std::string& path, const vitrine::ContentReads::Stamp& probed);
    ~QtVideoPlayer() override;

    void play() override;
    void pause() override;
    bool running() const override;
    std::optional<double> duration() const override;
    double position() const override;
    void seek(double seconds) override;

    QMediaPlayer& media() const { return *media_; }

private:
    explicit QtVideoPlayer(std::unique_ptr<QIODevice> content);
    // Set before playing starts: a sink given later gets no frames.
    QVideoSink sink_;
    std::unique_ptr<QIODevice> content_; // outlives the player that reads it
    std::unique_ptr<QMediaPlayer> media_;
    std::unique_ptr<QAudioOutput> audio_;
    bool failed_ = false;
};

// Players for the focus viewer's model.
PlayerMaker qtPlayers();

// The scrubber of the controls: the played part of the track and a knob.
class VideoScrubber final : public QWidget {
    Q_OBJECT
public:
    explicit VideoScrubber(QWidget* parent = nullptr);
    // 0-1.
    void setFraction(double fraction);
    double fraction() const { return fraction_; }
    std::function<void(double fraction)> onSeek;
    QSize sizeHint() const override { return {120, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void seekTo(double x);
    double fraction_ = 0;
};

class VideoBox final : public QWidget {
    Q_OBJECT
public:
    static constexpr double radius = 10;
    static constexpr int controlsHeight = 36;

    explicit VideoBox(QWidget* parent = nullptr);
    // Pauses its player: a box that leaves its window stops the sound.
    ~VideoBox() override;

    // Only a different player (by identity) is taken; its frames come
    // from the sink it was made with.
    void setPlayer(QMediaPlayer* player);
    // Drawn until the first frame is there.
    void setPoster(Picture poster);
    QMediaPlayer* player() const { return player_; }
    // Every key pressed in the box, by its key code; never passed on.
    std::function<void(int code)> onKey;
    // The play button; the player's own play and pause when unset.
    std::function<void()> onToggle;
    bool hasFrame() const { return frame_.isValid(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refreshControls();

    QPointer<QMediaPlayer> player_;
    QVideoFrame frame_;
    Picture poster_;
    QWidget* controls_ = nullptr;
    HoverButton* toggle_ = nullptr;
    QLabel* elapsed_ = nullptr;
    QLabel* length_ = nullptr;
    VideoScrubber* scrubber_ = nullptr;
};

} // namespace quorvane
