#pragma once

// The clipboard of a preview run: it is looked at, never emptied. Open opens the real clipboard
// only to learn whether it can be had, and closes it again at once. Emptying cannot be tried
// without emptying, so Empty answers true exactly when that Open succeeded: the real one fails
// otherwise only when the desktop goes away in between. The clipboard is listed once a run: once
// it would have been emptied, there is nothing more in it to list.

#include "platform/IClipboard.h"
#include "preview/PreviewLedger.h"

namespace nimbrel {

class PreviewClipboard : public IClipboard {
public:
    // Both are borrowed.
    PreviewClipboard(IClipboard& base, PreviewLedger& ledger);

    bool Open() override;
    bool Empty() override;
    void Close() override;

private:
    IClipboard& m_base;
    PreviewLedger& m_ledger;
    bool m_open = false;
    bool m_listed = false;
};

} // namespace nimbrel
