#include "impulse/kernel_table.h"

#include "core/error.h"
#include "core/worker_pool.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>
#include <numbers>
#include <tuple>
#include <vector>

namespace kv {

TBandSegments MakeBandSegments(int32_t sampleRate, const std::array<double, kBandCount>& bandFrequency) {
    TBandSegments segments;
    for (int j = 0; j < kBandSegmentCount; ++j) {
        TBandSegment& segment = segments[j];
        segment.low = 2.0 * bandFrequency[j] / sampleRate;
        segment.high = 2.0 * bandFrequency[j + 1] / sampleRate;
        segment.invWidth = 1.0 / (segment.low - segment.high);
    }
    return segments;
}

int32_t ValidWindowSize(int32_t windowSize) {
    // The editor offers 10 to 600 taps; far larger sizes only come from damaged files and would overflow the
    // table's size long before memory runs out.
    constexpr int32_t kMaxWindowSize = 1 << 16;
    if (windowSize < 2 || windowSize > kMaxWindowSize) {
        Fail("Invalid window size %d", windowSize);
    }
    return windowSize;
}

double WindowFunction(int32_t windowType, double x, double w) {
    switch (windowType) {
        case 1: {
            const double c = std::cos(0.5 * x * w);
            return c * c;
        }
        case 2: {
            const double c = std::cos(0.5 * x * w);
            const double c2 = c * c;
            return c2 * c2;
        }
        case 3:
            return 0.42 + 0.5 * std::cos(x * w) + 0.08 * std::cos(2.0 * x * w);
        case 4:
            return 0.5 + 0.5 * std::cos(x * w);
        case 5:
            return 0.54 + 0.46 * std::cos(x * w);
        default:
            return std::cos(0.5 * x * w);
    }
}

void EvaluateTap(TKernelTap& tap, double x, int32_t windowType, double w, const TBandSegments& segments) {
    tap.v[kWindowIndex] = WindowFunction(windowType, x, w);
    const double topLow = segments[kBandSegmentCount - 1].high;
    if (std::fabs(x) < 1e-8) {
        // Limits at x = 0: the integrals of nu and of 1.
        for (int j = 0; j < kBandSegmentCount; ++j) {
            const TBandSegment& segment = segments[j];
            tap.v[RampIndex(j)] = 0.5 * (segment.high * segment.high - segment.low * segment.low);
            tap.v[FlatIndex(j)] = segment.high - segment.low;
        }
        tap.v[kTopIndex] = 1.0 - topLow;
        return;
    }
    // Integral of nu*cos(nu*x) is (nu*x*sin(nu*x) + cos(nu*x)) / x^2; of cos(nu*x) it is sin(nu*x) / x.
    const double invX = 1.0 / x;
    const double invX2 = invX * invX;
    for (int j = 0; j < kBandSegmentCount; ++j) {
        const double a = segments[j].low * x;
        const double b = segments[j].high * x;
        const double sinA = std::sin(a);
        const double sinB = std::sin(b);
        tap.v[RampIndex(j)] = (b * sinB + std::cos(b) - std::cos(a) - a * sinA) * invX2;
        tap.v[FlatIndex(j)] = (sinB - sinA) * invX;
    }
    tap.v[kTopIndex] = (std::sin(x) - std::sin(topLow * x)) * invX;
}

double TapOffset(int32_t phase, int32_t tap, int32_t halfWindow) {
    constexpr double kPhaseStep = 1.0 / kPhaseSteps;
    return ((tap + phase * kPhaseStep) - halfWindow) * std::numbers::pi;
}

namespace {

// The TKernelTap value index of each block field.
constexpr int ComponentOf(int32_t field) {
    if (field == simd::kTopField) {
        return kTopIndex;
    }
    if (field == simd::kWindowField) {
        return kWindowIndex;
    }
    return field % 2 == 0 ? RampIndex(field / 2) : FlatIndex(field / 2);
}

// Where tap `tap` of a kernel of `windowSize` taps lies within a phase: its block, and its lane there.
struct TBlockPlace {
    int32_t block;
    int32_t lane;
};
TBlockPlace PlaceOfTap(int32_t tap, int32_t windowSize) {
    const int32_t sample = windowSize - 1 - tap;
    return {sample / simd::kMaxLanes, sample % simd::kMaxLanes};
}

// Phases evaluated per task when a pool builds the table.
constexpr int32_t kPhasesPerTask = 16;

class TBuildJob final : public TWorkerPool::TJob {
  public:
    explicit TBuildJob(const std::function<void(int32_t)>& evaluate) : evaluate_(evaluate) {}
    int32_t StageCount() const override { return 1; }
    int32_t TaskCount(int32_t) const override { return (kPhaseCount + kPhasesPerTask - 1) / kPhasesPerTask; }
    void RunTask(int32_t, int32_t task) override {
        for (int32_t s = task * kPhasesPerTask; s < std::min(kPhaseCount, (task + 1) * kPhasesPerTask); ++s) {
            evaluate_(s);
        }
    }

  private:
    const std::function<void(int32_t)>& evaluate_;
};

}  // namespace

TKernelBlocks::TKernelBlocks(int32_t windowType, int32_t windowSize, int32_t sampleRate,
                             const std::array<double, kBandCount>& bandFrequency, TWorkerPool* pool,
                             const std::function<bool()>& cancelled)
    : windowSize_(ValidWindowSize(windowSize)),
      windowType_(windowType),
      blockCount_((windowSize + simd::kMaxLanes - 1) / simd::kMaxLanes),
      segments_(MakeBandSegments(sampleRate, bandFrequency)),
      // Every value is written once below (the padding of the last block is cleared first), so the table is
      // not cleared beforehand.
      blocks_(static_cast<size_t>(kPhaseCount) * blockCount_ * simd::kBlockDoubles, TAlignedDoubles::kUnset) {
    const std::function<void(int32_t)> evaluate = [this, &cancelled](int32_t phase) {
        if (!cancelled || !cancelled()) {
            EvaluatePhase(phase);
        }
    };
    if (pool != nullptr) {
        TBuildJob job(evaluate);
        pool->Run(job);
    } else {
        for (int32_t s = 0; s < kPhaseCount; ++s) {
            EvaluatePhase(s);
        }
    }
}

void TKernelBlocks::EvaluatePhase(int32_t phase) {
    const int32_t halfWindow = windowSize_ / 2;
    const double w = 1.0 / halfWindow;
    double* blocks = blocks_.Data() + static_cast<size_t>(phase) * blockCount_ * simd::kBlockDoubles;
    std::fill_n(blocks + static_cast<size_t>(blockCount_ - 1) * simd::kBlockDoubles, simd::kBlockDoubles, 0.0);
    TKernelTap tap;
    for (int32_t k = 0; k < windowSize_; ++k) {
        EvaluateTap(tap, TapOffset(phase, k, halfWindow), windowType_, w, segments_);
        const TBlockPlace place = PlaceOfTap(k, windowSize_);
        double* block = blocks + static_cast<size_t>(place.block) * simd::kBlockDoubles + place.lane;
        for (int32_t field = 0; field < simd::kBlockFields; ++field) {
            block[field * simd::kMaxLanes] = tap.v[ComponentOf(field)];
        }
    }
}

TFullBandKernels::TFullBandKernels(int32_t windowType, int32_t windowSize, int32_t sampleRate,
                                   const std::array<double, kBandCount>& bandFrequency,
                                   const std::function<bool()>& cancelled)
    : windowSize_(ValidWindowSize(windowSize)),
      rowLength_((windowSize + simd::kMaxLanes - 1) / simd::kMaxLanes * simd::kMaxLanes),
      values_(static_cast<size_t>(kPhaseCount) * rowLength_, TAlignedDoubles::kUnset) {
    const int32_t halfWindow = windowSize / 2;
    const double w = 1.0 / halfWindow;
    const double lowest = MakeBandSegments(sampleRate, bandFrequency)[0].low;
    for (int32_t phase = 0; phase < kPhaseCount && !(cancelled && cancelled()); ++phase) {
        // sin x at x = (k - H) pi + phase pi / 512 is that of the phase alone, its sign alternating with k;
        // taken from the nearer end of the half period, so that it is exactly zero at both ends.
        const double phaseSine = std::sin(std::min(phase, kPhaseSteps - phase) * (std::numbers::pi / kPhaseSteps));
        double* row = values_.Data() + static_cast<size_t>(phase) * rowLength_;
        std::fill(row + windowSize, row + rowLength_, 0.0);
        for (int32_t k = 0; k < windowSize; ++k) {
            const double x = TapOffset(phase, k, halfWindow);
            const double sine = (k - halfWindow) % 2 == 0 ? phaseSine : -phaseSine;
            const double lowSine = lowest > 0.0 ? std::sin(lowest * x) : 0.0;
            const double integral = std::fabs(x) < 1e-8 ? 1.0 - lowest : (sine - lowSine) / x;
            row[windowSize - 1 - k] = WindowFunction(windowType, x, w) * integral;
        }
    }
}

namespace {

// The settings a table depends on.
using TTableKey = std::tuple<int32_t, int32_t, int32_t, std::array<double, kBandCount>>;

// Tables of recent settings: runs share the ones in use, and the latest kCachedTables stay for the next run.
template <class TTable>
class TTableCache {
  public:
    template <class TBuild>
    std::shared_ptr<const TTable> Get(const TTableKey& key, const TBuild& build) {
        const std::lock_guard lock(mutex_);
        for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
            if (entry->first == key) {
                std::rotate(entries_.begin(), entry, entry + 1);
                return entries_.front().second;
            }
        }
        std::shared_ptr<const TTable> table = build();
        if (table) {
            entries_.insert(entries_.begin(), {key, table});
            if (entries_.size() > kCachedTables) {
                entries_.pop_back();
            }
        }
        return table;
    }

  private:
    static constexpr size_t kCachedTables = 2;
    std::mutex mutex_;  // held while a table is built: a second run with the same settings waits for it
    std::vector<std::pair<TTableKey, std::shared_ptr<const TTable>>> entries_;
};

// The table of `key` from its cache, built from `arguments` and `cancelled` when missing; none when cancelled.
template <class TTable, class... TArguments>
std::shared_ptr<const TTable> SharedTable(const TTableKey& key, const std::function<bool()>& cancelled,
                                          const TArguments&... arguments) {
    static TTableCache<TTable> cache;
    return cache.Get(key, [&]() -> std::shared_ptr<const TTable> {
        auto table = std::make_shared<const TTable>(arguments..., cancelled);
        return cancelled && cancelled() ? nullptr : table;
    });
}

}  // namespace

TKernelTables SharedKernelTables(const TOptions& options, bool octaveBands, TWorkerPool* pool,
                                 const std::function<bool()>& cancelled) {
    const TTableKey key{options.windowType, ValidWindowSize(options.windowSize), options.sampleRate,
                        options.bandFrequency};
    TKernelTables tables;
    if (octaveBands) {
        tables.fullBand = SharedTable<TFullBandKernels>(key, cancelled, options.windowType, options.windowSize,
                                                        options.sampleRate, options.bandFrequency);
    } else {
        tables.blocks = SharedTable<TKernelBlocks>(key, cancelled, options.windowType, options.windowSize,
                                                   options.sampleRate, options.bandFrequency, pool);
    }
    return tables;
}

}  // namespace kv
