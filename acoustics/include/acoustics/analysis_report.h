// The analysis for people and for scripts: a fixed-width table per channel, and JSON with the same numbers.
#pragma once

#include "acoustics/room_analysis.h"

#include <nlohmann/json.hpp>
#include <string>

namespace kv::analysis {

// Channel numbers in both forms count from 1, as a user names channels.
inline constexpr int kAllChannels = -1;

// One table per channel (or only 0-based `channel`): rows the octave bands and broadband, columns EDT, T20,
// T30 (s), C50, C80 (dB), D50 and Ts (ms); a value whose decay range is too short is marked "*", an unknown
// one "-".
std::string FormatTable(const TImpulseAnalysis& analysis, int channel = kAllChannels);

// The advice for the channels FormatTable shows, one "Advice: ..." line each (for standard error: it is about
// the results, not one of them).
std::string FormatAdvice(const TImpulseAnalysis& analysis, int channel = kAllChannels);

// Every number of the analysis; unknown values are null. `includeCurves` adds the decay curves and
// envelopes (dB, one value per curveStepSeconds), which plots need and tables do not.
nlohmann::json ToJson(const TImpulseAnalysis& analysis, bool includeCurves = false, int channel = kAllChannels);

}  // namespace kv::analysis
