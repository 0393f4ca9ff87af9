// qirano-viewer [recording.mp4 ...]: the viewer; files named here are added
// to the list as if dropped on the window.
#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QTimer>
#include <clocale>
#include <cstdio>
#include <string_view>

#include "tav_pcmgrapp.h"
#include "tav_pcmgrdlg.h"

namespace {

// Parses the command line; answers --help and --version and refuses unknown
// options (both end the process).
QStringList RecordingsFromCommandLine(const QCoreApplication& app) {
    QCoreApplication::setApplicationName(QStringLiteral("qirano-viewer"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QIRANO_VERSION));
    QCommandLineParser options;
    options.setApplicationDescription(
        QStringLiteral("Plays dashboard camera recordings with their GPS and G-sensor readings, "
                       "and maintains the camera over USB."));
    options.addHelpOption();
    options.addVersionOption();
    options.addPositionalArgument(QStringLiteral("recordings"),
                                  QStringLiteral("Recordings to add to the list."),
                                  QStringLiteral("[recording.mp4...]"));
    options.process(app);
    return options.positionalArguments();
}

// --help and --version need no display.
bool OnlyAsksForText(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "-h" || a == "--help" || a == "--help-all" || a == "-v" || a == "--version")
            return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    QElapsedTimer sinceStart;
    sinceStart.start();
    if (OnlyAsksForText(argc, argv)) {
        QCoreApplication text(argc, argv);
        RecordingsFromCommandLine(text);
        return 0;
    }
    QApplication app(argc, argv);
    // QApplication takes the desktop locale for everything; the player core
    // reads numbers only in the C form, and Qt formats text through QLocale,
    // so only the numeric category goes back to C.
    std::setlocale(LC_NUMERIC, "C");
    QStringList files = RecordingsFromCommandLine(app);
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
