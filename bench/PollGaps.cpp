// Preloaded into the program by bench/window-stalls.sh: how long its main thread goes without
// asking the system for events, from the return of one poll to the start of the next. While that
// lasts, nothing the user does (Stop, the tabs, the hot keys) is seen. Each stretch of at least
// NIMBREL_GAP_MIN_MS milliseconds (default 5) is appended to the file NIMBREL_GAP_FILE as it ends:
// "<start, ns since the epoch> <length, ns>". The program needs no change and knows nothing of it.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace {

std::int64_t Clock(clockid_t id) {
    timespec t{};
    ::clock_gettime(id, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

bool OnMainThread() {
    return ::syscall(SYS_gettid) == ::getpid();
}

// Only the main thread touches these.
std::int64_t g_returnedAt = 0;     // monotonic, when the last poll returned
std::int64_t g_returnedAtWall = 0; // the same moment on the wall clock, for the report
int g_fd = -1;
std::int64_t g_least = -1;

void BeforePoll() {
    if (!OnMainThread())
        return;
    const int saved = errno;
    if (g_least < 0) {
        const char* least = std::getenv("NIMBREL_GAP_MIN_MS");
        g_least = (least != nullptr ? std::atoll(least) : 5) * 1'000'000;
        if (const char* path = std::getenv("NIMBREL_GAP_FILE"))
            g_fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    }
    const std::int64_t now = Clock(CLOCK_MONOTONIC);
    if (g_fd >= 0 && g_returnedAt != 0 && now - g_returnedAt >= g_least) {
        char line[64];
        const int n = std::snprintf(line, sizeof line, "%lld %lld\n",
                                    static_cast<long long>(g_returnedAtWall),
                                    static_cast<long long>(now - g_returnedAt));
        // A line lost to a full disk is a figure missing from a benchmark, nothing more.
        if (n > 0 && ::write(g_fd, line, static_cast<std::size_t>(n)) < 0)
            g_fd = -1;
    }
    errno = saved;
}

void AfterPoll() {
    if (!OnMainThread())
        return;
    g_returnedAt = Clock(CLOCK_MONOTONIC);
    g_returnedAtWall = Clock(CLOCK_REALTIME);
}

template <class F> F Real(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int poll(struct pollfd* fds, nfds_t count, int timeout) {
    static const auto real = Real<int (*)(struct pollfd*, nfds_t, int)>("poll");
    BeforePoll();
    const int result = real(fds, count, timeout);
    AfterPoll();
    return result;
}

extern "C" int ppoll(struct pollfd* fds, nfds_t count, const struct timespec* timeout,
                     const sigset_t* mask) {
    static const auto real =
        Real<int (*)(struct pollfd*, nfds_t, const struct timespec*, const sigset_t*)>("ppoll");
    BeforePoll();
    const int result = real(fds, count, timeout, mask);
    AfterPoll();
    return result;
}

// What fortified builds call instead.
extern "C" int __poll_chk(struct pollfd* fds, nfds_t count, int timeout, std::size_t size) {
    static const auto real = Real<int (*)(struct pollfd*, nfds_t, int, std::size_t)>("__poll_chk");
    BeforePoll();
    const int result = real(fds, count, timeout, size);
    AfterPoll();
    return result;
}

extern "C" int __ppoll_chk(struct pollfd* fds, nfds_t count, const struct timespec* timeout,
                           const sigset_t* mask, std::size_t size) {
    static const auto real = Real<int (*)(struct pollfd*, nfds_t, const struct timespec*,
                                          const sigset_t*, std::size_t)>("__ppoll_chk");
    BeforePoll();
    const int result = real(fds, count, timeout, mask, size);
    AfterPoll();
    return result;
}
