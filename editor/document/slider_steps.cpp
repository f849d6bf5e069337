#include "document/slider_steps.h"

#include <algorithm>
#include <cmath>

namespace kelvara {
namespace {

// The rays slider spans the design's ray range on a logarithmic scale.
const double kLowestRaysLog = std::log(kv::field::kGlobalRays.minimum);
const double kRaysLogSpan = std::log(kv::field::kGlobalRays.maximum / kv::field::kGlobalRays.minimum);

}  // namespace

int ScaleSliderPosition(double scale) {
    int nearest = kScaleSliderMin;
    for (int position = kScaleSliderMin + 1; position <= kScaleSliderMax; ++position) {
        if (std::abs(ScaleOfSliderPosition(position) - scale) < std::abs(ScaleOfSliderPosition(nearest) - scale)) {
            nearest = position;
        }
    }
    return nearest;
}

double ScaleOfSliderPosition(int position) {
    const double scale = std::pow(position / double{kScaleSliderMax}, 4.0) * (kMaxScale - kMinScale) + kMinScale;
    return std::nearbyint(scale * 1000.0) / 1000.0;
}

int RaysSliderPosition(int32_t globalRays) {
    // nearbyint rounds ties to even in the default rounding mode.
    const double logRays = std::log(static_cast<double>(globalRays));
    const double position = std::nearbyint((logRays - kLowestRaysLog) / kRaysLogSpan * kRaysSliderMax);
    if (!(position > 0.0)) {  // also a count of 0 or less
        return 0;
    }
    return static_cast<int>(std::min(position, double{kRaysSliderMax}));
}

int32_t RaysOfSliderPosition(int position) {
    return static_cast<int32_t>(std::nearbyint(std::exp(kLowestRaysLog + kRaysLogSpan * position / kRaysSliderMax)));
}

}  // namespace kelvara
