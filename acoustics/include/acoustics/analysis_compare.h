// Two impulse analyses side by side (a render against a measurement, one engine against the other, before
// against after a change): per channel and octave band each parameter of both and their difference in just
// noticeable differences, as ISO 3382-1 (annex A) gives them: 5 % for EDT and the decay times, 1 dB for C50
// and C80, 0.05 for D50, 10 ms for Ts.
#pragma once

#include "acoustics/room_analysis.h"

#include <nlohmann/json.hpp>
#include <span>
#include <string>

namespace kv::analysis {

// A parameter of a band as the tables show it.
struct TParameter {
    const char* name;  // "EDT", "C80"
    const char* key;   // its JSON name
    const char* unit;  // of the shown value: "s", "dB", "", "ms"
    double scale;      // shown value = scale * value
    int decimals;
    double jnd;     // just noticeable difference, of the shown value, or a fraction of A's value when `relative`
    bool relative;  // the decay times: 5 % of the first impulse's value
    double (*value)(const TBandAnalysis& band);  // NaN when unknown or withheld
    const TDoubts& (*doubts)(const TBandAnalysis& band);
};
std::span<const TParameter> Parameters();
// The first of Parameters() are the decay times, the rest the energy parameters: one table each.
inline constexpr size_t kDecayTimeCount = 3;

// The value as a table shows it, with the signs of its doubts: "1.23~"; "-" when unknown or withheld.
std::string ParameterCell(const TParameter& parameter, const TBandAnalysis& band);

// (B - A) in just noticeable differences of `parameter`; NaN when either is unknown or withheld.
double DifferenceInJnds(const TParameter& parameter, double a, double b);
// The same as a table shows it: "+1.3", "-" when unknown.
std::string DifferenceCell(const TParameter& parameter, const TBandAnalysis& a, const TBandAnalysis& b);

// The band of `channel` that `band` (of another analysis) is compared with: the same nominal frequency, or
// broadband; null when the other's rate leaves it out.
const TBandAnalysis* MatchingBand(const TChannelAnalysis& channel, const TBandAnalysis& band);

// The channels both analyses have, one table each of the decay times and one of the energy parameters: per band
// A, B and their difference in JNDs; then the signs' meanings as FormatTable gives them.
std::string FormatComparison(const TImpulseAnalysis& a, const TImpulseAnalysis& b, const std::string& nameA,
                             const std::string& nameB);

// The same as JSON: {"a", "b", "jnd": {key: {"value", "relative"}}, "channels": [{"channel", "bands": [{"band",
// key: {"a", "b", "differenceJnd", "aStatus", "bStatus"}}]}]} (docs/analysis-json.md).
nlohmann::json ComparisonJson(const TImpulseAnalysis& a, const TImpulseAnalysis& b, const std::string& nameA,
                              const std::string& nameB);

}  // namespace kv::analysis
