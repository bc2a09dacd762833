/*
 * Keeps the previewed item and hands the files in downloadedByUs_ to giveBack_; reset() cancels
 * first, then clears the item, then gives back the rest.
 */
#include "Vitrine/Model/PreviewModel.h"

#include "Vitrine/Model/SettingsTable.h"
#include "Platform/Settings.h"
#include "Vitrine/Model/GiveBack.h"

namespace quorvane {

bool freeUpAfterPreview(const platform::Settings& defaults) {
    return settings::freeUpAfterPreview.read(defaults);
}

PreviewModel::PreviewModel(vitrine::ThumbnailService& thumbs, const platform::Settings& defaults, GiveBack giveBack)
    : thumbs_(thumbs), giveBack_(std::move(giveBack)), freeUp_(freeUpAfterPreview(defaults)) {}

// The signal goes out on each call, even when the item is unchanged.
void PreviewModel::setItem(std::optional<vitrine::Item> item) {
    item_ = std::move(item);
    emit itemChanged();
}

void PreviewModel::freeUpPrevious(const std::optional<std::string>& except) {
    std::vector<vitrine::Item> given = takeAllBut(downloadedByUs_, except);
    // With the setting off the copies stay, forgotten all the same.
    if (freeUp_ && !given.empty() && giveBack_) giveBack_(std::move(given));
}

void PreviewModel::reset() {
    cancel();
    setItem(std::nullopt);
    freeUpPrevious(std::nullopt);
}

} // namespace quorvane
