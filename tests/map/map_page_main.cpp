// The web view tests need one QApplication, the offscreen platform, a
// browser that runs as root in CI, and their own folders for its profile.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include "support/mapwebtest.h"

int main(int argc, char** argv) {
    QTemporaryDir profile;
    qirano::test::PrepareWebEngine(profile.isValid() ? profile.path() : QString());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
