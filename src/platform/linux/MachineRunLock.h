#pragma once

#include "platform/IRunLock.h"
#include "platform/linux/Descriptor.h"

#include <string>

namespace nimbrel {

// The run lock of a machine folder: an flock on <machine>/.run.lock. The kernel lets it go when
// the process ends, however it ends, so a killed run never keeps the next one out. The file
// itself stays: removing it would let two runs lock two different files of the same name.
//
// Taking the lock makes the file when it is missing. A preview run changes nothing in the machine
// folder, so its lock (Mode::Preview) never makes it: a missing file is a free lock, taken at once
// with nothing held. No run holds a lock whose file does not exist. A run that starts while the
// preview goes on is not kept out: the preview changes nothing it could disturb, though what the
// preview lists may then be out of date.
class MachineRunLock : public IRunLock {
public:
    enum class Mode { Run, Preview };
    explicit MachineRunLock(const std::string& machineFolder, Mode mode = Mode::Run);

    Result Take(int waitMs, std::string& problem) override;
    void Release() override;

    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    Mode m_mode;
    Descriptor m_fd;
    bool m_held = false;
};

} // namespace nimbrel
