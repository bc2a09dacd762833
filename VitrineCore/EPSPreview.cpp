/*
 * Reads an EPS file's size from its header comments, compares a picture's aspect with that size,
 * and finds exported copies of the artwork on disk. The search for copies lists the parent folder
 * once, then probes candidate paths in order of preference.
 */
#include "VitrineCore/EPSPreview.h"

#include "Platform/Text.h"
#include "VitrineCore/EPSRender/Render.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace vitrine::EPSPreview {

std::optional<Embedded::Box> boundingBox(const Embedded::File& file) {
    const auto bytes = file.read(0, std::min<std::int64_t>(file.size(), EPSRender::limits::headerBytes));
    if (!bytes) return std::nullopt;
    // The header may hold arbitrary bytes, so it is made valid UTF-8 before it is parsed as text.
    const std::string text =
        platform::validUtf8(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    const auto box = EPSRender::boundingBox(text, INFINITY);
    if (!box) return std::nullopt;
    return Embedded::Box{box->width, box->height};
}

std::optional<Embedded::Box> boundingBox(const std::string& path) {
    const auto file = Embedded::File::open(path);
    if (!file) return std::nullopt;
    return boundingBox(*file);
}

bool fits(const platform::Image& image, const std::optional<Embedded::Box>& box, double tolerance) {
    if (!box || image.width < 1 || image.height < 1) return true;
    const double r = (static_cast<double>(image.width) / image.height) / (box->width / box->height);
    // The bounds are reciprocal, so too wide and too tall are judged alike. A tolerance of 0.25
    // allows ratios from 0.8 to 1.25: for a square box, a 120 by 100 picture passes and a 130 by
    // 100 one fails.
    return r >= 1 / (1 + tolerance) && r <= 1 + tolerance;
}

std::vector<std::string> siblings(const std::string& epsPath) {
    namespace fs = std::filesystem;
    const fs::path eps(epsPath);
    const std::string base = eps.stem().string();
    const fs::path folder = eps.parent_path();
    const fs::path parent = folder.parent_path();

    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    // A listing that fails, even midway, is dropped whole, which leaves only the EPS file's own
    // folder to try. A bare file name ends up here too, as its parent path is empty.
    if (ec) names.clear();

    std::vector<std::string> out;
    std::vector<std::string> folded; // the result, lower-cased, for the duplicate test
    const auto upper = [](std::string s) {
        for (char& ch : s) ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 32 : ch);
        return s;
    };
    // The format order is the ranking: every PNG found comes before any SVG, whichever folder
    // holds it.
    for (const std::string_view format : {"png", "svg", "pdf", "jpg", "jpeg"}) {
        std::vector<fs::path> folders{folder};
        for (const std::string& name : names) {
            const std::string lower = platform::lowerText(name);
            // JPG files are also looked for in a folder named "jpeg".
            if (lower == format || (format == "jpg" && lower == "jpeg")) folders.push_back(parent / name);
        }
        // For art/eps/logo.eps this tries art/eps/logo.png, then art/eps/logo.PNG, then the same
        // two names in a folder such as art/PNG.
        for (const fs::path& dir : folders)
            for (const std::string& ext : {std::string(format), upper(std::string(format))}) {
                const std::string candidate = (dir / (base + "." + ext)).string();
                // Only a file as it lies there: a link could name anything on
                // the machine, and a FIFO or device would block its reader.
                struct stat st{};
                if (::lstat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
                std::string key = platform::lowerText(candidate);
                // On a volume that ignores case, both spellings of the extension reach the same
                // file, so the lower-cased path decides and the first spelling found is kept.
                if (std::find(folded.begin(), folded.end(), key) != folded.end()) continue;
                folded.push_back(std::move(key));
                out.push_back(candidate);
            }
    }
    return out;
}

} // namespace vitrine::EPSPreview
