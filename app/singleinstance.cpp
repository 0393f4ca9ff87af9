/*
 * Keeps one instance per folder. Acquire takes a lock file named after name_ in dir_ and, once it
 * holds it, listens on a local socket whose name is derived from the same folder. NotifyFirst,
 * meant for a start that got AlreadyRunning, sends its file list as one frame: a four-byte length
 * followed by a QDataStream string list. The first instance's OnConnection collects the bytes of
 * each connection until that frame is complete, then emits raiseRequested. The lock is held from
 * Acquire until destruction, which closes the server before unlocking.
 */
#include "singleinstance.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

namespace qirano {

SingleInstance::SingleInstance(QString name, QString dir)
    : name_(std::move(name)), dir_(std::move(dir)) {
    // The user's runtime folder comes first; the temp folder is used when the platform reports
    // none.
    if (dir_.isEmpty()) dir_ = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir_.isEmpty()) dir_ = QDir::tempPath();
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::OnConnection);
}

SingleInstance::~SingleInstance() {
    server_.close();
    if (lock_) lock_->unlock();
}

QString SingleInstance::ServerName() const {
    // The socket lives beside the lock so that separate folders (tests, other
    // users) never meet.
    QByteArray key =
        QCryptographicHash::hash(QDir(dir_).absolutePath().toUtf8(), QCryptographicHash::Sha1)
            .toHex()
            .left(12);
    // The name is name_, a dash and the first 12 hex characters of the SHA-1 of the folder's
    // absolute path.
    return name_ + QLatin1Char('-') + QString::fromLatin1(key);
}

SingleInstance::Result SingleInstance::Acquire() {
    QDir().mkpath(dir_);
    lock_ = std::make_unique<QLockFile>(QDir(dir_).filePath(name_ + QStringLiteral(".lock")));
    // A lock left by a process that died is taken over by QLockFile itself.
    lock_->setStaleLockTime(0);
    // A zero timeout makes tryLock return at once rather than wait for the holder.
    if (!lock_->tryLock(0)) {
        // Only LockFailedError means another process holds the lock; any other error (permissions,
        // unknown) is reported as Failed.
        Result r =
            lock_->error() == QLockFile::LockFailedError ? Result::AlreadyRunning : Result::Failed;
        lock_.reset();
        return r;
    }
    // Removes a socket left behind by an earlier run, since listen would otherwise fail on the
    // existing name.
    QLocalServer::removeServer(ServerName());
    // Restricts connections to the same user.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    server_.listen(ServerName());  // without it a second start only shows its message
    return Result::First;
}

bool SingleInstance::NotifyFirst(const QStringList& files, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(ServerName());
    // False when no server accepts within the timeout; nothing is sent then.
    if (!socket.waitForConnected(timeoutMs)) return false;
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out << files;
    QByteArray frame;
    QDataStream framed(&frame, QIODevice::WriteOnly);
    // QDataStream writes the quint32 big-endian by default, and the reader decodes it the same
    // way.
    framed << static_cast<quint32>(payload.size());
    frame += payload;
    socket.write(frame);
    bool ok = socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    return ok;
}

void SingleInstance::OnConnection() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto buffer = std::make_shared<QByteArray>();
        auto done = std::make_shared<bool>(false);
        // buffer and done are shared, so the readyRead and disconnected connections act on one
        // state for this socket.
        auto handle = [this, socket, buffer, done] {
            // Once a frame has been delivered or rejected, later calls do nothing, so
            // raiseRequested is emitted at most once per connection.
            if (*done) return;
            *buffer += socket->readAll();
            // A frame is a length and a list of paths; bounded so that a
            // stray client cannot make us hold much memory.
            constexpr quint32 kMaxFrame = 1 << 20;
            // Waits until the four length bytes have arrived.
            if (buffer->size() < 4) return;
            QDataStream head(*buffer);
            quint32 length = 0;
            head >> length;
            if (length > kMaxFrame) {
                *done = true;
                socket->abort();
                return;
            }
            // Since length is at most 1 MiB, 4 + length cannot overflow the quint32.
            if (static_cast<quint32>(buffer->size()) < 4 + length) return;
            QDataStream in(buffer->mid(4, static_cast<qsizetype>(length)));
            QStringList files;
            in >> files;
            *done = true;
            // A payload that does not decode still raises the window, only without files.
            if (in.status() != QDataStream::Ok) files.clear();
            emit raiseRequested(files);
        };
        connect(socket, &QLocalSocket::readyRead, this, handle);
        connect(socket, &QLocalSocket::disconnected, this, handle);
        // Handles bytes already buffered at once, instead of waiting for the next readyRead.
        if (socket->bytesAvailable() > 0) handle();
    }
}

}  // namespace qirano
