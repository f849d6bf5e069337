// Octave-band filters for room-acoustic analysis. Each band is a sixth-order Butterworth band-pass (three
// second-order sections) run forward and then backward over the signal: the result has no phase shift and the
// magnitude of one pass squared. The one-pass design is widened so that both passes together lose 3 dB at the
// nominal band edges; the combined response then meets the class 1 mask of IEC 61260-1 (within 0.6 dB
// across the middle three quarters of the band, more than 30 dB down one octave off centre).
#pragma once

#include <cstddef>
#include <vector>

namespace kv::analysis {

struct TOctaveBand {
    double nominalHz;    // the band's name: 63, 125, ... 16000
    double centreHz;     // exact mid-band frequency, 1000 * 10^(0.3 k) (base-ten octaves)
    double lowerEdgeHz;  // centre / 10^0.15
    double upperEdgeHz;  // centre * 10^0.15
};

// The octave bands from 63 Hz to 16 kHz whose centre lies below half of `sampleRateHz`, lowest first.
std::vector<TOctaveBand> OctaveBandsBelowNyquist(double sampleRateHz);

// Whether `band`'s upper edge lies at or above half of `sampleRateHz`: TBandFilter makes it a high-pass.
bool IsHighPass(const TOctaveBand& band, double sampleRateHz);

// One second-order section, y = b0 x + b1 x' + b2 x'' - a1 y' - a2 y'' (a0 = 1).
struct TBiquad {
    double b0, b1, b2, a1, a2;
};

class TBandFilter {
  public:
    // A band whose upper edge lies at or above half the sampling rate becomes a third-order high-pass at its
    // lower edge: every frequency above that edge that the signal can hold belongs to the band.
    TBandFilter(const TOctaveBand& band, double sampleRateHz);

    // Filters `sampleCount` samples forward and then backward, in place; allocates nothing. The backward pass
    // spreads energy before each event as far as the forward pass spreads it after, so callers leave room
    // (zeros) before the signal: RingSeconds() of it is enough for the response to fall by more than 100 dB.
    void ApplyZeroPhase(double* samples, size_t sampleCount) const;

    // Gain of both passes together at `frequencyHz`, dB (0 dB at the band's centre).
    double ResponseDb(double frequencyHz) const;

    // Time in which the filter's response decays by more than 100 dB: ten periods of the lower band edge.
    double RingSeconds() const { return ringSeconds_; }

  private:
    std::vector<TBiquad> sections_;
    double sampleRateHz_;
    double ringSeconds_;
};

}  // namespace kv::analysis
