// The paths of the first rays of a group, recorded leg by leg as either tracer walks them, for a caller that
// wants to see what a render traces. Recording walks each ray with the same step the tracers render with.
#pragma once

#include "tracer/ray_walk.h"

#include "kv/kv.h"

#include <cstdint>

namespace kv {

// Keeps rays, legs and arrivals in the caller's buffers of `paths` while they have room, and counts them all.
class TPathRecorder final : public TArrivalSink {
  public:
    // `walls` are the model's, so that a leg can name the wall it reaches.
    TPathRecorder(TRayPaths& paths, const TWall* walls);

    // The next walked ray is ray `emitterRay` of emitter `emitter`.
    void BeginRay(int32_t emitter, int32_t emitterRay);
    // Arrivals outside a begun ray (rays traced only to keep the draws in step) are not recorded.
    void EndRay(int32_t end);
    void AddArrival(double timeSeconds, double amplitude, const double* bandGains, int32_t channel) override;

    // Steps `ray` to its end along `path`, recording each leg and the arrivals at its end.
    template <typename TPath>
    void Walk(TRay& ray, TPath& path, const TWalkContext& context, TFirstArrivals& first) {
        int stalledLegs = 0;
        Walk(
            ray, [&] { return path.Direction(); },
            [&](TRayEnds& ends) { return StepRay(ray, path, stalledLegs, context, first, *this, ends); });
    }

    // Steps a ray to its end by `step(ends)` (one leg, false at the end), recording each leg: `ray` is the
    // state the step changes, `directionOf()` the direction it travels in.
    template <typename TDirectionOf, typename TStep>
    void Walk(const TRay& ray, TDirectionOf&& directionOf, TStep&& step) {
        TRayEnds ends;
        for (;;) {
            const TRay before = ray;
            const TDirection heading = directionOf();
            const int64_t legs = ends.legs;
            legReflections_ = ray.reflections;
            const bool goOn = step(ends);
            if (ends.legs != legs) {
                AddLeg(before, ray, heading);
            }
            if (!goOn) {
                EndRay(ends.absorbed > 0   ? KV_RAY_ABSORBED
                       : ends.escaped > 0  ? KV_RAY_ESCAPED
                       : ends.timedOut > 0 ? KV_RAY_TIMED_OUT
                                           : KV_RAY_STALLED);
                return;
            }
        }
    }

  private:
    void AddLeg(const TRay& before, const TRay& after, const TDirection& direction);
    // The index the next leg gets when there is room for it, else -1.
    int32_t NextLeg() const { return paths_.legCount < paths_.legCapacity ? paths_.legCount : -1; }

    TRayPaths& paths_;
    const TWall* walls_;
    int32_t ray_ = -1;  // index of the begun ray in paths_.rays; -1 when none or no room
    bool inRay_ = false;
    int32_t legReflections_ = 0;  // of the ray at the start of the leg being stepped
};

}  // namespace kv
