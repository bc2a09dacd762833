// The model runtimes (the look model on OpenBLAS, classifiers on OpenCV's DNN,
// text recognition on Tesseract) live in a module of their own, loaded when
// a model is first made, so the programs start without those libraries. This
// is the module's interface: one exported function answers a table of makers
// for the interface version asked. No exception crosses it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Platform/TextRecognition.h"

namespace platform::models {

// Raised whenever a type or a call below changes shape.
inline constexpr int interfaceVersion = 1;
// The module's file, in lib/quorvane beside the executable's folder.
inline constexpr const char* moduleFile = "vitrine-models.so";
inline constexpr const char* entryName = "quorvane_model_runtime";

// A checkpoint's tensors as the module reads them; the program keeps the file.
class Weights {
public:
    virtual ~Weights() = default;
    // Nothing when the file lacks the tensor.
    virtual std::optional<std::vector<std::int64_t>> shape(const std::string& name) const = 0;
    // False, with `error` set, when the values cannot be read or are not finite.
    virtual bool floats(const std::string& name, std::vector<float>& out, std::string& error) const = 0;
};

// The picture tower: prepared planes of 3 x inputSize() x inputSize() in.
class PictureTower {
public:
    virtual ~PictureTower() = default;
    virtual int inputSize() const = 0;
    virtual int dimensions() const = 0;
    // One forward pass split over `threads`; false with `error` set.
    virtual bool encode(std::span<const float> planes, int threads, std::vector<float>& out,
                        std::string& error) const = 0;
};

class TextTower {
public:
    virtual ~TextTower() = default;
    virtual int contextLength() const = 0;
    virtual int vocabulary() const = 0;
    virtual int dimensions() const = 0;
    virtual bool encode(std::span<const std::int32_t> ids, int threads, std::vector<float>& out,
                        std::string& error) const = 0;
};

// A network in ONNX form: planes of 3 x height x width RGB in [0, 1] in, the
// first output's values out; false when the run fails.
class Classifier {
public:
    virtual ~Classifier() = default;
    virtual bool run(std::span<const float> planes, std::vector<float>& out) const = 0;
};

// Not thread-safe: one per thread.
class TextReader {
public:
    virtual ~TextReader() = default;
    virtual bool ready() const = 0;
    // Lines of an 8-bit grey picture, rows `width` bytes; nothing on failure.
    virtual std::optional<std::vector<TextLine>> read(std::span<const std::uint8_t> grey, int width, int height) = 0;
};

struct Runtime {
    int version = 0;
    std::unique_ptr<PictureTower> (*makePictureTower)(const Weights& weights, std::string& error) = nullptr;
    std::unique_ptr<TextTower> (*makeTextTower)(const Weights& weights, std::string& error) = nullptr;
    std::unique_ptr<Classifier> (*makeClassifier)(const std::string& path, int width, int height, int threads,
                                                  std::string& error) = nullptr;
    // A reader whose engine runs on the calling thread alone when asked.
    std::unique_ptr<TextReader> (*makeTextReader)(bool singleThreaded) = nullptr;
    // The file of the BLAS the towers' products run on.
    std::string (*blasLibrary)() = nullptr;
};

// The module's entry: the table for `version`, or null when it has none.
using Entry = const Runtime* (*)(int version);

// The module, loaded on the first call (from lib/quorvane beside the
// executable's folder, RTLD_LOCAL) and kept for the process's life; null,
// logged once, when it is missing, lacks its entry or answers another
// version. Thread-safe.
const Runtime* runtime();

// Loads the module at `path` as runtime() does; for the loader's own tests.
// `error` says why when it answers null.
const Runtime* loadRuntime(const std::string& path, std::string& error);

} // namespace platform::models
