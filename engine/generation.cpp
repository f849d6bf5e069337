#include "generation.h"

#include "core/error.h"
#include "kv/design_record.hpp"
#include "model/hydra.h"
#include "tracer/tracer.h"

namespace kv {

std::string ImpulseTitle(const TDesignRecord& design, const std::string& outputFile, int32_t group) {
    const std::string name = TextField(design.designName);
    if (name.empty()) {
        return outputFile;
    }
    if (group == 0) {
        return name;
    }
    return name + " - " + TextField(design.groups[group].name);
}

bool RunGeneration(const TDesignRecord& design, const std::string& outputFile, volatile uint8_t* cancel,
                   TProgressCallback progress, void* user, int32_t group) {
    *cancel = 0;
    if (group < 0 || group >= KV_MAX_GROUPS) {
        Fail("Invalid emitter group %d, outside 0..%d", group, KV_MAX_GROUPS - 1);
    }
    THydra hydra(design);
    TTracer tracer(hydra, group);
    if (!tracer.Trace(cancel, progress, user)) {
        return false;
    }
    tracer.Impulse().WriteWaveFile(outputFile, ImpulseTitle(design, outputFile, group));
    return true;
}

}  // namespace kv
