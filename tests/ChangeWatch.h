#pragma once

// What the system says of the folders a test watches: a file opened for writing (even if nothing
// was written), changed, made, removed or renamed. The tests that prove a preview changes nothing
// read it.

#include <cstddef>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

namespace nimbrel::test {

class ChangeWatch {
public:
    // Trees: every folder below each one too (links are not followed).
    enum class Depth { Folders, Trees };

    explicit ChangeWatch(const std::vector<std::string>& folders, Depth depth = Depth::Folders)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(m_fd, 0);
        namespace fs = std::filesystem;
        for (const std::string& folder : folders) {
            Watch(folder);
            if (depth == Depth::Folders)
                continue;
            for (auto it = fs::recursive_directory_iterator(folder);
                 it != fs::recursive_directory_iterator(); ++it) {
                if (it->is_symlink())
                    it.disable_recursion_pending();
                else if (it->is_directory())
                    Watch(it->path().string());
            }
        }
    }
    ~ChangeWatch() { ::close(m_fd); }
    ChangeWatch(const ChangeWatch&) = delete;
    ChangeWatch& operator=(const ChangeWatch&) = delete;

    std::size_t Watched() const { return m_watched; }

    // The names the events so far were about.
    std::vector<std::string> Seen() const {
        std::vector<std::string> names;
        alignas(inotify_event) char buffer[4096];
        ssize_t got = 0;
        while ((got = ::read(m_fd, buffer, sizeof buffer)) > 0) {
            for (char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                names.emplace_back(event->len > 0 ? event->name : "(the folder)");
                at += sizeof(inotify_event) + event->len;
            }
        }
        return names;
    }

private:
    void Watch(const std::string& folder) {
        EXPECT_GE(::inotify_add_watch(m_fd, folder.c_str(),
                                      IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_CREATE |
                                          IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO),
                  0)
            << folder;
        ++m_watched;
    }

    int m_fd;
    std::size_t m_watched = 0;
};

} // namespace nimbrel::test
