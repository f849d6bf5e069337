// C++ helpers over the design record, shared by the engine and the editor.
#pragma once

#include "kv/design.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace kv {

// The text of a record text field: up to the first zero byte, or all of its bytes when there is none.
template <size_t N>
std::string TextField(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

// Stores `text` in a record text field, zero-filling the rest. Text longer than N - 1 bytes is cut so a
// terminator always remains, as the editor guarantees.
template <size_t N>
void SetTextField(char (&field)[N], std::string_view text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), text.size() < N ? text.size() : N - 1);
}

// Zeroes the bytes after the text's terminator, which no reader looks at.
template <size_t N>
void ZeroTextTail(char (&field)[N]) {
    const size_t length = strnlen(field, N);
    std::memset(field + length, 0, N - length);
}

// The editor's bookkeeping: each used material's `useCount` is its number of used walls and each used group's
// `emitterCount` its number of used emitters.
inline void RecountUses(TDesignRecord& design) {
    for (TMaterialSlot& material : design.materials) {
        if (material.used) {
            material.useCount = 0;
        }
    }
    for (TGroupSlot& group : design.groups) {
        if (group.used) {
            group.emitterCount = 0;
        }
    }
    for (const TWallSlot& wall : design.walls) {
        if (wall.used && wall.material >= 0 && wall.material < KV_MAX_MATERIALS &&
            design.materials[wall.material].used) {
            ++design.materials[wall.material].useCount;
        }
    }
    for (const TEmitterSlot& emitter : design.emitters) {
        if (emitter.used && emitter.group >= 0 && emitter.group < KV_MAX_GROUPS && design.groups[emitter.group].used) {
            ++design.groups[emitter.group].emitterCount;
        }
    }
}

// Brings `design` into the one form in which it is saved, so that equal designs are equal byte for byte:
// - every unused slot all zero, as saving in the editor leaves it (a slot never used is zero too);
// - what no reader looks at zero as well: text bytes after a terminator and every reserved area;
// - true stored as 1 in the one-byte flags and in the group ticks, as the editor writes it;
// - the use counts recounted, as the editor does after every load.
// The 16- and 32-bit option switches (`syncTail`, `preSilence`, `manualNorm`) keep their value: the editor
// takes only 1 as on where the engine takes any non-zero value, so another value is not one of the two.
inline void PrepareForSave(TDesignRecord& design) {
    const auto flag = [](uint8_t& value) { value = value != 0 ? 1 : 0; };
    // (Not named `slots`: Qt defines that word away.)
    const auto zeroUnused = [](auto& slotArray) {
        for (auto& slot : slotArray) {
            if (!slot.used) {
                std::memset(&slot, 0, sizeof slot);
            }
            slot.used = slot.used != 0 ? 1 : 0;
        }
    };
    zeroUnused(design.emitters);
    zeroUnused(design.walls);
    zeroUnused(design.vertices);
    zeroUnused(design.materials);
    zeroUnused(design.groups);

    ZeroTextTail(design.designName);
    ZeroTextTail(design.designAuthor);
    ZeroTextTail(design.notes);
    std::memset(design.reservedHeader, 0, sizeof design.reservedHeader);
    std::memset(design.reserved, 0, sizeof design.reserved);
    for (TEmitterSlot& emitter : design.emitters) {
        flag(emitter.randomEmit);
        flag(emitter.useGlobalRays);
        std::memset(emitter.reserved, 0, sizeof emitter.reserved);
    }
    for (TWallSlot& wall : design.walls) {
        flag(wall.transparent);
        flag(wall.recepting);
        std::memset(wall.reserved, 0, sizeof wall.reserved);
    }
    for (TMaterialSlot& material : design.materials) {
        ZeroTextTail(material.name);
        std::memset(material.reserved, 0, sizeof material.reserved);
        // Coefficients above 1 read as 1; a climate that is not on is not looked at.
        const auto coefficient = [](uint16_t stored) {
            return static_cast<uint16_t>(std::min<int>(stored, KV_COEFFICIENT_SCALE + 1));
        };
        for (int band = 0; band < KV_OCTAVE_COUNT; ++band) {
            material.octaveAbsorption[band] = coefficient(material.octaveAbsorption[band]);
        }
        material.scattering = coefficient(material.scattering);
        flag(material.airClimate);
        if (material.airClimate == 0) {
            material.airTemperature = 0;
            material.airHumidity = 0;
        }
    }
    for (TGroupSlot& group : design.groups) {
        ZeroTextTail(group.name);
        group.ticked = group.ticked != 0 ? 1 : 0;
        std::memset(group.reserved, 0, sizeof group.reserved);
    }
    RecountUses(design);
}

// A coefficient as a material slot stores it (0 = not given) and back: within 0..1, to 1/KV_COEFFICIENT_SCALE.
inline std::optional<double> DecodeCoefficient(uint16_t stored) {
    if (stored == 0) {
        return std::nullopt;
    }
    return std::min(1.0, static_cast<double>(stored - 1) / KV_COEFFICIENT_SCALE);
}
inline uint16_t EncodeCoefficient(double value) {
    const double kept = value > 1.0 ? 1.0 : (value >= 0.0 ? value : 0.0);  // NaN becomes 0
    return static_cast<uint16_t>(std::lround(kept * KV_COEFFICIENT_SCALE) + 1);
}

// The sustain of a new air material: the default per-metre air factor over 75 m.
inline double AirSustainFor(double airFactorPerMetre) { return std::pow(airFactorPerMetre, 75.0); }

// Fills `design` with a new design: zero everywhere except the default options, the air material in
// material slot 0 and the default group in group slot 0.
inline void MakeNewDesign(TDesignRecord& design) {
    std::memset(&design, 0, sizeof design);
    design.maxTime = 2.0;
    design.minPower = 1e-3;
    design.sampleRate = 44100;
    design.bitDepth = 16;
    design.windowType = 3;
    design.windowSize = 100;
    design.airFactor = 0.9995;
    design.scale = 1.0;
    design.stereoWidth = 1.0;
    design.syncTail = 1;
    design.globalRays = 10000;

    TMaterialSlot& air = design.materials[0];
    air.used = 1;
    SetTextField(air.name, KV_AIR_MATERIAL_NAME);
    air.sustain = AirSustainFor(0.9995);
    air.reflectionCone = 0.0;
    // Indexed, not by reference: the packed slot leaves its doubles unaligned.
    for (int band = 0; band < KV_BAND_COUNT; ++band) {
        air.bandGain[band] = 1.0;
    }

    TGroupSlot& group = design.groups[0];
    group.used = 1;
    SetTextField(group.name, KV_DEFAULT_GROUP_NAME);
    group.ticked = 1;
}

}  // namespace kv
