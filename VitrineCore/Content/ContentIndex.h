// The picture-content index: the words read in each analysed picture and its
// look vector, kept in memory and in two append-only files ("content-text.bin",
// "content-clip.bin"), filled from cached thumbnails on one background thread,
// and searched by look for a text query.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Platform/Image.h"
#include "Platform/TextRecognition.h"
#include "VitrineCore/Content/Fill.h"
#include "VitrineCore/Content/RecordFile.h"
#include "VitrineCore/Content/VectorStore.h"

namespace vitrine {

class ClipModels;
class PictureLabeler;

class ContentIndex {
public:
    static constexpr std::size_t dims = 512;
    static constexpr std::size_t vectorRecord = 8 + dims;
    static constexpr std::size_t maxWordBytes = 4000;
    static constexpr std::size_t flushBytes = 65536;
    // Lowest confidence of a text line or label that counts.
    static constexpr float minConfidence = 0.3f;
    // Between the found strings of one picture: space, unit separator, space.
    static constexpr std::string_view separator = " \x1f ";

    using Vector = std::array<std::int8_t, dims>;
    using Key = std::int64_t;
    using Words = std::unordered_map<Key, std::string>;

    // What one picture analysis found.
    struct Analysis {
        std::optional<Vector> vector;
        std::string words;
        bool operator==(const Analysis&) const = default;
    };

    // The engines an analysis runs; a missing one contributes nothing.
    struct Analysers {
        std::function<std::vector<platform::TextLine>(const platform::Image&)> readText;
        std::shared_ptr<const PictureLabeler> labeler;
        ClipModels* models = nullptr;
    };
    using Analyse = std::function<Analysis(const platform::Image&)>;
    // The calling thread's text engine with the labeler and the look models
    // that `models` gives, either of them absent when not given.
    static Analyse standardAnalysis(std::function<ClipModels*()> models, std::shared_ptr<const PictureLabeler> labeler);

    // What the index works with; its owner gives the models, tests pass fakes.
    struct Setup {
        std::function<ClipModels*()> models;           // the look models; none when empty
        std::shared_ptr<const PictureLabeler> labeler; // the scene labeler; none when null
        Analyse analyse;                               // default: the standard analysis with those two
        std::function<void(double seconds)> sleep;     // default: a sleep that ends on shutdown
    };

    using Read = std::function<std::optional<platform::Image>(Key)>;
    using MayRun = std::function<double()>;
    using Allowed = std::function<bool(Key)>;
    using Scored = std::pair<Key, float>;

    // Loads both files of `dir`; never fails (an unreadable file starts empty).
    explicit ContentIndex(const std::string& dir, Setup setup = {});
    // Stops a running fill after its current key and writes what is pending.
    ~ContentIndex();
    ContentIndex(const ContentIndex&) = delete;
    ContentIndex& operator=(const ContentIndex&) = delete;

    std::size_t count() const;
    std::size_t vectorCount() const;
    bool has(Key key) const;
    std::int64_t diskBytes() const;
    int done() const { return fill_.done(); }
    int total() const { return fill_.total(); }

    // Stores one analysis: words folded and cut to 4000 bytes; a vector when given.
    void add(Key key, const std::optional<Vector>& vector, std::string_view words);
    // Appends the pending records to the files.
    void flush();
    // Queues the keys not analysed yet and runs the fill thread; a running
    // fill adopts the new queue.
    void start(const std::vector<Key>& keys, Read read, MayRun mayRun);

    Words textSnapshot() const;
    // The stored pictures that look most like the text, best first.
    std::vector<Scored> search(std::string_view text, int limit, const Allowed& allowed) const;

    // Held around every analysis made for this index (the fill thread and the
    // thumbnail service's image pass), so one runs at a time.
    std::mutex& analyseLock() { return analyseLock_; }

    static Analysis analyse(const platform::Image& image, const Analysers& analysers);
    // The picture model's output as signed bytes: largest magnitude to ±127.
    static std::optional<Vector> quantise(std::span<const float> values);

private:
    void storeVector(Key key, const std::int8_t* values); // under lock_
    void process(Key key, const Read& read);

    std::string vecURL_, textURL_;
    Setup setup_;

    mutable std::mutex lock_; // the tables and pending bytes
    records::VectorStore<dims> vectors_;
    Words text_;
    std::vector<std::uint8_t> pendingVec_, pendingText_;

    std::mutex analyseLock_;
    std::mutex writeLock_; // one flush writes at a time
    records::Appender vecFile_, textFile_;

    records::Fill fill_; // last: stopped before the rest goes
};

} // namespace vitrine
