// The band-shaped kernel table: every arrival is rendered as a windowed kernel whose spectrum follows the
// arrival's eight band gains. Any such kernel is a weighted sum of a few basis functions (per band segment the
// integrals of nu*cos(nu*x) and cos(nu*x), plus the region above the last band), so those are tabulated once
// per run on a 1/512-sample grid and rendering needs no trigonometry at all.
//
// Frequencies are normalised so that 1.0 is half the sampling rate (nu = 2F / sampleRate); x is an offset from
// the kernel centre in radians, x = pi * offset in samples.
#pragma once

#include "core/aligned_buffer.h"
#include "model/design_model.h"
#include "simd/kernels.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace kv {

class TWorkerPool;

// One segment between consecutive band frequencies, normalised.
struct TBandSegment {
    double low;
    double high;
    double invWidth;  // 1 / (low - high), negative
};

inline constexpr int kBandSegmentCount = kBandCount - 1;
using TBandSegments = std::array<TBandSegment, kBandSegmentCount>;

// Sub-sample phases: phase s holds the kernel shifted by s/512 of a sample; phase 512 (a whole sample) only
// ends the interpolation interval of phase 511.
inline constexpr int32_t kPhaseSteps = 512;
inline constexpr int32_t kPhaseCount = kPhaseSteps + 1;

// One tap of one phase: every basis component as a (value, slope) pair, the slope being the change of the
// value towards the next phase. One 256-byte record is all that rendering reads per tap.
inline constexpr int kTapDoubles = 32;
struct TKernelTap {
    double v[kTapDoubles];
};

constexpr int RampIndex(int segment) { return 4 * segment; }      // integral of nu*cos(nu*x) over segment
constexpr int FlatIndex(int segment) { return 4 * segment + 2; }  // integral of cos(nu*x) over segment
inline constexpr int kWindowIndex = 28;                           // window value at x
inline constexpr int kTopIndex = 30;                              // integral of cos(nu*x) from last band to 1
inline constexpr int kSlopeOffset = 1;                            // slope sits right after its value

// The seven normalised segments between the band frequencies at `sampleRate`.
TBandSegments MakeBandSegments(int32_t sampleRate, const std::array<double, kBandCount>& bandFrequency);

// `windowSize` itself; fails with "Invalid window size %d" unless the kernel has at least two taps (a half
// window of zero taps leaves the window undefined) and at most 65536.
int32_t ValidWindowSize(int32_t windowSize);

// The window of `windowType` at x, w = 1 / (half window in samples): 0 Cos, 1 Cos^2, 2 Cos^4, 3 Blackman,
// 4 Hanning, 5 Hamming; any other type is Cos. All are 1 at the centre.
double WindowFunction(int32_t windowType, double x, double w);

// Fills the values (not the slopes) of every component of `tap` for offset x. At |x| < 1e-8 the integrals take
// their limits at x = 0.
void EvaluateTap(TKernelTap& tap, double x, int32_t windowType, double w, const TBandSegments& segments);

// The offset in radians of tap `tap` of phase `phase` from the kernel centre: ((tap + phase / 512) - H) pi.
double TapOffset(int32_t phase, int32_t tap, int32_t halfWindow);

// The same table laid out for vector rendering, values only. Each phase is a run of blocks; a block holds
// simd::kMaxLanes consecutive output samples of a kernel (lane i of block b is sample 8b + i, read from tap
// N - 1 - (8b + i), so the taps are stored reversed) with each component in its own run of lanes
// (simd::RampField and so on). Samples past the kernel's end are zero. Slopes are not stored: rendering forms
// them as next phase's value minus this phase's, the very subtraction that a record-per-tap table would store,
// so the table is half as large and each phase's blocks are read together with its neighbour's.
class TKernelBlocks {
  public:
    // Fails on a window size below 2 before allocating anything; an allocation failure throws std::bad_alloc.
    // With a pool, the phases are evaluated on its threads. Once `cancelled` (when given) says yes, the phases
    // left are not evaluated: the table is then unusable.
    TKernelBlocks(int32_t windowType, int32_t windowSize, int32_t sampleRate,
                  const std::array<double, kBandCount>& bandFrequency, TWorkerPool* pool = nullptr,
                  const std::function<bool()>& cancelled = {});

    int32_t WindowSize() const { return windowSize_; }
    // Blocks per phase, and doubles of a rendered kernel (whole blocks).
    int32_t BlockCount() const { return blockCount_; }
    int32_t RowLength() const { return blockCount_ * simd::kMaxLanes; }
    const TBandSegments& Segments() const { return segments_; }
    const double* Phase(int32_t phase) const {
        return blocks_.Data() + static_cast<size_t>(phase) * blockCount_ * simd::kBlockDoubles;
    }

  private:
    void EvaluatePhase(int32_t phase);

    int32_t windowSize_;
    int32_t windowType_;
    int32_t blockCount_;
    TBandSegments segments_;
    TAlignedDoubles blocks_;
};

// The kernel of an arrival whose spectrum is flat over the bands, pre-summed: w(x) (sin x - sin(nu0 x)) / x,
// nu0 being the lowest band frequency. The octave-band impulse draws every arrival with it (the band gains are
// applied where the kernel is added), so one value per tap is all it reads. Each phase is a row of RowLength()
// doubles in output order (sample q is tap N - 1 - q), zero past the kernel's end.
class TFullBandKernels {
  public:
    // Fails on a window size below 2 before allocating anything. Once `cancelled` (when given) says yes, the
    // phases left are not evaluated: the table is then unusable.
    TFullBandKernels(int32_t windowType, int32_t windowSize, int32_t sampleRate,
                     const std::array<double, kBandCount>& bandFrequency, const std::function<bool()>& cancelled = {});

    int32_t WindowSize() const { return windowSize_; }
    int32_t RowLength() const { return rowLength_; }
    const double* Phase(int32_t phase) const { return values_.Data() + static_cast<size_t>(phase) * rowLength_; }

  private:
    int32_t windowSize_;
    int32_t rowLength_;
    TAlignedDoubles values_;
};

// The kernels an impulse renders with: the band-shaped blocks, or in octave band mode the full-band kernels.
// Tables depend only on the window and the band frequencies, so one process builds each once and every run
// with the same settings shares it (the latest few stay cached when no run holds them).
struct TKernelTables {
    std::shared_ptr<const TKernelBlocks> blocks;
    std::shared_ptr<const TFullBandKernels> fullBand;
};

// The tables for `options` (full-band ones with `octaveBands`), built on `pool` when they are not cached.
// `cancelled` (when given) is read while a table is built; the result is empty when it said yes.
TKernelTables SharedKernelTables(const TOptions& options, bool octaveBands, TWorkerPool* pool = nullptr,
                                 const std::function<bool()>& cancelled = {});

}  // namespace kv
