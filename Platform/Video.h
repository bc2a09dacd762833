// Video frames, duration and track size through FFmpeg, for local files only
// (and the duration of sound files, for the details):
// one file read through our own I/O, single-file container formats, nothing
// else opened, and a deadline and a stop token checked throughout.
#pragma once

#include "Platform/Image.h"

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

namespace platform {

// Frames larger than this many pixels are refused before decoding (8K is
// 33 megapixels; this leaves room for odd aspect ratios).
inline constexpr std::uint64_t defaultVideoPixelCap = 8192ull * 8192ull;
// Refused before decoding when the frames a decoder may hold would need more.
inline constexpr std::uint64_t defaultVideoMemoryCap = 1024ull * 1024ull * 1024ull;

struct VideoOptions {
    // Stream time of the frame, seconds from the start; a shorter clip gives
    // its last frame.
    double frameTime = 1.0;
    // How much earlier than frameTime a frame may be: by default any, so the
    // key frame at or before it is taken without decoding up to the time; 0
    // decodes up to the exact frame.
    double toleranceBefore = std::numeric_limits<double>::infinity();
    // Longest side of the picture; a larger frame is scaled down, a smaller one kept.
    int maxPixelSize = 512;
    std::chrono::milliseconds timeout{15000};
    std::uint64_t pixelCap = defaultVideoPixelCap;
    std::uint64_t memoryCap = defaultVideoMemoryCap;
};

struct VideoInfo {
    double duration = 0; // seconds; 0 when unknown
    int width = 0;       // display size of the video track, turned upright
    int height = 0;
    int rotation = 0;    // clockwise quarter turns applied to the stored frames: 0, 90, 180, 270
    bool operator==(const VideoInfo&) const = default;
};

// Duration and upright track size of the first video track; nothing for a
// damaged, unsupported or audio-only file, or past the time-out / on a stop.
std::optional<VideoInfo> readVideoInfo(const std::string& path,
                                       std::chrono::milliseconds timeout = std::chrono::milliseconds(15000),
                                       std::stop_token stop = {});

// What a file's details show of a video or sound file.
struct MediaInfo {
    std::optional<double> duration; // seconds
    int width = 0;                  // the first video track as stored (its turn not applied); 0 without one
    int height = 0;
    bool operator==(const MediaInfo&) const = default;
};

// Duration and first video track of a video or sound file (WAV, MP3, AIFF
// and the containers above); attached pictures such as cover art are no
// track. Nothing for a file that does not open, or past the time-out / on a stop.
std::optional<MediaInfo> readMediaInfo(const std::string& path,
                                       std::chrono::milliseconds timeout = std::chrono::milliseconds(15000),
                                       std::stop_token stop = {});

// The frame at options.frameTime, upright (display rotation and mirroring
// applied, pixel aspect honoured), scaled to fit maxPixelSize, as
// premultiplied BGRA. Nothing on any failure; never throws.
std::optional<Image> videoFrame(const std::string& path, const VideoOptions& options = {},
                                std::stop_token stop = {});

// The first bytes of a file that a player with every demuxer would probe
// (and that namesOtherMedia looks at).
inline constexpr std::size_t mediaHeadBytes = 4096;

// Whether a file's first bytes are no self-contained video for a player that
// probes with every demuxer: a playlist or manifest through which it would
// open other files or network streams (HLS "#EXTM3U", "ffconcat", an SDP
// session, DASH and IMF XML), found before the first NUL byte where those
// demuxers look, or a head of plain text, which no container has.
bool namesOtherMedia(std::span<const std::uint8_t> head);

} // namespace platform
