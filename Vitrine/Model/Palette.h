// The command palette's state: the typed text, six lists of results and the
// highlighted row, over what each opening builds off the main thread (the
// items the workspace shows, a name index over them, the folders by file
// count and the newest files). Main thread only.
#pragma once

#include "Platform/Dispatch.h"
#include "Vitrine/Model/Values.h"
#include "VitrineCore/Model.h"
#include "VitrineCore/SearchIndex.h"
#include "VitrineCore/Workspace.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace quorvane {

// One result row; two hits are equal exactly when their ids are.
struct PaletteHit {
    struct File {
        vitrine::Item item;
    };
    struct Folder {
        std::string path;
        std::int64_t count = 0;
    };
    struct Collection {
        std::int64_t id = 0;
        std::string name;
        std::optional<std::int64_t> count; // none without a card
    };
    struct Tag {
        std::string tag;
        std::int64_t count = 0;
    };
    struct Place {
        std::string id, title, icon;
    };
    struct Action {
        std::string id, title, icon, keys;
    };
    using Value = std::variant<File, Folder, Collection, Tag, Place, Action>;

    Value value;

    // "f:", "d:", "c:", "t:", "p:" or "a:", then the path, id or tag.
    std::string id() const;
    bool operator==(const PaletteHit& other) const { return id() == other.id(); }
    template <typename T> const T* as() const { return std::get_if<T>(&value); }
};

// One key-down: its code in the key table (none for keys the table lacks)
// and the modifiers held; Command is Ctrl, Option Alt, Control Super.
struct KeyPress {
    std::optional<int> code;
    bool command = false;
    bool option = false;
    bool control = false;
    bool shift = false;
    // Of Command, Option and Control exactly Command; Shift does not count.
    bool commandAlone() const { return command && !option && !control; }
};

// What the palette reads of the application model; the model gives it, tests fake it.
class PaletteSource {
public:
    virtual ~PaletteSource() = default;
    // Every library item in the model's order, and the current workspace's
    // visibility test; both are handed to a background task.
    virtual std::shared_ptr<const std::vector<vitrine::Item>> paletteItems() const = 0;
    virtual std::function<bool(const vitrine::Item&)> paletteFilter() const = 0;
    virtual const std::vector<vitrine::FileCollection>& collections() const = 0;
    virtual const std::map<std::int64_t, CollectionCard>& cards() const = 0;
    virtual const std::vector<std::pair<std::string, std::int64_t>>& tagCounts() const = 0;
    virtual const vitrine::Workspaces& spaces() const = 0;
    virtual const std::vector<SourceInfo>& sources() const = 0;
};

class PaletteModel final : public QObject {
    Q_OBJECT
public:
    using Hit = PaletteHit;
    using Hits = std::vector<Hit>;

    struct FolderCount {
        std::string path;
        std::string name; // the folded last path component
        std::int64_t count = 0;
    };

    // Searches and the opening build run on `pool`; results come back through `main`.
    PaletteModel(platform::MainQueue& main, platform::WorkerPool& pool);
    ~PaletteModel() override;

    const std::string& query() const { return query_; }
    // A different text clears `navigated` and searches again.
    void setQuery(std::string query);
    const Hits& files() const { return files_; }
    const Hits& folders() const { return folders_; }
    const Hits& collections() const { return collections_; }
    const Hits& tags() const { return tags_; }
    const Hits& places() const { return places_; }
    const Hits& actions() const { return actions_; }
    const Hits& recent() const { return recent_; }
    // The six lists joined in that order; `selected` counts in it.
    Hits all() const;
    int selected() const { return selected_; }
    void setSelected(int row);
    bool navigated() const { return navigated_; }
    void setNavigated(bool on) { navigated_ = on; }
    PaletteSource* app() const { return app_; }
    void setApp(PaletteSource* app) { app_ = app; }
    // The opening build has landed.
    bool built() const { return index_ != nullptr; }
    // Calls `then` once the lists are those of the current text: at once,
    // or when the search of the last keystroke lands. Only the last call
    // is kept; reset() forgets it.
    void whenSearched(std::function<void()> then);
    // The file search of the current text has not landed yet.
    bool searching() const { return searchOut_; }
    const std::vector<FolderCount>& folderList() const { return *folderList_; }

    // A new opening: empties the text and the file lists and builds again.
    void open();
    // Recomputes the lists for the current text.
    void run();
    // Forgets what the last opening built; after a change of scope.
    void reset();

    static Hits places(const PaletteSource& app, std::string_view trimmedQuery);
    static Hits actions(std::string_view trimmedQuery);

    // What the opening build makes of the items and the visibility test.
    struct Build {
        std::shared_ptr<const vitrine::SearchIndex> index;
        std::vector<FolderCount> folders;
        Hits recent;
    };
    static Build build(const std::vector<vitrine::Item>& items, const std::function<bool(const vitrine::Item&)>& visible);
    // The file and folder results of a trimmed query.
    static std::pair<Hits, Hits> search(std::string_view trimmedQuery, const vitrine::SearchIndex& index,
                                        const std::vector<FolderCount>& folders);

    // The wait between a keystroke and its search.
    static constexpr platform::MainQueue::Duration typingWait = std::chrono::milliseconds(60);

signals:
    void queryChanged();
    // Any of the six lists.
    void resultsChanged();
    void selectedChanged();

private:
    void clamp();
    void cancelSearch();
    void setLists(Hits files, Hits folders);

    platform::MainQueue& main_;
    platform::WorkerPool& pool_;
    // Closures on the main queue hold it weakly and do nothing once it is gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);

    std::string query_;
    Hits files_, folders_, collections_, tags_, places_, actions_;
    Hits recent_;
    int selected_ = 0;
    bool navigated_ = false;
    PaletteSource* app_ = nullptr;
    // The waiting search; its result applies only while `searchSerial_` is unchanged.
    std::optional<platform::MainQueue::TimerId> task_;
    std::int64_t searchSerial_ = 0;
    std::function<void()> afterSearch_;
    bool searchOut_ = false; // a search of the current text has not landed
    void searched();
    std::int64_t generation_ = 0;
    std::shared_ptr<const vitrine::SearchIndex> index_;
    // Shared with the searches, never changed in place.
    std::shared_ptr<const std::vector<FolderCount>> folderList_ = std::make_shared<const std::vector<FolderCount>>();
};

} // namespace quorvane
