/*
 * Derives one file name per emitter group from a base name and finds groups whose names collide.
 * SharedOutputName compares the results of GroupOutputName rather than the group names, so it
 * catches clashes that the replaced characters create.
 */
#include "jobs/output_name.h"

#include "kv/design.h"

#include <algorithm>

namespace kelvara {

std::string GroupOutputName(const std::string& base, const std::string& groupName) {
    if (groupName == KV_DEFAULT_GROUP_NAME) {
        return base;
    }
    std::string safeName = groupName;
    std::replace(safeName.begin(), safeName.end(), '/', '_');
    // A zero byte would end the name early wherever it is passed on as a C string.
    std::replace(safeName.begin(), safeName.end(), '\0', '_');
    const size_t dot = base.rfind('.');
    const size_t slash = base.rfind('/');
    // A dot in a folder name is no extension: "v1.2/out" for group "A" gives "v1.2/out_A.wav".
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? base.substr(0, dot) : base) + "_" + safeName + ".wav";
}

std::string SharedOutputName(const std::string& base, const std::vector<std::string>& groupNames) {
    for (size_t i = 0; i < groupNames.size(); ++i) {
        const std::string file = GroupOutputName(base, groupNames[i]);
        for (size_t j = i + 1; j < groupNames.size(); ++j) {
            if (GroupOutputName(base, groupNames[j]) == file) {
                return "Groups \"" + groupNames[i] + "\" and \"" + groupNames[j] + "\" would both write " + file +
                       ": rename one of them";
            }
        }
    }
    return {};
}

}  // namespace kelvara
