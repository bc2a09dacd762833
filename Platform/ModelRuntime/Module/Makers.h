// Inside the model module: the makers its entry hands out, one file per
// runtime library.
#pragma once

#include "Platform/ModelRuntime/Runtime.h"

namespace platform::models {

// On OpenBLAS (ClipTowers.cpp).
std::unique_ptr<PictureTower> makePictureTower(const Weights& weights, std::string& error);
std::unique_ptr<TextTower> makeTextTower(const Weights& weights, std::string& error);
std::string blasLibrary();

// On OpenCV's DNN (OnnxNet.cpp).
std::unique_ptr<Classifier> makeClassifier(const std::string& path, int width, int height, int threads,
                                           std::string& error);

// On Tesseract (TextReader.cpp).
std::unique_ptr<TextReader> makeTextReader(bool singleThreaded);

} // namespace platform::models
