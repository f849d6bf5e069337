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

TBatchRenderer::TBatchRenderer(TImpulse& impulse, TWorkerPool& pool)
    : impulse_(impulse),
      pool_(pool),
      rows_(static_cast<size_t>(kBatchCapacity) * impulse.KernelBlocks().RowLength(), TAlignedDoubles::kUnset),
      streamRows_(rows_.Count() > kCachedRowDoubles),
      batches_{TBatch(*this), TBatch(*this)} {}

TBatchRenderer::~TBatchRenderer() { pool_.Wait(); }

void TBatchRenderer::AddArrival(double timeSeconds, double amplitude, const double* bandGains, int32_t channel) {
    TPlacement placement;
    if (!impulse_.Place(timeSeconds, channel, placement)) {
        return;
    }
    TBatch& batch = batches_[filling_];
    batch.Add(placement, amplitude, bandGains);
    if (batch.Full()) {
        Submit();
    }
}

void TBatchRenderer::Flush() {
    if (!batches_[filling_].Empty()) {
        Submit();
    }
    pool_.Wait();
}

void TBatchRenderer::Submit() {
    // The other batch, and with it the rows, must be done before this one starts.
    pool_.Wait();
    TBatch& batch = batches_[filling_];
    batch.Prepare(pool_.ThreadCount());
    pool_.Start(batch);
    filling_ = 1 - filling_;
    batches_[filling_].Clear();
}

TBatchRenderer::TBatch::TBatch(TBatchRenderer& renderer) : renderer_(renderer), phaseStart_(kPhaseSteps, 0) {
    arrivals_.reserve(kBatchCapacity);
    byPhase_.reserve(kBatchCapacity);
}

void TBatchRenderer::TBatch::Add(const TPlacement& placement, double amplitude, const double* bandGains) {
    TQueuedArrival& arrival = arrivals_.emplace_back();
    arrival.placement = placement;
    arrival.amplitude = amplitude;
    std::copy(bandGains, bandGains + kBandCount, arrival.bandGains);
    ++phaseStart_[placement.phase];
}

void TBatchRenderer::TBatch::Clear() {
    arrivals_.clear();
    std::fill(phaseStart_.begin(), phaseStart_.end(), 0);
}

void TBatchRenderer::TBatch::Prepare(int32_t threadCount) {
    const int32_t count = static_cast<int32_t>(arrivals_.size());
    // Counting sort by phase: stable, so arrivals of one phase keep their order.
    int32_t start = 0;
    for (int32_t& phaseCount : phaseStart_) {
        const int32_t arrivalsOfPhase = phaseCount;
        phaseCount = start;
        start += arrivalsOfPhase;
    }
    byPhase_.resize(count);
    for (int32_t i = 0; i < count; ++i) {
        byPhase_[phaseStart_[arrivals_[i].placement.phase]++] = i;
    }
    runLength_ = std::max(1, (count + threadCount * kRunsPerThread - 1) / (threadCount * kRunsPerThread));

    // Sample ranges holding about equally many kernel starts.
    const int32_t rangeCount = threadCount == 1 ? 1 : std::min(count, threadCount * kRangesPerThread);
    std::vector<int64_t> firsts(count);
    for (int32_t i = 0; i < count; ++i) {
        firsts[i] = arrivals_[i].placement.first;
    }
    rangeEdges_.assign(1, 0);
    auto from = firsts.begin();
    for (int32_t range = 1; range < rangeCount; ++range) {
        const auto edge = firsts.begin() + static_cast<int64_t>(count) * range / rangeCount;
        std::nth_element(from, edge, firsts.end());
        rangeEdges_.push_back(*edge);
        from = edge;
    }
    rangeEdges_.push_back(std::numeric_limits<int64_t>::max());
}

int32_t TBatchRenderer::TBatch::TaskCount(int32_t stage) const {
    if (stage == 0) {
        return (static_cast<int32_t>(arrivals_.size()) + runLength_ - 1) / runLength_;
    }
    return static_cast<int32_t>(rangeEdges_.size()) - 1;
}

void TBatchRenderer::TBatch::RunTask(int32_t stage, int32_t task) {
    if (stage == 0) {
        RenderRun(task);
    } else {
        AddRange(task);
    }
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
        for (; i < end && jobCount < kJobsPerCall && arrivals_[byPhase_[i]].placement.phase == phase; ++i) {
            const int32_t index = byPhase_[i];
            const TQueuedArrival& arrival = arrivals_[index];
            jobs[jobCount++] = {ArrivalWeights(impulse.BandSegments(), arrival.bandGains, arrival.amplitude),
                                arrival.placement.fraction,
                                renderer_.rows_.Data() + static_cast<size_t>(index) * rowLength};
        }
        impulse.Kernels().render(blocks.Phase(phase), blocks.Phase(phase + 1), blocks.BlockCount(), jobs, jobCount,
                                 renderer_.streamRows_);
    }
}

void TBatchRenderer::TBatch::AddRange(int32_t task) {
    TImpulse& impulse = renderer_.impulse_;
    const int64_t low = rangeEdges_[task];
    const int64_t high = rangeEdges_[task + 1];
    const int64_t windowSize = impulse.WindowSize();
    const int32_t rowLength = impulse.KernelBlocks().RowLength();
    double* samples = impulse.Channel(0);
    for (size_t i = 0; i < arrivals_.size(); ++i) {
        const int64_t first = arrivals_[i].placement.first;
        const int64_t from = std::max(first, low);
        const int64_t to = std::min(first + windowSize, high);
        if (from < to) {
            AddRow(samples + from, renderer_.rows_.Data() + i * rowLength + (from - first),
                   static_cast<int32_t>(to - from));
        }
    }
}

}  // namespace kv
