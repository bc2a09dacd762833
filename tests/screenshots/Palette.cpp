// The command palette over a window of tiles: just opened (recent files,
// the fullest folders, collections and actions) and with results grouped
// for a typed word.
#include "tests/screenshots/Screenshots.h"

#include "Vitrine/Palette/PaletteView.h"
#include "Vitrine/Platform/QtMainQueue.h"
#include "Vitrine/Platform/Theme.h"
#include "tests/Vitrine/Model/PaletteFakes.h"

#include <QLineEdit>
#include <QPainter>

#include <sys/stat.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace quorvane::screenshots {

namespace {

// Something for the backdrop to dim: rows of placeholder tiles.
class Backdrop final : public QWidget {
public:
    // Fills the fake source from the real files in the library plus fixed lists, then opens the
    // palette on it. The typed word is only remembered here; ready() enters it once the palette is
    // built.
    Backdrop(const Context& c, const QString& typed) {
        for (const auto& entry : fs::recursive_directory_iterator(fs::absolute(c.library))) {
            if (!entry.is_regular_file()) continue;
            // Zeroed first, so a file that can't be read by stat gets modification time 0 instead
            // of a random value.
            struct stat st {};
            ::stat(entry.path().c_str(), &st);
            source_.items.push_back(testing::file(entry.path().string(), st.st_mtime));
        }
        source_.collectionList = {{1, "Brand refresh", {}}, {2, "Spring menu", {}}, {3, "Print proofs", {}}};
        source_.cardMap = {{1, {12, std::nullopt}}, {2, {4, std::nullopt}}};
        source_.tags = {{"brand", 1234}, {"final", 31}};
        source_.sourceList = {{c.library, "Studio Nord", "local", false, 12}};
        palette_.setApp(&source_);
        PaletteView::Hooks hooks;
        // Shows the library as a home folder: with the library at /tmp/lib, /tmp/lib/a/b.png
        // becomes ~/Studio Nord/a/b.png. Other paths stay as they are.
        hooks.shortPath = [home = fs::absolute(c.library).string()](const std::string& path) {
            return path.starts_with(home) ? "~/Studio Nord" + path.substr(home.size()) : path;
        };
        view_ = new PaletteView(palette_, std::move(hooks), this);
        palette_.open();
        typed_ = typed;
        view_->show();
    }

    bool ready() {
        if (!palette_.built()) return false;
        // Runs on one poll only, as the query is no longer empty afterwards. Setting it again on
        // each poll would keep restarting the search.
        if (!typed_.isEmpty() && palette_.query().empty()) {
            view_->field()->setText(typed_);
            palette_.setQuery(typed_.toStdString());
        }
        // The file search lands after the typing wait, the short lists at once.
        const bool searched = typed_.isEmpty() || (!palette_.folders().empty() &&
                                                   palette_.folders()[0].id().ends_with(typed_.toStdString()));
        // Equal counts mean that the view has made rows for everything the model now holds.
        return searched && palette_.files().size() > 0 && view_->rows().size() == palette_.all().size();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(Theme::background));
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(Theme::tilePlaceholder));
        // Tiles of 176 repeat every 186 across and 190 down. At 1100 by 760 the columns start at
        // 16, 202, 388, 574 and 760; a sixth at 946 would end at 1122 and is left out. Rows have
        // no such check, so the fourth, from 586 to 762, is cut at the bottom edge.
        for (int y = 16; y < height(); y += 190)
            for (int x = 16; x + 176 <= width(); x += 186) p.drawRoundedRect(QRectF(x, y, 176, 176), 8, 8);
    }

private:
    QtMainQueue main_;
    platform::WorkerPool pool_{"palette-pictures", 2};
    testing::FakeSource source_;
    // Takes main_ and pool_ in its initializer, so both must be declared above it.
    PaletteModel palette_{main_, pool_};
    PaletteView* view_ = nullptr;
    QString typed_;
};

Scene scene(std::string name, QString typed) {
    return {std::move(name), {1100, 760}, [typed](const Context& c) { return std::make_unique<Backdrop>(c, typed); },
            [](QWidget& w) { return static_cast<Backdrop&>(w).ready(); }};
}

const Add opened{scene("palette-empty", {})};
const Add grouped{scene("palette-results", "Brand")};

} // namespace

} // namespace quorvane::screenshots
