#include "reference/reference_kernels.h"

namespace kv {

TKernelTable::TKernelTable(int32_t windowType, int32_t windowSize, int32_t sampleRate,
                           const std::array<double, kBandCount>& bandFrequency)
    : windowSize_(ValidWindowSize(windowSize)),
      segments_(MakeBandSegments(sampleRate, bandFrequency)),
      taps_(std::make_unique_for_overwrite<TKernelTap[]>(static_cast<size_t>(kPhaseCount) * windowSize)) {
    const int32_t halfWindow = windowSize / 2;
    const double w = 1.0 / halfWindow;
    for (int32_t s = 0; s < kPhaseCount; ++s) {
        TKernelTap* phase = taps_.get() + static_cast<size_t>(s) * windowSize;
        for (int32_t k = 0; k < windowSize; ++k) {
            EvaluateTap(phase[k], TapOffset(s, k, halfWindow), windowType, w, segments_);
            if (s > 0) {
                TKernelTap& previous = phase[k - windowSize];
                for (int c = 0; c < kTapDoubles; c += 2) {
                    previous.v[c + kSlopeOffset] = phase[k].v[c] - previous.v[c];
                }
            }
        }
    }
    // Phase 512 only ends phase 511's interval; its slopes are never read but are kept defined.
    TKernelTap* last = taps_.get() + static_cast<size_t>(kPhaseSteps) * windowSize;
    for (int32_t k = 0; k < windowSize; ++k) {
        for (int c = 0; c < kTapDoubles; c += 2) {
            last[k].v[c + kSlopeOffset] = 0.0;
        }
    }
}

void AddArrivalReference(TImpulse& impulse, const TKernelTable& table, double timeSeconds, double amplitude,
                         const double* bandGains, int32_t channel) {
    TPlacement placement;
    if (!impulse.Place(timeSeconds, channel, bandGains, placement)) {
        return;
    }
    const int32_t windowSize = table.WindowSize();
    const double r = placement.fraction;
    const simd::TArrivalWeights weights = ArrivalWeights(table.Segments(), bandGains, amplitude);
    // Tap k of a phase lies at offset k - H + phase/512 from the centre; sample start + q is at the mirrored
    // offset, so the table runs backwards from its last tap while the buffer runs forwards.
    const TKernelTap* tap = table.Phase(placement.phase) + (windowSize - 1);
    double* out = impulse.Channel(0) + placement.first;
    for (int32_t q = 0; q < windowSize; ++q, --tap) {
        const double* v = tap->v;
        double sum = 0.0;
        for (int j = 0; j < kBandSegmentCount; ++j) {
            const double ramp = v[RampIndex(j)] + r * v[RampIndex(j) + kSlopeOffset];
            const double flat = v[FlatIndex(j)] + r * v[FlatIndex(j) + kSlopeOffset];
            sum += weights.ramp[j] * ramp + weights.flat[j] * flat;
        }
        sum += weights.top * (v[kTopIndex] + r * v[kTopIndex + kSlopeOffset]);
        out[q] += (v[kWindowIndex] + r * v[kWindowIndex + kSlopeOffset]) * sum;
    }
}

}  // namespace kv
