// The accurate engine's physics: rays that carry energy per octave band, reflections that keep it (specular or
// diffuse by the material's scattering coefficient), and microphones that estimate the energy flowing past
// them without bias.
//
// Units and normalisation. Every emitter radiates a total energy of 1 spread evenly over its cone of full width
// C radians, shared by its N rays (1/N each). In two dimensions that energy spreads over circles, so a
// receiver at distance d from an emitter with nothing between them receives the fluence 1 / (C d): energy per
// metre of wavefront, falling 3 dB per doubling of the distance. A microphone is the disc centred on the middle
// of its recepting wall with the wall's length as diameter D; a ray that crosses the disc contributes its energy
// / D, an unbiased estimate of that same fluence whatever the direction of the ray (a disc looks equally wide
// from every side) and whatever D. The direct sound is not left to the rays: it is computed from the geometry
// with the same normalisation, and rays count at a microphone only once they have been reflected.
//
// An arrival is handed on with a signed amplitude, the root of its mean band energy, and band gains that bring
// each octave band to the root of its own energy; the sign is the ray's random polarity (the direct sound's is
// +1) times the sign of the polar pattern. Arrivals add up incoherently on average, so the rendered energy in
// each band is the sum of the arrivals' energies.
#pragma once

#include "model/design_model.h"
#include "tracer/arrival_sink.h"
#include "tracer/geometry.h"
#include "tracer/ray_random.h"
#include "tracer/reception.h"

#include <cstdint>
#include <vector>

namespace kv {

// The direction in which a ray travelling along `direction` leaves a reflecting wall whose unit direction is
// (`wallX`, `wallY`): with probability `scattering` (when `u` < `scattering`) a diffuse one, drawn by `v` from
// the cosine (Lambert) law over the half-plane in front of the wall, else the mirror direction. `v` lies in
// [0, 1); a diffuse direction never runs along the wall or through it.
TDirection ScatterDirection(const TDirection& direction, double wallX, double wallY, double scattering, double u,
                            double v);

// The gain of the direct sound at direct level `level` (1..20): 2 dB per step around level 10, which is the
// physical level; 0 (off) gives none.
double DirectLevelGain(int32_t level);

// A recepting wall as the accurate engine hears with it.
struct TMicrophone {
    double centreX, centreY;  // the middle of the wall, metres
    double radius;            // half the wall's length, metres
    double wallX, wallY;      // unit direction of the wall, for the polar pattern
    double mixEnergy;         // mix^2
    double inverseDiameter;   // 1 / (2 radius): the weight of a crossing
    double patternFactor;
    int32_t channel;
    const TWall* wall;
};

// One ray of the accurate engine in flight.
struct TEnergyRay {
    TRay ray;  // position, time, path length, last wall, reflections; power = polarity * sqrt(peak band energy)
    TDirection direction{1.0, 0.0};
    double polarity = 1.0;
    double share = 1.0;                // the ray's part of its emitter's energy: 1 / its ray count
    double energy[kOctaveCount] = {};  // relative to the ray's share, 1 at emission
    TRayRandom random{0, 0, 0};        // reflections
    TRayRandom extras{0, 0, 0};        // signs of the density extras, apart so that density does not move the ray
    int stalledLegs = 0;
};

class TEnergyWalk {
  public:
    // `model` and `walls` must outlive the walk.
    TEnergyWalk(const TDesignModel& model, const TWallTable& walls);

    // Starts ray `index` of emitter `emitterIndex` (an index in the model) with the draws of the classic
    // engine's emission, from the ray's own stream.
    void Start(int32_t emitterIndex, int32_t index, TEnergyRay& ray) const;

    // One leg of `ray`: the microphones it crosses (arrivals to `sink`), the wall at its end, the material's
    // absorption and the turn at a reflecting wall. False, counting the end in `ends`, once the ray has fallen
    // below the gate, left the plan, reached the end of the impulse or stopped advancing.
    bool Step(TEnergyRay& ray, TFirstArrivals& first, TArrivalSink& sink, TRayEnds& ends) const;

    // The direct sound of the group's emitters at every microphone they see: lowers `first` and, unless the
    // direct level is off, hands the arrivals to `sink`.
    void AddDirectSound(int32_t group, TFirstArrivals& first, TArrivalSink& sink) const;

    const std::vector<TMicrophone>& Microphones() const { return microphones_; }

  private:
    // The crossings of the microphones by the leg of `length` metres from the ray's position, which starts
    // (`fromTurn`) or ends (`toTurn`) at a reflection.
    void Receive(TEnergyRay& ray, double length, bool fromTurn, bool toTurn, TFirstArrivals& first,
                 TArrivalSink& sink) const;
    // Hands on an arrival of `bandEnergy` (already weighted) at `timeSeconds`, with the density extras of a late
    // reflection spread around it over `spreadSeconds`.
    void Emit(TEnergyRay& ray, const TMicrophone& microphone, double timeSeconds, double spreadSeconds,
              const double* bandEnergy, double sign, TArrivalSink& sink) const;

    const TDesignModel& model_;
    const TWallTable& walls_;
    std::vector<TMicrophone> microphones_;
    std::vector<double> wallKeep_;        // per wall and octave band: the energy a touch leaves
    std::vector<double> wallScattering_;  // per wall
    std::vector<double> wallDirections_;  // unit vector of each wall, x then y
    double gateEnergy_;
    bool airAbsorbs_;  // some band loses energy to the air
    double inverseSpeed_;
};

}  // namespace kv
