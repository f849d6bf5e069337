// Room-acoustic parameters measured on impulses whose answers are known: octave filters against the class 1
// mask, decay times of synthetic decays per band, clarity, definition and centre time of impulses built from
// known energies, the direct sound, the noise floor, the doubts about each value and the advice.
#include "acoustics/octave_filter.h"
#include "acoustics/room_analysis.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace {

using kv::analysis::AnalyzeImpulse;
using kv::analysis::EDoubt;
using kv::analysis::FindBand;
using kv::analysis::TBandAnalysis;
using kv::analysis::TBandFilter;
using kv::analysis::TImpulseAnalysis;
using kv::analysis::TOctaveBand;
using kv::analysis::TSignal;

// The class 1 acceptance limits for octave filters (IEC 61260-1), relative gain in dB at f = centre * G^x,
// G = 10^0.3: the response must lie between `minDb` and `maxDb`. At the band edge the upper limit is +0.3 dB
// inside and -2 dB just outside, so the edge itself is checked against both.
struct MaskPoint {
    double x;
    double minDb;
    double maxDb;
};
constexpr MaskPoint kClassOneMask[] = {
    {0.0, -0.3, 0.3},   {0.125, -0.4, 0.3}, {0.25, -0.6, 0.3},  {0.375, -1.3, 0.3}, {0.5, -5.0, -2.0},
    {1.0, -1e9, -17.5}, {2.0, -1e9, -42.0}, {3.0, -1e9, -61.0}, {4.0, -1e9, -70.0},
};

TEST(OctaveFilter, MeetsTheClassOneMaskOnBothSidesOfEveryBand) {
    for (const double rate : {44100.0, 48000.0, 192000.0}) {
        for (const TOctaveBand& band : kv::analysis::OctaveBandsBelowNyquist(rate)) {
            const TBandFilter filter(band, rate);
            for (const MaskPoint& point : kClassOneMask) {
                for (const double side : {-1.0, 1.0}) {
                    const double hz = band.centreHz * std::pow(10.0, 0.3 * side * point.x);
                    if (hz >= 0.5 * rate || (side > 0 && band.upperEdgeHz >= 0.5 * rate)) {
                        continue;  // beyond what the signal can hold
                    }
                    const double db = filter.ResponseDb(hz);
                    EXPECT_GE(db, point.minDb) << rate << " Hz, band " << band.nominalHz << ", " << hz << " Hz";
                    EXPECT_LE(db, point.maxDb) << rate << " Hz, band " << band.nominalHz << ", " << hz << " Hz";
                }
            }
        }
    }
}

TEST(OctaveFilter, BandsStopBelowHalfTheRateAndTheTopBandBecomesAHighPass) {
    EXPECT_EQ(kv::analysis::OctaveBandsBelowNyquist(44100).size(), 9u);  // 16 kHz centre below 22.05 kHz
    EXPECT_EQ(kv::analysis::OctaveBandsBelowNyquist(22050).size(), 8u);
    const TOctaveBand top = kv::analysis::OctaveBandsBelowNyquist(44100).back();
    const TBandFilter filter(top, 44100);
    EXPECT_NEAR(filter.ResponseDb(21000), 0.0, 0.3);
    EXPECT_LT(filter.ResponseDb(top.centreHz / 2), -17.5);
}

TEST(OctaveFilter, ZeroPhaseFilteringKeepsAToneInPlaceAndScaledByTheResponse) {
    const double rate = 48000;
    const TOctaveBand band = kv::analysis::OctaveBandsBelowNyquist(rate)[4];  // 1 kHz
    const TBandFilter filter(band, rate);
    const double hz = 1200;
    std::vector<double> tone(48000);
    for (size_t n = 0; n < tone.size(); ++n) {
        tone[n] = std::sin(2 * std::numbers::pi * hz * static_cast<double>(n) / rate);
    }
    std::vector<double> filtered = tone;
    filter.ApplyZeroPhase(filtered.data(), filtered.size());
    const double gain = std::pow(10.0, filter.ResponseDb(hz) / 20.0);
    for (size_t n = 20000; n < 28000; ++n) {
        ASSERT_NEAR(filtered[n], gain * tone[n], 1e-6);
    }
}

constexpr double kRate = 48000;
constexpr int kOrder = 17;  // 2.7 s

constexpr size_t kOnset = 2400;  // 50 ms of silence before the direct sound

// Adds `component`, from kOnset on decaying with `t60`, to `impulse`; returns the energy added.
double AddDecay(std::vector<double>& impulse, const std::vector<double>& component, double t60) {
    double energy = 0.0;
    for (size_t i = kOnset; i < impulse.size(); ++i) {
        const double seconds = static_cast<double>(i - kOnset) / kRate;
        const double x = component[i] * std::pow(10.0, -3.0 * seconds / t60);
        impulse[i] += x;
        energy += x * x;
    }
    return energy;
}

// The decay plus a direct spike holding `directShare` of its energy, plus white noise `noiseBelowDb` under
// `initialMeanSquare`, the decay's start; scaled down to leave headroom.
TSignal WithDirectAndNoise(std::vector<double> impulse, double decayEnergy, double directShare,
                           double initialMeanSquare, double noiseBelowDb, std::mt19937& engine) {
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    impulse[kOnset] += std::sqrt(directShare * decayEnergy);
    const double noiseAmplitude = std::sqrt(3.0 * initialMeanSquare * std::pow(10.0, -noiseBelowDb / 10.0));
    for (double& x : impulse) {
        x = 0.25 * (x + noiseAmplitude * uniform(engine));
    }
    return TSignal{kRate, {impulse}};
}

// A tone at the centre of every octave band, each decaying with its band's T60. (Noise confined to an octave
// fluctuates in level on the time scale of the inverse bandwidth, so the decay times of one noise signal scatter
// around their rate, by 10 to 30 % at 63 Hz whatever analyses it; a tone decays at exactly its rate.)
TSignal BandTonesDecay(const std::vector<double>& t60, double noiseBelowDb, double directShare) {
    std::mt19937 engine(7);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<double> impulse(size_t{1} << kOrder, 0.0), tone(impulse.size());
    const std::vector<TOctaveBand> bands = kv::analysis::OctaveBandsBelowNyquist(kRate);
    double decayEnergy = 0.0;
    for (size_t b = 0; b < bands.size(); ++b) {
        const double phase = std::numbers::pi * uniform(engine);
        for (size_t i = 0; i < tone.size(); ++i) {
            const double radians = 2 * std::numbers::pi * bands[b].centreHz * static_cast<double>(i) / kRate;
            tone[i] = std::sqrt(2.0) * std::sin(radians + phase);  // mean square 1
        }
        decayEnergy += AddDecay(impulse, tone, t60[b]);
    }
    return WithDirectAndNoise(impulse, decayEnergy, directShare, static_cast<double>(bands.size()), noiseBelowDb,
                              engine);
}

// White noise of mean square 1 decaying with `t60`.
TSignal WhiteNoiseDecay(double t60, double noiseBelowDb, double directShare, unsigned seed) {
    std::mt19937 engine(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<double> impulse(size_t{1} << kOrder, 0.0), noise(impulse.size());
    for (double& x : noise) {
        x = std::sqrt(3.0) * uniform(engine);
    }
    const double decayEnergy = AddDecay(impulse, noise, t60);
    return WithDirectAndNoise(impulse, decayEnergy, directShare, 1.0, noiseBelowDb, engine);
}

void ExpectWithin(double measured, double expected, double fraction, const char* what, double band) {
    EXPECT_NEAR(measured, expected, fraction * expected) << what << " at " << band << " Hz";
}

struct DecayCase {
    const char* name;
    std::vector<double> t60;  // per octave band, 63 Hz to 16 kHz
    double noiseBelowDb;
};

class SyntheticDecays : public testing::TestWithParam<DecayCase> {};

TEST_P(SyntheticDecays, DecayTimesOfEveryBandMatchTheirRates) {
    const DecayCase& decayCase = GetParam();
    const TImpulseAnalysis analysis = AnalyzeImpulse(BandTonesDecay(decayCase.t60, decayCase.noiseBelowDb, 0.03));
    ASSERT_EQ(analysis.channels.size(), 1u);
    const auto& channel = analysis.channels[0];
    ASSERT_EQ(channel.bands.size(), decayCase.t60.size());
    for (size_t b = 0; b < channel.bands.size(); ++b) {
        const TBandAnalysis& band = channel.bands[b];
        ExpectWithin(band.t20.seconds, decayCase.t60[b], 0.02, "T20", band.nominalHz);
        ExpectWithin(band.t30.seconds, decayCase.t60[b], 0.02, "T30", band.nominalHz);
        ExpectWithin(band.edt.seconds, decayCase.t60[b], 0.05, "EDT", band.nominalHz);
        EXPECT_FALSE(band.t30.rangeTooShort) << band.nominalHz;
        EXPECT_GT(band.t30.correlation, 0.99) << band.nominalHz;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Analysis, SyntheticDecays,
    testing::Values(DecayCase{"LongerInTheLowsNoise60", {1.6, 1.5, 1.4, 1.3, 1.2, 1.1, 1.0, 0.9, 0.8}, 60},
                    DecayCase{"LongerInTheLowsNoise80", {1.6, 1.5, 1.4, 1.3, 1.2, 1.1, 1.0, 0.9, 0.8}, 80},
                    DecayCase{"ShortRoomNoise70", {0.6, 0.55, 0.5, 0.45, 0.4, 0.4, 0.35, 0.3, 0.3}, 70}),
    [](const testing::TestParamInfo<DecayCase>& param) { return std::string(param.param.name); });

TEST(RoomAnalysis, DecayOfWhiteNoiseMatchesItsRateBroadbandAndInTheWideBands) {
    const TImpulseAnalysis analysis = AnalyzeImpulse(WhiteNoiseDecay(1.0, 70, 0.03, 11));
    const auto& channel = analysis.channels[0];
    std::vector<const TBandAnalysis*> wide = {&channel.broadband};
    for (const double hz : {4000.0, 8000.0, 16000.0}) {
        wide.push_back(FindBand(channel, hz));
    }
    for (const TBandAnalysis* band : wide) {
        ExpectWithin(band->t20.seconds, 1.0, 0.02, "T20", band->nominalHz);
        ExpectWithin(band->t30.seconds, 1.0, 0.02, "T30", band->nominalHz);
        ExpectWithin(band->edt.seconds, 1.0, 0.05, "EDT", band->nominalHz);
    }
    // The added noise: 0.25 * uniform(-1, 1) * a with a^2 = 3 * 10^-7, a mean square of 0.0625e-7.
    EXPECT_NEAR(channel.broadband.noiseFloorDb, 10 * std::log10(0.0625e-7), 0.5);
}

TEST(RoomAnalysis, MidFrequencyFiguresAverageThe500HzAnd1kHzBands) {
    // Exponential decays of T60 1.3 s (500 Hz) and 1.2 s (1 kHz): C80 = 10 lg((1 - q) / q) with
    // q = 10^(-6 * 0.08 / T60), 1.2722 dB and 1.7952 dB.
    const auto analysis = AnalyzeImpulse(BandTonesDecay({1.6, 1.5, 1.4, 1.3, 1.2, 1.1, 1.0, 0.9, 0.8}, 70, 0.0));
    EXPECT_NEAR(kv::analysis::MidFrequencyT30(analysis.channels[0]), 1.25, 0.01);
    EXPECT_NEAR(kv::analysis::MidFrequencyC80(analysis.channels[0]), 1.5337, 0.1);
    const auto narrow = AnalyzeImpulse(TSignal{1800, {std::vector<double>(1800, 0.0)}});
    EXPECT_TRUE(std::isnan(kv::analysis::MidFrequencyT30(narrow.channels[0])));  // no 1 kHz band at 1.8 kHz
}

// Arrivals of known energy: the direct sound (1.0) and reflections 20, 60, 100 and 300 ms after it.
struct Arrival {
    double secondsAfterDirect;
    double energy;
};
constexpr Arrival kArrivals[] = {{0.0, 1.0}, {0.020, 0.36}, {0.060, 0.25}, {0.100, 0.16}, {0.300, 0.09}};
constexpr double kDirectSeconds = 0.1;

TSignal Spikes(const std::vector<Arrival>& arrivals) {
    std::vector<double> samples(48000, 0.0);
    for (const Arrival& arrival : arrivals) {
        samples[static_cast<size_t>(std::lround((kDirectSeconds + arrival.secondsAfterDirect) * kRate))] =
            0.5 * std::sqrt(arrival.energy);
    }
    return TSignal{kRate, {samples}};
}

// Each arrival as a 10 ms Hann-windowed burst of 1 kHz: all its energy within the 1 kHz octave.
TSignal Bursts(const std::vector<Arrival>& arrivals) {
    std::vector<double> samples(48000, 0.0);
    const size_t length = 480;
    for (const Arrival& arrival : arrivals) {
        const size_t start = static_cast<size_t>(std::lround((kDirectSeconds + arrival.secondsAfterDirect) * kRate));
        for (size_t i = 0; i < length; ++i) {
            const double hann = std::pow(std::sin(std::numbers::pi * static_cast<double>(i) / length), 2);
            samples[start + i] += 0.5 * std::sqrt(arrival.energy) * hann *
                                  std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(i) / kRate);
        }
    }
    return TSignal{kRate, {samples}};
}

double Db(double ratio) { return 10 * std::log10(ratio); }

TEST(RoomAnalysis, ClarityDefinitionAndCentreTimeOfKnownEnergies) {
    const std::vector<Arrival> arrivals(std::begin(kArrivals), std::end(kArrivals));
    // Early to late: (1 + 0.36) / (0.25 + 0.16 + 0.09) within 50 ms, (1 + 0.36 + 0.25) / (0.16 + 0.09) within
    // 80 ms; D50 = 1.36 / 1.86; Ts = (0.02 * 0.36 + 0.06 * 0.25 + 0.1 * 0.16 + 0.3 * 0.09) / 1.86 s.
    const double c50 = 4.3457, c80 = 8.0889, d50 = 0.73118, ts = 0.035054;
    const TImpulseAnalysis spikes = AnalyzeImpulse(Spikes(arrivals));
    const auto& channel = spikes.channels[0];
    EXPECT_NEAR(channel.directSeconds, kDirectSeconds, 1e-9);
    EXPECT_NEAR(channel.peakSeconds, kDirectSeconds, 1e-9);
    EXPECT_NEAR(channel.peakDb, Db(0.25), 1e-9);
    EXPECT_NEAR(channel.directLevelDb, Db(0.25), 1e-9);
    EXPECT_NEAR(channel.directToReverberantDb, Db(1.0 / 0.86), 0.01);
    EXPECT_NEAR(channel.broadband.c50Db, c50, 0.1);
    EXPECT_NEAR(channel.broadband.c80Db, c80, 0.1);
    EXPECT_NEAR(Db(channel.broadband.d50), Db(d50), 0.1);
    EXPECT_NEAR(channel.broadband.centreTimeSeconds, ts, 1e-4);
    EXPECT_TRUE(spikes.advice.empty());

    const TImpulseAnalysis bursts = AnalyzeImpulse(Bursts(arrivals));
    const TBandAnalysis* band = FindBand(bursts.channels[0], 1000);
    ASSERT_NE(band, nullptr);
    EXPECT_NEAR(band->c50Db, c50, 0.1);
    EXPECT_NEAR(band->c80Db, c80, 0.1);
    EXPECT_NEAR(Db(band->d50), Db(d50), 0.1);
}

TEST(RoomAnalysis, AdvisesWhenTheDirectSoundDominates) {
    // Direct to reverberant 1 / 0.1: +10 dB, 91 % of the energy in the direct sound.
    const TImpulseAnalysis analysis = AnalyzeImpulse(Spikes({{0.0, 1.0}, {0.030, 0.1}}));
    ASSERT_EQ(analysis.advice.size(), 1u);
    EXPECT_EQ(analysis.advice[0].kind, kv::analysis::EAdviceKind::DirectSoundDominates);
    EXPECT_EQ(analysis.advice[0].channel, 0);
    EXPECT_EQ(analysis.advice[0].message,
              "channel 1: the direct sound holds 91 % of the energy (direct-to-reverberant +10 dB), so at 100 % wet "
              "the impulse sounds nearly dry");
}

TEST(RoomAnalysis, SilenceAndShortFilesGiveUnknownValuesNotFailures) {
    for (const size_t frames : {size_t{0}, size_t{10}, size_t{48000}}) {
        const TImpulseAnalysis analysis = AnalyzeImpulse(TSignal{kRate, {std::vector<double>(frames, 0.0)}});
        ASSERT_EQ(analysis.channels.size(), 1u);
        EXPECT_TRUE(std::isnan(analysis.channels[0].broadband.t30.seconds));
        EXPECT_TRUE(std::isnan(analysis.channels[0].peakDb));
    }
    std::vector<double> click(100, 0.0);
    click[3] = 1.0;
    const TImpulseAnalysis analysis = AnalyzeImpulse(TSignal{kRate, {click}});
    EXPECT_TRUE(analysis.channels[0].broadband.t30.rangeTooShort);
    EXPECT_NEAR(analysis.channels[0].directSeconds, 3 / kRate, 1e-12);
}

// Noise decaying from kOnset as the sum of exponential components (T60, mean square at kOnset), with nothing
// before and no noise floor (a float file), `seconds` long.
struct Component {
    double t60;
    double meanSquare;
};
std::vector<double> DecayingNoise(const std::vector<Component>& components, double seconds, unsigned seed) {
    std::mt19937 engine(seed);
    std::normal_distribution<double> normal;
    std::vector<double> samples(static_cast<size_t>(seconds * kRate), 0.0);
    for (size_t i = kOnset; i < samples.size(); ++i) {
        const double t = static_cast<double>(i - kOnset) / kRate;
        double meanSquare = 0.0;
        for (const Component& c : components) {
            meanSquare += c.meanSquare * std::pow(10.0, -6.0 * t / c.t60);
        }
        samples[i] = 0.1 * std::sqrt(meanSquare) * normal(engine);
    }
    return samples;
}

// A spike of `energy` times the decay's total added at kOnset.
TSignal WithSpike(std::vector<double> samples, double energy) {
    double total = 0.0;
    for (const double x : samples) {
        total += x * x;
    }
    samples[kOnset] += std::sqrt(energy * total);
    return TSignal{kRate, {samples}};
}

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

struct OnsetCase {
    const char* name;
    TSignal signal;
    double directSeconds;  // kNone: no direct sound
    double onsetSeconds;
    bool noiseFloor;
    double t30;  // broadband, within 3 %
};

TEST(RoomAnalysis, DirectSoundIsTheFirstImpulsiveArrivalAndANoiseFloorIsReportedOnlyWhereTheDecayLevelsOff) {
    const double onset = kOnset / kRate;
    // A weak direct sound (-33 dB) 5 ms before the strongest reflection, then a diffuse decay.
    std::vector<double> weakDirect = DecayingNoise({{1.0, 1.0}}, 2.0, 3);
    std::fill(weakDirect.begin() + kOnset, weakDirect.begin() + kOnset + 480, 0.0);
    weakDirect[kOnset] = 0.0224;
    weakDirect[kOnset + 240] = 1.0;
    const OnsetCase cases[] = {
        // The sox case: decaying noise, which starts like noise and never meets a floor.
        {"DecayingNoise", TSignal{kRate, {DecayingNoise({{1.0, 1.0}}, 2.0, 1)}}, kNone, onset, false, 1.0},
        {"NoiseFreeRender", WithSpike(DecayingNoise({{1.0, 1.0}}, 2.0, 2), 0.05), onset, onset, false, 1.0},
        {"WeakDirectBeforeAStrongReflection", TSignal{kRate, {weakDirect}}, onset, onset, false, 1.0},
        {"NoiseBeforeTheDirectSound", WhiteNoiseDecay(1.0, 22, 0.03, 5), onset, onset, true, kNone},
        {"MeasuredWithAFloor", WhiteNoiseDecay(1.0, 70, 0.03, 6), onset, onset, true, 1.0},
    };
    for (const OnsetCase& c : cases) {
        const TImpulseAnalysis analysis = AnalyzeImpulse(c.signal);
        const auto& channel = analysis.channels.at(0);
        if (std::isnan(c.directSeconds)) {
            EXPECT_TRUE(std::isnan(channel.directSeconds)) << c.name << ": " << channel.directSeconds;
            EXPECT_TRUE(std::isnan(channel.directToReverberantDb)) << c.name;
            EXPECT_TRUE(channel.broadband.edt.doubts.Has(EDoubt::NoDirectSound)) << c.name;
        } else {
            EXPECT_NEAR(channel.directSeconds, c.directSeconds, 1e-9) << c.name;
            EXPECT_FALSE(channel.broadband.energyDoubts.Any()) << c.name;
        }
        EXPECT_NEAR(channel.onsetSeconds, c.onsetSeconds, 1e-9) << c.name;
        EXPECT_EQ(std::isfinite(channel.broadband.noiseFloorDb), c.noiseFloor) << c.name;
        for (const TBandAnalysis* band : kv::analysis::TableRows(channel)) {
            EXPECT_EQ(std::isfinite(band->noiseFloorDb), c.noiseFloor) << c.name << " " << band->nominalHz;
            if (!c.noiseFloor && band->nominalHz >= 250) {
                // No early levelling off: the curve falls on to 60 dB.
                EXPECT_LT(band->decayCurveDb.back(), -60.0f) << c.name << " " << band->nominalHz;
            }
        }
        if (!std::isnan(c.t30)) {
            EXPECT_NEAR(channel.broadband.t30.Shown(), c.t30, 0.03 * c.t30) << c.name;
        }
    }
}

struct DoubtCase {
    const char* name;
    TSignal signal;
    kv::analysis::TDecayFit TBandAnalysis::*fit;
    std::vector<EDoubt> doubts;
};

TEST(RoomAnalysis, ValuesCarryTheIso3382CriteriaTheyFail) {
    using kv::analysis::TBandAnalysis;
    std::vector<double> click(48000, 0.0);
    click[kOnset] = 0.5;
    // A direct sound holding 87 % of the energy: the curve steps to -9 dB and then decays slowly (T 2 s), which
    // no line from 0 to -10 dB follows (r = 0.80), while T30 fits the decay.
    const TSignal step = WithSpike(DecayingNoise({{2.0, 1.0}}, 5.0, 4), 1.0 / 0.144);
    // Two slopes, T 0.3 s and 3 s at -25 dB: r = 0.973 over -5..-35 dB, the decay bends.
    const TSignal bend = WithSpike(DecayingNoise({{0.3, 1.0}, {3.0, 0.003}}, 5.0, 5), 0.05);
    // A direct sound 1 ms long holding 95 % of the energy: the curve falls 13 dB within it.
    std::vector<double> dominant = DecayingNoise({{1.0, 1.0}}, 2.0, 6);
    for (size_t i = 0; i < 48; ++i) {
        dominant[kOnset + i] += 4.0 * std::sin(std::numbers::pi * static_cast<double>(i) / 48);
    }
    const DoubtCase cases[] = {
        {"StraightDecay", WhiteNoiseDecay(1.0, 80, 0.03, 7), &TBandAnalysis::t30, {}},
        {"FloorTooHighForT30", WhiteNoiseDecay(1.0, 40, 0.03, 8), &TBandAnalysis::t30, {EDoubt::ShortDynamicRange}},
        {"FloorHighForT20", WhiteNoiseDecay(1.0, 40, 0.03, 8), &TBandAnalysis::t20, {}},
        {"FloorAboveTheT30Range", WhiteNoiseDecay(1.0, 30, 0.03, 9), &TBandAnalysis::t30, {EDoubt::RangeNotReached}},
        {"StepInTheEarlyDecay", step, &TBandAnalysis::edt, {EDoubt::NotALine}},
        {"LineAfterTheStep", step, &TBandAnalysis::t30, {}},
        {"TwoSlopes", bend, &TBandAnalysis::t30, {EDoubt::CurvedDecay}},
        {"LoneClick", TSignal{kRate, {click}}, &TBandAnalysis::edt, {EDoubt::FasterThanFilter}},
        {"DominantDirectSound", TSignal{kRate, {dominant}}, &TBandAnalysis::edt, {EDoubt::WithinDirectSound}},
        {"NoiseOnset",
         TSignal{kRate, {DecayingNoise({{1.0, 1.0}}, 2.0, 1)}},
         &TBandAnalysis::edt,
         {EDoubt::NoDirectSound}},
    };
    for (const DoubtCase& c : cases) {
        const TImpulseAnalysis analysis = AnalyzeImpulse(c.signal);
        const kv::analysis::TDecayFit& fit = analysis.channels.at(0).broadband.*c.fit;
        EXPECT_EQ(fit.doubts.List(), c.doubts) << c.name << ": correlation " << fit.correlation;
        const bool withheld = std::any_of(c.doubts.begin(), c.doubts.end(),
                                          [](EDoubt d) { return kv::analysis::DoubtInfo(d).sign == 0; });
        EXPECT_EQ(std::isnan(fit.Shown()), withheld) << c.name;
    }
}

TEST(RoomAnalysis, TheHighPassTopBandIsNamedForWhatItHolds) {
    const struct {
        double rateHz;
        const char* topBand;
    } cases[] = {{22050, ">5.62 kHz"}, {44100, ">11.2 kHz"}, {48000, "16 kHz"}, {96000, "16 kHz"}};
    for (const auto& c : cases) {
        std::vector<double> samples(static_cast<size_t>(c.rateHz / 4), 0.0);
        samples[100] = 0.5;
        const TImpulseAnalysis analysis = AnalyzeImpulse(TSignal{c.rateHz, {samples}});
        const auto& channel = analysis.channels.at(0);
        EXPECT_EQ(kv::analysis::BandName(channel.bands.back()), c.topBand) << c.rateHz;
        EXPECT_EQ(channel.bands.back().highPass, c.topBand[0] == '>') << c.rateHz;
    }
}

}  // namespace
