// The analysis as a table for the terminal and as JSON for scripts.
#include "acoustics/analysis_report.h"

#include <gtest/gtest.h>

namespace {

using kv::analysis::kUnknown;
using kv::analysis::TBandAnalysis;
using kv::analysis::TDecayFit;
using kv::analysis::TImpulseAnalysis;

TDecayFit Fit(double seconds, bool tooShort) {
    TDecayFit fit;
    fit.topDb = -5;
    fit.bottomDb = -25;
    fit.seconds = seconds;
    fit.correlation = 0.998;
    fit.rangeTooShort = tooShort;
    fit.reachesRange = !std::isnan(seconds);
    return fit;
}

TBandAnalysis Band(double nominalHz, double scale) {
    TBandAnalysis band;
    band.nominalHz = nominalHz;
    band.lowerEdgeHz = nominalHz / 1.4125;
    band.upperEdgeHz = nominalHz * 1.4125;
    band.edt = Fit(1.234 * scale, false);
    band.t20 = Fit(1.3 * scale, true);
    band.t30 = Fit(kUnknown, true);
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

TEST(AnalysisReport, TableHasABandPerRowMarksShortRangesAndAddsTheAdvice) {
    EXPECT_EQ(kv::analysis::FormatTable(Analysis(), 1),
              "Channel 2 of 2: direct sound at 12.5 ms, -3.2 dBFS, direct-to-reverberant +12.0 dB; peak -1.0 dBFS; "
              "noise floor -95 dB\n"
              "Band         EDT s   T20 s   T30 s  C50 dB  C80 dB    D50  Ts ms\n"
              "125 Hz        1.85   1.95*       -    -2.4     1.2   0.37     96\n"
              "1 kHz         1.23   1.30*       -    -2.4     1.2   0.37     96\n"
              "broadband     1.23   1.30*       -    -2.4     1.2   0.37     96\n"
              "\n"
              "* the decay does not reach 10 dB above the noise floor below the evaluation range: unreliable\n"
              "Advice: channel 2: dry\n");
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
