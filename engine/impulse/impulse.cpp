#include "impulse/impulse.h"

#include "core/error.h"
#include "dsp/octave_bands_merge.h"

#include <algorithm>
#include <limits>
#include <new>
#include <optional>
#include <utility>

namespace kv {
namespace {

inline constexpr int32_t kPreSilenceSamples = 512;

// maxTime * sampleRate rounded towards zero, plus one. Fails unless that is a non-negative span whose buffers stay
// addressable with 32-bit sample indices, so a design file cannot make the index arithmetic overflow.
int32_t MaxSamplesFor(const TOptions& options, int32_t halfWindow, int32_t leadIn) {
    const double span = options.maxTime * options.sampleRate;
    const double limit = static_cast<double>(std::numeric_limits<int32_t>::max()) - 1.0 - 3.0 * halfWindow - leadIn;
    if (!(span >= 0.0 && span < limit)) {
        Fail("Invalid impulse length %g s", options.maxTime);
    }
    return static_cast<int32_t>(span) + 1;
}

double* ZeroedDoubles(size_t count) {
    auto* block = static_cast<double*>(std::calloc(count, sizeof(double)));
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

}  // namespace

simd::TArrivalWeights ArrivalWeights(const TBandSegments& segments, const double* g, double amplitude) {
    static_assert(simd::kSegmentCount == kBandSegmentCount);
    simd::TArrivalWeights weights;
    for (int j = 0; j < kBandSegmentCount; ++j) {
        const TBandSegment& segment = segments[j];
        weights.ramp[j] = (g[j] - g[j + 1]) * segment.invWidth * amplitude;
        weights.flat[j] = (segment.low * g[j + 1] - segment.high * g[j]) * segment.invWidth * amplitude;
    }
    weights.top = g[kBandCount - 1] * amplitude;
    return weights;
}

void AddRow(double* __restrict out, const double* __restrict row, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        out[i] += row[i];
    }
}

TImpulse::TImpulse(const TOptions& options, ESimdLevel simd, TWorkerPool* pool, bool octaveBands, TKernelTables tables)
    : sampleRate_(options.sampleRate),
      windowSize_(ValidWindowSize(options.windowSize)),
      leadIn_(options.preSilence != 0 ? kPreSilenceSamples : 0),
      halfWindow_(windowSize_ / 2),
      maxSamples_(MaxSamplesFor(options, halfWindow_, leadIn_)),
      // maxSamples + 3H + leadIn for the even sizes the editor offers; one more for odd ones, so that logical
      // index WrittenEnd() (read when the impulse is finished) stays inside the buffer.
      bufferLength_(maxSamples_ + windowSize_ + halfWindow_ + leadIn_),
      channelBlock_(ZeroedDoubles(static_cast<size_t>(kChannelCount) * bufferLength_)),
      tables_(tables.blocks || tables.fullBand ? std::move(tables) : SharedKernelTables(options, octaveBands, pool)),
      kernels_(KernelsFor(simd)),
      row_(octaveBands ? 0 : static_cast<size_t>(tables_.blocks->RowLength()), TAlignedDoubles::kUnset) {
    if (octaveBands) {
        bandBlock_.reset(ZeroedDoubles(static_cast<size_t>(kOctaveCount) * kChannelCount * bufferLength_));
    }
}

simd::TArrivalWeights TImpulse::WeightsOf(const double* bandGains, double amplitude) const {
    return ArrivalWeights(KernelBlocks().Segments(), bandGains, amplitude);
}

void TImpulse::AddKernel(int64_t first, const double* row, int64_t from, int64_t to) {
    AddRow(channelBlock_.get() + from, row + (from - first), static_cast<int32_t>(to - from));
}

void TImpulse::AddFullBand(const TPlacement& placement, double amplitude, const double* bandGains, int64_t from,
                           int64_t to) {
    static_assert(kOctaveCount <= simd::kMaxFullBandOutputs);
    double* outs[kOctaveCount];
    double weights[kOctaveCount];
    int32_t count = 1;
    if (placement.flat) {
        outs[0] = channelBlock_.get() + placement.first;
        weights[0] = amplitude * bandGains[0];
    } else {
        const size_t bandStride = static_cast<size_t>(kChannelCount) * bufferLength_;
        for (int band = 0; band < kOctaveCount; ++band) {
            outs[band] = bandBlock_.get() + band * bandStride + placement.first;
            weights[band] = amplitude * bandGains[band];
        }
        count = kOctaveCount;
    }
    const TFullBandKernels& kernels = *tables_.fullBand;
    kernels_.addFullBand(kernels.Phase(placement.phase), kernels.Phase(placement.phase + 1), placement.fraction,
                         static_cast<int32_t>(from - placement.first), static_cast<int32_t>(to - placement.first), outs,
                         weights, count);
}

bool TImpulse::MergeOctaveBands(const std::function<bool()>& cancelled) {
    if (!OctaveBands() || bandBlock_ == nullptr) {
        return true;
    }
    const size_t bandStride = static_cast<size_t>(kChannelCount) * bufferLength_;
    std::optional<TOctaveBandMerger> merger;
    for (int32_t channel = 0; channel < kChannelCount; ++channel) {
        if (!bandsUsed_[channel]) {
            continue;
        }
        if (!merger) {
            merger.emplace(bufferLength_, sampleRate_);
        }
        const double* bands[kOctaveCount];
        for (int band = 0; band < kOctaveCount; ++band) {
            bands[band] = bandBlock_.get() + band * bandStride + static_cast<size_t>(channel) * bufferLength_;
        }
        if (!merger->Merge(bands, Channel(channel), cancelled)) {
            return false;
        }
    }
    bandBlock_.reset();
    return true;
}

bool TImpulse::Place(double timeSeconds, int32_t channel, const double* bandGains, TPlacement& placement) {
    if (!(timeSeconds >= 0.0)) {
        return false;
    }
    const double position = timeSeconds * sampleRate_;
    // start = leadIn + whole(position) - H + 1 reaches maxSamples exactly when position reaches this limit;
    // testing before truncating keeps far-off times from overflowing the index.
    if (!(position < static_cast<double>(maxSamples_ - leadIn_ + halfWindow_ - 1))) {
        return false;
    }
    const int32_t whole = static_cast<int32_t>(position);
    const int32_t start = leadIn_ + whole - halfWindow_ + 1;
    if (start + windowSize_ > writtenEnd_) {
        writtenEnd_ = start + windowSize_;
    }
    // position - whole is exact, so the phase is at most 511.
    const double phasePosition = kPhaseSteps * (position - whole);
    placement.phase = static_cast<int32_t>(phasePosition);
    placement.fraction = phasePosition - placement.phase;
    placement.first = static_cast<int64_t>(channel) * bufferLength_ + (start + halfWindow_);
    placement.flat =
        !OctaveBands() || std::all_of(bandGains, bandGains + kOctaveCount, [&](double g) { return g == bandGains[0]; });
    if (!placement.flat) {
        bandsUsed_[channel] = true;
    }
    channelUsed_[channel] = true;
    ++arrivalCount_[channel];
    return true;
}

void TImpulse::AddArrival(double timeSeconds, double amplitude, const double* bandGains, int32_t channel) {
    TPlacement placement;
    if (!Place(timeSeconds, channel, bandGains, placement)) {
        return;
    }
    if (OctaveBands()) {
        AddFullBand(placement, amplitude, bandGains, placement.first, placement.first + windowSize_);
        return;
    }
    const TKernelBlocks& blocks = KernelBlocks();
    const simd::TRenderJob job{WeightsOf(bandGains, amplitude), placement.fraction, row_.Data()};
    kernels_.render(blocks.Phase(placement.phase), blocks.Phase(placement.phase + 1), blocks.BlockCount(), &job, 1,
                    false);
    AddKernel(placement.first, row_.Data(), placement.first, placement.first + windowSize_);
}

}  // namespace kv
