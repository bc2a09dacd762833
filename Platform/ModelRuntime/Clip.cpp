#include "Platform/ModelRuntime/Clip.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <cblas.h>
#include <pthread.h>

#include "Platform/ModelRuntime/Resample.h"

namespace platform {

namespace {

constexpr int headWidth = 64; // CLIP's heads are 64 wide: heads = width / 64
constexpr float layerNormEps = 1e-5f;

std::int64_t dim(const Safetensors::Tensor& t, std::size_t i) { return i < t.shape.size() ? t.shape[i] : -1; }

const Safetensors::Tensor& need(const Safetensors& f, const std::string& name) {
    const auto* t = f.find(name);
    if (!t) throw ModelError("model file lacks tensor " + name);
    return *t;
}

std::vector<float> shaped(const Safetensors& f, const std::string& name, std::initializer_list<std::int64_t> shape) {
    const auto& t = need(f, name);
    if (t.shape != std::vector<std::int64_t>(shape)) throw ModelError("tensor " + name + " has an unexpected shape");
    return f.floats(name);
}

std::atomic<int> threadCount{static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u))};

// OpenBLAS itself stays single-threaded: its spinning workers stall badly when
// the machine is busy (thumbnail workers, other programs), and its OpenMP
// build hangs under OMP_THREAD_LIMIT. The products are split here instead.
void singleThreadedBlas() {
    static std::once_flag once;
    std::call_once(once, [] { openblas_set_num_threads(1); });
}

// Threads kept for the passes, so a product costs a wake-up, not a thread
// start. The caller runs chunks too and waits for the rest; one job at a time.
class Workers {
public:
    using Body = std::function<void(std::size_t chunk)>;

    // `chunks` pieces of work on the caller and threads - 1 workers.
    void run(std::size_t chunks, std::size_t threads, const Body& body) {
        if (chunks <= 1 || threads <= 1) {
            for (std::size_t c = 0; c < chunks; ++c) body(c);
            return;
        }
        std::lock_guard one(jobLock_);
        grow(threads - 1);
        {
            std::lock_guard hold(lock_);
            body_ = &body;
            next_ = 1;
            chunks_ = chunks;
            pending_ = chunks - 1;
            ++generation_;
        }
        wake_.notify_all();
        body(0);
        std::unique_lock hold(lock_);
        drain(hold); // busy workers leave their chunks to the caller
        done_.wait(hold, [&] { return pending_ == 0; });
        body_ = nullptr;
    }

private:
    void grow(std::size_t wanted) {
        while (threads_.size() < wanted) threads_.emplace_back([this](std::stop_token stop) { loop(stop); });
    }

    void loop(std::stop_token stop) {
        pthread_setname_np(pthread_self(), "clip-worker");
        std::uint64_t seen = 0;
        std::unique_lock hold(lock_);
        while (true) {
            wake_.wait(hold, stop, [&] { return generation_ != seen; });
            if (stop.stop_requested()) return;
            seen = generation_;
            drain(hold);
        }
    }

    // Runs chunks until none is left; `hold` is locked on entry and exit.
    void drain(std::unique_lock<std::mutex>& hold) {
        while (next_ < chunks_) {
            const std::size_t chunk = next_++;
            const Body* body = body_;
            hold.unlock();
            (*body)(chunk);
            hold.lock();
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

Workers& workers() {
    static Workers pool;
    return pool;
}

// Calls body(chunk, begin, end) over `chunks` even slices of [0, n) on
// `threads` threads; more chunks than threads even out a busy machine.
template <typename F>
void split(std::size_t n, std::size_t chunks, std::size_t threads, F&& body) {
    const std::size_t per = (n + chunks - 1) / chunks;
    workers().run(chunks, threads, [&](std::size_t c) {
        const std::size_t begin = std::min(n, c * per);
        body(c, begin, std::min(n, begin + per));
    });
}

// Below this many multiply-adds a product is not worth a thread.
constexpr double splitWork = 5e5;

int threadsFor(double work, int units) {
    const int t = std::min(threadCount.load(std::memory_order_relaxed), units);
    return work < splitWork ? 1 : std::max(1, t);
}

// y[rows, out] = x[rows, in] * w[out, in]^T + b, then quick GELU when asked,
// split by output columns.
void linear(const float* x, int rows, int in, const std::vector<float>& w, const float* b, int out, float* y,
            bool gelu = false) {
    auto part = [&](std::size_t, std::size_t begin, std::size_t end) {
        if (begin >= end) return;
        const int n = static_cast<int>(end - begin);
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, rows, n, in, 1.0f, x, in, w.data() + begin * in, in,
                    0.0f, y + begin, out);
        for (int r = 0; r < rows; ++r) {
            float* yr = y + static_cast<std::size_t>(r) * out;
            for (std::size_t o = begin; o < end; ++o) {
                float v = yr[o] + (b ? b[o] : 0.0f);
                if (gelu) v = v / (1.0f + std::exp(-1.702f * v)); // CLIP's quick GELU
                yr[o] = v;
            }
        }
    };
    const int t = threadsFor(static_cast<double>(rows) * in * out, out / 64);
    if (t <= 1) part(0, 0, static_cast<std::size_t>(out));
    else split(static_cast<std::size_t>(out), static_cast<std::size_t>(std::min(out / 64, 4 * t)),
               static_cast<std::size_t>(t), part);
}

void layerNorm(const float* x, float* y, int rows, int width, const std::vector<float>& w, const std::vector<float>& b) {
    for (int r = 0; r < rows; ++r) {
        const float* xr = x + static_cast<std::size_t>(r) * width;
        float* yr = y + static_cast<std::size_t>(r) * width;
        double mean = 0;
        for (int i = 0; i < width; ++i) mean += xr[i];
        mean /= width;
        double var = 0;
        for (int i = 0; i < width; ++i) var += (xr[i] - mean) * (xr[i] - mean);
        var /= width;
        const float inv = static_cast<float>(1.0 / std::sqrt(var + layerNormEps));
        for (int i = 0; i < width; ++i) yr[i] = (xr[i] - static_cast<float>(mean)) * inv * w[i] + b[i];
    }
}

void requireFinite(const std::vector<float>& v) {
    for (float f : v)
        if (!std::isfinite(f)) throw ModelError("the model produced values that are not finite");
}

} // namespace

std::vector<float> ClipPixels::prepare(const Image& image, int size) {
    const auto rgb = centreCropRGB(image, size);
    const std::size_t plane = static_cast<std::size_t>(size) * size;
    std::vector<float> out(plane * 3);
    for (std::size_t i = 0; i < plane; ++i)
        for (int c = 0; c < 3; ++c) out[c * plane + i] = (rgb[i * 3 + c] - mean[c]) / deviation[c];
    return out;
}

namespace detail {

void ClipTransformer::load(const Safetensors& f, const std::string& prefix) {
    layers.clear();
    if (width <= 0 || width % headWidth != 0) throw ModelError("model width " + std::to_string(width) + " is not a multiple of 64");
    heads = width / headWidth;
    const std::int64_t d = width;
    for (int i = 0;; ++i) {
        const std::string p = prefix + "encoder.layers." + std::to_string(i) + ".";
        if (!f.has(p + "layer_norm1.weight")) break;
        ClipLayer l;
        l.ln1w = shaped(f, p + "layer_norm1.weight", {d});
        l.ln1b = shaped(f, p + "layer_norm1.bias", {d});
        l.ln2w = shaped(f, p + "layer_norm2.weight", {d});
        l.ln2b = shaped(f, p + "layer_norm2.bias", {d});
        for (const char* n : {"q_proj", "k_proj", "v_proj"}) {
            auto w = shaped(f, p + "self_attn." + n + ".weight", {d, d});
            auto b = shaped(f, p + "self_attn." + n + ".bias", {d});
            l.qkvw.insert(l.qkvw.end(), w.begin(), w.end());
            l.qkvb.insert(l.qkvb.end(), b.begin(), b.end());
        }
        l.ow = shaped(f, p + "self_attn.out_proj.weight", {d, d});
        l.ob = shaped(f, p + "self_attn.out_proj.bias", {d});
        const auto& fc1 = need(f, p + "mlp.fc1.weight");
        const std::int64_t m = dim(fc1, 0);
        if (m <= 0 || m > (1 << 16)) throw ModelError("tensor " + p + "mlp.fc1.weight has an unexpected shape");
        l.mlp = static_cast<int>(m);
        l.fc1w = shaped(f, p + "mlp.fc1.weight", {m, d});
        l.fc1b = shaped(f, p + "mlp.fc1.bias", {m});
        l.fc2w = shaped(f, p + "mlp.fc2.weight", {d, m});
        l.fc2b = shaped(f, p + "mlp.fc2.bias", {d});
        layers.push_back(std::move(l));
        if (layers.size() > 256) throw ModelError("model has too many layers");
    }
    if (layers.empty()) throw ModelError("model file lacks the " + prefix + "encoder layers");
}

void ClipTransformer::run(std::vector<float>& x, int seq, bool causal) const {
    const int d = width;
    const int hd = d / heads;
    const std::size_t n = static_cast<std::size_t>(seq) * d;
    std::vector<float> h(n), qkv(n * 3), attn(n), tmp(n);
    const float scale = 1.0f / std::sqrt(static_cast<float>(hd));
    for (const ClipLayer& l : layers) {
        layerNorm(x.data(), h.data(), seq, d, l.ln1w, l.ln1b);
        linear(h.data(), seq, d, l.qkvw, l.qkvb.data(), 3 * d, qkv.data());
        auto attend = [&](std::size_t, std::size_t first, std::size_t last) {
            std::vector<float> scores(static_cast<std::size_t>(seq) * seq);
            for (std::size_t head = first; head < last; ++head) {
                const float* q = qkv.data() + head * hd;
                const float* k = q + d;
                const float* v = q + 2 * d;
                cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, seq, seq, hd, scale, q, 3 * d, k, 3 * d, 0.0f,
                            scores.data(), seq);
                for (int r = 0; r < seq; ++r) {
                    float* s = scores.data() + static_cast<std::size_t>(r) * seq;
                    const int end = causal ? r : seq - 1;
                    float mx = s[0];
                    for (int c = 1; c <= end; ++c) mx = std::max(mx, s[c]);
                    float sum = 0;
                    for (int c = 0; c <= end; ++c) sum += (s[c] = std::exp(s[c] - mx));
                    for (int c = 0; c <= end; ++c) s[c] /= sum;
                    for (int c = end + 1; c < seq; ++c) s[c] = 0;
                }
                cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, seq, hd, seq, 1.0f, scores.data(), seq, v,
                            3 * d, 0.0f, attn.data() + head * hd, d);
            }
        };
        const int t = threadsFor(2.0 * seq * seq * d, heads);
        if (t <= 1) attend(0, 0, static_cast<std::size_t>(heads));
        else split(static_cast<std::size_t>(heads), static_cast<std::size_t>(heads), static_cast<std::size_t>(t), attend);
        linear(attn.data(), seq, d, l.ow, l.ob.data(), d, tmp.data());
        for (std::size_t i = 0; i < n; ++i) x[i] += tmp[i];

        layerNorm(x.data(), h.data(), seq, d, l.ln2w, l.ln2b);
        std::vector<float> mid(static_cast<std::size_t>(seq) * l.mlp);
        linear(h.data(), seq, d, l.fc1w, l.fc1b.data(), l.mlp, mid.data(), true);
        linear(mid.data(), seq, l.mlp, l.fc2w, l.fc2b.data(), d, tmp.data());
        for (std::size_t i = 0; i < n; ++i) x[i] += tmp[i];
    }
}

} // namespace detail

ClipImageEncoder::ClipImageEncoder(const Safetensors& f) {
    singleThreadedBlas();
    const std::string p = "vision_model.";
    const auto& patch = need(f, p + "embeddings.patch_embedding.weight");
    if (patch.shape.size() != 4 || dim(patch, 1) != 3 || dim(patch, 2) != dim(patch, 3) || dim(patch, 0) <= 0 ||
        dim(patch, 2) <= 0 || dim(patch, 2) > 256 || dim(patch, 0) > 16384)
        throw ModelError("tensor " + p + "embeddings.patch_embedding.weight has an unexpected shape");
    width_ = static_cast<int>(dim(patch, 0));
    patch_ = static_cast<int>(dim(patch, 2));
    const auto& pos = need(f, p + "embeddings.position_embedding.weight");
    const std::int64_t positions = dim(pos, 0);
    grid_ = static_cast<int>(std::lround(std::sqrt(static_cast<double>(std::max<std::int64_t>(0, positions - 1)))));
    if (positions < 2 || static_cast<std::int64_t>(grid_) * grid_ + 1 != positions || grid_ > 256)
        throw ModelError("tensor " + p + "embeddings.position_embedding.weight has an unexpected shape");
    const std::int64_t d = width_;
    patchw_ = shaped(f, p + "embeddings.patch_embedding.weight", {d, 3, patch_, patch_});
    pos_ = shaped(f, p + "embeddings.position_embedding.weight", {positions, d});
    cls_ = shaped(f, p + "embeddings.class_embedding", {d});
    prew_ = shaped(f, p + "pre_layrnorm.weight", {d});
    preb_ = shaped(f, p + "pre_layrnorm.bias", {d});
    postw_ = shaped(f, p + "post_layernorm.weight", {d});
    postb_ = shaped(f, p + "post_layernorm.bias", {d});
    const auto& proj = need(f, "visual_projection.weight");
    embed_ = static_cast<int>(dim(proj, 0));
    if (embed_ <= 0 || embed_ > 16384) throw ModelError("tensor visual_projection.weight has an unexpected shape");
    proj_ = shaped(f, "visual_projection.weight", {embed_, d});
    tower_.width = width_;
    tower_.load(f, p);
}

std::vector<float> ClipImageEncoder::encode(const Image& image) const {
    if (image.empty()) throw ModelError("the picture is empty");
    return encodePixels(ClipPixels::prepare(image, inputSize()));
}

std::vector<float> ClipImageEncoder::encodePixels(std::span<const float> planes) const {
    const int size = inputSize();
    const std::size_t plane = static_cast<std::size_t>(size) * size;
    if (planes.size() != plane * 3) throw ModelError("the prepared picture has the wrong size");
    const int patches = grid_ * grid_;
    const int pp = patch_ * patch_;
    const int in = 3 * pp;
    // Patch embedding as one product: every patch unrolled in the weight's
    // (channel, row, column) order.
    std::vector<float> unrolled(static_cast<std::size_t>(patches) * in);
    for (int gy = 0; gy < grid_; ++gy)
        for (int gx = 0; gx < grid_; ++gx) {
            float* dst = unrolled.data() + static_cast<std::size_t>(gy * grid_ + gx) * in;
            for (int c = 0; c < 3; ++c)
                for (int py = 0; py < patch_; ++py) {
                    const float* src = planes.data() + c * plane + static_cast<std::size_t>(gy * patch_ + py) * size +
                                       static_cast<std::size_t>(gx) * patch_;
                    std::copy(src, src + patch_, dst + c * pp + py * patch_);
                }
        }
    const int seq = patches + 1;
    const std::size_t d = static_cast<std::size_t>(width_);
    std::vector<float> x(seq * d);
    std::unique_lock hold(lock_);
    linear(unrolled.data(), patches, in, patchw_, nullptr, width_, x.data() + d);
    std::copy(cls_.begin(), cls_.end(), x.begin());
    for (std::size_t i = 0; i < x.size(); ++i) x[i] += pos_[i];
    std::vector<float> normed(x.size());
    layerNorm(x.data(), normed.data(), seq, width_, prew_, preb_);
    tower_.run(normed, seq, false);
    std::vector<float> pooled(d);
    layerNorm(normed.data(), pooled.data(), 1, width_, postw_, postb_);
    std::vector<float> out(static_cast<std::size_t>(embed_));
    linear(pooled.data(), 1, width_, proj_, nullptr, embed_, out.data());
    requireFinite(out);
    return out;
}

ClipTextEncoder::ClipTextEncoder(const Safetensors& f) {
    singleThreadedBlas();
    const std::string p = "text_model.";
    const auto& tok = need(f, p + "embeddings.token_embedding.weight");
    const auto& pos = need(f, p + "embeddings.position_embedding.weight");
    if (tok.shape.size() != 2 || pos.shape.size() != 2 || dim(tok, 0) <= 0 || dim(tok, 1) <= 0 ||
        dim(tok, 0) > (1 << 20) || dim(tok, 1) > 16384 || dim(pos, 0) <= 0 || dim(pos, 0) > 4096)
        throw ModelError("tensor " + p + "embeddings.token_embedding.weight has an unexpected shape");
    vocab_ = static_cast<int>(dim(tok, 0));
    width_ = static_cast<int>(dim(tok, 1));
    context_ = static_cast<int>(dim(pos, 0));
    const std::int64_t d = width_;
    tok_ = shaped(f, p + "embeddings.token_embedding.weight", {vocab_, d});
    pos_ = shaped(f, p + "embeddings.position_embedding.weight", {context_, d});
    finalw_ = shaped(f, p + "final_layer_norm.weight", {d});
    finalb_ = shaped(f, p + "final_layer_norm.bias", {d});
    const auto& proj = need(f, "text_projection.weight");
    embed_ = static_cast<int>(dim(proj, 0));
    if (embed_ <= 0 || embed_ > 16384) throw ModelError("tensor text_projection.weight has an unexpected shape");
    proj_ = shaped(f, "text_projection.weight", {embed_, d});
    tower_.width = width_;
    tower_.load(f, p);
}

std::vector<float> ClipTextEncoder::encode(std::span<const std::int32_t> ids) const {
    const int seq = static_cast<int>(ids.size());
    if (seq == 0 || seq > context_) throw ModelError("the token input has the wrong length");
    const std::size_t d = static_cast<std::size_t>(width_);
    std::vector<float> x(static_cast<std::size_t>(seq) * d);
    for (int i = 0; i < seq; ++i) {
        const std::int32_t id = ids[static_cast<std::size_t>(i)];
        if (id < 0 || id >= vocab_) throw ModelError("token id " + std::to_string(id) + " is outside the vocabulary");
        const float* t = tok_.data() + static_cast<std::size_t>(id) * d;
        const float* p = pos_.data() + static_cast<std::size_t>(i) * d;
        for (std::size_t k = 0; k < d; ++k) x[i * d + k] = t[k] + p[k];
    }
    // The end marker has the highest id; its position carries the sentence.
    const auto pick = static_cast<std::size_t>(std::max_element(ids.begin(), ids.end()) - ids.begin());
    std::unique_lock hold(lock_);
    tower_.run(x, seq, true);
    std::vector<float> pooled(d);
    layerNorm(x.data() + pick * d, pooled.data(), 1, width_, finalw_, finalb_);
    std::vector<float> out(static_cast<std::size_t>(embed_));
    linear(pooled.data(), 1, width_, proj_, nullptr, embed_, out.data());
    requireFinite(out);
    return out;
}

void setModelThreads(int threads) { threadCount = std::clamp(threads, 1, 64); }

int modelThreads() { return threadCount; }

} // namespace platform
