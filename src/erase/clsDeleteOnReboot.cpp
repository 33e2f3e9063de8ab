#include "erase/clsDeleteOnReboot.h"

namespace nimbrel {
namespace {

// Longer files are kept whole rather than cut at a NUL, so a large schedule is never shortened.
constexpr std::size_t kWholeFileSize = 32768;

bool EndsWithLineEnd(const std::string& text) {
    return text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0;
}

} // namespace

void clsDeleteOnReboot::DestroyOnReboot(const std::string& strFileName) {
    const std::optional<std::string> winDir = m_machine.Environment("WinDir");
    if (!winDir || winDir->empty())
        return;

    const bool exists = m_files.FileExists(strFileName) || m_files.FolderExists(strFileName);
    const std::string shortName = exists ? m_probes.GetShortPath(strFileName) : std::string();
    // Windows finds the file whatever the case of its name.
    const std::string schedule = m_files.ResolveNoCase(AddBackslash(*winDir) + "WinInit.ini");

    std::string text;
    if (!m_files.FileExists(schedule)) {
        text = "[Rename]\r\n";
    } else {
        if (m_files.ReadAll(schedule, text))
            return;
        if (text.size() < kWholeFileSize)
            text = StripNull(text);
        // The entry must start a line of its own; an empty file takes it as its first line.
        if (!text.empty() && !EndsWithLineEnd(text))
            text += "\r\n";
    }
    text += "NUL=" + shortName + "\r\n";

    // One whole-file replacement: a failure leaves the old schedule in place, never a missing or
    // empty one.
    static_cast<void>(m_files.WriteAtomic(schedule, text));
}

} // namespace nimbrel
