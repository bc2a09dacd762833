#include "VitrineCore/Similar/SimilarIndex.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vitrine {

namespace {

// even + odd for the print as it is, even + |odd| / 2 for its mirror: a
// mirrored copy is still found, but a mirror match counts for less, so
// unrelated pictures gain little from being compared both ways.
// (Branch-free: the sign of odd is a coin toss across unrelated prints.)
inline std::int32_t mirrorScore(std::int32_t even, std::int32_t odd) { return even + std::max(odd, -odd / 2); }

constexpr std::size_t dims = SimilarIndex::dims, evenDims = SimilarIndex::evenDims;
static_assert(evenDims % 16 == 0 && dims % 16 == 0);

// Scores `n` prints laid out one after another against the query. This is
// the whole cost of a search, hence the vector code: one version for any
// x86-64 and one for processors with AVX2, chosen once.
#if defined(__x86_64__)
inline __m128i dot16(const std::int8_t* v, const std::int16_t* q, __m128i acc) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v));
    const __m128i sign = _mm_cmpgt_epi8(_mm_setzero_si128(), bytes);
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 8));
    acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_unpacklo_epi8(bytes, sign), lo));
    return _mm_add_epi32(acc, _mm_madd_epi16(_mm_unpackhi_epi8(bytes, sign), hi));
}

inline std::int32_t total(__m128i a) {
    a = _mm_add_epi32(a, _mm_shuffle_epi32(a, 0x4e));
    a = _mm_add_epi32(a, _mm_shuffle_epi32(a, 0xb1));
    return _mm_cvtsi128_si32(a);
}

void scoreSse2(const std::int8_t* v, std::size_t n, const std::int16_t* q, std::int32_t* out) {
    for (std::size_t j = 0; j < n; ++j, v += dims) {
        __m128i even[2] = {_mm_setzero_si128(), _mm_setzero_si128()}, odd = _mm_setzero_si128();
        for (std::size_t i = 0; i < evenDims; i += 16) even[i / 16 % 2] = dot16(v + i, q + i, even[i / 16 % 2]);
        for (std::size_t i = evenDims; i < dims; i += 16) odd = dot16(v + i, q + i, odd);
        out[j] = mirrorScore(total(_mm_add_epi32(even[0], even[1])), total(odd));
    }
}

__attribute__((target("avx2"))) void scoreAvx2(const std::int8_t* v, std::size_t n, const std::int16_t* q,
                                               std::int32_t* out) {
    static_assert(dims == 128 && evenDims == 80, "the sums below are laid out for 5 + 3 chunks");
    __m256i query[8];
    for (int i = 0; i < 8; ++i) query[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 16 * i));
    for (std::size_t j = 0; j < n; ++j, v += dims) {
        __m256i c[8];
        for (int i = 0; i < 8; ++i) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + 16 * i));
            c[i] = _mm256_madd_epi16(_mm256_cvtepi8_epi16(bytes), query[i]);
        }
        // Independent sums, so candidates overlap in the pipeline.
        const __m256i four = _mm256_add_epi32(_mm256_add_epi32(c[0], c[1]), _mm256_add_epi32(c[2], c[3]));
        const __m256i even = _mm256_add_epi32(four, c[4]);
        const __m256i odd = _mm256_add_epi32(_mm256_add_epi32(c[5], c[6]), c[7]);
        __m256i t = _mm256_hadd_epi32(even, odd);
        t = _mm256_hadd_epi32(t, t);
        const __m128i s = _mm_add_epi32(_mm256_castsi256_si128(t), _mm256_extracti128_si256(t, 1));
        out[j] = mirrorScore(_mm_cvtsi128_si32(s), _mm_extract_epi32(s, 1));
    }
}

using Scorer = void (*)(const std::int8_t*, std::size_t, const std::int16_t*, std::int32_t*);
const Scorer scoreAll = __builtin_cpu_supports("avx2") ? scoreAvx2 : scoreSse2;
#else
void scoreScalar(const std::int8_t* v, std::size_t n, const std::int16_t* q, std::int32_t* out) {
    for (std::size_t j = 0; j < n; ++j, v += dims) {
        std::int32_t part[2] = {0, 0};
        for (std::size_t i = 0; i < dims; ++i) part[i < evenDims ? 0 : 1] += std::int32_t(v[i]) * q[i];
        out[j] = mirrorScore(part[0], part[1]);
    }
}

constexpr auto scoreAll = scoreScalar;
#endif

} // namespace

SimilarIndex::SimilarIndex(const std::string& dir, Setup setup)
    : url_(dir + "/similar.bin"), setup_(std::move(setup)), file_(url_, record, true), fill_("", setup_.sleep) {
    if (!setup_.printer) setup_.printer = std::make_shared<platform::SampleFeaturePrinter>();
    const auto bytes = records::readWhole(url_);
    const Record& version = versionRecord();
    if (bytes && bytes->size() >= record && std::equal(version.begin(), version.end(), bytes->begin())) {
        needsVersion_ = false;
        const std::size_t n = bytes->size() / record;
        prints_.reserve(n - 1);
        auto values = [&](std::size_t i) { return reinterpret_cast<const std::int8_t*>(bytes->data() + i * record + 8); };
        for (std::size_t i = 1; i < n; ++i) {
            const Key key = records::readKey(bytes->data() + i * record);
            if (key < 0) continue; // an art or centre print, read with the record after it
            Prints prints;
            std::copy_n(values(i), dims, prints.shown.begin());
            std::size_t before = i - 1;
            auto take = [&](std::optional<Print>& into, std::optional<Key> want) {
                if (before < 1 || !want || records::readKey(bytes->data() + before * record) != *want) return;
                into.emplace();
                std::copy_n(values(before), dims, into->begin());
                --before;
            };
            take(prints.art, ~key);
            take(prints.centre, centreKey(key));
            store(key, prints);
        }
    } else if (bytes) {
        // Prints of another engine: none is kept, so the fill remakes them all.
        // Should emptying fail, the version record written after them keeps
        // the file stale for the next start too.
        std::error_code ec;
        std::filesystem::resize_file(url_, 0, ec);
    }
}

const SimilarIndex::Record& SimilarIndex::versionRecord() {
    static const Record version = [] {
        Record r{};
        std::vector<std::uint8_t> key;
        records::appendKey(key, versionKey);
        std::copy(key.begin(), key.end(), r.begin());
        // Raised whenever the print engine changes what a print means.
        constexpr char tag[] = "look-alike prints, version 5";
        std::copy(tag, tag + sizeof tag - 1, r.begin() + 8);
        return r;
    }();
    return version;
}

std::optional<SimilarIndex::Key> SimilarIndex::centreKey(Key key) {
    // Art prints take [-2^62, -1] for the keys below 2^62; centre prints the
    // range under it, above the version record's key.
    constexpr Key shift = Key{1} << 62;
    if (key < 0 || key >= shift - 1) return std::nullopt;
    return ~key - shift;
}

void SimilarIndex::appendRecords(std::vector<std::uint8_t>& out, Key key, const Prints& prints) {
    auto put = [&out](Key k, const Print& p) {
        records::appendKey(out, k);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(p.data());
        out.insert(out.end(), bytes, bytes + dims);
    };
    if (const auto k = centreKey(key); k && prints.centre) put(*k, *prints.centre);
    if (prints.art) put(~key, *prints.art);
    put(key, prints.shown);
}

SimilarIndex::~SimilarIndex() {
    fill_.stop();
    flush();
}

std::size_t SimilarIndex::count() const {
    std::lock_guard hold(lock_);
    return prints_.size();
}

bool SimilarIndex::has(Key key) const {
    std::lock_guard hold(lock_);
    return prints_.slot(key).has_value();
}

const std::vector<float>& SimilarIndex::projection(std::size_t n) {
    if (auto it = projections_.find(n); it != projections_.end()) return it->second;
    constexpr std::uint64_t gamma = 0x9E3779B97F4A7C15ull;
    std::vector<float> m(n * dims);
    for (std::size_t e = 0; e < m.size(); ++e) {
        std::uint64_t z = static_cast<std::uint64_t>(n) + (static_cast<std::uint64_t>(e) + 2) * gamma;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z = z ^ (z >> 31);
        m[e] = (z & 1) == 0 ? 1.0f : -1.0f;
    }
    return projections_.emplace(n, std::move(m)).first->second;
}

std::optional<SimilarIndex::Print> SimilarIndex::makePrint(const platform::Image& image) {
    return project(setup_.printer->print(image));
}

std::optional<SimilarIndex::Prints> SimilarIndex::makePrints(const platform::Image& image) {
    const auto shown = makePrint(image);
    if (!shown) return std::nullopt;
    return Prints{*shown, project(setup_.printer->printArt(image)), project(setup_.printer->printCentre(image))};
}

std::optional<SimilarIndex::Print> SimilarIndex::project(const std::optional<platform::FeaturePrint>& fp) {
    if (!fp || fp->type != platform::FeaturePrint::ElementType::float32) return std::nullopt;
    const std::size_t n = fp->count;
    if (n == 0 || n > maxInput || fp->data.size() / sizeof(float) < n) return std::nullopt;
    const std::size_t odd = std::min(fp->odd, n);
    std::vector<float> x(n);
    std::memcpy(x.data(), fp->data.data(), n * sizeof(float));
    const auto& p = projection(n);
    // Rows of the even part see only the even values and rows of the odd part
    // only the odd ones, so mirroring the picture negates the odd part alone.
    std::array<float, dims> y{};
    for (std::size_t i = 0; i < dims; ++i) {
        const std::size_t from = i < evenDims ? 0 : n - odd;
        const std::size_t to = i < evenDims ? n - odd : n;
        float sum = 0;
        const float* row = p.data() + i * n;
        for (std::size_t j = from; j < to; ++j) sum += x[j] * row[j];
        y[i] = sum;
    }
    float sq = 0;
    for (float v : y) sq += v * v;
    const float norm = std::sqrt(sq);
    if (!(norm > 0) || std::isinf(norm)) return std::nullopt;
    Print out{};
    for (std::size_t i = 0; i < dims; ++i) {
        const float v = y[i] / norm * 127.0f * 2.5f;
        out[i] = static_cast<std::int8_t>(std::clamp(std::lround(v), -127L, 127L));
    }
    return out;
}

void SimilarIndex::store(Key key, const Prints& prints) {
    prints_.store(key, prints.shown.data(), 0);
    const auto slot = static_cast<Key>(*prints_.slot(key));
    // A later record of the picture without one takes the earlier one away.
    auto keep = [slot](records::VectorStore<dims>& to, const std::optional<Print>& p) {
        if (p) to.store(slot, p->data(), 1);
        else if (to.slot(slot)) to.store(slot, Print{}.data(), 0);
    };
    keep(arts_, prints.art);
    keep(centres_, prints.centre);
}

void SimilarIndex::add(Key key, const Prints& prints) {
    std::size_t pending = 0;
    {
        std::lock_guard hold(lock_);
        store(key, prints);
        appendRecords(pendingWrites_, key, prints);
        pending = pendingWrites_.size();
    }
    if (pending >= flushBytes) flush();
}

void SimilarIndex::flush() {
    std::lock_guard writing(writeLock_);
    std::vector<std::uint8_t> bytes;
    {
        std::lock_guard hold(lock_);
        bytes.swap(pendingWrites_);
    }
    if (bytes.empty()) return;
    if (needsVersion_) bytes.insert(bytes.begin(), versionRecord().begin(), versionRecord().end());
    // A failure loses these records from the file only.
    if (file_.append(bytes)) needsVersion_ = false;
}

void SimilarIndex::start(const std::vector<Key>& keys, Read read, MayRun mayRun) {
    fill_.start(
        keys, [this](Key k) { return !has(k); }, std::move(mayRun),
        [this, read = std::move(read)](Key k) { process(k, read); }, [this] { flush(); });
}

void SimilarIndex::process(Key key, const Read& read) {
    // Negative keys are no item's; in the file they name art and centre prints.
    if (key < 0 || has(key) || !read) return;
    // A key without a picture or print is tried again by a later start.
    if (auto picture = read(key))
        if (auto prints = makePrints(*picture)) add(key, *prints);
}

void SimilarIndex::rerankByCentres(std::vector<std::pair<Key, std::int32_t>>& best, const Snapshot& shown,
                                   const Snapshot& centres, std::size_t self) const {
    // Where each candidate's centre print lies in the snapshot: one taken
    // later than it, or taken away (a norm of 0), counts as none.
    std::vector<const std::int8_t*> centre(best.size() + 1, nullptr);
    {
        std::lock_guard hold(lock_);
        for (std::size_t i = 0; i <= best.size(); ++i) {
            const auto slot = centres_.slot(i < best.size() ? best[i].first : static_cast<Key>(self));
            if (slot && *slot < centres.count && centres.norm(*slot) > 0) centre[i] = centres.vec(*slot);
        }
    }
    auto score = [](const std::int8_t* a, const std::int8_t* b) {
        std::array<std::int16_t, dims> q{};
        std::copy_n(a, dims, q.begin());
        return mirrorScore(records::dotBytes(b, q.data(), evenDims),
                           records::dotBytes(b + evenDims, q.data() + evenDims, dims - evenDims));
    };
    const std::int8_t* own = shown.vec(self);
    const std::int8_t* ownCentre = centre.back();
    for (std::size_t i = 0; i < best.size(); ++i) {
        const std::int8_t* whole = shown.vec(static_cast<std::size_t>(best[i].first));
        std::int32_t& dot = best[i].second;
        if (centre[i]) dot = std::max(dot, score(own, centre[i]));
        if (ownCentre) dot = std::max(dot, score(ownCentre, whole));
        if (ownCentre && centre[i]) dot = std::max(dot, score(ownCentre, centre[i]));
    }
    // Equal scores keep their order, which is that of their slots.
    std::stable_sort(best.begin(), best.end(), [](const auto& x, const auto& y) { return x.second > y.second; });
}

std::vector<SimilarIndex::Scored> SimilarIndex::nearest(Key key, int limit, const Allowed& allowed) const {
    using Store = records::VectorStore<dims>;
    if (limit < 1) return {};
    Store::Snapshot snap, arts, centres;
    std::size_t self = 0;
    std::optional<std::size_t> selfArt;
    {
        std::lock_guard hold(lock_);
        const auto s = prints_.slot(key);
        if (!s) return {};
        self = *s;
        snap = prints_.snapshot();
        if (selfArt = arts_.slot(static_cast<Key>(self)); selfArt) arts = arts_.snapshot();
        centres = centres_.snapshot();
    }
    auto query = [](const std::int8_t* own) {
        std::array<std::int16_t, dims> q{};
        std::copy_n(own, dims, q.begin());
        return q;
    };
    const auto q = query(snap.vec(self));
    std::int32_t qq = 0;
    for (std::int16_t v : q) qq += v * v;

    // Pictures that have an art print, as the query has, score the better of
    // their two comparisons: the art scores come first, by picture slot.
    std::vector<std::int32_t> artScore;
    std::vector<std::int32_t> scores(Store::Block::capacity);
    if (selfArt && arts.norm(*selfArt) > 0) {
        artScore.assign(snap.count, std::numeric_limits<std::int32_t>::min());
        const auto qa = query(arts.vec(*selfArt));
        for (std::size_t b = 0; b < arts.blocks.size(); ++b) {
            const Store::Block& block = *arts.blocks[b];
            const std::size_t n = std::min(Store::Block::capacity, arts.count - b * Store::Block::capacity);
            scoreAll(block.vecs.data(), n, qa.data(), scores.data());
            for (std::size_t at = 0; at < n; ++at)
                if (block.norms[at] > 0 && static_cast<std::size_t>(block.keys[at]) < snap.count)
                    artScore[static_cast<std::size_t>(block.keys[at])] = scores[at];
        }
    }

    // Ranked by slot first; the centre prints re-rank a wider list.
    const bool rerank = centres.count > 0;
    const auto cap = std::max(static_cast<std::size_t>(limit), rerank ? reranked : 0);
    std::vector<std::pair<Key, std::int32_t>> best;
    best.reserve(cap + 1);
    std::int32_t w = std::numeric_limits<std::int32_t>::min();
    for (std::size_t b = 0; b < snap.blocks.size(); ++b) {
        const Store::Block& block = *snap.blocks[b];
        const std::size_t first = b * Store::Block::capacity;
        const std::size_t n = std::min(Store::Block::capacity, snap.count - std::min(snap.count, first));
        scoreAll(block.vecs.data(), n, q.data(), scores.data());
        if (!artScore.empty())
            for (std::size_t at = 0; at < n; ++at) scores[at] = std::max(scores[at], artScore[first + at]);
        for (std::size_t at = 0; at < n; ++at) {
            const std::int32_t dot = scores[at];
            if ((best.size() == cap && w >= dot) || first + at == self) continue;
            if (allowed && !allowed(block.keys[at])) continue;
            records::insertRanked(best, cap, static_cast<Key>(first + at), dot);
            if (best.size() == cap) w = best.back().second;
        }
    }
    if (rerank) rerankByCentres(best, snap, centres, self);
    if (best.size() > static_cast<std::size_t>(limit)) best.resize(static_cast<std::size_t>(limit));
    const float d = static_cast<float>(std::max(qq, 1));
    std::vector<Scored> out;
    out.reserve(best.size());
    for (const auto& [slot, dot] : best)
        out.emplace_back(snap.key(static_cast<std::size_t>(slot)), std::clamp(static_cast<float>(dot) / d, 0.0f, 1.0f));
    return out;
}

} // namespace vitrine
