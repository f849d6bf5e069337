#include "dsp/octave_bands_merge.h"

#include <algorithm>
#include <cmath>
#include <numbers>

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

// The transform's order: the signal and a quarter second of padding, for the crossovers ring for some tens of
// milliseconds on either side of a change between bands.
int32_t OrderFor(int32_t length, int32_t sampleRate) {
    const int64_t needed = static_cast<int64_t>(length) + sampleRate / 4;
    int32_t order = 1;
    while ((int64_t{1} << order) < needed) {
        ++order;
    }
    return order;
}

}  // namespace

double OctaveBandResponse(int band, double hz) {
    const double below = band < kOctaveCount - 1 ? BelowEdge(band, hz) : 1.0;
    const double above = band > 0 ? BelowEdge(band - 1, hz) : 0.0;
    return below - above;
}

TOctaveBandMerger::TOctaveBandMerger(int32_t length, int32_t sampleRate)
    : length_(length), fft_(OrderFor(length, sampleRate)) {
    const int32_t size = fft_.Size();
    const double binHz = static_cast<double>(sampleRate) / size;
    for (int band = 0; band < kOctaveCount; ++band) {
        // A band reaches a contiguous run of bins; the others would only add zeros.
        TBandResponse& response = responses_[band];
        for (int32_t bin = 0; bin <= size / 2; ++bin) {
            const double gain = OctaveBandResponse(band, bin * binHz);
            if (gain != 0.0) {
                if (response.gains.empty()) {
                    response.firstBin = bin;
                }
                response.gains.resize(static_cast<size_t>(bin - response.firstBin), 0.0);
                response.gains.push_back(gain);
            }
        }
    }
    sum_.resize(static_cast<size_t>(size));
    work_.resize(static_cast<size_t>(size));
}

bool TOctaveBandMerger::Merge(const double* const* bands, double* out, const std::function<bool()>& cancelled) {
    const int32_t size = fft_.Size();
    std::fill(sum_.begin(), sum_.end(), 0.0);
    for (int band = 0; band < kOctaveCount; ++band) {
        if (cancelled && cancelled()) {
            return false;
        }
        std::copy(bands[band], bands[band] + length_, work_.begin());
        std::fill(work_.begin() + length_, work_.end(), 0.0);
        fft_.Forward(work_.data());
        // Packed spectrum: DC, Nyquist, then (re, im) of bins 1 .. size/2 - 1.
        const TBandResponse& response = responses_[band];
        for (size_t i = 0; i < response.gains.size(); ++i) {
            const auto bin = static_cast<int32_t>(response.firstBin + i);
            const double gain = response.gains[i];
            if (bin == 0) {
                sum_[0] += gain * work_[0];
            } else if (bin == size / 2) {
                sum_[1] += gain * work_[1];
            } else {
                sum_[2 * bin] += gain * work_[2 * bin];
                sum_[2 * bin + 1] += gain * work_[2 * bin + 1];
            }
        }
    }
    fft_.Inverse(sum_.data());
    const double scale = fft_.InverseScale();
    for (int32_t i = 0; i < length_; ++i) {
        out[i] += sum_[i] * scale;
    }
    return true;
}

}  // namespace kv
