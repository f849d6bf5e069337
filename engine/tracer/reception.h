// What both tracers share: the state of a ray, how rays end, emission directions, and the reception of a ray
// at a recepting wall, which turns the ray's state into arrivals.
#pragma once

#include "model/design_model.h"
#include "tracer/arrival_sink.h"

#include <cstdint>

namespace kv {

// Direction of ray `index` of `rayCount` spread evenly over a cone of full width `cone` around `axis`: the
// first and last rays lie on the cone's edges; a single ray goes along the axis.
double EvenEmissionAngle(int32_t index, int32_t rayCount, double cone, double axis);

// An emission direction brought into [0, 2pi) by one correction of a whole turn.
double WrapEmissionAngle(double angle);

// Gain of the direct spike of an emitter of `rayCount` rays: 3 dB less for every doubling of the rays, 3 dB
// more for every step of `directLevel`.
double DirectGainOf(int32_t rayCount, int32_t directLevel);

// The state of the one ray being followed.
struct TRay {
    double power = 0.0;           // signed amplitude: +1 or -1 at emission, times every wall's sustain
    double x = 0.0, y = 0.0;      // metres
    double angle = 0.0;           // radians; the accurate tracer keeps the emission angle and turns a vector
    double timeSeconds = 0.0;     // from emission to the current position
    double distanceMetres = 0.0;  // of path from emission to the current position
    double directGain = 0.0;      // gain of the direct spike for rays of this emitter
    double bandGain[kBandCount] = {};
    double prevBandGain[kBandCount] = {};  // bandGain before the last wall's material
    const TWall* lastWall = nullptr;
    int32_t reflections = 0;  // reflecting walls hit so far

    // Prepares the ray afresh at `emitter`, leaving in direction `emissionAngle` (brought into [0, 2pi)) with
    // polarity `power`.
    void Start(const TEmitter& emitter, double emissionAngle, double startPower, double emitterDirectGain);
};

// Starts ray `index` of `emitter` with the draws both engines make, in this order: its direction when the
// emitter emits at random (else the rays spread evenly over the cone), then its polarity.
template <typename TRandom>
void EmitRay(const TEmitter& emitter, int32_t index, double directGain, TRandom& random, TRay& ray) {
    const double direction = emitter.randomEmit
                                 ? (random.Uniform() - 0.5) * emitter.cone + emitter.angle
                                 : EvenEmissionAngle(index, emitter.rayCount, emitter.cone, emitter.angle);
    const double polarity = random.Uniform() < 0.5 ? 1.0 : -1.0;
    ray.Start(emitter, direction, polarity, directGain);
}

// How the rays traced so far ended, and how many the group has.
struct TRayEnds {
    int64_t planned = 0;
    int64_t absorbed = 0;  // below the power gate
    int64_t escaped = 0;   // no wall ahead
    int64_t timedOut = 0;  // the next wall lay beyond the impulse length
    int64_t stalled = 0;   // no longer advancing in time
    int64_t legs = 0;      // legs travelled, from one wall (or the emitter) to the next wall
    int64_t Traced() const { return absorbed + escaped + timedOut + stalled; }
    void Add(const TRayEnds& other);
};

// Rays stuck without progress (zero-length legs, as between walls crossing at their common midpoint) end after
// this many legs.
inline constexpr int kMaxStalledLegs = 1000;

// One ray reaching a recepting wall: all that its arrivals are made of, taken as the ray reaches the wall and
// worked out into arrivals later (on the render threads, in a generation). The tracer only traces.
struct TReceptionRecord {
    double timeSeconds;  // of the ray before this leg
    double legSeconds;   // of this leg
    double pathMetres;   // from emission to the wall
    double power;        // signed amplitude of the ray before this wall's material
    double directGain;
    // The arrival angle for the polar pattern: its sine, or (patternIsAngle) the angle from the wall's direction
    // to the ray's, whose sine is taken only when the wall is not omnidirectional.
    double pattern;
    double bandGain[kBandCount];
    double prevBandGain[kBandCount];  // read only for the density extras
    const TWall* wall;
    int32_t reflections;
    bool patternIsAngle;
};

// Reception at recepting walls: air over the path, the pattern, the mix and the band factors of an arrival.
class TReception {
  public:
    explicit TReception(const TDesignModel& model);

    // `ray` reaches `wall`, a leg of `legMetres` and `legSeconds` away, arriving at `pattern` (as in
    // TReceptionRecord): lowers `first` (direct arrivals while the ray has not been reflected, reflected ones
    // afterwards) and hands the reception to `sink`, unless it makes no arrival (a direct one with the direct
    // signal off).
    void Receive(const TRay& ray, const TWall& wall, double legMetres, double legSeconds, double pattern,
                 bool patternIsAngle, TFirstArrivals& first, TArrivalSink& sink) const;

    // How many arrivals `record` makes: the main one, and the density extras after the third reflection.
    int32_t ArrivalCount(const TReceptionRecord& record) const;

    // Works `record` out into its arrivals, in order, handing each to `sink`.AddArrival.
    void Expand(const TReceptionRecord& record, TArrivalSink& sink) const;

  private:
    // Air over a path of `metres`: the amplitude factor, and the band factors into `bandAir`.
    double AirOver(double metres, double* bandAir) const;

    int32_t directLevel_;
    int32_t density_;
    double airBandGain_[kBandCount];
    double airGain_;
};

}  // namespace kv
