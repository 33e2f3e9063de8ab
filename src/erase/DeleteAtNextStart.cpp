#include "erase/DeleteAtNextStart.h"

#include "core/RunError.h"

namespace nimbrel {
namespace {

// Longer files are kept whole rather than cut at a NUL, so a large schedule is never shortened.
constexpr std::size_t kWholeFileSize = 32768;

bool EndsWithLineEnd(const std::string& text) {
    return text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0;
}

} // namespace

FileError DeleteAtNextStart::DestroyOnReboot(const std::string& strFileName) {
    const std::optional<std::string> winDir = m_machine.Environment("WinDir");
    if (!winDir || winDir->empty())
        return FileError{errnum::PathNotFound, "The machine has no WinDir variable"};
    // The variable holds a Windows path: it is found on the machine's drives, or not at all.
    const std::optional<std::string> windows = m_probes.MachinePath(*winDir, "the variable WinDir");
    if (!windows)
        return FileError{errnum::PathNotFound, "The Windows folder is not on the machine's drives"};

    const bool exists = m_files.FileExists(strFileName) || m_files.FolderExists(strFileName);
    std::string shortName;
    if (exists) {
        const std::optional<std::string> named =
            m_probes.WindowsPath(m_probes.GetShortPath(strFileName), "a file to delete at restart");
        if (!named)
            return FileError{errnum::PathNotFound, "The file has no Windows path"};
        shortName = *named;
    }
    // Windows finds the file whatever the case of its name.
    const std::string schedule = m_files.ResolveNoCase(AddBackslash(*windows) + "WinInit.ini");

    std::string text;
    if (!m_files.FileExists(schedule)) {
        text = "[Rename]\r\n";
    } else {
        if (FileError failure = m_files.ReadAll(schedule, text))
            return failure;
        if (text.size() < kWholeFileSize)
            text = StripNull(text);
        // The entry must start a line of its own; an empty file takes it as its first line.
        if (!text.empty() && !EndsWithLineEnd(text))
            text += "\r\n";
    }
    text += "NUL=" + shortName + "\r\n";

    // One whole-file replacement: a failure leaves the old schedule in place, never a missing or
    // empty one.
    return m_files.WriteAtomic(schedule, text);
}

} // namespace nimbrel
