// qirano-viewer [recording.mp4 ...]: the viewer; files named here are added
// to the list as if dropped on the window.
#include <QApplication>

#include <clocale>

#include "tav_pcmgrapp.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Qt takes the locale from the environment; libmpv refuses to start unless numbers
    // are formatted the C way.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(QStringLiteral("qirano-viewer"));
    QStringList files = QApplication::arguments().mid(1);
    qirano::TAV_PCMgrApp viewer;
    return viewer.Run(files);
}
