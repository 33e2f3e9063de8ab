#include "CommandLine.h"

#include <array>
#include <string_view>

namespace nimbrel {
namespace {

// The options QGuiApplication, QApplication and the X11 platform take out of argv, named with one
// dash; Qt takes each with two dashes as well. `equals`: Qt also takes "-name=VALUE".
struct QtOption {
    std::string_view name;
    bool takesValue;
    bool equals;
};
constexpr std::array<QtOption, 20> kQtOptions{{
    {"platform", true, false},
    {"platformpluginpath", true, false},
    {"platformtheme", true, false},
    {"plugin", true, false},
    {"qwindowgeometry", true, false},
    {"qwindowtitle", true, false},
    {"qwindowicon", true, false},
    {"reverse", false, false},
    {"session", true, false},
    {"style", true, true},
    {"stylesheet", true, true},
    {"widgetcount", false, false},
    {"testability", false, false},
    // The X11 platform's own.
    {"display", true, false},
    {"geometry", true, false},
    {"title", true, false},
    {"icon", true, false},
    {"name", true, false},
    {"nograb", false, false},
    {"dograb", false, false},
}};

// How many arguments from `i` on make one Qt option (0: not one); a value missing is `error`.
std::size_t QtOptionLength(const std::vector<std::string>& arguments, std::size_t i,
                           std::string& error) {
    std::string_view arg = arguments[i];
    if (arg.size() < 2 || arg[0] != '-')
        return 0;
    std::string_view name = arg.substr(arg.starts_with("--") ? 2 : 1);
    const auto equals = name.find('=');
    const bool hasEquals = equals != std::string_view::npos;
    if (hasEquals)
        name = name.substr(0, equals);
    for (const QtOption& option : kQtOptions) {
        if (option.name != name)
            continue;
        if (hasEquals)
            return option.equals ? 1 : 0;
        if (!option.takesValue)
            return 1;
        if (i + 1 >= arguments.size()) {
            error = std::string(arg) + " needs a value";
            return 0;
        }
        return 2;
    }
    return 0;
}

} // namespace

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
        } else if (arg == "--wipe-free-space") {
            line.wipeFreeSpace = true;
        } else if (arg == "--yes") {
            line.yes = true;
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
        } else if (const std::size_t length = QtOptionLength(arguments, i, line.error)) {
            // Qt's: left for QApplication, and its value is no start argument.
            for (std::size_t k = 0; k < length; ++k)
                line.qtOptions.push_back(arguments[i + k]);
            i += length - 1;
        } else if (!line.error.empty()) {
            return line;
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
    if (line.wipeFreeSpace && (line.clean || line.preview)) {
        line.error = "--wipe-free-space goes alone, without --clean or --preview";
        return line;
    }
    if (line.yes && !line.wipeFreeSpace && !line.help && !line.version) {
        line.error = "--yes goes with --wipe-free-space";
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
    if ((line.progress || line.quiet) && !line.clean && !line.wipeFreeSpace && !line.help && !line.version) {
        line.error = std::string(line.progress ? "--progress" : "--quiet") + " goes with --clean";
        return line;
    }
    const auto first = rest.find_first_not_of(' ');
    if (first != std::string::npos)
        line.startArgument = rest.substr(first, 1);
    return line;
}

} // namespace nimbrel
