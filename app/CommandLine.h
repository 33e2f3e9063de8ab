#pragma once

// The program's own options are taken out of the command line first, then Qt's standard options
// (-style, -platform, -reverse, ...), which go on to Qt; what remains is the start argument ("m"
// starts hidden).

#include <string>
#include <vector>

namespace nimbrel {

struct CommandLine {
    bool clean = false;
    bool preview = false; // --preview: the cleaning --clean would run, with nothing changed
    bool noWait = false;  // --no-wait: a cleaning beside another one of the machine ends at once
    bool progress = false; // --progress: a cleaning's progress on standard error, terminal or not
    bool quiet = false;    // --quiet: no progress, even on a terminal
    bool wipeFreeSpace = false; // --wipe-free-space: the free space of the machine's drive
    bool yes = false;           // --yes: the wipe may fill the file system holding "/"
    bool help = false;
    bool version = false;
    std::string machine;       // --machine DIR; empty for the default location
    std::string startArgument; // the first character of the rest, trimmed
    bool hadArguments = false; // anything at all after the program's name
    std::string error;         // a usage error, when not empty
    // Qt's own options as given (each with its value), left in argv for QApplication to take.
    std::vector<std::string> qtOptions;

    static CommandLine Parse(const std::vector<std::string>& arguments);
};

inline constexpr const char* kUsage =
    "Usage: nimbrel [--machine DIR] [QT-OPTION...] [m]\n"
    "       nimbrel --clean [--no-wait] [--progress | --quiet] [--machine DIR]\n"
    "       nimbrel --preview [--no-wait] [--machine DIR]\n"
    "       nimbrel --wipe-free-space [--yes] [--progress | --quiet] [--machine DIR]\n"
    "\n"
    "Erases the traces that using a computer leaves behind.\n"
    "\n"
    "  --clean         run a cleaning with the stored options and print each task-log row\n"
    "  --preview       show what --clean would erase, without changing anything: one line\n"
    "                  per item (its kind, a TAB, the path, key or URL, and for a file a TAB\n"
    "                  and its size in bytes), then the task-log rows and the summary the\n"
    "                  cleaning would write; no pass is written and no file, hive, list,\n"
    "                  log or setting changes\n"
    "  --no-wait       with --clean or --preview: when another cleaning of the machine is\n"
    "                  running, end at once with exit status 3 instead of waiting for it\n"
    "  --progress      with --clean: show the progress on standard error (one line written\n"
    "                  over: the percentage, the step, the items done of those a preview\n"
    "                  counted, the bytes overwritten, the file going) even when it is not a\n"
    "                  terminal; on a terminal it is shown without asking\n"
    "  --quiet         with --clean: no progress line, even on a terminal\n"
    "  --wipe-free-space\n"
    "                  overwrite the free space of the file system holding the machine's\n"
    "                  drive with the passes of the stored level, then give it back; says\n"
    "                  first where that is no erasure (copy-on-write, flash) and how much\n"
    "                  was out of reach; SIGINT or SIGTERM stops it and removes its files\n"
    "  --yes           with --wipe-free-space: fill it even when it also holds the system's\n"
    "                  root folder (without it that ends with exit status 2)\n"
    "  --machine DIR   the machine folder to act on (default: $XDG_DATA_HOME/nimbrel/machine),\n"
    "                  or a Wine prefix (a folder with system.reg, user.reg and drive_c); a\n"
    "                  cleaning of a prefix in which Wine runs ends with exit status 4\n"
    "  --help          show this help and exit\n"
    "  --version       show the version and exit\n"
    "  m               start hidden, with only the tray icon\n"
    "\n"
    "Qt's standard options (-style NAME, -stylesheet FILE, -platform NAME, -reverse, ...) are\n"
    "passed on to Qt, in their --name and, where Qt takes one, -name=VALUE forms.\n";

} // namespace nimbrel
