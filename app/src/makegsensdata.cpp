/*
 * Builds the acceleration data export dialog: choose an MP4, then export its sensor data into a
 * chosen folder while a progress bar shows the advance. ChooseFile stores the full path and the
 * bare file name. Export runs MakeGSensDataExport on them, asking for the folder through a
 * FolderChooser that turns an empty answer into no folder, and sends the progress to the bar.
 * Message boxes come from the caller, or from a QtMessageBoxes that the dialog creates and owns
 * when none is given. The file and folder dialogs sit in chooseFile_ and chooseFolder_, so they
 * can be replaced.
 */
#include "src/makegsensdata.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "qtmessageboxes.h"
#include "src/dialogsupport.h"

namespace qirano {

MakeGSensData::MakeGSensData(QWidget* parent, MessageBoxes* boxes) : QDialog(parent) {
    // When no boxes are given, the dialog owns a QtMessageBoxes of its own; boxes_ points either
    // to it or to the caller's, which must outlive the dialog.
    if (boxes == nullptr) {
        ownBoxes_ = std::make_unique<QtMessageBoxes>(this);
        boxes = ownBoxes_.get();
    }
    boxes_ = boxes;
    setWindowTitle(QStringLiteral("가속도센서 데이터 추출하기"));

    auto* fileGroup = new QGroupBox(QStringLiteral("데이터 추출할 파일 경로 선택"), this);
    auto* chooseButton = new QPushButton(QStringLiteral("파일 가져오기"), fileGroup);
    SetControlId(chooseButton, kIdChooseFile);
    pathEdit_ = new QLineEdit(fileGroup);
    pathEdit_->setReadOnly(true);
    pathEdit_->setMinimumWidth(320);
    SetControlId(pathEdit_, kIdSourcePath);
    auto* fileRow = new QHBoxLayout(fileGroup);
    fileRow->addWidget(chooseButton);
    fileRow->addWidget(pathEdit_, 1);

    auto* exportGroup = new QGroupBox(QStringLiteral("데이터 추출"), this);
    auto* exportButton = new QPushButton(QStringLiteral("데이터 추출하기"), exportGroup);
    SetControlId(exportButton, kIdExport);
    (new QHBoxLayout(exportGroup))->addWidget(exportButton);

    auto* progressGroup = new QGroupBox(QStringLiteral("진행률"), this);
    progress_ = new QProgressBar(progressGroup);
    progress_->setRange(0, 100);
    progress_->setValue(0);
    SetControlId(progress_, kIdProgress);
    (new QHBoxLayout(progressGroup))->addWidget(progress_);

    auto* ok = new QPushButton(QStringLiteral("확인"), this);
    SetControlId(ok, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(fileGroup);
    layout->addWidget(exportGroup);
    layout->addWidget(progressGroup);
    layout->addWidget(ok, 0, Qt::AlignRight);

    // A cancelled file dialog returns an empty string, and ChooseFile treats that as no choice.
    chooseFile_ = [this] {
        return QFileDialog::getOpenFileName(this, QString(), QString(),
                                            QStringLiteral("MP4(*.mp4);;All Files(*.*)"));
    };
    chooseFolder_ = [this] {
        return QFileDialog::getExistingDirectory(this, QString::fromUtf8(kMsgExportChooseFolder),
                                                 QDir::currentPath(), QFileDialog::ShowDirsOnly);
    };
    connect(chooseButton, &QPushButton::clicked, this, &MakeGSensData::ChooseFile);
    connect(exportButton, &QPushButton::clicked, this, &MakeGSensData::Export);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

MakeGSensData::~MakeGSensData() = default;

void MakeGSensData::ChooseFile() {
    // The bar goes back to 0 whenever a new choice starts.
    progress_->setValue(0);
    const QString path = chooseFile_ ? chooseFile_() : QString();
    // On cancel the message kMsgExportFileChoice is shown and the previous path, if any, is kept.
    if (path.isEmpty()) {
        boxes_->Show(kMsgExportFileChoice);
        return;
    }
    sourcePath_ = path;
    // Only the last path part is kept as the name; for example, "/a/b/x.mp4" gives "x.mp4".
    sourceName_ = QFileInfo(path).fileName();
    pathEdit_->setText(sourcePath_);
}

void MakeGSensData::Export() {
    // Nothing happens until a file has been chosen.
    if (sourcePath_.isEmpty()) return;
    // The folder dialog opens only when the export calls this chooser; an empty answer, or no
    // chooser at all, gives nullopt.
    const FolderChooser folder = [this]() -> std::optional<std::string> {
        const QString chosen = chooseFolder_ ? chooseFolder_() : QString();
        if (chosen.isEmpty()) return std::nullopt;
        return chosen.toStdString();
    };
    // A range of 0 .. 0 would show a busy bar: no rows leave an empty one.
    ExportProgress progress{[this](int maximum) { progress_->setRange(0, std::max(maximum, 1)); },
                            [this](int position) { progress_->setValue(position); }};
    // Both strings go to the export as std::string through toStdString.
    MakeGSensDataExport(sourcePath_.toStdString(), sourceName_.toStdString(), folder, *boxes_,
                        progress);
}

}  // namespace qirano
