/*
 * Reads size, duration and single frames from media files through FFmpeg, which gets its bytes
 * through callbacks on one opened file. Each public function starts a Watch and opens a Container
 * with it, then reads the facts FFmpeg found or has decodeAt pick a frame that toImage scales,
 * turns and converts. The read callback, FFmpeg's interrupt callback and the decode loop all
 * consult that Watch, so one deadline and stop token span opening and decoding. The Container
 * points to the Watch and owns the streams, so the Watch must be created first and streams used
 * only while the Container lives.
 */
#include "Platform/Video.h"

#include "Platform/BoundedFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Self-contained container formats only. Playlists (hls, dash), concat,
// image sequences and the other demuxers that read further files are refused
// after probing, whatever the file's name says.
constexpr const char* allowedDemuxers = "mov,matroska,avi,mpegts,mpeg,flv,asf,ogg";
// A file's details also read sound files of the same kind.
constexpr const char* allowedMediaDemuxers = "mov,matroska,avi,mpegts,mpeg,flv,asf,ogg,wav,mp3,aiff";

// Frames a decoder may hold at once (H.264's largest picture buffer plus the
// frame being decoded and the one handed out), for the memory estimate.
constexpr std::uint64_t framesHeld = 18;
// Bounds on the work for one picture besides the time-out.
constexpr int maxDecodedFrames = 1000;
// Counts refused packets, decoder failures and frames over the caps together, so a damaged file
// ends before the time-out.
constexpr int maxDecodeErrors = 64;
constexpr int ioBufferSize = 64 * 1024;

// One deadline for a whole request, on the steady clock so that a change of the system time can't
// move it. Expiry is only polled: work between two calls of expired() runs to its end.
struct Watch {
    SteadyClock::time_point deadline;
    std::stop_token stop;
    bool expired() const { return stop.stop_requested() || SteadyClock::now() >= deadline; }
};

// FFmpeg's log level is global to the process, so it is set once, by whichever public function
// runs first on any thread.
void quietLibraries() {
    static std::once_flag once;
    // Damaged files make FFmpeg talk on standard error; failures are our results.
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// The one file the demuxer may read, by offset.
struct FileInput {
    std::optional<BoundedFile> file;
    // Taken once when the file is opened; seeks from the end and size queries are answered from
    // it.
    std::int64_t size = 0;
    std::int64_t position = 0;
    const Watch* watch = nullptr;
};

// FFmpeg's read callback. It must report the end as AVERROR_EOF, not as 0 bytes, and it moves
// `position` by what was really read, which may be less than `size`.
int readInput(void* opaque, std::uint8_t* buffer, int size) {
    auto* in = static_cast<FileInput*>(opaque);
    // Expiry surfaces as a read error, so a demuxer busy reading through a large file gives up at
    // its next buffer refill.
    if (in->watch->expired()) return AVERROR_EXIT;
    const auto n = in->file->readUpTo(in->position, {buffer, static_cast<std::size_t>(size)});
    if (!n) return AVERROR(EIO);
    if (*n == 0) return AVERROR_EOF;
    in->position += static_cast<std::int64_t>(*n);
    return static_cast<int>(*n);
}

// FFmpeg's seek callback. It only changes `position`; the next readInput reads from there. A
// target past the end is accepted, a negative one refused.
std::int64_t seekInput(void* opaque, std::int64_t offset, int whence) {
    auto* in = static_cast<FileInput*>(opaque);
    whence &= ~AVSEEK_FORCE;
    // A question for the size, not a move: `position` stays as it is.
    if (whence == AVSEEK_SIZE) return in->size;
    std::int64_t target;
    switch (whence) {
    case SEEK_SET: target = offset; break;
    case SEEK_CUR: target = in->position + offset; break;
    case SEEK_END: target = in->size + offset; break;
    default: return AVERROR(EINVAL);
    }
    if (target < 0) return AVERROR(EINVAL);
    in->position = target;
    return target;
}

// A result of 1 makes FFmpeg abandon the operation it is in.
int interrupted(void* opaque) { return static_cast<const Watch*>(opaque)->expired() ? 1 : 0; }

// No demuxer opens a second file (references, segments, sidecars).
int refuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

// An opened container with its streams analysed; frees everything it holds.
class Container {
public:
    // Not copyable, and so not movable either: io_ holds the address of input_, which must stay
    // the same for the object's whole life.
    Container() = default;
    Container(const Container&) = delete;
    Container& operator=(const Container&) = delete;
    ~Container() {
        // The format context goes first because it still refers to io_. FFmpeg leaves an I/O
        // context supplied by the caller alone, so it is freed here separately.
        if (format_ != nullptr) avformat_close_input(&format_);
        if (io_ != nullptr) {
            // Freed through io_ rather than through the pointer first allocated, since FFmpeg may
            // have replaced the buffer meanwhile. avio_context_free does not free it.
            av_freep(&io_->buffer);
            avio_context_free(&io_);
        }
    }

    // Opens the container for its main video track; false without one.
    bool open(const std::string& path, const Watch& watch, std::uint64_t pixelCap) {
        if (!openInput(path, watch, pixelCap, allowedDemuxers)) return false;
        // Most containers state size and duration in their header; the others
        // are analysed, which decodes a few frames under the same caps as ours.
        if (pickStream(pixelCap)) {
            const AVCodecParameters* par = stream_->codecpar;
            const bool timed = format_->duration != AV_NOPTS_VALUE || stream_->duration != AV_NOPTS_VALUE;
            if (par->width > 0 && par->height > 0 && timed) return true;
        }
        // Also reached when pickStream found no usable track or one above the cap. Analysis can
        // fill in sizes and codecs the header left out, so the track is picked afresh afterwards.
        if (!analyse(watch, pixelCap)) return false;
        return pickStream(pixelCap);
    }

    // Opens a video or sound file for its duration and first video track,
    // analysed only when the header leaves either unknown.
    bool openMedia(const std::string& path, const Watch& watch, std::uint64_t pixelCap) {
        if (!openInput(path, watch, pixelCap, allowedMediaDemuxers)) return false;
        const AVStream* video = firstVideo();
        // A file without a video track counts as sized, so a sound file with a known duration
        // needs no analysis.
        const bool sized = video == nullptr || (video->codecpar->width > 0 && video->codecpar->height > 0);
        if (sized && knownDuration()) return true;
        return analyse(watch, pixelCap);
    }

    // The first video track that is not an attached picture (cover art).
    const AVStream* firstVideo() const {
        for (unsigned i = 0; i < format_->nb_streams; ++i) {
            const AVStream* s = format_->streams[i];
            if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && (s->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0)
                return s;
        }
        return nullptr;
    }

    // Seconds, from the container or else the longest track.
    std::optional<double> duration() const {
        // The container counts in microseconds: 12,500,000 / AV_TIME_BASE is 12.5 seconds.
        if (format_->duration != AV_NOPTS_VALUE && format_->duration >= 0)
            return static_cast<double>(format_->duration) / AV_TIME_BASE;
        std::optional<double> longest;
        for (unsigned i = 0; i < format_->nb_streams; ++i) {
            const AVStream* s = format_->streams[i];
            // A denominator of zero would make av_q2d divide by zero.
            if (s->duration == AV_NOPTS_VALUE || s->duration < 0 || s->time_base.den <= 0) continue;
            // Each track has its own unit: 450,000 ticks of 1/90000 make 5 seconds.
            const double seconds = static_cast<double>(s->duration) * av_q2d(s->time_base);
            if (std::isfinite(seconds)) longest = std::max(longest.value_or(0.0), seconds);
        }
        return longest;
    }

    // The Container keeps ownership of what these return. stream() and decoder() are set by
    // pickStream, which only open() calls, so after openMedia() they are still null.
    AVFormatContext* format() const { return format_; }
    AVStream* stream() const { return stream_; }
    const AVCodec* decoder() const { return decoder_; }

private:
    // Shared first step of open() and openMedia(). On failure it returns at once and leaves
    // whatever was allocated to the destructor.
    bool openInput(const std::string& path, const Watch& watch, std::uint64_t pixelCap, const char* demuxers) {
        input_.watch = &watch;
        input_.file = BoundedFile::open(path);
        if (!input_.file || input_.file->size() <= 0) return false;
        input_.size = input_.file->size();
        // A playlist, concat script or session description is never handed
        // to a demuxer, however well the allow-list would refuse it.
        std::vector<std::uint8_t> head(mediaHeadBytes);
        // Reads by offset without touching input_.position, so the demuxer still starts at byte 0.
        const auto got = input_.file->readUpTo(0, head);
        if (!got) return false;
        // A file shorter than the head is judged by the bytes it has, not by trailing zeros.
        head.resize(*got);
        if (namesOtherMedia(head)) return false;

        auto* buffer = static_cast<std::uint8_t*>(av_malloc(ioBufferSize));
        if (buffer == nullptr) return false;
        io_ = avio_alloc_context(buffer, ioBufferSize, 0, &input_, readInput, nullptr, seekInput);
        if (io_ == nullptr) {
            // Until avio_alloc_context succeeds the buffer has no other owner; afterwards the
            // destructor frees it through io_.
            av_free(buffer);
            return false;
        }
        format_ = avformat_alloc_context();
        if (format_ == nullptr) return false;
        // Must be set before avformat_open_input, which then reads through readInput instead of
        // opening the path itself.
        format_->pb = io_;
        format_->interrupt_callback = {interrupted, const_cast<Watch*>(&watch)};
        format_->io_open = refuseOpen;

        // These options bound what opening may do: which demuxers may be chosen, how many bytes
        // (5,000,000) and microseconds of media (5 seconds) may be examined, and how many streams
        // may be created.
        AVDictionary* raw = nullptr;
        av_dict_set(&raw, "protocol_whitelist", "file", 0);
        av_dict_set(&raw, "format_whitelist", demuxers, 0);
        av_dict_set(&raw, "probesize", "5000000", 0);
        av_dict_set(&raw, "analyzeduration", "5000000", 0);
        av_dict_set(&raw, "max_streams", "64", 0);
        av_dict_set(&raw, "enable_drefs", "0", 0);
        // The bytes come from io_; the path serves as the file's name only. FFmpeg takes the
        // options it knows out of `raw` and leaves the rest, so `raw` is freed on success and on
        // failure.
        const int opened = avformat_open_input(&format_, path.c_str(), nullptr, &raw);
        av_dict_free(&raw);
        if (opened < 0) return false; // format_ is freed and nulled by FFmpeg

        // Checked on every video track, cover pictures included, before analysis could decode any
        // of them. A size still unknown counts as 0 pixels and passes; decodeAt checks again.
        for (unsigned i = 0; i < format_->nb_streams; ++i) {
            const AVCodecParameters* par = format_->streams[i]->codecpar;
            if (par->codec_type == AVMEDIA_TYPE_VIDEO &&
                static_cast<std::uint64_t>(std::max(par->width, 0)) * static_cast<std::uint64_t>(std::max(par->height, 0)) >
                    pixelCap)
                return false;
        }
        return true;
    }

    bool knownDuration() const {
        if (format_->duration != AV_NOPTS_VALUE) return true;
        for (unsigned i = 0; i < format_->nb_streams; ++i)
            if (format_->streams[i]->duration != AV_NOPTS_VALUE) return true;
        return false;
    }

    // Reads a little of every track, one thread each and under the pixel cap.
    bool analyse(const Watch& watch, std::uint64_t pixelCap) {
        // FFmpeg expects one dictionary for each stream present at the call, in stream order.
        std::vector<AVDictionary*> streamOptions(format_->nb_streams, nullptr);
        // The option is a signed 64-bit number, so a larger cap is cut to its maximum.
        const std::string cap = std::to_string(std::min<std::uint64_t>(pixelCap, INT64_MAX));
        for (auto& o : streamOptions) {
            av_dict_set(&o, "threads", "1", 0);
            av_dict_set(&o, "max_pixels", cap.c_str(), 0);
        }
        const int analysed = avformat_find_stream_info(format_, streamOptions.empty() ? nullptr : streamOptions.data());
        // Freed through references because FFmpeg may have replaced the dictionaries during the
        // call.
        for (auto& o : streamOptions) av_dict_free(&o);
        // Results gathered while the time ran out count as a failure, even if FFmpeg reports
        // success.
        return analysed >= 0 && !watch.expired();
    }

    // The main video track: cover pictures and tracks without a decoder are skipped.
    bool pickStream(std::uint64_t pixelCap) {
        const AVCodec* best = nullptr;
        // Passing `best` makes FFmpeg leave out tracks it has no decoder for. Its choice can still
        // be a cover picture, so `usable` has the last word.
        const int bestIndex = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &best, 0);
        auto usable = [&](int i) {
            const AVStream* s = format_->streams[i];
            return s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && (s->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0 &&
                   avcodec_find_decoder(s->codecpar->codec_id) != nullptr;
        };
        int chosen = -1;
        if (bestIndex >= 0 && usable(bestIndex)) chosen = bestIndex;
        // Falls back to the first usable track in file order; the loop does not run when FFmpeg's
        // choice was accepted.
        for (unsigned i = 0; chosen < 0 && i < format_->nb_streams; ++i)
            if (usable(static_cast<int>(i))) chosen = static_cast<int>(i);
        if (chosen < 0) return false;
        // The pointer belongs to format_ and dies with it.
        stream_ = format_->streams[chosen];
        decoder_ = avcodec_find_decoder(stream_->codecpar->codec_id);
        const AVCodecParameters* par = stream_->codecpar;
        const bool tooLarge = static_cast<std::uint64_t>(std::max(par->width, 0)) *
                                  static_cast<std::uint64_t>(std::max(par->height, 0)) >
                              pixelCap;
        return decoder_ != nullptr && !tooLarge;
    }

    FileInput input_;
    AVIOContext* io_ = nullptr;
    AVFormatContext* format_ = nullptr;
    AVStream* stream_ = nullptr;
    const AVCodec* decoder_ = nullptr;
};

// How a stored frame is turned for display, in the numbering of EXIF
// orientations: 1 as is, 2 mirrored, 3 half turn, 4 flipped, 5 transposed,
// 6 quarter turn clockwise, 7 transversed, 8 quarter turn anticlockwise.
int orientationOf(const AVStream* stream) {
    // Without a complete matrix of nine 32-bit values, or with one that yields no angle, the frame
    // is shown as stored.
    std::size_t size = 0;
    const auto* matrix = reinterpret_cast<const std::int32_t*>(
        av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size));
    if (matrix == nullptr || size < 9 * sizeof(std::int32_t)) return 1;
    const double angle = av_display_rotation_get(matrix);
    if (std::isnan(angle)) return 1;
    // Clockwise degrees of turn to apply, 0..359.
    double theta = -std::round(angle);
    // FFmpeg's angle is anticlockwise, hence the sign change above. An angle of 90 gives -90,
    // whose floor(-0.25) is -1, so theta becomes 270 and the result is 8 unless the matrix also
    // mirrors.
    theta -= 360.0 * std::floor(theta / 360.0);
    const bool near90 = std::fabs(theta - 90) < 1.0, near180 = std::fabs(theta - 180) < 1.0,
               near270 = std::fabs(theta - 270) < 1.0;
    // The angle alone can't tell a plain turn from a mirrored one; the sign of a matrix entry
    // decides.
    if (near90) return matrix[3] > 0 ? 5 : 6;
    if (near270) return matrix[3] < 0 ? 7 : 8;
    if (near180) {
        const bool h = matrix[0] < 0, v = matrix[4] < 0;
        return h && v ? 3 : h ? 2 : v ? 4 : 1;
    }
    if (std::fabs(theta) < 1.0 || std::fabs(theta - 360) < 1.0) return matrix[4] < 0 ? 4 : 1;
    return 1; // other angles are left as stored
}

// The turn alone, clockwise: mirroring is dropped, so 5 reports 90 like 6, and 2 and 4 report 0.
int rotationDegrees(int orientation) {
    switch (orientation) {
    case 3: return 180;
    case 5: case 6: return 90;
    case 7: case 8: return 270;
    default: return 0;
    }
}

// Orientations 5 to 8 swap width and height.
bool transposes(int orientation) { return orientation >= 5; }

// The display width of a frame after its pixel aspect, within sane bounds.
int displayWidth(int width, AVRational sar) {
    // An unset aspect (0/1) means square pixels. Otherwise 1440 stored pixels at 4:3 are shown
    // 1920 wide; the clamp keeps an absurd ratio from making the picture more than eight times
    // wider or narrower.
    if (sar.num <= 0 || sar.den <= 0) return width;
    const double ratio = std::clamp(static_cast<double>(sar.num) / sar.den, 0.125, 8.0);
    return std::max(1, static_cast<int>(std::lround(width * ratio)));
}

// The decoded frame knows best, then the container, then the codec parameters. `frame` may be null
// when nothing was decoded, as in readVideoInfo.
AVRational aspectOf(const AVStream* stream, const AVFrame* frame) {
    if (frame != nullptr && frame->sample_aspect_ratio.num > 0) return frame->sample_aspect_ratio;
    if (stream->sample_aspect_ratio.num > 0) return stream->sample_aspect_ratio;
    return stream->codecpar->sample_aspect_ratio;
}

// FFmpeg's free functions take the address of a pointer and null it; here that is the deleter's
// own copy.
struct CodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScaleFree {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

// Estimates the decoder's memory before it is used. A 1920x1080 frame in 4:2:0 with 8 bits takes
// 3,110,400 bytes, times 18 frames about 56 MB; in an unknown format it counts 8 bytes a pixel,
// about 299 MB.
bool withinCaps(int width, int height, AVPixelFormat format, const VideoOptions& options) {
    if (width <= 0 || height <= 0) return false;
    const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    if (pixels > options.pixelCap) return false;
    int frameBytes = format == AV_PIX_FMT_NONE ? -1 : av_image_get_buffer_size(format, width, height, 1);
    // Unknown formats count as 16-bit samples of four planes.
    const std::uint64_t bytes = frameBytes > 0 ? static_cast<std::uint64_t>(frameBytes) : pixels * 8;
    return bytes * framesHeld <= options.memoryCap;
}

// Decodes from the key frame before the frame time up to the first frame at
// or after it; the last frame decoded when the clip ends first.
std::unique_ptr<AVFrame, FrameFree> decodeAt(Container& container, const VideoOptions& options, const Watch& watch) {
    AVStream* stream = container.stream();
    const AVCodecParameters* par = stream->codecpar;
    // Judged by the container's figures before a decoder exists, and again on each decoded frame,
    // whose real size may differ.
    if (!withinCaps(par->width, par->height, static_cast<AVPixelFormat>(par->format), options)) return nullptr;

    std::unique_ptr<AVCodecContext, CodecFree> codec(avcodec_alloc_context3(container.decoder()));
    if (!codec || avcodec_parameters_to_context(codec.get(), par) < 0) return nullptr;
    // More threads could hold more frames at once than framesHeld allows for.
    codec->thread_count = 1;
    codec->max_pixels = static_cast<std::int64_t>(std::min<std::uint64_t>(options.pixelCap, INT64_MAX));
    codec->pkt_timebase = stream->time_base;
    if (avcodec_open2(codec.get(), container.decoder(), nullptr) < 0) return nullptr;

    // A track's timestamps need not begin at zero, so the wanted time is counted from its start.
    const std::int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    // NaN and infinity become 0; the upper bound keeps the conversion to microseconds far from
    // overflow.
    const double seconds = std::isfinite(options.frameTime) ? std::clamp(options.frameTime, 0.0, 1.0e6) : 0.0;
    const std::int64_t target =
        start + av_rescale_q(std::llround(seconds * AV_TIME_BASE), AV_TIME_BASE_Q, stream->time_base);
    // Lands on a key frame at or before the target, since later frames can't be decoded without
    // it. At 0 seconds the file is already at its beginning.
    if (seconds > 0) av_seek_frame(container.format(), stream->index, target, AVSEEK_FLAG_BACKWARD);
    // The first frame decoded at or after this time is taken.
    const double before = std::isnan(options.toleranceBefore) ? seconds : std::clamp(options.toleranceBefore, 0.0, seconds);
    // With a time base of 1/90000 and start 0, a frame time of 10 s gives target 900,000, and a
    // tolerance of 2 s gives earliest 720,000. A NaN tolerance makes earliest equal start, so the
    // key frame found by the seek will normally do.
    const std::int64_t earliest =
        target - av_rescale_q(std::llround(before * AV_TIME_BASE), AV_TIME_BASE_Q, stream->time_base);

    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    // `frame` receives each decoded picture and `kept` holds the latest acceptable one, so there
    // is still a result when the clip ends before the wanted time.
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc()), kept(av_frame_alloc());
    if (!packet || !frame || !kept) return nullptr;
    bool haveFrame = false, done = false, draining = false;
    int decoded = 0, errors = 0;

    // Takes out every frame the decoder has ready. Returns 0 only once a frame is chosen (`done`),
    // else the decoder's negative code, where EAGAIN asks for more packets.
    auto receive = [&] {
        for (;;) {
            const int r = avcodec_receive_frame(codec.get(), frame.get());
            if (r < 0) return r;
            if (!withinCaps(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), options)) {
                av_frame_unref(frame.get());
                ++errors;
                continue;
            }
            // The old picture is released first, as moving a reference into a frame that still
            // holds one would leak it. The move leaves `frame` blank for the next round.
            av_frame_unref(kept.get());
            av_frame_move_ref(kept.get(), frame.get());
            haveFrame = true;
            const std::int64_t pts = kept->best_effort_timestamp;
            // A frame without a timestamp can't be compared and is taken at once. `decoded` rises
            // only for frames that are too early; the 1000th of them is taken as it is.
            if (pts == AV_NOPTS_VALUE || pts >= earliest || ++decoded >= maxDecodedFrames) {
                done = true;
                return 0;
            }
        }
    };

    while (!done && !watch.expired() && errors < maxDecodeErrors) {
        if (!draining) {
            const int r = av_read_frame(container.format(), packet.get());
            if (r < 0) {
                draining = true;
                // An empty packet tells the decoder that no more input follows, so it hands out
                // the frames it held back for reordering. A read error is treated like the end of
                // the file.
                avcodec_send_packet(codec.get(), nullptr);
            } else if (packet->stream_index != stream->index) {
                av_packet_unref(packet.get());
                continue;
            } else {
                const int sent = avcodec_send_packet(codec.get(), packet.get());
                // The decoder keeps its own reference to the data, so the packet can be emptied
                // for the next read.
                av_packet_unref(packet.get());
                if (sent < 0 && sent != AVERROR(EAGAIN)) ++errors;
            }
        }
        const int r = receive();
        if (draining && r < 0 && !done) break; // drained: the last frame stands
        // EAGAIN and end of stream are normal answers and don't count as errors.
        if (r < 0 && r != AVERROR(EAGAIN) && r != AVERROR_EOF) ++errors;
    }
    // After expiry even a frame already decoded is dropped.
    if (watch.expired() || !haveFrame) return nullptr;
    return kept;
}

// Source pixel of the stored frame for a pixel of the turned picture.
inline void sourceOf(int orientation, int x, int y, int w, int h, int& sx, int& sy) {
    // `w` and `h` are the stored size, `x` and `y` run over the turned picture. For orientation 6
    // and a stored 4x3 frame, pixel (0, 0) comes from (0, 2): the bottom left corner moves to the
    // top left, a clockwise quarter turn.
    switch (orientation) {
    case 2: sx = w - 1 - x; sy = y; break;
    case 3: sx = w - 1 - x; sy = h - 1 - y; break;
    case 4: sx = x; sy = h - 1 - y; break;
    case 5: sx = y; sy = x; break;
    case 6: sx = y; sy = h - 1 - x; break;
    case 7: sx = w - 1 - y; sy = h - 1 - x; break;
    case 8: sx = w - 1 - y; sy = x; break;
    default: sx = x; sy = y; break;
    }
}

// Pixel aspect is applied first, then the limit on the long side, then the turn. A 1440x1080 frame
// at 4:3 with orientation 6 is 1080x1920 upright; with maxPixelSize 256 it becomes 144x256, scaled
// as 256x144 before the turn.
std::optional<Image> toImage(const AVFrame* frame, const AVStream* stream, const VideoOptions& options) {
    const int orientation = orientationOf(stream);
    const int shownWidth = displayWidth(frame->width, aspectOf(stream, frame));
    const int uprightW = transposes(orientation) ? frame->height : shownWidth;
    const int uprightH = transposes(orientation) ? shownWidth : frame->height;
    double scale = 1.0;
    // Pictures are only made smaller here; a limit of 0 or less means none.
    if (options.maxPixelSize > 0 && std::max(uprightW, uprightH) > options.maxPixelSize)
        scale = static_cast<double>(options.maxPixelSize) / std::max(uprightW, uprightH);
    const int outW = std::max(1, static_cast<int>(std::lround(uprightW * scale)));
    const int outH = std::max(1, static_cast<int>(std::lround(uprightH * scale)));
    // Scaled size before turning.
    const int w = transposes(orientation) ? outH : outW;
    const int h = transposes(orientation) ? outW : outH;

    const auto format = static_cast<AVPixelFormat>(frame->format);
    // Averaging over areas suits shrinking; bicubic covers a picture that keeps or gains size,
    // such as one widened by its pixel aspect.
    const bool shrinking = w < frame->width || h < frame->height;
    std::unique_ptr<SwsContext, ScaleFree> sws(sws_getContext(frame->width, frame->height, format, w, h,
                                                              AV_PIX_FMT_BGRA, shrinking ? SWS_AREA : SWS_BICUBIC,
                                                              nullptr, nullptr, nullptr));
    if (!sws) return std::nullopt;
    int space = frame->colorspace;
    // Without a usable colour space in the frame the height decides: 720 lines and more count as
    // high definition (BT.709), fewer use the scaler's default.
    if (space == AVCOL_SPC_UNSPECIFIED || space == AVCOL_SPC_RGB) space = frame->height >= 720 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
    const bool fullRange = frame->color_range == AVCOL_RANGE_JPEG;
    // Source range follows the frame, output is full range; brightness 0 and 1 << 16 (1.0 in fixed
    // point) for contrast and saturation change nothing.
    sws_setColorspaceDetails(sws.get(), sws_getCoefficients(space), fullRange ? 1 : 0,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);

    // Rows padded for the scaler's vector stores.
    const int stride = (w * 4 + 63) & ~63;
    // A width of 100 needs 400 bytes a row and gets 448, the next multiple of 64; another 64 bytes
    // follow the last row.
    std::vector<std::uint8_t> scaled(static_cast<std::size_t>(stride) * static_cast<std::size_t>(h) + 64);
    // BGRA is packed, so only the first plane is used.
    std::uint8_t* dst[4] = {scaled.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {stride, 0, 0, 0};
    if (sws_scale(sws.get(), frame->data, frame->linesize, 0, frame->height, dst, dstStride) != h) return std::nullopt;

    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    const bool sourceAlpha = desc != nullptr && (desc->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
    Image image = Image::blank(outW, outH, false);
    bool anyTransparent = false;
    for (int y = 0; y < outH; ++y) {
        std::uint8_t* out = image.row(y);
        for (int x = 0; x < outW; ++x, out += 4) {
            int sx, sy;
            sourceOf(orientation, x, y, w, h, sx, sy);
            const std::uint8_t* p = scaled.data() + static_cast<std::size_t>(sy) * stride + static_cast<std::size_t>(sx) * 4;
            // For a format without alpha the scaler's fourth byte is ignored and the pixel counts
            // as opaque.
            const unsigned a = sourceAlpha ? p[3] : 255u;
            // Colours are multiplied by alpha, rounded: 200 at alpha 128 gives (25,600 + 127) /
            // 255 = 100.
            out[0] = static_cast<std::uint8_t>((p[0] * a + 127) / 255);
            out[1] = static_cast<std::uint8_t>((p[1] * a + 127) / 255);
            out[2] = static_cast<std::uint8_t>((p[2] * a + 127) / 255);
            out[3] = static_cast<std::uint8_t>(a);
            anyTransparent = anyTransparent || a < 255;
        }
    }
    // Set only when some pixel is really see-through, not merely because the format could carry
    // alpha.
    image.hasAlpha = anyTransparent;
    return image;
}

// The clock starts here, so opening and analysing use up the same time as decoding. A negative
// time-out acts as 0 and expires at once.
Watch watchFor(std::chrono::milliseconds timeout, std::stop_token stop) {
    return Watch{SteadyClock::now() + std::max(timeout, std::chrono::milliseconds(0)), std::move(stop)};
}

} // namespace

std::optional<VideoInfo> readVideoInfo(const std::string& path, std::chrono::milliseconds timeout, std::stop_token stop) {
    quietLibraries();
    const Watch watch = watchFor(timeout, std::move(stop));
    Container container;
    if (!container.open(path, watch, defaultVideoPixelCap)) return std::nullopt;
    const AVStream* stream = container.stream();
    const AVCodecParameters* par = stream->codecpar;
    // Even after analysis a track may have no known size.
    if (par->width <= 0 || par->height <= 0) return std::nullopt;
    const int orientation = orientationOf(stream);
    const int shown = displayWidth(par->width, aspectOf(stream, nullptr));
    VideoInfo info;
    // The size as shown: 1440x1080 at 4:3 with a quarter turn is reported as 1080x1920.
    info.width = transposes(orientation) ? par->height : shown;
    info.height = transposes(orientation) ? shown : par->height;
    info.rotation = rotationDegrees(orientation);
    const AVFormatContext* format = container.format();
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        info.duration = static_cast<double>(format->duration) / AV_TIME_BASE;
    else if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        info.duration = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    return info;
}

std::optional<MediaInfo> readMediaInfo(const std::string& path, std::chrono::milliseconds timeout, std::stop_token stop) {
    quietLibraries();
    const Watch watch = watchFor(timeout, std::move(stop));
    Container container;
    if (!container.openMedia(path, watch, defaultVideoPixelCap)) return std::nullopt;
    MediaInfo info;
    info.duration = container.duration();
    if (const AVStream* video = container.firstVideo()) {
        // Unlike in readVideoInfo these are the stored dimensions, without pixel aspect or turn. 0
        // means unknown.
        info.width = std::max(0, video->codecpar->width);
        info.height = std::max(0, video->codecpar->height);
    }
    return info;
}

std::optional<Image> videoFrame(const std::string& path, const VideoOptions& options, std::stop_token stop) {
    quietLibraries();
    const Watch watch = watchFor(options.timeout, std::move(stop));
    Container container;
    if (!container.open(path, watch, options.pixelCap)) return std::nullopt;
    const auto frame = decodeAt(container, options, watch);
    // The last look at the watch: toImage runs to its end without checking it.
    if (!frame || watch.expired()) return std::nullopt;
    return toImage(frame.get(), container.stream(), options);
}

} // namespace platform
