// The analysis as a table for the terminal and as JSON for scripts.
#include "acoustics/analysis_report.h"

#include <gtest/gtest.h>

namespace {

using kv::analysis::EDoubt;
using kv::analysis::kUnknown;
using kv::analysis::TBandAnalysis;
using kv::analysis::TChannelAnalysis;
using kv::analysis::TDecayFit;
using kv::analysis::TImpulseAnalysis;

TDecayFit Fit(double seconds, bool tooShort, std::initializer_list<EDoubt> doubts = {}) {
    TDecayFit fit;
    fit.topDb = -5;
    fit.bottomDb = -25;
    fit.seconds = seconds;
    fit.correlation = 0.998;
    fit.rangeTooShort = tooShort;
    fit.reachesRange = !std::isnan(seconds);
    for (const EDoubt doubt : doubts) {
        fit.doubts.Add(doubt);
    }
    return fit;
}

TBandAnalysis Band(double nominalHz, double scale) {
    TBandAnalysis band;
    band.nominalHz = nominalHz;
    band.lowerEdgeHz = nominalHz / 1.4125;
    band.upperEdgeHz = nominalHz * 1.4125;
    // A withheld EDT at 125 Hz, a marked T20 everywhere, no T30.
    band.edt = Fit(1.234 * scale, false,
                   scale > 1 ? std::initializer_list<EDoubt>{EDoubt::NotALine} : std::initializer_list<EDoubt>{});
    band.t20 = Fit(1.3 * scale, true, {EDoubt::ShortDynamicRange});
    band.t30 = Fit(kUnknown, true, {EDoubt::RangeNotReached});
    band.c50Db = -2.35;
    band.c80Db = 1.25;
    band.d50 = 0.368;
    band.centreTimeSeconds = 0.0956;
    band.noiseFloorDb = -95.3;
    band.decayCurveDb = {0.0f, -0.5f, -1.0f};
    return band;
}

TImpulseAnalysis Analysis() {
    TImpulseAnalysis analysis;
    analysis.sampleRateHz = 48000;
    analysis.durationSeconds = 2.5;
    analysis.curveStepSeconds = 0.001;
    for (int c = 0; c < 2; ++c) {
        kv::analysis::TChannelAnalysis channel;
        channel.channel = c;
        channel.peakDb = -1.0;
        channel.peakSeconds = 0.0125;
        channel.directSeconds = 0.0125;
        channel.directLevelDb = -3.25;
        channel.directToReverberantDb = c == 0 ? -8.14 : 12.0;
        channel.broadband = Band(0, 1.0);
        channel.bands = {Band(125, 1.5), Band(1000, 1.0)};
        channel.envelopeDb = {-3.0f, -20.0f};
        analysis.channels.push_back(channel);
    }
    analysis.advice.push_back({kv::analysis::EAdviceKind::DirectSoundDominates, 1, "channel 2: dry"});
    return analysis;
}

TEST(AnalysisReport, TableHasABandPerRowMarksShortRangesAndTheAdviceComesApart) {
    EXPECT_EQ(kv::analysis::FormatTable(Analysis(), 1),
              "Channel 2 of 2: direct sound at 12.5 ms, -3.2 dBFS, direct-to-reverberant +12.0 dB; peak -1.0 dBFS; "
              "noise floor -95 dB\n"
              "Band         EDT s   T20 s   T30 s  C50 dB  C80 dB    D50  Ts ms\n"
              "125 Hz           -   1.95*       -    -2.4     1.2   0.37     96\n"
              "1 kHz         1.23   1.30*       -    -2.4     1.2   0.37     96\n"
              "broadband     1.23   1.30*       -    -2.4     1.2   0.37     96\n"
              "\n"
              "* the decay does not reach 10 dB above the noise floor below the evaluation range\n"
              "- T30 at 125 Hz, 1 kHz, broadband: the decay does not fall through the evaluation range before the "
              "noise floor or the end of the file\n"
              "- EDT at 125 Hz: the decay is no straight line over the range (fit correlation below 0.95)\n");
    EXPECT_EQ(kv::analysis::FormatAdvice(Analysis(), 1), "Advice: channel 2: dry\n");
    EXPECT_EQ(kv::analysis::FormatAdvice(Analysis(), 0), "");
    // Without a direct sound or a noise floor the heading says so, and the values counted from the direct sound
    // carry their sign.
    TImpulseAnalysis noise = Analysis();
    noise.channels.resize(1);
    TChannelAnalysis& channel = noise.channels[0];
    channel.directSeconds = kUnknown;
    channel.onsetSeconds = 0.004;
    channel.broadband.noiseFloorDb = kUnknown;
    channel.bands.clear();
    channel.broadband.energyDoubts.Add(EDoubt::NoDirectSound);
    noise.advice.clear();
    EXPECT_EQ(kv::analysis::FormatTable(noise),
              "Channel 1 of 1: no direct sound (the onset at 4.0 ms is not impulsive); peak -1.0 dBFS; no noise floor\n"
              "Band         EDT s   T20 s   T30 s  C50 dB  C80 dB    D50  Ts ms\n"
              "broadband     1.23   1.30*       -   -2.4^    1.2^  0.37^    96^\n"
              "\n"
              "* the decay does not reach 10 dB above the noise floor below the evaluation range\n"
              "^ no impulsive direct sound: measured from where the sound starts\n"
              "- T30 at broadband: the decay does not fall through the evaluation range before the noise floor or the "
              "end of the file\n");
    const std::string both = kv::analysis::FormatTable(Analysis());
    EXPECT_NE(both.find("Channel 1 of 2"), std::string::npos);
    EXPECT_NE(both.find("Channel 2 of 2"), std::string::npos);
    EXPECT_EQ(kv::analysis::FormatTable(Analysis(), 0).find("Advice"), std::string::npos);
}

TEST(AnalysisReport, JsonCarriesTheSameNumbersWithNullForUnknownAndCurvesOnRequest) {
    const nlohmann::json json = kv::analysis::ToJson(Analysis());
    EXPECT_EQ(json["sampleRateHz"], 48000);
    ASSERT_EQ(json["channels"].size(), 2u);
    const nlohmann::json& first = json["channels"][0];
    EXPECT_EQ(first["channel"], 1);
    EXPECT_EQ(first["directToReverberantDb"], -8.14);
    EXPECT_EQ(first["broadband"]["band"], "broadband");
    EXPECT_TRUE(first["broadband"]["lowerEdgeHz"].is_null());
    const nlohmann::json& band = first["bands"][1];
    EXPECT_EQ(band["band"], "1 kHz");
    EXPECT_EQ(band["edt"]["seconds"], 1.234);
    EXPECT_EQ(band["t20"]["rangeTooShort"], true);
    EXPECT_EQ(band["t20"]["status"], "marked");
    EXPECT_EQ(band["t20"]["doubts"], nlohmann::json({"shortDynamicRange"}));
    EXPECT_EQ(band["edt"]["status"], "reliable");
    const nlohmann::json& withheld = first["bands"][0]["edt"];
    EXPECT_EQ(withheld["status"], "withheld");
    EXPECT_TRUE(withheld["seconds"].is_null());
    EXPECT_EQ(withheld["fittedSeconds"], 1.234 * 1.5);
    EXPECT_EQ(withheld["doubts"], nlohmann::json({"notALine"}));
    EXPECT_EQ(band["t20"]["rangeDb"], nlohmann::json({-5.0, -25.0}));
    EXPECT_TRUE(band["t30"]["seconds"].is_null());
    EXPECT_EQ(band["c80Db"], 1.25);
    EXPECT_FALSE(band.contains("decayCurveDb"));
    EXPECT_FALSE(first.contains("envelopeDb"));
    EXPECT_EQ(json["advice"][0]["channel"], 2);
    EXPECT_EQ(json["advice"][0]["kind"], "directSoundDominates");

    const nlohmann::json withCurves = kv::analysis::ToJson(Analysis(), true, 1);
    ASSERT_EQ(withCurves["channels"].size(), 1u);
    EXPECT_EQ(withCurves["channels"][0]["channel"], 2);
    EXPECT_EQ(withCurves["channels"][0]["bands"][0]["decayCurveDb"], nlohmann::json({0.0, -0.5, -1.0}));
    EXPECT_EQ(withCurves["channels"][0]["envelopeDb"], nlohmann::json({-3.0, -20.0}));
    EXPECT_EQ(kv::analysis::ToJson(Analysis(), false, 0)["advice"].size(), 0u);
}

}  // namespace
