// Output file names of emitter groups.
#pragma once

#include <string>

namespace kelvara {

// The file of group `groupName` for the base name `base`: the base itself for the default group, otherwise
// the base with its extension (from the last "." of its last path component; none: appended) replaced by
// "_", the group name and ".wav". A group name comes from a design file, so a path separator in it becomes
// "_": a group can never write outside the base's folder.
std::string GroupOutputName(const std::string& base, const std::string& groupName);

}  // namespace kelvara
