/*
 * Turns one file's record into a tool answer. getFile works from the snapshot and the thumbnail
 * cache: it gathers the text line by line, then adds a JPEG picture when there is one. FileActions
 * goes through the desktop object instead, and a reveal or open that fails is thrown as a Failure.
 * The last resort of showInVitrine goes through run, so it shares the error text of a plain
 * reveal.
 */
#include "vitrine-mcp/FileTools.h"

#include "Platform/Base64.h"
#include "Platform/BoundedFile.h"
#include "Platform/ImageIO.h"
#include "VitrineCore/Brand.h"
#include "VitrineCore/Link.h"
#include "VitrineCore/ThumbCache.h"
#include "vitrine-mcp/Failure.h"
#include "vitrine-mcp/Records.h"
#include "vitrine-mcp/Server.h"

#include <span>

namespace vitrine::mcp {

namespace {

bool isPng(std::string_view bytes) { return bytes.starts_with("\x89PNG\r\n\x1a\n"); }

// Premultiplied pixels over white: c + (255 - a).
void overWhite(platform::Image& image) {
    for (int y = 0; y < image.height; ++y) {
        std::uint8_t* p = image.row(y);
        for (int x = 0; x < image.width; ++x, p += 4) {
            int rest = 255 - p[3];
            // A half-clear pixel with colour 100 and alpha 128 gives 100 + 127 = 227, and a fully
            // clear one gives 0 + 255, plain white. The cap keeps a colour larger than its alpha
            // from wrapping round in eight bits.
            for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(std::min(255, p[c] + rest));
            p[3] = 255;
        }
    }
    image.hasAlpha = false;
}

} // namespace

std::optional<std::string> thumbnailJpeg(const std::string& file) {
    auto bytes = platform::readWholeFile(file, maxThumbnailBytes);
    if (!bytes || bytes->empty()) return std::nullopt;
    // Bytes without the PNG signature are returned unchanged, so a stored JPEG is not compressed a
    // second time.
    if (!isPng(*bytes)) return bytes;
    // Sent as JPEG as the tool says, so a client never misreads the data.
    std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
    auto image = platform::decodeStoredPicture(data, platform::DecodeOptions{.maxPixelSize = 1024});
    if (!image) return std::nullopt;
    // Has to come before the encoding, because JPEG has no alpha channel to carry the
    // transparency.
    overWhite(*image);
    auto jpeg = platform::encodeJpeg(*image, 0.85);
    if (!jpeg) return std::nullopt;
    return std::string(jpeg->begin(), jpeg->end());
}

Json getFile(const Json& arguments, const Snapshot& snapshot) {
    const Rec& rec = record(arguments, snapshot);
    Json structured = describe(rec, snapshot);
    std::string text = line(rec, snapshot);
    const std::int64_t key = rec.item.thumbKey();
    if (auto meta = snapshot.meta.find(rec.item.path); meta != snapshot.meta.end() && !meta->second.note.empty())
        text += "\n  Note: " + escaped(meta->second.note);
    // A file with no stored colours has no mask; it counts as 0.
    const std::uint16_t* mask = snapshot.colors.find(key);
    if (auto names = colourNames(mask ? *mask : 0); !names.empty()) {
        text += "\n  Colours: ";
        for (std::size_t i = 0; i < names.size(); ++i) text += (i ? ", " : "") + names[i];
    }
    if (rec.item.cloud) text += "\n  Online-only in Google Drive: opening it downloads it.";

    auto wanted = arguments.find("thumbnail");
    // Only a real boolean false skips the picture. A missing value, null or the string "false"
    // still gets it. This early answer has no "thumbnail" member in its structured content, while
    // the full one sets it to true or false.
    if (wanted != arguments.end() && wanted->is_boolean() && !wanted->get<bool>())
        return Json{{"content", Json::array({Json{{"type", "text"}, {"text", std::move(text)}}})},
                    {"structuredContent", std::move(structured)}};

    std::optional<std::string> picture;
    // The cache file is read only for keys the snapshot lists in thumbOK. A listed file that can't
    // be read or converted ends the same way as an unlisted one, with the text note and no image.
    if (snapshot.thumbOK.contains(key)) picture = thumbnailJpeg(snapshot.thumbDir + "/" + ThumbCache::fileName(key));
    structured["thumbnail"] = picture.has_value();
    if (!picture)
        text += "\n  No thumbnail cached yet (" + std::string(Brand::name) + " makes one when the file is shown).";
    Json content = Json::array({Json{{"type", "text"}, {"text", std::move(text)}}});
    if (picture)
        content.push_back(Json{{"type", "image"}, {"data", platform::base64Encode(*picture)}, {"mimeType", "image/jpeg"}});
    return Json{{"content", std::move(content)}, {"structuredContent", std::move(structured)}};
}

Json FileActions::run(Action action, std::string_view phrase, const Rec& rec) {
    const std::string name = escaped(rec.item.name());
    platform::ChildExit exit = action == Action::reveal ? desktop_.reveal(rec.item.path) : desktop_.open(rec.item.path);
    if (!exit.ok())
        throw Failure(std::string("The system couldn't ") + (action == Action::reveal ? "reveal" : "open") + " " + name +
                      ".");
    return textResult("Done: " + std::string(phrase) + " " + name + ".");
}

Json FileActions::showInVitrine(const Rec& rec) {
    const std::string name = escaped(rec.item.name());
    const std::string product(Brand::name);
    const std::string link = links::showURL(rec.item.path);
    if (link.empty()) throw Failure("Couldn't make a link for " + name + ".");
    Json shown{{"shownIn", "vitrine"}};
    auto selected = [&] {
        Json result = textResult("Done: " + name + " is selected in " + product + ".");
        result["structuredContent"] = shown;
        return result;
    };
    // The running program takes the link on its socket, with no launcher between.
    if (!linkSocket_.empty() && platform::sendLine(linkSocket_, link, socketTimeout_)) return selected();
    // Reached when no socket is set or the line could not be sent. Once a handler is registered, a
    // failed open is an error and does not fall back to the file manager.
    if (desktop_.handlesScheme(Brand::urlScheme)) {
        if (!desktop_.open(link).ok()) throw Failure(product + " couldn't be opened for " + name + ".");
        return selected();
    }
    Json result = run(Action::reveal, "revealed in the file manager (" + product + " isn't installed)", rec);
    // Replaces "vitrine" with the value that tells the client the file was shown in the file
    // manager.
    result["structuredContent"] = Json{{"shownIn", "finder"}};
    return result;
}

} // namespace vitrine::mcp
