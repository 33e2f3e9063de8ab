#pragma once

#include "platform/IRunLock.h"
#include "platform/linux/Descriptor.h"

#include <functional>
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
//
// refusal, when given, is asked each time the lock has been had: a non-empty answer (another
// program uses the machine, such as Wine in a prefix) lets the lock go again and refuses the run.
class MachineRunLock : public IRunLock {
public:
    enum class Mode { Run, Preview };
    explicit MachineRunLock(const std::string& machineFolder, Mode mode = Mode::Run,
                            std::function<std::string()> refusal = {});

    Result Take(int waitMs, std::string& problem) override;
    void Release() override;

    const std::string& Path() const { return m_path; }

private:
    Result Held(std::string& problem);
    std::string m_path;
    Mode m_mode;
    std::function<std::string()> m_refusal;
    Descriptor m_fd;
    bool m_held = false;
};

} // namespace nimbrel
