// The desktop program over a library of 200,000 files, started as its main
// starts it, in a process of its own: from the process's start to the first
// grid painted with tiles, the resident memory then and once the start's
// work has settled, and each keystroke of a search typed into the model to
// the grid painted with its items, less the typing wait. Offscreen unless
// QT_QPA_PLATFORM names another platform.
#include "bench/DesignerLibrary.h"
#include "Platform/Memory.h"
#include "Platform/Text.h"
#include "Vitrine/Grid/GridController.h"
#include "Vitrine/Grid/GridView.h"
#include "Vitrine/Model/AppModel.h"
#include "Vitrine/App/Program.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int itemCount = 200'000;
constexpr double typingWaitMs = 160; // the model's wait after a keystroke in a non-empty search
const std::string typed = "brochure";

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point from) { return std::chrono::duration<double, std::milli>(Clock::now() - from).count(); }

// Milliseconds since the kernel started this process.
double msSinceProcessStart() {
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command's closing parenthesis; the start time is the 22nd field.
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22 && rest >> field; ++i) {}
    const double startMs = std::stod(field) * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6 - startMs;
}

// Processor milliseconds this process has used (user and system): unlike the
// wall time, little changed by other programs' load.
double processorMs() {
    timespec used{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return static_cast<double>(used.tv_sec) * 1000.0 + static_cast<double>(used.tv_nsec) / 1e6;
}

double residentMB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

class PrintedAlerts final : public quorvane::Alerts {
public:
    void message(const std::string& text, const std::string& informative) override {
        std::fprintf(stderr, "alert: %s: %s\n", text.c_str(), informative.c_str());
    }
};

// Watches the grid's paints and walks the measurement through its stages.
class Probe final : public QObject {
public:
    explicit Probe(std::FILE* out) : out_(out) {
        connect(&poll_, &QTimer::timeout, this, [this] { step(); });
        poll_.start(20);
        deadline_ = Clock::now() + std::chrono::minutes(3);
    }

    void follow(quorvane::AppModel& model) { model_ = &model; }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !pending_)
            if (auto* view = qobject_cast<quorvane::GridView*>(watched->parent()); view && view->viewport() == watched) {
                pending_ = true;
                QTimer::singleShot(0, this, [this, view] {
                    pending_ = false;
                    painted(*view);
                });
            }
        return false;
    }

private:
    enum class Stage { firstPaint, settling, typing, done };

    quorvane::GridController* grid() const {
        auto* model = model_;
        return model ? dynamic_cast<quorvane::GridController*>(&model->grid()) : nullptr;
    }

    void painted(quorvane::GridView& view) {
        if (stage_ == Stage::firstPaint && !view.lastPainted().empty()) {
            std::fprintf(out_, "  start to the first painted grid %8s ms  (goal <= 400 ms; %zu tiles painted)\n",
                         platform::fixed(msSinceProcessStart(), 0).c_str(), view.lastPainted().size());
            std::fprintf(out_, "  resident memory then            %8s MB  (goal <= 250 MB once settled)\n",
                         platform::fixed(residentMB(), 0).c_str());
            stage_ = Stage::settling;
        } else if (stage_ == Stage::typing && grid() && newItems_) {
            keystrokes_.push_back(msSince(typedAt_) - typingWaitMs);
            shown_ = grid()->count();
            nextKey();
        }
    }

    void step() {
        if (Clock::now() > deadline_) {
            std::fprintf(out_, "  (timed out)\n");
            finish();
            return;
        }
        auto* model = model_;
        if (stage_ != Stage::settling || !model || model->indexing().running() || model->lastIndex().empty()) return;
        std::fprintf(out_, "  resident once the start settled %8s MB  (goal <= 250 MB; %zu items loaded)\n",
                     platform::fixed(residentMB(), 0).c_str(), model->allItems().size());
        stage_ = Stage::typing;
        nextKey();
    }

    void nextKey() {
        if (keystrokes_.size() == typed.size()) {
            std::vector<double> sorted = keystrokes_;
            std::sort(sorted.begin(), sorted.end());
            std::fprintf(out_,
                         "  keystroke to the new grid       %8s ms median, %s ms slowest  (goal median <= 16 ms, slowest "
                         "<= 33 ms after the %.0f ms wait; \"%s\" typed, %zu items shown at the end)\n",
                         platform::fixed(sorted[sorted.size() / 2], 1).c_str(), platform::fixed(sorted.back(), 1).c_str(),
                         typingWaitMs, typed.c_str(), shown_);
            finish();
            return;
        }
        if (!listening_) {
            // Told of each new list as the model is, without a copy of its items.
            auto& told = grid()->callbacks.onShownChanged;
            told = [this, then = told](const quorvane::ShownItems& items) {
                newItems_ = true;
                if (then) then(items);
            };
            listening_ = true;
        }
        newItems_ = false;
        typedAt_ = Clock::now();
        model_->filters().setQuery(typed.substr(0, keystrokes_.size() + 1));
    }

    void finish() {
        stage_ = Stage::done;
        poll_.stop();
        std::fflush(out_);
        QCoreApplication::quit();
    }

    std::FILE* out_;
    quorvane::AppModel* model_ = nullptr;
    QTimer poll_;
    Clock::time_point deadline_;
    Stage stage_ = Stage::firstPaint;
    bool pending_ = false;
    bool listening_ = false;
    bool newItems_ = false;
    Clock::time_point typedAt_;
    std::vector<double> keystrokes_;
    std::size_t shown_ = 0;
};

// The measured process: the program as its main runs it, with the probe.
int runMeasured(int argc, char** argv, const char* resultsPath) {
    std::FILE* out = std::fopen(resultsPath, "w");
    if (!out) return 1;
    const double atMain = msSinceProcessStart();
    const double processorAtMain = processorMs();
    // As the program's main: large blocks go back to the system when freed.
    platform::memory::mapLargeBlocks();
    ::setenv("QT_MEDIA_BACKEND", "ffmpeg", 1);
    QApplication app(argc, argv);
    std::fprintf(out,
                 "  before main                     %8s ms  (goal <= 50 ms; %s ms of processor time; %s ms to the "
                 "application object)\n",
                 platform::fixed(atMain, 0).c_str(), platform::fixed(processorAtMain, 0).c_str(),
                 platform::fixed(msSinceProcessStart(), 0).c_str());
    Probe probe(out);
    app.installEventFilter(&probe);
    PrintedAlerts alerts;
    const int status = quorvane::runProgram(
        app, {.alerts = alerts, .migrate = {}, .made = [&probe](quorvane::AppModel& model) { probe.follow(model); }});
    std::fclose(out);
    return status;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--measure") return runMeasured(1, argv, argv[2]);

    testing_support::TempDir root;
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "HOME", "XDG_RUNTIME_DIR"})
        ::setenv(name, root.dir(name).c_str(), 1);
    ::chmod(root.path("XDG_RUNTIME_DIR").c_str(), 0700);
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    {
        vitrine::Library library(vitrine::Library::defaultDirectory());
        bench_support::fillDesignerLibrary(library, itemCount);
    }
    const std::string results = root / "results.txt";
    double load[1] = {0};
    ::getloadavg(load, 1);
    std::printf("The program over %d library items, started in a process of its own (%s, %u cores, load average "
                "%s):\n",
                itemCount, std::getenv("QT_QPA_PLATFORM"), std::thread::hardware_concurrency(),
                platform::fixed(load[0], 1).c_str());
    std::fflush(stdout);

    const pid_t child = ::fork();
    if (child == 0) {
        // The program's own lines are not the figures.
        std::freopen("/dev/null", "w", stdout);
        ::execl("/proc/self/exe", argv[0], "--measure", results.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    std::ifstream in(results);
    std::printf("%s", std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()).c_str());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::printf("  (the program ended with status %d)\n", status);
    return 0;
}
