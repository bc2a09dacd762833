/*
 * Keeps the picture index in memory and lends it to the search. ContentPictures::ready takes the
 * index from Content::current and keeps the plain pointer, which words and look then use without
 * checking the files again. Content still owns the index and frees the old one on a reload, so
 * each search has to call ready first.
 */
#include "vitrine-mcp/Content.h"

#include "VitrineCore/Content/ClipModels.h"
#include "vitrine-mcp/Stdio.h"

#include <cstdio>
#include <sys/stat.h>

namespace vitrine::mcp {

namespace {

std::int64_t sizeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
}

} // namespace

Content::Content(std::string folder, const platform::Clock& clock, ContentIndex::Setup setup)
    : dir(std::move(folder)), clock_(clock), setup_(std::move(setup)) {}

std::array<std::int64_t, 2> Content::sizes() const {
    return {sizeOf(dir + "/content-clip.bin"), sizeOf(dir + "/content-text.bin")};
}

ContentIndex* Content::current() {
    const auto now = sizes();
    if (now[0] == 0 && now[1] == 0) return nullptr;
    const std::vector<std::int64_t> fresh(now.begin(), now.end());
    // With files that changed since the load, a call 10 seconds after it still gets the old index,
    // as does one at exactly 30; a call at 31 loads again.
    if (index && (fresh == stamp || clock_.wallNow() - loadedAt <= reloadInterval)) return index.get();
    auto start = std::chrono::steady_clock::now();
    index = std::make_unique<ContentIndex>(dir, setup_);
    // These sizes were read before the load, so a file that grows meanwhile differs from the stamp
    // and is picked up by a later reload.
    stamp = fresh;
    loadedAt = clock_.wallNow();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char line[160];
    std::snprintf(line, sizeof line, "content index: %zu pictures read (%zu with a look vector) in %.2fs",
                  index->count(), index->vectorCount(), seconds);
    log(line);
    return index.get();
}

ContentPictures::ContentPictures(Content& content, std::function<ClipModels*()> models)
    : content_(content), models_(std::move(models)) {}

bool ContentPictures::ready() {
    index_ = content_.current();
    return index_ != nullptr;
}

PictureSource::Words ContentPictures::words() { return index_ ? index_->textSnapshot() : Words{}; }

bool ContentPictures::modelsFound() { return models_ && models_() != nullptr; }

std::vector<PictureSource::Scored> ContentPictures::look(std::string_view text, int limit, const Allowed& allowed) {
    if (!index_) return {};
    return index_->search(text, limit, allowed);
}

} // namespace vitrine::mcp
