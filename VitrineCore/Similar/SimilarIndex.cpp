#include "VitrineCore/Similar/SimilarIndex.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>


namespace vitrine {

SimilarIndex::SimilarIndex(const std::string& dir, Setup setup)
    : url_(dir + "/similar.bin"), setup_(std::move(setup)), file_(url_, record, true), fill_("", setup_.sleep) {
    if (!setup_.printer) setup_.printer = std::make_shared<platform::SampleFeaturePrinter>();
    if (const auto bytes = records::readWhole(url_)) {
        const std::size_t n = bytes->size() / record;
        prints_.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t* rec = bytes->data() + i * record;
            prints_.store(records::readKey(rec), reinterpret_cast<const std::int8_t*>(rec + 8), 0);
        }
    }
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
    const auto fp = setup_.printer->print(image);
    if (!fp || fp->type != platform::FeaturePrint::ElementType::float32) return std::nullopt;
    const std::size_t n = fp->count;
    if (n == 0 || n > maxInput || fp->data.size() / sizeof(float) < n) return std::nullopt;
    std::vector<float> x(n);
    std::memcpy(x.data(), fp->data.data(), n * sizeof(float));
    const auto& p = projection(n);
    std::array<float, dims> y{};
    for (std::size_t i = 0; i < dims; ++i) {
        float sum = 0;
        const float* row = p.data() + i * n;
        for (std::size_t j = 0; j < n; ++j) sum += x[j] * row[j];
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

void SimilarIndex::add(Key key, const Print& print) {
    std::size_t pending = 0;
    {
        std::lock_guard hold(lock_);
        prints_.store(key, print.data(), 0);
        records::appendKey(pendingWrites_, key);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(print.data());
        pendingWrites_.insert(pendingWrites_.end(), bytes, bytes + dims);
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
    file_.append(bytes); // a failure loses these records from the file only
}

void SimilarIndex::start(const std::vector<Key>& keys, Read read, MayRun mayRun) {
    fill_.start(
        keys, [this](Key k) { return !has(k); }, std::move(mayRun),
        [this, read = std::move(read)](Key k) { process(k, read); }, [this] { flush(); });
}

void SimilarIndex::process(Key key, const Read& read) {
    if (has(key) || !read) return;
    // A key without a picture or print is tried again by a later start.
    if (auto picture = read(key))
        if (auto print = makePrint(*picture)) add(key, *print);
}

std::vector<SimilarIndex::Scored> SimilarIndex::nearest(Key key, int limit, const Allowed& allowed) const {
    if (limit < 1) return {};
    records::VectorStore<dims>::Snapshot snap;
    std::size_t self = 0;
    {
        std::lock_guard hold(lock_);
        const auto s = prints_.slot(key);
        if (!s) return {};
        self = *s;
        snap = prints_.snapshot();
    }
    std::array<std::int16_t, dims> q{};
    const std::int8_t* own = snap.vec(self);
    std::int32_t qq = 0;
    for (std::size_t i = 0; i < dims; ++i) {
        q[i] = own[i];
        qq += q[i] * q[i];
    }
    const auto cap = static_cast<std::size_t>(limit);
    std::vector<std::pair<Key, std::int32_t>> best;
    best.reserve(cap + 1);
    std::int32_t w = std::numeric_limits<std::int32_t>::min();
    snap.forEach([&](std::size_t j, Key other, const std::int8_t* v, float) {
        if (j == self) return;
        const std::int32_t dot = records::dotBytes(v, q.data(), dims);
        if (best.size() == cap && w >= dot) return;
        if (allowed && !allowed(other)) return;
        records::insertRanked(best, cap, other, dot);
        if (best.size() == cap) w = best.back().second;
    });
    const float d = static_cast<float>(std::max(qq, 1));
    std::vector<Scored> out;
    out.reserve(best.size());
    for (const auto& [k, dot] : best) out.emplace_back(k, std::clamp(static_cast<float>(dot) / d, 0.0f, 1.0f));
    return out;
}

} // namespace vitrine
