// Two analyses side by side: differences in just noticeable differences, and the table and JSON that show them.
#include "acoustics/analysis_compare.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

namespace {

using kv::analysis::EDoubt;
using kv::analysis::TBandAnalysis;
using kv::analysis::TImpulseAnalysis;

// Checks how two impulse analyses are compared: first single values, whose difference is counted
// in just noticeable differences, then the text table and the JSON made from two whole analyses.
// Parameter looks up an entry by name for the first test and throws on an unknown name, so a
// misspelt case fails. Band and Analysis build small synthetic inputs for the second test, which
// sends the same pair through both output forms.
const kv::analysis::TParameter& Parameter(const std::string& name) {
    for (const auto& parameter : kv::analysis::Parameters()) {
        if (name == parameter.name) {
            return parameter;
        }
    }
    throw std::invalid_argument(name);
}

// The sign follows b minus a. EDT from 2.0 to 2.3 s has a step of 5 % of 2.0, or 0.1 s, hence +3;
// D50 has a fixed step of 0.05, so 0.4 to 0.5 gives 2. An unknown value, or a relative step taken
// from a = 0, gives NaN.
TEST(AnalysisCompare, DifferencesCountTheStandardsJustNoticeableDifferences) {
    const double nan = kv::analysis::kUnknown;
    const struct {
        const char* parameter;
        double a, b;  // as stored: seconds, dB, fraction
        double jnds;  // NaN: none
    } cases[] = {
        {"EDT", 2.0, 2.3, 3.0},  {"T30", 1.0, 0.95, -1.0}, {"T20", 1.0, nan, nan},    {"C50", -2.0, 0.5, 2.5},
        {"C80", 1.0, 0.0, -1.0}, {"D50", 0.4, 0.5, 2.0},   {"Ts", 0.100, 0.135, 3.5}, {"T30", 0.0, 1.0, nan},
    };
    for (const auto& c : cases) {
        const double jnds = kv::analysis::DifferenceInJnds(Parameter(c.parameter), c.a, c.b);
        // NaN equals nothing, itself included, so EXPECT_NEAR could not check these cases.
        if (std::isnan(c.jnds)) {
            EXPECT_TRUE(std::isnan(jnds)) << c.parameter << " " << c.a << " " << c.b;
        } else {
            EXPECT_NEAR(jnds, c.jnds, 1e-9) << c.parameter << " " << c.a << " " << c.b;
        }
    }
}

TBandAnalysis Band(double nominalHz, double t30, double c80Db) {
    TBandAnalysis band;
    band.nominalHz = nominalHz;
    band.t30.seconds = t30;
    band.c80Db = c80Db;
    return band;
}

TImpulseAnalysis Analysis(double t30, double c80Db, int channels, bool withheld) {
    TImpulseAnalysis analysis;
    for (int c = 0; c < channels; ++c) {
        kv::analysis::TChannelAnalysis channel;
        channel.channel = c;
        channel.bands = {Band(500, t30, c80Db), Band(1000, t30, c80Db)};
        channel.broadband = Band(0, t30, c80Db);
        // The doubt goes on the 1 kHz T30 alone and leaves its seconds in place, so both outputs
        // must hold back a number that is there.
        if (withheld) {
            channel.bands[1].t30.doubts.Add(EDoubt::NotALine);
        }
        analysis.channels.push_back(channel);
    }
    return analysis;
}

TEST(AnalysisCompare, TableAndJsonShowBothValuesTheirDifferenceAndWhatIsWithheld) {
    const TImpulseAnalysis a = Analysis(1.0, 2.0, 2, false);
    const TImpulseAnalysis b = Analysis(1.1, 0.5, 1, true);
    const std::string table = kv::analysis::FormatComparison(a, b, "a.wav", "b.wav");
    EXPECT_NE(table.find("A has 2 channels, B 1: the first 1 are compared"), std::string::npos) << table;
    EXPECT_EQ(table.find("Channel 2"), std::string::npos) << table;
    // T30 1.00 against 1.10: +2 JNDs; the withheld 1 kHz value has no difference.
    EXPECT_NE(table.find("500 Hz     "), std::string::npos) << table;
    // Matching across the line break ties the values to the row just above 1 kHz: 0.10 s over a
    // step of 0.05 s is +2.0.
    EXPECT_NE(table.find("      1.00       1.10  +2.0\n1 kHz"), std::string::npos) << table;
    EXPECT_NE(table.find("      1.00          -     -\nbroadband"), std::string::npos) << table;
    EXPECT_NE(table.find("       2.0        0.5  -1.5"), std::string::npos) << table;
    EXPECT_NE(table.find("- withheld: the decay is no straight line"), std::string::npos) << table;

    const nlohmann::json json = kv::analysis::ComparisonJson(a, b, "a.wav", "b.wav");
    EXPECT_EQ(json["a"], "a.wav");
    EXPECT_EQ(json["jnd"]["t30"]["value"], 0.05);
    EXPECT_EQ(json["jnd"]["t30"]["relative"], true);
    EXPECT_EQ(json["jnd"]["centreTimeSeconds"]["value"], 0.01);
    // ASSERT stops the test before the indexing below could reach past a shorter array.
    ASSERT_EQ(json["channels"].size(), 1u);
    const nlohmann::json& bands = json["channels"][0]["bands"];
    ASSERT_EQ(bands.size(), 3u);
    EXPECT_NEAR(bands[0]["t30"]["differenceJnd"].get<double>(), 2.0, 1e-9);
    EXPECT_EQ(bands[1]["t30"]["bStatus"], "withheld");
    EXPECT_TRUE(bands[1]["t30"]["b"].is_null());
    EXPECT_TRUE(bands[1]["t30"]["differenceJnd"].is_null());
    EXPECT_EQ(bands[2]["band"], "broadband");
    EXPECT_NEAR(bands[2]["c80Db"]["differenceJnd"].get<double>(), -1.5, 1e-9);
}

}  // namespace
