#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace nimbrel::test {

// Writes that land past the first 16 KiB of a file fail while this lives (the file size limit,
// its signal ignored): an index.dat's header can be written, none of its blocks; small files, such
// as pages and logs, can.
class BlocksCannotBeWritten {
public:
    BlocksCannotBeWritten() {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = 0x4000;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~BlocksCannotBeWritten() {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_handler);
    }
    BlocksCannotBeWritten(const BlocksCannotBeWritten&) = delete;
    BlocksCannotBeWritten& operator=(const BlocksCannotBeWritten&) = delete;

private:
    rlimit m_old{};
    void (*m_handler)(int) = nullptr;
};

} // namespace nimbrel::test
