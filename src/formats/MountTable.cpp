/*
 * Turns the text of a mount table into a list of mount point paths. Each line is split at blanks
 * into device, mount point and type, and lines with a listed kernel type or without three fields
 * are passed over. The path is unescaped after the split, since a space restored earlier would cut
 * the field in two.
 */
#include "formats/MountTable.h"

#include <algorithm>
#include <array>
#include <sstream>
#include <string_view>
#include <utility>

namespace nimbrel {

namespace {

// Mount points write space, tab, line end and backslash as octal escapes.
std::string UnescapeMountPath(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash with fewer than three characters after it, or with a non-octal one among
        // them, is copied as it stands.
        if (text[i] == '\\' && i + 3 < text.size()) {
            const auto octal = [](char c) { return c >= '0' && c <= '7'; };
            if (octal(text[i + 1]) && octal(text[i + 2]) && octal(text[i + 3])) {
                // For "\040" this gives 0 * 64 + 4 * 8 + 0 = 32, a space.
                out += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 +
                                         (text[i + 3] - '0'));
                i += 3;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

bool IsPseudoFileSystem(const std::string& type) {
    static const std::array<std::string_view, 21> pseudo = {
        "proc",        "sysfs",      "cgroup",   "cgroup2", "devpts",   "mqueue",     "debugfs",
        "tracefs",     "securityfs", "pstore",   "bpf",     "configfs", "fusectl",    "autofs",
        "binfmt_misc", "hugetlbfs",  "devtmpfs", "nsfs",    "efivarfs", "rpc_pipefs", "selinuxfs"};
    return std::find(pseudo.begin(), pseudo.end(), type) != pseudo.end();
}

} // namespace

std::vector<std::string> MountTopDirs(const std::string& mounts) {
    std::vector<std::string> tops;
    std::istringstream lines(mounts);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string device, mountPoint, type;
        if (!(fields >> device >> mountPoint >> type) || IsPseudoFileSystem(type))
            continue;
        std::string top = UnescapeMountPath(mountPoint);
        if (top.empty() || top.front() != '/')
            continue;
        if (std::find(tops.begin(), tops.end(), top) == tops.end())
            tops.push_back(std::move(top));
    }
    return tops;
}

} // namespace nimbrel
