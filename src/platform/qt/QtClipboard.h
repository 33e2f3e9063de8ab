#pragma once

#include "platform/IClipboard.h"

namespace nimbrel {

// The desktop clipboard through Qt. It can only be reached from a desktop program: without a
// QGuiApplication (the console program has none) it cannot be opened or emptied.
class QtClipboard : public IClipboard {
public:
    bool Open() override;
    // Clears the clipboard and, where the desktop has one, the mouse selection too.
    bool Empty() override;
    void Close() override;

private:
    bool m_open = false;
};

} // namespace nimbrel
