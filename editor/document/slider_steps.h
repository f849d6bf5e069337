// The steps of the main window's scale and rays sliders. A design keeps the scale and the ray count it holds;
// the sliders only follow them, and only a move of a slider sets a value of its steps.
#pragma once

#include "kv/field_ranges.hpp"

#include <cstdint>

namespace kelvara {

// The scale a design may have, as the command line takes it.
inline constexpr double kMinScale = kv::field::kScale.minimum;
inline constexpr double kMaxScale = kv::field::kScale.maximum;
// Scale slider (positions 1..500): scale = (position / 500)^4 * (kMaxScale - kMinScale) + kMinScale, rounded to three
// decimals, so the value the slider sets is the value shown, and the slider spans what the scale field takes.
inline constexpr int kScaleSliderMin = 1;
inline constexpr int kScaleSliderMax = 500;
// The position whose value is nearest to `scale` (the lowest of equally near ones); a position's own value
// gives it back.
int ScaleSliderPosition(double scale);
double ScaleOfSliderPosition(int position);

// Rays slider (positions 0..1000000): rays = exp(ln min + ln (max / min) * position / 1000000), from the least to
// the most of the design's ray count.
inline constexpr int kRaysSliderMax = 1000000;
// The position a ray count snaps to; it gives back every count that a position gives.
int RaysSliderPosition(int32_t globalRays);
int32_t RaysOfSliderPosition(int position);

}  // namespace kelvara
