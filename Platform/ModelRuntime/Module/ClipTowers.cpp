// The look model's two towers: a CLIP ViT forward pass of our own on BLAS,
// with weights read through the program's checkpoint under the widely
// published tensor names (vision_model.*, text_model.*, visual_projection,
// text_projection). Sizes come from the tensors' shapes.
#include "Platform/ModelRuntime/Module/Makers.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include <cblas.h>
#include <dlfcn.h>
#include <pthread.h>

namespace platform::models {

namespace {

// Why a tower cannot be made or run; caught at the module's edge.
class Refused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using Shape = std::vector<std::int64_t>;

constexpr int headWidth = 64; // CLIP's heads are 64 wide: heads = width / 64
constexpr float layerNormEps = 1e-5f;

// Gives -1 for an axis the shape lacks, so a tensor of too low a rank fails the same "<= 0" tests
// as a bad size, without reading past the end.
std::int64_t dim(const Shape& shape, std::size_t i) { return i < shape.size() ? shape[i] : -1; }

// Refuses a missing tensor by name. The constructors use it to read sizes from a shape before any
// values are loaded.
Shape need(const Weights& f, const std::string& name) {
    auto shape = f.shape(name);
    if (!shape) throw Refused("model file lacks tensor " + name);
    return std::move(*shape);
}

std::vector<float> shaped(const Weights& f, const std::string& name, std::initializer_list<std::int64_t> shape) {
    // The comparison covers rank as well as sizes: {512, 1} does not pass for {512}. The products
    // below index weights by raw pointer and rely on this check.
    if (need(f, name) != Shape(shape)) throw Refused("tensor " + name + " has an unexpected shape");
    std::vector<float> values;
    std::string error;
    if (!f.floats(name, values, error)) throw Refused(error);
    return values;
}

// OpenBLAS itself stays single-threaded: its spinning workers stall badly when
// the machine is busy (thumbnail workers, other programs), and its OpenMP
// build hangs under OMP_THREAD_LIMIT. The products are split here instead.
void singleThreadedBlas() {
    static std::once_flag once;
    // Both tower constructors come through here, and the setting holds for the whole library, so
    // one call is enough.
    std::call_once(once, [] { openblas_set_num_threads(1); });
}

// Threads kept for the passes, so a product costs a wake-up, not a thread
// start. The caller runs chunks too and waits for the rest; one job at a time.
class Workers {
public:
    using Body = std::function<void(std::size_t chunk)>;

    // `chunks` pieces of work on the caller and threads - 1 workers.
    void run(std::size_t chunks, std::size_t threads, const Body& body) {
        // Small jobs stay on the caller and take neither lock nor wake-up.
        if (chunks <= 1 || threads <= 1) {
            for (std::size_t c = 0; c < chunks; ++c) body(c);
            return;
        }
        // Held until the job is finished, because the job fields below describe a single job. Two
        // towers running at once take turns here, product by product.
        std::lock_guard one(jobLock_);
        grow(threads - 1);
        {
            std::lock_guard hold(lock_);
            body_ = &body;
            // Chunk 0 is kept back for the caller, so the shared counter starts at 1 and pending_
            // counts one less than chunks. With 8 chunks, workers and caller share out 1 to 7 and
            // pending_ starts at 7.
            next_ = 1;
            chunks_ = chunks;
            pending_ = chunks - 1;
            // The new number tells sleeping workers that there is a job they have not seen. It
            // changes under lock_ together with the job fields, so a woken worker reads a complete
            // job.
            ++generation_;
        }
        wake_.notify_all();
        body(0);
        std::unique_lock hold(lock_);
        drain(hold); // busy workers leave their chunks to the caller
        // No chunk may be left to claim here, yet workers can still be inside one. Returning
        // earlier would destroy the body, and the buffers it refers to, under them.
        done_.wait(hold, [&] { return pending_ == 0; });
        body_ = nullptr;
    }

private:
    // Called with jobLock_ held, which is what guards threads_. The pool only grows: threads from
    // a larger job stay for later ones.
    void grow(std::size_t wanted) {
        while (threads_.size() < wanted) threads_.emplace_back([this](std::stop_token stop) { loop(stop); });
    }

    void loop(std::stop_token stop) {
        pthread_setname_np(pthread_self(), "clip-worker");
        // A thread started for the current job may reach its wait after the generation was raised.
        // Starting from 0 it still sees a difference and joins in. If the job is already over,
        // drain() finds no chunk and it goes back to sleep.
        std::uint64_t seen = 0;
        std::unique_lock hold(lock_);
        while (true) {
            wake_.wait(hold, stop, [&] { return generation_ != seen; });
            // The wait also ends when a jthread's destructor requests a stop, and the join there
            // needs this return.
            if (stop.stop_requested()) return;
            seen = generation_;
            drain(hold);
        }
    }

    // Runs chunks until none is left; `hold` is locked on entry and exit.
    void drain(std::unique_lock<std::mutex>& hold) {
        while (next_ < chunks_) {
            // The chunk number and body are taken under the lock, so no chunk runs twice. The lock
            // is released only around the body itself, which is what lets chunks run side by side.
            const std::size_t chunk = next_++;
            const Body* body = body_;
            hold.unlock();
            (*body)(chunk);
            hold.lock();
            // Counted after the body has finished, not when the chunk is claimed, so zero means
            // that all results are written.
            if (--pending_ == 0) done_.notify_all();
        }
    }

    std::mutex jobLock_;
    std::mutex lock_;
    std::condition_variable_any wake_;
    std::condition_variable_any done_;
    const Body* body_ = nullptr;
    std::size_t next_ = 0, chunks_ = 0, pending_ = 0;
    std::uint64_t generation_ = 0;
    std::vector<std::jthread> threads_; // last member: joined first
};

// One pool for every tower in the module, started on first use.
Workers& workers() {
    static Workers pool;
    return pool;
}

// Calls body(chunk, begin, end) over `chunks` even slices of [0, n) on
// `threads` threads; more chunks than threads even out a busy machine.
template <typename F> void split(std::size_t n, std::size_t chunks, std::size_t threads, F&& body) {
    // Rounded up so that the slices cover all of n; the last ones may be short or empty. For n = 9
    // and 6 chunks, per is 2: chunk 4 gets [8, 9) and chunk 5 gets the empty [9, 9).
    const std::size_t per = (n + chunks - 1) / chunks;
    workers().run(chunks, threads, [&](std::size_t c) {
        const std::size_t begin = std::min(n, c * per);
        body(c, begin, std::min(n, begin + per));
    });
}

// Below this many multiply-adds a product is not worth a thread.
constexpr double splitWork = 5e5;

// Threads worth using for a product of `work` multiply-adds that divides into `units` pieces, at
// least 1. Projecting one pooled row of 768 to 512 is 393216 multiply-adds, below splitWork, so it
// stays on the caller.
int threadsFor(double work, int units, int threads) {
    const int t = std::min(std::clamp(threads, 1, 64), units);
    return work < splitWork ? 1 : std::max(1, t);
}

// y[rows, out] = x[rows, in] * w[out, in]^T + b, then quick GELU when asked,
// split by output columns.
void linear(int threads, const float* x, int rows, int in, const std::vector<float>& w, const float* b, int out,
            float* y, bool gelu = false) {
    auto part = [&](std::size_t, std::size_t begin, std::size_t end) {
        // split() can hand out empty slices when the columns do not divide evenly.
        if (begin >= end) return;
        const int n = static_cast<int>(end - begin);
        // Rows begin to end of w produce columns begin to end of y. The row stride of y stays the
        // full `out`, so parallel slices write disjoint columns of the same rows. With beta 0 the
        // old contents of y are not used.
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, rows, n, in, 1.0f, x, in, w.data() + begin * in, in, 0.0f,
                    y + begin, out);
        for (int r = 0; r < rows; ++r) {
            float* yr = y + static_cast<std::size_t>(r) * out;
            for (std::size_t o = begin; o < end; ++o) {
                // The bias and the activation are applied inside the slice, so each thread
                // finishes its own columns. A null b means no bias, as for the patch embedding and
                // the projections.
                float v = yr[o] + (b ? b[o] : 0.0f);
                if (gelu) v = v / (1.0f + std::exp(-1.702f * v)); // CLIP's quick GELU
                yr[o] = v;
            }
        }
    };
    // A slice is about 64 columns or more, so an output narrower than 128 is never split. For out
    // = 2304 and 4 threads there are min(36, 16) = 16 chunks of 144 columns.
    const int t = threadsFor(static_cast<double>(rows) * in * out, out / 64, threads);
    if (t <= 1)
        part(0, 0, static_cast<std::size_t>(out));
    else
        split(static_cast<std::size_t>(out), static_cast<std::size_t>(std::min(out / 64, 4 * t)),
              static_cast<std::size_t>(t), part);
}

// Normalises each row by its own mean and variance, then scales by w and shifts by b. Rows do not
// affect each other, so a caller may pass just the one row it needs.
void layerNorm(const float* x, float* y, int rows, int width, const std::vector<float>& w,
               const std::vector<float>& b) {
    for (int r = 0; r < rows; ++r) {
        const float* xr = x + static_cast<std::size_t>(r) * width;
        float* yr = y + static_cast<std::size_t>(r) * width;
        // Summed in double so that rounding does not build up over a wide row.
        double mean = 0;
        for (int i = 0; i < width; ++i) mean += xr[i];
        mean /= width;
        double var = 0;
        for (int i = 0; i < width; ++i) var += (xr[i] - mean) * (xr[i] - mean);
        var /= width;
        // The epsilon goes under the root: a row of equal values has variance 0 and would
        // otherwise divide by zero.
        const float inv = static_cast<float>(1.0 / std::sqrt(var + layerNormEps));
        for (int i = 0; i < width; ++i) yr[i] = (xr[i] - static_cast<float>(mean)) * inv * w[i] + b[i];
    }
}

// What `run` answers, or its empty value with `error` set when it throws (a
// refusal, or too little memory): nothing thrown leaves the module.
template <class Run> auto caught(std::string& error, Run run) -> decltype(run()) {
    try {
        return run();
    } catch (const std::exception& e) {
        error = e.what();
        // False for the encode() calls, a null pointer for the makers.
        return {};
    }
}

void requireFinite(const std::vector<float>& v) {
    for (float f : v)
        if (!std::isfinite(f)) throw Refused("the model produced values that are not finite");
}

// Weights of one layer, matrices stored row by row as [out, in], the order linear() expects. qkvw
// holds the query, key and value matrices stacked in that order, 3 * width rows in all.
struct ClipLayer {
    std::vector<float> ln1w, ln1b, qkvw, qkvb, ow, ob, ln2w, ln2b, fc1w, fc1b, fc2w, fc2b;
    int mlp = 0;
};

// The pre-norm transformer shared by both towers.
struct ClipTransformer {
    // Set by the owning tower before load(), which derives heads from it and checks every tensor
    // against it.
    int width = 0;
    int heads = 0;
    std::vector<ClipLayer> layers;
    void load(const Weights& file, const std::string& prefix);
    void run(std::vector<float>& x, int seq, bool causal, int threads) const;
};

// Reads layers 0, 1, 2 and so on until one has no layer_norm1.weight, so the checkpoint itself
// decides the depth. Once a layer has that tensor, any other one missing or misshapen refuses the
// whole model.
void ClipTransformer::load(const Weights& f, const std::string& prefix) {
    layers.clear();
    // Guarantees at least one head and no remainder, so run() gets back exactly 64 as the head
    // size. A width of 768 gives 12 heads.
    if (width <= 0 || width % headWidth != 0)
        throw Refused("model width " + std::to_string(width) + " is not a multiple of 64");
    heads = width / headWidth;
    const std::int64_t d = width;
    for (int i = 0;; ++i) {
        const std::string p = prefix + "encoder.layers." + std::to_string(i) + ".";
        if (!f.shape(p + "layer_norm1.weight")) break;
        ClipLayer l;
        l.ln1w = shaped(f, p + "layer_norm1.weight", {d});
        l.ln1b = shaped(f, p + "layer_norm1.bias", {d});
        l.ln2w = shaped(f, p + "layer_norm2.weight", {d});
        l.ln2b = shaped(f, p + "layer_norm2.bias", {d});
        // Stacked so that one product yields all three. The order must match the offsets in run():
        // q at column 0, k at d, v at 2d.
        for (const char* n : {"q_proj", "k_proj", "v_proj"}) {
            auto w = shaped(f, p + "self_attn." + n + ".weight", {d, d});
            auto b = shaped(f, p + "self_attn." + n + ".bias", {d});
            l.qkvw.insert(l.qkvw.end(), w.begin(), w.end());
            l.qkvb.insert(l.qkvb.end(), b.begin(), b.end());
        }
        l.ow = shaped(f, p + "self_attn.out_proj.weight", {d, d});
        l.ob = shaped(f, p + "self_attn.out_proj.bias", {d});
        const Shape fc1 = need(f, p + "mlp.fc1.weight");
        const std::int64_t m = dim(fc1, 0);
        // The inner width is free, so it is read from fc1 and bounded before the cast to int; the
        // three tensors after it must agree with it.
        if (m <= 0 || m > (1 << 16)) throw Refused("tensor " + p + "mlp.fc1.weight has an unexpected shape");
        l.mlp = static_cast<int>(m);
        l.fc1w = shaped(f, p + "mlp.fc1.weight", {m, d});
        l.fc1b = shaped(f, p + "mlp.fc1.bias", {m});
        l.fc2w = shaped(f, p + "mlp.fc2.weight", {d, m});
        l.fc2b = shaped(f, p + "mlp.fc2.bias", {d});
        layers.push_back(std::move(l));
        if (layers.size() > 256) throw Refused("model has too many layers");
    }
    if (layers.empty()) throw Refused("model file lacks the " + prefix + "encoder layers");
}

// Updates x, seq rows of width values, in place. Each layer adds two results to it: attention over
// the normalised rows, then the two-step MLP over the rows normalised again. The order matters,
// since the second norm reads x after attention was added.
void ClipTransformer::run(std::vector<float>& x, int seq, bool causal, int threads) const {
    const int d = width;
    const int hd = d / heads;
    const std::size_t n = static_cast<std::size_t>(seq) * d;
    // Work buffers are allocated once and reused by every layer; each product overwrites them
    // fully.
    std::vector<float> h(n), qkv(n * 3), attn(n), tmp(n);
    const float scale = 1.0f / std::sqrt(static_cast<float>(hd));
    for (const ClipLayer& l : layers) {
        layerNorm(x.data(), h.data(), seq, d, l.ln1w, l.ln1b);
        linear(threads, h.data(), seq, d, l.qkvw, l.qkvb.data(), 3 * d, qkv.data());
        auto attend = [&](std::size_t, std::size_t first, std::size_t last) {
            // Each chunk has its own score table, since heads run in parallel. qkv is only read,
            // and each head writes its own hd columns of attn.
            std::vector<float> scores(static_cast<std::size_t>(seq) * seq);
            for (std::size_t head = first; head < last; ++head) {
                // Start of this head's columns within the first row; the stride of 3 * d then
                // steps from token to token. With d = 768 and hd = 64, head 2 reads q from column
                // 128, k from 896 and v from 1664.
                const float* q = qkv.data() + head * hd;
                const float* k = q + d;
                const float* v = q + 2 * d;
                cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, seq, seq, hd, scale, q, 3 * d, k, 3 * d, 0.0f,
                            scores.data(), seq);
                for (int r = 0; r < seq; ++r) {
                    float* s = scores.data() + static_cast<std::size_t>(r) * seq;
                    // Last position this row may attend to: itself in the causal case, otherwise
                    // the whole sequence.
                    const int end = causal ? r : seq - 1;
                    // The maximum is subtracted before exp, so the largest term is exp(0) = 1.
                    // That avoids overflow and keeps the sum at 1 or more. Scores 100, 100 become
                    // 1, 1 and then 0.5, 0.5.
                    float mx = s[0];
                    for (int c = 1; c <= end; ++c) mx = std::max(mx, s[c]);
                    float sum = 0;
                    for (int c = 0; c <= end; ++c) sum += (s[c] = std::exp(s[c] - mx));
                    for (int c = 0; c <= end; ++c) s[c] /= sum;
                    // The product below reads whole rows, so the raw scores of later positions
                    // must be cleared or they would leak into a causal result.
                    for (int c = end + 1; c < seq; ++c) s[c] = 0;
                }
                cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, seq, hd, seq, 1.0f, scores.data(), seq, v, 3 * d,
                            0.0f, attn.data() + head * hd, d);
            }
        };
        // Two products of seq * seq * hd over all heads. For 50 positions and width 768 that is
        // 3840000, enough to split; for 8 positions it is 98304, so the caller does it alone.
        const int t = threadsFor(2.0 * seq * seq * d, heads, threads);
        if (t <= 1)
            attend(0, 0, static_cast<std::size_t>(heads));
        else
            split(static_cast<std::size_t>(heads), static_cast<std::size_t>(heads), static_cast<std::size_t>(t),
                  attend);
        linear(threads, attn.data(), seq, d, l.ow, l.ob.data(), d, tmp.data());
        for (std::size_t i = 0; i < n; ++i) x[i] += tmp[i];

        layerNorm(x.data(), h.data(), seq, d, l.ln2w, l.ln2b);
        std::vector<float> mid(static_cast<std::size_t>(seq) * l.mlp);
        linear(threads, h.data(), seq, d, l.fc1w, l.fc1b.data(), l.mlp, mid.data(), true);
        linear(threads, mid.data(), seq, l.mlp, l.fc2w, l.fc2b.data(), d, tmp.data());
        for (std::size_t i = 0; i < n; ++i) x[i] += tmp[i];
    }
}

// Not copyable; encode() may be called from any thread, one pass at a time.
class Picture final : public PictureTower {
public:
    explicit Picture(const Weights& f) {
        singleThreadedBlas();
        const std::string p = "vision_model.";
        const Shape patch = need(f, p + "embeddings.patch_embedding.weight");
        // The rank is tested first, then three colour channels and square patches. The upper
        // bounds keep the casts and the products of sizes in pass() within range.
        if (patch.size() != 4 || dim(patch, 1) != 3 || dim(patch, 2) != dim(patch, 3) || dim(patch, 0) <= 0 ||
            dim(patch, 2) <= 0 || dim(patch, 2) > 256 || dim(patch, 0) > 16384)
            throw Refused("tensor " + p + "embeddings.patch_embedding.weight has an unexpected shape");
        width_ = static_cast<int>(dim(patch, 0));
        patch_ = static_cast<int>(dim(patch, 2));
        const Shape pos = need(f, p + "embeddings.position_embedding.weight");
        const std::int64_t positions = dim(pos, 0);
        // One position belongs to the class token and the rest must form a square grid. 50
        // positions give a grid of 7, and with patches of 32 an input of 224. 51 also rounds to 7,
        // but 7 * 7 + 1 is not 51, so it is refused. The max keeps the root off negative numbers.
        grid_ = static_cast<int>(std::lround(std::sqrt(static_cast<double>(std::max<std::int64_t>(0, positions - 1)))));
        if (positions < 2 || static_cast<std::int64_t>(grid_) * grid_ + 1 != positions || grid_ > 256)
            throw Refused("tensor " + p + "embeddings.position_embedding.weight has an unexpected shape");
        const std::int64_t d = width_;
        patchw_ = shaped(f, p + "embeddings.patch_embedding.weight", {d, 3, patch_, patch_});
        pos_ = shaped(f, p + "embeddings.position_embedding.weight", {positions, d});
        cls_ = shaped(f, p + "embeddings.class_embedding", {d});
        prew_ = shaped(f, p + "pre_layrnorm.weight", {d});
        preb_ = shaped(f, p + "pre_layrnorm.bias", {d});
        postw_ = shaped(f, p + "post_layernorm.weight", {d});
        postb_ = shaped(f, p + "post_layernorm.bias", {d});
        const Shape proj = need(f, "visual_projection.weight");
        embed_ = static_cast<int>(dim(proj, 0));
        if (embed_ <= 0 || embed_ > 16384) throw Refused("tensor visual_projection.weight has an unexpected shape");
        proj_ = shaped(f, "visual_projection.weight", {embed_, d});
        // load() checks the layers against this width, so it has to be set first.
        tower_.width = width_;
        tower_.load(f, p);
    }

    int inputSize() const override { return patch_ * grid_; }
    int dimensions() const override { return embed_; }

    bool encode(std::span<const float> planes, int threads, std::vector<float>& out,
                std::string& error) const override {
        return caught(error, [&] {
            out = pass(planes, threads);
            return true;
        });
    }

private:
    std::vector<float> pass(std::span<const float> planes, int threads) const {
        const int size = inputSize();
        const std::size_t plane = static_cast<std::size_t>(size) * size;
        // The copies below index planes without further checks.
        if (planes.size() != plane * 3) throw Refused("the prepared picture has the wrong size");
        const int patches = grid_ * grid_;
        const int pp = patch_ * patch_;
        const int in = 3 * pp;
        // Patch embedding as one product: every patch unrolled in the weight's
        // (channel, row, column) order.
        std::vector<float> unrolled(static_cast<std::size_t>(patches) * in);
        for (int gy = 0; gy < grid_; ++gy)
            for (int gx = 0; gx < grid_; ++gx) {
                // Patches are numbered row by row, the order the position embeddings are added in.
                float* dst = unrolled.data() + static_cast<std::size_t>(gy * grid_ + gx) * in;
                for (int c = 0; c < 3; ++c)
                    for (int py = 0; py < patch_; ++py) {
                        const float* src = planes.data() + c * plane +
                                           static_cast<std::size_t>(gy * patch_ + py) * size +
                                           static_cast<std::size_t>(gx) * patch_;
                        // One patch row at a time. With patches of 32, channel 1 and row 2 land at
                        // 1 * 1024 + 2 * 32 = 1088 within the patch.
                        std::copy(src, src + patch_, dst + c * pp + py * patch_);
                    }
            }
        const int seq = patches + 1;
        const std::size_t d = static_cast<std::size_t>(width_);
        std::vector<float> x(seq * d);
        // Taken after the input is checked and unrolled, so only the model pass itself waits for
        // another caller.
        std::unique_lock hold(lock_);
        // Patches fill rows 1 onwards; row 0 is left for the class token, copied in next.
        linear(threads, unrolled.data(), patches, in, patchw_, nullptr, width_, x.data() + d);
        std::copy(cls_.begin(), cls_.end(), x.begin());
        for (std::size_t i = 0; i < x.size(); ++i) x[i] += pos_[i];
        std::vector<float> normed(x.size());
        layerNorm(x.data(), normed.data(), seq, width_, prew_, preb_);
        tower_.run(normed, seq, false, threads);
        std::vector<float> pooled(d);
        // Only row 0, the class token, is normalised and projected: it has attended to every patch
        // and stands for the picture.
        layerNorm(normed.data(), pooled.data(), 1, width_, postw_, postb_);
        std::vector<float> out(static_cast<std::size_t>(embed_));
        linear(threads, pooled.data(), 1, width_, proj_, nullptr, embed_, out.data());
        requireFinite(out);
        return out;
    }

    int patch_ = 0, grid_ = 0, width_ = 0, embed_ = 0;
    std::vector<float> patchw_, cls_, pos_, prew_, preb_, postw_, postb_, proj_;
    ClipTransformer tower_;
    mutable std::mutex lock_;
};

class Text final : public TextTower {
public:
    explicit Text(const Weights& f) {
        singleThreadedBlas();
        const std::string p = "text_model.";
        const Shape tok = need(f, p + "embeddings.token_embedding.weight");
        const Shape pos = need(f, p + "embeddings.position_embedding.weight");
        // Both tables are bounded here; that the position table has the same width as the token
        // table is checked when it is loaded below.
        if (tok.size() != 2 || pos.size() != 2 || dim(tok, 0) <= 0 || dim(tok, 1) <= 0 || dim(tok, 0) > (1 << 20) ||
            dim(tok, 1) > 16384 || dim(pos, 0) <= 0 || dim(pos, 0) > 4096)
            throw Refused("tensor " + p + "embeddings.token_embedding.weight has an unexpected shape");
        vocab_ = static_cast<int>(dim(tok, 0));
        width_ = static_cast<int>(dim(tok, 1));
        context_ = static_cast<int>(dim(pos, 0));
        const std::int64_t d = width_;
        tok_ = shaped(f, p + "embeddings.token_embedding.weight", {vocab_, d});
        pos_ = shaped(f, p + "embeddings.position_embedding.weight", {context_, d});
        finalw_ = shaped(f, p + "final_layer_norm.weight", {d});
        finalb_ = shaped(f, p + "final_layer_norm.bias", {d});
        const Shape proj = need(f, "text_projection.weight");
        embed_ = static_cast<int>(dim(proj, 0));
        if (embed_ <= 0 || embed_ > 16384) throw Refused("tensor text_projection.weight has an unexpected shape");
        proj_ = shaped(f, "text_projection.weight", {embed_, d});
        tower_.width = width_;
        tower_.load(f, p);
    }

    int contextLength() const override { return context_; }
    int vocabulary() const override { return vocab_; }
    int dimensions() const override { return embed_; }

    bool encode(std::span<const std::int32_t> ids, int threads, std::vector<float>& out,
                std::string& error) const override {
        return caught(error, [&] {
            out = pass(ids, threads);
            return true;
        });
    }

private:
    std::vector<float> pass(std::span<const std::int32_t> ids, int threads) const {
        const int seq = static_cast<int>(ids.size());
        // Shorter input is run at its own length without padding; longer input would read past the
        // position table.
        if (seq == 0 || seq > context_) throw Refused("the token input has the wrong length");
        const std::size_t d = static_cast<std::size_t>(width_);
        std::vector<float> x(static_cast<std::size_t>(seq) * d);
        for (int i = 0; i < seq; ++i) {
            const std::int32_t id = ids[static_cast<std::size_t>(i)];
            // Checked before the id is used as a row number into the token table.
            if (id < 0 || id >= vocab_) throw Refused("token id " + std::to_string(id) + " is outside the vocabulary");
            const float* t = tok_.data() + static_cast<std::size_t>(id) * d;
            const float* p = pos_.data() + static_cast<std::size_t>(i) * d;
            for (std::size_t k = 0; k < d; ++k) x[i * d + k] = t[k] + p[k];
        }
        // The end marker has the highest id; its position carries the sentence.
        const auto pick = static_cast<std::size_t>(std::max_element(ids.begin(), ids.end()) - ids.begin());
        std::unique_lock hold(lock_);
        // Causal: a position sees only itself and earlier ones, so tokens after the picked one
        // cannot change the embedding. If the highest id repeats, max_element picks its first
        // occurrence: for ids 5, 9, 2, 9 that is position 1.
        tower_.run(x, seq, true, threads);
        std::vector<float> pooled(d);
        layerNorm(x.data() + pick * d, pooled.data(), 1, width_, finalw_, finalb_);
        std::vector<float> out(static_cast<std::size_t>(embed_));
        linear(threads, pooled.data(), 1, width_, proj_, nullptr, embed_, out.data());
        requireFinite(out);
        return out;
    }

    int vocab_ = 0, context_ = 0, width_ = 0, embed_ = 0;
    std::vector<float> tok_, pos_, finalw_, finalb_, proj_;
    ClipTransformer tower_;
    mutable std::mutex lock_;
};

} // namespace

// Null with `error` set when a tensor is missing or misshapen, or memory runs out; loading happens
// wholly in the constructor, so no half-loaded tower gets out.
std::unique_ptr<PictureTower> makePictureTower(const Weights& weights, std::string& error) {
    return caught(error, [&]() -> std::unique_ptr<PictureTower> { return std::make_unique<Picture>(weights); });
}

std::unique_ptr<TextTower> makeTextTower(const Weights& weights, std::string& error) {
    return caught(error, [&]() -> std::unique_ptr<TextTower> { return std::make_unique<Text>(weights); });
}

std::string blasLibrary() {
    // Where the products' symbol resolved: the optimised build, never the slow reference BLAS.
    Dl_info info{};
    // An empty answer means that the library could not be determined.
    if (::dladdr(reinterpret_cast<void*>(&cblas_sgemm), &info) == 0 || !info.dli_fname) return {};
    return info.dli_fname;
}

} // namespace platform::models
