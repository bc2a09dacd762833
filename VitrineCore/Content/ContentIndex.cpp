/*
 * Keeps the words and look vector of each analysed picture in memory and on disk, and ranks
 * pictures against a text query. The fill thread runs process(), which reads a picture, analyses
 * it and calls add(); that updates the tables and queues the same data as file records, which
 * flush() appends. The constructor replays those records, so the byte layouts of add() and the
 * constructor must agree. lock_ guards tables and pending bytes, writeLock_ keeps file writes in
 * order, and analyseLock_ admits one analysis at a time. search() scores a snapshot outside the
 * lock.
 */
#include "VitrineCore/Content/ContentIndex.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "Platform/Parallel.h"
#include "VitrineCore/Content/ClipModels.h"
#include "VitrineCore/Privacy/PictureLabeler.h"
#include "VitrineCore/SearchIndex.h"

namespace vitrine {

namespace {

constexpr std::size_t scoringThreads = 4;

// The sum can't overflow: at most 512 * 128 * 128 = 8388608. The floor of 1 keeps search() from
// dividing by zero on an all-zero vector read from the file.
float normOf(const std::int8_t* v, std::size_t n) {
    std::int32_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += std::int32_t(v[i]) * v[i];
    return std::max(1.0f, std::sqrt(static_cast<float>(sum)));
}

std::int64_t fileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
}

} // namespace

ContentIndex::Analyse ContentIndex::standardAnalysis(std::function<ClipModels*()> models,
                                                     std::shared_ptr<const PictureLabeler> labeler) {
    // The getter is called at each analysis, not when the function is made, so the models aren't
    // asked for until a picture needs them.
    return [models = std::move(models), labeler = std::move(labeler)](const platform::Image& image) {
        return analyse(image, {&platform::recogniseText, labeler, models ? models() : nullptr});
    };
}

ContentIndex::ContentIndex(const std::string& dir, Setup setup)
    : vecURL_(dir + "/content-clip.bin"), textURL_(dir + "/content-text.bin"), setup_(std::move(setup)),
      vecFile_(vecURL_, vectorRecord, false), textFile_(textURL_, 0, false), fill_("content.index", setup_.sleep) {
    if (!setup_.analyse) setup_.analyse = standardAnalysis(setup_.models, setup_.labeler);

    if (const auto bytes = records::readWhole(vecURL_)) {
        // Whole records only: a file of 1300 bytes gives 1300 / 520 = 2 records, and the 260 bytes
        // of a broken-off third are ignored.
        const std::size_t n = bytes->size() / vectorRecord;
        vectors_.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t* rec = bytes->data() + i * vectorRecord;
            storeVector(records::readKey(rec), reinterpret_cast<const std::int8_t*>(rec + 8));
        }
    }
    if (const auto bytes = records::readWhole(textURL_)) {
        const std::size_t end = records::textRecordsEnd(*bytes);
        for (std::size_t at = 0; at < end;) {
            // A text record is the key in 8 bytes, the length in 2 bytes, low byte first, then the
            // words. Length 4000 is stored as A0 0F. The loop doesn't check bounds itself; it
            // relies on end lying at the end of a whole record.
            const std::size_t n = (*bytes)[at + 8] | ((*bytes)[at + 9] << 8);
            // A later record for the same key replaces the earlier one, as a repeated add() does
            // in memory.
            text_[records::readKey(bytes->data() + at)].assign(
                reinterpret_cast<const char*>(bytes->data() + at + 10), n);
            at += 10 + n;
        }
        textFile_.setKnownEnd(end);
    }
}

ContentIndex::~ContentIndex() {
    // The fill must stop first: its thread still adds records, and those added after the flush
    // would miss the file.
    fill_.stop();
    flush();
}

void ContentIndex::storeVector(Key key, const std::int8_t* values) {
    vectors_.store(key, values, normOf(values, dims));
}

std::size_t ContentIndex::count() const {
    std::lock_guard hold(lock_);
    return text_.size();
}

std::size_t ContentIndex::vectorCount() const {
    std::lock_guard hold(lock_);
    return vectors_.size();
}

// The text table marks a picture as analysed. add() makes an entry there even when no words were
// found, while a vector is optional, so vectorCount() can be lower than count().
bool ContentIndex::has(Key key) const {
    std::lock_guard hold(lock_);
    return text_.contains(key);
}

// Pending records count only once they have been flushed; a missing file counts as 0.
std::int64_t ContentIndex::diskBytes() const { return fileSize(vecURL_) + fileSize(textURL_); }

void ContentIndex::add(Key key, const std::optional<Vector>& vector, std::string_view words) {
    std::string folded = SearchIndex::fold(words);
    // The limit also keeps the length within the record's two length bytes.
    if (folded.size() > maxWordBytes) folded.resize(maxWordBytes); // a byte cut, as stored
    std::size_t pending = 0;
    {
        std::lock_guard hold(lock_);
        if (vector) {
            storeVector(key, vector->data());
            records::appendKey(pendingVec_, key);
            pendingVec_.insert(pendingVec_.end(), reinterpret_cast<const std::uint8_t*>(vector->data()),
                               reinterpret_cast<const std::uint8_t*>(vector->data()) + dims);
        }
        records::appendKey(pendingText_, key);
        pendingText_.push_back(static_cast<std::uint8_t>(folded.size() & 0xff));
        pendingText_.push_back(static_cast<std::uint8_t>(folded.size() >> 8));
        pendingText_.insert(pendingText_.end(), folded.begin(), folded.end());
        // Moved last, since the record above copies the same bytes.
        text_[key] = std::move(folded);
        pending = pendingText_.size() + pendingVec_.size();
    }
    // Called after lock_ is released, because flush() takes it again and would deadlock. With 100
    // bytes of words, a picture adds 520 + 110 = 630 bytes, so the 105th one triggers the write.
    if (pending >= flushBytes) flush();
}

void ContentIndex::flush() {
    // Taken before the swap, so batches reach the files in the order they were collected. lock_ is
    // held only for the swap, and lookups don't wait for the disk.
    std::lock_guard writing(writeLock_);
    std::vector<std::uint8_t> vec, text;
    {
        std::lock_guard hold(lock_);
        vec.swap(pendingVec_);
        text.swap(pendingText_);
    }
    // Failures are dropped: the analyses stay in memory for this run.
    vecFile_.append(vec);
    // Text goes after the vectors: if the run ends between the two, the key has no text record, so
    // has() is false next time and the picture is analysed again.
    textFile_.append(text);
}

ContentIndex::Words ContentIndex::textSnapshot() const {
    std::lock_guard hold(lock_);
    return text_;
}

void ContentIndex::start(const std::vector<Key>& keys, Read read, MayRun mayRun) {
    fill_.start(
        keys, [this](Key k) { return !has(k); }, std::move(mayRun),
        [this, read = std::move(read)](Key k) { process(k, read); }, [this] { flush(); });
}

void ContentIndex::process(Key key, const Read& read) {
    if (has(key) || !read) return; // analysed meanwhile, by the image pass
    // A key without a picture stays unanalysed; a later start queues it again.
    auto picture = read(key);
    if (!picture) return;
    Analysis found;
    {
        // Covers the analysis alone; reading the picture and storing the result don't hold up
        // others waiting for this lock.
        std::lock_guard analysing(analyseLock_);
        found = setup_.analyse(*picture);
    }
    add(key, found.vector, found.words);
}

std::vector<ContentIndex::Scored> ContentIndex::search(std::string_view text, int limit,
                                                       const Allowed& allowed) const {
    if (limit < 1) return {};
    records::VectorStore<dims>::Snapshot snap;
    {
        std::lock_guard hold(lock_);
        snap = vectors_.snapshot();
    }
    // Comes before the models are asked for, so an empty index doesn't cause them to load.
    if (snap.count == 0) return {};
    ClipModels* models = setup_.models ? setup_.models() : nullptr;
    if (!models) return {};
    const auto e = models->embed(text);
    if (!e || e->size() != dims) return {};
    float m = 0;
    for (float x : *e) {
        // Needs its own test, as std::max(m, NaN) returns m and would hide it.
        if (std::isnan(x)) return {};
        m = std::max(m, std::fabs(x));
    }
    if (!(m > 0) || std::isinf(m)) return {};
    std::array<std::int16_t, dims> q{};
    std::int32_t qsum = 0;
    for (std::size_t i = 0; i < dims; ++i) {
        // Scales the query like the stored vectors: with a largest magnitude of 0.25, a value of
        // 0.1 becomes 50.8, rounded to 51. One component is always ±127, so qn is at least 127 and
        // safe to divide by.
        q[i] = static_cast<std::int16_t>(std::lround((*e)[i] / m * 127.0f));
        qsum += std::int32_t(q[i]) * q[i];
    }
    const float qn = std::sqrt(static_cast<float>(qsum));

    const auto cap = static_cast<std::size_t>(limit);
    std::vector<Scored> best;
    best.reserve(cap + 1);
    // The lowest kept score once best is full; it starts below any cosine.
    float w = -2;
    // Scoring reads every stored vector (about 50 MB at 100,000 pictures), so
    // it is shared out over a few threads; the ranking and the caller's
    // predicate then run here, in slot order.
    std::vector<float> scores(snap.count);
    platform::parallelChunks(snap.count, scoringThreads, [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t s = begin; s < end; ++s)
            scores[s] = static_cast<float>(records::dotBytes(snap.vec(s), q.data(), dims)) / (snap.norm(s) * qn);
    });
    for (std::size_t s = 0; s < snap.count; ++s) {
        const float score = scores[s];
        // A tie with the last kept score loses, so the earlier slot stays. With a limit of 2,
        // scores 0.3, 0.5, 0.4, 0.4 keep 0.5 and the first 0.4. Testing the score first also
        // spares calls to the caller's predicate.
        if (best.size() == cap && w >= score) continue;
        const Key key = snap.key(s);
        if (allowed && !allowed(key)) continue;
        records::insertRanked(best, cap, key, score);
        if (best.size() == cap) w = best.back().second;
    }
    return best;
}

// ---- Picture analysis

ContentIndex::Analysis ContentIndex::analyse(const platform::Image& image, const Analysers& analysers) {
    // Collects text lines first, then labels, so the words keep that order in the joined string.
    std::vector<std::string> found;
    if (analysers.readText)
        for (const auto& line : analysers.readText(image))
            if (line.confidence >= minConfidence && !line.text.empty()) found.push_back(line.text);
    if (analysers.labeler)
        if (const auto labels = analysers.labeler->labels(image))
            for (const auto& [id, confidence] : *labels)
                if (confidence >= minConfidence) {
                    std::string label = id;
                    // Makes a label such as "night_sky" searchable as "night sky".
                    std::replace(label.begin(), label.end(), '_', ' ');
                    found.push_back(std::move(label));
                }
    Analysis out;
    if (analysers.models)
        if (const auto embedding = analysers.models->image().predict(image)) out.vector = quantise(*embedding);
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (i > 0) out.words += separator;
        out.words += found[i];
    }
    return out;
}

// Scales by the largest magnitude: if that is 0.5, then 0.5 becomes 127 and -0.25 becomes -63.5,
// rounded to -64. The lost scale doesn't matter, because search() divides by each vector's length.
// A wrong size, NaN, infinity or all zeros gives no vector.
std::optional<ContentIndex::Vector> ContentIndex::quantise(std::span<const float> values) {
    if (values.size() != dims) return std::nullopt;
    float m = 0;
    bool nan = false;
    for (float x : values) {
        if (std::isnan(x)) nan = true;
        m = std::max(m, std::fabs(x));
    }
    if (nan || !(m > 0) || std::isinf(m)) return std::nullopt;
    Vector v{};
    for (std::size_t i = 0; i < dims; ++i) {
        const float scaled = values[i] / m * 127.0f;
        v[i] = static_cast<std::int8_t>(std::clamp(std::lround(scaled), -127L, 127L));
    }
    return v;
}

} // namespace vitrine
