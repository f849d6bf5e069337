// What theory expects of a design before it is rendered: the diffuse-field reverberation times of Sabine and
// Eyring for the two-dimensional room of the plan, and advice about settings that undo the materials.
//
// The plan is two-dimensional and rays lose nothing with distance, so the diffuse field is the 2-D one: a ray
// meets walls c / l times a second, with the mean free path l = pi S / L (area S, length of wall faces L),
// and loses energy only at walls and in the air. Per octave band, with the mean absorption a of the wall faces
// and m the air's energy loss per metre, the energy decays at
//   Sabine: c (L a / (pi S) + m)      Eyring: c (L (-ln(1 - a)) / (pi S) + m)   nepers a second,
// and T60 = 6 ln 10 / that rate.
//
// The room is the largest closed loop of reflecting (not transparent) walls; its walls are faced from one side.
// Closed loops inside it (pillars) take their area away and add their walls, also faced from one side. Every
// other wall inside the room is met from both sides and counts twice: free-standing reflecting walls and
// transparent walls alike (a transparent wall absorbs what passes through it, as its material says).
// Walls outside the room are left out. A plan whose reflecting walls close no loop lets rays escape: it has
// no diffuse field, and the estimate says so (closed false, times NaN).
#pragma once

#include "acoustics/absorption.h"
#include "acoustics/room_analysis.h"

#include "kv/design.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kv::analysis {

struct TBandEstimate {
    double nominalHz;
    double meanAbsorption;   // over the wall faces, weighted by length
    double airLossPerMetre;  // m, energy, nepers per metre
    double sabineSeconds;
    double eyringSeconds;
};

struct TRoomEstimate {
    bool closed = false;
    double areaSquareMetres = kUnknown;
    double perimeterMetres = kUnknown;  // walls of the room and its pillars
    double interiorFacesMetres = 0.0;   // both faces of the walls inside it
    double meanFreePathMetres = kUnknown;
    std::vector<TBandEstimate> bands;    // the octave bands 63 Hz to 16 kHz
    double midSabineSeconds = kUnknown;  // mean of 500 Hz and 1 kHz
    double midEyringSeconds = kUnknown;
};

inline constexpr double kSpeedOfSoundMetresPerSecond = 344.0;

TRoomEstimate EstimateRoom(const TDesignRecord& design);

// The lowest frequency that a kernel of `windowSize` taps can shape at `sampleRateHz`. The kernel's spectrum
// is the band gains' curve smoothed by the window's spectrum, whose main lobe reaches k * rate / size either
// side (k = 1.5 for Cos, 2 for Cos^2, Hanning and Hamming, 3 for Cos^4 and Blackman). A band an octave below a
// change of gain keeps less than -35 dB of what lies above (the bottom of the T30 range) only when the lobe
// fits into that octave, that is from this frequency up; below it the gains of the bands above leak in and
// the low bands decay as those do.
double LowestShapeableHz(int32_t windowSize, int32_t windowType, double sampleRateHz);

// What the window advice reads of a design: its kernel window, the rate it renders at, and the band gains of the
// air and of the materials its walls use, in slot order.
struct TWindowFacts {
    struct TMaterial {
        std::string name;
        TMaterialGains gains;
    };
    int32_t windowSize = 0;
    int32_t windowType = 0;
    double sampleRateHz = 0.0;
    std::vector<TMaterial> materials;
};
TWindowFacts WindowFactsOf(const TDesignRecord& design);

// The facts an impulse file of the accurate engine states in its comment (kv::EngineComment writes them), at the
// file's `sampleRateHz`; none when the comment states no window (classic files, files from elsewhere).
std::optional<TWindowFacts> WindowFactsFromComment(const std::string& comment, double sampleRateHz);

// The analysis of what `reader` reads (at most `maxFrames`), with the WindowAdvice of the window the file's
// comment states; a file that states none (classic renders, measurements) gets no window advice.
TImpulseAnalysis AnalyzeImpulseFile(TSignalReader& reader, size_t maxFrames = SIZE_MAX);

// Advice about the window: band gains below LowestShapeableHz on materials that walls use (or the air).
std::vector<TAdvice> WindowAdvice(const TWindowFacts& facts);
// WindowAdvice of the design's facts.
std::vector<TAdvice> DesignAdvice(const TDesignRecord& design);

}  // namespace kv::analysis
