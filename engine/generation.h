// One generation run: a design record and an emitter group become one impulse file. The run owns the design
// model, the accumulator, the renderer and the tracer, and wires them together.
#pragma once

#include "core/cancel.h"
#include "impulse/impulse.h"
#include "model/design_model.h"
#include "simd/simd.h"
#include "tracer/arrival_sink.h"

#include "kv/kv.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kv {

enum class EEngine : int32_t { Classic = KV_ENGINE_CLASSIC, Accurate = KV_ENGINE_ACCURATE };

// How a run uses the machine.
struct TRunSettings {
    EEngine engine = EEngine::Classic;
    int32_t threadCount = 1;  // threads in all, the caller's included; 1 runs everything on the caller's thread
    ESimdLevel simd = ESimdLevel::Scalar;
    std::optional<uint32_t> ditherSeed;       // none: a fresh seed from the library's generator
    TRenderStatistics* statistics = nullptr;  // filled at the end when given
    bool extensibleWave = false;              // multichannel and float files get the extensible WAV header
    const volatile uint8_t* stop = nullptr;   // a flag shared among runs that stops this one as `cancel` does
};

// Every core and the widest instruction set the processor runs.
TRunSettings DefaultRunSettings();

// The title written into the impulse file of `group`.
std::string ImpulseTitle(const TDesignRecord& design, const std::string& outputFile, int32_t group);

// The INFO comment of a file rendered by `engine` from `design`: none for the classic engine, whose files stay as
// they were. The accurate engine's says so, then "Window: N taps, type T." and "Band gains in use:" with, for the
// air and each material a wall uses, in slot order, ' "NAME" SUSTAIN: GAIN x8;' (quotes and backslashes in the
// name escaped by a backslash): what kv::analysis::WindowFactsFromComment reads back for the window advice.
std::string EngineComment(EEngine engine, const TDesignRecord& design, const TDesignModel& model);

// Finishes `accumulated`, normalises, dithers (with `ditherSeed`, or a fresh seed) and writes it to `fileName`
// with `comment` in its INFO chunk (none when empty): the steps after the last arrival. Reads `cancel` between
// the steps and before the file replaces an earlier one; returns false, with no file written, when it was set. Fills
// the file's part of `statistics`. With `extensibleWave`, a multichannel or float file gets the extensible WAV header.
bool WriteImpulseFile(TImpulse& accumulated, const TFirstArrivals& firstArrivals, const TDesignModel& model,
                      const std::string& fileName, const std::string& title, const TCancel& cancel = TCancel(nullptr),
                      std::optional<uint32_t> ditherSeed = std::nullopt, TRenderStatistics* statistics = nullptr,
                      const std::string& comment = {}, bool extensibleWave = false);

// Clears `cancel`, builds the model and checks that the design can be rendered, traces the group and, unless
// cancelled, writes the file. Returns false when the cancel byte or the settings' stop flag stopped the run (no
// file is written then, and the byte is set; a run whose file was written returns true and clears the byte). The tracer
// runs on the caller's thread, which also calls `progress`; arrivals are rendered on the run's threads meanwhile (the
// accurate engine traces on them too). For one engine the file is the same, bit for bit, whatever the other settings.
bool RunGeneration(const TDesignRecord& design, const std::string& outputFile, volatile uint8_t* cancel,
                   TProgressCallback progress, void* user, int32_t group, const TRunSettings& settings);

// Asked once for the memory of a finished impulse: `channelCount` channels of `frameCount` floats, one channel after
// the other; returns null when it has none.
using TReserveFloats = std::function<float*(int32_t channelCount, int64_t frameCount)>;

// As RunGeneration, but the finished impulse goes into the memory `reserve` gives instead of a file: the samples of
// the 32-bit float file the run would write, with the same finishing and normalisation. Fills the statistics as
// for a file, except the dither seed, since nothing is dithered.
bool RenderIntoMemory(const TDesignRecord& design, const TReserveFloats& reserve, volatile uint8_t* cancel,
                      TProgressCallback progress, void* user, int32_t group, const TRunSettings& settings);

// Traces `rayCount` rays of `group` (of its emitter `emitter` alone when not -1) from ray `firstRay` on with the
// tracer of `engine`, recording their paths and arrivals in the caller's buffers of `paths`. Checks the design as
// a run does; writes no file.
void TraceRayPaths(const TDesignRecord& design, int32_t group, int32_t emitter, int32_t firstRay, int32_t rayCount,
                   EEngine engine, TRayPaths& paths);

}  // namespace kv
