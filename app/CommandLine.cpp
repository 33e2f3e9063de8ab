#include "CommandLine.h"

namespace nimbrel {

CommandLine CommandLine::Parse(const std::vector<std::string>& arguments) {
    CommandLine line;
    line.hadArguments = !arguments.empty();
    std::string rest;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        if (arg == "--clean") {
            line.clean = true;
        } else if (arg == "--preview") {
            line.preview = true;
        } else if (arg == "--no-wait") {
            line.noWait = true;
        } else if (arg == "--progress") {
            line.progress = true;
        } else if (arg == "--quiet") {
            line.quiet = true;
        } else if (arg == "--help" || arg == "-h") {
            line.help = true;
        } else if (arg == "--version") {
            line.version = true;
        } else if (arg == "--machine") {
            if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
                line.error = "--machine needs a folder";
                return line;
            }
            line.machine = arguments[++i];
        } else if (arg.rfind("--machine=", 0) == 0) {
            line.machine = arg.substr(10);
            if (line.machine.empty()) {
                line.error = "--machine needs a folder";
                return line;
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            line.error = "unknown option " + arg;
            return line;
        } else {
            rest += (rest.empty() ? "" : " ") + arg;
        }
    }
    if (line.clean && line.preview) {
        line.error = "--clean and --preview cannot go together";
        return line;
    }
    if (line.noWait && !line.clean && !line.preview && !line.help && !line.version) {
        line.error = "--no-wait goes with --clean or --preview";
        return line;
    }
    if (line.progress && line.quiet) {
        line.error = "--progress and --quiet cannot go together";
        return line;
    }
    if ((line.progress || line.quiet) && !line.clean && !line.help && !line.version) {
        line.error = std::string(line.progress ? "--progress" : "--quiet") + " goes with --clean";
        return line;
    }
    const auto first = rest.find_first_not_of(' ');
    if (first != std::string::npos)
        line.startArgument = rest.substr(first, 1);
    return line;
}

} // namespace nimbrel
