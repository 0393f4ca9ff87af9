#pragma once
// One viewer per user: a lock file in the runtime folder decides, and a local
// server of the same name lets a second start raise the first window (and
// hand over the files it was given).

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QStringList>
#include <memory>

namespace qirano {

class SingleInstance : public QObject {
    Q_OBJECT
  public:
    enum class Result { First, AlreadyRunning, Failed };

    // name "TAV_Mgr" for the viewer; dir empty for the user's runtime folder.
    explicit SingleInstance(QString name = QStringLiteral("TAV_Mgr"), QString dir = QString());
    ~SingleInstance() override;

    Result Acquire();
    // From a second start: asks the first instance to come forward and open
    // the files. Returns false when the first instance did not answer.
    bool NotifyFirst(const QStringList& files, int timeoutMs = 2000);

  signals:
    void raiseRequested(const QStringList& files);

  private:
    void OnConnection();
    QString ServerName() const;

    QString name_, dir_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer server_;
};

}  // namespace qirano
