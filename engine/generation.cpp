#include "generation.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/error.h"
#include "core/worker_pool.h"
#include "impulse/batch_renderer.h"
#include "kv/design_record.hpp"
#include "model/hydra.h"
#include "tracer/tracer.h"

namespace kv {

int32_t ThreadCountFor(int32_t cores, const char* cap) {
    int32_t threads = std::max(cores, 1);
    if (cap != nullptr) {
        int32_t limit = 0;
        const char* end = cap + std::strlen(cap);
        const auto [stop, error] = std::from_chars(cap, end, limit);
        if (error == std::errc() && stop == end && limit >= 1) {
            threads = std::min(threads, limit);
        }
    }
    return threads;
}

TRunSettings RunSettingsFromEnvironment() {
    const int32_t cores = static_cast<int32_t>(std::thread::hardware_concurrency());
    return {ThreadCountFor(cores, std::getenv("KELVARA_THREADS")), SimdLevelFromEnvironment()};
}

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
                   TProgressCallback progress, void* user, int32_t group, const TRunSettings& settings) {
    *cancel = 0;
    if (group < 0 || group >= KV_MAX_GROUPS) {
        Fail("Invalid emitter group %d, outside 0..%d", group, KV_MAX_GROUPS - 1);
    }
    THydra hydra(design);
    TWorkerPool pool(settings.threadCount);
    TTracer tracer(hydra, group, settings.simd, &pool);
    TBatchRenderer renderer(tracer.Impulse(), pool);
    tracer.SetArrivalSink(&renderer);
    if (!tracer.Trace(cancel, progress, user)) {
        return false;
    }
    renderer.Flush();
    tracer.Impulse().WriteWaveFile(outputFile, ImpulseTitle(design, outputFile, group));
    return true;
}

}  // namespace kv
