#include "tracer/group_tracer.h"

#include <algorithm>
#include <climits>

namespace kv {

TGroupTracer::TProgressGate::TProgressGate(const TCancel& cancel, TProgressCallback progress, void* user,
                                           int64_t rayTotal)
    : cancel_(cancel),
      progress_(progress),
      user_(user),
      rayTotal_(static_cast<int32_t>(std::min<int64_t>(rayTotal, INT32_MAX))),
      nextReport_(TCancelClock::now() + kCancelCheckInterval) {}

bool TGroupTracer::TProgressGate::GoOn(int32_t counter) {
    if (counter % kProgressInterval == 0 || TCancelClock::now() >= nextReport_) {
        if (progress_ != nullptr) {
            progress_(counter, rayTotal_, user_);
        }
        nextReport_ = TCancelClock::now() + kCancelCheckInterval;
        if (cancel_.Requested()) {
            return false;
        }
    }
    return true;
}

int64_t TGroupTracer::RayTotal(const TDesignModel& model, int32_t group) {
    int64_t total = 0;
    for (const TEmitter& emitter : model.emitters) {
        if (emitter.group == group && emitter.rayCount > 0) {
            total += emitter.rayCount;
        }
    }
    return total;
}

}  // namespace kv
