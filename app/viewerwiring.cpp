#include "viewerwiring.h"

#include <QCoreApplication>

namespace qirano {

TAV_PCMgrDlg::Options ViewerOptions(MessageBoxes& boxes) {
    TAV_PCMgrDlg::Options o;
    o.boxes = &boxes;
    o.libraryPath = (QCoreApplication::applicationDirPath() + QStringLiteral("/liborvaplayer.so"))
                        .toStdString();
    return o;
}

}  // namespace qirano
