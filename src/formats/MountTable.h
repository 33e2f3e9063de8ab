#pragma once

// The kernel's table of mounts (/proc/self/mounts): which mount points are volumes that may hold
// a trash of their own.

#include <string>
#include <vector>

namespace nimbrel {

// The mount points of a /proc/self/mounts text, in order and without repeats, leaving out the
// kernel's pseudo file systems, which never hold a trash, and any point that is not absolute.
std::vector<std::string> MountTopDirs(const std::string& mounts);

} // namespace nimbrel
