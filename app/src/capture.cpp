/*
 * Finds the capture folder (the user's pictures folder, or the home folder when there is none,
 * plus "Qirano/Capture") and passes it, with the recording path, the second, the picture and the
 * message boxes, to CaptureFrame.
 */
#include "src/capture.h"

#include <QDir>
#include <QStandardPaths>

namespace qirano {

QString CaptureFolder() {
    QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (pictures.isEmpty()) pictures = QDir::homePath();
    return QDir(pictures).filePath(QStringLiteral("Qirano/Capture"));
}

int CapturePlayerPicture(const std::string& recordingPath, uint32_t currentSecond,
                         const CapturePicture& picture, MessageBoxes& boxes,
                         std::string* savedPath) {
    return CaptureFrame(CaptureFolder().toStdString(), recordingPath, currentSecond, picture, boxes,
                        savedPath);
}

}  // namespace qirano
