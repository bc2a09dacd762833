// The application model's side of the inspector: its model, made on first
// use, and the fresh thumbnails it is handed.
#include "Vitrine/Model/AppModel.h"

#include "Vitrine/Model/Inspector.h"
#include "VitrineCore/Thumbnails/ThumbnailService.h"

namespace quorvane {

Inspector& AppModel::inspector() {
    if (inspector_) return *inspector_;
    if (makeInspector_) {
        inspector_ = makeInspector_(*thumbs_);
        return *inspector_;
    }
    auto made = std::make_unique<InspectorModel>(*thumbs_, InspectorModel::Setup{.main = main_, .work = userWork_});
    made->setApp(InspectorModel::App{
        .itemCount = [this] { return allItems_->size(); },
        .scopeGeneration = [this] { return scopeGeneration_; },
        .similarCandidates = [this](std::function<void(ItemsByKey)> done) { similarCandidates(std::move(done)); }});
    inspectorModel_ = made.get();
    inspector_ = std::move(made);
    return *inspector_;
}

InspectorModel* AppModel::inspectorModel() {
    inspector();
    return inspectorModel_;
}

void AppModel::watchInspectorThumbs() {
    // Deliveries run on the main thread, and none once the service is gone.
    thumbs_->addReadyListener([this](const std::vector<vitrine::ThumbnailService::Thumb>& batch) {
        if (!inspectorModel_ || !inspectorModel_->item()) return;
        const std::int64_t key = inspectorModel_->item()->thumbKey();
        for (const auto& thumb : batch)
            if (thumb.key == key) inspectorModel_->setThumb(thumbs_->memoryImage(key));
    });
}

} // namespace quorvane
