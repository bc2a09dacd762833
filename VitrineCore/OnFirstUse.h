// Something its owner makes when it is first asked for and then keeps: the
// look models, the explicit-content model. Made at most once however many
// threads ask; what could not be made stays absent for the owner's life.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace vitrine {

template <class T> class OnFirstUse {
public:
    using Make = std::function<std::unique_ptr<T>()>;

    // `make` runs on the first get(); an empty one makes nothing.
    explicit OnFirstUse(Make make) : make_(std::move(make)) {}
    OnFirstUse(const OnFirstUse&) = delete;
    OnFirstUse& operator=(const OnFirstUse&) = delete;

    // Concurrent first callers wait for the one make; null when it made nothing.
    T* get() const {
        std::call_once(once_, [this] {
            if (make_) made_ = make_();
            make_ = nullptr;
        });
        return made_.get();
    }

    // get() as the seams of the thumbnail service, the content index and the
    // connector take it; this object must outlive the function.
    std::function<T*()> getter() const {
        return [this] { return get(); };
    }

private:
    mutable std::once_flag once_;
    mutable Make make_;
    mutable std::unique_ptr<T> made_;
};

} // namespace vitrine
