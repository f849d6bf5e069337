/*
 * Predicts reverberation times of a room design from its plan and wall materials, and warns when a
 * filter window is too short for the band gains in use. The estimate takes the largest closed loop
 * of walls as the room, averages absorption over the wall faces in each octave band and turns it
 * into Sabine and Eyring times. The warning has one path with two entrances: window facts come
 * either from a design record or from the comment stored with an impulse, and WindowAdvice treats
 * both alike.
 */
#include "acoustics/room_estimate.h"

#include "acoustics/absorption.h"
#include "acoustics/octave_filter.h"
#include "acoustics/plan_geometry.h"
#include "model/octave_bands.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <numbers>
#include <set>
#include <string>

namespace kv::analysis {
namespace {

constexpr double kLowestRateHz = 44100.0;  // a design asking for less renders at this rate
constexpr int32_t kLargestWindow = 600;    // the largest window the editor offers
constexpr char kAirName[] = KV_AIR_MATERIAL_NAME;

// The member pointer picks which time to average, Sabine or Eyring. Both the 500 Hz and the 1 kHz
// band must be present, otherwise the mean is kUnknown.
double MidMean(const std::vector<TBandEstimate>& bands, double TBandEstimate::*seconds) {
    double sum = 0.0;
    int count = 0;
    for (const TBandEstimate& band : bands) {
        if (band.nominalHz == 500.0 || band.nominalHz == 1000.0) {
            sum += band.*seconds;
            ++count;
        }
    }
    return count == 2 ? sum / 2.0 : kUnknown;
}

// The energy a touch of `slot` absorbs in `band`: the material's octave band where it has one (as the accurate
// engine reads it), else from its classic curve at the band's centre.
double AbsorptionAt(const TMaterialSlot& slot, const TOctaveBand& band) {
    const auto octave = std::find(kv::kOctaveCentreHz.begin(), kv::kOctaveCentreHz.end(), band.nominalHz);
    if (octave != kv::kOctaveCentreHz.end()) {
        return kv::OctaveAbsorptionOf(slot)[static_cast<size_t>(octave - kv::kOctaveCentreHz.begin())];
    }
    const double factor = TouchFactor(GainsOf(slot), band.centreHz);
    // The factor scales amplitude, so its square is the energy kept: a factor of 0.9 absorbs 0.19.
    return 1.0 - factor * factor;
}

// "1 kHz", "250 Hz": the octave band nearest to `hz`.
std::string NearestBandName(double hz) {
    static constexpr double kNominal[] = {63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
    // Distance is measured in octaves, not hertz: 725 Hz goes to 1 kHz (ratio 1.38) rather than
    // 500 Hz (ratio 1.45), although 500 is closer in hertz.
    const double* nearest = std::min_element(std::begin(kNominal), std::end(kNominal), [&](double a, double b) {
        return std::abs(std::log(a / hz)) < std::abs(std::log(b / hz));
    });
    char text[32];
    std::snprintf(text, sizeof text, *nearest >= 1000 ? "%g kHz" : "%g Hz",
                  *nearest >= 1000 ? *nearest / 1000 : *nearest);
    return text;
}

// Whether the band gains below `hz` differ by more than half a decibel from the gain at `hz`.
bool ShapesBelow(const TMaterialGains& material, double hz) {
    const double floor = 1e-9;
    // Dividing by the sustain makes the factor comparable with the bare band gains, so callers
    // must pass a sustain above zero. The floor keeps the logarithm below finite when a gain is
    // zero.
    const double reference = std::max(TouchFactor(material, hz) / material.sustain, floor);
    // Stops at the first band at or above `hz`, which relies on kMaterialBandHz rising.
    for (int k = 0; k < KV_BAND_COUNT && kMaterialBandHz[k] < hz; ++k) {
        if (std::abs(20.0 * std::log10(std::max(material.bandGain[k], floor) / reference)) > 0.5) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Without a closed loop the estimate is returned as constructed; `closed` is set only once a room
// has been found.
TRoomEstimate EstimateRoom(const TDesignRecord& design) {
    TRoomEstimate estimate;
    const std::vector<TPlanWall> walls = PlanWalls(design);
    std::vector<TLoop> loops = ClosedLoops(walls);
    if (loops.empty()) {
        return estimate;
    }
    std::sort(loops.begin(), loops.end(), [](const TLoop& a, const TLoop& b) { return a.Area() > b.Area(); });
    const TLoop& room = loops.front();
    // Faces per wall: 1 for the room and its pillars, 2 inside the room, 0 outside.
    std::vector<int> faces(walls.size(), 0);
    double area = room.Area();
    for (const size_t w : room.walls) {
        faces[w] = 1;
    }
    for (size_t i = 1; i < loops.size(); ++i) {
        // One corner decides for the whole loop. A loop inside the room is a pillar: its area is
        // taken off, and its walls show the room one face each.
        if (room.Contains(loops[i].corners.front())) {
            area -= loops[i].Area();
            for (const size_t w : loops[i].walls) {
                faces[w] = 1;
            }
        }
    }
    double perimeter = 0.0, interior = 0.0;
    for (size_t w = 0; w < walls.size(); ++w) {
        // A wall still at 0 with its middle in the room stands free and is touched from both
        // sides, so 3 m of it add 6 m of face. Walls left at 0 add nothing to either sum.
        if (faces[w] == 0 && room.Contains(walls[w].Middle())) {
            faces[w] = 2;
        }
        (faces[w] == 1 ? perimeter : interior) += faces[w] * walls[w].Length();
    }
    estimate.closed = true;
    estimate.areaSquareMetres = area;
    estimate.perimeterMetres = perimeter;
    estimate.interiorFacesMetres = interior;
    const double faceLength = perimeter + interior;
    // Mean chord of a flat region: a plain 5 m by 4 m room gives pi * 20 / 18, about 3.5 m between
    // touches.
    estimate.meanFreePathMetres = std::numbers::pi * area / faceLength;

    const double c = kSpeedOfSoundMetresPerSecond;
    const double decayNepers = 6.0 * std::log(10.0);  // 60 dB of energy
    for (const TOctaveBand& band : OctaveBandsBelowNyquist(std::max<double>(design.sampleRate, kLowestRateHz))) {
        double absorbed = 0.0;
        for (size_t w = 0; w < walls.size(); ++w) {
            if (faces[w] > 0) {
                absorbed += faces[w] * walls[w].Length() * AbsorptionAt(design.materials[walls[w].material], band);
            }
        }
        TBandEstimate result{band.nominalHz, absorbed / faceLength, kv::AirLossPerMetre(design, band.centreHz), 0, 0};
        // Rates are energy losses in nepers per second: the loss per touch spread over the mean
        // free path, plus the air's loss per metre, times the speed of sound. The 60 dB time is
        // then about 13.8 divided by the rate.
        const double sabineRate = c * (result.meanAbsorption / estimate.meanFreePathMetres + result.airLossPerMetre);
        // Eyring takes -ln(1 - a) where Sabine takes a, so a mean absorption of 0.2 counts as
        // 0.223 and the time comes out shorter. Full absorption makes the rate infinite and the
        // time zero.
        const double eyringRate =
            c * (-std::log1p(-result.meanAbsorption) / estimate.meanFreePathMetres + result.airLossPerMetre);
        result.sabineSeconds = decayNepers / sabineRate;
        result.eyringSeconds = decayNepers / eyringRate;
        estimate.bands.push_back(result);
    }
    estimate.midSabineSeconds = MidMean(estimate.bands, &TBandEstimate::sabineSeconds);
    estimate.midEyringSeconds = MidMean(estimate.bands, &TBandEstimate::eyringSeconds);
    return estimate;
}

double LowestShapeableHz(int32_t windowSize, int32_t windowType, double sampleRateHz) {
    // Half-width of the window's main lobe in bins of rate / size.
    double lobe = 1.5;  // Cos, and any unknown type
    switch (windowType) {
        case 1:  // Cos^2
        case 4:  // Hanning
        case 5:  // Hamming
            lobe = 2.0;
            break;
        case 2:  // Cos^4
        case 3:  // Blackman
            lobe = 3.0;
            break;
        default:
            break;
    }
    // A size of 600 with type 4 at 48 kHz gives 2 * 48000 / 600 = 160 Hz. A size of zero or less
    // gives infinity instead of a division by zero.
    return windowSize > 0 ? lobe * sampleRateHz / windowSize : std::numeric_limits<double>::infinity();
}

TWindowFacts WindowFactsOf(const TDesignRecord& design) {
    TWindowFacts facts;
    facts.windowSize = design.windowSize;
    facts.windowType = design.windowType;
    facts.sampleRateHz = std::max<double>(design.sampleRate, kLowestRateHz);
    std::set<int> inUse;
    for (const TPlanWall& wall : PlanWalls(design)) {
        inUse.insert(wall.material);
    }
    for (int m = 0; m < KV_MAX_MATERIALS; ++m) {
        const TMaterialSlot& slot = design.materials[m];
        // The air belongs to no wall, so its slot is recognised by name and counts whenever it is
        // used.
        const bool air = slot.used && NameOf(slot.name) == kAirName;
        if (air || inUse.count(m) > 0) {
            facts.materials.push_back({NameOf(slot.name), GainsOf(slot)});
        }
    }
    return facts;
}

// Reads the window settings back from the comment text. Any departure from the expected form
// yields nullopt rather than partial facts.
std::optional<TWindowFacts> WindowFactsFromComment(const std::string& comment, double sampleRateHz) {
    const size_t window = comment.find("Window: ");
    TWindowFacts facts;
    facts.sampleRateHz = sampleRateHz;
    // sscanf does not count %n in its result, so a result of 2 alone would not prove that the text
    // after the type matched; `consumed` stays 0 unless it did.
    int consumed = 0;
    if (window == std::string::npos ||
        std::sscanf(comment.c_str() + window, "Window: %d taps, type %d. Band gains in use:%n", &facts.windowSize,
                    &facts.windowType, &consumed) != 2 ||
        consumed == 0) {
        return std::nullopt;
    }
    // ' "NAME" SUSTAIN: GAIN x8;' for each material.
    const char* at = comment.c_str() + window + consumed;
    // The list ends at the first text that does not open another quoted name, so a comment without
    // materials still gives valid facts.
    while (std::strncmp(at, " \"", 2) == 0) {
        TWindowFacts::TMaterial material;
        for (at += 2; *at != '"'; ++at) {
            // A backslash takes the next character literally, so an escaped quote does not end the
            // name. The zero check comes after this step to catch a text that ends right behind a
            // backslash too.
            if (*at == '\\') {
                ++at;
            }
            if (*at == 0) {
                return std::nullopt;
            }
            material.name += *at;
        }
        char* end = nullptr;
        material.gains.sustain = std::strtod(at + 1, &end);
        // strtod leaves `end` at its starting point when it finds no number.
        if (end == at + 1 || *end != ':') {
            return std::nullopt;
        }
        at = end + 1;
        for (double& gain : material.gains.bandGain) {
            gain = std::strtod(at, &end);
            if (end == at) {
                return std::nullopt;
            }
            at = end;
        }
        if (*at++ != ';') {
            return std::nullopt;
        }
        facts.materials.push_back(material);
    }
    return facts;
}

std::vector<TAdvice> WindowAdvice(const TWindowFacts& facts) {
    const double lowest = LowestShapeableHz(facts.windowSize, facts.windowType, facts.sampleRateHz);
    std::string names;
    for (const TWindowFacts::TMaterial& material : facts.materials) {
        // The sustain test must come first, since ShapesBelow divides by it.
        if (material.gains.sustain > 0.0 && ShapesBelow(material.gains, lowest)) {
            names += (names.empty() ? "" : ", ") + (material.name == kAirName ? std::string("the air") : material.name);
        }
    }
    std::vector<TAdvice> advice;
    if (names.empty()) {
        return advice;
    }
    char text[160];
    std::snprintf(text, sizeof text, "window %d cannot shape bands below about %s at %g kHz", facts.windowSize,
                  NearestBandName(lowest).c_str(), facts.sampleRateHz / 1000.0);
    std::string message = std::string(text) + " (band gains of " + names + " lie there";
    // A longer window is suggested only while the design is below the largest one.
    if (facts.windowSize < kLargestWindow) {
        message += "; window " + std::to_string(kLargestWindow) + " shapes down to about " +
                   NearestBandName(LowestShapeableHz(kLargestWindow, facts.windowType, facts.sampleRateHz));
    }
    // Channel -1 marks advice that belongs to no single channel.
    advice.push_back({EAdviceKind::WindowTooShortForBandGains, -1, message + ")"});
    return advice;
}

TImpulseAnalysis AnalyzeImpulseFile(TSignalReader& reader, size_t maxFrames) {
    TImpulseAnalysis analysis = AnalyzeImpulse(ReadSignal(reader, maxFrames));
    // A comment that does not parse leaves the analysis as it is, without window advice.
    if (const std::optional<TWindowFacts> facts = WindowFactsFromComment(reader.Comment(), reader.SampleRateHz())) {
        for (TAdvice& advice : WindowAdvice(*facts)) {
            analysis.advice.push_back(std::move(advice));
        }
    }
    return analysis;
}

std::vector<TAdvice> DesignAdvice(const TDesignRecord& design) { return WindowAdvice(WindowFactsOf(design)); }

}  // namespace kv::analysis
