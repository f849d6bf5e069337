// The tracer of one emitter group: emits the group's rays, follows each from wall to wall and hands every
// arrival at a recepting wall to the impulse.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "accessories/random.h"
#include "impulse/impulse.h"
#include "kv/kv.h"
#include "model/hydra.h"
#include "tracer/geometry.h"

namespace kv {

// Where arrivals go: the impulse in a generation, a recorder in tests.
class TArrivalSink {
public:
    virtual ~TArrivalSink() = default;
    // `time` in seconds from emission, signed linear `amplitude`, eight band gains read during the call only,
    // `channel` 0..7.
    virtual void AddArrival(double time, double amplitude, const double* bandGains, int32_t channel) = 0;
};

// Direction of ray `index` of `rayCount` spread evenly over a cone of full width `cone` around `axis`: the
// first and last rays lie on the cone's edges; a single ray goes along the axis.
double EvenEmissionAngle(int32_t index, int32_t rayCount, double cone, double axis);

// An emission direction brought into [0, 2pi) by one correction of a whole turn.
double WrapEmissionAngle(double angle);

// The state of the one ray being followed.
struct TRay {
    double power = 0.0;      // signed amplitude: +1 or -1 at emission, times every wall's sustain
    double x = 0.0, y = 0.0; // metres
    double angle = 0.0;      // radians
    double time = 0.0;       // seconds from emission to the current position
    double distance = 0.0;   // metres of path from emission to the current position
    double directGain = 0.0; // gain of the direct spike for rays of this emitter
    double patternGain = 0.0;
    double bandGain[kBandCount] = {};
    double prevBandGain[kBandCount] = {};  // bandGain before the last wall's material
    const TWall* lastWall = nullptr;
    int32_t reflections = 0;                // reflecting walls hit so far
};

class TTracer {
public:
    // Seeds the generator from the design, creates the impulse (its kernel table built on the threads of `pool`
    // when one is given) and the wall table; searches and rendering run at `simd`. `hydra` must outlive the
    // tracer; Trace changes its emitters' ray counts.
    TTracer(THydra& hydra, int32_t group, ESimdLevel simd = SimdLevelFromEnvironment(), TWorkerPool* pool = nullptr);
    ~TTracer();
    TTracer(const TTracer&) = delete;
    TTracer& operator=(const TTracer&) = delete;

    // Traces every ray of the group. Calls `progress` before every 512th ray and then reads `cancel`; returns
    // false when a non-zero cancel byte stopped the run. `progress` may be null (no reports).
    bool Trace(const volatile uint8_t* cancel, TProgressCallback progress, void* user);

    // Sends arrivals to `sink` instead of the impulse (first-arrival times still go to the impulse).
    void SetArrivalSink(TArrivalSink* sink);

    TImpulse& Impulse() { return *impulse_; }
    double AirGain() const { return airGain_; }
    const double* AirBandGain() const { return airBandGain_; }

    // Rays stuck without progress (zero-length legs, as between walls crossing at their common midpoint)
    // end after this many legs.
    static constexpr int kMaxStalledLegs = 1000;

private:
    bool EmitRays(TEmitter& emitter, TRay& ray, const volatile uint8_t* cancel, TProgressCallback progress,
                  void* user);
    void TraceRay(TRay& ray);
    void ReceiveDirect(TRay& ray, const TWall& wall, double leg, double dt);
    void ReceiveReflected(TRay& ray, const TWall& wall, double leg, double dt);
    // Air over a path of `metres`: the amplitude factor, and the band factors into `bandAir`.
    double AirOver(double metres, double* bandAir) const;

    THydra& hydra_;
    int32_t group_;
    TRandomNumberGenerator generator_;
    std::unique_ptr<TImpulse> impulse_;
    TWallTable walls_;
    double airBandGain_[kBandCount];
    double airGain_;
    int32_t rayCounter_ = 0;
    int32_t rayTotal_ = 0;
    std::unique_ptr<TArrivalSink> impulseSink_;
    TArrivalSink* sink_;
};

}  // namespace kv
