// What the model reads of the library: the load at start and the re-reads
// after an index run, all in one place. Called from background threads; each
// read throws on a database error.
#pragma once

#include "VitrineCore/Library/Library.h"
#include "VitrineCore/Model.h"
#include "VitrineCore/Scanner.h"

#include <memory>
#include <vector>

namespace quorvane {

class LibraryReads {
public:
    virtual ~LibraryReads() = default;

    virtual vitrine::MetaMap meta() = 0;
    virtual std::vector<vitrine::FileCollection> collections() = 0;
    // Newest modification first.
    virtual std::vector<vitrine::Item> items() = 0;
    virtual std::vector<vitrine::Skipped> skipped() = 0;

    // The library's own reads; `library` must outlive them.
    static std::unique_ptr<LibraryReads> of(vitrine::Library& library);
};

} // namespace quorvane
