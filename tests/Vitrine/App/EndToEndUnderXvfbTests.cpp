// The real program as its users meet it, under a real X server with a
// private home, XDG folders and session bus, on a designer's generated home:
// a table of steps driven with xdotool and read back from the program's own
// state (its output lines, the settings file and the library through the
// core's reader), then a restart that finds the user's data kept.
#include "Platform/Settings.h"
#include "VitrineCore/Brand.h"
#include "VitrineCore/Library/Library.h"
#include "VitrineCore/Scanner.h"
#include "tests/Vitrine/support/ProgramProcess.h"
#include "tests/Vitrine/support/XWindows.h"
#include "tests/screenshots/DesignerLibrary.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using testing_support::eventually;
using testing_support::xdotool;

// One run of the program and everything the steps share across runs.
class Session {
public:
    Session() {
        env_.insert("QT_QPA_PLATFORM", "xcb");
        home = quorvane::screenshots::makeDesignerHome(root_.path("home"));
    }
    ~Session() {
        if (program_.state() != QProcess::NotRunning) {
            program_.kill();
            program_.waitForFinished(30'000);
        }
    }

    void start() {
        out_.clear();
        err_.clear();
        program_.setProcessEnvironment(env_);
        program_.start(QUORVANE_PROGRAM, QStringList{});
        ASSERT_TRUE(program_.waitForStarted(30'000));
        ASSERT_TRUE(waitFor([&] { return (window = testing_support::windowNamed("All files")).has_value(); }))
            << "no window titled \"All files\"";
    }

    // Waits for `done`, reading the program's output meanwhile.
    bool waitFor(const std::function<bool()>& done, std::chrono::seconds deadline = std::chrono::seconds(60)) {
        return eventually(
            [&] {
            out_ += program_.readAllStandardOutput();
            err_ += program_.readAllStandardError();
                QCoreApplication::processEvents();
                return done();
            },
            deadline);
    }
    bool printed(const QByteArray& line) {
        return waitFor([&] { return out_.contains(line + "\n") || err_.contains(line + "\n"); });
    }
    bool printedStart(const QByteArray& start) {
        return waitFor([&] { return out_.contains("\n" + start) || out_.startsWith(start); });
    }

    // Keys and text go to the window that has the input focus.
    void focusMain() { ASSERT_TRUE(xdotool({"windowfocus", "--sync", QString::number(*window)})); }
    void keys(const QStringList& names) {
        for (const QString& name : names) ASSERT_TRUE(xdotool({"key", "--clearmodifiers", name})) << name.toStdString();
    }
    // A click at a point of the main window. The pointer leaves it first:
    // a synced move to where it already is would wait for nothing.
    void click(int x, int y) {
        const QString at = QString::number(*window);
        ASSERT_TRUE(xdotool({"mousemove", "--window", at, QString::number(x + 40), QString::number(y + 40)}));
        ASSERT_TRUE(xdotool({"mousemove", "--sync", "--window", at, QString::number(x), QString::number(y), "click",
                             "1"}));
    }
    void type(const QString& text) { ASSERT_TRUE(xdotool({"type", "--delay", "20", text})); }
    std::vector<WId> windows() const { return testing_support::visibleWindowsOf(program_.processId()); }
    QString title() const { return testing_support::windowName(*window); }
    double picturesShown() const {
        return testing_support::colourful(QGuiApplication::primaryScreen()->grabWindow(*window).toImage());
    }

    // The strip of the file column's header, where the search field opens.
    QImage headerStrip() const {
        return QGuiApplication::primaryScreen()->grabWindow(*window, 260, 60, 720, 50).toImage();
    }
    // Find: waits for the field, since keys typed before it is up would reach the grid.
    void openSearch() {
        focusMain();
        const QImage before = headerStrip();
        keys({"ctrl+f"});
        ASSERT_TRUE(waitFor([&] { return headerStrip() != before; })) << "no search field";
    }

    // How light the sidebar's lower part is: the palette's veil darkens it.
    double sidebarLightness() const {
        const QImage image = QGuiApplication::primaryScreen()->grabWindow(*window).toImage();
        double sum = 0;
        int count = 0;
        for (int y = image.height() * 2 / 3; y < image.height() - 10; y += 6)
            for (int x = 10; x < 220; x += 6, ++count) sum += image.pixelColor(x, y).lightnessF() * 255;
        return count == 0 ? 0 : sum / count;
    }

    // The library as the core reads it; empty until the program made it.
    std::optional<vitrine::Library> library() const {
        const std::string dir = root_.path("XDG_DATA_HOME") + "/" + std::string(vitrine::Brand::bundleID);
        if (!fs::exists(dir + "/library.sqlite")) return std::nullopt;
        return std::optional<vitrine::Library>(std::in_place, dir);
    }
    std::optional<std::string> setting(const std::string& key) const {
        platform::Settings settings(root_.path("XDG_CONFIG_HOME") + "/co.vorlk.vitrine.json",
                                    platform::Settings::Mode::readOnly);
        return settings.stringValue(key);
    }
    const QProcessEnvironment& environment() const { return env_; }

    // SIGTERM: the quit path runs as for Quit.
    void terminate() {
        program_.terminate();
        ASSERT_TRUE(program_.waitForFinished(60'000));
        EXPECT_EQ(program_.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program_.exitCode(), 0);
    }

    quorvane::screenshots::DesignerHome home;
    std::optional<WId> window;
    std::string chosen; // the file the steps rate and tag

private:
    testing_support::TempDir root_;
    QProcessEnvironment env_ = testing_support::privateEnvironment(root_);
    QProcess program_;
    QByteArray out_, err_;
};

const std::string tag = "approved-print";
const std::string collection = "Print run";

bool has(const std::vector<vitrine::Item>& items, const std::string& path) {
    return std::ranges::any_of(items, [&](const vitrine::Item& i) { return i.path == path; });
}

struct Step {
    const char* name;
    std::function<void(Session&)> run;
};

// The steps in the order a user takes them; each leaves the program ready
// for the next.
const std::vector<Step> steps = {
    {"the first run indexes the home and leaves the code project out",
     [](Session& s) {
         s.start();
         std::vector<vitrine::Item> items;
         ASSERT_TRUE(s.waitFor([&] {
             const auto library = s.library();
             if (!library) return false;
             items = library->loadItems();
             return std::ranges::all_of(s.home.library.files, [&](const std::string& f) { return has(items, f); }) &&
                    std::ranges::all_of(s.home.personal, [&](const std::string& f) { return has(items, f); }) &&
                    std::ranges::any_of(library->skipped(), [&](const vitrine::Skipped& skipped) {
                        return skipped.path == s.home.codeProject &&
                               skipped.reason == vitrine::Skipped::Reason::codeProject;
                    });
         })) << items.size() << " items indexed";
         for (const std::string& file : s.home.codeFiles) EXPECT_FALSE(has(items, file)) << file;
     }},
    {"the ready first-run screen steps aside on Return and the grid fills with thumbnails",
     [](Session& s) {
         // The screen covers the grid and takes Return only once the library is ready.
         double share = 0;
         EXPECT_TRUE(s.waitFor([&] {
             if ((share = s.picturesShown()) > 0.08) return true;
             s.focusMain();
             s.keys({"Return"});
             return false;
         })) << "the grid shows too few pictures: " << share;
     }},
    {"a file is selected and rated",
     [](Session& s) {
         // A click on the first tile of the grid's second column, below the header, selects it
         // and gives the grid the keys.
         s.focusMain();
         s.click(590, 200);
         s.keys({"4"});
         ASSERT_TRUE(s.waitFor([&] {
             const auto library = s.library();
             if (!library) return false;
             for (const auto& [path, meta] : library->loadMeta())
                 if (meta.rating == 4) s.chosen = path;
             return !s.chosen.empty();
         })) << "no file got four stars";
     }},
    {"the file is tagged",
     [](Session& s) {
         s.keys({"t"});
         std::optional<WId> dialog;
         ASSERT_TRUE(s.waitFor([&] {
             const auto ids = testing_support::windowIds(
                 xdotool({"search", "--onlyvisible", "--name", "^Add tags to "}));
             if (!ids.empty()) dialog = ids.front();
             return dialog.has_value();
         })) << "no tag prompt";
         ASSERT_TRUE(xdotool({"windowfocus", "--sync", QString::number(*dialog)}));
         s.type(QString::fromStdString(tag));
         s.keys({"Return"});
         ASSERT_TRUE(s.waitFor([&] {
             const auto library = s.library();
             if (!library) return false;
             const auto meta = library->loadMeta();
             const auto found = meta.find(s.chosen);
             return found != meta.end() && std::ranges::count(found->second.tags, tag) == 1;
         })) << s.chosen << " has no tag " << tag;
     }},
    {"the file is added to a new collection from its menu",
     [](Session& s) {
         // The keyboard's menu key opens the selected tile's menu: five entries,
         // Rating, then Add to Collection, whose only entry is New Collection….
         s.focusMain();
         s.keys({"Menu", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Right", "Return"});
         std::optional<WId> dialog;
         ASSERT_TRUE(s.waitFor([&] {
             const auto ids =
                 testing_support::windowIds(xdotool({"search", "--onlyvisible", "--name", "^New collection with "}));
             if (!ids.empty()) dialog = ids.front();
             return dialog.has_value();
         })) << "no prompt for the new collection";
         ASSERT_TRUE(xdotool({"windowfocus", "--sync", QString::number(*dialog)}));
         s.type(QString::fromStdString(collection));
         s.keys({"Return"});
         ASSERT_TRUE(s.waitFor([&] {
             const auto library = s.library();
             return library && std::ranges::any_of(library->loadCollections(), [&](const vitrine::FileCollection& c) {
                        return c.name == collection && c.paths == std::vector<std::string>{s.chosen};
                    });
         })) << "no collection " << collection << " holding " << s.chosen;
     }},
    {"a search typed into the field filters the grid",
     [](Session& s) {
         s.openSearch();
         s.type("poster");
         s.keys({"Return"});
         EXPECT_TRUE(s.printedStart("search 'poster': ")) << "no search ran";
     }},
    {"the query's filter chip removes it",
     [](Session& s) {
         // The closed field leaves the query as the first chip, under the header.
         s.click(300, 125);
         // Typed into the reopened field, a word is the whole query only when
         // the chip took the old one away.
         s.openSearch();
         s.type("harbor");
         s.keys({"Return"});
         EXPECT_TRUE(s.printedStart("search 'harbor': ")) << "the old query stayed";
         // Esc in the reopened field clears the query: all files again.
         s.openSearch();
         s.keys({"Escape"});
         double share = 0;
         EXPECT_TRUE(s.waitFor([&] { return (share = s.picturesShown()) > 0.08; })) << share;
     }},
    {"the palette opens over the window, closes on Escape and acts on Return",
     [](Session& s) {
         s.focusMain();
         const double before = s.sidebarLightness();
         s.keys({"ctrl+k"});
         // Keys typed before the palette is up would reach the grid.
         ASSERT_TRUE(s.waitFor([&] { return s.sidebarLightness() < before - 12; })) << "no palette";
         s.type("harbor");
         s.keys({"Escape"});
         EXPECT_TRUE(s.waitFor([&] { return s.sidebarLightness() > before - 4; })) << "the palette stays";
         EXPECT_EQ(s.title(), "All files");

         // The tag typed and Return at once: no file or folder is named so,
         // so the tag's row leads and the grid shows the tag's files.
         s.keys({"ctrl+k"});
         ASSERT_TRUE(s.waitFor([&] { return s.sidebarLightness() < before - 12; })) << "no palette";
         s.type(QString::fromStdString(tag));
         s.keys({"Return"});
         EXPECT_TRUE(s.waitFor([&] { return s.title() == QString::fromStdString(tag); })) << s.title().toStdString();
         // Its chip, the first under the header, takes the tag away again.
         s.click(300, 125);
         EXPECT_TRUE(s.waitFor([&] { return s.title() == "All files"; })) << s.title().toStdString();
     }},
    {"the hot key shows the mini panel and hides it again",
     [](Session& s) {
         ASSERT_TRUE(s.printed("mini panel hotkey Ctrl+Alt+Super+G: registered"));
         const std::size_t before = s.windows().size();
         s.keys({"ctrl+alt+super+g"});
         EXPECT_TRUE(s.waitFor([&] { return s.windows().size() == before + 1; })) << "no mini panel";
         s.keys({"ctrl+alt+super+g"});
         EXPECT_TRUE(s.waitFor([&] { return s.windows().size() == before; })) << "the mini panel stays";
     }},
    {"a link from the connector selects a file",
     [](Session& s) {
         QProcess connector;
         connector.setProcessEnvironment(s.environment());
         connector.start(VITRINE_MCP_PROGRAM, {});
         ASSERT_TRUE(connector.waitForStarted());
         // A vector file: the connector leaves out pictures not yet checked for
         // explicit content, and the designer's personal files.
         const auto svg = std::ranges::find_if(s.home.library.files, [](const std::string& f) { return f.ends_with(".svg"); });
         ASSERT_NE(svg, s.home.library.files.end());
         const std::string file = *svg;
         connector.write(testing_support::showInVitrineCall(file));
         QByteArray answer;
         ASSERT_TRUE(testing_support::readUntil(connector, answer, "\n"));
         const auto result = nlohmann::json::parse(answer.left(answer.indexOf('\n')).toStdString())["result"];
         EXPECT_EQ(result["structuredContent"], nlohmann::json({{"shownIn", "vitrine"}})) << result.dump();
         connector.closeWriteChannel();
         EXPECT_TRUE(connector.waitForFinished(60'000));
         std::optional<std::string> shown;
         EXPECT_TRUE(s.waitFor([&] { return (shown = s.setting("lastLinkShow")) && shown->ends_with(" selected"); }))
             << "last link: " << shown.value_or("none");
     }},
    {"SIGTERM quits cleanly and backs up the user's data",
     [](Session& s) {
         s.terminate();
         const auto library = s.library();
         ASSERT_TRUE(library);
         std::error_code ec;
         EXPECT_FALSE(fs::is_empty(library->backupDirectory(), ec) || ec) << library->backupDirectory();
     }},
    {"after a restart the rating and the tag are still there",
     [](Session& s) {
         s.start();
         ASSERT_TRUE(s.printed("START on main"));
         const auto library = s.library();
         ASSERT_TRUE(library);
         const auto meta = library->loadMeta();
         const auto found = meta.find(s.chosen);
         ASSERT_NE(found, meta.end()) << s.chosen;
         EXPECT_EQ(found->second.rating, 4);
         EXPECT_EQ(found->second.tags, std::vector<std::string>{tag});
         EXPECT_TRUE(std::ranges::any_of(library->loadCollections(), [&](const vitrine::FileCollection& c) {
             return c.name == collection && c.paths == std::vector<std::string>{s.chosen};
         })) << "the collection is gone";
         s.terminate();
     }},
};

TEST(EndToEndUnderXvfb, ADesignersSessionFromTheFirstRunToARestart) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server: the test runs under xvfb-run";
    Session session;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.run(session);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

} // namespace
