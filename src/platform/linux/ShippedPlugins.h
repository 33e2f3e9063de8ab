#pragma once

// The plugins that come with the program (data/plugins), compiled in at build time. The machine
// folder installs them, and it serves the headless mode and the demo generator too, which have no
// Qt resources.

#include <string_view>
#include <vector>

namespace nimbrel {

struct ShippedFile {
    std::string_view name;  // the file name, "Paint.plg"
    std::string_view bytes; // its contents, exactly as shipped
};

// In name order.
const std::vector<ShippedFile>& ShippedPlugins();

} // namespace nimbrel
