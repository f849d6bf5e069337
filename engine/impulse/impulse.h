// The impulse accumulator: eight channel buffers into which every arrival at a recepting wall is rendered as a
// band-shaped kernel at its exact fractional sample time.
//
// Samples are addressed by a logical index; logical index leadIn is the instant the emitters fire, and index
// lambda stands for (lambda - leadIn) / sampleRate seconds. A kernel of N taps reaches H = N / 2 (rounded down)
// samples before its centre, so every buffer starts H samples early: logical index lambda is buffer index
// lambda + H.
#pragma once

#include "core/aligned_buffer.h"
#include "impulse/kernel_table.h"
#include "model/design_model.h"
#include "simd/simd.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>

namespace kv {

inline constexpr int kChannelCount = KV_MAX_CHANNELS;

// Where an accepted arrival lands: its first sample, as an index from the start of the channel block (channel
// c's buffer index i is c * BufferLength() + i), the phase of its kernel and the fraction towards the next.
struct TPlacement {
    int64_t first;
    int32_t phase;
    double fraction;
    bool flat;  // octave band mode: every band gain alike, so the kernel goes straight into the channel
};

// The weights of an arrival's basis components: on segment j the gain runs linearly from g[j] at `low` to
// g[j+1] at `high`, which is ramp * nu + flat; above the last band it stays at g[7]; all times `amplitude`.
simd::TArrivalWeights ArrivalWeights(const TBandSegments& segments, const double* bandGains, double amplitude);

// out[i] += row[i] for i below `count`: one addition per sample, so samples keep the order of the rows added.
void AddRow(double* __restrict out, const double* __restrict row, int32_t count);

class TImpulse {
  public:
    // Takes its sizes from `options`; renders with the kernels of `simd`, and builds its kernel table on the
    // threads of `pool` when one is given and the process has none for these settings yet. Fails with
    // "Invalid window size %d" or "Invalid impulse length %g s" before allocating anything; an allocation failure
    // throws std::bad_alloc.
    // With `octaveBands`, arrivals carry octave band amplitudes instead (63 Hz to 8 kHz): each is rendered as a
    // full-band kernel into one buffer per band, and MergeOctaveBands joins the bands into the channels; an
    // arrival with every band alike goes straight into its channel, which the joined bands are added to.
    // A caller that holds the tables for `options` already hands them in as `tables`.
    explicit TImpulse(const TOptions& options, ESimdLevel simd = SupportedSimdLevel(), TWorkerPool* pool = nullptr,
                      bool octaveBands = false, TKernelTables tables = {});
    TImpulse(const TImpulse&) = delete;
    TImpulse& operator=(const TImpulse&) = delete;

    // Renders one arrival into `channel` (0..7): a kernel centred on logical position leadIn + time *
    // sampleRate whose spectrum is `amplitude` times the piecewise-linear curve through the eight
    // `bandGains` (at the band frequencies, flat from the last one up); in octave band mode, `amplitude` times
    // a full-band kernel into each band's buffer, scaled by that band's entry of `bandGains`. Arrivals before
    // time 0 or starting at or beyond MaxSamples() are dropped.
    void AddArrival(double timeSeconds, double amplitude, const double* bandGains, int32_t channel);

    bool OctaveBands() const { return tables_.fullBand != nullptr; }
    // Band-shaped mode: the kernel weights of an arrival of `amplitude` and `bandGains`.
    simd::TArrivalWeights WeightsOf(const double* bandGains, double amplitude) const;
    // Band-shaped mode: adds a rendered kernel `row` of an arrival placed at `first` (a channel block index) to
    // the channel, over block indices from..to.
    void AddKernel(int64_t first, const double* row, int64_t from, int64_t to);
    // Octave band mode: draws the kernel of an arrival placed as `placement` over block indices from..to, into
    // its channel or into each band scaled by `bandGains`, all times `amplitude`.
    void AddFullBand(const TPlacement& placement, double amplitude, const double* bandGains, int64_t from, int64_t to);
    // Octave band mode: filters each band of every channel that has any to its octave and adds their sum to
    // the channel. Runs once, after the last arrival; returns false, leaving the impulse unfinished, once
    // `cancelled` (when given, read before each band) says yes.
    bool MergeOctaveBands(const std::function<bool()>& cancelled = {});

    // The bookkeeping of AddArrival without the rendering: false for a dropped arrival; otherwise marks the
    // channel (and in octave band mode its bands, unless the arrival's `bandGains` are all alike), raises
    // WrittenEnd() and tells where the kernel goes.
    bool Place(double timeSeconds, int32_t channel, const double* bandGains, TPlacement& placement);

    // Span in samples inside which arrivals may start.
    int32_t MaxSamples() const { return maxSamples_; }
    // One past the highest logical index any arrival touched; 0 before the first.
    int32_t WrittenEnd() const { return writtenEnd_; }
    // Samples before time zero: 512 with pre-silence, else 0.
    int32_t LeadIn() const { return leadIn_; }
    int32_t WindowSize() const { return windowSize_; }
    int32_t HalfWindow() const { return halfWindow_; }
    // Doubles per channel buffer.
    int32_t BufferLength() const { return bufferLength_; }
    // Channels 0 and 1 always count as used; others once an arrival reached them.
    bool ChannelUsed(int32_t channel) const { return channelUsed_[channel]; }
    // Arrivals placed in `channel` (those dropped outside the impulse do not count).
    int64_t ArrivalCount(int32_t channel) const { return arrivalCount_[channel]; }
    // Buffer index 0 of `channel`, that is logical index -HalfWindow().
    double* Channel(int32_t channel) { return channelBlock_.get() + static_cast<size_t>(channel) * bufferLength_; }
    const double* Channel(int32_t channel) const {
        return channelBlock_.get() + static_cast<size_t>(channel) * bufferLength_;
    }
    // Band-shaped mode only.
    const TKernelBlocks& KernelBlocks() const { return *tables_.blocks; }
    const simd::TKernels& Kernels() const { return kernels_; }

  private:
    int32_t sampleRate_;
    int32_t windowSize_;
    int32_t leadIn_;
    int32_t halfWindow_;
    int32_t maxSamples_;
    int32_t bufferLength_;
    int32_t writtenEnd_ = 0;
    std::array<bool, kChannelCount> channelUsed_{true, true};
    std::array<int64_t, kChannelCount> arrivalCount_{};
    std::array<bool, kChannelCount> bandsUsed_{};  // octave band mode: an arrival of unlike bands came
    // Zeroed by calloc: a block this large comes as fresh pages from the system, zero already, so no time goes
    // into clearing it, and pages no arrival touches are never faulted in.
    struct TFree {
        void operator()(double* block) const { std::free(block); }
    };
    std::unique_ptr<double, TFree> channelBlock_;
    std::unique_ptr<double, TFree> bandBlock_;  // octave band mode: per band, a block laid out as the channels
    TKernelTables tables_;
    const simd::TKernels& kernels_;
    TAlignedDoubles row_;  // band-shaped mode: the kernel of the arrival being added
};

}  // namespace kv
