// The acceleration export: workbooks read back by an independent reader
// (Debian's python3-xlrd), and the export's messages and refusals.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/gsensexport.h"
#include "core/xlswriter.h"
#include "support/files.h"
#include "support/scriptedmessageboxes.h"
#include "support/tempdir.h"

namespace qirano {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The workbook as xlrd sees it: sheet names and every cell of the first
// sheet, text as strings, numbers as numbers, blanks as null.
json ReadBack(const fs::path& xls) {
    // xlrd cell types 1 (text) and 2 (number) keep their values, and every other type becomes
    // null. The raw types are kept too, so tests can check that header cells are text.
    const std::string script =
        "import json, sys, xlrd\n"
        "b = xlrd.open_workbook(sys.argv[1])\n"
        "s = b.sheet_by_index(0)\n"
        "cells = [[(c.value if c.ctype in (1, 2) else None) for c in s.row(r)] "
        "for r in range(s.nrows)]\n"
        "types = [[c.ctype for c in s.row(r)] for r in range(s.nrows)]\n"
        "print(json.dumps({'sheets': b.sheet_names(), 'cells': cells, 'types': types}))\n";
    // The script is written next to the workbook, inside the test's temporary folder.
    const fs::path scriptPath = xls.parent_path() / "readback.py";
    std::ofstream(scriptPath) << script;
    const std::string command =
        std::string(QIRANO_SYSTEM_PYTHON) + " " + scriptPath.string() + " " + xls.string();
    std::FILE* p = popen(command.c_str(), "r");
    // On any failure (popen, a nonzero exit, or output that is not JSON) the result is not an
    // object, so the callers' is_object checks fail.
    if (p == nullptr) return json();
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    if (pclose(p) != 0) return json();
    // With exceptions off, unparsable output gives a discarded value instead of throwing.
    return json::parse(out, nullptr, false);
}

// Box sizes are big-endian, unlike the log's lengths; for example 16 becomes "\0\0\0\x10".
std::string Be32(uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

// The size counts the 8-byte header: four size bytes, the four-character type, then the body.
std::string Box(const char* type, const std::string& body) {
    return Be32(static_cast<uint32_t>(body.size() + 8)) + type + body;
}

// Copies each float's raw bytes in host byte order, four bytes per value.
std::string Floats(const std::vector<float>& v) {
    std::string s(v.size() * 4, '\0');
    std::memcpy(s.data(), v.data(), s.size());
    return s;
}

// A small recording: an ftyp box, an mdat box and a udat box with TIME,
// GPSR (no items) and `sensor` as the third record.
std::string Recording(const std::string& sensorRecord) {
    // The sensor record is third, after TIME and an empty GPSR.
    const std::string records = Box("TIME", std::string(12, '\0')) + Box("GPSR", "") + sensorRecord;
    return Box("ftyp", "isom" + std::string(4, '\0')) + Box("mdat", std::string(100, 'v')) +
           Box("udat", records);
}

class GSensExportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = tmp_.path();
        fs::create_directories(dir_ / "out");
    }

    fs::path Write(const std::string& name, const std::string& bytes) {
        const fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    // This chooser always answers the "out" folder made in SetUp.
    FolderChooser Folder() {
        return [this] { return std::optional<std::string>((dir_ / "out").string()); };
    }

    testing::TempDir tmp_;
    fs::path dir_;
};

// Formats to three decimals, the precision the exported cells are compared against below.
std::string ThreeDecimals(double v) {
    char t[64];
    std::snprintf(t, sizeof t, "%.3f", v);
    return t;
}

TEST_F(GSensExportTest, SampleRecordingBecomesAWorkbookWithOneRowPerSample) {
    const fs::path source = fs::path(QIRANO_SAMPLES_DIR) / "evt_20111014_093000.mp4";
    ASSERT_TRUE(fs::exists(source)) << "sample recordings are made by the build";
    RecordingMetadata meta;
    ASSERT_EQ(ReadRecordingMetadata(source.c_str(), meta), kMetadataOk);
    UdatTrack track;
    // The samples are read independently, through UdatTrack, so the comparison does not depend on
    // the export's own reading.
    ASSERT_EQ(track.Parse(meta.raw), kParseOk);
    ASSERT_FALSE(track.noSensor);
    const size_t n = track.sensorSamples.size();
    ASSERT_GT(n, 10u);

    ScriptedMessageBoxes boxes;
    const fs::path xls = dir_ / "out" / "evt_20111014_093000.mp4.xls";
    // range keeps the maximum reported once; last and positions track each per-row position.
    int range = -1, last = -1, positions = 0;
    bool whileWriting = true;  // every position came while the workbook was being written
    ExportProgress progress{[&](int m) { range = m; },
                            [&](int p) {
                                // At every progress call the workbook file must already exist.
                                whileWriting = whileWriting && fs::exists(xls);
                                last = p;
                                ++positions;
                            }};
    ASSERT_EQ(
        MakeGSensDataExport(source.string(), source.filename().string(), Folder(), boxes, progress),
        0);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{kMsgExportSaved});
    // The range equals the sample count, and positions 0 to n - 1 are each reported once.
    EXPECT_EQ(range, static_cast<int>(n));
    EXPECT_EQ(last, static_cast<int>(n) - 1);
    EXPECT_EQ(positions, static_cast<int>(n));
    EXPECT_TRUE(whileWriting);

    const json wb = ReadBack(xls);
    ASSERT_TRUE(wb.is_object()) << "xlrd could not read " << xls;
    EXPECT_EQ(wb["sheets"], json::array({"SamplingData"}));
    const json& cells = wb["cells"];
    // One header row plus one row per sample.
    ASSERT_EQ(cells.size(), n + 1);
    EXPECT_EQ(cells[0], json::array({"X", "Y", "Z"}));
    // Type 1 means the three header cells are stored as text, not numbers.
    EXPECT_EQ(wb["types"][0], json::array({1, 1, 1}));
    for (size_t i = 0; i < n; ++i) {
        const SensorSample& s = track.sensorSamples[i];
        const float v[3] = {s.x, s.y, s.z};
        for (int c = 0; c < 3; ++c) {
            ASSERT_TRUE(cells[i + 1][c].is_number()) << i;
            const double got = cells[i + 1][c].get<double>();
            // Three decimals exactly: the value is the decimal text's double.
            EXPECT_EQ(got, std::strtod(ThreeDecimals(v[c]).c_str(), nullptr)) << i << "," << c;
        }
    }
}

TEST_F(GSensExportTest, SecondExportIntoTheSameFolderIsRefusedAndKeepsTheFirst) {
    // Nine floats make three samples. 0.1234 rounds to 0.123, 3.9996 to 4.0 and -0.0004 to zero.
    const std::vector<float> values = {0.1234f, -1.5f, 3.9996f, 0, 0, -0.0004f, 1, 2, 3};
    const fs::path source = Write("evt_0001.mp4", Recording(Box("SENS", Floats(values))));
    ScriptedMessageBoxes boxes;
    ASSERT_EQ(MakeGSensDataExport(source.string(), "evt_0001.mp4", Folder(), boxes), 0);
    const fs::path xls = dir_ / "out" / "evt_0001.mp4.xls";
    const std::string first = testing::ReadText(xls);
    ASSERT_FALSE(first.empty());
    int positions = 0;
    ExportProgress progress{{}, [&](int) { ++positions; }};
    // The second export returns 1 with the exists message and reports no progress position.
    EXPECT_EQ(MakeGSensDataExport(source.string(), "evt_0001.mp4", Folder(), boxes, progress), 1);
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{kMsgExportSaved, kMsgExportExists}));
    EXPECT_EQ(positions, 0);  // refused before a row was written
    // The first workbook is left byte for byte as it was.
    EXPECT_EQ(testing::ReadText(xls), first);

    const json wb = ReadBack(xls);
    ASSERT_TRUE(wb.is_object());
    EXPECT_EQ(wb["cells"],
              json::parse(R"([["X","Y","Z"],[0.123,-1.5,4.0],[0.0,0.0,-0.0],[1.0,2.0,3.0]])"));
}

// Every whole sample of the SENS record is a row, however short the record
// (the player counts one of 32 bytes or less as absent).
TEST_F(GSensExportTest, RowsAreTheWholeSamplesOfTheSensorRecord) {
    struct Case {
        const char* name;
        std::string sensorRecord;
        size_t rows;
        std::vector<double> lastRow;
    };
    // Nine floats, that is three 12-byte samples.
    std::vector<float> three = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const Case cases[] = {
        {"partial last sample", Box("SENS", Floats(three) + "\x01\x02\x03\x04\x05"), 3, {7, 8, 9}},
        {"no sensor record", Box("DEBG", "audioInEnable = 1\n"), 0, {}},
        {"sensor size beyond the file", Be32(100000) + "SENS" + Floats(three), 3, {7, 8, 9}},
        {"one sample", Box("SENS", Floats({1.5f, -2, 0.25f})), 1, {1.5, -2, 0.25}},
        {"two samples in 32 bytes", Box("SENS", Floats({1, 2, 3, 4, 5, 6})), 2, {4, 5, 6}},
        {"no whole sample", Box("SENS", Floats({1, 2})), 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is recreated each case, since an existing workbook of the same name would be
        // refused.
        fs::remove_all(dir_ / "out");
        fs::create_directories(dir_ / "out");
        const fs::path source = Write("man_0002.mp4", Recording(c.sensorRecord));
        ScriptedMessageBoxes boxes;
        int range = -1, positions = 0;
        ExportProgress progress{[&](int m) { range = m; }, [&](int) { ++positions; }};
        EXPECT_EQ(MakeGSensDataExport(source.string(), "man_0002.mp4", Folder(), boxes, progress),
                  0);
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{kMsgExportSaved});
        EXPECT_EQ(range, static_cast<int>(c.rows));
        EXPECT_EQ(positions, static_cast<int>(c.rows));
        const json wb = ReadBack(dir_ / "out" / "man_0002.mp4.xls");
        ASSERT_TRUE(wb.is_object());
        ASSERT_EQ(wb["cells"].size(), c.rows + 1);
        EXPECT_EQ(wb["cells"][0], json::array({"X", "Y", "Z"}));
        if (c.rows > 0) {
            EXPECT_EQ(wb["cells"][c.rows], json(c.lastRow));
        }
    }
}

TEST_F(GSensExportTest, NothingVisibleWithoutAFileOrABox) {
    const fs::path noBox = Write("inf_0003.mp4", Box("ftyp", "isom") + Box("mdat", "x"));
    // No udat box, a missing file, an empty file and an empty path each return 1 without a message
    // and without asking for a folder.
    for (const std::string& path : {noBox.string(), (dir_ / "missing.mp4").string(),
                                    Write("empty.mp4", "").string(), std::string()}) {
        ScriptedMessageBoxes boxes;
        bool asked = false;
        EXPECT_EQ(MakeGSensDataExport(
                      path, "x.mp4",
                      [&] {
                          asked = true;
                          return std::optional<std::string>(dir_.string());
                      },
                      boxes),
                  1)
            << path;
        EXPECT_TRUE(boxes.shown.empty()) << path;
        EXPECT_FALSE(asked) << path;
    }
    EXPECT_TRUE(fs::is_empty(dir_ / "out"));
}

TEST_F(GSensExportTest, NoFolderChosenWritesNothing) {
    const fs::path source = Write("evt_0004.mp4", Recording(Box("SENS", Floats({1, 2, 3}))));
    // A cancelled chooser and one answering an empty string both count as no folder.
    for (const auto& chooser : {FolderChooser([] { return std::optional<std::string>(); }),
                                FolderChooser([] { return std::optional<std::string>(""); })}) {
        ScriptedMessageBoxes boxes;
        EXPECT_EQ(MakeGSensDataExport(source.string(), "evt_0004.mp4", chooser, boxes), 1);
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{kMsgExportNoFolder});
    }
    EXPECT_TRUE(fs::is_empty(dir_ / "out"));
}

TEST_F(GSensExportTest, WorkbookStaysInTheChosenFolder) {
    // Only the file-name part of the source name is used, so "../" parts cannot move the workbook
    // out of the chosen folder.
    EXPECT_EQ(GSensWorkbookPath("/data/out", "../../etc/evt_1.mp4"), "/data/out/evt_1.mp4.xls");
    EXPECT_EQ(GSensWorkbookPath("/data/out", "evt_1.mp4"), "/data/out/evt_1.mp4.xls");
}

// A folder that does not exist gives the same exists message as an existing workbook.
TEST_F(GSensExportTest, UnwritableFolderGivesTheSameRefusal) {
    const fs::path source = Write("evt_0005.mp4", Recording(Box("SENS", Floats({1, 2, 3}))));
    ScriptedMessageBoxes boxes;
    EXPECT_EQ(
        MakeGSensDataExport(
            source.string(), "evt_0005.mp4",
            [this] { return std::optional<std::string>((dir_ / "nowhere").string()); }, boxes),
        1);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{kMsgExportExists});
}

TEST(XlsWriter, NonFiniteValuesLeaveBlankCellsAndLimitsAreKept) {
    const testing::TempDir tmp;
    const fs::path& dir = tmp.path();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // An empty optional is written as a blank cell and reads back as null.
    XlsSheet sheet{"SamplingData", {"X", "Y", "Z"}, {{1.5, std::nullopt, 2.25}}};
    ASSERT_EQ(WriteXlsWorkbook((dir / "a.xls").string(), sheet), XlsWriteResult::Written);
    const json wb = ReadBack(dir / "a.xls");
    ASSERT_TRUE(wb.is_object());
    EXPECT_EQ(wb["cells"][1], json::parse("[1.5, null, 2.25]"));

    UdatTrack track;
    const std::vector<float> sample = {static_cast<float>(nan), 1.0f,
                                       -std::numeric_limits<float>::infinity()};
    const std::string payload = Floats(sample);
    track.sensorRecordIsSens = true;
    // The record size counts the 8-byte header plus the 12-byte payload of one sample.
    track.sensorRecordSize = static_cast<uint32_t>(8 + payload.size());
    track.sensorPayload.assign(payload.begin(), payload.end());
    // NaN and negative infinity become empty cells, and the finite 1.0 is kept.
    const XlsSheet fromTrack = GSensSheet(track);
    ASSERT_EQ(fromTrack.rows.size(), 1u);
    EXPECT_FALSE(fromTrack.rows[0][0].has_value());
    EXPECT_EQ(fromTrack.rows[0][1], 1.0);
    EXPECT_FALSE(fromTrack.rows[0][2].has_value());

    // The largest sheet BIFF8 can hold, and one row more.
    XlsSheet big{
        "S", {"X"}, std::vector<std::vector<std::optional<double>>>(kXlsMaxRows - 1, {0.5})};
    // The header row plus kXlsMaxRows - 1 data rows fill the limit exactly.
    EXPECT_FALSE(BuildBiff8Stream(big).empty());
    big.rows.push_back({0.5});
    // One row over the limit gives an empty stream, and writing fails without leaving a file.
    EXPECT_TRUE(BuildBiff8Stream(big).empty());
    EXPECT_EQ(WriteXlsWorkbook((dir / "big.xls").string(), big), XlsWriteResult::Failed);
    EXPECT_FALSE(fs::exists(dir / "big.xls"));
}

}  // namespace
}  // namespace qirano
