/*
 * Exercises the one-line request and reply between a first instance and a later start over a Unix
 * socket. The first instance is served by this thread's Qt event loop, so the tests keep calling
 * processEvents while a second thread or a forked child plays the other side. The last test needs
 * root, because its children switch to another user to check both directions: a foreign client and
 * a foreign server.
 */
#include "platform/qt/QtInstanceChannel.h"

#include "ScopedEnv.h"
#include "TestHome.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <grp.h>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <QCoreApplication>
#include <QEventLoop>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace nimbrel {
namespace {

namespace fs = std::filesystem;

// QCoreApplication keeps references to argc and argv, so they must outlive it; static storage does
// that.
std::unique_ptr<QCoreApplication> Application() {
    static int argc = 1;
    static char name[] = "test_platform_linux";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QCoreApplication>(argc, argv);
}

sockaddr_un Address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The structure starts zeroed and the copy stops one byte short, so the path stays
    // zero-terminated. On Linux sun_path has 108 bytes, which leaves 107 for the path.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

// What a killed first instance leaves: a socket file no one listens on.
void LeaveStaleSocket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = Address(path);
    // Binding creates the file and closing does not remove it. Without listen, a later connect is
    // refused. The path must not exist yet, or bind fails.
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(fs::is_socket(path));
}

// Asks from a thread of its own while this one serves, as two processes would.
std::optional<std::string> AskWhileServing(const std::string& path, const std::string& request) {
    std::optional<std::string> reply;
    std::atomic<bool> done = false;
    // The reply is written before done is set and read only after the join, so the two threads
    // never touch it at once.
    std::thread asker([&] {
        reply = QtInstanceChannel::Ask(path, request, 3000);
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    asker.join();
    return reply;
}

TEST(QtInstanceChannel, LivesBesideTheInstanceLock) {
    test::TempDir runtime;
    const test::ScopedEnv env("XDG_RUNTIME_DIR", runtime.str());
    EXPECT_EQ(QtInstanceChannel::DefaultPath(), runtime / "nimbrel.socket");
}

TEST(QtInstanceChannel, TheFirstAnswersALaterStartEvenOverAKilledOnesSocket) {
    const auto app = Application();
    test::TempDir runtime;
    const std::string path = runtime / "nimbrel.socket";
    // A plain bind on this path would now fail with "address in use", so Listen has to get the old
    // file out of the way.
    LeaveStaleSocket(path);

    QtInstanceChannel first(path);
    std::string asked;
    std::string error;
    ASSERT_TRUE(first.Listen(
        [&asked](const std::string& request) {
            asked = request;
            return std::string("shown\t/machine");
        },
        error))
        << error;
    // Only this user may reach it.
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // 077 covers the group and other bits: 0600 & 077 is 0, while 0755 & 077 would be 055.
    EXPECT_EQ(st.st_mode & 077, 0u);

    EXPECT_EQ(AskWhileServing(path, "show\t/machine"), "shown\t/machine");
    EXPECT_EQ(asked, "show\t/machine");
}

TEST(QtInstanceChannel, NoAnswerWhereNoOneListens) {
    test::TempDir runtime;
    const std::string path = runtime / "nimbrel.socket";
    EXPECT_EQ(QtInstanceChannel::Ask(path, "show\t/m", 200), std::nullopt); // no file
    LeaveStaleSocket(path);
    EXPECT_EQ(QtInstanceChannel::Ask(path, "show\t/m", 200), std::nullopt); // a killed one's
}

// A folder every account may enter, so that only the peer check stands between two users.
struct OpenFolder {
    OpenFolder() {
        std::string pattern = "/tmp/nimbrel-peer-XXXXXX";
        // mkdtemp fills in the X's in place and creates the folder with mode 0700, hence the
        // chmod. On failure path stays empty, which the test checks.
        if (::mkdtemp(pattern.data()) != nullptr) {
            path = pattern;
            ::chmod(path.c_str(), 0777);
        }
    }
    ~OpenFolder() {
        // With an error code remove_all does not throw for a file it cannot delete, as a
        // destructor must not.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string path;
};

constexpr uid_t kNobody = 65534;

bool BecomeNobody() {
    // The order matters: once setuid has given up root, the process may no longer change its
    // groups.
    return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
}

TEST(QtInstanceChannel, AnotherUserIsNeitherServedNorBelieved) {
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to act as a second user";
    const auto app = Application();
    OpenFolder folder;
    ASSERT_FALSE(folder.path.empty());

    // Another user connects to the first instance's socket (its file opened to all for the test):
    // it gets no answer, and the first never hears the request.
    const std::string served = folder.path + "/nimbrel.socket";
    QtInstanceChannel first(served);
    bool heard = false;
    std::string error;
    ASSERT_TRUE(first.Listen(
        [&heard](const std::string&) {
            heard = true;
            return std::string("shown\t/machine");
        },
        error))
        << error;
    ::chmod(served.c_str(), 0777);
    const pid_t client = ::fork();
    // The child leaves only through _exit. Returning would run the destructors of its copies, and
    // OpenFolder's would delete the folder under the parent.
    if (client == 0) {
        if (!BecomeNobody())
            ::_exit(3);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un address = Address(served);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            ::_exit(4);
        // The line break ends the request; sizeof - 1 leaves out the terminating zero.
        const char request[] = "show\t/machine\n";
        if (::write(fd, request, sizeof request - 1) < 0)
            ::_exit(5);
        pollfd wait{fd, POLLIN, 0};
        char byte = 0;
        // A connection closed without an answer also wakes poll, but then read returns 0 and the
        // child exits with 0, as it does after two silent seconds.
        const bool answered = ::poll(&wait, 1, 2000) == 1 && ::read(fd, &byte, 1) == 1;
        ::_exit(answered ? 1 : 0);
    }
    int status = 0;
    // A blocking waitpid would stop the event loop, and the child's silence would then prove
    // nothing about the peer check.
    while (::waitpid(client, &status, WNOHANG) == 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: answered; 3-5: the other user could not try";
    QCoreApplication::processEvents();
    EXPECT_FALSE(heard);

    // Another user listens where the later start looks: its answer is not taken.
    const std::string squatted = folder.path + "/squatted.socket";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t server = ::fork();
    if (server == 0) {
        ::close(ready[0]);
        if (!BecomeNobody())
            ::_exit(3);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un address = Address(squatted);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::chmod(squatted.c_str(), 0777) != 0 || ::listen(fd, 1) != 0)
            ::_exit(4);
        // Written only after listen, so the parent does not ask before the socket takes
        // connections.
        if (::write(ready[1], "1", 1) != 1)
            ::_exit(5);
        // The answer goes out without waiting for the request. The read after it then holds the
        // connection open until the other side sends something or closes.
        const int peer = ::accept(fd, nullptr, nullptr);
        const char answer[] = "shown\t/machine\n";
        (void)!::write(peer, answer, sizeof answer - 1);
        char byte = 0;
        (void)!::read(peer, &byte, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    // If the child exits early, the last write end closes and read returns 0, so the test fails
    // here instead of hanging.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    // The first test accepts this same answer text from its own user. The child may still sit in
    // accept if nobody connected, so it is killed before the wait.
    EXPECT_EQ(QtInstanceChannel::Ask(squatted, "show\t/machine", 1000), std::nullopt);
    ::kill(server, SIGKILL);
    ::waitpid(server, &status, 0);
}

} // namespace
} // namespace nimbrel
