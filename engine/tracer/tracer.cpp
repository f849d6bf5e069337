#include "tracer/tracer.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "kv/design.h"

namespace kv {
namespace {

constexpr double kTwoPi = 2.0 * M_PI;
constexpr double kAirPathMetres = 75.0;  // air factors are given per 75 m of path
constexpr int32_t kProgressInterval = 512;

class TImpulseSink final : public TArrivalSink {
public:
    explicit TImpulseSink(TImpulse& impulse) : impulse_(impulse) {}
    void AddArrival(double time, double amplitude, const double* bandGains, int32_t channel) override {
        impulse_.AddArrival(time, amplitude, bandGains, channel);
    }

private:
    TImpulse& impulse_;
};

}  // namespace

double EvenEmissionAngle(int32_t index, int32_t rayCount, double cone, double axis) {
    const double position = rayCount > 1 ? static_cast<double>(index) / (rayCount - 1) - 0.5 : 0.0;
    return position * cone + axis;
}

double WrapEmissionAngle(double angle) {
    if (angle < 0.0) {
        return angle + kTwoPi;
    }
    if (angle >= kTwoPi) {
        return angle - kTwoPi;
    }
    return angle;
}

TTracer::TTracer(THydra& hydra, int32_t group, ESimdLevel simd, TWorkerPool* pool)
    : hydra_(hydra),
      group_(group),
      generator_(TRandomNumberGenerator::FromDesignSeed(hydra.options.randomSeed)),
      impulse_(std::make_unique<TImpulse>(hydra, simd, pool)),
      walls_(hydra.walls, simd),
      impulseSink_(std::make_unique<TImpulseSink>(*impulse_)),
      sink_(impulseSink_.get()) {
    if (const TMaterial* air = hydra.materials.Lookup(KV_AIR_MATERIAL_NAME)) {
        std::copy(air->bandGain.begin(), air->bandGain.end(), airBandGain_);
        airGain_ = air->sustain;
    } else {
        std::fill(std::begin(airBandGain_), std::end(airBandGain_), 1.0);
        airGain_ = std::pow(hydra.options.airFactor, kAirPathMetres);
    }
}

TTracer::~TTracer() = default;

void TTracer::SetArrivalSink(TArrivalSink* sink) { sink_ = sink != nullptr ? sink : impulseSink_.get(); }

bool TTracer::Trace(const volatile uint8_t* cancel, TProgressCallback progress, void* user) {
    int64_t total = 0;
    for (TEmitter& emitter : hydra_.emitters) {
        if (emitter.useGlobalRays) {
            emitter.rayCount = hydra_.options.globalRays;
        }
        if (emitter.group == group_ && emitter.rayCount > 0) {
            total += emitter.rayCount;
        }
    }
    rayTotal_ = static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
    rayCounter_ = 0;
    TRay ray;
    for (TEmitter& emitter : hydra_.emitters) {
        if (emitter.group == group_ && !EmitRays(emitter, ray, cancel, progress, user)) {
            return false;
        }
    }
    return true;
}

bool TTracer::EmitRays(TEmitter& emitter, TRay& ray, const volatile uint8_t* cancel, TProgressCallback progress,
                       void* user) {
    const double directGain =
        std::pow(10.0, -0.15 * (std::log2(static_cast<double>(emitter.rayCount)) - hydra_.options.directLevel));
    for (int32_t i = 0; i < emitter.rayCount; ++i) {
        if (rayCounter_ % kProgressInterval == 0) {
            if (progress != nullptr) {
                progress(rayCounter_, rayTotal_, user);
            }
            if (*cancel != 0) {
                return false;
            }
        }
        const double direction = emitter.randomEmit
                                     ? (generator_.Uniform() - 0.5) * emitter.cone + emitter.angle
                                     : EvenEmissionAngle(i, emitter.rayCount, emitter.cone, emitter.angle);
        ray.power = generator_.Uniform() < 0.5 ? 1.0 : -1.0;
        ray.x = emitter.x;
        ray.y = emitter.y;
        ray.angle = WrapEmissionAngle(direction);
        ray.time = 0.0;
        ray.distance = 0.0;
        ray.reflections = 0;
        ray.lastWall = nullptr;
        ray.directGain = directGain;
        std::fill(std::begin(ray.bandGain), std::end(ray.bandGain), 1.0);
        TraceRay(ray);
        ++rayCounter_;
    }
    return true;
}

void TTracer::TraceRay(TRay& ray) {
    const TOptions& options = hydra_.options;
    int stalledLegs = 0;
    THit hit;
    // Only reflections turn the ray: through transparent walls the direction's sine and cosine carry over.
    TDirection direction = TDirection::Of(ray.angle);
    while (std::fabs(ray.power) >= options.minPower) {
        if (!walls_.FindNearest(ray.x, ray.y, direction, ray.lastWall, hit)) {
            return;  // the ray has left the room
        }
        const TWall& wall = *hit.wall;
        // Legs run to the wall's midpoint, while the ray itself goes on from the true hit point.
        const double toMidX = wall.midX - ray.x;
        const double toMidY = wall.midY - ray.y;
        const double leg = std::sqrt(toMidX * toMidX + toMidY * toMidY);
        const double dt = leg / options.speedOfSound;
        if (ray.time + dt >= options.maxTime) {
            return;
        }
        if (wall.recepting) {
            ray.patternGain = (1.0 - wall.patternFactor) + wall.patternFactor * std::sin(ray.angle - wall.angle);
            if (ray.reflections == 0) {
                ReceiveDirect(ray, wall, leg, dt);
            } else {
                ReceiveReflected(ray, wall, leg, dt);
            }
        }
        const double previousTime = ray.time;
        ray.time += dt;
        ray.distance += leg;
        ray.lastWall = &wall;
        stalledLegs = ray.time == previousTime ? stalledLegs + 1 : 0;
        if (stalledLegs > kMaxStalledLegs) {
            return;
        }
        const TMaterial& material = *wall.material;
        ray.power *= material.sustain;
        for (int k = 0; k < kBandCount; ++k) {
            ray.prevBandGain[k] = ray.bandGain[k];
            ray.bandGain[k] *= material.bandGain[k];
        }
        ray.x = hit.x;
        ray.y = hit.y;
        if (!wall.transparent) {
            ++ray.reflections;
            ray.angle = ReflectAngle(ray.angle, wall.angle, material.reflectionCone, generator_.Uniform());
            direction = TDirection::Of(ray.angle);
        }
    }
}

double TTracer::AirOver(double metres, double* bandAir) const {
    const double e = metres / kAirPathMetres;
    for (int k = 0; k < kBandCount; ++k) {
        bandAir[k] = std::pow(airBandGain_[k], e);
    }
    return std::pow(airGain_, e);
}

void TTracer::ReceiveDirect(TRay& ray, const TWall& wall, double leg, double dt) {
    const double t = ray.time + dt;
    TImpulse& impulse = *impulse_;
    if (t < impulse.firstDirectTime) {
        impulse.firstDirectTime = t;
    }
    if (hydra_.options.directLevel == 0) {
        return;
    }
    double bands[kBandCount];
    const double air = AirOver(ray.distance + leg, bands);
    for (int k = 0; k < kBandCount; ++k) {
        bands[k] *= ray.bandGain[k];
    }
    // The random polarity of the ray does not reach the direct spike; only the pattern can invert it.
    const double amplitude = std::fabs(ray.power * wall.mix * air) * ray.directGain * ray.patternGain;
    sink_->AddArrival(t, amplitude, bands, wall.channel);
}

void TTracer::ReceiveReflected(TRay& ray, const TWall& wall, double leg, double dt) {
    const double t = ray.time + dt;
    TImpulse& impulse = *impulse_;
    if (t < impulse.firstReflectedTime) {
        impulse.firstReflectedTime = t;
    }
    double bandAir[kBandCount];
    const double air = AirOver(ray.distance + leg, bandAir);
    double bands[kBandCount];
    for (int k = 0; k < kBandCount; ++k) {
        bands[k] = ray.bandGain[k] * bandAir[k];
    }
    const double amplitude = ray.power * wall.mix * air * ray.patternGain;
    sink_->AddArrival(t, amplitude, bands, wall.channel);

    // Density: extra arrivals over the last leg thicken the late tail, rising towards the main arrival and
    // alternating in sign, beginning negative.
    const int32_t density = hydra_.options.density;
    if (ray.reflections <= 2 || density <= 0) {
        return;
    }
    for (int32_t j = 0; j < density; ++j) {
        const double f = (j + 0.5) / density;
        for (int k = 0; k < kBandCount; ++k) {
            bands[k] = (ray.prevBandGain[k] + (ray.bandGain[k] - ray.prevBandGain[k]) * f) * bandAir[k];
        }
        const double sign = j % 2 == 0 ? -1.0 : 1.0;
        sink_->AddArrival(ray.time + dt * f, amplitude * f * sign, bands, wall.channel);
    }
}

}  // namespace kv
