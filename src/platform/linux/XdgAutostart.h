#pragma once

#include "platform/IAutostart.h"

#include <string>
#include <vector>

namespace nimbrel {

// $XDG_CONFIG_HOME/autostart/nimbrel.desktop, starting the real executable with its arguments
// (quoted as the Desktop Entry rules require) followed by "m".
class XdgAutostart : public IAutostart {
public:
    XdgAutostart(std::string executable, std::vector<std::string> arguments);
    bool SetEnabled(bool enabled) override;
    static std::string EntryPath();
    // One argument as the Exec key's rules want it, before the string escaping of the file.
    static std::string QuoteExecArgument(const std::string& argument);
    std::string EntryText() const;

private:
    std::string m_executable;
    std::vector<std::string> m_arguments;
};

} // namespace nimbrel
