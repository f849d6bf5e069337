// The accurate engine's acoustics per octave band: what a material does to a ray's energy in each band, how air
// absorbs it (ISO 9613-1), and the coefficients a material slot stores.
//
// A material slot keeps its classic form (sustain and band gains: an amplitude curve through eight
// frequencies) and may carry per-octave absorption and a scattering coefficient besides. Where a band's
// absorption is not given, it follows from the classic curve at the band's centre, alpha = 1 - (sustain *
// gain)^2, as the classic engine's rays lose energy there. Where scattering is not given, it follows from the
// reflection cone: s = cone / (pi / 2), so a mirror (cone 0) is specular and the widest cone (90 degrees) fully
// diffuse.
#pragma once

#include "kv/design_record.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace kv {

inline constexpr int kOctaveCount = KV_OCTAVE_COUNT;
using TOctaves = std::array<double, kOctaveCount>;

// Centre frequencies of the octave bands, Hz.
inline constexpr TOctaves kOctaveCentreHz = {63, 125, 250, 500, 1000, 2000, 4000, 8000};
// The frequencies of a material's classic band gains, Hz.
inline constexpr std::array<double, KV_BAND_COUNT> kClassicBandHz = {0, 150, 320, 800, 1800, 4000, 9000, 21000};

// The amplitude factor of the classic curve at `hz`: `sustain` times the band gains interpolated linearly in
// frequency between kClassicBandHz, the last gain held above the last frequency.
double ClassicTouchFactor(double sustain, const double* bandGain, double hz);

// Energy absorption per octave band of `slot`: the stored coefficients where given, else from the classic curve.
TOctaves OctaveAbsorptionOf(const TMaterialSlot& slot);

// The scattering coefficient of `slot`: stored, else from its reflection cone.
double ScatteringOf(const TMaterialSlot& slot);

// ISO 9613-1 attenuation of sound in air, dB per metre, at `hz` for `celsius` and relative humidity
// `humidityPercent` at the standard atmospheric pressure (101.325 kPa).
double AirAttenuationDbPerMetre(double hz, double celsius, double humidityPercent);

// The climate an air material stands for, when it carries one.
struct TAirClimate {
    double celsius = 20.0;
    double humidityPercent = 50.0;
};
std::optional<TAirClimate> AirClimateOf(const TMaterialSlot& slot);

// The energy the design's air takes per metre at `hz`, nepers (the energy falls as exp(-a * metres)): its air
// material's climate by ISO 9613-1, else that material's classic curve (an amplitude factor per 75 m); without
// an air material, the design's factor per metre at every frequency. Air of factor 0 takes everything
// (infinity).
double AirLossPerMetre(const TDesignRecord& design, double hz);
void SetAirClimate(TMaterialSlot& slot, const TAirClimate& climate);

// Sets the air material's classic form (sustain 1 and the band gains per 75 m of path) from `climate` too, so
// that the classic engine hears the same air at its band frequencies.
void ApplyAirClimate(TMaterialSlot& slot, const TAirClimate& climate);

}  // namespace kv
