// A material in the text form by its published absorption coefficients: "absorption": six coefficients for the
// octaves 125 Hz to 4 kHz, given instead of "sustain" and "bandGain" and converted to them.
#pragma once

#include "design/design_fields.h"

#include "kv/design.h"

#include <string>
#include <string_view>

namespace kelvara {

inline constexpr std::string_view kAbsorptionKey = "absorption";

// Reads `value`, an array of six numbers from 0 to 1, and sets the material's sustain and band gains from it;
// its name, cone and colour stay. Every problem is reported at `path`. Returns whether the material was set.
bool DecodeAbsorption(const TJson& value, TMaterialSlot& material, const std::string& path, TProblems& problems);

}  // namespace kelvara
