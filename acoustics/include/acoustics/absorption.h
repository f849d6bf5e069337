// Materials from published absorption coefficients and back.
//
// A material acts on a ray each time the ray touches it: the ray's amplitude is multiplied by the material's
// sustain and, per frequency, by its band gains, which the impulse interpolates linearly in frequency between
// the eight band frequencies 0, 150, 320, 800, 1800, 4000, 9000 and 21000 Hz. The energy a touch leaves is the
// square of that factor, so a material with random-incidence absorption coefficient alpha at some frequency
// has sustain * gain = sqrt(1 - alpha) there.
#pragma once

#include "kv/design.h"

#include <array>
#include <string>
#include <vector>

namespace kv::analysis {

// Octave bands of published absorption tables.
inline constexpr int kAbsorptionBandCount = 6;
inline constexpr std::array<double, kAbsorptionBandCount> kAbsorptionBandHz = {125, 250, 500, 1000, 2000, 4000};
using TAbsorption = std::array<double, kAbsorptionBandCount>;

// The frequencies of a material's band gains.
inline constexpr std::array<double, KV_BAND_COUNT> kMaterialBandHz = {0, 150, 320, 800, 1800, 4000, 9000, 21000};

struct TMaterialGains {
    double sustain = 1.0;
    std::array<double, KV_BAND_COUNT> bandGain{};
};

// The amplitude factor one touch of a material applies at `hz`: sustain times the band gains interpolated
// linearly in frequency (the last gain holds above 21 kHz).
double TouchFactor(const TMaterialGains& material, double hz);

// The material whose touches leave 1 - alpha of the energy in each octave band. The amplitude factors
// sqrt(1 - alpha) are interpolated in log frequency onto the band frequencies (held below 125 Hz and above
// 4 kHz); the sustain is the largest of them, so that every band gain is at most 1 (0 dB). Fails with
// EAnalysisError unless every coefficient lies in 0..1.
TMaterialGains MaterialFromAbsorption(const TAbsorption& absorption);

// The absorption coefficients one touch of `material` gives at the octave centres: 1 - TouchFactor^2, kept
// within 0..1. Converting coefficients to a material and back returns them within 0.06 where neighbouring
// octaves differ by at most 0.15, within 0.13 across steeper steps: the gains sit at 0, 150, 320, 800 and
// 1800 Hz rather than at the octave centres, and a steep step pulls the reading between them.
TAbsorption AbsorptionOfMaterial(const TMaterialGains& material);

TMaterialGains GainsOf(const TMaterialSlot& slot);
// Sets the slot's sustain and band gains; its name, cone and colour stay.
void SetGains(TMaterialSlot& slot, const TMaterialGains& material);

struct TAbsorptionPreset {
    std::string name;
    std::string category;  // Walls, Absorbers, Curtains, Floors, Glass, Seating
    TAbsorption absorption;
    std::string source;  // the published table the coefficients come from
};

// The presets shipped with the program (data/absorption_presets.json, built in).
const std::vector<TAbsorptionPreset>& AbsorptionPresets();

// Reads presets in the form of that file; fails with EAnalysisError on anything else.
std::vector<TAbsorptionPreset> ParseAbsorptionPresets(const std::string& jsonText);

}  // namespace kv::analysis
