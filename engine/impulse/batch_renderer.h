// Rendering arrivals in batches on the threads of a worker pool, while the tracer goes on tracing.
//
// The tracer hands on receptions (a ray reaching a recepting wall) as they are, and arrivals that are worked
// out already; the batch does the rest on the pool's threads, so that the tracer's thread only traces. The order
// of additions is what must not change: every sample receives, in arrival order, the same terms as when
// arrivals are rendered one after the other. So a batch goes through four stages. First the receptions are
// worked out into their arrivals (air, pattern, band gains, density extras), each into the slots reserved for
// it, on any thread. Then one task places the arrivals in the impulse in order (which keeps its bookkeeping:
// channels used, written end, counts) and sorts them by kernel phase. Then each arrival's kernel is rendered into
// a row of its own, the arrivals taken in order of phase (a stable sort, so that a phase's table blocks are read
// once per batch and stay in cache for all its arrivals); any thread may take any run of them. Then the rows are
// added to the channels in arrival order, each thread over its own range of samples. Batches are handed over
// one at a time and in order, and two of them alternate: one is filled while the other is rendered, so memory
// stays bounded whatever the number of rays.
#pragma once

#include "core/aligned_buffer.h"
#include "core/worker_pool.h"
#include "impulse/impulse.h"
#include "tracer/arrival_sink.h"
#include "tracer/reception.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace kv {

class TBatchRenderer final : public TArrivalSink {
  public:
    // Renders into `impulse` on the threads of `pool`; both must outlive the renderer.
    TBatchRenderer(TImpulse& impulse, TWorkerPool& pool);
    // Waits for the batch in hand; arrivals not yet flushed are dropped.
    ~TBatchRenderer() override;
    TBatchRenderer(const TBatchRenderer&) = delete;
    TBatchRenderer& operator=(const TBatchRenderer&) = delete;

    // The arrival is placed in the impulse (its bookkeeping included) and rendered later, by Flush at the
    // latest.
    void AddArrival(double timeSeconds, double amplitude, const double* bandGains, int32_t channel) override;
    // Keeps the record (and a copy of `reception`) until its batch is rendered.
    void Receive(const TReceptionRecord& record, const TReception& reception) override;

    // Renders every arrival added so far and returns when all of them are in the channels and the impulse's
    // bookkeeping counts them.
    void Flush();
    // Drops the arrivals not yet handed to the threads and waits for those that were: what a cancelled run
    // does, whose impulse is thrown away.
    void Discard();

    // Arrivals per batch: about eight per phase, so that each phase's table blocks, once in cache, serve
    // several kernels.
    static constexpr int32_t kBatchCapacity = 4096;

  private:
    // Renders the batch being filled; waits first for the one before it.
    void Submit();
    // Makes room for `count` more arrivals in the batch being filled.
    void MakeRoom(int32_t count);

    struct TQueuedArrival {
        double timeSeconds;
        double amplitude;
        double bandGains[kBandCount];
        int32_t channel;
        bool placed;  // set when the batch places it: false for an arrival outside the impulse
        TPlacement placement;

        void Set(double time, double gain, const double* bands, int32_t channelIndex) {
            timeSeconds = time;
            amplitude = gain;
            std::copy(bands, bands + kBandCount, bandGains);
            channel = channelIndex;
        }
    };
    // Writes the arrivals of a reception into consecutive slots of a batch.
    class TSlotWriter;
    struct TQueuedReception {
        TReceptionRecord record;
        int32_t firstArrival;  // where its arrivals go in the batch
    };

    class TBatch final : public TWorkerPool::TJob {
      public:
        explicit TBatch(TBatchRenderer& renderer);
        // Working out receptions, placing and sorting, rendering rows, adding rows.
        int32_t StageCount() const override { return 4; }
        int32_t TaskCount(int32_t stage) const override;
        void RunTask(int32_t stage, int32_t task) override;

        int32_t Size() const { return static_cast<int32_t>(arrivals_.size()); }
        bool Empty() const { return arrivals_.empty(); }
        void Add(double timeSeconds, double amplitude, const double* bandGains, int32_t channel);
        void Add(const TReceptionRecord& record, int32_t arrivalCount);
        void Clear();

      private:
        void ExpandReceptions(int32_t task);
        // Places the arrivals in order, sorts them by phase and divides the last two stages into tasks.
        void PlaceAndSort();
        void RenderRun(int32_t task);
        void AddRange(int32_t task);

        TBatchRenderer& renderer_;
        std::vector<TQueuedArrival> arrivals_;
        std::vector<TQueuedReception> receptions_;
        std::vector<int32_t> phaseStart_;  // where each phase starts in byPhase_
        std::vector<int32_t> byPhase_;     // indices of the placed arrivals sorted by phase, stable
        std::vector<int64_t> firsts_;      // first samples of the placed arrivals, for the sample ranges
        int32_t runLength_ = 0;            // arrivals of byPhase_ per rendering task
        std::vector<int64_t> rangeEdges_;  // sample ranges of the last stage, as channel block indices
    };

    TImpulse& impulse_;
    TWorkerPool& pool_;
    std::optional<TReception> reception_;  // works the receptions out; the same for the whole run
    TAlignedDoubles rows_;                 // one row per arrival of the batch being rendered
    bool streamRows_;                      // rows are written past the caches
    TBatch batches_[2];
    int32_t filling_ = 0;  // the batch being filled; the other one may be rendering
};

}  // namespace kv
