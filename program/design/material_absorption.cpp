/*
 * Turns the two ways a material can be given by published figures into the fields of its slot.
 * Both decoders send their JSON through one array check, which reports problems and yields numbers
 * only when the whole array is good, so a refused value leaves the material untouched. Octave
 * coefficients then pass through SetOctaveAbsorption, which writes the gains for the classic
 * engine and the per-octave values together. A climate goes to kv::ApplyAirClimate instead, once
 * the material's name has been checked.
 */
#include "design/material_absorption.h"

#include "acoustics/absorption.h"
#include "model/octave_bands.h"

#include "kv/design_record.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <optional>
#include <vector>

namespace kelvara {

namespace ka = kv::analysis;

namespace {

// The numbers of `value`, an array of `counts[i]` numbers for some i, each within minimum..maximum; refusals
// at `path` (`expected` when the array itself is wrong).
std::optional<std::vector<double>> NumbersOf(const TJson& value, std::initializer_list<size_t> counts,
                                             const std::vector<std::pair<double, double>>& ranges,
                                             const std::string& expected, const std::string& path,
                                             TProblems& problems) {
    // The size must match exactly one of the counts; a wrong array is reported once, without
    // looking at its items.
    if (!value.is_array() || std::find(counts.begin(), counts.end(), value.size()) == counts.end()) {
        problems.push_back({path, expected});
        return std::nullopt;
    }
    std::vector<double> numbers;
    bool valid = true;
    for (size_t i = 0; i < value.size(); ++i) {
        // The last range serves the remaining items, so one pair covers all coefficients while the
        // climate gives one pair per position. `ranges` must not be empty, or size() - 1 would
        // wrap round.
        const auto [minimum, maximum] = ranges[std::min(i, ranges.size() - 1)];
        const TJson& item = value[i];
        // Written as a negated "inside" test so that a NaN, which fails both comparisons, is
        // refused too.
        if (!item.is_number() || !(item.get<double>() >= minimum && item.get<double>() <= maximum)) {
            problems.push_back(
                {path + "[" + std::to_string(i) + "]",
                 ValueText(item) + " is outside " + ShortestText(minimum) + ".." + ShortestText(maximum)});
            // The loop goes on after a bad item, so one call reports every item out of range.
            valid = false;
        } else {
            numbers.push_back(item.get<double>());
        }
    }
    return valid ? std::optional(numbers) : std::nullopt;
}

}  // namespace

bool DecodeAbsorption(const TJson& value, TMaterialSlot& material, const std::string& path, TProblems& problems) {
    const std::optional<std::vector<double>> numbers =
        NumbersOf(value, {ka::kAbsorptionBandCount, KV_OCTAVE_COUNT}, {{0.0, 1.0}},
                  "must be an array of 6 coefficients from 0 to 1, for 125, 250, 500, 1000, 2000 and 4000 Hz, or of "
                  "8, from 63 Hz to 8 kHz",
                  path, problems);
    if (!numbers) {
        return false;
    }
    // Six start at 125 Hz, eight at 63 Hz.
    const size_t first = numbers->size() == KV_OCTAVE_COUNT ? 0 : 1;
    std::array<double, KV_OCTAVE_COUNT> absorption;
    // Bands that the array does not give stay NaN. With six numbers those are the first and last:
    // the numbers land at indices 1 to 6, and 0 and 7 keep the NaN.
    absorption.fill(std::numeric_limits<double>::quiet_NaN());
    std::copy(numbers->begin(), numbers->end(), absorption.begin() + static_cast<std::ptrdiff_t>(first));
    SetOctaveAbsorption(material, absorption);
    return true;
}

void SetOctaveAbsorption(TMaterialSlot& material, const std::array<double, KV_OCTAVE_COUNT>& absorption) {
    ka::TAbsorption middle{};
    // The fit to sustain and gains takes the bands from index 1 on, without a NaN check, so these
    // must be real numbers; the outer two may be missing.
    std::copy_n(absorption.begin() + 1, ka::kAbsorptionBandCount, middle.begin());
    ka::SetGains(material, ka::MaterialFromAbsorption(middle));
    for (size_t band = 0; band < KV_OCTAVE_COUNT; ++band) {
        // NaN is replaced by 0 before encoding, so 0 is what the slot holds for a band not given.
        material.octaveAbsorption[band] =
            std::isnan(absorption[band]) ? uint16_t{0} : kv::EncodeCoefficient(absorption[band]);
    }
}

const TStandIn* FindStandIn(std::string_view key) {
    // The table is a constant with static lifetime, so the returned pointer stays valid and is not
    // to be freed.
    for (const TStandIn& standIn : kStandIns) {
        if (standIn.key == key) {
            return &standIn;
        }
    }
    return nullptr;
}

bool DecodeAir(const TJson& value, TMaterialSlot& material, const std::string& path, TProblems& problems) {
    // The name decides before the value is read, so another material gets this one problem even if
    // its array is also wrong.
    if (kv::TextField(material.name) != KV_AIR_MATERIAL_NAME) {
        problems.push_back({path, "only the air material (\"" KV_AIR_MATERIAL_NAME "\") has a climate"});
        return false;
    }
    const std::optional<std::vector<double>> numbers =
        NumbersOf(value, {2}, {{-20.0, 50.0}, {0.0, 100.0}},
                  "must be [degrees Celsius, relative humidity in percent], e.g. [20, 50]", path, problems);
    if (!numbers) {
        return false;
    }
    kv::ApplyAirClimate(material, kv::TAirClimate{(*numbers)[0], (*numbers)[1]});
    return true;
}

}  // namespace kelvara
