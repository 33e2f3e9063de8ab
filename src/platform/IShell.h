#pragma once

// The desktop shell's services the cleaners hand work to.

#include <string>
#include <vector>

namespace nimbrel {

// SHEmptyRecycleBin's flags.
inline constexpr unsigned SHERB_NOCONFIRMATION = 1;
inline constexpr unsigned SHERB_NOPROGRESSUI = 2;
inline constexpr unsigned SHERB_NOSOUND = 4;

class IShell {
public:
    virtual ~IShell() = default;
    // Starts a program and does not wait for it; false when it could not be started.
    virtual bool StartDetached(const std::string& program,
                               const std::vector<std::string>& arguments,
                               const std::string& workingDirectory) = 0;
    // Empties the recent-documents list (SHAddToRecentDocs with no item).
    virtual void ClearRecentDocuments() = 0;
    // Empties the Recycle Bin of one drive root ("C:\") or of all drives (empty root). Answers
    // 0 on success, as SHEmptyRecycleBin does.
    virtual long EmptyRecycleBin(const std::string& rootPath, unsigned flags) = 0;
};

} // namespace nimbrel
