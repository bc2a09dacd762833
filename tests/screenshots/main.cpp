// Writes a picture of every scene in the light and the dark appearance:
//   quorvane-screenshots --out DIR [--only REGEX] [--list]
// `make screenshots` runs it under Xvfb; on the offscreen platform it also
// runs as a test. The program's settings and caches go to private folders
// under DIR, never the user's.
#include "tests/screenshots/DesignerLibrary.h"
#include "tests/screenshots/Screenshots.h"

#include "Vitrine/Platform/Look.h"
#include "Vitrine/Platform/Theme.h"
#include "Vitrine/Widgets/Motion.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QLocale>
#include <QRegularExpression>
#include <QTest>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace quorvane;

namespace quorvane::screenshots {
std::vector<Scene>& scenes() {
    static std::vector<Scene> all;
    return all;
}
} // namespace quorvane::screenshots

namespace {

struct Options {
    std::string out = "build/screenshots";
    std::string only;
    bool list = false;
};

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--out" && i + 1 < argc) o.out = argv[++i];
        else if (a == "--only" && i + 1 < argc) o.only = argv[++i];
        else if (a == "--list") o.list = true;
        else {
            std::fprintf(stderr, "usage: %s [--out DIR] [--only REGEX] [--list]\n", argv[0]);
            std::exit(2);
        }
    }
    return o;
}

// Before QApplication: XDG and home folders of its own, and the video
// backend the program uses.
std::string privateHome(const std::string& out) {
    const std::string home = fs::absolute(fs::path(out) / "home").string();
    fs::remove_all(home);
    for (const char* sub : {"config", "data", "cache", "runtime", "user"}) fs::create_directories(fs::path(home) / sub);
    ::chmod((home + "/runtime").c_str(), 0700);
    ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (home + "/runtime").c_str(), 1);
    // The program's own sources are the home folder's: an empty one.
    ::setenv("HOME", (home + "/user").c_str(), 1);
    ::setenv("QT_MEDIA_BACKEND", "ffmpeg", 1);
    return home;
}

// A picture of one colour means nothing was drawn.
bool drawnSomething(const QImage& img) {
    if (img.isNull()) return false;
    const QRgb first = img.pixel(0, 0);
    for (int y = 0; y < img.height(); y += 3)
        for (int x = 0; x < img.width(); x += 3)
            if (img.pixel(x, y) != first) return true;
    return false;
}

bool shoot(const screenshots::Scene& scene, screenshots::Context ctx, const std::string& out) {
    const char* word = ctx.appearance == Appearance::dark ? "dark" : "light";
    apply(ctx.appearance);
    QCoreApplication::processEvents();
    std::unique_ptr<QWidget> w = scene.build(ctx);
    if (!w) {
        std::fprintf(stderr, "%s: the scene made no widget\n", scene.name.c_str());
        return false;
    }
    w->setWindowTitle(QString::fromStdString(scene.name));
    w->resize(scene.size);
    w->show();
    if (!QTest::qWaitForWindowExposed(w.get(), 5000))
        std::fprintf(stderr, "%s: the window was not shown in time\n", scene.name.c_str());
    if (scene.ready) {
        QDeadlineTimer deadline(20000);
        while (!scene.ready(*w) && !deadline.hasExpired()) QTest::qWait(20);
        if (!scene.ready(*w)) std::fprintf(stderr, "%s: not ready after 20 s; taken as it is\n", scene.name.c_str());
    }
    // Posted layout and palette events, then one more turn for repaints.
    QCoreApplication::processEvents();
    QTest::qWait(50);
    const QImage img = w->grab().toImage();
    const std::string file = (fs::path(out) / (scene.name + "-" + word + ".png")).string();
    if (!drawnSomething(img) || !img.save(QString::fromStdString(file), "PNG")) {
        std::fprintf(stderr, "%s: no picture written\n", file.c_str());
        return false;
    }
    std::printf("%s\n", file.c_str());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const Options opt = parse(argc, argv);
    fs::create_directories(opt.out);
    const std::string home = privateHome(opt.out);
    QApplication app(argc, argv);
    installLook();
    // Pictures of states, not of motion: a fade caught halfway is no state.
    setReducedMotion(true);
    // Pictures read in English wherever the machine has no language set.
    if (QLocale::system().language() == QLocale::C) QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    const QRegularExpression only(QString::fromStdString(opt.only));
    std::vector<const screenshots::Scene*> chosen;
    for (const screenshots::Scene& s : screenshots::scenes())
        if (only.match(QString::fromStdString(s.name)).hasMatch()) chosen.push_back(&s);
    if (opt.list) {
        for (const auto* s : chosen) std::printf("%s\n", s->name.c_str());
        return 0;
    }
    if (chosen.empty()) {
        std::fprintf(stderr, "no scene matches \"%s\"\n", opt.only.c_str());
        return 1;
    }

    const screenshots::DesignerLibrary lib = screenshots::makeDesignerLibrary(opt.out);
    for (const std::string& note : lib.notes) std::fprintf(stderr, "library: %s\n", note.c_str());

    int failed = 0;
    for (const auto* s : chosen)
        for (const Appearance a : {Appearance::light, Appearance::dark})
            if (!shoot(*s, {lib.root, home, a}, opt.out)) ++failed;
    return failed == 0 ? 0 : 1;
}
