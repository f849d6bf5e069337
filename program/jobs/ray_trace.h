// The paths and arrivals of a group's first rays, traced by the engine (KV_traceRays) into buffers of our own.
#pragma once

#include "kv/kv.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kelvara {

struct TTracedRays {
    std::vector<TRayPath> rays;
    std::vector<TRayLeg> legs;
    std::vector<TRayArrival> arrivals;
    int64_t legTotal = 0;      // legs travelled, kept or not
    int64_t arrivalTotal = 0;  // arrivals made, kept or not
};

// How much of a trace to keep.
struct TRayTraceLimits {
    int32_t firstRay = 0;                      // rays passed over before the first one kept
    int32_t rayCount = 1;                      // rays traced and kept
    int32_t legCapacity = 0;                   // legs kept at most
    int32_t arrivalCapacity = 0;               // arrivals kept at most
    const volatile uint8_t* cancel = nullptr;  // a non-zero value stops the trace within a ray (failure "Cancelled")
};

// The rays of emitter group `group` of `design` (of its emitter slot `emitter` alone when not -1), traced by
// `engine` from ray `limits.firstRay` on. False with the engine's message in `failure`.
bool TraceRays(const TDesignRecord& design, int32_t group, int32_t emitter, int32_t engine,
               const TRayTraceLimits& limits, TTracedRays& traced, std::string& failure);

// Rays of group `group` in `design`: what a render traces.
int64_t GroupRayCount(const TDesignRecord& design, int32_t group);

}  // namespace kelvara
