#include "tracer/energy_walk.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kv {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// How far a ray that meets no wall is followed past the microphones before it counts as gone, metres.
constexpr double kEscapeReachMetres = 1.0e6;

double PeakOf(const double* energy) { return *std::max_element(energy, energy + kOctaveCount); }

// An arrival of `bandEnergy` as the sink takes it: its broadband amplitude (the root of the mean band energy),
// signed, and the band amplitudes relative to it, so that each band renders at the root of its energy.
void HandOn(TArrivalSink& sink, double timeSeconds, double sign, const double* bandEnergy, int32_t channel) {
    double mean = 0.0;
    for (int band = 0; band < kOctaveCount; ++band) {
        mean += bandEnergy[band] / kOctaveCount;
    }
    const double amplitude = std::sqrt(mean);
    double relative[kOctaveCount];
    // Rooms of frequency-independent materials and no air give every band the same energy: one root serves all.
    const bool flat =
        std::all_of(bandEnergy + 1, bandEnergy + kOctaveCount, [&](double energy) { return energy == bandEnergy[0]; });
    for (int band = 0; band < kOctaveCount; ++band) {
        relative[band] = !(amplitude > 0.0) ? 0.0
                         : flat && band > 0 ? relative[0]
                                            : std::sqrt(bandEnergy[band]) / amplitude;
    }
    sink.AddArrival(timeSeconds, sign * amplitude, relative, channel);
}

// The polar pattern's amplitude factor for a ray travelling along (dirX, dirY): 1 - p + p sin(ray - wall), the
// sine being the cross product of the unit vectors.
double PatternGain(const TMicrophone& microphone, double dirX, double dirY) {
    const double sine = microphone.wallX * dirY - microphone.wallY * dirX;
    return (1.0 - microphone.patternFactor) + microphone.patternFactor * sine;
}

}  // namespace

TDirection ScatterDirection(const TDirection& direction, double wallX, double wallY, double scattering, double u,
                            double v) {
    // The wall's normal n = (-wallY, wallX); the mirror image m = d - 2 (d.n) n leaves on the side d came from.
    const double normalX = -wallY;
    const double normalY = wallX;
    const double across = direction.cos * normalX + direction.sin * normalY;
    if (!(u < scattering)) {
        return {direction.cos - 2.0 * across * normalX, direction.sin - 2.0 * across * normalY};
    }
    // Lambert in two dimensions: the angle phi from the normal has density cos(phi) / 2, so sin(phi) is uniform
    // in (-1, 1). Half a step of the draw's grid keeps it off +-1, so the ray never runs along the wall.
    const double sine = 2.0 * (v + 0x1.0p-54) - 1.0;
    const double cosine = std::sqrt((1.0 - sine) * (1.0 + sine));
    const double out = across < 0.0 ? 1.0 : -1.0;  // the normal's sign on the side the ray came from
    return {out * cosine * normalX + sine * wallX, out * cosine * normalY + sine * wallY};
}

double DirectLevelGain(int32_t level) { return level <= 0 ? 0.0 : std::pow(10.0, 0.2 * (level - 10)); }

TEnergyWalk::TEnergyWalk(const TDesignModel& model, const TWallTable& walls)
    : model_(model),
      walls_(walls),
      gateEnergy_(model.options.minPower * model.options.minPower),
      airAbsorbs_(std::any_of(model.airAttenuationPerMetre.begin(), model.airAttenuationPerMetre.end(),
                              [](double perMetre) { return perMetre != 0.0; })),
      inverseSpeed_(1.0 / model.options.speedOfSound) {
    for (const TWall& wall : model.walls) {
        const double dx = wall.x2 - wall.x1;
        const double dy = wall.y2 - wall.y1;
        const double length = std::sqrt(dx * dx + dy * dy);
        // A wall of zero length is never hit, and hears nothing.
        const double wallX = length > 0.0 ? dx / length : 0.0;
        const double wallY = length > 0.0 ? dy / length : 0.0;
        wallDirections_.push_back(wallX);
        wallDirections_.push_back(wallY);
        for (const double alpha : wall.material->absorption) {
            wallKeep_.push_back(1.0 - alpha);
        }
        wallScattering_.push_back(wall.material->scattering);
        if (wall.recepting && length > 0.0) {
            microphones_.push_back({wall.midX, wall.midY, 0.5 * length, wallX, wallY, wall.mix * wall.mix, 1.0 / length,
                                    wall.patternFactor, wall.channel, &wall});
        }
    }
}

void TEnergyWalk::Start(int32_t emitterIndex, int32_t index, TEnergyRay& ray) const {
    const TEmitter& emitter = model_.emitters[emitterIndex];
    ray.random = TRayRandom(model_.options.randomSeed, emitterIndex, index);
    // A stream of its own (the seed's bits turned round) for the extras' signs.
    ray.extras = TRayRandom(~model_.options.randomSeed, emitterIndex, index);
    EmitRay(emitter, index, 0.0, ray.random, ray.ray);
    ray.polarity = ray.ray.power;
    ray.share = 1.0 / emitter.rayCount;
    ray.direction = TDirection::Of(ray.ray.angle);
    std::fill(std::begin(ray.energy), std::end(ray.energy), 1.0);
    ray.stalledLegs = 0;
}

bool TEnergyWalk::Step(TEnergyRay& ray, TFirstArrivals& first, TArrivalSink& sink, TRayEnds& ends) const {
    TRay& state = ray.ray;
    if (!(PeakOf(ray.energy) >= gateEnergy_)) {
        ++ends.absorbed;  // below the power gate
        return false;
    }
    THit hit;
    const bool found = walls_.FindNearest(state.x, state.y, ray.direction, state.lastWall, hit);
    double length = kEscapeReachMetres;
    if (found) {
        const double toHitX = hit.x - state.x;
        const double toHitY = hit.y - state.y;
        length = std::sqrt(toHitX * toHitX + toHitY * toHitY);
    }
    if (state.reflections > 0) {
        const bool fromTurn = state.lastWall != nullptr && !state.lastWall->transparent;
        Receive(ray, length, fromTurn, found && !hit.wall->transparent, first, sink);
    }
    if (!found) {
        ++ends.escaped;  // the ray has left the room
        return false;
    }
    const double legSeconds = length * inverseSpeed_;
    if (state.timeSeconds + legSeconds >= model_.options.maxTime) {
        ++ends.timedOut;
        return false;
    }
    ++ends.legs;
    const double previousTime = state.timeSeconds;
    state.timeSeconds += legSeconds;
    state.distanceMetres += length;
    state.lastWall = hit.wall;
    ray.stalledLegs = state.timeSeconds == previousTime ? ray.stalledLegs + 1 : 0;
    if (ray.stalledLegs > kMaxStalledLegs) {
        ++ends.stalled;
        return false;
    }
    const auto wallIndex = static_cast<size_t>(hit.wall - model_.walls.data());
    const double* keep = wallKeep_.data() + wallIndex * kOctaveCount;
    for (int band = 0; band < kOctaveCount; ++band) {
        ray.energy[band] *= keep[band];
    }
    state.power = ray.polarity * std::sqrt(PeakOf(ray.energy));
    state.x = hit.x;
    state.y = hit.y;
    if (!hit.wall->transparent) {
        ++state.reflections;
        const double scattering = wallScattering_[wallIndex];
        const double u = ray.random.Uniform();
        const double v = u < scattering ? ray.random.Uniform() : 0.0;
        ray.direction = ScatterDirection(ray.direction, wallDirections_[2 * wallIndex],
                                         wallDirections_[2 * wallIndex + 1], scattering, u, v);
    }
    return true;
}

void TEnergyWalk::Receive(TEnergyRay& ray, double length, bool fromTurn, bool toTurn, TFirstArrivals& first,
                          TArrivalSink& sink) const {
    const TRay& state = ray.ray;
    const TDirection d = ray.direction;
    for (const TMicrophone& microphone : microphones_) {
        const double toCentreX = microphone.centreX - state.x;
        const double toCentreY = microphone.centreY - state.y;
        const double along = toCentreX * d.cos + toCentreY * d.sin;
        const double across = toCentreX * d.sin - toCentreY * d.cos;
        if (!(std::fabs(across) < microphone.radius)) {
            continue;
        }
        const double halfChord = std::sqrt(microphone.radius * microphone.radius - across * across);
        if (along + halfChord < 0.0 || along - halfChord > length) {
            continue;  // the chord lies beside this leg
        }
        // A line through the disc counts once, on the leg that holds its point nearest the centre (the time at
        // which a plane wavefront passes the centre). Where a reflection cuts the chord, the legs on either side
        // count at the reflection, as incident and reflected sound both reach a microphone at a wall.
        double at;
        if (along >= 0.0 && along < length) {
            at = along;
        } else if (along < 0.0 && fromTurn) {
            at = 0.0;
        } else if (along >= length && toTurn) {
            at = length;
        } else {
            continue;
        }
        const double timeSeconds = state.timeSeconds + at * inverseSpeed_;
        if (timeSeconds >= model_.options.maxTime) {
            continue;
        }
        if (timeSeconds < first.reflectedSeconds) {
            first.reflectedSeconds = timeSeconds;
        }
        const double pattern = PatternGain(microphone, d.cos, d.sin);
        const double weight = ray.share * microphone.inverseDiameter * microphone.mixEnergy * pattern * pattern;
        const double pathMetres = state.distanceMetres + at;
        double bandEnergy[kOctaveCount];
        for (int band = 0; band < kOctaveCount; ++band) {
            // Without air the factor is exactly 1, and the exponential is left out.
            bandEnergy[band] = ray.energy[band] * weight;
            if (airAbsorbs_) {
                bandEnergy[band] *= std::exp(-model_.airAttenuationPerMetre[band] * pathMetres);
            }
        }
        Emit(ray, microphone, timeSeconds, at * inverseSpeed_, bandEnergy, pattern < 0.0 ? -1.0 : 1.0, sink);
    }
}

void TEnergyWalk::Emit(TEnergyRay& ray, const TMicrophone& microphone, double timeSeconds, double spreadSeconds,
                       const double* bandEnergy, double sign, TArrivalSink& sink) const {
    const int32_t density = model_.options.density;
    // Density: a late reflection is split into 1 + density arrivals of equal energy spread evenly around it,
    // each with a sign of its own, so the tail gets denser while its energy and its centre in time stay.
    const int32_t parts = ray.ray.reflections > 2 && density > 0 ? 1 + density : 1;
    double share[kOctaveCount];
    for (int band = 0; band < kOctaveCount; ++band) {
        share[band] = bandEnergy[band] / parts;
    }
    HandOn(sink, timeSeconds, sign * ray.polarity, share, microphone.channel);
    for (int32_t j = 0; j + 1 < parts; ++j) {
        const double extraSeconds = timeSeconds + ((j + 0.5) / density - 0.5) * spreadSeconds;
        const double extraSign = ray.extras.Uniform() < 0.5 ? -1.0 : 1.0;
        if (extraSeconds < model_.options.maxTime) {
            HandOn(sink, extraSeconds, extraSign, share, microphone.channel);
        }
    }
}

void TEnergyWalk::AddDirectSound(int32_t group, TFirstArrivals& first, TArrivalSink& sink) const {
    const double gain = DirectLevelGain(model_.options.directLevel);
    const auto& segments = walls_.Segments();
    for (const TEmitter& emitter : model_.emitters) {
        if (emitter.group != group || emitter.rayCount <= 0 || !(emitter.cone > 0.0)) {
            continue;  // a beam of no width has no direct sound to speak of
        }
        const double cone = std::min(emitter.cone, kTwoPi);
        for (const TMicrophone& microphone : microphones_) {
            const double dx = microphone.centreX - emitter.x;
            const double dy = microphone.centreY - emitter.y;
            const double distance = std::sqrt(dx * dx + dy * dy);
            if (!(distance > 0.0)) {
                continue;
            }
            if (cone < kTwoPi && std::fabs(std::remainder(std::atan2(dy, dx) - emitter.angle, kTwoPi)) > 0.5 * cone) {
                continue;  // outside the emitter's cone
            }
            double bandEnergy[kOctaveCount];
            std::fill(std::begin(bandEnergy), std::end(bandEnergy), 1.0 / (cone * distance));
            bool blocked = false;
            for (const TWallSegment& segment : segments) {
                if (segment.wall == microphone.wall) {
                    continue;
                }
                // The path S + t (dx, dy), 0 < t < 1, against the wall A + u (sx, sy), 0 <= u <= 1.
                const double denominator = dx * segment.dy - dy * segment.dx;
                if (denominator == 0.0) {
                    continue;
                }
                const double ax = segment.x1 - emitter.x;
                const double ay = segment.y1 - emitter.y;
                const double t = (ax * segment.dy - ay * segment.dx) / denominator;
                const double u = (ax * dy - ay * dx) / denominator;
                if (!(t > 1e-12 && t < 1.0 - 1e-12 && u >= 0.0 && u <= 1.0)) {
                    continue;
                }
                if (!segment.wall->transparent) {
                    blocked = true;
                    break;
                }
                const auto wallIndex = static_cast<size_t>(segment.wall - model_.walls.data());
                for (int band = 0; band < kOctaveCount; ++band) {
                    bandEnergy[band] *= wallKeep_[wallIndex * kOctaveCount + band];
                }
            }
            if (blocked) {
                continue;
            }
            const double timeSeconds = distance * inverseSpeed_;
            if (timeSeconds < first.directSeconds) {
                first.directSeconds = timeSeconds;
            }
            if (gain == 0.0 || timeSeconds >= model_.options.maxTime) {
                continue;
            }
            const double pattern = PatternGain(microphone, dx / distance, dy / distance);
            for (int band = 0; band < kOctaveCount; ++band) {
                const double air = std::exp(-model_.airAttenuationPerMetre[band] * distance);
                bandEnergy[band] *= air * microphone.mixEnergy * pattern * pattern * gain;
            }
            HandOn(sink, timeSeconds, pattern < 0.0 ? -1.0 : 1.0, bandEnergy, microphone.channel);
        }
    }
}

}  // namespace kv
