// The design model: what one generation needs from a design record, in the engine's units (metres,
// seconds, radians, linear factors). Built once per generation run and read by the tracer and the impulse.
#pragma once

#include "model/octave_bands.h"

#include "kv/design.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kv {

inline constexpr int kBandCount = KV_BAND_COUNT;

struct TMaterial {
    std::string name;
    double sustain = 0.0;         // linear factor per touch (air: per 75 m of path)
    double reflectionCone = 0.0;  // full width of the reflection cone, radians
    std::array<double, kBandCount> bandGain{};
    // What the accurate engine reads: energy absorbed per touch in each octave band, the fraction of the
    // reflected energy scattered diffusely, and the climate of an air material that carries one.
    TOctaves absorption{};
    double scattering = 0.0;
    std::optional<TAirClimate> climate;
};

// Used materials keyed by name, compared byte by byte like strcmp (case-sensitive).
class TMaterialList {
  public:
    // Enters material slot `slotIndex` of `design`; a name already present fails with "Duplicate BBTree item".
    const TMaterial& Add(const TDesignRecord& design, int slotIndex);
    // The material with exactly this name; none fails with "Material \"%s\" not found".
    const TMaterial& Find(const std::string& name) const;
    // The material with exactly this name, or nullptr.
    const TMaterial* Lookup(const std::string& name) const;
    size_t Count() const { return items_.size(); }

  private:
    std::map<std::string, std::unique_ptr<TMaterial>> items_;
};

struct TWall {
    double x1 = 0.0, y1 = 0.0;  // first end point, metres
    double x2 = 0.0, y2 = 0.0;  // second end point, metres
    double midX = 0.0, midY = 0.0;
    double angle = 0.0;  // atan2(y2 - y1, x2 - x1), radians
    bool transparent = false;
    bool recepting = false;
    std::string materialName;
    int32_t channel = 0;  // output channel of a recepting wall, 0..7
    double mix = 0.0;     // linear volume of a recepting wall's arrivals
    int32_t pattern = 0;
    double patternFactor = 0.0;           // 0 omni .. 1 bidirectional
    const TMaterial* material = nullptr;  // owned by the material list
};

struct TEmitter {
    double x = 0.0, y = 0.0;  // metres
    double angle = 0.0;       // axis of the emitting cone, radians
    int32_t rayCount = 0;     // the design's global ray count for emitters that use it
    double cone = 0.0;        // full width of the emitting cone, radians
    bool randomEmit = false;
    double power = 0.0;
    int32_t group = 0;
};

struct TEmitterGroup {
    std::string name;
};

struct TOptions {
    double maxTime = 0.0;    // seconds
    double minPower = 0.0;   // ray gate, linear amplitude
    int32_t sampleRate = 0;  // Hz, at least 44100
    int32_t bitDepth = 0;
    int32_t windowType = 0;
    int32_t windowSize = 0;       // kernel length in taps
    double airFactor = 0.0;       // per metre
    double speedOfSound = 344.0;  // metres per second
    int32_t randomSeed = 0;
    int32_t density = 0;
    double panning = 0.0;
    double stereoWidth = 0.0;
    int32_t syncTail = 0;
    int32_t directLevel = 0;
    std::string designName;
    std::string designAuthor;
    int32_t preSilence = 0;
    int32_t manualNorm = 0;
    double manualNormGain = 0.0;  // 10^((manualNormDb + 48) / 20)
    int32_t globalRays = 0;
    std::array<double, kBandCount> bandFrequency = kClassicBandHz;
};

// Polar pattern factor of a recepting wall's `pattern`.
double PatternFactor(int32_t pattern);

class TDesignModel {
  public:
    // Builds the model from `design`, which is not kept. Fails on missing or duplicate materials and on slot
    // references outside their arrays.
    explicit TDesignModel(const TDesignRecord& design);

    TMaterialList materials;
    TOptions options;
    std::vector<TWall> walls;
    std::vector<TEmitter> emitters;
    std::array<TEmitterGroup, KV_MAX_GROUPS> groups;
    // Energy lost in air per metre of path in each octave band, nepers (the energy falls as exp(-a * metres)).
    TOctaves airAttenuationPerMetre{};

    int32_t WallCount() const { return static_cast<int32_t>(walls.size()); }
    int32_t EmitterCount() const { return static_cast<int32_t>(emitters.size()); }
};

}  // namespace kv
