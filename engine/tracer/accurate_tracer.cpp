#include "tracer/accurate_tracer.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace kv {

namespace {

// A ray in flight in one of the lanes of a chunk.
struct TLane {
    TEnergyRay ray;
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

void TAccurateTracer::TArrivalList::HandOn(TArrivalSink& sink, const TCancel& cancel) const {
    constexpr size_t kCancelCheckArrivals = 1024;
    for (size_t k = 0; k < order_.size(); ++k) {
        if (k % kCancelCheckArrivals == 0 && cancel.Requested()) {
            return;
        }
        const TArrival& arrival = arrivals_[order_[k]];
        sink.AddArrival(arrival.timeSeconds, arrival.amplitude, arrival.bandGains, arrival.channel);
    }
}

void TAccurateTracer::TArrivalList::Clear() {
    arrivals_.clear();
    order_.clear();
}

TAccurateTracer::TAccurateTracer(const TDesignModel& model, int32_t group, TArrivalSink& sink, TWorkerPool& pool,
                                 ESimdLevel simd)
    : model_(model), group_(group), sink_(sink), pool_(pool), walls_(model.walls, simd), walk_(model, walls_) {}

bool TAccurateTracer::Trace(const TCancel& cancel, TProgressCallback progress, void* user) {
    const int64_t total = RayTotal(model_, group_);
    rayEnds_ = TRayEnds{};
    rayEnds_.planned = total;
    TProgressGate gate(cancel, progress, user, total);
    // Two rounds alternate: while the caller's thread hands one on to the sink, the pool traces the next.
    TRound rounds[2] = {TRound(*this), TRound(*this)};
    for (TRound& round : rounds) {
        // A round is split at the ends of emitters as well as every kChunkRays rays.
        round.chunks.resize(kProgressInterval / kChunkRays + model_.emitters.size());
        round.cancel = &cancel;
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
            // A cancelled run renders nothing more: only how its rays ended is kept.
            chunk.arrivals.HandOn(sink_, cancel);
            rayEnds_.Add(chunk.ends);
            firstArrivals_.directSeconds = std::min(firstArrivals_.directSeconds, chunk.first.directSeconds);
            firstArrivals_.reflectedSeconds = std::min(firstArrivals_.reflectedSeconds, chunk.first.reflectedSeconds);
        }
    };

    walk_.AddDirectSound(group_, firstArrivals_, sink_);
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

void TAccurateTracer::TraceFirst(int32_t emitter, int32_t firstRay, int32_t rayCount, TPathRecorder& recorder) const {
    TFirstArrivals first;
    TEnergyRay ray;
    int32_t passOver = firstRay;
    int32_t left = rayCount;
    const auto emitterCount = static_cast<int32_t>(model_.emitters.size());
    for (int32_t e = 0; e < emitterCount && left > 0; ++e) {
        if (model_.emitters[e].group != group_ || (emitter >= 0 && e != emitter)) {
            continue;
        }
        const int32_t start = std::min(passOver, model_.emitters[e].rayCount);
        passOver -= start;
        for (int32_t i = start; i < model_.emitters[e].rayCount && left > 0; ++i, --left) {
            walk_.Start(e, i, ray);
            recorder.BeginRay(e, i);
            recorder.Walk(
                ray.ray, [&] { return ray.direction; },
                [&](TRayEnds& ends) { return walk_.Step(ray, first, recorder, ends); });
        }
    }
}

void TAccurateTracer::TraceChunk(TChunk& chunk) const {
    const int32_t end = chunk.firstRay + chunk.rayCount;
    int32_t next = chunk.firstRay;
    const auto launch = [&](TLane& lane) {
        walk_.Start(chunk.emitter, next, lane.ray);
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
            if (!walk_.Step(lane.ray, first, chunk.arrivals, ends)) {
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
