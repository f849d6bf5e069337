#include "tracer/tracer.h"

#include "tracer/ray_walk.h"

#include <cmath>

namespace kv {

TTracer::TTracer(const TDesignModel& model, int32_t group, TArrivalSink& sink, ESimdLevel simd)
    : model_(model),
      group_(group),
      sink_(sink),
      generator_(TRandomNumberGenerator::FromDesignSeed(model.options.randomSeed)),
      walls_(model.walls, simd),
      reception_(model) {}

TTracer::~TTracer() = default;

bool TTracer::Trace(const TCancel& cancel, TProgressCallback progress, void* user) {
    const int64_t total = RayTotal(model_, group_);
    rayEnds_ = TRayEnds{};
    rayEnds_.planned = total;
    rayCounter_ = 0;
    TProgressGate gate(cancel, progress, user, total);
    TRay ray;
    const auto next = [&] { return gate.GoOn(rayCounter_); };
    const auto follow = [&](TRay& started, int32_t) {
        TraceRay(started);
        ++rayCounter_;
    };
    for (const TEmitter& emitter : model_.emitters) {
        if (emitter.group == group_ && !EmitRays(emitter, ray, next, follow)) {
            return false;
        }
    }
    return true;
}

template <typename TNext, typename TFollow>
bool TTracer::EmitRays(const TEmitter& emitter, TRay& ray, TNext&& next, TFollow&& follow) {
    const double directGain = DirectGainOf(emitter.rayCount, model_.options.directLevel);
    for (int32_t i = 0; i < emitter.rayCount; ++i) {
        if (!next()) {
            return false;
        }
        EmitRay(emitter, i, directGain, generator_, ray);
        follow(ray, i);
    }
    return true;
}

namespace {

// The classic path: a direction angle, legs measured to the midpoint of the wall reached, reflections by the
// angle rule with one draw of the tracer's generator each.
class TClassicPath {
  public:
    TClassicPath(const TRay& ray, TRandomNumberGenerator& generator, double speedOfSound)
        : generator_(generator), speedOfSound_(speedOfSound), direction_(TDirection::Of(ray.angle)) {}

    TDirection Direction() const { return direction_; }
    // Legs run to the wall's midpoint, while the ray itself goes on from the true hit point.
    static double LegMetres(const TRay& ray, const THit& hit) {
        const double toMidX = hit.wall->midX - ray.x;
        const double toMidY = hit.wall->midY - ray.y;
        return std::sqrt(toMidX * toMidX + toMidY * toMidY);
    }
    double LegSeconds(double legMetres) const { return legMetres / speedOfSound_; }
    // The pattern takes the sine of the angle to the wall; the reception record carries the angle, so that the
    // sine is taken on the render threads, and only for walls that are not omnidirectional.
    static constexpr bool kPatternIsAngle = true;
    static double PatternAngle(const TRay& ray, const TWall& wall) { return ray.angle - wall.angle; }
    // Only reflections turn the ray: through transparent walls the direction's sine and cosine carry over.
    void Reflect(TRay& ray, const TWall& wall, const TMaterial& material) {
        ray.angle = ReflectAngle(ray.angle, wall.angle, material.reflectionCone, generator_.Uniform());
        direction_ = TDirection::Of(ray.angle);
    }

  private:
    TRandomNumberGenerator& generator_;
    double speedOfSound_;
    TDirection direction_;
};

}  // namespace

void TTracer::TraceRay(TRay& ray) {
    TClassicPath path(ray, generator_, model_.options.speedOfSound);
    WalkRay(ray, path, {model_.options, walls_, reception_}, firstArrivals_, sink_, rayEnds_);
}

void TTracer::TraceFirst(int32_t emitter, int32_t firstRay, int32_t rayCount, TPathRecorder& recorder) {
    int32_t passOver = firstRay;
    int32_t left = rayCount;
    TRay ray;
    const auto emitterCount = static_cast<int32_t>(model_.emitters.size());
    for (int32_t e = 0; e < emitterCount && left > 0 && (emitter < 0 || e <= emitter); ++e) {
        if (model_.emitters[e].group != group_) {
            continue;
        }
        const bool recorded = emitter < 0 || e == emitter;
        EmitRays(
            model_.emitters[e], ray, [&] { return left > 0; },
            [&](TRay& started, int32_t index) {
                if (!recorded || passOver > 0) {
                    passOver -= recorded ? 1 : 0;
                    TraceRay(started);
                    return;
                }
                recorder.BeginRay(e, index);
                TClassicPath path(started, generator_, model_.options.speedOfSound);
                recorder.Walk(started, path, {model_.options, walls_, reception_}, firstArrivals_);
                --left;
            });
    }
}

}  // namespace kv
