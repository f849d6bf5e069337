// Joining octave bands into one signal: each band's signal is filtered to its octave and the results are summed.
// The filters are zero-phase and complementary (their responses sum to exactly 1 at every frequency), so a
// signal put into every band alike comes out unchanged, and a band's content stays in its octave whatever its
// neighbours do.
#pragma once

#include "dsp/fft.h"
#include "model/octave_bands.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace kv {

// The response of octave band `band` (0..7, 63 Hz to 8 kHz) at `hz`: 1 inside the octave, 0 outside, crossing
// over to its neighbours by a raised cosine over a third of an octave around each edge (the geometric means of
// neighbouring centres). Band 0 reaches down to 0 Hz, band 7 up to any frequency.
double OctaveBandResponse(int band, double hz);

// Joins the bands of signals of `length` samples at `sampleRate`, one signal after another. The filters are
// applied in the frequency domain over a padded length, so that nothing wraps from the end of a signal to its
// start; the transform and each band's response (over the bins it reaches) are worked out once, here.
class TOctaveBandMerger {
  public:
    TOctaveBandMerger(int32_t length, int32_t sampleRate);

    // out[i] += sum over bands of (band k's signal filtered to octave k)[i], for i < length; `bands` holds
    // kOctaveCount signals of that length. Returns false, leaving `out` as it was, once `cancelled` (when given,
    // read before each band) says yes.
    bool Merge(const double* const* bands, double* out, const std::function<bool()>& cancelled = {});

  private:
    struct TBandResponse {
        int32_t firstBin = 0;       // the lowest bin the band reaches
        std::vector<double> gains;  // from firstBin up
    };

    int32_t length_;
    TFastFourierTransform fft_;
    std::array<TBandResponse, kOctaveCount> responses_;
    std::vector<double> sum_;
    std::vector<double> work_;
};

}  // namespace kv
