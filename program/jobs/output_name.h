// Output file names of emitter groups.
#pragma once

#include <string>
#include <vector>

namespace kelvara {

// The file of group `groupName` for the base name `base`: the base itself for the default group, otherwise
// the base with its extension (from the last "." of its last path component; none: appended) replaced by
// "_", the group name and ".wav". A group name comes from a design file, so a path separator in it becomes
// "_": a group can never write outside the base's folder.
std::string GroupOutputName(const std::string& base, const std::string& groupName);

// A message naming the first two of `groupNames` whose files for `base` are one and the same file name (as "a/b"
// and "a_b" are), so that one would replace the other; empty when every group has a file of its own.
std::string SharedOutputName(const std::string& base, const std::vector<std::string>& groupNames);

}  // namespace kelvara
