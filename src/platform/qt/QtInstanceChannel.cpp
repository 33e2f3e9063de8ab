#include "platform/qt/QtInstanceChannel.h"

#include "platform/qt/QtInstanceLock.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <sys/socket.h>
#include <unistd.h>

namespace nimbrel {
namespace {

// A request or an answer is one short line; anything longer is no one's we know.
constexpr qint64 kMaxLine = 4096;

} // namespace

QtInstanceChannel::QtInstanceChannel(std::string path) : m_path(std::move(path)) {}

QtInstanceChannel::~QtInstanceChannel() {
    if (m_server)
        m_server->close(); // removes the socket file
}

std::string QtInstanceChannel::DefaultPath() {
    std::string path = QtInstanceLock::DefaultPath();
    if (path.ends_with(".lock"))
        path.resize(path.size() - 5);
    return path + ".socket";
}

bool QtInstanceChannel::PeerIsThisUser(qintptr socket) {
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(static_cast<int>(socket), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
        length != sizeof peer)
        return false;
    return peer.uid == ::getuid();
}

bool QtInstanceChannel::Listen(std::function<std::string(const std::string&)> answer,
                               std::string& error) {
    m_answer = std::move(answer);
    m_server = std::make_unique<QLocalServer>();
    // Only this user may connect; the runtime folder is the user's alone as well.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // The lock is ours, so a socket file here is a killed instance's: no one listens on it.
    QLocalServer::removeServer(QString::fromStdString(m_path));
    if (!m_server->listen(QString::fromStdString(m_path))) {
        error = m_server->errorString().toStdString();
        m_server.reset();
        return false;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection())
            Serve(socket);
    });
    return true;
}

void QtInstanceChannel::Serve(QLocalSocket* socket) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!PeerIsThisUser(socket->socketDescriptor())) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > kMaxLine)
                socket->abort();
            return;
        }
        const std::string request = socket->readLine(kMaxLine).trimmed().toStdString();
        const std::string reply = m_answer ? m_answer(request) : std::string();
        socket->write(QByteArray::fromStdString(reply + "\n"));
        socket->flush();
        socket->disconnectFromServer();
    });
}

std::optional<std::string> QtInstanceChannel::Ask(const std::string& path,
                                                  const std::string& request, int waitMs) {
    const QDeadlineTimer deadline(waitMs);
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(QString::fromStdString(path));
        if (socket.waitForConnected(std::max<qint64>(1, deadline.remainingTime())))
            break;
        // The first instance may hold the lock but not listen yet.
        if (deadline.hasExpired())
            return std::nullopt;
        QThread::msleep(50);
    }
    // Whoever made the socket must be this user too, or its answer means nothing.
    if (!PeerIsThisUser(socket.socketDescriptor()))
        return std::nullopt;
    socket.write(QByteArray::fromStdString(request + "\n"));
    if (!socket.waitForBytesWritten(std::max<qint64>(1, deadline.remainingTime())))
        return std::nullopt;
    while (!socket.canReadLine()) {
        if (socket.bytesAvailable() > kMaxLine || deadline.hasExpired() ||
            !socket.waitForReadyRead(std::max<qint64>(1, deadline.remainingTime())))
            return std::nullopt;
    }
    return socket.readLine(kMaxLine).trimmed().toStdString();
}

} // namespace nimbrel
