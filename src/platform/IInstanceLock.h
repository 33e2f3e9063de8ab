#pragma once

namespace nimbrel {

// One running instance per user.
class IInstanceLock {
public:
    virtual ~IInstanceLock() = default;
    // True when this process is now the one instance; false when another one runs.
    virtual bool TryLock() = 0;
};

} // namespace nimbrel
