#include "platform/linux/ConsoleMessageBox.h"

#include <cstdio>

namespace nimbrel {

MessageAnswer ConsoleMessageBox::Show(const std::string& text, const std::string& title,
                                      MessageIcon, MessageButtons buttons) {
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    std::fflush(stderr);
    // Nobody is there to answer: a question takes its safe answer.
    return buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
}

} // namespace nimbrel
