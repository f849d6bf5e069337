#include "impulse/impulse.h"

#include "core/error.h"
#include "dsp/octave_bands_merge.h"

#include <limits>
#include <new>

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

TImpulse::TImpulse(const TOptions& options, ESimdLevel simd, TWorkerPool* pool, bool octaveBands)
    : sampleRate_(options.sampleRate),
      leadIn_(options.preSilence != 0 ? kPreSilenceSamples : 0),
      halfWindow_(ValidWindowSize(options.windowSize) / 2),
      maxSamples_(MaxSamplesFor(options, halfWindow_, leadIn_)),
      // maxSamples + 3H + leadIn for the even sizes the editor offers; one more for odd ones, so that logical
      // index WrittenEnd() (read when the impulse is finished) stays inside the buffer.
      bufferLength_(maxSamples_ + options.windowSize + halfWindow_ + leadIn_),
      channelBlock_(ZeroedDoubles(static_cast<size_t>(kChannelCount) * bufferLength_)),
      kernelBlocks_(options.windowType, options.windowSize, options.sampleRate, options.bandFrequency, pool),
      kernels_(KernelsFor(simd)),
      row_(static_cast<size_t>(kernelBlocks_.RowLength()), TAlignedDoubles::kUnset) {
    if (octaveBands) {
        bandBlock_.reset(ZeroedDoubles(static_cast<size_t>(kOctaveCount) * kChannelCount * bufferLength_));
    }
}

simd::TArrivalWeights TImpulse::WeightsOf(const double* bandGains, double amplitude) const {
    static constexpr double kFullBand[kBandCount] = {1, 1, 1, 1, 1, 1, 1, 1};
    return ArrivalWeights(BandSegments(), OctaveBands() ? kFullBand : bandGains, amplitude);
}

void TImpulse::AddKernel(int64_t first, const double* row, const double* bandGains, int64_t from, int64_t to) {
    const auto count = static_cast<int32_t>(to - from);
    if (!OctaveBands()) {
        AddRow(channelBlock_.get() + from, row + (from - first), count);
        return;
    }
    const size_t bandStride = static_cast<size_t>(kChannelCount) * bufferLength_;
    for (int band = 0; band < kOctaveCount; ++band) {
        double* __restrict out = bandBlock_.get() + band * bandStride + from;
        const double* __restrict in = row + (from - first);
        const double gain = bandGains[band];
        for (int32_t i = 0; i < count; ++i) {
            out[i] += in[i] * gain;
        }
    }
}

void TImpulse::MergeOctaveBands() {
    if (!OctaveBands()) {
        return;
    }
    const size_t bandStride = static_cast<size_t>(kChannelCount) * bufferLength_;
    TOctaveBandMerger merger(bufferLength_, sampleRate_);
    for (int32_t channel = 0; channel < kChannelCount; ++channel) {
        if (!channelUsed_[channel]) {
            continue;
        }
        const double* bands[kOctaveCount];
        for (int band = 0; band < kOctaveCount; ++band) {
            bands[band] = bandBlock_.get() + band * bandStride + static_cast<size_t>(channel) * bufferLength_;
        }
        merger.Merge(bands, Channel(channel));
    }
    bandBlock_.reset();
}

bool TImpulse::Place(double timeSeconds, int32_t channel, TPlacement& placement) {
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
    const int32_t windowSize = WindowSize();
    if (start + windowSize > writtenEnd_) {
        writtenEnd_ = start + windowSize;
    }
    // position - whole is exact, so the phase is at most 511.
    const double phasePosition = kPhaseSteps * (position - whole);
    placement.phase = static_cast<int32_t>(phasePosition);
    placement.fraction = phasePosition - placement.phase;
    placement.first = static_cast<int64_t>(channel) * bufferLength_ + (start + halfWindow_);
    channelUsed_[channel] = true;
    ++arrivalCount_[channel];
    return true;
}

void TImpulse::AddArrival(double timeSeconds, double amplitude, const double* bandGains, int32_t channel) {
    TPlacement placement;
    if (!Place(timeSeconds, channel, placement)) {
        return;
    }
    const simd::TRenderJob job{WeightsOf(bandGains, amplitude), placement.fraction, row_.Data()};
    kernels_.render(kernelBlocks_.Phase(placement.phase), kernelBlocks_.Phase(placement.phase + 1),
                    kernelBlocks_.BlockCount(), &job, 1, false);
    AddKernel(placement.first, row_.Data(), bandGains, placement.first, placement.first + WindowSize());
}

}  // namespace kv
