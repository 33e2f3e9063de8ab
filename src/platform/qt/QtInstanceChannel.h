#pragma once

// How a second start of the program reaches the one that runs: a local socket beside the instance
// lock in the user's runtime folder. The lock still decides who is first; the first listens, a
// later one sends one line and reads one line back. Both ends make sure the other is the same
// user (the kernel's peer credentials), so no other account can raise the window or answer in its
// place.

#include <functional>
#include <memory>
#include <optional>
#include <QObject>
#include <string>

class QLocalServer;
class QLocalSocket;

namespace nimbrel {

// A QObject for its connections only (no signals of its own).
class QtInstanceChannel : public QObject {
public:
    explicit QtInstanceChannel(std::string path = DefaultPath());
    ~QtInstanceChannel() override;
    QtInstanceChannel(const QtInstanceChannel&) = delete;
    QtInstanceChannel& operator=(const QtInstanceChannel&) = delete;

    // For the first instance, which holds the lock: a socket file left by one that was killed is
    // removed, then each request line from this user goes to answer, whose text goes back.
    // False (and why) when it cannot listen.
    bool Listen(std::function<std::string(const std::string& request)> answer, std::string& error);

    // For a later instance: sends request and waits for the answer, trying to reach the first for
    // up to waitMs while it may still be starting. Nothing when no process of this user answers.
    static std::optional<std::string> Ask(const std::string& path, const std::string& request,
                                          int waitMs);

    // The socket beside the instance lock: <runtime folder>/nimbrel.socket.
    static std::string DefaultPath();
    // Whether the process at the other end of a connected local socket runs as this user.
    static bool PeerIsThisUser(qintptr socket);

    const std::string& Path() const { return m_path; }

private:
    void Serve(QLocalSocket* socket);

    std::string m_path;
    std::unique_ptr<QLocalServer> m_server;
    std::function<std::string(const std::string&)> m_answer;
};

} // namespace nimbrel
