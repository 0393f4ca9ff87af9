// Printing the window to a PDF file, the capture folder, and the export
// dialog driven through its buttons.

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <QLineEdit>
#include <QPainter>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>
#include <filesystem>
#include <fstream>

#include "src/capture.h"
#include "src/dialogsupport.h"
#include "src/makegsensdata.h"
#include "src/windowprint.h"
#include "support/scriptedmessageboxes.h"
#include "zvex/zvexudat.h"

namespace qirano {
namespace {

namespace fs = std::filesystem;

// A stand-in for the main window: 1020 x 698, painted in four colours.
class FakeWindow : public QWidget {
  public:
    // A fixed size lets the tests expect a 1020x698 grab and PDF image.
    FakeWindow() { setFixedSize(1020, 698); }

  protected:
    // Paints four quadrants; 510 and 349 are half the width and height.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(0, 0, 510, 349, Qt::red);
        p.fillRect(510, 0, 510, 349, Qt::green);
        p.fillRect(0, 349, 510, 349, Qt::blue);
        p.fillRect(510, 349, 510, 349, Qt::yellow);
    }
};

// Fields stay at zero or false when the file cannot be read or a pattern does not match.
struct PdfFacts {
    int pages = 0;
    double mediaWidth = 0, mediaHeight = 0;
    bool titledTav = false;
    int imageWidth = 0, imageHeight = 0;
};

// Reads the page objects, the media box, the title and the one image of a
// PDF written by Qt (its object dictionaries are plain text).
PdfFacts ReadPdf(const QString& path) {
    QFile f(path);
    PdfFacts facts;
    if (!f.open(QIODevice::ReadOnly)) return facts;
    const QByteArray pdf = f.readAll();
    const QString text = QString::fromLatin1(pdf);
    // The lookahead skips "/Pages" and longer names, so only page objects count.
    facts.pages = static_cast<int>(text.count(QRegularExpression("/Type\\s*/Page(?![s\\w])")));
    const auto box =
        QRegularExpression("/MediaBox\\s*\\[\\s*([\\d.]+)\\s+([\\d.]+)\\s+([\\d.]+)\\s+([\\d.]+)")
            .match(text);
    if (box.hasMatch()) {
        // Width and height are x2 - x1 and y2 - y1 of the box.
        facts.mediaWidth = box.captured(3).toDouble() - box.captured(1).toDouble();
        facts.mediaHeight = box.captured(4).toDouble() - box.captured(2).toDouble();
    }
    // The title: UTF-16 with its byte-order mark, as a literal or hex string.
    static const char kUtf16Tav[] = "(\xFE\xFF\0T\0A\0V)";
    // Accepts three spellings of the title. The explicit length 10 keeps the embedded NUL bytes,
    // which a plain C-string constructor would stop at.
    facts.titledTav = pdf.contains(QByteArray("/Title ") + QByteArray(kUtf16Tav, 10)) ||
                      pdf.contains("/Title (TAV)") ||
                      text.contains(QRegularExpression("/Title\\s*<FEFF005400410056>",
                                                       QRegularExpression::CaseInsensitiveOption));
    // The lazy match stays within the first image dictionary that carries a Width or Height.
    const auto w = QRegularExpression("/Subtype\\s*/Image[^>]*?/Width\\s+(\\d+)").match(text);
    const auto h = QRegularExpression("/Subtype\\s*/Image[^>]*?/Height\\s+(\\d+)").match(text);
    facts.imageWidth = w.hasMatch() ? w.captured(1).toInt() : 0;
    facts.imageHeight = h.hasMatch() ? h.captured(1).toInt() : 0;
    return facts;
}

TEST(WindowPrint, WindowGoesOnOneLandscapePageOfDocumentTav) {
    FakeWindow window;
    window.show();
    const QPixmap picture = GrabWindow(&window);
    ASSERT_FALSE(picture.isNull());
    // Checking the grabbed picture before printing separates a bad grab from a bad print.
    EXPECT_EQ(picture.toImage().pixelColor(5, 5), QColor(Qt::red));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The printer is set to portrait A4. The PDF must still come out landscape, and the printer
    // must be back in portrait afterwards.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("window.pdf"));
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    ASSERT_TRUE(PrintWindowPicture(picture, printer));
    EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Portrait);  // restored

    const PdfFacts pdf = ReadPdf(dir.filePath("window.pdf"));
    EXPECT_EQ(pdf.pages, 1);
    EXPECT_GT(pdf.mediaWidth, pdf.mediaHeight);  // landscape
    // 842 points is the long side of A4.
    EXPECT_NEAR(pdf.mediaWidth, 842, 2);
    EXPECT_TRUE(pdf.titledTav);
    EXPECT_EQ(pdf.imageWidth, 1020);
    EXPECT_EQ(pdf.imageHeight, 698);
}

TEST(WindowPrint, NothingToPrintWithoutAPicture) {
    QTemporaryDir dir;
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("none.pdf"));
    // With an empty picture nothing is printed and no file is created. A null window gives -1.
    EXPECT_FALSE(PrintWindowPicture(QPixmap(), printer));
    EXPECT_FALSE(QFile::exists(dir.filePath("none.pdf")));
    EXPECT_EQ(PrintWindow(nullptr), -1);
}

// Points HOME and XDG_CONFIG_HOME at a temp folder so the Pictures location resolves inside it.
// Both are restored before any check, so a failing assertion cannot leave them changed.
TEST(Capture, GoesIntoThePicturesFolderUnderQiranoCapture) {
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    const QString folder = CaptureFolder();
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);

    // A mid-grey 640x480 frame with four bytes per pixel.
    std::vector<uint8_t> frame(640 * 480 * 4, 0x80);
    ScriptedMessageBoxes boxes;
    std::string saved;
    const int rc = CapturePlayerPicture("/rec/evt_20111014_123456.mp4", 75,
                                        CapturePicture{frame.data(), frame.size()}, boxes, &saved);
    qputenv("HOME", oldHome);
    if (oldConfig.isEmpty())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", oldConfig);

    EXPECT_TRUE(folder.startsWith(home.path())) << folder.toStdString();
    EXPECT_EQ(folder, pictures + "/Qirano/Capture");
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(saved, (folder + "/evt_20111014_123456_0115.jpg").toStdString());
    EXPECT_TRUE(fs::exists(saved));
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{kMsgCaptureDone});
}

class ExportDialogTest : public ::testing::Test {
  protected:
    template <typename T>
    T* Control(MakeGSensData& d, int id) {
        // Finds a child widget by the object name that ControlName gives for the id.
        return d.findChild<T*>(ControlName(id));
    }
    QTemporaryDir out_;
};

TEST_F(ExportDialogTest, ChosenRecordingIsExportedIntoTheChosenFolder) {
    const QString sample = QStringLiteral(QIRANO_SAMPLES_DIR "/evt_20111014_093000.mp4");
    ASSERT_TRUE(QFile::exists(sample));
    RecordingMetadata meta;
    ASSERT_EQ(ReadRecordingMetadata(sample.toUtf8().constData(), meta), kMetadataOk);
    UdatTrack track;
    ASSERT_EQ(track.Parse(meta.raw), kParseOk);
    // The sample count is read independently from the recording's metadata, so the progress bar
    // can be checked against it.
    const int n = static_cast<int>(track.sensorSamples.size());

    ScriptedMessageBoxes boxes;
    MakeGSensData dialog(nullptr, &boxes);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("가속도센서 데이터 추출하기"));
    // The choosers are replaced by lambdas, so no file dialog opens during the test.
    dialog.SetFileChooser([&] { return sample; });
    dialog.SetFolderChooser([&] { return out_.path(); });
    dialog.show();

    auto* choose = Control<QPushButton>(dialog, MakeGSensData::kIdChooseFile);
    auto* exportButton = Control<QPushButton>(dialog, MakeGSensData::kIdExport);
    auto* edit = Control<QLineEdit>(dialog, MakeGSensData::kIdSourcePath);
    auto* progress = Control<QProgressBar>(dialog, MakeGSensData::kIdProgress);
    ASSERT_TRUE(choose && exportButton && edit && progress);
    EXPECT_EQ(choose->text(), QStringLiteral("파일 가져오기"));
    EXPECT_EQ(exportButton->text(), QStringLiteral("데이터 추출하기"));
    EXPECT_TRUE(edit->isReadOnly());

    choose->click();
    EXPECT_EQ(edit->text(), sample);
    EXPECT_EQ(dialog.SourceName(), QStringLiteral("evt_20111014_093000.mp4"));
    exportButton->click();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{kMsgExportSaved});
    EXPECT_TRUE(QFile::exists(out_.filePath("evt_20111014_093000.mp4.xls")));
    // The bar's maximum is the sample count, and its value stops at the last index, n - 1.
    EXPECT_EQ(progress->maximum(), n);
    EXPECT_EQ(progress->value(), n - 1);

    // Choosing again resets the bar; the second export is refused.
    choose->click();
    EXPECT_EQ(progress->value(), 0);
    exportButton->click();
    // The output file from the first export already exists, so the second export is refused with
    // that message.
    EXPECT_EQ(boxes.Texts().back(), kMsgExportExists);
}

TEST_F(ExportDialogTest, CancelledChoicesSayWhatWasCancelled) {
    ScriptedMessageBoxes boxes;
    MakeGSensData dialog(nullptr, &boxes);
    bool folderAsked = false;
    // An empty string stands for a cancelled choice.
    dialog.SetFileChooser([] { return QString(); });
    dialog.SetFolderChooser([&] {
        folderAsked = true;
        return QString();
    });
    auto* choose = Control<QPushButton>(dialog, MakeGSensData::kIdChooseFile);
    auto* exportButton = Control<QPushButton>(dialog, MakeGSensData::kIdExport);
    exportButton->click();  // no file yet: nothing happens
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_FALSE(folderAsked);
    choose->click();
    // A cancelled file choice gives its own message.
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{kMsgExportFileChoice});

    dialog.SetFileChooser(
        [] { return QStringLiteral(QIRANO_SAMPLES_DIR "/inf_20111014_090000.mp4"); });
    choose->click();
    exportButton->click();
    EXPECT_TRUE(folderAsked);
    // A cancelled folder choice gives a different message, and nothing is written.
    EXPECT_EQ(boxes.Texts().back(), kMsgExportNoFolder);
    EXPECT_TRUE(QDir(out_.path()).isEmpty());
}

}  // namespace
}  // namespace qirano
