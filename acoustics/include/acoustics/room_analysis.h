// Room-acoustic parameters of an impulse response, per channel and octave band, as ISO 3382-1 defines them:
// energy decay curves by backward integration with the noise floor handled by Lundeby's method, the decay
// times EDT, T20 and T30 from least-squares lines, the clarity and definition C50, C80 and D50, the centre
// time Ts, the direct sound and the noise floor.
//
// Times are seconds from the first sample of the signal; levels of samples and noise are dB re full scale
// (a mean square of 1.0 is 0 dB). A value that cannot be determined is NaN (null in JSON).
#pragma once

#include "acoustics/impulse_signal.h"

#include <limits>
#include <string>
#include <vector>

namespace kv::analysis {

inline constexpr double kUnknown = std::numeric_limits<double>::quiet_NaN();

// A decay time from a straight line fitted to the energy decay curve between two levels.
struct TDecayFit {
    double topDb = 0.0;             // evaluation range, dB below the level at the direct sound: 0, -5, -5
    double bottomDb = 0.0;          // -10, -25, -35
    double seconds = kUnknown;      // time for 60 dB of decay along the line
    double correlation = kUnknown;  // -r of the fit: 1 for a perfectly straight (exponential) decay
    double slopeDbPerSecond = kUnknown;
    double interceptDb = kUnknown;   // the line's level at the direct sound
    double startSeconds = kUnknown;  // where the decay curve crosses topDb and bottomDb
    double endSeconds = kUnknown;
    bool reachesRange = false;  // the curve falls to bottomDb before the noise takes over
    bool rangeTooShort = true;  // less than 10 dB between bottomDb and the noise floor: unreliable

    double LineDb(double timeSeconds, double directSeconds) const {
        return interceptDb + slopeDbPerSecond * (timeSeconds - directSeconds);
    }
};

struct TBandAnalysis {
    double nominalHz = 0.0;  // 0 for the broadband (unfiltered) signal
    double lowerEdgeHz = 0.0;
    double upperEdgeHz = 0.0;
    TDecayFit edt, t20, t30;
    double c50Db = kUnknown;  // early (first 50 ms after the direct sound) to late energy
    double c80Db = kUnknown;
    double d50 = kUnknown;                // early (50 ms) to total energy, 0..1
    double centreTimeSeconds = kUnknown;  // first moment of the energy, from the direct sound
    double noiseFloorDb = kUnknown;       // mean square of the noise, or of the last tenth when the decay never
                                          // reaches a floor; NaN for digital silence
    double dynamicRangeDb = kUnknown;     // level at the start of the decay over the noise floor
    double truncationSeconds = kUnknown;  // where the decay meets the noise (Lundeby); the energy beyond is
                                          // replaced by the continuation of the late decay
    std::vector<float> decayCurveDb;      // energy decay curve, 0 dB at the direct sound, one point every
                                          // curve step from the direct sound up to the truncation point
};

struct TChannelAnalysis {
    int channel = 0;           // 0-based
    double peakDb = kUnknown;  // largest |sample|
    double peakSeconds = kUnknown;
    double directSeconds = kUnknown;          // first sample within 20 dB of the peak
    double directLevelDb = kUnknown;          // largest |sample| of the direct sound (1 ms before to 2.5 ms after)
    double directToReverberantDb = kUnknown;  // energy of the direct sound over all the rest
    TBandAnalysis broadband;
    std::vector<TBandAnalysis> bands;  // octave bands 63 Hz upwards, those below half the sampling rate
    std::vector<float> envelopeDb;     // mean square of consecutive curve steps from the first sample
};

enum class EAdviceKind { DirectSoundDominates, WindowTooShortForBandGains };

struct TAdvice {
    EAdviceKind kind;
    int channel;  // -1 when it concerns the design rather than one channel
    std::string message;
};

struct TImpulseAnalysis {
    double sampleRateHz = 0.0;
    double durationSeconds = 0.0;
    double curveStepSeconds = 0.0;
    std::vector<TChannelAnalysis> channels;
    std::vector<TAdvice> advice;
};

struct TAnalysisSettings {
    double curveStepSeconds = 0.001;  // spacing of the decay curves and envelopes kept for plots
};

// A direct sound this many dB above all reflections together makes an impulse sound nearly dry.
inline constexpr double kDirectDominanceDb = 6.0;

TImpulseAnalysis AnalyzeImpulse(const TSignal& signal, const TAnalysisSettings& settings = {});

// The band analysis of `channel` whose nominal frequency is `nominalHz`, or null when the rate leaves it out.
const TBandAnalysis* FindBand(const TChannelAnalysis& channel, double nominalHz);

// Means of the 500 Hz and 1 kHz values, the mid-frequency figures rooms are usually quoted by; NaN when either
// band is missing or undetermined.
double MidFrequencyT30(const TChannelAnalysis& channel);
double MidFrequencyC80(const TChannelAnalysis& channel);

}  // namespace kv::analysis
