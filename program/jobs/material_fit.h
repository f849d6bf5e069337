// Fitting a design to a measured room: the per-octave absorption of chosen materials is changed until the
// rendered T30 of every octave band lies within 5 % of the measured one, or the band is named with the reason it
// cannot get there. Each step renders the design and scales every chosen material's absorption exponent
// -ln(1 - alpha) of a band by one factor, so materials keep their proportions to one another: first by the ratio
// of rendered to measured T30 (Eyring: T30 is inversely proportional to it when those materials take the
// sound), then along the secant of ln T30 against the factor's logarithm that the renders so far measured.
// Scattering is left as it is: it shapes the early decay and the bend of the curve more than T30.
#pragma once

#include "acoustics/room_analysis.h"

#include "kv/design.h"
#include "kv/kv.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace kelvara {

inline constexpr double kFitTolerance = 0.05;  // of the measured T30
// Absorption coefficients the fit keeps to: a wall of none or of all is no material a room is built of.
inline constexpr double kLeastAbsorption = 0.01;
inline constexpr double kMostAbsorption = 0.99;

// T30 per octave band of the accurate engine (63 Hz to 8 kHz): the mean of the channels' values that are not
// withheld; NaN and the reason when no channel has one.
struct TOctaveT30 {
    std::array<double, KV_OCTAVE_COUNT> seconds{};
    std::array<std::string, KV_OCTAVE_COUNT> why;
};
TOctaveT30 OctaveT30Of(const kv::analysis::TImpulseAnalysis& analysis);

struct TFitBand {
    double centreHz = 0.0;
    double measuredSeconds = kv::analysis::kUnknown;
    double beforeSeconds = kv::analysis::kUnknown;
    double afterSeconds = kv::analysis::kUnknown;
    std::vector<double> absorptionBefore;  // per fitted material, in the order of TFitResult::materials
    std::vector<double> absorptionAfter;
    std::string unreachable;  // empty when the band matches within kFitTolerance
};

struct TFitResult {
    TDesignRecord design{};      // the fitted design
    std::vector<int> materials;  // slots of the fitted materials
    std::vector<TFitBand> bands;
    int renderCount = 0;
};

// Renders a design and gives its T30 per octave band. The fit's only contact with the engine.
using TT30Render = std::function<TOctaveT30(const TDesignRecord& design)>;

// A TT30Render that renders the first ticked group (else the default group) with `settings` into a scratch file
// beside `scratchBase` and analyses it. Fails with kv::analysis::EAnalysisError naming the engine's message.
TT30Render EngineT30Render(const TProcessSettings& settings, const std::string& scratchBase);

// Fits `materials` (slots of used materials) of `design` to `measured`, with at most `maxRenders` renders.
TFitResult FitMaterials(const TDesignRecord& design, const std::vector<int>& materials, const TOctaveT30& measured,
                        const TT30Render& render, int maxRenders = 8);

// The before/after table: per band the measured T30, before and after, the fitted absorption, and why a band
// was not reached.
std::string FormatFit(const TFitResult& fit, const TDesignRecord& design);

// The slots of the materials of the walls that reflect (neither recepting nor transparent: the microphones and
// openings stay as they are), lowest first: what a fit adjusts unless told otherwise.
std::vector<int> FittableMaterials(const TDesignRecord& design);

// Fits `materials` of `design` to `measured` with renders of the engine `settings` names, and saves the fitted
// design as `outputFile` (its scratch renders go beside it). Returns FormatFit's table; fails with
// kv::analysis::EAnalysisError naming what went wrong.
std::string FitAndSave(const TDesignRecord& design, const std::vector<int>& materials, const TOctaveT30& measured,
                       const TProcessSettings& settings, const std::string& outputFile);

}  // namespace kelvara
