#include "model/octave_bands.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace kv {
namespace {

constexpr double kAirPathMetres = 75.0;  // the classic air material is given per 75 m of path

}  // namespace

double ClassicTouchFactor(double sustain, const double* bandGain, double hz) {
    const auto& bandHz = kClassicBandHz;
    if (hz >= bandHz[KV_BAND_COUNT - 1]) {
        return sustain * bandGain[KV_BAND_COUNT - 1];
    }
    int segment = 0;
    while (hz > bandHz[segment + 1]) {
        ++segment;
    }
    const double f = (std::max(hz, 0.0) - bandHz[segment]) / (bandHz[segment + 1] - bandHz[segment]);
    return sustain * (bandGain[segment] + (bandGain[segment + 1] - bandGain[segment]) * f);
}

TOctaves OctaveAbsorptionOf(const TMaterialSlot& slot) {
    double bandGain[KV_BAND_COUNT];
    for (int k = 0; k < KV_BAND_COUNT; ++k) {
        bandGain[k] = slot.bandGain[k];  // copied: the packed slot leaves its doubles unaligned
    }
    TOctaves alpha{};
    for (int band = 0; band < kOctaveCount; ++band) {
        if (const std::optional<double> given = DecodeCoefficient(slot.octaveAbsorption[band])) {
            alpha[band] = *given;
        } else {
            const double factor = ClassicTouchFactor(slot.sustain, bandGain, kOctaveCentreHz[band]);
            alpha[band] = std::clamp(1.0 - factor * factor, 0.0, 1.0);
        }
    }
    return alpha;
}

double ScatteringOf(const TMaterialSlot& slot) {
    if (const std::optional<double> given = DecodeCoefficient(slot.scattering)) {
        return *given;
    }
    const double cone = slot.reflectionCone;
    return std::isfinite(cone) ? std::clamp(cone / (std::numbers::pi / 2.0), 0.0, 1.0) : 0.0;
}

double AirAttenuationDbPerMetre(double hz, double celsius, double humidityPercent) {
    // ISO 9613-1:1993, equations (3) to (5) and the molar concentration of water vapour of its annex B.
    constexpr double kReferenceKelvin = 293.15;
    constexpr double kTriplePointKelvin = 273.16;
    constexpr double kPressureRatio = 1.0;  // standard atmosphere
    const double kelvin = celsius + 273.15;
    const double saturation =
        std::pow(10.0, -6.8346 * std::pow(kTriplePointKelvin / kelvin, 1.261) + 4.6151);  // p_sat / p_r
    const double h = humidityPercent * saturation / kPressureRatio;                       // percent
    const double oxygen = kPressureRatio * (24.0 + 4.04e4 * h * (0.02 + h) / (0.391 + h));
    const double relative = kelvin / kReferenceKelvin;
    const double nitrogen = kPressureRatio * std::pow(relative, -0.5) *
                            (9.0 + 280.0 * h * std::exp(-4.170 * (std::cbrt(1.0 / relative) - 1.0)));
    const double f2 = hz * hz;
    return 8.686 * f2 *
           (1.84e-11 / kPressureRatio * std::sqrt(relative) +
            std::pow(relative, -2.5) * (0.01275 * std::exp(-2239.1 / kelvin) / (oxygen + f2 / oxygen) +
                                        0.1068 * std::exp(-3352.0 / kelvin) / (nitrogen + f2 / nitrogen)));
}

std::optional<TAirClimate> AirClimateOf(const TMaterialSlot& slot) {
    if (slot.airClimate == 0) {
        return std::nullopt;
    }
    return TAirClimate{slot.airTemperature / 100.0, std::min(100.0, slot.airHumidity / 100.0)};
}

double AirLossPerMetre(const TDesignRecord& design, double hz) {
    for (const TMaterialSlot& slot : design.materials) {
        if (!slot.used || TextField(slot.name) != KV_AIR_MATERIAL_NAME) {
            continue;
        }
        if (const std::optional<TAirClimate> climate = AirClimateOf(slot)) {
            return AirAttenuationDbPerMetre(hz, climate->celsius, climate->humidityPercent) * std::numbers::ln10 / 10.0;
        }
        double bandGain[KV_BAND_COUNT];
        for (int k = 0; k < KV_BAND_COUNT; ++k) {
            bandGain[k] = slot.bandGain[k];  // copied: the packed slot leaves its doubles unaligned
        }
        const double factor = ClassicTouchFactor(slot.sustain, bandGain, hz);
        return factor > 0.0 ? -2.0 * std::log(factor) / kAirPathMetres : std::numeric_limits<double>::infinity();
    }
    const double factor = design.airFactor;
    return factor > 0.0 ? -2.0 * std::log(factor) : std::numeric_limits<double>::infinity();
}

void SetAirClimate(TMaterialSlot& slot, const TAirClimate& climate) {
    slot.airClimate = 1;
    slot.airTemperature = static_cast<int16_t>(std::lround(std::clamp(climate.celsius, -20.0, 50.0) * 100.0));
    slot.airHumidity = static_cast<uint16_t>(std::lround(std::clamp(climate.humidityPercent, 0.0, 100.0) * 100.0));
}

void ApplyAirClimate(TMaterialSlot& slot, const TAirClimate& climate) {
    SetAirClimate(slot, climate);
    const TAirClimate stored = *AirClimateOf(slot);
    slot.sustain = 1.0;
    for (int k = 0; k < KV_BAND_COUNT; ++k) {
        // At 0 Hz air absorbs nothing; the classic curve is an amplitude factor over 75 m.
        const double db = AirAttenuationDbPerMetre(kClassicBandHz[k], stored.celsius, stored.humidityPercent);
        slot.bandGain[k] = std::pow(10.0, -db * kAirPathMetres / 20.0);
    }
}

}  // namespace kv
