// What a design must satisfy before it is rendered: every number finite, and every value that sets the cost of a
// render (window size, density, ray counts, impulse length, sampling rate) within the editor's limits, so that a
// damaged or hand-made file fails with a message instead of running away or writing a garbage impulse. Small or
// unusual values that render sensibly are accepted.
#pragma once

#include "kv/design.h"
#include "kv/field_ranges.hpp"

#include <cstdint>
#include <iterator>

namespace kv {

// The limits come from the fields' ranges. Between them the engine renders every value, also those the editor
// does not offer (a window of 55 taps, 22050 Hz, 77 rays).
inline constexpr int32_t kMinWindowSize = field::kWindowSizes[0];
inline constexpr int32_t kMaxWindowSize = field::kWindowSizes[std::size(field::kWindowSizes) - 1];
inline constexpr int32_t kMaxDensity = static_cast<int32_t>(field::kDensity.maximum);
inline constexpr int32_t kMaxRaysPerEmitter = static_cast<int32_t>(field::kRayCount.maximum);
inline constexpr double kMaxImpulseSeconds = field::kMaxTime.maximum;
inline constexpr int32_t kMaxSampleRate = field::kSampleRatesHz[std::size(field::kSampleRatesHz) - 1];

// Fails with a message naming the first field that breaks a rule and its range, e.g. "Window size 65536 outside
// 10..600". Checks the used slots, and the ray counts of the emitters of `group`. Slot references must already
// be known to lie inside their arrays.
void CheckDesignCanRender(const TDesignRecord& design, int32_t group);

}  // namespace kv
