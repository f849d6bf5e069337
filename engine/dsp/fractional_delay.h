// Moving a signal earlier by a fraction of a sample: a windowed-sinc fractional-delay filter applied by
// FFT block convolution (overlap-save).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kv {

// Taps of the filter length used by ShiftByFraction.
inline constexpr int32_t kFractionalDelayTaps = 512;

// Fills `tapCount` taps (even) with a sinc centred on tap tapCount/2 - d under a Hann window of the same
// length and centre; convolved with a signal, the filter's output at i + tapCount/2 is the band-limited
// value of the signal at i + d.
void DesignFractionalDelay(double* taps, int32_t tapCount, double d);

// Advances `sampleCount` samples in place by d samples (0 < d < 1): afterwards sample i holds the
// band-limited value of the old signal at i + d, with the signal taken as zero outside 0..sampleCount-1.
// Within 256 samples of either end the result tapers because of those zeros.
void ShiftByFraction(double* samples, size_t sampleCount, double d);

}  // namespace kv
