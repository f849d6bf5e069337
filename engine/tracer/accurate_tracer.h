// The accurate tracer: rays that carry energy per octave band along their true paths (see energy_walk.h), each
// drawing from a random stream of its own, traced in chunks on every thread of a pool. The direct sound goes to
// the sink first; then the arrivals of each round of chunks, in ray order, so the output is the same, bit for
// bit, at any thread count.
#pragma once

#include "core/worker_pool.h"
#include "model/design_model.h"
#include "tracer/energy_walk.h"
#include "tracer/geometry.h"
#include "tracer/group_tracer.h"
#include "tracer/ray_paths.h"

#include <cstdint>
#include <exception>
#include <vector>

namespace kv {

class TAccurateTracer final : public TGroupTracer {
  public:
    // Builds the wall table, searched at `simd`, and traces on the threads of `pool`. `model`, `sink` and `pool`
    // must outlive the tracer.
    TAccurateTracer(const TDesignModel& model, int32_t group, TArrivalSink& sink, TWorkerPool& pool,
                    ESimdLevel simd = SupportedSimdLevel());
    TAccurateTracer(const TAccurateTracer&) = delete;
    TAccurateTracer& operator=(const TAccurateTracer&) = delete;

    bool Trace(const TCancel& cancel, TProgressCallback progress, void* user) override;
    // Traces `rayCount` rays of the group, or of its emitter `emitter` (an index in the model) when not -1, from
    // its ray `firstRay` on, on the caller's thread, recording them in `recorder`. Every ray draws from its own
    // stream, so they are the rays of a render and the rays before `firstRay` need no tracing.
    void TraceFirst(int32_t emitter, int32_t firstRay, int32_t rayCount, TPathRecorder& recorder) const;

    // Rays traced by one task; a round is kProgressInterval rays, the unit of progress and cancel.
    static constexpr int32_t kChunkRays = 32;
    // Rays of a chunk in flight at once.
    static constexpr int32_t kLanes = 8;

  private:
    // The arrivals of a chunk, as its rays find them, until the round is handed on in ray order. The vectors keep
    // their capacity from round to round.
    class TArrivalList final : public TArrivalSink {
      public:
        // The ray (index in the chunk) whose arrivals come next.
        void SetRay(int32_t ray) { ray_ = ray; }
        void AddArrival(double timeSeconds, double amplitude, const double* bandGains, int32_t channel) override;
        // Orders the arrivals by ray, each ray's in the order they came.
        void SortByRay(int32_t rayCount);
        // Hands the arrivals on in that order; stops early once `cancel` says yes (a chunk of a dense design has
        // tens of thousands of arrivals, milliseconds of rendering).
        void HandOn(TArrivalSink& sink, const TCancel& cancel) const;
        void Clear();

      private:
        struct TArrival {
            double timeSeconds;
            double amplitude;
            double bandGains[kBandCount];
            int32_t channel;
            int32_t ray;
        };
        std::vector<TArrival> arrivals_;
        std::vector<int32_t> order_;      // arrival indices in ray order
        std::vector<int32_t> rayStarts_;  // where each ray's arrivals start in order_
        int32_t ray_ = 0;
    };

    // Chunks of a round are traced side by side: each on cache lines of its own, so that threads writing to
    // neighbouring chunks do not take the lines from each other.
    struct alignas(64) TChunk {
        int32_t emitter = 0;   // index in the model
        int32_t firstRay = 0;  // of the emitter
        int32_t rayCount = 0;
        TArrivalList arrivals;
        TFirstArrivals first;
        TRayEnds ends;
        std::exception_ptr failure;  // what stopped the chunk (memory for its arrivals), thrown on by Trace
    };

    // One round: its chunks, traced as the tasks of one pool job.
    class TRound final : public TWorkerPool::TJob {
      public:
        explicit TRound(const TAccurateTracer& tracer) : tracer_(tracer) {}
        int32_t StageCount() const override { return 1; }
        int32_t TaskCount(int32_t) const override { return chunkCount; }
        void RunTask(int32_t, int32_t task) override {
            // A cancelled run's chunks are left untraced (their rays count as cancelled).
            if (cancel != nullptr && cancel->Requested()) {
                return;
            }
            try {
                tracer_.TraceChunk(chunks[task]);
            } catch (...) {
                chunks[task].failure = std::current_exception();
            }
        }

        std::vector<TChunk> chunks;
        int32_t chunkCount = 0;
        const TCancel* cancel = nullptr;

      private:
        const TAccurateTracer& tracer_;
    };

    void TraceChunk(TChunk& chunk) const;

    const TDesignModel& model_;
    int32_t group_;
    TArrivalSink& sink_;
    TWorkerPool& pool_;
    TWallTable walls_;
    TEnergyWalk walk_;
};

}  // namespace kv
