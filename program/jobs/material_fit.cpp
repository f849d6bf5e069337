/*
 * Fits material absorption to a measured room by rendering, comparing and correcting in a loop.
 * FitAndSave builds the engine-backed render function and hands it to FitMaterials, which calls it
 * once per round, turns the miss of each octave band into new coefficients and writes them into
 * its own copy of the design. Each render goes to a scratch file that is analysed and reduced to
 * one T30 per band before it is removed. NaN marks an unknown time all along this path, and a text
 * beside it carries the reason into the final table.
 */
#include "jobs/material_fit.h"

#include "acoustics/impulse_signal.h"
#include "design/material_absorption.h"
#include "model/octave_bands.h"

#include "kv/design_record.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

namespace kelvara {
namespace {

namespace ka = kv::analysis;

// The scratch file of one render, removed however the render ends.
class TScratchFile {
  public:
    explicit TScratchFile(std::string name) : name_(std::move(name)) {}
    // Uses the error_code form of remove so that nothing is thrown while a failed render or
    // analysis is already unwinding; a file that was never made is no error either.
    ~TScratchFile() {
        std::error_code ignored;
        std::filesystem::remove(name_, ignored);
    }
    // One object owns one name: a copy would delete the file while the other still needs it.
    TScratchFile(const TScratchFile&) = delete;
    TScratchFile& operator=(const TScratchFile&) = delete;
    const std::string& Name() const { return name_; }

  private:
    std::string name_;
};

// Falls back to slot 0 when no used group is ticked, so a fit has something to render whatever the
// ticks say.
int32_t GroupToRender(const TDesignRecord& design) {
    for (int32_t slot = 0; slot < KV_MAX_GROUPS; ++slot) {
        if (design.groups[slot].used != 0 && design.groups[slot].ticked != 0) {
            return slot;
        }
    }
    return 0;
}

// Joins the texts with "; " between them, as in "first; second"; no doubts give an empty string.
std::string Reasons(const ka::TDoubts& doubts) {
    std::string text;
    for (const ka::EDoubt doubt : doubts.List()) {
        text += (text.empty() ? "" : "; ") + std::string(ka::DoubtInfo(doubt).text);
    }
    return text;
}

// `format` must hold exactly one conversion for a double. NaN and infinity become "-", and a text
// longer than 31 characters is cut.
std::string Cell(double value, const char* format) {
    if (!std::isfinite(value)) {
        return "-";
    }
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

// Averages the channels whose T30 is shown: 1.0 s and 1.4 s with a third withheld give 1.2 s. The
// reason is only kept for a band where no channel counted, so a reason noted for one channel is
// cleared again once another has a value.
TOctaveT30 OctaveT30Of(const ka::TImpulseAnalysis& analysis) {
    TOctaveT30 result;
    for (int b = 0; b < KV_OCTAVE_COUNT; ++b) {
        double sum = 0.0;
        int count = 0;
        for (const ka::TChannelAnalysis& channel : analysis.channels) {
            const ka::TBandAnalysis* band = ka::FindBand(channel, kv::kOctaveCentreHz[b]);
            if (band == nullptr) {
                result.why[b] = "above half the sampling rate";
            } else if (std::isfinite(band->t30.Shown())) {
                sum += band->t30.seconds;
                // Among withheld values the first channel with a reason speaks for the band; later
                // ones do not overwrite it.
                ++count;
            } else if (result.why[b].empty()) {
                result.why[b] = Reasons(band->t30.doubts);
            }
        }
        result.seconds[b] = count > 0 ? sum / count : ka::kUnknown;
        if (count > 0) {
            result.why[b].clear();
        }
    }
    return result;
}

TT30Render EngineT30Render(const TProcessSettings& settings, const std::string& scratchBase) {
    // The counter lives in the closure, hence `mutable`, and gives successive renders different
    // names: base "o.wav" in process 12 gives "o.wav.kelvara-fit-12-1.wav", then "-2.wav".
    return [settings, scratchBase, count = 0](const TDesignRecord& design) mutable {
        const TScratchFile scratch(scratchBase + ".kelvara-fit-" + std::to_string(getpid()) + "-" +
                                   std::to_string(++count) + ".wav");
        TErrorRecord error{};
        KV_processWith(&design, scratch.Name().c_str(), &error, nullptr, nullptr, nullptr, GroupToRender(design),
                       &settings);
        if (error.failed != 0) {
            // strnlen bounds the read to the field, so a message that fills it without a
            // terminator is still taken whole.
            throw ka::EAnalysisError("the render failed: " +
                                     std::string(error.message, strnlen(error.message, sizeof error.message)));
        }
        return OctaveT30Of(ka::AnalyzeImpulse(ka::ReadSignalFile(scratch.Name())));
    };
}

// Works on a copy of the design and renders at least once, even with `maxRenders` below 1. Every
// round scales from the starting coefficients by the accumulated factor, not from the previous
// round's, so clamping in one round does not distort the next.
TFitResult FitMaterials(const TDesignRecord& design, const std::vector<int>& materials, const TOctaveT30& measured,
                        const TT30Render& render, int maxRenders) {
    TFitResult fit;
    fit.design = design;
    fit.materials = materials;
    std::vector<kv::TOctaves> start, absorption;
    for (const int slot : materials) {
        start.push_back(kv::OctaveAbsorptionOf(design.materials[slot]));
    }
    absorption = start;
    fit.bands.resize(KV_OCTAVE_COUNT);
    for (int b = 0; b < KV_OCTAVE_COUNT; ++b) {
        fit.bands[b].centreHz = kv::kOctaveCentreHz[b];
        fit.bands[b].measuredSeconds = measured.seconds[b];
        for (const kv::TOctaves& alpha : start) {
            fit.bands[b].absorptionBefore.push_back(alpha[b]);
        }
    }
    // Per band the factor on the starting absorption exponents, as logarithms, and how ln T30 follows it: -1
    // while the fitted materials take all the sound, nearer 0 the less they take (and the more the neighbouring
    // bands' decays leak into the band's filter); measured between renders as a secant.
    std::array<double, KV_OCTAVE_COUNT> logScale{}, slope, previousLogScale{}, previousLogT30{};
    slope.fill(-1.0);
    // With no earlier render the first secant is not finite, so the slope of -1 stands for the
    // first step.
    previousLogT30.fill(ka::kUnknown);
    TOctaveT30 rendered;
    for (;;) {
        rendered = render(fit.design);
        if (++fit.renderCount == 1) {
            for (int b = 0; b < KV_OCTAVE_COUNT; ++b) {
                fit.bands[b].beforeSeconds = rendered.seconds[b];
            }
        }
        bool moved = false;
        for (int b = 0; b < KV_OCTAVE_COUNT; ++b) {
            const double logT30 = std::log(rendered.seconds[b]);
            const double miss = std::log(measured.seconds[b]) - logT30;
            // Leaves the band as it is for this round, either because a time is unknown or zero or
            // because it already matches. It is looked at again after the next render, since
            // changes in other bands can move it out of tolerance.
            if (!std::isfinite(miss) || std::abs(rendered.seconds[b] / measured.seconds[b] - 1.0) <= kFitTolerance) {
                continue;
            }
            const double secant = (logT30 - previousLogT30[b]) / (logScale[b] - previousLogScale[b]);
            if (std::isfinite(secant)) {
                // Keeping the slope negative means that more absorption is always expected to
                // shorten the decay, so a noisy pair of renders cannot turn the step the wrong
                // way.
                slope[b] = std::clamp(secant, -4.0, -0.05);
            }
            previousLogScale[b] = logScale[b];
            previousLogT30[b] = logT30;
            // Rendered 2.0 s against measured 1.0 s gives a miss of -0.693, and with slope -1 a
            // step of 0.693: factor 2. If the next render gives 1.3 s, the secant is -0.62 and the
            // factor grows to about 3.05. One step changes the factor at most fourfold either way.
            logScale[b] += std::clamp(miss / slope[b], -std::log(4.0), std::log(4.0));
            for (size_t m = 0; m < materials.size(); ++m) {
                // With factor 2, a coefficient of 0.2 has the exponent 0.223, doubled to 0.446,
                // which gives 0.36. A starting coefficient of 1 has an infinite exponent and ends
                // at the upper limit; one of 0 stays at 0 and is raised to the lower limit.
                const double exponent = -std::log(1.0 - start[m][b]) * std::exp(logScale[b]);
                const double next = std::clamp(1.0 - std::exp(-exponent), kLeastAbsorption, kMostAbsorption);
                moved = moved || next != absorption[m][b];
                absorption[m][b] = next;
            }
        }
        // Must come before the new coefficients are stored: the design returned is then the one
        // rendered last, and the times reported belong to it. Nothing moves when every band
        // matches, is unknown or has all its coefficients held at a limit.
        if (!moved || fit.renderCount >= maxRenders) {
            break;
        }
        for (size_t m = 0; m < materials.size(); ++m) {
            SetOctaveAbsorption(fit.design.materials[materials[m]], absorption[m]);
        }
    }
    for (int b = 0; b < KV_OCTAVE_COUNT; ++b) {
        TFitBand& band = fit.bands[b];
        band.afterSeconds = rendered.seconds[b];
        for (const int slot : materials) {
            band.absorptionAfter.push_back(kv::OctaveAbsorptionOf(fit.design.materials[slot])[b]);
        }
        const double ratio = band.afterSeconds / band.measuredSeconds;
        // The order of the cases matters: comparisons with NaN are false, so unknown times have to
        // be caught first, and all_of is true for an empty list, so the lack of materials has to
        // be caught before the limits are tested.
        if (std::isnan(band.measuredSeconds)) {
            band.unreachable = "no measured T30: " + measured.why[b];
        } else if (std::isnan(band.afterSeconds)) {
            band.unreachable = "no rendered T30: " + rendered.why[b];
        } else if (materials.empty()) {
            band.unreachable = "no material to fit";
        } else if (ratio > 1.0 + kFitTolerance &&
                   std::all_of(band.absorptionAfter.begin(), band.absorptionAfter.end(),
                               [](double alpha) { return alpha >= kMostAbsorption - 1e-4; })) {
            band.unreachable =
                "decays too slowly even with the fitted materials absorbing 0.99: the sound stays in "
                "the rest of the room";
        } else if (ratio < 1.0 - kFitTolerance &&
                   std::all_of(band.absorptionAfter.begin(), band.absorptionAfter.end(),
                               [](double alpha) { return alpha <= kLeastAbsorption + 1e-4; })) {
            band.unreachable =
                "decays too fast even with the fitted materials absorbing 0.01: the air or the other "
                "materials take more than the measured decay allows";
        } else if (std::abs(ratio - 1.0) > kFitTolerance) {
            band.unreachable = "not within 5 % after " + std::to_string(fit.renderCount) + " renders";
        }
    }
    return fit;
}

std::string FormatFit(const TFitResult& fit, const TDesignRecord& design) {
    std::string text = "Band      T30 measured   before    after  absorption before -> after\n";
    for (const TFitBand& band : fit.bands) {
        char row[160];
        // Only carries the centre frequency to BandName, which takes a whole band analysis.
        ka::TBandAnalysis named;
        named.nominalHz = band.centreHz;
        std::snprintf(row, sizeof row, "%-8s %14s %8s %8s ", ka::BandName(named).c_str(),
                      Cell(band.measuredSeconds, "%.2f s").c_str(), Cell(band.beforeSeconds, "%.2f s").c_str(),
                      Cell(band.afterSeconds, "%.2f s").c_str());
        text += row;
        for (size_t m = 0; m < fit.materials.size(); ++m) {
            // `row` is reused per material, and snprintf cuts a long name's entry to 159
            // characters instead of overrunning it.
            std::snprintf(row, sizeof row, " %s %.3f -> %.3f",
                          kv::TextField(design.materials[fit.materials[m]].name).c_str(), band.absorptionBefore[m],
                          band.absorptionAfter[m]);
            text += row;
        }
        text += band.unreachable.empty() ? "\n" : "\n         not reached: " + band.unreachable + "\n";
    }
    return text + std::to_string(fit.renderCount) + " renders\n";
}

std::vector<int> FittableMaterials(const TDesignRecord& design) {
    std::vector<int> slots;
    for (const TWallSlot& wall : design.walls) {
        const int32_t material = wall.material;
        // Walls may share a material; listing its slot twice would give it two columns in the
        // table.
        if (wall.used != 0 && wall.recepting == 0 && wall.transparent == 0 &&
            std::find(slots.begin(), slots.end(), material) == slots.end()) {
            slots.push_back(material);
        }
    }
    std::sort(slots.begin(), slots.end());
    return slots;
}

std::string FitAndSave(const TDesignRecord& design, const std::vector<int>& materials, const TOctaveT30& measured,
                       const TProcessSettings& settings, const std::string& outputFile) {
    // A render that fails throws here, before anything is saved. Bands out of reach do not: the
    // design is saved all the same and the table says which they are.
    auto fit = std::make_unique<TFitResult>();
    *fit = FitMaterials(design, materials, measured, EngineT30Render(settings, outputFile));
    TErrorRecord error{};
    KV_saveSetup(outputFile.c_str(), &fit->design, &error);
    if (error.failed) {
        throw ka::EAnalysisError(std::string(error.message, strnlen(error.message, sizeof error.message)));
    }
    return FormatFit(*fit, design);
}

}  // namespace kelvara
