#pragma once

// The desktop clipboard.

namespace nimbrel {

class IClipboard {
public:
    virtual ~IClipboard() = default;
    virtual bool Open() = 0;
    // False when the clipboard cannot be emptied (no desktop, or held by another program).
    virtual bool Empty() = 0;
    virtual void Close() = 0;
};

// Where there is no desktop clipboard: nothing can be opened or emptied.
class NoClipboard : public IClipboard {
public:
    bool Open() override { return false; }
    bool Empty() override { return false; }
    void Close() override {}
};

} // namespace nimbrel
