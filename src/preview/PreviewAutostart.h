#pragma once

// The desktop's start-at-log-on entry in a preview run: the entry is the program's own setting,
// not something the run removes, so nothing is written or listed, and the answer is that it was.

#include "platform/IAutostart.h"

namespace nimbrel {

class PreviewAutostart : public IAutostart {
public:
    bool SetEnabled(bool /*enabled*/) override { return true; }
};

} // namespace nimbrel
