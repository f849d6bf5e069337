/*
 * Turns absorption coefficients per octave band into the engine's material gains and back, and
 * reads the presets that supply such coefficients. A coefficient is a share of energy and a gain
 * acts on amplitude, so the two are linked by factor = sqrt(1 - absorption).
 * MaterialFromAbsorption spreads the factors over the material's bands; AbsorptionOfMaterial asks
 * TouchFactor for the result at the octave centres.
 */
#include "acoustics/absorption.h"

#include "acoustics/impulse_signal.h"
#include "model/octave_bands.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace kv::analysis {

extern const char kAbsorptionPresetsJson[];  // absorption_presets_data.cpp, generated from the data file

double TouchFactor(const TMaterialGains& material, double hz) {
    return kv::ClassicTouchFactor(material.sustain, material.bandGain.data(), hz);
}

TMaterialGains MaterialFromAbsorption(const TAbsorption& absorption) {
    TAbsorption factor;
    for (int i = 0; i < kAbsorptionBandCount; ++i) {
        // The range test is negated so that NaN, which fails both comparisons, is refused as well.
        if (!(absorption[i] >= 0.0 && absorption[i] <= 1.0)) {
            throw EAnalysisError("absorption coefficients lie between 0 and 1");
        }
        // Energy goes with the square of amplitude: absorption 0.75 leaves a quarter of the energy
        // and gives the factor 0.5.
        factor[i] = std::sqrt(1.0 - absorption[i]);
    }
    std::array<double, KV_BAND_COUNT> atBand;
    for (int k = 0; k < KV_BAND_COUNT; ++k) {
        const double hz = kMaterialBandHz[k];
        int i = 0;
        // Stops where the upper neighbour is the first centre not below hz: 500 Hz stops at 250 Hz
        // with t = 1 and so gets the 500 Hz factor itself. Beyond the outer centres the end values
        // are held.
        while (i + 1 < kAbsorptionBandCount && hz > kAbsorptionBandHz[i + 1]) {
            ++i;
        }
        if (hz <= kAbsorptionBandHz.front() || i + 1 == kAbsorptionBandCount) {
            atBand[k] = hz <= kAbsorptionBandHz.front() ? factor.front() : factor.back();
            continue;
        }
        const double t = std::log2(hz / kAbsorptionBandHz[i]);  // octave centres lie one octave apart
        atBand[k] = factor[i] + t * (factor[i + 1] - factor[i]);
    }
    TMaterialGains material;
    material.sustain = *std::max_element(atBand.begin(), atBand.end());
    for (int k = 0; k < KV_BAND_COUNT; ++k) {
        // Gains are relative to the largest factor: 0.9 and 0.45 give sustain 0.9 with gains 1 and
        // 0.5. Full absorption in all bands gives sustain 0, where gains of 1 avoid 0 / 0.
        material.bandGain[k] = material.sustain > 0.0 ? atBand[k] / material.sustain : 1.0;
    }
    return material;
}

TAbsorption AbsorptionOfMaterial(const TMaterialGains& material) {
    TAbsorption absorption;
    for (int i = 0; i < kAbsorptionBandCount; ++i) {
        const double factor = TouchFactor(material, kAbsorptionBandHz[i]);
        // A factor above 1 would give a negative absorption; the clamp makes it 0.
        absorption[i] = std::clamp(1.0 - factor * factor, 0.0, 1.0);
    }
    return absorption;
}

TMaterialGains GainsOf(const TMaterialSlot& slot) {
    TMaterialGains material;
    material.sustain = slot.sustain;
    for (int k = 0; k < KV_BAND_COUNT; ++k) {
        material.bandGain[k] = slot.bandGain[k];  // copied one by one: the packed slot leaves them unaligned
    }
    return material;
}

void SetGains(TMaterialSlot& slot, const TMaterialGains& material) {
    slot.sustain = material.sustain;
    for (int k = 0; k < KV_BAND_COUNT; ++k) {
        slot.bandGain[k] = material.bandGain[k];
    }
}

std::vector<TAbsorptionPreset> ParseAbsorptionPresets(const std::string& jsonText) {
    std::vector<TAbsorptionPreset> presets;
    try {
        const nlohmann::json json = nlohmann::json::parse(jsonText);
        // Coefficients belong to bands by position, so the list must equal kAbsorptionBandHz
        // exactly, order included.
        if (json.at("bandsHz").get<std::vector<double>>() !=
            std::vector<double>(kAbsorptionBandHz.begin(), kAbsorptionBandHz.end())) {
            throw EAnalysisError("absorption presets must give the octave bands 125 Hz to 4 kHz");
        }
        for (const nlohmann::json& entry : json.at("materials")) {
            TAbsorptionPreset preset{entry.at("name").get<std::string>(), entry.at("category").get<std::string>(),
                                     entry.at("absorption").get<TAbsorption>(), entry.at("source").get<std::string>()};
            for (const double alpha : preset.absorption) {
                if (!(alpha >= 0.0 && alpha <= 1.0)) {
                    throw EAnalysisError("absorption preset \"" + preset.name + "\" has a coefficient outside 0..1");
                }
            }
            presets.push_back(std::move(preset));
        }
    } catch (const nlohmann::json::exception& error) {
        throw EAnalysisError(std::string("absorption presets: ") + error.what());
    }
    return presets;
}

// Parsed on the first call and shared afterwards, so the reference stays valid until the program
// ends. If parsing throws, the next call tries again.
const std::vector<TAbsorptionPreset>& AbsorptionPresets() {
    static const std::vector<TAbsorptionPreset> presets = ParseAbsorptionPresets(kAbsorptionPresetsJson);
    return presets;
}

}  // namespace kv::analysis
