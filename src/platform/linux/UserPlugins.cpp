#include "platform/linux/UserPlugins.h"

#include "platform/linux/ShippedPlugins.h"
#include "platform/linux/XdgFolders.h"
#include "formats/ProfileText.h"

#include <filesystem>
#include <set>
#include <vector>

namespace nimbrel {
namespace {

namespace fs = std::filesystem;

constexpr const char* kGiven = ".shipped";

// Drops the CR before an LF, so CR LF and LF texts compare equal. A final line end adds no empty
// line: "a\r\n\nb\n" gives "a", "" and "b".
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        at = end + 1;
    }
    return lines;
}

// A plugin's lines but its tick and blank lines: what the profile writer leaves alone when it
// saves a tick.
std::vector<std::string> WithoutTick(const std::string& text, const ILocale& locale) {
    std::vector<std::string> kept;
    for (std::string& line : Lines(text)) {
        if (ProfileTrimmed(line).empty())
            continue;
        // The section is not looked at. ";Selected=1" is kept, as its name reads ";Selected".
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos &&
            locale.EqualsNoCase(ProfileTrimmed(line.substr(0, equals)), "Selected"))
            continue;
        kept.push_back(std::move(line));
    }
    return kept;
}

// Only "1" means unticked: "0", any other value and a missing key count as ticked.
bool Ticked(const IProfile& profile, const std::string& path) {
    return profile.Get("Info", "Selected", "", path) != "1";
}

} // namespace

std::string UserPluginFolder() {
    return XdgDataHome() + "/nimbrel/plugins";
}

void SetUpUserPlugins(IFileSystem& files, IProfile& profile, const ILocale& locale,
                      const std::string& userFolder, const std::string& machinePluginFolder) {
    std::error_code ec;
    fs::create_directories(userFolder, ec);
    // Returning here leaves the machine's copies untouched.
    if (ec || !files.FolderExists(userFolder))
        return;

    for (const ShippedFile& plugin : ShippedPlugins()) {
        const std::string name(plugin.name);
        const std::string copy = machinePluginFolder + "/" + name;
        std::string bytes;
        // Only a file of the machine's own, read as it is (never through a link).
        if (files.Inspect(copy).kind != EntryKind::File || files.ReadAll(copy, bytes) ||
            WithoutTick(bytes, locale) != WithoutTick(std::string(plugin.bytes), locale))
            continue;
        const std::string own = userFolder + "/" + name;
        // Becomes true once the user's folder holds what matters of the copy. After a failed write
        // it stays false, and the copy remains for a later call.
        bool kept = false;
        if (files.Inspect(own).kind == EntryKind::Missing)
            kept = !files.WriteAtomic(own, bytes);
        else if (Ticked(profile, copy) && !Ticked(profile, own))
            kept = profile.Set("Info", "Selected", "0", own);
        else
            kept = true;
        if (kept)
            static_cast<void>(files.Remove(copy));
    }

    const std::string givenPath = userFolder + "/" + kGiven;
    std::string givenText;
    static_cast<void>(files.ReadAll(givenPath, givenText));
    std::set<std::string> given;
    for (std::string& line : Lines(givenText))
        given.insert(std::move(line));
    std::string added;
    for (const ShippedFile& plugin : ShippedPlugins()) {
        const std::string name(plugin.name);
        if (given.count(name) != 0)
            continue;
        const std::string path = userFolder + "/" + name;
        // A file already there is not overwritten, but its name is still recorded, so it is not
        // put back if the user deletes it later.
        if (files.Inspect(path).kind == EntryKind::Missing &&
            files.WriteAtomic(path, std::string(plugin.bytes)))
            continue; // not given: tried again at the next start
        added += name + "\n";
    }
    if (!added.empty()) {
        // Without this, a list ending in "A.plg" followed by "B.plg" would read back as the single
        // name "A.plgB.plg".
        if (!givenText.empty() && givenText.back() != '\n')
            givenText += "\n";
        static_cast<void>(files.WriteAtomic(givenPath, givenText + added));
    }
}

} // namespace nimbrel
