// The values a design's fields may take: for each field with a range, its name, its range or allowed values,
// its unit and a line of help, written down once. The engine's render checks take their limits from here; the
// program's table of fields takes every range and help line from here, and through it the JSON form, the
// field setter, the command line's help and the editor's dialogs. Not installed: it serves the engine and the
// programs built with it.
#pragma once

#include <cstdint>
#include <numbers>
#include <span>
#include <string_view>

namespace kv::field {

// A number, or a whole number, from `minimum` to `maximum`.
struct TRange {
    std::string_view name;  // the field's key, as in the record
    double minimum;
    double maximum;
    std::string_view unitNote;  // the unit, and the range as the editor shows it in others; may be empty
    std::string_view help;      // one sentence
};

// A whole number, one of `values` in rising order.
struct TValues {
    std::string_view name;
    std::span<const int32_t> values;
    std::string_view help;
};

inline constexpr int32_t kSampleRatesHz[] = {44100, 48000, 88200, 96000, 192000};
inline constexpr int32_t kBitDepths[] = {8, 16, 24, 32};
inline constexpr int32_t kWindowSizes[] = {10, 20, 30, 60, 80, 100, 120, 150, 180, 200, 250, 300, 400, 500, 600};

// The design's own fields.
inline constexpr TRange kMaxTime{"maxTime", 0.01, 25.0, "seconds", "Impulse length, seconds."};
inline constexpr TRange kMinPower{"minPower", 0.0, 1.0, "linear, below 0 dB",
                                  "Ray gate as a linear amplitude; the editor shows 20·log10 of it in dB, below 0 dB."};
inline constexpr TValues kSampleRate{"sampleRate", kSampleRatesHz, "Output sampling rate, Hz."};
inline constexpr TValues kBitDepth{"bitDepth", kBitDepths, "Output sample width, bits (32 is float)."};
inline constexpr TValues kWindowSize{"windowSize", kWindowSizes, "Length of the band filter window, samples."};
inline constexpr TRange kAirFactor{
    "airFactor", 0.0, 1.0, "linear, per metre",
    "Linear amplitude factor of air per metre of path, used when the design has no air material."};
inline constexpr TRange kScale{"scale", 0.01, 30.0, "metres per unit", "Metres per geometry unit."};
inline constexpr TRange kRandomSeed{"randomSeed", 0, 900000000, {}, "Seed of the ray generator."};
inline constexpr TRange kDensity{"density", 0, 5, {}, "Extra arrivals added for each late reflected arrival."};
inline constexpr TRange kPanning{"panning", -1.0, 1.0, {}, "-1 full left, 0 centre, +1 full right."};
inline constexpr TRange kStereoWidth{"stereoWidth", 0.0, 1.0, {}, "0 mono, 1 full stereo."};
inline constexpr TRange kDirectLevel{
    "directLevel", 0, 20, "0 = off",
    "Direct Signal Level: 0 off, 1 to 20 the level of the direct spike; in the accurate engine 10 "
    "is the physical level and each step 2 dB."};
inline constexpr TRange kGlobalRays{
    "globalRays", 100, 500000, {}, "Rays per emitter for emitters that use the global setting."};

// Materials. The editor's sliders span -2..0 dB of sustain and -6..0 dB of band gain; materials made from
// absorption coefficients reach below.
inline constexpr TRange kSustain{"sustain", 0.0, 1.0, "linear",
                                 "Linear amplitude factor per touch of a wall (air: per 75 m of path); the editor's "
                                 "slider spans -2 to 0 dB, materials made from absorption coefficients reach lower."};
inline constexpr TRange kReflectionCone{"reflectionCone", 0.0, std::numbers::pi / 2, "radians, 0..90 degrees",
                                        "Full width of the random reflection cone, radians (0 to 90 degrees)."};
inline constexpr TRange kBandGain{"bandGain", 0.0, 1.0, "linear",
                                  "Linear gain of the bands at 0, 150, 320, 800, 1800, 4000, 9000 and 21000 Hz; the "
                                  "editor's sliders span -6 to 0 dB, materials made from absorption coefficients "
                                  "reach lower."};

// Walls.
inline constexpr TRange kMix{"mix", 0.0, 1.0, "linear", "Linear volume of this recepting wall's arrivals."};

// Emitters.
inline constexpr TRange kAngle{"angle", 0.0, 2.0 * std::numbers::pi, "radians, 0..360 degrees",
                               "Direction of the emitting cone's axis, radians counterclockwise from +x."};
inline constexpr TRange kCone{"cone", 0.0, 2.0 * std::numbers::pi, "radians, 0..360 degrees",
                              "Full width of the emitting cone, radians."};
inline constexpr TRange kPower{"power", 0.0, 1.0, {}, "Power of its rays."};
inline constexpr TRange kRayCount{"rayCount", 10, 1000000, {}, "Rays it emits unless useGlobalRays."};

}  // namespace kv::field
