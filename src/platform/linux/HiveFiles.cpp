#include "platform/linux/HiveFiles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nimbrel {

namespace {

// Opens a hive file and hands its bytes to the sink as they are read; sizeHint gets the file's size
// first. Never waits for a writer: a FIFO in a hive's place would hold the program for good.
template <typename SizeHint, typename Sink>
HiveRead ReadHiveBytes(const std::string& path, std::string& problem, SizeHint&& sizeHint,
                       Sink&& sink) {
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid()) {
        if (errno == ENOENT)
            return HiveRead::Missing;
        problem = std::strerror(errno);
        return HiveRead::Failed;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        problem = "not a regular file";
        return HiveRead::Failed;
    }
    sizeHint(static_cast<std::size_t>(st.st_size));
    static thread_local char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n == 0)
            return HiveRead::Read;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            problem = std::strerror(errno);
            return HiveRead::Failed;
        }
        sink(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
}

} // namespace

HiveRead ReadHiveFile(const std::string& path, std::string& bytes, std::string& problem) {
    return ReadHiveBytes(
        path, problem,
        [&](std::size_t size) {
            bytes.clear();
            // Read to its size at once: growing the text as it comes would briefly hold it twice.
            bytes.reserve(size + 1);
        },
        [&](std::string_view piece) { bytes.append(piece); });
}

HiveRead HashHiveFile(const std::string& path, HiveStamp& stamp, std::string& problem) {
    HiveStamp::Hasher hasher;
    const HiveRead read = ReadHiveBytes(
        path, problem, [](std::size_t) {}, [&](std::string_view piece) { hasher.Add(piece); });
    if (read == HiveRead::Read)
        stamp = hasher.Stamp();
    return read;
}

void HiveStamp::Hasher::Add(std::string_view bytes) {
    for (const char c : bytes) {
        m_word |= static_cast<std::uint64_t>(static_cast<unsigned char>(c)) << (8 * (m_size % 8));
        if (++m_size % 8 == 0) {
            Mix(m_word);
            m_word = 0;
        }
    }
}

void HiveStamp::Hasher::Mix(std::uint64_t word) {
    // Two independent lanes of a multiply-xorshift mix.
    m_a = (m_a ^ word) * 0x9E3779B97F4A7C15ull;
    m_a ^= m_a >> 32;
    m_b = (m_b + word) * 0xC2B2AE3D27D4EB4Full;
    m_b ^= m_b >> 29;
}

HiveStamp HiveStamp::Hasher::Stamp() {
    if (m_size % 8 != 0)
        Mix(m_word);
    return HiveStamp{m_size, m_a, m_b};
}

HiveStamp HiveStamp::Of(std::string_view bytes) {
    Hasher hasher;
    hasher.Add(bytes);
    return hasher.Stamp();
}

HiveFolderLock::HiveFolderLock(const std::string& folder)
    : m_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (!m_fd.valid()) {
        m_error = errno;
        return;
    }
    // A signal can end the wait with EINTR, so it starts again; another error is kept for Error().
    while (::flock(m_fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            m_error = errno;
            return;
        }
    }
}

} // namespace nimbrel
