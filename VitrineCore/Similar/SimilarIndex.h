// The look-alike index: a 128-byte print per processed thumbnail, made from
// the picture's feature print by a fixed random projection, kept in memory and
// in the append-only file "similar.bin", and ranked by integer dot product.
//
// A print has two parts: the first `evenDims` values stay when the picture is
// mirrored left to right, the rest change sign. A candidate scores the dot
// product of the even parts plus that of the odd parts, or, when the latter
// is negative (the candidate looks like the mirror image), half its size, so
// a mirrored copy is found as well.
//
// A picture with a ground (transparency, or one colour all around its art)
// also has an art print, of the art without that ground. Two pictures that
// both have one score the better of their two comparisons, so a logo finds
// its exports over any colour. In the file an art print is a record of its
// own, keyed by the bitwise complement of the item key (item keys are never
// negative), written just before its picture's record; a picture's record
// without one just before it has none.
//
// Every picture may also have a centre print, of its middle alone, so a crop
// and its original meet: each of two pictures' whole prints is compared with
// the other's centre print, and their centre prints with each other. These
// comparisons re-rank the best `reranked` candidates of the whole prints
// only, so the query costs no more passes over the table. In the file a
// centre print comes first of a picture's records, keyed by `centreKey`.
//
// The file starts with a version record (key `versionKey`), so prints of an
// older print engine are never ranked with new ones: a file without the
// current version record is emptied at load and the fill makes every print
// again.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/FeaturePrint.h"
#include "Platform/Image.h"
#include "VitrineCore/Content/Fill.h"
#include "VitrineCore/Content/RecordFile.h"
#include "VitrineCore/Content/VectorStore.h"

namespace vitrine {

class SimilarIndex {
public:
    static constexpr std::size_t dims = 128;
    static constexpr std::size_t evenDims = 80;
    static constexpr std::size_t record = 8 + dims;
    static constexpr std::size_t flushBytes = 64 * record;
    // Feature prints longer than this are refused (the matrix would be huge).
    static constexpr std::size_t maxInput = 1 << 16;

    using Print = std::array<std::int8_t, dims>;
    using Key = std::int64_t;
    using Read = std::function<std::optional<platform::Image>(Key)>;
    using MayRun = std::function<double()>;
    using Allowed = std::function<bool(Key)>;
    using Scored = std::pair<Key, float>;
    using Record = std::array<std::uint8_t, 8 + dims>;

    // A picture's prints: as it shows, and of its art alone when it has a
    // ground to take away.
    struct Prints {
        Print shown{};
        std::optional<Print> art;
        std::optional<Print> centre;
        bool operator==(const Prints&) const = default;
    };

    // Candidates the centre prints re-rank, at least.
    static constexpr std::size_t reranked = 100;

    // Item keys are never negative, so this one can't be a file's.
    static constexpr Key versionKey = std::numeric_limits<Key>::min();
    // The first record of a file of current prints.
    static const Record& versionRecord();
    // The key of a picture's centre print in the file: below every art
    // print's key; nothing for keys too large to have one.
    static std::optional<Key> centreKey(Key key);
    // Appends a picture's records, in the file's layout.
    static void appendRecords(std::vector<std::uint8_t>& out, Key key, const Prints& prints);

    struct Setup {
        std::shared_ptr<const platform::FeaturePrinter> printer; // default SampleFeaturePrinter
        std::function<void(double seconds)> sleep;               // default: a sleep that ends on shutdown
    };

    explicit SimilarIndex(const std::string& dir, Setup setup = {});
    // Stops a running fill after its current key and writes what is pending.
    ~SimilarIndex();
    SimilarIndex(const SimilarIndex&) = delete;
    SimilarIndex& operator=(const SimilarIndex&) = delete;

    std::size_t count() const;
    bool has(Key key) const;
    int done() const { return fill_.done(); }
    int total() const { return fill_.total(); }

    void start(const std::vector<Key>& keys, Read read, MayRun mayRun);
    // The print of a picture; nothing when the printer gives none or not
    // 32-bit floats. The printer's mirror-even values go to the first
    // `evenDims` values, its mirror-odd ones to the rest. Only the fill
    // thread (or a test) calls it.
    std::optional<Print> makePrint(const platform::Image& image);
    // All prints: nothing without the shown one.
    std::optional<Prints> makePrints(const platform::Image& image);
    // Up to `limit` other keys, most alike first, scored 0 to 1.
    std::vector<Scored> nearest(Key key, int limit, const Allowed& allowed = {}) const;
    void flush();

    // The ±1 matrix for feature prints of n values (n x 128, row-major by
    // output dimension); the same on every machine and run.
    const std::vector<float>& projection(std::size_t n);

private:
    std::optional<Print> project(const std::optional<platform::FeaturePrint>& fp);
    using Snapshot = records::VectorStore<dims>::Snapshot;
    // Raises the scores of `best` (slots, most alike first) by the centre
    // prints' comparisons and orders them again.
    void rerankByCentres(std::vector<std::pair<Key, std::int32_t>>& best, const Snapshot& shown,
                         const Snapshot& centres, std::size_t self) const;
    void store(Key key, const Prints& prints); // under lock_
    void add(Key key, const Prints& prints);
    void process(Key key, const Read& read);

    std::string url_;
    Setup setup_;

    mutable std::mutex lock_; // the table and pending bytes
    records::VectorStore<dims> prints_;
    // Art prints, keyed by the slot of their picture's print; a norm of 0
    // marks one a later record of its picture took away.
    records::VectorStore<dims> arts_;
    records::VectorStore<dims> centres_; // the same, for centre prints
    std::vector<std::uint8_t> pendingWrites_;
    std::mutex writeLock_; // one flush writes at a time
    records::Appender file_;
    bool needsVersion_ = true; // the next append starts the file

    std::map<std::size_t, std::vector<float>> projections_; // the fill thread's alone
    records::Fill fill_; // last: stopped before the rest goes
};

} // namespace vitrine
