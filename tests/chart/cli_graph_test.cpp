// qirano-cli graph as a user runs it: no display, a real recording, and the
// PNG read back and compared with the chart drawn here.
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include "core/gsensorgraph.h"
#include "src/linechartpaint.h"

namespace {

// The path of the command and the samples directory both come from the build, as the QIRANO_CLI
// and QIRANO_SAMPLES_DIR macros.
const QString kCli = QStringLiteral(QIRANO_CLI);
const std::string kSamples = QIRANO_SAMPLES_DIR;

// A code of -1 means the command did not finish within the 60 s wait, and -2 that it ended
// abnormally. Otherwise the code is the command's own exit code.
struct CliRun {
    int code = -1;
    QString out, err;
};

// The command with no display of any kind in its environment.
CliRun Cli(const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With these three variables removed, the command starts as it would on a machine with no
    // display, so it has to draw without a window system.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    p.setProcessEnvironment(env);
    p.start(kCli, args);
    CliRun r;
    // On timeout the result keeps code -1 and empty output, so the caller's check on the code
    // fails with an empty error text.
    if (!p.waitForFinished(60000)) return r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// The same chart drawn in this process from the same recording.
QImage Expected(const std::string& path, int width, int height, int length, int second) {
    // These are EXPECT rather than ASSERT because gtest's ASSERT macros need a function returning
    // void. A failed read still shows up when the images are compared.
    qirano::InstallTahomaFallbacks();  // as the command does
    qirano::RecordingMetadata meta;
    EXPECT_EQ(qirano::ReadRecordingMetadata(path.c_str(), meta), 0);
    qirano::UdatTrack track;
    EXPECT_EQ(track.Parse(meta.raw), 0);
    qirano::LineChartModel chart;
    chart.Resize(width, height);
    qirano::AccelGraph graph;
    // Create gets the same length and second the command is given, so the cursor lands where the
    // command's cursor does.
    graph.Create(chart, track.sensorSamples, length, second);
    return qirano::RenderChart(chart, qirano::ChartFonts());
}

TEST(CliGraph, DrawsTheGraphWindowsPictureWithoutADisplay) {
    QTemporaryDir dir;
    // 300 samples over 30 s gives 10 samples a second, so --second 12 puts the cursor on sample
    // 120.
    const std::string rec = kSamples + "/inf_20111014_110000.mp4";  // 30 s, 300 samples
    const QString png = dir.filePath(QStringLiteral("g.png"));
    CliRun r = Cli({QStringLiteral("graph"), QString::fromStdString(rec), QStringLiteral("-o"), png,
                    QStringLiteral("--second"), QStringLiteral("12")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // The summary line reports the sample rate and the cursor sample the command worked out.
    EXPECT_TRUE(
        r.out.contains(QStringLiteral("300 samples, 30 s, 10 a second, cursor at sample 120")))
        << r.out.toStdString();
    QImage got(png);
    ASSERT_FALSE(got.isNull());
    EXPECT_EQ(got.size(), QSize(500, 225));
    // The PNG is converted to RGB32 so it compares pixel for pixel with the chart rendered in this
    // process.
    EXPECT_EQ(got.convertToFormat(QImage::Format_RGB32), Expected(rec, 500, 225, 30, 12));
    // The cursor in red, 2 pixels wide, at sample 120 of 300: x = 216.
    EXPECT_EQ(got.pixel(216, 100), qRgb(255, 0, 0));
    // The mapped x is 40 + 440 * 120 / 300 = 216, and the second column of the 2-wide pen falls to
    // its left, at 215.
    EXPECT_EQ(got.pixel(215, 100), qRgb(255, 0, 0));

    const QString big = dir.filePath(QStringLiteral("big.png"));
    r = Cli({QStringLiteral("graph"), QString::fromStdString(rec), QStringLiteral("-o"), big,
             QStringLiteral("--size"), QStringLiteral("1000x400")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(QImage(big).convertToFormat(QImage::Format_RGB32), Expected(rec, 1000, 400, 30, 0));
}

// Each case must exit with code 1, name the problem on standard error and leave no PNG behind.
TEST(CliGraph, RefusesWhatItCannotDraw) {
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("g.png"));
    const QString rec = QString::fromStdString(kSamples + "/evt_20111014_093000.mp4");
    struct Case {
        QStringList args;
        const char* says;
    };
    // The cases are a recording with no acceleration samples, a file that does not exist, a size
    // the command refuses, a size that is not a number, and an output folder that does not exist.
    const Case cases[] = {
        {{QString::fromStdString(kSamples + "/man_20111014_120500.mp4"), QStringLiteral("-o"), png},
         "no acceleration samples"},
        {{dir.filePath(QStringLiteral("none.mp4")), QStringLiteral("-o"), png}, "none.mp4"},
        {{rec, QStringLiteral("-o"), png, QStringLiteral("--size"), QStringLiteral("50x50")},
         "--size"},
        {{rec, QStringLiteral("-o"), png, QStringLiteral("--size"), QStringLiteral("wide")},
         "--size"},
        {{rec, QStringLiteral("-o"), dir.filePath(QStringLiteral("no/such/dir/g.png"))},
         "cannot write"},
    };
    for (const Case& c : cases) {
        CliRun r = Cli(QStringList{QStringLiteral("graph")} + c.args);
        EXPECT_EQ(r.code, 1) << c.says;
        EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.says))) << r.err.toStdString();
        // Every case writes to the same path, so any PNG written by an earlier case would be
        // caught here too.
        EXPECT_FALSE(QImage(png).width() > 0) << c.says;
    }
    // The other commands need no Qt at all and still run without a display.
    CliRun info = Cli({QStringLiteral("info"), rec});
    // info prints JSON, and this recording holds 50 samples.
    EXPECT_EQ(info.code, 0);
    EXPECT_TRUE(info.out.contains(QStringLiteral("\"samples\":50")));
}

}  // namespace
