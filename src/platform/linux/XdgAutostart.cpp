/*
 * Writes or removes the desktop entry that starts the program at login. SetEnabled builds the
 * whole text anew from the executable and arguments given to the constructor and saves it under
 * EntryPath. The command line passes two layers in a fixed order: QuoteExecArgument for each
 * argument, then EscapeString over the joined line.
 */
#include "platform/linux/XdgAutostart.h"

#include "platform/linux/LinuxFileSystem.h"
#include "platform/linux/XdgFolders.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace nimbrel {
namespace {

// A string value of a desktop entry cannot hold a line end or a bare backslash.
std::string EscapeString(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

XdgAutostart::XdgAutostart(std::string executable, std::vector<std::string> arguments)
    : m_executable(std::move(executable)), m_arguments(std::move(arguments)) {}

std::string XdgAutostart::QuoteExecArgument(const std::string& argument) {
    // "%" starts a field code anywhere in the line, quoted or not.
    std::string text;
    // Doubled, a percent sign stands for itself: "100%" becomes "100%%".
    for (const char c : argument) {
        text += c;
        if (c == '%')
            text += '%';
    }
    const char* const reserved = " \t\n\"'\\><~|&;$*?#()`";
    // An empty argument must be quoted, or it would vanish from the command line.
    if (!text.empty() && text.find_first_of(reserved) == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (const char c : text) {
        // These four stay special inside double quotes. An argument a$b becomes "a\$b" here, and
        // EscapeString then doubles the backslash in the file.
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

std::string XdgAutostart::EntryPath() {
    return XdgConfigHome() + "/autostart/nimbrel.desktop";
}

std::string XdgAutostart::EntryText() const {
    std::string exec = QuoteExecArgument(m_executable);
    for (const std::string& argument : m_arguments)
        exec += " " + QuoteExecArgument(argument);
    exec += " m"; // start hidden
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Nimbrel\n"
           "Comment=Erase the traces of computer use\n"
           "Exec=" +
           EscapeString(exec) +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool XdgAutostart::SetEnabled(bool enabled) {
    const std::string path = EntryPath();
    // ENOTDIR means a part of the path is no folder, so no entry can exist there either.
    if (!enabled) // an entry that is not there is as good as removed
        return ::unlink(path.c_str()) == 0 || errno == ENOENT || errno == ENOTDIR;
    std::error_code ec;
    // The return value is false for a folder that already exists, so only ec tells of failure.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    if (ec)
        return false;
    // AtomicSave's result tests true on failure, hence the negation.
    return !AtomicSave(path, EntryText());
}

} // namespace nimbrel
