// The inspector: nothing selected, several files, or one file with its
// preview, actions, formats, look-alikes, tags, colours, note, rating, details
// and location; and the look-alike column that takes the one-file panel's
// place while the user browses a file's look-alikes. It keeps no state of
// its own: it reads the application model and the inspector's model, sends
// every action to one of them, and rebuilds only when the file shown (or the
// panel's kind) changes, so a field keeps its text and focus while typing.
// A window places it as InspectorView(model, *model.inspectorModel(),
// InspectorView::threeColumns(), parent), one point narrower than the
// inspector.
#pragma once

#include "Vitrine/Model/AppModel.h"
#include "Vitrine/Model/Inspector.h"
#include "VitrineCore/Colors.h"

#include <QLocale>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QMenu;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace quorvane {

class CachedThumbs;
class GridController;
class NoteField;

// The texts and decisions of the panel, apart from any widget.
namespace inspector {

struct Row {
    QString label;
    QString value;
    bool operator==(const Row&) const = default;
};
// "Kind", "Dimensions", "Colour", "Pages", "Duration", "Size", "Modified",
// "Created", each left out without a value.
std::vector<Row> detailRows(const vitrine::Item& item, const FileDetails& details, const QLocale& locale = QLocale());

struct Storage {
    std::string symbol;
    QString text;
    bool operator==(const Storage&) const = default;
};
// Where the file is kept, under "Where".
Storage storageLine(const vitrine::Item& item, bool online);
// The line under the name: pixel size, file size and where the file is.
QString summary(const vitrine::Item& item, const FileDetails& details, bool online,
                const QLocale& locale = QLocale());

// A design's formats in chip order: by lower-cased extension, then by path.
Items sortedFormats(Items group);
// The upper-case extension, with the folder's name when another file of the
// group has the same one.
QString formatLabel(const vitrine::Item& item, const Items& group);
// The colours set in a thumbnail's mask, in the colours' order.
std::vector<vitrine::ColorName> colours(std::uint16_t mask);
// Pages the preview can browse: a local PDF's count, else 1.
int pageCount(const vitrine::Item& item, bool online, const FileDetails& details);

struct MenuEntry {
    enum class Kind { collection, divider, create, remove };
    Kind kind = Kind::divider;
    QString title;
    std::int64_t id = 0;
    bool operator==(const MenuEntry&) const = default;
};
// The collections menu of one file: every collection, "New Collection…",
// and the remove entry while a collection is open.
std::vector<MenuEntry> collectionEntries(const Collections& collections, OptionalId open);

// What a click on a look-alike does.
struct OpenRoute {
    std::optional<int> moveFocusBy; // the focus viewer moves by this many files
    bool select = false;            // selected and scrolled to in the grid
    bool show = false;              // shown in the inspector
    bool operator==(const OpenRoute&) const = default;
};
OpenRoute routeOpen(bool focusing, std::optional<std::size_t> position, int focusIndex);

// The rating a click on star `n` gives: none when it is the current one.
inline int starClick(int current, int n) { return n == current ? 0 : n; }

} // namespace inspector

class InspectorView final : public QWidget {
    Q_OBJECT
public:
    // One flexible column of a look-alike grid.
    struct GridColumn {
        double minimum = 10;
        double spacing = 8; // to the next column
    };
    using SimilarColumns = std::vector<GridColumn>;
    // What both hosts pass: three flexible columns, 8 points apart.
    static SimilarColumns threeColumns() { return {GridColumn{}, GridColumn{}, GridColumn{}}; }
    static constexpr int similarStripCount = 6;

    enum class Panel { empty, many, one, similar };

    InspectorView(AppModel& model, InspectorModel& m, SimilarColumns similarColumns, QWidget* parent = nullptr);
    ~InspectorView() override;

    Panel panel() const { return panel_; }
    // Applies a pending refresh now (it otherwise waits for the event loop).
    void refreshNow();
    // A click on a look-alike tile.
    void open(const vitrine::Item& item);
    // The menus of the one-file panel, as they open now.
    std::unique_ptr<QMenu> fileMenu(const vitrine::Item& item);
    std::unique_ptr<QMenu> collectionsMenu(const vitrine::Item& item);
    std::unique_ptr<QMenu> ratingMenu(const vitrine::Item& item);

    AppModel& model() const { return model_; }
    InspectorModel& inspector() const { return m_; }
    CachedThumbs& cachedThumbs() const { return *thumbs_; }

private:
    struct Identity {
        Panel panel = Panel::empty;
        std::string path;
        bool operator==(const Identity&) const = default;
    };
    void schedule();
    void refresh();
    Panel choosePanel() const;
    GridController* mainGrid() const;

    // Builders; each returns a widget owned by the caller's layout.
    QWidget* title(QWidget* trailing);
    QWidget* section(const QString& heading, QWidget* content, int spacing = 8);
    QWidget* buildEmpty();
    QWidget* buildMany();
    QWidget* buildOne(const vitrine::Item& item);
    QWidget* buildSimilarColumn(const vitrine::Item& anchor);
    QWidget* preview(const vitrine::Item& item);
    QWidget* formats(const vitrine::Item& item);
    QWidget* tagChips(const vitrine::Item& item);
    QWidget* colourRow(const vitrine::Item& item);
    QWidget* noteField(const vitrine::Item& item);
    QWidget* stars(std::function<Items()> files);
    QWidget* openButton(const vitrine::Item& item);
    QWidget* iconRow(const vitrine::Item& item);
    QWidget* similarGrid();
    QWidget* detailsGrid(const vitrine::Item& item);
    QWidget* whereBox(const vitrine::Item& item);
    // Keeps `part` following the models while its page is shown.
    void follow(std::function<void()> part);

    void reveal(const std::string& path);
    void openFile(const std::string& path);
    void chooseTag(const std::string& tag);
    void chooseColour(vitrine::ColorName colour);
    int rating(const std::string& path) const;

    AppModel& model_;
    InspectorModel& m_;
    SimilarColumns columns_;
    std::unique_ptr<CachedThumbs> thumbs_;

    QStackedLayout* pages_ = nullptr;
    QPointer<QWidget> page_;
    std::optional<Identity> shown_;
    Panel panel_ = Panel::empty;
    bool pending_ = false;
    std::vector<std::function<void()>> followers_; // the shown page's parts, refreshed in place
};

} // namespace quorvane
