#pragma once

// The help pages, compiled in as resources and written into the program's folder, where the help
// menu opens them.

#include <string>

namespace nimbrel {

// The pages by file name, each at ":/help/<name>".
inline constexpr const char* kHelpPages[] = {"index.htm", "guide.htm", "plugin.htm",
                                             "nimbrel-help.htm"};
// The page the help menu opens: the contents of all the others.
inline constexpr const char* kHelpContents = "nimbrel-help.htm";

// Writes every page that is missing from programFolder; a page already there, whatever it holds,
// is left alone. Failures are ignored: help that cannot be written is only missing help.
void InstallHelpPages(const std::string& programFolder);

// programFolder/nimbrel-help.htm
std::string HelpContentsPath(const std::string& programFolder);

} // namespace nimbrel
