// A material in the text form by what published tables and standards give instead of sustain and band gains:
// "absorption", its coefficients per octave, and for the air material "air", a temperature and humidity. Both
// are read (by import and the field setter) and turned into the material's fields; export writes those fields.
#pragma once

#include "design/design_fields.h"

#include "kv/design.h"

#include <array>
#include <string>
#include <string_view>

namespace kelvara {

inline constexpr std::string_view kAbsorptionKey = "absorption";
inline constexpr std::string_view kAirKey = "air";

// Reads `value`, an array of six numbers from 0 to 1 (the octaves 125 Hz to 4 kHz) or eight (63 Hz to 8 kHz),
// and sets the material from it: its per-octave absorption as given, and the sustain and band gains nearest to
// the six middle octaves; its name, cone, scattering and colour stay. Every problem is reported at `path`.
// Returns whether the material was set.
bool DecodeAbsorption(const TJson& value, TMaterialSlot& material, const std::string& path, TProblems& problems);

// Reads `value`, [degrees Celsius (-20..50), relative humidity in percent (0..100)], and makes the material air
// of that climate (ISO 9613-1): per octave for the accurate engine, and as sustain 1 and band gains per 75 m for
// the classic one. Only the air material takes it. Returns whether the material was set.
bool DecodeAir(const TJson& value, TMaterialSlot& material, const std::string& path, TProblems& problems);

// Sets `material`'s per-octave absorption (63 Hz to 8 kHz; NaN: not given) and the sustain and band gains nearest
// to the six middle octaves, which the classic engine hears.
void SetOctaveAbsorption(TMaterialSlot& material, const std::array<double, KV_OCTAVE_COUNT>& absorption);

// A key a material may give in place of sustain and band gains, and its reader.
struct TStandIn {
    std::string_view key;
    bool (*decode)(const TJson& value, TMaterialSlot& material, const std::string& path, TProblems& problems);
};
inline constexpr TStandIn kStandIns[] = {{kAbsorptionKey, DecodeAbsorption}, {kAirKey, DecodeAir}};
// The stand-in of `key`, or nullptr.
const TStandIn* FindStandIn(std::string_view key);

}  // namespace kelvara
