#include "dsp/octave_bands_merge.h"

#include "dsp/fft.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace kv {
namespace {

constexpr double kCrossoverOctaves = 1.0 / 3.0;

// 1 well below the edge between bands `edge` and `edge` + 1, 0 well above, by a raised cosine in log frequency.
double BelowEdge(int edge, double hz) {
    const double edgeHz = kOctaveCentreHz[edge] * std::numbers::sqrt2;
    if (!(hz > 0.0)) {
        return 1.0;
    }
    const double x = std::clamp(std::log2(hz / edgeHz) / kCrossoverOctaves, -0.5, 0.5);
    return 0.5 * (1.0 + std::cos(std::numbers::pi * (x + 0.5)));
}

}  // namespace

double OctaveBandResponse(int band, double hz) {
    const double below = band < kOctaveCount - 1 ? BelowEdge(band, hz) : 1.0;
    const double above = band > 0 ? BelowEdge(band - 1, hz) : 0.0;
    return below - above;
}

void MergeOctaveBands(const double* const* bands, int32_t length, int32_t sampleRate, double* out) {
    // The crossovers ring for some tens of milliseconds on either side of a change between bands; a quarter
    // second of padding keeps that ringing from wrapping round.
    const int64_t needed = static_cast<int64_t>(length) + sampleRate / 4;
    int32_t order = 1;
    while ((int64_t{1} << order) < needed) {
        ++order;
    }
    const TFastFourierTransform fft(order);
    const int32_t size = fft.Size();
    std::vector<double> sum(static_cast<size_t>(size), 0.0);
    std::vector<double> work(static_cast<size_t>(size));
    std::vector<double> response(static_cast<size_t>(size / 2 + 1));
    const double binHz = static_cast<double>(sampleRate) / size;
    for (int band = 0; band < kOctaveCount; ++band) {
        std::copy(bands[band], bands[band] + length, work.begin());
        std::fill(work.begin() + length, work.end(), 0.0);
        fft.Forward(work.data());
        for (int32_t bin = 0; bin <= size / 2; ++bin) {
            response[bin] = OctaveBandResponse(band, bin * binHz);
        }
        // Packed spectrum: DC, Nyquist, then (re, im) of bins 1 .. size/2 - 1.
        sum[0] += response[0] * work[0];
        sum[1] += response[size / 2] * work[1];
        for (int32_t bin = 1; bin < size / 2; ++bin) {
            sum[2 * bin] += response[bin] * work[2 * bin];
            sum[2 * bin + 1] += response[bin] * work[2 * bin + 1];
        }
    }
    fft.Inverse(sum.data());
    const double scale = fft.InverseScale();
    for (int32_t i = 0; i < length; ++i) {
        out[i] = sum[i] * scale;
    }
}

}  // namespace kv
