#include "Vitrine/Widgets/Pictures.h"

#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace quorvane {

// ---- Backdrops

namespace Backdrops {

namespace {

// Least recently asked first out. The weak reference tells a picture from
// a later one that happens to live at the same address.
class Cache {
public:
    vitrine::Backdrop of(const Picture& picture) {
        if (!picture) return vitrine::Backdrop::opaque;
        if (const auto found = known(picture)) return *found;
        // Computed outside the lock: two threads may both compute one picture.
        const vitrine::Backdrop backdrop = vitrine::backdrops::of(*picture);
        std::lock_guard g(lock_);
        const void* address = picture.get();
        if (byAddress_.contains(address)) return backdrop;
        order_.push_front({picture, backdrop, address});
        byAddress_[address] = order_.begin();
        if (order_.size() > capacity) {
            byAddress_.erase(order_.back().address);
            order_.pop_back();
        }
        return backdrop;
    }
    std::optional<vitrine::Backdrop> known(const Picture& picture) {
        if (!picture) return vitrine::Backdrop::opaque;
        std::lock_guard g(lock_);
        const auto found = byAddress_.find(picture.get());
        if (found == byAddress_.end()) return std::nullopt;
        if (found->second->picture.lock() != picture) {
            order_.erase(found->second);
            byAddress_.erase(found);
            return std::nullopt;
        }
        order_.splice(order_.begin(), order_, found->second);
        return found->second->backdrop;
    }
    std::size_t count() {
        std::lock_guard g(lock_);
        return order_.size();
    }

private:
    struct Entry {
        std::weak_ptr<const platform::Image> picture;
        vitrine::Backdrop backdrop;
        const void* address;
    };

    std::mutex lock_;
    std::list<Entry> order_;
    std::unordered_map<const void*, std::list<Entry>::iterator> byAddress_;
};

Cache& cache() {
    static Cache c;
    return c;
}

} // namespace

vitrine::Backdrop of(const Picture& picture) { return cache().of(picture); }
std::optional<vitrine::Backdrop> known(const Picture& picture) { return cache().known(picture); }
std::size_t count() { return cache().count(); }

} // namespace Backdrops

QImage wrap(const Picture& picture) {
    if (!picture || picture->empty()) return {};
    // The const constructor reads the pixels in place.
    return QImage(picture->pixels.data(), picture->width, picture->height, static_cast<qsizetype>(picture->stride),
                  picture->hasAlpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
}

} // namespace quorvane
