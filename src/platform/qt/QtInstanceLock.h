#pragma once

#include "platform/IInstanceLock.h"

#include <memory>
#include <string>

class QLockFile;

namespace nimbrel {

// One running instance per user, through a lock file in the user's runtime folder. A lock left by
// a process that has died is taken over, so a crash never keeps the program from starting again.
class QtInstanceLock : public IInstanceLock {
public:
    // The lock file at DefaultPath().
    QtInstanceLock();
    explicit QtInstanceLock(std::string path);
    ~QtInstanceLock() override;
    QtInstanceLock(const QtInstanceLock&) = delete;
    QtInstanceLock& operator=(const QtInstanceLock&) = delete;

    bool TryLock() override;
    const std::string& Path() const { return m_path; }

    // $XDG_RUNTIME_DIR/nimbrel.lock; else the runtime folder Qt picks; else
    // <temporary folder>/nimbrel-<uid>.lock.
    static std::string DefaultPath();

private:
    std::string m_path;
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace nimbrel
