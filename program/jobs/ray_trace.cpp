/*
 * Sizes buffers to the caller's limits, lets the engine fill them through raw pointers, then trims
 * them to what was kept. GroupRayCount is independent of that and only adds up ray settings.
 */
#include "jobs/ray_trace.h"

#include <cstring>

namespace kelvara {

bool TraceRays(const TDesignRecord& design, int32_t group, int32_t emitter, int32_t engine,
               const TRayTraceLimits& limits, TTracedRays& traced, std::string& failure) {
    // The vectors must not be resized between here and the engine call, as `paths` points into
    // them. The limits must not be negative, since they are cast to size_t.
    traced.rays.resize(static_cast<size_t>(limits.rayCount));
    traced.legs.resize(static_cast<size_t>(limits.legCapacity));
    traced.arrivals.resize(static_cast<size_t>(limits.arrivalCapacity));
    TRayPaths paths{};
    paths.size = sizeof paths;
    paths.rays = traced.rays.data();
    paths.rayCapacity = limits.rayCount;
    paths.legs = traced.legs.data();
    paths.legCapacity = limits.legCapacity;
    paths.arrivals = traced.arrivals.data();
    paths.arrivalCapacity = limits.arrivalCapacity;
    paths.cancel = limits.cancel;
    paths.firstRay = limits.firstRay;
    TErrorRecord error{};
    KV_traceRays(&design, group, emitter, limits.rayCount, engine, &paths, &error);
    if (error.failed) {
        failure.assign(error.message, strnlen(error.message, sizeof error.message));
        // Clears the counts so that a failed trace leaves empty vectors and zero totals.
        paths = TRayPaths{};
    }
    traced.rays.resize(static_cast<size_t>(paths.rayCount));
    traced.legs.resize(static_cast<size_t>(paths.legCount));
    traced.arrivals.resize(static_cast<size_t>(paths.arrivalCount));
    traced.legTotal = paths.legTotal;
    traced.arrivalTotal = paths.arrivalTotal;
    return !error.failed;
}

int64_t GroupRayCount(const TDesignRecord& design, int32_t group) {
    int64_t total = 0;
    for (const TEmitterSlot& emitter : design.emitters) {
        if (emitter.used && emitter.group == group) {
            // An emitter on the global setting counts with the design's ray number, not its own.
            total += emitter.useGlobalRays != 0 ? design.globalRays : emitter.rayCount;
        }
    }
    return total;
}

}  // namespace kelvara
