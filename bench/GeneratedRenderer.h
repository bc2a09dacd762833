// A thumbnail renderer that hands out generated pictures as if they had been
// decoded: item i gets picture i modulo their number.
#pragma once

#include "Platform/Image.h"
#include "VitrineCore/Thumbnails/ThumbnailService.h"

#include <utility>
#include <vector>

namespace bench_support {

class GeneratedRenderer final : public vitrine::ThumbnailRenderer {
public:
    explicit GeneratedRenderer(std::vector<platform::Image> pictures) : pictures_(std::move(pictures)) {}
    bool cloudRoute(const vitrine::Item&) const override { return false; }
    std::optional<platform::Image> make(const vitrine::Item& item, const OnRequest&) override {
        return pictures_[static_cast<std::size_t>(item.id) % pictures_.size()];
    }
    std::optional<platform::Image> embedded(const vitrine::Item&) override { return std::nullopt; }
    platform::Image displayReady(const platform::Image& p) const override { return p; }

private:
    std::vector<platform::Image> pictures_;
};

} // namespace bench_support
