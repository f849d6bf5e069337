// The tracer of one emitter group: emits the group's rays, follows each from wall to wall and hands every
// arrival at a recepting wall to a sink.
#pragma once

#include "model/design_model.h"
#include "random/random.h"
#include "tracer/arrival_sink.h"
#include "tracer/geometry.h"
#include "tracer/group_tracer.h"
#include "tracer/ray_paths.h"
#include "tracer/reception.h"

#include "kv/kv.h"

#include <cstdint>
#include <vector>

namespace kv {

// The classic tracer: one generator for the whole group, drawn from in a fixed order across all rays, and legs
// measured to the midpoint of the wall reached. Its output is the same, bit for bit, on every machine.
class TTracer final : public TGroupTracer {
  public:
    // Seeds the generator from the design and builds the wall table, searched at `simd`. `model` and `sink` must
    // outlive the tracer.
    TTracer(const TDesignModel& model, int32_t group, TArrivalSink& sink, ESimdLevel simd = SupportedSimdLevel());
    ~TTracer() override;
    TTracer(const TTracer&) = delete;
    TTracer& operator=(const TTracer&) = delete;

    bool Trace(const TCancel& cancel, TProgressCallback progress, void* user) override;
    // Traces `rayCount` rays of the group, or of its emitter `emitter` (an index in the model) when not -1, from
    // its ray `firstRay` on, recording them in `recorder`, which must be the tracer's sink. The group's earlier
    // rays are traced unrecorded, so that the recorded ones draw what they draw in a render.
    void TraceFirst(int32_t emitter, int32_t firstRay, int32_t rayCount, TPathRecorder& recorder);

    using TRayEnds = kv::TRayEnds;
    static constexpr int kMaxStalledLegs = kv::kMaxStalledLegs;

  private:
    // Starts the rays of `emitter` one by one while `next()` allows, handing each to `follow(ray, index)`; false
    // when `next()` stopped it.
    template <typename TNext, typename TFollow>
    bool EmitRays(const TEmitter& emitter, TRay& ray, TNext&& next, TFollow&& follow);
    void TraceRay(TRay& ray);

    const TDesignModel& model_;
    int32_t group_;
    TArrivalSink& sink_;
    TRandomNumberGenerator generator_;
    TWallTable walls_;
    TReception reception_;
    int32_t rayCounter_ = 0;
};

}  // namespace kv
