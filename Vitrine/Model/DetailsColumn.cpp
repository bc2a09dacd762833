// The application model's side of the details column: the inspector's
// model, made on first use, and the fresh thumbnails it is handed.
#include "Vitrine/Model/AppModel.h"

#include "Vitrine/Model/Inspector.h"
#include "VitrineCore/Thumbnails/ThumbnailService.h"

namespace quorvane {

InspectorModel& AppModel::inspector() {
    if (inspector_) return *inspector_;
    inspector_ = std::make_unique<InspectorModel>(*thumbs_, InspectorModel::Setup{.main = main_, .work = userWork_});
    inspector_->setApp(InspectorModel::App{
        .itemCount = [this] { return allItems_->size(); },
        .scopeGeneration = [this] { return scopeGeneration_; },
        .similarCandidates = [this](std::function<void(ItemsByKey)> done) { similarCandidates(std::move(done)); }});
    return *inspector_;
}

void AppModel::watchInspectorThumbs() {
    // Deliveries run on the main thread, and none once the service is gone.
    thumbs_->addReadyListener([this](const std::vector<vitrine::ThumbnailService::Thumb>& batch) {
        if (!inspector_ || !inspector_->item()) return;
        const std::int64_t key = inspector_->item()->thumbKey();
        for (const auto& thumb : batch)
            if (thumb.key == key) inspector_->setThumb(thumbs_->memoryImage(key));
    });
}

} // namespace quorvane
