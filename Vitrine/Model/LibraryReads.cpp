/*
 * Answers the model's reads by passing each call straight to a vitrine::Library held by reference;
 * callers get the reader only through the abstract interface, and it keeps no results, so a
 * repeated read asks the library again.
 */
#include "Vitrine/Model/LibraryReads.h"

namespace quorvane {

namespace {

class CoreReads final : public LibraryReads {
public:
    explicit CoreReads(vitrine::Library& library) : library_(library) {}
    vitrine::MetaMap meta() override { return library_.loadMeta(); }
    std::vector<vitrine::FileCollection> collections() override { return library_.loadCollections(); }
    std::vector<vitrine::Item> items() override { return library_.loadItems(); }
    std::vector<vitrine::Skipped> skipped() override { return library_.skipped(); }

private:
    vitrine::Library& library_;
};

} // namespace

std::unique_ptr<LibraryReads> LibraryReads::of(vitrine::Library& library) {
    return std::make_unique<CoreReads>(library);
}

} // namespace quorvane
