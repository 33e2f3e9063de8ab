#pragma once

#include "platform/IMessageBox.h"

namespace nimbrel {

// The headless mode's message box: writes "title: text" to standard error and answers as if the
// default button had been pressed (OK; No for a question).
class ConsoleMessageBox : public IMessageBox {
public:
    MessageAnswer Show(const std::string& text, const std::string& title, MessageIcon icon,
                       MessageButtons buttons) override;
};

} // namespace nimbrel
