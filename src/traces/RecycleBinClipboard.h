#pragma once

// Two cleaners that hand their work to the desktop: the Recycle Bin and the Clipboard.

#include "core/DiagnosticLog.h"
#include "core/TaskLog.h"
#include "platform/IClipboard.h"
#include "platform/IClock.h"
#include "platform/ILocale.h"
#include "platform/IShell.h"

#include <string>

namespace nimbrel {

class RecycleBinClipboard {
public:
    struct Services {
        IShell& shell;
        IClipboard& clipboard;
        TaskLog& taskLog;
        DiagnosticLog& log;
        const IClock& clock;
        const ILocale& locale;
    };

    explicit RecycleBinClipboard(Services services) : m_s(services) {}

    // rootPath: "" for every drive, else a drive root ("C" and "C:" are completed to "C:\").
    void EmptyRecycleBin(const std::string& rootPath, bool noConfirmation, bool noProgressUI,
                         bool noSound);
    bool ClearClipBoard();

private:
    Services m_s;
};

} // namespace nimbrel
