// The renderers of file content that can crash, hang or run away (libvips,
// our PSD reader, libraw, librsvg, poppler, FFmpeg, the EPS renderer, the
// embedded-preview and kept-thumbnail readers), as requests: each names one file and one
// renderer, runs in a render process of its own (RenderProcesses), and
// comes back as a picture or nothing. The readers of a file's facts (page
// count, duration, properties) are requests too; ContentReads has their answers.
#pragma once

#include "Platform/ForkServer.h"
#include "Platform/Image.h"
#include "VitrineCore/Embedded.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

namespace vitrine::render {

enum class Kind : std::uint8_t {
    picture = 1, // bitmap images, Photoshop files and camera RAW, by extension
    svg,
    pdfPage,     // page `page`, counted from 1
    video,       // the frame at one second
    eps,         // our own EPS renderer
    embedded,    // the preview stored in the file
    kept,        // the thumbnail a file keeps for the system's thumbnail service
    // Facts rather than pictures, each answered in a form of its own (ContentReads).
    pdfFacts,        // page count and first media box
    mediaInfo,       // duration and stored track size of a video or sound file
    videoProbe,      // whether a video plays: its upright size and length
    imageProperties, // pixel size, colour model, profile, image count
    pdfPageCounted,  // page `page` as the preview window draws it, after the page count
};

// Whether the answer is a picture alone (the renderers'), not a form of its own.
constexpr bool answersPicture(Kind kind) { return kind <= Kind::kept; }

struct Request {
    Kind kind = Kind::picture;
    std::string path;
    int size = 512;                   // the long side (at most, for pictures and frames)
    bool transparent = false;         // pdfPage: no paper behind the page
    std::optional<Embedded::Box> box; // embedded: the EPS aspect test's box
    // pdfPage: the page drawn; from the second on, on white with its sides
    // truncated, as the details column browses them.
    int page = 1;
    bool operator==(const Request&) const = default;
};

std::vector<std::uint8_t> encode(const Request& request);
std::optional<Request> decodeRequest(std::span<const std::uint8_t> bytes);

// Runs the request in this process. Only the render helper does so for the
// program; benchmarks use it to compare.
std::optional<platform::Image> run(const Request& request, std::chrono::milliseconds timeout,
                                   std::stop_token stop = {});

// The render helper's side: readies the libraries without starting a
// thread; readies a child further before its request comes (threads
// allowed); and answers one request (in its confined child).
void prepare();
void warm();
void answer(std::span<const std::uint8_t> request, platform::forkserver::Reply& reply);

// A picture as the helper sends it, and back from byte `from` of the reply
// on; nothing for a malformed answer.
void send(const platform::Image& image, platform::forkserver::Reply& reply);
std::optional<platform::Image> received(std::vector<std::uint8_t> reply, std::size_t from = 0);

} // namespace vitrine::render
