/*
 * Makes a designer's folders on disk as sample data and reads such folders back as library items.
 * Pictures are painted with Qt, PDF and PSD files come from the fixture builders, SVG, EPS and OBJ
 * files are written as text, and the video is left to the ffmpeg command. Each file passes through
 * a Maker, which creates its folder, writes it, then dates and records it, so the order of calls
 * decides which file is newest. Sizes, colours and seeds are fixed, while the dates count back
 * from the moment of the run. libraryItems works from the disk alone and does not need the Maker's
 * records.
 */
#include "tests/screenshots/DesignerLibrary.h"

#include "tests/fixtures/PdfBuilder.h"
#include "tests/fixtures/PsdBuilder.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QStandardPaths>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <utility>

namespace fs = std::filesystem;

namespace quorvane::screenshots {

namespace {

// Writes files into one DesignerLibrary and keeps its list. It holds a reference, so the library
// must outlive it, and root must be set before the first file is made. The length of the list also
// serves as the clock for file dates, so every new Maker on an empty library starts again from
// now.
class Maker {
public:
    explicit Maker(DesignerLibrary& lib) : lib_(lib) {}

    // Turns a path relative to the root into a full one and creates the folders above it, but not
    // the file.
    std::string path(const std::string& rel) {
        const fs::path p = fs::path(lib_.root) / rel;
        fs::create_directories(p.parent_path());
        return p.string();
    }

    // The last step for every file, called once it is written and closed. The writers do not look
    // at the result of their own save, so this check is what turns a file that never appeared into
    // an exception.
    void done(const std::string& p) {
        if (!fs::exists(p)) throw std::runtime_error("could not make " + p);
        // Newest first in the order made, a day and a half apart.
        const auto age = std::chrono::hours(36) * static_cast<int>(lib_.files.size());
        // The age is taken before the file joins the list: the first gets 0 hours, the third 72.
        // Writing to the file after this would make it new again.
        fs::last_write_time(p, fs::file_time_type::clock::now() - age);
        lib_.files.push_back(p);
    }

    void picture(const std::string& rel, const QImage& image, const char* format) {
        const std::string p = path(rel);
        image.save(QString::fromStdString(p), format, 90);
        done(p);
    }

    void bytes(const std::string& rel, const std::string& data) {
        const std::string p = path(rel);
        // The stream is a temporary that closes at the end of this statement, so all bytes are on
        // disk before done() sets the date. Binary mode keeps the data as given.
        std::ofstream(p, std::ios::binary) << data;
        done(p);
    }

    // The one file that may be absent: without ffmpeg, or when it fails, a note is left and the
    // run goes on. Nothing is recorded then, so each later file comes out 36 hours younger.
    void video(const std::string& rel, const QString& source) {
        const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
        if (ffmpeg.isEmpty()) {
            lib_.notes.push_back("no video: the ffmpeg command is not installed");
            return;
        }
        const std::string p = path(rel);
        // Waits for the command to end. The arguments go as a list with no shell between, so
        // spaces in the path need no quoting. A negative result, for a command that crashed or
        // could not start, also counts as failure.
        const int rc = QProcess::execute(ffmpeg, {"-v", "error", "-y", "-f", "lavfi", "-i", source, "-c:v", "libx264",
                                                  "-pix_fmt", "yuv420p", QString::fromStdString(p)});
        if (rc != 0) {
            lib_.notes.push_back("no video: ffmpeg failed on " + rel);
            return;
        }
        done(p);
    }

private:
    DesignerLibrary& lib_;
};

QImage canvas(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it must be cleared before painting. Clearing to
    // transparent is also what leaves the logo's corners see-through.
    img.fill(Qt::transparent);
    return img;
}

// A poster: a diagonal gradient, a large disc and a bold title.
QImage poster(int w, int h, QColor from, QColor to, const QString& title) {
    QImage img = canvas(w, h);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    p.fillRect(img.rect(), g);
    p.setBrush(QColor(255, 255, 255, 60));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(w * 0.68, h * 0.38), w * 0.3, w * 0.3);
    QFont f("DejaVu Sans");
    f.setBold(true);
    // Pixels, not points, keep the title the same at any screen density. A width of 800 gives 88;
    // the floor of 12 is for very small posters.
    f.setPixelSize(std::max(12, w / 9));
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(w * 0.08, h * 0.62, w * 0.84, h * 0.3), Qt::AlignLeft | Qt::TextWordWrap, title);
    return img;
}

// A landscape photograph: sky, sun, two ranges of hills and water.
QImage photo(int w, int h, int seed) {
    QImage img = canvas(w, h);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Each seed gives its own colours, and the same ones each time: seed 11 gives 517 % 360 = 157.
    // The hills and water are fixed turns away from this hue.
    const int hue = (seed * 47) % 360;
    QLinearGradient sky(0, 0, 0, h * 0.6);
    sky.setColorAt(0, QColor::fromHsv(hue, 90, 235));
    sky.setColorAt(1, QColor::fromHsv((hue + 30) % 360, 60, 255));
    p.fillRect(img.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 240, 200));
    // The seed also places the sun, from 0.2 to 0.6 of the width: seed 3 puts it in the middle.
    p.drawEllipse(QPointF(w * (0.2 + 0.1 * (seed % 5)), h * 0.25), h * 0.08, h * 0.08);
    // The far range is drawn first, at half the height, and the nearer one over its foot at 0.62,
    // darker by 50.
    for (int range = 0; range < 2; ++range) {
        QPainterPath hills;
        const double base = h * (0.5 + 0.12 * range);
        hills.moveTo(0, h);
        // The step is at least 1, since w / 40 is 0 for widths below 40 and the loop would never
        // end.
        for (int x = 0; x <= w; x += std::max(1, w / 40))
            hills.lineTo(x, base - h * 0.08 * std::sin(x * 0.01 * (range + 1) + seed) -
                                h * 0.04 * std::sin(x * 0.037 + seed * 2));
        hills.lineTo(w, h);
        p.setBrush(QColor::fromHsv((hue + 120) % 360, 120, 150 - 50 * range));
        p.drawPath(hills);
    }
    // Painted last and slightly transparent, so the hills show faintly through the water.
    p.setBrush(QColor::fromHsv((hue + 190) % 360, 110, 170, 220));
    p.drawRect(QRectF(0, h * 0.82, w, h * 0.18));
    return img;
}

// A logo on transparency.
QImage logo(int side, QColor colour) {
    QImage img = canvas(side, side);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(side * 0.1, side * 0.1, side * 0.8, side * 0.8), side * 0.22, side * 0.22);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(side * 0.5, side * 0.5), side * 0.2, side * 0.2);
    return img;
}

// Both texts are inserted as they are, so they must hold no quotes, angle brackets or ampersands.
std::string svgMark(const std::string& colour, const std::string& word) {
    return "<svg xmlns='http://www.w3.org/2000/svg' width='480' height='240' viewBox='0 0 480 240'>"
           "<rect width='480' height='240' rx='24' fill='#f7f3ea'/>"
           "<circle cx='120' cy='120' r='72' fill='" + colour + "'/>"
           "<path d='M84 150 L120 78 L156 150 Z' fill='#ffffff'/>"
           "<text x='220' y='136' font-family='DejaVu Sans' font-size='44' font-weight='bold' fill='#222'>" + word +
           "</text></svg>";
}

// One page drawn with PDF operators: rg sets the fill colour, re adds a rectangle and f fills it.
// The colour is three numbers from 0 to 1 with spaces between. PDF measures from the bottom left,
// so the large block sits low with two bars above it: on a height of 842 it ends near 415, and the
// bars start near 463 and 522.
fixtures::PdfPageSpec pdfSheet(double w, double h, const std::string& colour) {
    return {w, h, 0,
            colour + " rg 36 36 " + std::to_string(w - 72) + " " + std::to_string(h * 0.45) + " re f 0.1 0.1 0.1 rg 36 " +
                std::to_string(h * 0.55) + " " + std::to_string(w * 0.6) + " 18 re f 0.5 0.5 0.5 rg 36 " +
                std::to_string(h * 0.62) + " " + std::to_string(w * 0.4) + " 10 re f"};
}

// A landscape guide of many pages, each with its own colour band.
std::string brandBook(int pages) {
    std::vector<fixtures::PdfPageSpec> sheets;
    for (int i = 0; i < pages; ++i) {
        // The cast comes before the division, which would otherwise give 0 for every page. Of 13
        // pages the seventh gets 6 / 13 = 0.46, and so the colour 0.53 0.61 0.57.
        const double hue = static_cast<double>(i) / pages;
        const std::string colour = std::to_string(0.25 + 0.6 * hue) + " " + std::to_string(0.45 + 0.3 * (1 - hue)) +
                                   " " + std::to_string(0.8 - 0.5 * hue);
        // The third page is a poster turned upright by its rotation.
        sheets.push_back({842, 595, i == 2 ? 90 : 0,
                        colour + " rg 0 0 842 595 re f 1 1 1 rg 60 360 420 40 re f 60 300 300 18 re f 0.1 0.1 0.1 rg "
                                 "560 60 220 220 re f"});
    }
    return fixtures::pdfDocument(sheets);
}
std::string pdfPage(double w, double h, const std::string& colour) { return fixtures::pdfDocument({pdfSheet(w, h, colour)}); }

std::string psd(int w, int h) {
    fixtures::PsdPicture pic;
    pic.width = w;
    pic.height = h;
    pic.packBits = true;
    // Gives one channel's value at one pixel, with c 0 for red, 1 for green and the rest blue.
    // Width and height are captured by value, so the function does not depend on this call's
    // arguments.
    pic.value = [w, h](int c, int x, int y) -> std::uint32_t {
        const int r = 40 + 180 * x / w, g = 90 + 120 * y / h, b = 160 + (x * y) % 60;
        const bool label = x > w / 5 && x < w * 4 / 5 && y > h / 3 && y < h * 2 / 3;
        const int v = c == 0 ? r : c == 1 ? g : b;
        // The label inverts and flattens the gradient into a pale area: a red of 130 becomes 250 -
        // 16 = 234. Values stay between 40 and 250, within a byte.
        return static_cast<std::uint32_t>(label ? 250 - v / 8 : v);
    };
    const auto b = fixtures::buildPsd(pic);
    return {b.begin(), b.end()};
}

// A badge as a print shop's EPS holds it: plain PostScript, no preview.
std::string epsBadge() {
    return "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 300 200\n%%EndComments\n"
           "0.18 0.56 0.41 setrgbcolor 0 0 300 200 rectfill\n"
           "0.98 0.95 0.88 setrgbcolor 150 100 70 0 360 arc fill\n"
           "0.88 0.48 0.14 setrgbcolor newpath 110 70 moveto 150 140 lineto 190 70 lineto closepath fill\n"
           "showpage\n%%EOF\n";
}

// A tapered cup as a Wavefront model: a ring of quads and a base.
std::string cupModel() {
    constexpr int sides = 24;
    std::string obj = "# cup\n";
    // Two rings of 24 points: the narrow foot gets vertices 1 to 24 and the wider rim 25 to 48, as
    // OBJ counts from 1.
    for (const auto& [radius, height] : {std::pair{0.7, 0.0}, std::pair{1.0, 1.8}})
        for (int i = 0; i < sides; ++i) {
            const double a = 2 * M_PI * i / sides;
            obj += "v " + std::to_string(radius * std::cos(a)) + " " + std::to_string(height) + " " +
                   std::to_string(radius * std::sin(a)) + "\n";
        }
    for (int i = 0; i < sides; ++i) {
        // Wraps round to close the ring: the last quad is 24 1 25 48.
        const int next = (i + 1) % sides;
        obj += "f " + std::to_string(i + 1) + " " + std::to_string(next + 1) + " " +
               std::to_string(sides + next + 1) + " " + std::to_string(sides + i + 1) + "\n";
    }
    obj += "f";
    // The base runs backwards so that the edges it shares with the sides go the opposite way,
    // which keeps the winding consistent. The rim has no face, so the cup is open.
    for (int i = sides; i > 0; --i) obj += " " + std::to_string(i);
    return obj + "\n";
}

} // namespace

// Deletes any "Studio Nord" folder under parent before building, so nothing is left from an
// earlier run; parent must not hold one worth keeping. With the video there are 19 files, the
// oldest dated 27 days back.
DesignerLibrary makeDesignerLibrary(const std::string& parent) {
    DesignerLibrary lib;
    lib.root = (fs::path(parent) / "Studio Nord").string();
    fs::remove_all(lib.root);
    fs::create_directories(lib.root);
    Maker m(lib);

    m.picture("Clients/Acme Outdoor/Campaign 2024/hero-summit.jpg", photo(1600, 1000, 1), "JPG");
    m.picture("Clients/Acme Outdoor/Campaign 2024/poster-A2.jpg",
              poster(800, 1130, QColor(0xE0, 0x7B, 0x24), QColor(0xDB, 0x44, 0x37), "Go further"), "JPG");
    m.bytes("Clients/Acme Outdoor/Campaign 2024/flyer-print.pdf", pdfPage(420, 595, "0.88 0.48 0.14"));
    m.bytes("Clients/Acme Outdoor/Brand/acme-mark.svg", svgMark("#2f8f68", "ACME"));
    m.picture("Clients/Acme Outdoor/Brand/acme-app-icon.png", logo(512, QColor(0x2F, 0x8F, 0x68)), "PNG");
    m.bytes("Clients/Acme Outdoor/Brand/acme-badge.eps", epsBadge());
    m.bytes("Clients/Harbor Coffee/Packaging/label-front.psd", psd(600, 400));
    m.bytes("Clients/Harbor Coffee/Packaging/cup-model.obj", cupModel());
    m.picture("Clients/Harbor Coffee/Packaging/bag-mockup.jpg",
              poster(900, 900, QColor(0x3A, 0x2A, 0x20), QColor(0x9A, 0x6A, 0x40), "Harbor Roast"), "JPG");
    // A menu of three pages.
    m.bytes("Clients/Harbor Coffee/Menu/menu-spring.pdf",
            fixtures::pdfDocument({pdfSheet(595, 842, "0.23 0.48 0.86"), pdfSheet(595, 842, "0.86 0.56 0.23"),
                                pdfSheet(595, 842, "0.35 0.66 0.42")}));
    m.bytes("Clients/Harbor Coffee/Brand/harbor-wordmark.svg", svgMark("#3a7bdc", "HARBOR"));
    m.bytes("Clients/Harbor Coffee/Brand/brand-book.pdf", brandBook(13));
    m.video("Motion/teaser-loop.mp4", "testsrc2=s=640x360:r=25:d=3");
    // Seeds 3 to 6 give four different views, landscape and portrait by turns, named IMG_0412 to
    // IMG_0415.
    for (int i = 0; i < 4; ++i)
        m.picture("Photography/2024-05 Harbor shoot/IMG_04" + std::to_string(12 + i) + ".jpg",
                  photo(i % 2 ? 900 : 1400, i % 2 ? 1200 : 933, 3 + i), "JPG");
    m.bytes("Type/specimen-sans.pdf", pdfPage(842, 595, "0.49 0.31 0.88"));
    // Both the file name and the title look like markup. QPainter draws the title's tags as plain
    // characters, so they are visible in the picture itself.
    m.picture("Personal/<img src=x> moodboard.png",
              poster(600, 400, QColor(0x7C, 0x4F, 0xE0), QColor(0x3A, 0x7B, 0xDC), "<b>not bold</b>"), "PNG");
    return lib;
}

// Adds a family folder and a small code project around the library. Only the library's folder is
// cleared first; files in the other two are overwritten in place. Each of the three has its own
// Maker, so their dates overlap, each set starting from now.
DesignerHome makeDesignerHome(const std::string& home) {
    DesignerHome made;
    made.library = makeDesignerLibrary((fs::path(home) / "Documents").string());
    DesignerLibrary personal;
    personal.root = (fs::path(home) / "Desktop" / "Family").string();
    Maker photos(personal);
    for (int i = 0; i < 3; ++i)
        photos.picture("IMG_20" + std::to_string(41 + i) + ".jpg", photo(1200, 900, 11 + i), "JPG");
    made.personal = personal.files;

    DesignerLibrary code;
    code.root = (fs::path(home) / "Documents" / "Code" / "landing-site").string();
    Maker project(code);
    project.bytes("package.json", R"({"name": "landing-site", "version": "1.0.0", "private": true})");
    project.bytes("src/main.js", "export const hello = () => 'hello';\n");
    project.picture("public/hero.png", poster(800, 500, QColor(0x20, 0x90, 0xC0), QColor(0x10, 0x40, 0x80), "Landing"),
                    "PNG");
    project.bytes("public/logo.svg", svgMark("#d04040", "SITE"));
    made.codeProject = code.root;
    made.codeFiles = code.files;
    return made;
}

vitrine::Item libraryItem(const fs::path& path, std::int64_t id) {
    vitrine::Item it;
    it.id = id;
    it.path = path.string();
    struct stat st {};
    // If the file cannot be read here, size and mtime keep the item's defaults and the item is
    // still returned.
    if (::stat(it.path.c_str(), &st) == 0) {
        it.size = st.st_size;
        it.mtime = st.st_mtime;
    }
    std::string ext = path.extension().string();
    // extension() includes the dot, so "a.JPG" gives ".JPG" and ends as "jpg". A name without an
    // extension stays empty.
    if (!ext.empty()) ext.erase(0, 1);
    // The parameter is unsigned char because tolower is undefined for the negative values a plain
    // char can hold.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    it.kind = vitrine::kinds::forExtension(ext).value_or(vitrine::Kind::document);
    return it;
}

std::vector<vitrine::Item> libraryItems(const std::string& root) {
    std::vector<vitrine::Item> items;
    // Ids count from 0 in the order the folders are walked, which the standard leaves open, so
    // they say nothing about age or place in the sorted result.
    for (const auto& entry : fs::recursive_directory_iterator(fs::absolute(root)))
        if (entry.is_regular_file()) items.push_back(libraryItem(entry.path(), static_cast<std::int64_t>(items.size())));
    // Times are whole seconds, so ties can occur; the stable sort leaves them in the order of the
    // walk.
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.mtime > b.mtime; });
    return items;
}

} // namespace quorvane::screenshots
