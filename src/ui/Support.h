#pragma once

// Where users write for help, and opening addresses and pages with the desktop's programs.

#include <string>

namespace nimbrel {

inline constexpr const char* kSupportAddress = "support@nimbrel.invalid";

// A new mail to the support address in the user's mail program.
void OpenSupportMail();
// A local page (a help page) in the user's browser. maximised is a wish the desktop may not be
// able to pass on. Failures are ignored: there is nothing more the program could do.
void OpenPage(const std::string& path, bool maximised);

} // namespace nimbrel
