/*
 * Queues arrivals on the tracer's thread and renders them into the impulse as pool jobs.
 * AddArrival and Receive fill batches_[filling_]; once the next arrivals no longer fit, Submit
 * waits for the previous batch, starts this one and turns to the other. Inside a batch, arrivals_
 * is the shared table: its index names an arrival in byPhase_ and picks its row in rows_.
 * PlaceAndSort leaves the run length and the range edges from which the later stages take their
 * task counts. Flush or Discard must come before the impulse is used or dropped.
 */
#include "impulse/batch_renderer.h"

#include <algorithm>
#include <limits>

namespace kv {
namespace {

// Large windows make a batch's rows outgrow the caches: then they are written past them (the caches are
// better kept for the table), and read back from memory when they are added.
constexpr size_t kCachedRowDoubles = size_t{1} << 20;
// Arrivals of one phase handed to the kernel at a time.
constexpr int32_t kJobsPerCall = 32;
// Tasks per thread in each stage, so that a thread joining late (the tracer, once its next batch is full)
// still finds work.
constexpr int32_t kRunsPerThread = 4;
constexpr int32_t kRangesPerThread = 2;

}  // namespace

// The initialisers depend on the order of the members: each TBatch asks pool_ for its thread count
// while it is built, so pool_ has to be set before batches_.
TBatchRenderer::TBatchRenderer(TImpulse& impulse, TWorkerPool& pool)
    : impulse_(impulse),
      pool_(pool),
      // Full-band kernels are drawn straight into the impulse, without rows.
      rows_(impulse.OctaveBands() ? 0 : static_cast<size_t>(kBatchCapacity) * impulse.KernelBlocks().RowLength(),
            TAlignedDoubles::kUnset),
      streamRows_(rows_.Count() > kCachedRowDoubles),
      batches_{TBatch(*this), TBatch(*this)} {}

// Tasks still running use batches_ and rows_, which are destroyed right after this body.
TBatchRenderer::~TBatchRenderer() { pool_.Wait(); }

// Arrivals of one reception are never split over two batches. With 4090 held, 6 more fit exactly,
// while 8 more submit the batch first. `count` must not exceed kBatchCapacity, since rows_ has
// just that many rows.
void TBatchRenderer::MakeRoom(int32_t count) {
    if (batches_[filling_].Size() + count > kBatchCapacity) {
        Submit();
    }
}

void TBatchRenderer::AddArrival(double timeSeconds, double amplitude, const double* bandGains, int32_t channel) {
    MakeRoom(1);
    batches_[filling_].Add(timeSeconds, amplitude, bandGains, channel);
}

void TBatchRenderer::Receive(const TReceptionRecord& record, const TReception& reception) {
    // Copied at the first reception and not replaced later, so tasks can read it without a lock
    // while the tracer goes on.
    if (!reception_) {
        reception_.emplace(reception);
    }
    // The number is needed before the arrivals are worked out, because their slots are reserved
    // now and filled later by a task.
    const int32_t count = reception_->ArrivalCount(record);
    MakeRoom(count);
    batches_[filling_].Add(record, count);
}

void TBatchRenderer::Flush() {
    if (!batches_[filling_].Empty()) {
        Submit();
    }
    pool_.Wait();
}

void TBatchRenderer::Discard() {
    // Clears only the batch being filled; the other may still be read by tasks until the wait
    // returns.
    batches_[filling_].Clear();
    pool_.Wait();
}

void TBatchRenderer::Submit() {
    // The other batch, and with it the rows, must be done before this one starts.
    pool_.Wait();
    // From here on the batch belongs to the pool's threads and must not be touched until the next
    // Wait. The other batch is idle by now, so it can be cleared and filled.
    pool_.Start(batches_[filling_]);
    filling_ = 1 - filling_;
    batches_[filling_].Clear();
}

TBatchRenderer::TBatch::TBatch(TBatchRenderer& renderer) : renderer_(renderer), phaseStart_(kPhaseSteps + 1, 0) {
    // Everything the stages use is reserved here, so that no task allocates (and none can fail).
    arrivals_.reserve(kBatchCapacity);
    receptions_.reserve(kBatchCapacity);
    byPhase_.reserve(kBatchCapacity);
    firsts_.reserve(kBatchCapacity);
    rangeEdges_.reserve(static_cast<size_t>(renderer.pool_.ThreadCount()) * kRangesPerThread + 1);
}

void TBatchRenderer::TBatch::Add(double timeSeconds, double amplitude, const double* bandGains, int32_t channel) {
    arrivals_.emplace_back().Set(timeSeconds, amplitude, bandGains, channel);
}

void TBatchRenderer::TBatch::Add(const TReceptionRecord& record, int32_t arrivalCount) {
    // Size() has to be read before the resize: with 10 arrivals held, a reception of 3 gets
    // firstArrival 10 and slots 10 to 12.
    receptions_.push_back({record, Size()});
    arrivals_.resize(arrivals_.size() + static_cast<size_t>(arrivalCount));
}

void TBatchRenderer::TBatch::Clear() {
    arrivals_.clear();
    receptions_.clear();
}

// The counts for stages 2 and 3 hold only after PlaceAndSort has run for this batch, since it sets
// byPhase_, runLength_ and rangeEdges_.
int32_t TBatchRenderer::TBatch::TaskCount(int32_t stage) const {
    const int32_t threadCount = renderer_.pool_.ThreadCount();
    switch (stage) {
        case 0: {
            const auto count = static_cast<int32_t>(receptions_.size());
            return std::min(count, threadCount * kRunsPerThread);
        }
        case 1:
            return 1;
        case 2:
            // Rounds up, so 10 arrivals in runs of 4 make 3 tasks. With full-band kernels byPhase_
            // is empty and the stage has no tasks.
            return (static_cast<int32_t>(byPhase_.size()) + runLength_ - 1) / runLength_;
        default:
            return static_cast<int32_t>(rangeEdges_.size()) - 1;
    }
}

void TBatchRenderer::TBatch::RunTask(int32_t stage, int32_t task) {
    switch (stage) {
        case 0:
            ExpandReceptions(task);
            break;
        case 1:
            PlaceAndSort();
            break;
        case 2:
            RenderRun(task);
            break;
        default:
            AddRange(task);
            break;
    }
}

// Has no bounds check: it relies on Expand delivering no more arrivals than ArrivalCount
// announced, or it would run into the slots of the next reception.
class TBatchRenderer::TSlotWriter final : public TArrivalSink {
  public:
    explicit TSlotWriter(TQueuedArrival* next) : next_(next) {}
    void AddArrival(double timeSeconds, double amplitude, const double* bandGains, int32_t channel) override {
        (next_++)->Set(timeSeconds, amplitude, bandGains, channel);
    }

  private:
    TQueuedArrival* next_;
};

void TBatchRenderer::TBatch::ExpandReceptions(int32_t task) {
    const auto count = static_cast<int64_t>(receptions_.size());
    const int64_t tasks = TaskCount(0);
    // Neighbouring tasks share the same boundary formula, so no reception is missed or done twice:
    // 10 receptions over 4 tasks split at 0, 2, 5, 7 and 10.
    for (int64_t i = count * task / tasks; i < count * (task + 1) / tasks; ++i) {
        TSlotWriter writer(&arrivals_[receptions_[i].firstArrival]);
        renderer_.reception_->Expand(receptions_[i].record, writer);
    }
}

void TBatchRenderer::TBatch::PlaceAndSort() {
    TImpulse& impulse = renderer_.impulse_;
    // Placing in order keeps the impulse's bookkeeping as if the arrivals came one by one.
    std::fill(phaseStart_.begin(), phaseStart_.end(), 0);
    int32_t placedCount = 0;
    firsts_.clear();
    for (TQueuedArrival& arrival : arrivals_) {
        arrival.placed = impulse.Place(arrival.timeSeconds, arrival.channel, arrival.bandGains, arrival.placement);
        if (arrival.placed) {
            // Counted one place further on, so that the running sum below turns the counts into
            // starting positions.
            ++phaseStart_[arrival.placement.phase + 1];
            ++placedCount;
            firsts_.push_back(arrival.placement.first);
        }
    }
    // Counting sort by phase: stable, so arrivals of one phase keep their order. Full-band kernels have no rows
    // to render: they are drawn when added.
    byPhase_.clear();
    if (!impulse.OctaveBands()) {
        for (int32_t phase = 0; phase < kPhaseSteps; ++phase) {
            phaseStart_[phase + 1] += phaseStart_[phase];
        }
        byPhase_.resize(placedCount);
        for (int32_t i = 0; i < Size(); ++i) {
            if (arrivals_[i].placed) {
                // The increment moves the phase's start on to its next free position. For arrivals
                // of phases 2, 0, 2 the starts are 0 for phase 0 and 1 for phase 2, which gives
                // byPhase_ = 1, 0, 2.
                byPhase_[phaseStart_[arrivals_[i].placement.phase]++] = i;
            }
        }
    }
    const int32_t threadCount = renderer_.pool_.ThreadCount();
    // Rounded up: 1000 placed arrivals on 4 threads give runs of 63 and 16 tasks. The minimum of 1
    // keeps TaskCount from dividing by zero when nothing was placed.
    runLength_ = std::max(1, (placedCount + threadCount * kRunsPerThread - 1) / (threadCount * kRunsPerThread));

    // Sample ranges holding about equally many kernel starts.
    const int32_t rangeCount = threadCount == 1 ? 1 : std::min(placedCount, threadCount * kRangesPerThread);
    rangeEdges_.assign(1, 0);
    auto from = firsts_.begin();
    for (int32_t range = 1; range < rangeCount; ++range) {
        const auto edge = firsts_.begin() + static_cast<int64_t>(placedCount) * range / rangeCount;
        // Elements before `edge` are now no larger than it, so the next search can start there
        // instead of sorting everything. Equal starts may give two equal edges; that range is
        // empty and AddRange skips it.
        std::nth_element(from, edge, firsts_.end());
        rangeEdges_.push_back(*edge);
        from = edge;
    }
    // The last range is open-ended, so it also takes the kernel tails that reach past the last
    // start.
    rangeEdges_.push_back(std::numeric_limits<int64_t>::max());
}

void TBatchRenderer::TBatch::RenderRun(int32_t task) {
    const TImpulse& impulse = renderer_.impulse_;
    const TKernelBlocks& blocks = impulse.KernelBlocks();
    const int32_t rowLength = blocks.RowLength();
    const int32_t end = std::min(static_cast<int32_t>(byPhase_.size()), (task + 1) * runLength_);
    simd::TRenderJob jobs[kJobsPerCall];
    for (int32_t i = task * runLength_; i < end;) {
        const int32_t phase = arrivals_[byPhase_[i]].placement.phase;
        int32_t jobCount = 0;
        // Ends at a change of phase or a full job array. The first pass always succeeds, so the
        // outer loop moves on.
        for (; i < end && jobCount < kJobsPerCall && arrivals_[byPhase_[i]].placement.phase == phase; ++i) {
            const int32_t index = byPhase_[i];
            const TQueuedArrival& arrival = arrivals_[index];
            // The row follows the arrival's index, not its sorted position, so that AddRange finds
            // it again in arrival order and no two tasks write the same row.
            jobs[jobCount++] = {impulse.WeightsOf(arrival.bandGains, arrival.amplitude), arrival.placement.fraction,
                                renderer_.rows_.Data() + static_cast<size_t>(index) * rowLength};
        }
        impulse.Kernels().render(blocks.Phase(phase), blocks.Phase(phase + 1), blocks.BlockCount(), jobs, jobCount,
                                 renderer_.streamRows_);
    }
}

// Each task walks the whole batch in arrival order but adds only samples in [low, high). So no two
// tasks write the same sample, and the order of floating-point additions does not depend on the
// number of threads.
void TBatchRenderer::TBatch::AddRange(int32_t task) {
    TImpulse& impulse = renderer_.impulse_;
    const int64_t low = rangeEdges_[task];
    const int64_t high = rangeEdges_[task + 1];
    const int64_t windowSize = impulse.WindowSize();
    const bool fullBand = impulse.OctaveBands();
    const size_t rowLength = fullBand ? 0 : static_cast<size_t>(impulse.KernelBlocks().RowLength());
    for (size_t i = 0; i < arrivals_.size(); ++i) {
        const TQueuedArrival& arrival = arrivals_[i];
        if (!arrival.placed) {
            continue;
        }
        const int64_t first = arrival.placement.first;
        const int64_t from = std::max(first, low);
        // A kernel crossing an edge is added in parts: with first 900, a window of 256 and a range
        // from 1000 to 2000, this task adds 1000 to 1155 and the range before adds the rest.
        const int64_t to = std::min(first + windowSize, high);
        if (from >= to) {
            continue;
        }
        if (fullBand) {
            impulse.AddFullBand(arrival.placement, arrival.amplitude, arrival.bandGains, from, to);
        } else {
            impulse.AddKernel(first, renderer_.rows_.Data() + i * rowLength, from, to);
        }
    }
}

}  // namespace kv
