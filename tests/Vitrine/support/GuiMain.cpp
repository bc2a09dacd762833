// Test entry for everything with a screen: a QApplication, on the offscreen
// platform unless the environment names another (xvfb tests).
#include <QApplication>

#include <cstdlib>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The video backend the program uses; it must be named before QApplication.
    ::setenv("QT_MEDIA_BACKEND", "ffmpeg", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
