#pragma once

#include "platform/IOutlook.h"

namespace nimbrel {

// There is no Outlook on Linux: no instance can be reached, and none can be started.
class NoOutlook : public IOutlook {
public:
    std::unique_ptr<IOutlookApplication> GetRunning() override;
    std::unique_ptr<IOutlookApplication> Create() override;
};

} // namespace nimbrel
