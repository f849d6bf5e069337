#include "tracer/accurate_tracer.h"

#include "tracer/ray_random.h"
#include "tracer/ray_walk.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace kv {

void SmallAngleCosSin(double phi, double& cosine, double& sine) {
    // (-1)^k / (2k)! and (-1)^k / (2k + 1)!, highest k first, summed by Horner's scheme over phi^2.
    static constexpr double kCosine[] = {1.0 / 20922789888000,
                                         -1.0 / 87178291200,
                                         1.0 / 479001600,
                                         -1.0 / 3628800,
                                         1.0 / 40320,
                                         -1.0 / 720,
                                         1.0 / 24,
                                         -1.0 / 2,
                                         1.0};
    static constexpr double kSine[] = {-1.0 / 1307674368000, 1.0 / 6227020800, -1.0 / 39916800, 1.0 / 362880,
                                       -1.0 / 5040,          1.0 / 120,        -1.0 / 6,        1.0};
    const double p2 = phi * phi;
    double c = 0.0;
    for (const double coefficient : kCosine) {
        c = c * p2 + coefficient;
    }
    double s = 0.0;
    for (const double coefficient : kSine) {
        s = s * p2 + coefficient;
    }
    cosine = c;
    sine = s * phi;
}

TDirection ReflectDirection(const TDirection& direction, double wallX, double wallY, double cone, double u) {
    // The wall's normal n = (-wallY, wallX); the mirror image m = d - 2 (d.n) n leaves on the other side of the
    // wall than d came from.
    const double normalX = -wallY;
    const double normalY = wallX;
    const double across = direction.cos * normalX + direction.sin * normalY;
    const double mirrorX = direction.cos - 2.0 * across * normalX;
    const double mirrorY = direction.sin - 2.0 * across * normalY;
    if (cone == 0.0) {
        return {mirrorX, mirrorY};
    }
    // A positive turn moves the ray away from the wall's direction towards its reverse on the side it leaves to,
    // as the angle rule of the classic engine does.
    const double side = across < 0.0 ? 1.0 : -1.0;
    double cosine;
    double sine;
    SmallAngleCosSin((u - 0.5) * cone * side, cosine, sine);
    const double turnedX = mirrorX * cosine - mirrorY * sine;
    const double turnedY = mirrorX * sine + mirrorY * cosine;
    if ((turnedX * normalX + turnedY * normalY) * side < 0.0) {
        // Turned through the wall (by at most pi/4): leave along the wall, towards the end it turned past.
        const double along = turnedX * wallX + turnedY * wallY >= 0.0 ? 1.0 : -1.0;
        return {along * wallX, along * wallY};
    }
    return {turnedX, turnedY};
}

namespace {

// The accurate path: a direction vector, legs measured to the true hit point, reflections by the mirror and a
// small turn with one draw of the ray's own stream each.
class TAccuratePath {
  public:
    TAccuratePath() = default;
    TAccuratePath(double angle, const TRayRandom& random, double speedOfSound, const double* wallDirections,
                  const TWall* walls)
        : random_(random),
          inverseSpeed_(1.0 / speedOfSound),
          wallDirections_(wallDirections),
          walls_(walls),
          direction_(TDirection::Of(angle)) {}

    TDirection Direction() const { return direction_; }
    static double LegMetres(const TRay& ray, const THit& hit) {
        const double toHitX = hit.x - ray.x;
        const double toHitY = hit.y - ray.y;
        return std::sqrt(toHitX * toHitX + toHitY * toHitY);
    }
    // A product instead of a quotient keeps the long division out of every leg.
    double LegSeconds(double legMetres) const { return legMetres * inverseSpeed_; }
    // The cross product of unit vectors: sin(ray angle - wall angle).
    static constexpr bool kPatternIsAngle = false;
    double PatternAngle(const TRay&, const TWall& wall) const {
        const double* w = WallDirection(wall);
        return w[0] * direction_.sin - w[1] * direction_.cos;
    }
    void Reflect(TRay&, const TWall& wall, const TMaterial& material) {
        const double* w = WallDirection(wall);
        direction_ = ReflectDirection(direction_, w[0], w[1], material.reflectionCone, random_.Uniform());
    }

  private:
    const double* WallDirection(const TWall& wall) const { return wallDirections_ + 2 * (&wall - walls_); }

    TRayRandom random_{0, 0, 0};
    double inverseSpeed_ = 0.0;
    const double* wallDirections_ = nullptr;
    const TWall* walls_ = nullptr;
    TDirection direction_{1.0, 0.0};
};

// Starts ray `index` of emitter `emitterIndex` of `model` and its path.
void StartRay(const TDesignModel& model, const double* directGains, const double* wallDirections, int32_t emitterIndex,
              int32_t index, TRay& ray, TAccuratePath& path) {
    const TEmitter& emitter = model.emitters[emitterIndex];
    // The same draws in the same order as the classic engine, from the ray's own stream.
    TRayRandom random(model.options.randomSeed, emitterIndex, index);
    EmitRay(emitter, index, directGains[emitterIndex], random, ray);
    path = TAccuratePath(ray.angle, random, model.options.speedOfSound, wallDirections, model.walls.data());
}

// A ray in flight in one of the lanes of a chunk.
struct TLane {
    TRay ray;
    TAccuratePath path;
    int stalledLegs = 0;
    int32_t index = -1;  // of the ray in its chunk; -1 for an idle lane
};

}  // namespace

void TAccurateTracer::TArrivalList::AddArrival(double timeSeconds, double amplitude, const double* bandGains,
                                               int32_t channel) {
    TArrival& arrival = arrivals_.emplace_back();
    arrival.timeSeconds = timeSeconds;
    arrival.amplitude = amplitude;
    std::copy(bandGains, bandGains + kBandCount, arrival.bandGains);
    arrival.channel = channel;
    arrival.ray = ray_;
}

void TAccurateTracer::TArrivalList::SortByRay(int32_t rayCount) {
    // Counting sort: stable, so each ray keeps the order of its own arrivals.
    rayStarts_.assign(static_cast<size_t>(rayCount) + 1, 0);
    for (const TArrival& arrival : arrivals_) {
        ++rayStarts_[arrival.ray + 1];
    }
    for (int32_t ray = 0; ray < rayCount; ++ray) {
        rayStarts_[ray + 1] += rayStarts_[ray];
    }
    order_.resize(arrivals_.size());
    for (size_t i = 0; i < arrivals_.size(); ++i) {
        order_[rayStarts_[arrivals_[i].ray]++] = static_cast<int32_t>(i);
    }
}

void TAccurateTracer::TArrivalList::HandOn(TArrivalSink& sink) const {
    for (const int32_t i : order_) {
        const TArrival& arrival = arrivals_[i];
        sink.AddArrival(arrival.timeSeconds, arrival.amplitude, arrival.bandGains, arrival.channel);
    }
}

void TAccurateTracer::TArrivalList::Clear() {
    arrivals_.clear();
    order_.clear();
}

TAccurateTracer::TAccurateTracer(const TDesignModel& model, int32_t group, TArrivalSink& sink, TWorkerPool& pool,
                                 ESimdLevel simd)
    : model_(model), group_(group), sink_(sink), pool_(pool), walls_(model.walls, simd), reception_(model) {
    for (const TWall& wall : model.walls) {
        const double dx = wall.x2 - wall.x1;
        const double dy = wall.y2 - wall.y1;
        const double length = std::sqrt(dx * dx + dy * dy);
        // A wall of zero length is never hit; its direction is never read.
        wallDirections_.push_back(length > 0.0 ? dx / length : 0.0);
        wallDirections_.push_back(length > 0.0 ? dy / length : 0.0);
    }
    for (const TEmitter& emitter : model.emitters) {
        directGains_.push_back(DirectGainOf(emitter.rayCount, model.options.directLevel));
    }
}

bool TAccurateTracer::Trace(const volatile uint8_t* cancel, TProgressCallback progress, void* user) {
    const int64_t total = RayTotal(model_, group_);
    rayEnds_ = TRayEnds{};
    rayEnds_.planned = total;
    TProgressGate gate(cancel, progress, user, total);
    // Two rounds alternate: while the caller's thread hands one on to the sink, the pool traces the next.
    TRound rounds[2] = {TRound(*this), TRound(*this)};
    for (TRound& round : rounds) {
        // A round is split at the ends of emitters as well as every kChunkRays rays.
        round.chunks.resize(kProgressInterval / kChunkRays + model_.emitters.size());
    }
    // No round may outlive this call, however it ends.
    struct TWaitForPool {
        TWorkerPool& pool;
        ~TWaitForPool() { pool.Wait(); }
    } waitForPool{pool_};

    const auto emitterCount = static_cast<int32_t>(model_.emitters.size());
    int32_t emitter = 0;
    int32_t nextRay = 0;  // of `emitter`
    int64_t counter = 0;
    // Rounds end at every multiple of kProgressInterval rays, and sooner where rays are slow, so that cancel is
    // read about as often as in the classic engine. Where a round ends never changes the output.
    int64_t roundRays = kProgressInterval;
    // Reports progress, then plans the next round into `round` and starts it; false when cancelled.
    const auto startRound = [&](TRound& round) {
        if (!gate.GoOn(static_cast<int32_t>(counter))) {
            return false;
        }
        const int64_t roundEnd =
            std::min({total, counter + roundRays, (counter / kProgressInterval + 1) * kProgressInterval});
        round.chunkCount = 0;
        while (counter < roundEnd) {
            while (emitter < emitterCount &&
                   (model_.emitters[emitter].group != group_ || nextRay >= model_.emitters[emitter].rayCount)) {
                ++emitter;
                nextRay = 0;
            }
            TChunk& chunk = round.chunks[round.chunkCount++];
            chunk.emitter = emitter;
            chunk.firstRay = nextRay;
            chunk.rayCount = static_cast<int32_t>(
                std::min<int64_t>({kChunkRays, model_.emitters[emitter].rayCount - nextRay, roundEnd - counter}));
            chunk.arrivals.Clear();
            chunk.first = TFirstArrivals{};
            chunk.ends = TRayEnds{};
            chunk.failure = nullptr;
            nextRay += chunk.rayCount;
            counter += chunk.rayCount;
        }
        pool_.Start(round);
        return true;
    };
    const auto handOn = [&](const TRound& round) {
        for (int32_t i = 0; i < round.chunkCount; ++i) {
            const TChunk& chunk = round.chunks[i];
            if (chunk.failure) {
                std::rethrow_exception(chunk.failure);
            }
            chunk.arrivals.HandOn(sink_);
            rayEnds_.Add(chunk.ends);
            firstArrivals_.directSeconds = std::min(firstArrivals_.directSeconds, chunk.first.directSeconds);
            firstArrivals_.reflectedSeconds = std::min(firstArrivals_.reflectedSeconds, chunk.first.reflectedSeconds);
        }
    };

    if (total == 0) {
        return true;
    }
    if (!startRound(rounds[0])) {
        return false;
    }
    TCancelClock::time_point roundStart = TCancelClock::now();
    for (int32_t current = 0;; current = 1 - current) {
        pool_.Wait();
        const TCancelClock::time_point now = TCancelClock::now();
        if (now - roundStart > kCancelCheckInterval / 2) {
            roundRays = std::max<int64_t>(kChunkRays, roundRays / 2);
        } else if (now - roundStart < kCancelCheckInterval / 8) {
            roundRays = std::min<int64_t>(kProgressInterval, roundRays * 2);
        }
        roundStart = now;
        const bool more = counter < total;
        const bool goOn = !more || startRound(rounds[1 - current]);
        handOn(rounds[current]);
        if (!goOn) {
            return false;
        }
        if (!more) {
            return true;
        }
    }
}

void TAccurateTracer::TraceFirst(int32_t emitter, int32_t rayCount, TPathRecorder& recorder) const {
    const TWalkContext context{model_.options, walls_, reception_};
    TFirstArrivals first;
    TRay ray;
    TAccuratePath path;
    int32_t left = rayCount;
    const auto emitterCount = static_cast<int32_t>(model_.emitters.size());
    for (int32_t e = 0; e < emitterCount && left > 0; ++e) {
        if (model_.emitters[e].group != group_ || (emitter >= 0 && e != emitter)) {
            continue;
        }
        for (int32_t i = 0; i < model_.emitters[e].rayCount && left > 0; ++i, --left) {
            StartRay(model_, directGains_.data(), wallDirections_.data(), e, i, ray, path);
            recorder.BeginRay(e, i);
            recorder.Walk(ray, path, context, first);
        }
    }
}

void TAccurateTracer::TraceChunk(TChunk& chunk) const {
    const TWalkContext context{model_.options, walls_, reception_};
    const int32_t end = chunk.firstRay + chunk.rayCount;
    int32_t next = chunk.firstRay;
    const auto launch = [&](TLane& lane) {
        StartRay(model_, directGains_.data(), wallDirections_.data(), chunk.emitter, next, lane.ray, lane.path);
        lane.stalledLegs = 0;
        lane.index = next - chunk.firstRay;
        ++next;
    };
    // Several rays in flight at once, a leg of each in turn: each leg waits on the one before it (the search
    // starts where the last one ended), and independent rays give the processor other work meanwhile. Arrivals
    // carry their ray's index and are put in ray order afterwards.
    TLane lanes[kLanes];
    TFirstArrivals first;
    TRayEnds ends;
    int32_t flying = 0;
    for (TLane& lane : lanes) {
        if (next < end) {
            launch(lane);
            ++flying;
        }
    }
    while (flying > 0) {
        for (TLane& lane : lanes) {
            if (lane.index < 0) {
                continue;
            }
            chunk.arrivals.SetRay(lane.index);
            if (!StepRay(lane.ray, lane.path, lane.stalledLegs, context, first, chunk.arrivals, ends)) {
                if (next < end) {
                    launch(lane);
                } else {
                    lane.index = -1;
                    --flying;
                }
            }
        }
    }
    chunk.arrivals.SortByRay(chunk.rayCount);
    chunk.first = first;
    chunk.ends = ends;
}

}  // namespace kv
