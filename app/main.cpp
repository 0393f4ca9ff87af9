// qirano-viewer [recording.mp4 ...]: the viewer; files named here are added
// to the list as if dropped on the window.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <clocale>
#include <cstdio>

#include "tav_pcmgrapp.h"
#include "tav_pcmgrdlg.h"

int main(int argc, char** argv) {
    QElapsedTimer sinceStart;
    sinceStart.start();
    QApplication app(argc, argv);
    // QApplication takes the desktop locale for everything; the player core
    // reads numbers only in the C form, and Qt formats text through QLocale,
    // so only the numeric category goes back to C.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(QStringLiteral("qirano-viewer"));
    QStringList files = QApplication::arguments().mid(1);
    qirano::TAV_PCMgrApp viewer;
    // QIRANO_READY_EXIT=1 (the start-up benchmark): once the window is ready
    // and painted, print the time since start and the splash's share, and end.
    if (qEnvironmentVariableIntValue("QIRANO_READY_EXIT") == 1) {
        QTimer::singleShot(0, [&] {
            qirano::TAV_PCMgrDlg* w = viewer.window();
            if (!w) return;
            auto report = [&, w] {
                w->repaint();
                std::fprintf(stderr, "ready %lld ms splash %lld ms\n",
                             static_cast<long long>(sinceStart.elapsed()),
                             static_cast<long long>(w->splashMilliseconds()));
                w->CloseSequence();
            };
            if (w->splashDone())
                report();
            else
                QObject::connect(w, &qirano::TAV_PCMgrDlg::ready, w, report, Qt::QueuedConnection);
        });
    }
    return viewer.Run(files);
}
