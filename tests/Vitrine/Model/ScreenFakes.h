// Recording fakes of what the model asks of the screen besides alerts and
// the grid: the folder picker, the windows, the desktop, the focus viewer,
// the inspector and the mini panel; and a model test that hands them over.
#pragma once

#include "tests/Vitrine/Model/ModelFixture.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quorvane::testing {

// Gives the same preset answer to every call and keeps the wording of each one. A test sets answer
// before it runs a command; until then, and after answer.reset(), the model sees a cancelled
// dialog.
class FakePicker final : public FolderPicker {
public:
    std::optional<std::vector<std::string>> chooseFolders(const std::string& prompt,
                                                          const std::string& message) override {
        asked.emplace_back(prompt, message);
        return answer;
    }
    std::vector<std::pair<std::string, std::string>> asked; // prompt, message
    std::optional<std::vector<std::string>> answer;         // none: cancelled
};

class FakeWindows final : public Windows {
public:
    void activateMain() override { ++activated; }
    int activated = 0;
};

class FakeDesktop final : public Desktop {
public:
    void open(const std::string& path) override { opened.push_back(path); }
    void copyText(const std::string& text) override { copied.push_back(text); }
    std::vector<std::string> opened;
    std::vector<std::string> copied;
};

class FakeFocus final : public FocusViewer {
public:
    // Keeps two records: item_ and index_ hold the latest call, shown the whole history. close()
    // empties item_ but leaves shown and index_ as they are, so a test can still check what was on
    // view before.
    void show(const vitrine::Item& item, std::size_t index, std::size_t count) override {
        item_ = item;
        index_ = index;
        shown.push_back({item.path, index, count});
    }
    void close() override {
        item_.reset();
        ++closed;
    }
    void togglePlay() override { ++toggled; }
    const std::optional<vitrine::Item>& item() const override { return item_; }
    std::size_t index() const override { return index_; }
    // Looks the path up in a set the test fills, so the answer can change while an item is on
    // view. Without an item it is false whatever the set holds.
    bool online() const override { return item_ && onlineOnly.contains(item_->path); }
    bool hasPlayer() const override { return item_ && videos.contains(item_->path); }
    // The fake keeps the callback and does not call it itself; a test fires it through sharpened.
    void setOnSharpened(Sharpened callback) override { sharpened = std::move(callback); }

    struct Shown {
        std::string path;
        std::size_t index;
        std::size_t count;
        bool operator==(const Shown&) const = default;
    };
    std::vector<Shown> shown;
    int closed = 0;
    int toggled = 0;
    std::set<std::string> onlineOnly;
    std::set<std::string> videos;
    Sharpened sharpened;

private:
    std::optional<vitrine::Item> item_;
    std::size_t index_ = 0;
};

class FakeInspector final : public Inspector {
public:
    void show(const std::optional<vitrine::Item>& item) override { item_ = item; }
    const std::optional<vitrine::Item>& item() const override { return item_; }
    // Kept apart from item_, so a new item does not move the anchor.
    void setSimilarAnchor(const std::optional<vitrine::Item>& item) override { anchor = item; }
    void showThumb(ViewerPicture picture) override { thumbs.push_back(std::move(picture)); }
    std::optional<vitrine::Item> anchor;
    std::vector<ViewerPicture> thumbs;

private:
    std::optional<vitrine::Item> item_;
};

// Writes what it is asked to `log` when given one.
class FakePanel final : public Panel {
public:
    FakePanel() = default;
    // Stores the address of the caller's vector, so that vector must outlive the panel. Several
    // recorders can share one log, which then shows the order of calls between them.
    explicit FakePanel(std::vector<std::string>& log) : log_(&log) {}
    // With a set the entry ends in its key, without one it is the bare word, so a log tells the
    // two calls apart.
    void show(std::optional<PanelSet> set) override { note(set ? "show " + set->key() : "show"); }
    void hide() override { note("hide"); }
    void toggle() override { note("toggle"); }
    // Stays false even after show(), so the model meets a closed panel whenever it asks.
    bool shown() const override { return false; }
    void clear() override { note("clear"); }
    Grid& grid() override { return panelGrid; }
    // Keeps a copy of the whole list but logs its size alone: three items give "main 3".
    void mainChanged(const Items& items) override {
        changes.push_back(items);
        note("main " + std::to_string(items.size()));
    }
    // Goes to reloads and not to the log.
    void reload(bool scrollTop) override { reloads.push_back(scrollTop); }
    FakeGrid panelGrid;
    std::vector<Items> changes;
    std::vector<bool> reloads; // scrolled to the top

private:
    void note(std::string entry) {
        if (log_) log_->push_back(std::move(entry));
    }
    std::vector<std::string>* log_ = nullptr;
};

class ScreenModelTest : public ModelTest {
protected:
    // Builds the model with the fakes in place of the real screen. The setup takes plain pointers
    // to the fixture's own fakes, but the focus viewer and the inspector come from factories the
    // model calls.
    AppModel& makeOnScreen() {
        AppModel::Setup s = setup();
        s.folderPicker = &picker;
        s.windows = &windows;
        s.desktop = &desktop;
        // The model owns the viewer it gets here; the fixture keeps a bare pointer beside it. That
        // pointer is good for as long as the model keeps the viewer.
        s.makeFocus = [this](vitrine::ThumbnailService&, vitrine::CloudFile::KeptLocalCopyObservers&) {
            auto made = std::make_unique<FakeFocus>();
            focus = made.get();
            return made;
        };
        s.makeInspector = [this](vitrine::ThumbnailService&) {
            auto made = std::make_unique<FakeInspector>();
            inspector = made.get();
            return made;
        };
        model = AppModel::make(std::move(s));
        // A throw, since the fatal gtest assertions return without a value and cannot stand in a
        // function that returns a reference.
        if (!model) throw std::runtime_error("the model did not open");
        return *model;
    }

    // Starts the model over the home folders as an earlier session indexed
    // them and waits for the first index run and every filter result.
    void startIndexed() {
        indexEarlier();
        model->start();
        // Needs a model from makeOnScreen() first. A timeout here ends this helper with a fatal
        // failure, but the calling test runs on unless it checks for that.
        ASSERT_TRUE(until([&] { return model->gridReadyAt() && !model->lastIndex().empty(); }));
        settle();
    }

    FakePicker picker;
    FakeWindows windows;
    FakeDesktop desktop;
    // Null until the model has called the factory, as is inspector.
    FakeFocus* focus = nullptr;
    FakeInspector* inspector = nullptr;
};

} // namespace quorvane::testing
