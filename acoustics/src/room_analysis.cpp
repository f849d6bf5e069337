#include "acoustics/room_analysis.h"

#include "acoustics/octave_filter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kv::analysis {
namespace {

constexpr TDoubtInfo kDoubts[kDoubtCount] = {
    {EDoubt::RangeNotReached, "rangeNotReached", 0,
     "the decay does not fall through the evaluation range before the noise floor or the end of the file"},
    {EDoubt::NotALine, "notALine", 0, "the decay is no straight line over the range (fit correlation below 0.95)"},
    {EDoubt::FasterThanFilter, "fasterThanFilter", 0,
     "the decay is faster than the band filter can show (decay time times bandwidth below 4)"},
    {EDoubt::WithinDirectSound, "withinDirectSound", 0,
     "the curve falls through the range within the direct sound, which holds most of the energy"},
    {EDoubt::ShortDynamicRange, "shortDynamicRange", '*',
     "the decay does not reach 10 dB above the noise floor below the evaluation range"},
    {EDoubt::CurvedDecay, "curvedDecay", '~', "curved decay: non-linearity above 10 per mille (r below 0.995)"},
    {EDoubt::NoDirectSound, "noDirectSound", '^', "no impulsive direct sound: measured from where the sound starts"},
};

constexpr bool InEnumOrder() {
    for (size_t i = 0; i < kDoubtCount; ++i) {
        if (static_cast<size_t>(kDoubts[i].doubt) != i) {
            return false;
        }
    }
    return true;
}
static_assert(InEnumOrder(), "DoubtInfo indexes kDoubts by EDoubt");

// Levels of silent stretches: low enough to sit below any real signal, finite so that fits stay finite.
constexpr double kSilenceDb = -400.0;

// The direct sound is taken from this long before its arrival (the first sample within 20 dB of the peak,
// which a band-limited spike's leading side lobes reach early) to 2.5 ms after it.
constexpr double kDirectLeadSeconds = 0.001;
constexpr double kDirectTailSeconds = 0.0025;

double LevelDb(double meanSquare) { return meanSquare > 0.0 ? 10.0 * std::log10(meanSquare) : kSilenceDb; }

// Whole samples in `seconds`, from 0 up to a bound far beyond any signal (so that a near-flat decay's huge
// times convert safely).
size_t Samples(double seconds, double sampleRateHz) {
    return static_cast<size_t>(std::clamp(std::round(seconds * sampleRateHz), 0.0, 1e15));
}

struct TLine {
    double slope = kUnknown;      // per second
    double intercept = kUnknown;  // at time 0
    double correlation = kUnknown;
    bool Decays() const { return slope < 0.0; }
};

// Least-squares line through (x0 + i * dx, y[i]) for i in [first, last].
TLine FitLine(const double* y, size_t first, size_t last, double dx) {
    TLine line;
    const double count = static_cast<double>(last - first + 1);
    if (last <= first) {
        return line;
    }
    double sumX = 0, sumY = 0;
    for (size_t i = first; i <= last; ++i) {
        sumX += static_cast<double>(i) * dx;
        sumY += y[i];
    }
    const double meanX = sumX / count, meanY = sumY / count;
    double sxx = 0, sxy = 0, syy = 0;
    for (size_t i = first; i <= last; ++i) {
        const double dxi = static_cast<double>(i) * dx - meanX, dyi = y[i] - meanY;
        sxx += dxi * dxi;
        sxy += dxi * dyi;
        syy += dyi * dyi;
    }
    line.slope = sxy / sxx;
    line.intercept = meanY - line.slope * meanX;
    line.correlation = syy > 0.0 ? -sxy / std::sqrt(sxx * syy) : kUnknown;
    return line;
}

// Mean square of consecutive intervals of `interval` samples from `begin`, in dB; level i stands for the
// middle of its interval, (i + 0.5) * interval samples after `begin`.
void IntervalLevels(const std::vector<double>& energy, size_t begin, size_t end, size_t interval,
                    std::vector<double>& levels) {
    levels.clear();
    for (size_t from = begin; from + interval <= end; from += interval) {
        double sum = 0.0;
        for (size_t n = from; n < from + interval; ++n) {
            sum += energy[n];
        }
        levels.push_back(LevelDb(sum / static_cast<double>(interval)));
    }
}

double MeanSquare(const std::vector<double>& energy, size_t begin, size_t end) {
    double sum = 0.0;
    for (size_t n = begin; n < end; ++n) {
        sum += energy[n];
    }
    return end > begin ? sum / static_cast<double>(end - begin) : 0.0;
}

// Where the decay meets the noise and what to put in place of the energy beyond (Lundeby, Vigran, Bietz and
// Vorländer, "Uncertainties of measurements in room acoustics", Acustica 81, 1995).
struct TTruncation {
    size_t end;                    // energy from here on is replaced by `tailEnergy`
    double tailEnergy = 0.0;       // the late decay continued beyond `end`: sum of noise * q^m, m >= 0
    double decayPerSample = 0.0;   // q, the energy ratio of consecutive samples of that decay
    double noiseMeanSquare = 0.0;  // 0 when the signal ends without a floor
    double startLevelDb = kUnknown;
    double lastLevelDb = kUnknown;  // of the last tenth
};

// A last tenth this much below the tenth before it is still falling: the signal ends without a noise floor.
constexpr double kFloorFlatnessDb = 3.0;

TTruncation FindTruncation(const std::vector<double>& energy, size_t begin, size_t end, double sampleRateHz) {
    TTruncation result;
    result.end = end;
    const size_t length = end - begin;
    const size_t lastTenth = std::max<size_t>(length / 10, 1);
    std::vector<double> levels;
    size_t interval = std::max<size_t>(Samples(0.010, sampleRateHz), 1);
    IntervalLevels(energy, begin, end, interval, levels);
    if (levels.size() < 4) {
        return result;
    }
    result.startLevelDb = *std::max_element(levels.begin(), levels.begin() + std::min<size_t>(3, levels.size()));
    double noise = MeanSquare(energy, end - lastTenth, end);
    result.lastLevelDb = LevelDb(noise);
    if (noise <= 0.0 ||
        result.lastLevelDb < LevelDb(MeanSquare(energy, end - 2 * lastTenth, end - lastTenth)) - kFloorFlatnessDb) {
        return result;  // no floor (a decay to the end of the file, or digital silence): nothing to truncate
    }
    result.noiseMeanSquare = noise;
    // First estimate: the line from the start down to 10 dB above the noise of the last tenth.
    double noiseDb = LevelDb(noise);
    // One past the last interval at or above `levelDb`: where the decay passes that level for good, whatever
    // gaps (between the direct sound and the first reflections, say) dip below it earlier.
    const auto passedBelow = [&](double levelDb) {
        size_t i = levels.size();
        while (i > 0 && levels[i - 1] < levelDb) {
            --i;
        }
        return i;
    };
    const auto crossing = [&](const TLine& l, double levelDb) { return (levelDb - l.intercept) / l.slope; };
    const double firstDx = static_cast<double>(interval) / sampleRateHz;
    const size_t firstEnd = passedBelow(noiseDb + 10.0);
    if (firstEnd < 2 || firstEnd >= levels.size()) {
        return result;
    }
    TLine line = FitLine(levels.data(), 0, firstEnd - 1, firstDx);
    line.intercept -= line.slope * 0.5 * firstDx;  // level i sits in the middle of its interval
    if (!line.Decays()) {
        return result;
    }
    double crossSeconds = crossing(line, noiseDb);
    for (int iteration = 0; iteration < 5; ++iteration) {
        // Intervals of a fifth of the time for 10 dB of decay; the noise from 10 dB of decay past the
        // crossing, but at least the last tenth; the late slope over 20 dB ending 5 dB above the noise.
        interval = std::clamp<size_t>(Samples(10.0 / -line.slope / 5.0, sampleRateHz), 1, length / 8);
        const double dx = static_cast<double>(interval) / sampleRateHz;
        IntervalLevels(energy, begin, end, interval, levels);
        const size_t noiseBegin =
            std::min(begin + Samples(crossSeconds + 10.0 / -line.slope, sampleRateHz), end - lastTenth);
        noise = MeanSquare(energy, noiseBegin, end);
        noiseDb = LevelDb(noise);
        const size_t top = std::max<size_t>(passedBelow(noiseDb + 25.0), 1) - 1;
        const size_t bottom = passedBelow(noiseDb + 5.0);
        if (bottom >= levels.size() || bottom < top + 3) {
            break;
        }
        TLine late = FitLine(levels.data(), top, bottom - 1, dx);
        late.intercept -= late.slope * 0.5 * dx;
        if (!late.Decays()) {
            break;
        }
        line = late;
        const double next = crossing(line, noiseDb);
        const bool settled = std::abs(next - crossSeconds) < dx;
        crossSeconds = next;
        result.noiseMeanSquare = noise;
        if (settled) {
            break;
        }
    }
    const double lastSeconds = static_cast<double>(length) / sampleRateHz;
    crossSeconds = std::clamp(crossSeconds, 0.0, lastSeconds);
    result.end = begin + std::min(Samples(crossSeconds, sampleRateHz), length);
    result.decayPerSample = std::pow(10.0, line.slope / (10.0 * sampleRateHz));
    const double levelAtEnd = line.intercept + line.slope * crossSeconds;
    result.tailEnergy = std::pow(10.0, levelAtEnd / 10.0) / (1.0 - result.decayPerSample);
    return result;
}

// Energies and the decay curve of one band, from the squared (filtered) signal. The curve's 0 dB is the energy
// from `decayStart` on: a little before the direct sound, since the band filter spreads the start of the
// sound as much before it as after it.
class TDecay {
  public:
    TDecay(const std::vector<double>& energy, size_t decayStart, size_t direct, const TTruncation& truncation,
           double sampleRateHz)
        : truncation_(truncation), sampleRateHz_(sampleRateHz) {
        const size_t count = truncation.end - direct + 1;
        remaining_.resize(count);
        remaining_[count - 1] = truncation.tailEnergy;
        for (size_t i = count - 1; i-- > 0;) {
            remaining_[i] = remaining_[i + 1] + energy[direct + i];
        }
        double before = 0.0, moment = 0.0, lead = 0.0;
        for (size_t n = 0; n < truncation.end; ++n) {
            before += n < direct ? energy[n] : 0.0;
            lead += n >= decayStart && n < direct ? energy[n] : 0.0;
            moment += (static_cast<double>(n) - static_cast<double>(direct)) * energy[n];
        }
        total_ = before + remaining_[0];
        reference_ = lead + remaining_[0];
        // The continued tail sum of (t + m) P q^m = t C + P q / (1 - q)^2, with P = C (1 - q).
        const double q = truncation.decayPerSample;
        const double tail = truncation.tailEnergy;
        moment += static_cast<double>(truncation.end - direct) * tail + (q < 1.0 ? tail * q / (1.0 - q) : 0.0);
        centreTime_ = moment / sampleRateHz / total_;
    }

    double Total() const { return total_; }
    double CentreTimeSeconds() const { return centreTime_; }

    // Energy from `secondsAfterDirect` onwards.
    double EnergyAfter(double secondsAfterDirect) const {
        const size_t i = Samples(secondsAfterDirect, sampleRateHz_);
        if (i < remaining_.size()) {
            return remaining_[i];
        }
        return truncation_.tailEnergy *
               std::pow(truncation_.decayPerSample, static_cast<double>(i + 1 - remaining_.size()));
    }

    // The decay curve in dB from the direct sound, one value per sample up to the truncation point.
    std::vector<double> CurveDb() const {
        std::vector<double> curve(remaining_.size());
        for (size_t i = 0; i < curve.size(); ++i) {
            curve[i] = LevelDb(remaining_[i] / reference_);
        }
        return curve;
    }

  private:
    TTruncation truncation_;
    double sampleRateHz_;
    std::vector<double> remaining_;
    double total_ = 0.0;
    double reference_ = 0.0;
    double centreTime_ = kUnknown;
};

// The line through the decay curve between `topDb` and `bottomDb` and its doubts; `bandwidthHz` is that of
// the band filter (half the sampling rate for the broadband signal).
TDecayFit FitDecay(const std::vector<double>& curveDb, double topDb, double bottomDb, double dynamicRangeDb,
                   double bandwidthHz, double directSeconds, double sampleRateHz) {
    TDecayFit fit;
    fit.topDb = topDb;
    fit.bottomDb = bottomDb;
    size_t top = 0;
    while (top < curveDb.size() && curveDb[top] > topDb) {
        ++top;
    }
    size_t bottom = top;
    while (bottom < curveDb.size() && curveDb[bottom] > bottomDb) {
        ++bottom;
    }
    fit.reachesRange = bottom < curveDb.size();
    // A curve that falls through the whole range within a sample or two has no decay to fit (nor would any
    // filter show one).
    const bool fittable = fit.reachesRange && bottom >= top + 2;
    fit.rangeTooShort = !fittable || !(dynamicRangeDb >= -bottomDb + 10.0);
    if (!fittable) {
        fit.doubts.Add(fit.reachesRange ? EDoubt::FasterThanFilter : EDoubt::RangeNotReached);
        return fit;
    }
    if (fit.rangeTooShort) {
        fit.doubts.Add(EDoubt::ShortDynamicRange);
    }
    const TLine line = FitLine(curveDb.data(), top, bottom, 1.0 / sampleRateHz);
    fit.slopeDbPerSecond = line.slope;
    fit.interceptDb = line.intercept;
    fit.correlation = line.correlation;
    fit.seconds = line.Decays() ? -60.0 / line.slope : kUnknown;
    fit.startSeconds = directSeconds + static_cast<double>(top) / sampleRateHz;
    fit.endSeconds = directSeconds + static_cast<double>(bottom) / sampleRateHz;
    // A filter's own response decays in about 1 / bandwidth; run forward and backward its effect on a decay
    // stays small while decay time times bandwidth exceeds 4 (Jacobsen and Rindel, JSV 115, 1987). A decay
    // too fast for that, or made by the direct sound alone, says nothing of the room, however straight.
    if (fit.seconds * bandwidthHz < 4.0) {
        fit.doubts.Add(EDoubt::FasterThanFilter);
    } else if (fit.endSeconds - directSeconds <= kDirectTailSeconds) {
        fit.doubts.Add(EDoubt::WithinDirectSound);
    } else if (!(fit.correlation >= kWithheldCorrelation)) {
        fit.doubts.Add(EDoubt::NotALine);
    } else if (fit.correlation < kCurvedCorrelation) {
        fit.doubts.Add(EDoubt::CurvedDecay);
    }
    return fit;
}

double RatioDb(double numerator, double denominator) {
    return denominator > 0.0 ? 10.0 * std::log10(numerator / denominator) : std::numeric_limits<double>::infinity();
}

// Parameters of one band from its squared signal: `origin` is the index of the file's first sample,
// `direct` of the direct sound, `end` one past the file's last sample; the decay curve counts the energy from
// `leadSeconds` before the direct sound. `totalEnergy` receives the energy of the whole band, the replaced
// tail included.
TBandAnalysis AnalyzeEnergy(const std::vector<double>& energy, size_t origin, size_t direct, size_t end,
                            double leadSeconds, double bandwidthHz, double sampleRateHz, size_t curveStep,
                            double& totalEnergy) {
    TBandAnalysis band;
    const TTruncation truncation = FindTruncation(energy, direct, end, sampleRateHz);
    const size_t decayStart = direct - std::min(direct, Samples(leadSeconds, sampleRateHz));
    const TDecay decay(energy, decayStart, direct, truncation, sampleRateHz);
    totalEnergy = decay.Total();
    if (!(totalEnergy > 0.0)) {
        return band;
    }
    const double directSeconds = static_cast<double>(direct - origin) / sampleRateHz;
    band.noiseFloorDb = truncation.noiseMeanSquare > 0.0 ? LevelDb(truncation.noiseMeanSquare) : kUnknown;
    band.dynamicRangeDb =
        truncation.startLevelDb - (truncation.noiseMeanSquare > 0.0 ? band.noiseFloorDb : truncation.lastLevelDb);
    band.truncationSeconds = static_cast<double>(truncation.end - origin) / sampleRateHz;

    const double late50 = decay.EnergyAfter(0.050), late80 = decay.EnergyAfter(0.080);
    band.c50Db = RatioDb(decay.Total() - late50, late50);
    band.c80Db = RatioDb(decay.Total() - late80, late80);
    band.d50 = (decay.Total() - late50) / decay.Total();
    band.centreTimeSeconds = decay.CentreTimeSeconds();

    const std::vector<double> curve = decay.CurveDb();
    band.edt = FitDecay(curve, 0.0, -10.0, band.dynamicRangeDb, bandwidthHz, directSeconds, sampleRateHz);
    band.t20 = FitDecay(curve, -5.0, -25.0, band.dynamicRangeDb, bandwidthHz, directSeconds, sampleRateHz);
    band.t30 = FitDecay(curve, -5.0, -35.0, band.dynamicRangeDb, bandwidthHz, directSeconds, sampleRateHz);
    for (size_t i = 0; i < curve.size(); i += curveStep) {
        band.decayCurveDb.push_back(static_cast<float>(curve[i]));
    }
    return band;
}

struct TOnset {
    size_t sample;   // the direct sound, or where the sound starts
    bool impulsive;  // whether it is a direct sound
};

// Whether the energy from `begin` to `end` comes in arrivals rather than as noise: its largest sample stands
// kImpulsiveDb above its mean square, or its loudest millisecond kImpulsiveBlockDb (for arrivals spread over
// a millisecond; noise's loudest millisecond of ten stands 1 to 3 dB above their mean).
bool Impulsive(const std::vector<double>& energy, size_t begin, size_t end, double sampleRateHz) {
    const double meanSquare = MeanSquare(energy, begin, end);
    const size_t block = std::min(std::max<size_t>(Samples(0.001, sampleRateHz), 1), end - begin);
    double largest = 0.0, sum = 0.0, loudestBlock = 0.0;
    for (size_t n = begin; n < end; ++n) {
        largest = std::max(largest, energy[n]);
        sum += energy[n] - (n >= begin + block ? energy[n - block] : 0.0);
        loudestBlock = std::max(loudestBlock, sum);
    }
    return largest >= std::pow(10.0, kImpulsiveDb / 10.0) * meanSquare ||
           loudestBlock / static_cast<double>(block) >= std::pow(10.0, kImpulsiveBlockDb / 10.0) * meanSquare;
}

// See kDirectThresholdDb. Candidates must also stand kImpulsiveDb above the mean square of what precedes them,
// so that the noise before a measured response is not taken for its start.
TOnset FindOnset(const std::vector<double>& energy, size_t peak, double sampleRateHz) {
    const size_t window = std::max<size_t>(Samples(kImpulsiveSeconds, sampleRateHz), 1);
    const double impulsive = std::pow(10.0, kImpulsiveDb / 10.0);
    const double directLevel = energy[peak] * std::pow(10.0, -kDirectThresholdDb / 10.0);
    double before = 0.0;  // sum of the (up to) `window` samples before n
    for (size_t n = 0; n <= peak; ++n) {
        const double count = static_cast<double>(std::min(n, window));
        if (energy[n] >= directLevel && energy[n] * count >= impulsive * before) {
            if (Impulsive(energy, n, std::min(energy.size(), n + window), sampleRateHz)) {
                return {n, true};
            }
            if (n >= window) {
                break;  // the sound starts like noise
            }
            // Too little before it to tell noise from an onset: the first samples of a file may be noise.
        }
        before += energy[n] - (n >= window ? energy[n - window] : 0.0);
    }
    size_t onset = 0;
    while (energy[onset] < energy[peak] * std::pow(10.0, -kOnsetThresholdDb / 10.0)) {
        ++onset;
    }
    return {onset, false};
}

std::string Percent(double fraction) {
    char text[16];
    std::snprintf(text, sizeof text, "%.0f", 100.0 * fraction);
    return text;
}

TChannelAnalysis AnalyzeChannel(const std::vector<double>& samples, double sampleRateHz, size_t curveStep,
                                const std::vector<TOctaveBand>& bands) {
    TChannelAnalysis result;
    const size_t frames = samples.size();
    std::vector<double> energy(frames);
    size_t peak = 0;
    for (size_t n = 0; n < frames; ++n) {
        energy[n] = samples[n] * samples[n];
        peak = energy[n] > energy[peak] ? n : peak;
    }
    for (size_t from = 0; from < frames; from += curveStep) {
        const size_t to = std::min(frames, from + curveStep);
        result.envelopeDb.push_back(static_cast<float>(std::max(LevelDb(MeanSquare(energy, from, to)), -200.0)));
    }
    if (frames == 0 || energy[peak] == 0.0) {
        return result;  // silence: nothing to measure
    }
    result.peakDb = LevelDb(energy[peak]);
    result.peakSeconds = static_cast<double>(peak) / sampleRateHz;
    const TOnset onset = FindOnset(energy, peak, sampleRateHz);
    const size_t direct = onset.sample;
    result.onsetSeconds = static_cast<double>(direct) / sampleRateHz;
    result.directSeconds = onset.impulsive ? result.onsetSeconds : kUnknown;
    const size_t windowBegin = direct - std::min(direct, Samples(kDirectLeadSeconds, sampleRateHz));
    const size_t windowEnd = std::min(frames, direct + Samples(kDirectTailSeconds, sampleRateHz) + 1);
    double directEnergy = 0.0, directPeak = 0.0;
    for (size_t n = windowBegin; n < windowEnd; ++n) {
        directEnergy += energy[n];
        directPeak = std::max(directPeak, energy[n]);
    }
    result.directLevelDb = LevelDb(directPeak);

    double total = 0.0;
    result.broadband = AnalyzeEnergy(energy, 0, direct, frames, kDirectLeadSeconds, 0.5 * sampleRateHz, sampleRateHz,
                                     curveStep, total);
    result.directToReverberantDb = onset.impulsive ? RatioDb(directEnergy, total - directEnergy) : kUnknown;

    // Each band is filtered with room before and after the signal for the zero-phase filter's spread.
    double ringSeconds = 0.0;
    std::vector<TBandFilter> filters;
    for (const TOctaveBand& band : bands) {
        filters.emplace_back(band, sampleRateHz);
        ringSeconds = std::max(ringSeconds, filters.back().RingSeconds());
    }
    const size_t margin = Samples(ringSeconds, sampleRateHz);
    std::vector<double> filtered(frames + 2 * margin);
    std::vector<double> bandEnergy(filtered.size());
    for (size_t b = 0; b < bands.size(); ++b) {
        std::fill(filtered.begin(), filtered.end(), 0.0);
        std::copy(samples.begin(), samples.end(), filtered.begin() + static_cast<std::ptrdiff_t>(margin));
        filters[b].ApplyZeroPhase(filtered.data(), filtered.size());
        for (size_t n = 0; n < filtered.size(); ++n) {
            bandEnergy[n] = filtered[n] * filtered[n];
        }
        double bandTotal = 0.0;
        const bool highPass = IsHighPass(bands[b], sampleRateHz);
        const double upperEdgeHz = highPass ? 0.5 * sampleRateHz : bands[b].upperEdgeHz;
        TBandAnalysis analysis =
            AnalyzeEnergy(bandEnergy, margin, margin + direct, margin + frames, filters[b].RingSeconds(),
                          upperEdgeHz - bands[b].lowerEdgeHz, sampleRateHz, curveStep, bandTotal);
        analysis.nominalHz = bands[b].nominalHz;
        analysis.lowerEdgeHz = bands[b].lowerEdgeHz;
        analysis.upperEdgeHz = upperEdgeHz;
        analysis.highPass = highPass;
        result.bands.push_back(std::move(analysis));
    }
    if (!onset.impulsive) {
        const auto countedFromTheOnset = [](TBandAnalysis& band) {
            band.edt.doubts.Add(EDoubt::NoDirectSound);
            band.energyDoubts.Add(EDoubt::NoDirectSound);
        };
        countedFromTheOnset(result.broadband);
        std::for_each(result.bands.begin(), result.bands.end(), countedFromTheOnset);
    }
    return result;
}

}  // namespace

std::span<const TDoubtInfo> Doubts() { return kDoubts; }

const TDoubtInfo& DoubtInfo(EDoubt doubt) { return kDoubts[static_cast<size_t>(doubt)]; }

bool TDoubts::Withheld() const {
    for (const EDoubt doubt : List()) {
        if (DoubtInfo(doubt).sign == 0) {
            return true;
        }
    }
    return false;
}

std::string TDoubts::Signs() const {
    std::string signs;
    for (const EDoubt doubt : List()) {
        if (DoubtInfo(doubt).sign != 0) {
            signs += DoubtInfo(doubt).sign;
        }
    }
    return signs;
}

std::vector<EDoubt> TDoubts::List() const {
    std::vector<EDoubt> list;
    for (const TDoubtInfo& info : kDoubts) {
        if (Has(info.doubt)) {
            list.push_back(info.doubt);
        }
    }
    return list;
}

std::string BandName(const TBandAnalysis& band) {
    char text[48];
    if (band.nominalHz == 0.0) {
        return "broadband";
    }
    const double hz = band.highPass ? band.lowerEdgeHz : band.nominalHz;
    const char* prefix = band.highPass ? ">" : "";
    if (hz >= 1000.0) {
        std::snprintf(text, sizeof text, "%s%.3g kHz", prefix, hz / 1000.0);
    } else {
        std::snprintf(text, sizeof text, "%s%.3g Hz", prefix, hz);
    }
    return text;
}

TImpulseAnalysis AnalyzeImpulse(const TSignal& signal, const TAnalysisSettings& settings) {
    if (!(signal.sampleRateHz > 0.0) || !(settings.curveStepSeconds > 0.0)) {
        throw EAnalysisError("an impulse needs a sampling rate and a curve step above zero");
    }
    TImpulseAnalysis analysis;
    analysis.sampleRateHz = signal.sampleRateHz;
    analysis.durationSeconds = signal.DurationSeconds();
    const size_t curveStep = std::max<size_t>(Samples(settings.curveStepSeconds, signal.sampleRateHz), 1);
    analysis.curveStepSeconds = static_cast<double>(curveStep) / signal.sampleRateHz;
    const std::vector<TOctaveBand> bands = OctaveBandsBelowNyquist(signal.sampleRateHz);
    for (int c = 0; c < signal.ChannelCount(); ++c) {
        TChannelAnalysis channel = AnalyzeChannel(signal.channels[c], signal.sampleRateHz, curveStep, bands);
        channel.channel = c;
        if (channel.directToReverberantDb >= kDirectDominanceDb) {
            const double directShare = 1.0 / (1.0 + std::pow(10.0, -channel.directToReverberantDb / 10.0));
            char ratio[32];
            std::snprintf(ratio, sizeof ratio, "%+.0f dB", channel.directToReverberantDb);
            analysis.advice.push_back(
                {EAdviceKind::DirectSoundDominates, c,
                 "channel " + std::to_string(c + 1) + ": the direct sound holds " + Percent(directShare) +
                     " % of the energy (direct-to-reverberant " +
                     (std::isfinite(channel.directToReverberantDb) ? std::string(ratio) : std::string("infinite")) +
                     "), so at 100 % wet the impulse sounds nearly dry"});
        }
        analysis.channels.push_back(std::move(channel));
    }
    return analysis;
}

std::vector<const TBandAnalysis*> TableRows(const TChannelAnalysis& channel) {
    std::vector<const TBandAnalysis*> rows;
    for (const TBandAnalysis& band : channel.bands) {
        rows.push_back(&band);
    }
    rows.push_back(&channel.broadband);
    return rows;
}

const TBandAnalysis* FindBand(const TChannelAnalysis& channel, double nominalHz) {
    for (const TBandAnalysis& band : channel.bands) {
        if (band.nominalHz == nominalHz) {
            return &band;
        }
    }
    return nullptr;
}

namespace {

template <typename TValue>
double MidFrequencyMean(const TChannelAnalysis& channel, TValue value) {
    const TBandAnalysis* low = FindBand(channel, 500);
    const TBandAnalysis* high = FindBand(channel, 1000);
    return low != nullptr && high != nullptr ? 0.5 * (value(*low) + value(*high)) : kUnknown;
}

}  // namespace

double MidFrequencyT30(const TChannelAnalysis& channel) {
    return MidFrequencyMean(channel, [](const TBandAnalysis& band) { return band.t30.Shown(); });
}

double MidFrequencyC80(const TChannelAnalysis& channel) {
    return MidFrequencyMean(channel, [](const TBandAnalysis& band) { return band.c80Db; });
}

}  // namespace kv::analysis
