// Room-acoustic parameters of an impulse response, per channel and octave band, as ISO 3382-1 defines them:
// energy decay curves by backward integration with the noise floor handled by Lundeby's method, the decay
// times EDT, T20 and T30 from least-squares lines, the clarity and definition C50, C80 and D50, the centre
// time Ts, the direct sound and the noise floor. Every value carries its doubts: the criteria of ISO 3382-1
// and -2 it fails, each of which either marks it (shown with a sign) or withholds it (shown as "-").
//
// Times are seconds from the first sample of the signal; levels of samples and noise are dB re full scale
// (a mean square of 1.0 is 0 dB). A value that cannot be determined is NaN (null in JSON).
#pragma once

#include "acoustics/impulse_signal.h"

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace kv::analysis {

inline constexpr double kUnknown = std::numeric_limits<double>::quiet_NaN();

// Why a value is not to be trusted. The table kDoubts (room_analysis.cpp) gives each its sign, its name in
// JSON, its text and whether it withholds the value or only marks it.
enum class EDoubt : uint8_t {
    RangeNotReached,    // withheld: the curve does not fall through the evaluation range
    NotALine,           // withheld: fit correlation below kWithheldCorrelation, the slope means nothing
    FasterThanFilter,   // withheld: decay time times bandwidth below 4, the band filter's own decay shows
    WithinDirectSound,  // withheld: the curve falls through the range within 2.5 ms of the direct sound, whose
                        // energy (over 90 % of the band's for EDT) makes the drop, not the room
    ShortDynamicRange,  // marked: less than 10 dB between the bottom of the range and the noise floor
    CurvedDecay,        // marked: non-linearity 1000 (1 - r^2) above 10 per mille (ISO 3382-2, B.3)
    NoDirectSound,      // marked: no impulsive onset; times count from where the sound starts
};

// Fit correlations below this (a non-linearity above 100 per mille) withhold a decay time: its line follows no
// decay. Between this and the ISO 3382-2 limit of 10 per mille (r = 0.99499) the value is marked as curved.
inline constexpr double kWithheldCorrelation = 0.94868;
inline constexpr double kCurvedCorrelation = 0.99499;

inline constexpr size_t kDoubtCount = 7;

struct TDoubtInfo {
    EDoubt doubt;
    const char* key;  // JSON name
    char sign;        // after a marked value in tables; 0 for those that withhold it
    const char* text;
};
std::span<const TDoubtInfo> Doubts();
const TDoubtInfo& DoubtInfo(EDoubt doubt);

// The doubts of one value, in the order of EDoubt.
class TDoubts {
  public:
    void Add(EDoubt doubt) { bits_ |= static_cast<uint8_t>(1u << static_cast<unsigned>(doubt)); }
    void Add(const TDoubts& other) { bits_ |= other.bits_; }
    bool Has(EDoubt doubt) const { return (bits_ >> static_cast<unsigned>(doubt)) & 1u; }
    bool Any() const { return bits_ != 0; }
    bool Withheld() const;
    // "reliable", "marked" or "withheld".
    const char* Status() const { return Withheld() ? "withheld" : Any() ? "marked" : "reliable"; }
    // The signs of the marking doubts, "" when there are none.
    std::string Signs() const;
    std::vector<EDoubt> List() const;

  private:
    uint8_t bits_ = 0;
};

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
    TDoubts doubts;

    // The decay time to report: NaN when withheld.
    double Shown() const { return doubts.Withheld() ? kUnknown : seconds; }

    double LineDb(double timeSeconds, double directSeconds) const {
        return interceptDb + slopeDbPerSecond * (timeSeconds - directSeconds);
    }
};

struct TBandAnalysis {
    double nominalHz = 0.0;  // 0 for the broadband (unfiltered) signal
    double lowerEdgeHz = 0.0;
    double upperEdgeHz = 0.0;  // half the sampling rate for a high-pass band
    bool highPass = false;     // the top band, whose octave reaches half the sampling rate: all above lowerEdgeHz
    TDecayFit edt, t20, t30;
    TDoubts energyDoubts;     // of C50, C80, D50 and Ts
    double c50Db = kUnknown;  // early (first 50 ms after the direct sound) to late energy
    double c80Db = kUnknown;
    double d50 = kUnknown;                // early (50 ms) to total energy, 0..1
    double centreTimeSeconds = kUnknown;  // first moment of the energy, from the direct sound
    double noiseFloorDb = kUnknown;       // mean square of the noise; NaN when the signal ends without levelling
                                          // off on a floor (its last tenth lies more than 3 dB below the tenth
                                          // before: still decaying, or digital silence)
    double dynamicRangeDb = kUnknown;     // level at the start of the decay over the noise floor, or over the
                                          // last tenth of the file when there is no floor
    double truncationSeconds = kUnknown;  // where the decay meets the noise (Lundeby); the energy beyond is
                                          // replaced by the continuation of the late decay. The end of the file
                                          // when there is no floor.
    std::vector<float> decayCurveDb;      // energy decay curve, 0 dB at the direct sound, one point every
                                          // curve step from the direct sound up to the truncation point
};

struct TChannelAnalysis {
    int channel = 0;           // 0-based
    double peakDb = kUnknown;  // largest |sample|
    double peakSeconds = kUnknown;
    double onsetSeconds = kUnknown;           // the origin of the decay curves, C50, C80, D50 and Ts: the direct sound,
                                              // or, without one, the first sample within kOnsetThresholdDb of the peak
    double directSeconds = kUnknown;          // the first arrival within kDirectThresholdDb of the peak, when the onset
                                              // is impulsive; NaN ("none") for a sound that starts like noise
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

// The direct sound is the first sample within kDirectThresholdDb of the largest, provided the onset is impulsive:
// the largest sample of the kImpulsiveSeconds from there stands at least kImpulsiveDb above their mean square
// (white noise stands about 11 dB above its mean in 10 ms at 48 kHz; an arrival of a room's impulse response
// 20 dB and more), or their loudest millisecond kImpulsiveBlockDb above it (a direct sound spread over a
// millisecond; noise's loudest millisecond of ten stands 1 to 3 dB above their mean). Weak direct sounds (a microphone
// turned away) lie well below a strong early reflection, so the threshold is wider than the 20 dB ISO 3382-1 allows for
// measured responses with noise before them; the impulse's noise is checked against it instead.
inline constexpr double kDirectThresholdDb = 40.0;
inline constexpr double kOnsetThresholdDb = 20.0;
inline constexpr double kImpulsiveSeconds = 0.010;
inline constexpr double kImpulsiveDb = 15.0;
inline constexpr double kImpulsiveBlockDb = 6.0;

// A direct sound this many dB above all reflections together makes an impulse sound nearly dry.
inline constexpr double kDirectDominanceDb = 6.0;

TImpulseAnalysis AnalyzeImpulse(const TSignal& signal, const TAnalysisSettings& settings = {});

// The octave bands lowest first, then the broadband analysis: the rows of a table.
std::vector<const TBandAnalysis*> TableRows(const TChannelAnalysis& channel);

// "1 kHz", "broadband", and for the high-pass top band what it holds: ">11.2 kHz".
std::string BandName(const TBandAnalysis& band);

// The band analysis of `channel` whose nominal frequency is `nominalHz`, or null when the rate leaves it out.
const TBandAnalysis* FindBand(const TChannelAnalysis& channel, double nominalHz);

// Means of the 500 Hz and 1 kHz values, the mid-frequency figures rooms are usually quoted by; NaN when either
// band is missing or undetermined.
double MidFrequencyT30(const TChannelAnalysis& channel);
double MidFrequencyC80(const TChannelAnalysis& channel);

}  // namespace kv::analysis
