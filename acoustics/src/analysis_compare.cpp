/*
 * Sets two impulse analyses side by side, as text or as JSON, and expresses their differences in
 * just noticeable differences. The parameter table drives both forms: an entry tells how to read a
 * value from a band, how to scale and print it, and which doubts apply. Channels are paired by
 * index and bands by nominal frequency; what one side lacks is left out. While the text tables are
 * built, the doubts met are gathered for the legend below them.
 */
#include "acoustics/analysis_compare.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kv::analysis {
namespace {

const TDoubts& EnergyDoubts(const TBandAnalysis& band) { return band.energyDoubts; }

// Makes a withheld value unknown, so that it prints as "-", becomes null in JSON and takes no part
// in a difference.
double Unless(const TDoubts& doubts, double value) { return doubts.Withheld() ? kUnknown : value; }

// The decay times must stay in front, because FormatComparison cuts the list at kDecayTimeCount to
// make its two tables. The scale turns a value into its display unit, and an absolute JND is given
// in that unit: Ts is read in seconds, multiplied by 1000 and has a JND of 10 ms.
constexpr TParameter kParameters[] = {
    {"EDT", "edt", "s", 1.0, 2, 0.05, true, [](const TBandAnalysis& b) { return b.edt.Shown(); },
     [](const TBandAnalysis& b) -> const TDoubts& { return b.edt.doubts; }},
    {"T20", "t20", "s", 1.0, 2, 0.05, true, [](const TBandAnalysis& b) { return b.t20.Shown(); },
     [](const TBandAnalysis& b) -> const TDoubts& { return b.t20.doubts; }},
    {"T30", "t30", "s", 1.0, 2, 0.05, true, [](const TBandAnalysis& b) { return b.t30.Shown(); },
     [](const TBandAnalysis& b) -> const TDoubts& { return b.t30.doubts; }},
    {"C50", "c50Db", "dB", 1.0, 1, 1.0, false, [](const TBandAnalysis& b) { return Unless(b.energyDoubts, b.c50Db); },
     EnergyDoubts},
    {"C80", "c80Db", "dB", 1.0, 1, 1.0, false, [](const TBandAnalysis& b) { return Unless(b.energyDoubts, b.c80Db); },
     EnergyDoubts},
    {"D50", "d50", "", 1.0, 2, 0.05, false, [](const TBandAnalysis& b) { return Unless(b.energyDoubts, b.d50); },
     EnergyDoubts},
    {"Ts", "centreTimeSeconds", "ms", 1000.0, 0, 10.0, false,
     [](const TBandAnalysis& b) { return Unless(b.energyDoubts, b.centreTimeSeconds); }, EnergyDoubts},
};

std::string Table(std::span<const TParameter> parameters, const TChannelAnalysis& a, const TChannelAnalysis& b,
                  TDoubts& seen) {
    std::string text = "Band      ";
    for (const TParameter& parameter : parameters) {
        char heading[64];
        const std::string name = std::string(parameter.name) + (*parameter.unit ? " " : "") + parameter.unit;
        // The headings line up with the rows: 8 characters and " A" take the room of a
        // 10-character value, and "  JNDs" that of a space and 5 characters.
        std::snprintf(heading, sizeof heading, " %8s A %8s B  JNDs", name.c_str(), name.c_str());
        text += heading;
    }
    text += "\n";
    for (const TBandAnalysis* bandA : TableRows(a)) {
        const TBandAnalysis* bandB = MatchingBand(b, *bandA);
        if (bandB == nullptr) {
            continue;
        }
        char row[64];
        std::snprintf(row, sizeof row, "%-10s", BandName(*bandA).c_str());
        text += row;
        for (const TParameter& parameter : parameters) {
            std::snprintf(row, sizeof row, " %10s %10s %5s", ParameterCell(parameter, *bandA).c_str(),
                          ParameterCell(parameter, *bandB).c_str(), DifferenceCell(parameter, *bandA, *bandB).c_str());
            text += row;
            // Doubts of withheld values are added as well, since the legend has to explain their
            // "-".
            seen.Add(parameter.doubts(*bandA));
            seen.Add(parameter.doubts(*bandB));
        }
        text += "\n";
    }
    return text;
}

// The channels both have, in pairs.
template <typename Visit>
void ForCommonChannels(const TImpulseAnalysis& a, const TImpulseAnalysis& b, Visit visit) {
    const size_t count = std::min(a.channels.size(), b.channels.size());
    for (size_t c = 0; c < count; ++c) {
        visit(a.channels[c], b.channels[c]);
    }
}

}  // namespace

// A nominal frequency of 0 marks the broadband result, which is kept apart from the octave bands.
// On null the callers skip the row.
const TBandAnalysis* MatchingBand(const TChannelAnalysis& channel, const TBandAnalysis& band) {
    return band.nominalHz == 0.0 ? &channel.broadband : FindBand(channel, band.nominalHz);
}

std::string DifferenceCell(const TParameter& parameter, const TBandAnalysis& a, const TBandAnalysis& b) {
    const double jnds = DifferenceInJnds(parameter, parameter.value(a), parameter.value(b));
    if (!std::isfinite(jnds)) {
        return "-";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%+.1f", jnds);
    return text;
}

std::string ParameterCell(const TParameter& parameter, const TBandAnalysis& band) {
    const double value = parameter.value(band);
    if (!std::isfinite(value)) {
        return "-";
    }
    char text[48];
    std::snprintf(text, sizeof text, "%.*f%s", parameter.decimals, parameter.scale * value,
                  parameter.doubts(band).Signs().c_str());
    return text;
}

std::span<const TParameter> Parameters() { return kParameters; }

// Relative parameters measure against A, so swapping the sides changes the size too: 2.0 s against
// 2.2 s is 0.2 / (0.05 * 2.0) = +2 JNDs, the reverse about -1.8. Absolute ones bring the JND back
// to the unit of the value, for Ts 10 / 1000 = 0.01 s. With a relative parameter an A of 0 or less
// leaves no positive JND, and the result is unknown.
double DifferenceInJnds(const TParameter& parameter, double a, double b) {
    const double jnd = parameter.relative ? parameter.jnd * a : parameter.jnd / parameter.scale;
    return std::isfinite(a) && std::isfinite(b) && jnd > 0.0 ? (b - a) / jnd : kUnknown;
}

std::string FormatComparison(const TImpulseAnalysis& a, const TImpulseAnalysis& b, const std::string& nameA,
                             const std::string& nameB) {
    std::string text = "A: " + nameA + "\nB: " + nameB +
                       "\nJNDs: (B - A) in just noticeable differences: 5 % of A for EDT, T20 and T30, 1 dB for C50 "
                       "and C80, 0.05 for D50, 10 ms for Ts\n";
    if (a.channels.size() != b.channels.size()) {
        text += "A has " + std::to_string(a.channels.size()) + " channels, B " + std::to_string(b.channels.size()) +
                ": the first " + std::to_string(std::min(a.channels.size(), b.channels.size())) + " are compared\n";
    }
    // Filled by the Table calls for the channels, so the legend can be written only after the last
    // of them.
    TDoubts seen;
    const std::span<const TParameter> all = Parameters();
    ForCommonChannels(a, b, [&](const TChannelAnalysis& channelA, const TChannelAnalysis& channelB) {
        text += "\nChannel " + std::to_string(channelA.channel + 1) + "\n";
        text += Table(all.first(kDecayTimeCount), channelA, channelB, seen) + "\n";
        text += Table(all.subspan(kDecayTimeCount), channelA, channelB, seen);
    });
    text += "\n";
    // A doubt with a sign is listed by the sign that stands behind the values; one without a sign
    // withholds the value.
    for (const EDoubt doubt : seen.List()) {
        const TDoubtInfo& info = DoubtInfo(doubt);
        text += (info.sign != 0 ? std::string(1, info.sign) : std::string("- withheld:")) + " " + info.text + "\n";
    }
    return text;
}

nlohmann::json ComparisonJson(const TImpulseAnalysis& a, const TImpulseAnalysis& b, const std::string& nameA,
                              const std::string& nameB) {
    // JSON has no NaN or infinity, so unknown values become null.
    const auto number = [](double value) { return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(); };
    nlohmann::json jnd = nlohmann::json::object();
    for (const TParameter& parameter : Parameters()) {
        // Given in the unit of the values "a" and "b", not in that of the text table: 0.01 for Ts,
        // which is in seconds here.
        jnd[parameter.key] = {{"value", parameter.relative ? parameter.jnd : parameter.jnd / parameter.scale},
                              {"relative", parameter.relative}};
    }
    nlohmann::json channels = nlohmann::json::array();
    ForCommonChannels(a, b, [&](const TChannelAnalysis& channelA, const TChannelAnalysis& channelB) {
        nlohmann::json bands = nlohmann::json::array();
        for (const TBandAnalysis* bandA : TableRows(channelA)) {
            const TBandAnalysis* bandB = MatchingBand(channelB, *bandA);
            if (bandB == nullptr) {
                continue;
            }
            nlohmann::json row = {{"band", BandName(*bandA)}, {"nominalHz", bandA->nominalHz}};
            for (const TParameter& parameter : Parameters()) {
                const double valueA = parameter.value(*bandA), valueB = parameter.value(*bandB);
                row[parameter.key] = {{"a", number(valueA)},
                                      {"b", number(valueB)},
                                      {"differenceJnd", number(DifferenceInJnds(parameter, valueA, valueB))},
                                      {"aStatus", parameter.doubts(*bandA).Status()},
                                      {"bStatus", parameter.doubts(*bandB).Status()}};
            }
            bands.push_back(row);
        }
        channels.push_back({{"channel", channelA.channel + 1}, {"bands", bands}});
    });
    return {{"a", nameA}, {"b", nameB}, {"jnd", jnd}, {"channels", channels}};
}

}  // namespace kv::analysis
