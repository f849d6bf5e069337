// What a generation needs of a tracer, whichever engine it is: trace the group's rays into a sink, and tell
// the earliest arrivals and how the rays ended.
#pragma once

#include "core/cancel.h"
#include "model/design_model.h"
#include "tracer/arrival_sink.h"
#include "tracer/reception.h"

#include "kv/kv.h"

#include <chrono>
#include <cstdint>

namespace kv {

using TCancelClock = std::chrono::steady_clock;

class TGroupTracer {
  public:
    virtual ~TGroupTracer() = default;

    // Traces every ray of the group. Calls `progress` every 512 rays, and also once kCancelCheckInterval has
    // passed since the last call, and then reads `cancel`; returns false when it stopped the run. `progress` may
    // be null (no reports).
    virtual bool Trace(const TCancel& cancel, TProgressCallback progress, void* user) = 0;

    // The earliest arrivals of the rays traced so far, whether or not they were handed on.
    const TFirstArrivals& FirstArrivals() const { return firstArrivals_; }
    const TRayEnds& RayEnds() const { return rayEnds_; }

    // Besides every 512th ray, progress is reported and cancel read whenever this much time has passed.
    static constexpr std::chrono::milliseconds kCancelCheckInterval{50};
    static constexpr int32_t kProgressInterval = 512;

  protected:
    // Progress and cancel of one run of Trace.
    class TProgressGate {
      public:
        TProgressGate(const TCancel& cancel, TProgressCallback progress, void* user, int64_t rayTotal);
        // Before ray `counter`: reports progress when the counter is a whole multiple of 512 or a while has passed
        // since the last report, so that a slow design still reacts to cancel at once. False when cancelled.
        bool GoOn(int32_t counter);

      private:
        const TCancel& cancel_;
        TProgressCallback progress_;
        void* user_;
        int32_t rayTotal_;
        TCancelClock::time_point nextReport_;
    };

    // The sum of the ray counts of the group's emitters.
    static int64_t RayTotal(const TDesignModel& model, int32_t group);

    TFirstArrivals firstArrivals_;
    TRayEnds rayEnds_;
};

}  // namespace kv
