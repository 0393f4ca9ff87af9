// The web view tests need one QApplication, the offscreen platform, a
// browser that runs as root in CI, and their own folders for its profile.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // No GPU here; the browser's sandbox refuses to run as root.
    std::string flags = "--disable-gpu";
    if (::geteuid() == 0) flags += " --no-sandbox";
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 0);
    setenv("QT_LOGGING_RULES", "qt.webenginecontext.info=false", 0);
    QTemporaryDir profile;
    if (profile.isValid()) {
        setenv("XDG_CACHE_HOME", (profile.path() + "/cache").toUtf8().constData(), 1);
        setenv("XDG_DATA_HOME", (profile.path() + "/data").toUtf8().constData(), 1);
        setenv("XDG_CONFIG_HOME", (profile.path() + "/config").toUtf8().constData(), 1);
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
