// The values that travel between the document and the windows: a point of the floor plan, the entries of the
// material and group lists, and the fields each property dialog shows. Dialogs edit copies of these and hand
// the result back; only the document writes them into the design record.
#pragma once

#include "kv/design.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace kelvara {

inline bool IsSlot(int32_t index, int slotCount) { return index >= 0 && index < slotCount; }

// A point of the floor plan in design units.
struct TWorldPoint {
    double x;
    double y;
};

// One used material or group slot as a list shows it.
struct TNamedSlot {
    int32_t slot;
    std::string name;
    bool operator==(const TNamedSlot&) const = default;
};

// The wall dialog's fields of one wall, in the record's own types.
struct TWallProperties {
    uint8_t transparent = 0;
    uint8_t recepting = 0;
    int32_t material = 0;  // a used material slot
    int32_t channel = 0;   // 0..7
    double mix = 1.0;      // 0.0..1.0
    int32_t pattern = 0;   // 0..4
    bool operator==(const TWallProperties&) const = default;
};

// The emitter dialog's fields of one emitter.
struct TEmitterProperties {
    int32_t rayCount = 1000;
    uint8_t useGlobalRays = 1;
    uint8_t randomEmit = 1;
    double power = 1.0;
    int32_t group = 0;   // a used group slot
    double angle = 0.0;  // of the cone's axis, radians counterclockwise from +x
    double cone = 0.0;   // full width of the cone, radians
    bool operator==(const TEmitterProperties&) const = default;
};

// The material editor edits a whole slot, as a material file holds it. The document keeps the slot's `used`
// flag and use count whatever the value carries.
using TMaterialProperties = TMaterialSlot;

inline bool SameMaterial(const TMaterialProperties& a, const TMaterialProperties& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The processing options of the record's header that the options dialog edits.
struct TOptions {
    double maxTime = 0.0;
    double minPower = 0.0;
    int32_t sampleRate = 0;
    int32_t bitDepth = 0;
    int32_t windowType = 0;
    int32_t windowSize = 0;
    int32_t randomSeed = 0;
    int32_t density = 0;
    double panning = 0.0;
    double stereoWidth = 0.0;
    int32_t syncTail = 0;
    int32_t directLevel = 0;
    int16_t preSilence = 0;
    int16_t manualNorm = 0;
    double manualNormDb = 0.0;
    bool operator==(const TOptions&) const = default;
};

TOptions OptionsOf(const TDesignRecord& design);
void StoreOptions(const TOptions& options, TDesignRecord& design);

}  // namespace kelvara
