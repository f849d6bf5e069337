#include "dsp/fractional_delay.h"

#include "dsp/fft.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kv {

void DesignFractionalDelay(double* taps, int32_t tapCount, double d) {
    constexpr double kPi = std::numbers::pi;
    const int32_t half = tapCount / 2;
    for (int32_t k = 0; k < tapCount; ++k) {
        const double x = kPi * ((k - half) + d);
        // Only d = 0 reaches x = 0, at the centre tap.
        taps[k] = x == 0.0 ? 1.0 : (0.5 + 0.5 * std::cos((k + d) * 2.0 * kPi / tapCount + kPi)) * std::sin(x) / x;
    }
}

// Overlap-save with 1024-point transforms: each block of 512 new samples is transformed together with the
// block before it, so the circular convolution's second half equals the linear one. The filter delays by
// half its length, so the first 256 outputs are dropped; the output then trails the input read position,
// which makes working in place safe.
void ShiftByFraction(double* samples, size_t sampleCount, double d) {
    constexpr int32_t kOrder = 10;
    constexpr size_t kBlock = 512;
    constexpr size_t kTransform = 2 * kBlock;
    static_assert(kFractionalDelayTaps == kBlock);

    const TFastFourierTransform fft(kOrder);
    double kernel[kTransform];
    DesignFractionalDelay(kernel, kFractionalDelayTaps, d);
    std::fill(kernel + kBlock, kernel + kTransform, 0.0);
    // The inverse transform leaves a factor n/2; folding its correction into the kernel saves a pass per block.
    fft.Scale(kernel, fft.InverseScale());
    fft.Forward(kernel);

    double previous[kBlock] = {};
    double work[kTransform];
    size_t skip = kBlock / 2;
    const double* input = samples;
    double* output = samples;
    size_t inputLeft = sampleCount;
    size_t outputLeft = sampleCount;
    while (outputLeft > 0) {
        const size_t taken = std::min(inputLeft, kBlock);
        std::copy(previous, previous + kBlock, work);
        std::copy(input, input + taken, previous);
        std::fill(previous + taken, previous + kBlock, 0.0);
        std::copy(previous, previous + kBlock, work + kBlock);

        fft.Forward(work);
        fft.MultiplySpectra(work, kernel);
        fft.Inverse(work);

        inputLeft -= taken;
        input += taken;
        const size_t produced = std::min(outputLeft, kBlock - skip);
        std::copy(work + kBlock + skip, work + kBlock + skip + produced, output);
        outputLeft -= produced;
        output += produced;
        skip = 0;
    }
}

}  // namespace kv
