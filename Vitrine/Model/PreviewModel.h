// The main grid's single-file preview of online-only files and its holder.
// Here they show nothing: the holder's follow() does nothing and the model
// never downloads, so the reset that runs whenever previews close finds
// nothing to give back; what they hold keeps the model's calls well defined.
// Main thread only.
#pragma once

#include "VitrineCore/Model.h"

#include <QObject>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class Settings;
}
namespace vitrine {
class ThumbnailService;
}

namespace quorvane {

// "freeUpAfterPreview": files downloaded only to be looked at give their
// local copy back. On when missing or not a Boolean; read afresh each call.
bool freeUpAfterPreview(const platform::Settings& defaults);

// Gives back the local copies of the files, one after another, off the
// main thread.
using GiveBack = std::function<void(std::vector<vitrine::Item> items)>;

class PreviewModel final : public QObject {
    Q_OBJECT
public:
    // `freeUp` is read from the settings once, here.
    PreviewModel(vitrine::ThumbnailService& thumbs, const platform::Settings& defaults, GiveBack giveBack);

    const std::optional<vitrine::Item>& item() const { return item_; }
    void setItem(std::optional<vitrine::Item> item);
    bool freeUp() const { return freeUp_; }
    const std::map<std::string, vitrine::Item>& downloadedByUs() const { return downloadedByUs_; }
    vitrine::ThumbnailService& thumbs() const { return thumbs_; }

    // Ends a running download; none ever runs here.
    void cancel() {}
    // Gives back every downloaded file but `except`'s (all when none).
    void freeUpPrevious(const std::optional<std::string>& except);
    // What closing every preview does: cancel, no item, everything given back.
    void reset();

signals:
    void itemChanged();

private:
    vitrine::ThumbnailService& thumbs_;
    GiveBack giveBack_;
    std::optional<vitrine::Item> item_;
    bool freeUp_;
    std::map<std::string, vitrine::Item> downloadedByUs_;
};

class PreviewPanel {
public:
    explicit PreviewPanel(PreviewModel& model) : model_(model) {}
    PreviewModel& model() const { return model_; }
    // Has no effect here.
    void follow(const std::optional<vitrine::Item>&) {}

private:
    PreviewModel& model_;
};

} // namespace quorvane
