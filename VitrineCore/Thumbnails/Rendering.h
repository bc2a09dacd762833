// The renderers of file content that can crash, hang or run away (libvips,
// our PSD reader, libraw, librsvg, poppler, FFmpeg, the EPS renderer,
// Ghostscript, the embedded-preview and kept-thumbnail readers), as requests: each names one file and one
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
    epsPreview,  // the TIFF or metafile preview of a DOS EPS header
    postScript,  // an EPS drawn by Ghostscript on white paper
    // Facts rather than pictures, each answered in a form of its own (ContentReads).
    pdfFacts,        // page count and first media box
    mediaInfo,       // duration and stored track size of a video or sound file
    videoProbe,      // whether a video plays: its upright size and length
    imageProperties, // pixel size, colour model, profile, image count
    pdfPageCounted,  // page `page` as the preview window draws it, after the page count
};

// Whether the answer is a picture alone (the renderers'), not a form of its own.
constexpr bool answersPicture(Kind kind) { return kind <= Kind::postScript; }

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

// Why a renderer gave no picture. Only a file it cannot read is left to the
// next renderer of a chain: one that ran out of time or crashed would do no
// better with another, and costs that file's picture alone.
enum class Failure : std::uint8_t { unreadable, timedOut, crashed, cancelled };

struct Rendered {
    std::optional<platform::Image> picture;
    Failure failure = Failure::unreadable; // when there is no picture
    Rendered() = default;
    // A renderer that tells no more than its picture.
    Rendered(std::optional<platform::Image> p) : picture(std::move(p)) {}
    Rendered(std::nullopt_t) {}
    Rendered(Failure why) : failure(why) {}
    // Whether the next renderer of a chain may try the file.
    bool leavesFile() const { return !picture && failure == Failure::unreadable; }
};

// Address space one request may add to the helper's: the libraries' working
// memory and the pixels of the size asked, and never past memoryLimit. The
// pixels a decoder says it will hold get pixelMemoryFor: all of it but what
// the libraries keep for themselves.
inline constexpr std::uint64_t workingMemory = 1ull << 30;
inline constexpr std::uint64_t memoryLimit = 2ull << 30;
inline constexpr std::uint64_t librariesMemory = 256ull << 20;
std::uint64_t memoryFor(const Request& request);
std::uint64_t pixelMemoryFor(const Request& request);

std::vector<std::uint8_t> encode(const Request& request);
std::optional<Request> decodeRequest(std::span<const std::uint8_t> bytes);

// Runs the request in this process. Only the render helper does so for the
// program; benchmarks use it to compare.
std::optional<platform::Image> run(const Request& request, std::chrono::milliseconds timeout,
                                   std::stop_token stop = {});

// The render helper's side: readies the libraries without starting a
// thread; readies a child further before its request comes (threads
// allowed; the tests' helper does, so the sandbox is held to threads a
// child started before its request, while the program's children only
// wait); and answers one request (in its confined child).
void prepare();
void warm();
void answer(std::span<const std::uint8_t> request, platform::forkserver::Reply& reply);

// A picture as the helper sends it, and back from byte `from` of the reply
// on; nothing for a malformed answer.
void send(const platform::Image& image, platform::forkserver::Reply& reply);
std::optional<platform::Image> received(std::vector<std::uint8_t> reply, std::size_t from = 0);

} // namespace vitrine::render
