// qirano-cli jpeg / xls / split-log: the capture encoder, the acceleration
// export and the diagnosis log split, without dialogs.

#include <cstdio>
#include <filesystem>
#include <string>

#include "cli.h"
#include "core/bmpfile.h"
#include "core/devicelog.h"
#include "core/gsensexport.h"
#include "core/jpegwriter.h"

namespace qirano::cli {
namespace {

// The viewer's message boxes become lines on standard output.
class PrintedMessageBoxes : public MessageBoxes {
  public:
    // The text is printed and the least committing answer is returned: No for YesNo, Cancel for
    // OkCancel, Ok otherwise. Any question the viewer code asks is therefore declined, and a run
    // never waits for input.
    MsgAnswer Show(const std::string& text, MsgButtons buttons, MsgIcon) override {
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
        return buttons == MsgButtons::YesNo      ? MsgAnswer::No
               : buttons == MsgButtons::OkCancel ? MsgAnswer::Cancel
                                                 : MsgAnswer::Ok;
    }
};

int Jpeg(const std::string& in, const std::string& out) {
    BmpImage image;
    const BmpResult r = ReadBmp24(in, image);
    if (r != BmpResult::Ok) return Fail(in + ": " + BmpResultText(r));
    JpegWriter writer;
    // Any nonzero result from SetImage is reported with the NotSupported text, whatever its actual
    // value.
    if (writer.SetImage(image.header, image.pixels.data(), image.pixels.size()) != 0)
        return Fail(in + ": " + BmpResultText(BmpResult::NotSupported));
    if (!writer.Write(out)) return Fail(out + ": cannot write the JPEG file");
    return 0;
}

int Xls(const std::string& source, const std::string& output) {
    PrintedMessageBoxes boxes;
    RecordingMetadata meta;
    // A positive result means no readable udat box. A negative one returns 1 with no further line.
    const int loaded = LoadGSensSource(source, meta, boxes);
    if (loaded > 0) return Fail(source + ": no readable udat box");
    if (loaded < 0) return 1;
    UdatTrack track;
    if (track.Parse(meta.raw) != kParseOk) return Fail(source + ": the udat box cannot be parsed");
    // Missing samples give only a warning; the workbook is still written.
    if (track.SensorRecordSamples().empty())
        std::fprintf(stderr, "qirano-cli: %s: no acceleration samples; the table stays empty\n",
                     source.c_str());
    // The default workbook is named from the recording's file name alone and goes in the current
    // directory, not beside the source.
    const std::string name = std::filesystem::path(source).filename().string();
    const std::string target = output.empty() ? GSensWorkbookPath(".", name) : output;
    // An export failure returns 1 without a Fail line.
    if (ExportGSensWorkbookAt(track, target, boxes) != 0) return 1;
    return 0;
}

int Split(const std::string& log) {
    PrintedMessageBoxes boxes;
    const int rc = SplitLog(log, ".", boxes);
    // Only result 1 gets a message; any other nonzero result returns 1 without one.
    if (rc == 1) return Fail(log + ": a record length runs past the end of the file");
    return rc == 0 ? 0 : 1;
}

Registration reg([](CLI::App& app, int& exitCode) {
    auto* jpeg = app.add_subcommand(
        "jpeg", "Encode a 24-bit BMP picture with the viewer's capture JPEG encoder");
    // Static storage keeps the bound strings alive after this lambda returns, because parsing and
    // the callbacks come later.
    static std::string jpegIn, jpegOut;
    jpeg->add_option("input", jpegIn, "24-bit uncompressed BMP file")->required();
    jpeg->add_option("output", jpegOut, "JPEG file to write")->required();
    // exitCode refers to Run's local variable, which is alive while parse runs the callback.
    jpeg->callback([&exitCode] { exitCode = Jpeg(jpegIn, jpegOut); });

    auto* xls = app.add_subcommand(
        "xls", "Export a recording's acceleration samples to <name>.xls (sheet SamplingData)");
    static std::string xlsIn, xlsOut;
    xls->add_option("recording", xlsIn, "MP4 recording with a udat box")->required();
    xls->add_option("-o,--output", xlsOut,
                    "workbook to create (default: <file name>.xls in the current directory)");
    xls->callback([&exitCode] { exitCode = Xls(xlsIn, xlsOut); });

    auto* split = app.add_subcommand(
        "split-log",
        "Split a diagnosis log into test.mp4 and testLog.txt in the current directory");
    static std::string splitIn;
    split->add_option("log", splitIn, ".dat log file")->required();
    split->callback([&exitCode] { exitCode = Split(splitIn); });
});

}  // namespace
}  // namespace qirano::cli
