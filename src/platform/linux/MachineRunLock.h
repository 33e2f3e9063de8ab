#pragma once

#include "platform/IRunLock.h"
#include "platform/linux/Descriptor.h"

#include <string>

namespace nimbrel {

// The run lock of a machine folder: an flock on <machine>/.run.lock. The kernel lets it go when
// the process ends, however it ends, so a killed run never keeps the next one out. The file
// itself stays: removing it would let two runs lock two different files of the same name.
class MachineRunLock : public IRunLock {
public:
    explicit MachineRunLock(const std::string& machineFolder);

    Result Take(int waitMs, std::string& problem) override;
    void Release() override;

    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    Descriptor m_fd;
    bool m_held = false;
};

} // namespace nimbrel
