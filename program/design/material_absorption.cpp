#include "design/material_absorption.h"

#include "acoustics/absorption.h"

#include <cmath>

namespace kelvara {

namespace ka = kv::analysis;

bool DecodeAbsorption(const TJson& value, TMaterialSlot& material, const std::string& path, TProblems& problems) {
    const std::string expected = "must be an array of " + std::to_string(ka::kAbsorptionBandCount) +
                                 " coefficients from 0 to 1, for 125, 250, 500, 1000, 2000 and 4000 Hz";
    if (!value.is_array() || value.size() != ka::kAbsorptionBandCount) {
        problems.push_back({path, expected});
        return false;
    }
    ka::TAbsorption absorption{};
    bool valid = true;
    for (int i = 0; i < ka::kAbsorptionBandCount; ++i) {
        const TJson& coefficient = value[static_cast<size_t>(i)];
        if (!coefficient.is_number() || !(coefficient.get<double>() >= 0.0 && coefficient.get<double>() <= 1.0)) {
            problems.push_back({path + "[" + std::to_string(i) + "]", ValueText(coefficient) + " is outside 0..1"});
            valid = false;
        } else {
            absorption[static_cast<size_t>(i)] = coefficient.get<double>();
        }
    }
    if (valid) {
        ka::SetGains(material, ka::MaterialFromAbsorption(absorption));
    }
    return valid;
}

}  // namespace kelvara
