/*
 * Opens a video file as a player and draws its picture in a box with controls on top.
 * QtVideoPlayer::open checks the opened file against the probe's stamp and looks at its first
 * bytes, then gives that same open file to QMediaPlayer as a device. Frames travel from the player
 * to its sink, and VideoBox keeps the latest one and paints it. Position, length and state signals
 * all end in refreshControls, while the scrubber sets the player's position in the other
 * direction. The box refers to the player without owning it, so the player may go first.
 */
#include "Vitrine/Viewers/VideoBox.h"

#include "Platform/BoundedFile.h"
#include "Platform/Video.h"
#include "Vitrine/Widgets/Pictures.h"
#include "Vitrine/Platform/Format.h"
#include "Vitrine/Platform/Keys.h"
#include "Vitrine/Platform/Look.h"
#include "Vitrine/Widgets/Controls.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace quorvane {

// ---- The player

namespace {

// One open regular file served to the player by offset. The player's own
// threads read it; the file behind the descriptor never changes.
class ProbedFile final : public QIODevice {
public:
    // Unbuffered, so that readData is asked for the bytes at pos() with no read-ahead of
    // QIODevice's in between.
    explicit ProbedFile(platform::BoundedFile file) : file_(std::move(file)) {
        QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    // QIODevice keeps pos() at 0 for a sequential device, and readData uses pos() as its offset in
    // the file.
    bool isSequential() const override { return false; }
    qint64 size() const override { return file_.size(); }

protected:
    // A negative size would turn into a huge one in the cast, so it ends here with 0. Fewer bytes
    // than asked are passed on as they are; a failed read gives -1.
    qint64 readData(char* data, qint64 maxSize) override {
        if (maxSize <= 0) return 0;
        const auto got = file_.readUpTo(pos(), {reinterpret_cast<std::uint8_t*>(data), static_cast<std::size_t>(maxSize)});
        return got ? static_cast<qint64>(*got) : -1;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    platform::BoundedFile file_;
};

} // namespace

std::unique_ptr<QtVideoPlayer> QtVideoPlayer::open(const std::string& path,
                                                   const vitrine::ContentReads::Stamp& probed) {
    auto file = platform::BoundedFile::open(path);
    // The stamp is taken from the opened file, not from the path again. A file swapped in at the
    // path after this point changes neither what was compared nor what is played.
    if (!file || vitrine::ContentReads::Stamp::of(file->status()) != probed) return nullptr;
    std::vector<std::uint8_t> head(platform::mediaHeadBytes);
    const auto got = file->readUpTo(0, head);
    if (!got) return nullptr;
    // A file shorter than the head leaves zeros at the end of the buffer; the check below gets
    // only bytes that were read.
    head.resize(*got);
    // A playlist would have the player open the files and streams it names.
    if (platform::namesOtherMedia(head)) return nullptr;
    return std::unique_ptr<QtVideoPlayer>(new QtVideoPlayer(std::make_unique<ProbedFile>(std::move(*file))));
}

QtVideoPlayer::QtVideoPlayer(std::unique_ptr<QIODevice> content)
    : content_(std::move(content)), media_(std::make_unique<QMediaPlayer>()) {
    media_->setVideoOutput(&sink_);
    // Without a sound device the picture still plays.
    if (!QMediaDevices::audioOutputs().isEmpty()) {
        audio_ = std::make_unique<QAudioOutput>();
        media_->setAudioOutput(audio_.get());
    }
    QObject::connect(media_.get(), &QMediaPlayer::errorOccurred, media_.get(), [this](QMediaPlayer::Error error) {
        // One report per player: the flag is set before onFailed runs, so further errors, even
        // those raised during the call, stay quiet.
        if (error == QMediaPlayer::NoError || failed_) return;
        failed_ = true;
        if (onFailed) onFailed();
    });
    // No name: nothing the demuxer resolves a reference against.
    media_->setSourceDevice(content_.get());
}

QtVideoPlayer::~QtVideoPlayer() {
    // Stopped while everything it uses still exists. The members then go in reverse order of
    // declaration: audio output, player, device, sink.
    media_->stop();
    media_->setVideoOutput(nullptr);
}

void QtVideoPlayer::play() { media_->play(); }
void QtVideoPlayer::pause() { media_->pause(); }
bool QtVideoPlayer::running() const { return media_->playbackState() == QMediaPlayer::PlayingState; }

std::optional<double> QtVideoPlayer::duration() const {
    // 0 until the file's length is known.
    if (media_->duration() <= 0) return std::nullopt;
    // Qt counts in milliseconds and this interface in seconds: 12500 becomes 12.5.
    return static_cast<double>(media_->duration()) / 1000;
}

double QtVideoPlayer::position() const {
    // At the end the position is the full length, whatever the player reports there; with an
    // unknown length it is 0.
    if (media_->mediaStatus() == QMediaPlayer::EndOfMedia) return duration().value_or(0);
    return static_cast<double>(media_->position()) / 1000;
}

// Parts of a millisecond are cut off, and the range is not checked here.
void QtVideoPlayer::seek(double seconds) { media_->setPosition(static_cast<qint64>(seconds * 1000)); }

PlayerMaker qtPlayers() {
    return [](const std::string& path, const vitrine::ContentReads::Stamp& probed) -> std::unique_ptr<VideoPlayer> {
        return QtVideoPlayer::open(path, probed);
    };
}

// ---- The scrubber

VideoScrubber::VideoScrubber(QWidget* parent) : QWidget(parent) {
    // Takes no focus of its own, so that keys do not end here instead of in the box.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setMinimumWidth(40);
}

void VideoScrubber::setFraction(double fraction) {
    // Clamped before the comparison, so that repeated values past either end cause no repaint.
    fraction = std::clamp(fraction, 0.0, 1.0);
    if (fraction == fraction_) return;
    fraction_ = fraction;
    update();
}

void VideoScrubber::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double knob = 5;
    // The track is inset by the knob's radius, which keeps the whole knob inside at 0 and at 1. At
    // width 120 it runs from 5 to 115, and a fraction of 0.5 puts the knob's centre at 60.
    const QRectF track(knob, height() / 2.0 - 1.5, std::max(0.0, width() - 2 * knob), 3);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 70));
    p.drawRoundedRect(track, 1.5, 1.5);
    QRectF played = track;
    played.setWidth(track.width() * fraction_);
    p.setBrush(QColor(255, 255, 255, 230));
    p.drawRoundedRect(played, 1.5, 1.5);
    p.drawEllipse(QPointF(played.right(), track.center().y()), knob, knob);
}

void VideoScrubber::mousePressEvent(QMouseEvent* event) { seekTo(event->position().x()); }
void VideoScrubber::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) seekTo(event->position().x());
}

void VideoScrubber::seekTo(double x) {
    // Undoes the inset of paintEvent: at width 120, x = 60 gives 55 / 110 = 0.5. The lower bound
    // of 1 keeps the divisor positive. A drag beyond the widget is clamped in setFraction, so
    // onSeek gets 0 to 1.
    const double usable = std::max(1.0, width() - 10.0);
    setFraction((x - 5) / usable);
    if (onSeek) onSeek(fraction_);
}

// ---- The box

namespace {

constexpr DynamicColor white = Theme::dynamic("white", 0xFFFFFF, 0xFFFFFF);

QLabel* timeLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = systemFont(11, QFont::Medium);
    font.setStyleHint(QFont::Monospace);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(255, 255, 255, 220));
    label->setPalette(palette);
    return label;
}

} // namespace

VideoBox::VideoBox(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::ClickFocus);
    // The corners outside the rounded clip stay unpainted, so Qt must still draw what lies behind
    // the box.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    controls_ = new QWidget(this);
    controls_->setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(controls_);
    row->setContentsMargins(10, 0, 12, 0);
    row->setSpacing(8);
    toggle_ = new HoverButton({13, Theme::clear, white.opacity(0.16)}, {}, controls_);
    toggle_->setFixedSize(26, 26);
    toggle_->setFocusPolicy(Qt::NoFocus);
    toggle_->setToolTip(tr("Play or pause (Space)"));
    toggle_->setAccessibleName(toggle_->toolTip());
    toggle_->setAction([this] {
        if (onToggle) onToggle();
        else if (player_) player_->playbackState() == QMediaPlayer::PlayingState ? player_->pause() : player_->play();
    });
    elapsed_ = timeLabel(controls_);
    length_ = timeLabel(controls_);
    scrubber_ = new VideoScrubber(controls_);
    scrubber_->onSeek = [this](double fraction) {
        // With a length of 0 there is nothing to take a fraction of, and the drag is ignored.
        // Otherwise 0.25 of 80000 ms seeks to 20000.
        if (player_ && player_->duration() > 0)
            player_->setPosition(static_cast<qint64>(fraction * static_cast<double>(player_->duration())));
    };
    row->addWidget(toggle_);
    row->addWidget(elapsed_);
    row->addWidget(scrubber_, 1);
    row->addWidget(length_);
    refreshControls();
}

VideoBox::~VideoBox() {
    if (player_) player_->pause();
}

void VideoBox::setPlayer(QMediaPlayer* player) {
    if (player == player_) return;
    if (player_) {
        // Cuts only the links to this box; others listening to the same player keep theirs.
        disconnect(player_, nullptr, this, nullptr);
        if (QVideoSink* sink = player_->videoSink()) disconnect(sink, nullptr, this, nullptr);
    }
    player_ = player;
    // Drops the old player's last picture, so that the poster shows until the new one delivers a
    // frame.
    frame_ = QVideoFrame();
    if (player_) {
        // The sink is looked up once, here. A player must have its sink before it is passed in, or
        // its frames never reach the box.
        if (QVideoSink* sink = player_->videoSink())
            connect(sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
                frame_ = frame;
                update();
            });
        connect(player_, &QMediaPlayer::positionChanged, this, &VideoBox::refreshControls);
        connect(player_, &QMediaPlayer::durationChanged, this, &VideoBox::refreshControls);
        connect(player_, &QMediaPlayer::playbackStateChanged, this, &VideoBox::refreshControls);
    }
    refreshControls();
    update();
}

void VideoBox::setPoster(Picture poster) {
    if (poster == poster_) return;
    poster_ = std::move(poster);
    // The poster is visible only while there is no frame, so otherwise nothing needs repainting.
    if (!frame_.isValid()) update();
}

// Works without a player too: play icon, zero times, knob at the start. Setting the fraction does
// not call onSeek, so a position reported by the player is not sent back to it as a seek.
void VideoBox::refreshControls() {
    const bool playing = player_ && player_->playbackState() == QMediaPlayer::PlayingState;
    toggle_->setFace({{FaceItem::icon(playing ? "pause.fill" : "play.fill", 12, SymbolWeight::semibold, white)}});
    // The length can be 0 at the first frame; durationChanged brings it.
    const double length = player_ ? static_cast<double>(player_->duration()) / 1000 : 0;
    const double at = player_ ? static_cast<double>(player_->position()) / 1000 : 0;
    elapsed_->setText(format::duration(at));
    length_->setText(format::duration(length));
    scrubber_->setFraction(length > 0 ? at / length : 0);
}

void VideoBox::resizeEvent(QResizeEvent*) {
    // No layout holds the controls, so each resize puts them back along the bottom edge.
    controls_->setGeometry(0, height() - controlsHeight, width(), controlsHeight);
}

void VideoBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), radius, radius);
    p.setClipPath(shape);
    p.fillRect(rect(), Qt::black);
    const QImage picture = frame_.isValid() ? frame_.toImage() : poster_ ? wrap(poster_) : QImage();
    {
        if (!picture.isNull()) {
            // Fitted whole and centred, with black left around it: a 1920 x 1080 frame in a 400 x
            // 400 box becomes 400 x 225, starting at y = 87.5.
            const QSizeF fitted = QSizeF(picture.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
            const QRectF target((width() - fitted.width()) / 2, (height() - fitted.height()) / 2, fitted.width(),
                                fitted.height());
            p.drawImage(target, picture);
        }
    }
    // The controls float on a shade that fades up from the bottom edge.
    QLinearGradient shade(0, height() - controlsHeight - 16, 0, height());
    shade.setColorAt(0, QColor(0, 0, 0, 0));
    shade.setColorAt(1, QColor(0, 0, 0, 150));
    // Starts 16 above the controls: in a box 300 high it covers 248 to 300. The controls are a
    // child widget and are painted after it.
    p.fillRect(QRectF(0, height() - controlsHeight - 16, width(), controlsHeight + 16), shade);
}

void VideoBox::keyPressEvent(QKeyEvent* event) {
    if (const std::optional<int> code = keys::code(*event); code && onKey) onKey(*code);
    // Accepted even without a code or a handler, because an ignored key would travel on to the
    // parent widget.
    event->accept();
}

void VideoBox::hideEvent(QHideEvent* event) {
    // A spontaneous hide comes from the window system, as when minimising, and leaves the video
    // running. Showing the box again does not resume it.
    if (!event->spontaneous() && player_) player_->pause();
}

} // namespace quorvane
