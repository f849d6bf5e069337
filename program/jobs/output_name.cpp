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
    std::replace(safeName.begin(), safeName.end(), '\0', '_');
    const size_t dot = base.rfind('.');
    const size_t slash = base.rfind('/');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? base.substr(0, dot) : base) + "_" + safeName + ".wav";
}

}  // namespace kelvara
