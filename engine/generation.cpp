#include "generation.h"

#include "core/error.h"
#include "core/worker_pool.h"
#include "dsp/ditherer.h"
#include "impulse/batch_renderer.h"
#include "impulse/finishing.h"
#include "model/design_checks.h"
#include "random/random.h"
#include "tracer/accurate_tracer.h"
#include "tracer/tracer.h"
#include "wav/riff_wave.h"

#include "kv/design_record.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace kv {

TRunSettings DefaultRunSettings() {
    TRunSettings settings;
    settings.threadCount = std::max(static_cast<int32_t>(std::thread::hardware_concurrency()), 1);
    settings.simd = SupportedSimdLevel();
    return settings;
}

std::string ImpulseTitle(const TDesignRecord& design, const std::string& outputFile, int32_t group) {
    const std::string name = TextField(design.designName);
    if (name.empty()) {
        return outputFile;
    }
    if (group == 0) {
        return name;
    }
    return name + " - " + TextField(design.groups[group].name);
}

std::string EngineComment(EEngine engine, const TDesignRecord& design, const TDesignModel& model) {
    if (engine != EEngine::Accurate) {
        return {};
    }
    // What the window advice of an analysis reads: the window, and the band gains of the air and of every material
    // a wall uses, in slot order, with every digit a double holds.
    char number[32];
    std::snprintf(number, sizeof number, "%d taps, type %d.", static_cast<int>(design.windowSize),
                  static_cast<int>(design.windowType));
    std::string comment =
        std::string("Rendered by the accurate engine (true paths, energy per octave band). Window: ") + number +
        " Band gains in use:";
    for (const TMaterialSlot& slot : design.materials) {
        const std::string name = TextField(slot.name);
        const bool onWall = std::any_of(model.walls.begin(), model.walls.end(),
                                        [&name](const TWall& wall) { return wall.materialName == name; });
        if (!slot.used || (!onWall && name != KV_AIR_MATERIAL_NAME)) {
            continue;
        }
        comment += " \"";
        for (const char c : name) {
            comment += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
        }
        const double sustain = slot.sustain;
        std::snprintf(number, sizeof number, "%.17g:", sustain);
        comment += std::string("\" ") + number;
        for (int band = 0; band < KV_BAND_COUNT; ++band) {
            const double gain = slot.bandGain[band];
            std::snprintf(number, sizeof number, " %.17g", gain);
            comment += number;
        }
        comment += ";";
    }
    return comment;
}

namespace {

// A finished impulse with the gain that normalised it.
struct TNormalisedImpulse {
    TFinishedImpulse finished;
    double peak = 0.0;
    double gain = 1.0;
};

// The steps after the last arrival that every output shares: joins the octave bands, cuts the output's frames
// and normalises them, manually or to the peak. Returns nothing when `cancel` was set between the steps.
std::optional<TNormalisedImpulse> NormaliseImpulse(TImpulse& accumulated, const TFirstArrivals& firstArrivals,
                                                   const TDesignModel& model, const TCancel& cancel) {
    const auto cancelled = [&cancel] { return cancel.Requested(); };
    const TOptions& options = model.options;
    const bool manual = options.manualNorm != 0;
    const double manualGain = manual ? ManualNormalisationGain(model) : 0.0;
    if (!accumulated.MergeOctaveBands(cancelled) || cancelled()) {
        return std::nullopt;
    }
    TNormalisedImpulse normalised{FinishImpulse(accumulated, firstArrivals, options)};
    if (cancelled()) {
        return std::nullopt;
    }
    normalised.peak = PeakOf(normalised.finished);
    normalised.gain = manual ? manualGain : AutomaticNormalisationGain(normalised.peak);
    ApplyGain(normalised.finished, normalised.gain);
    CheckFinite(normalised.finished);
    return normalised;
}

// The output's part of the statistics, once the output holds the impulse.
void ReportOutput(const TNormalisedImpulse& normalised, TRenderStatistics* statistics) {
    if (statistics != nullptr) {
        statistics->channelCount = normalised.finished.ChannelCount();
        statistics->frameCount = normalised.finished.frameCount;
        statistics->peakBeforeNormalisation = normalised.peak;
        statistics->normalisationGain = normalised.gain;
    }
}

}  // namespace

bool WriteImpulseFile(TImpulse& accumulated, const TFirstArrivals& firstArrivals, const TDesignModel& model,
                      const std::string& fileName, const std::string& title, const TCancel& cancel,
                      std::optional<uint32_t> ditherSeed, TRenderStatistics* statistics, const std::string& comment,
                      bool extensibleWave) {
    const auto cancelled = [&cancel] { return cancel.Requested(); };
    const TOptions& options = model.options;
    // Settings that cannot be written are refused before anything is changed.
    CheckBitDepth(options.bitDepth);
    const std::optional<TNormalisedImpulse> normalised = NormaliseImpulse(accumulated, firstArrivals, model, cancel);
    if (!normalised) {
        return false;
    }
    const TFinishedImpulse& finished = normalised->finished;
    if (!ditherSeed) {
        ditherSeed = FreshDitherSeed();
    }
    TRandomNumberGenerator dither = TRandomNumberGenerator::FromDitherSeed(*ditherSeed);
    const auto frameCount = static_cast<size_t>(finished.frameCount);
    const std::vector<uint8_t> samples =
        QuantiseChannels(finished.channels.data(), finished.ChannelCount(), frameCount, options.bitDepth, dither);
    if (cancelled()) {
        return false;
    }
    // Stereo and mono integer files keep the header every reader knows.
    const TWaveHeader header = extensibleWave && (finished.ChannelCount() > 2 || options.bitDepth == 32)
                                   ? TWaveHeader::Extensible
                                   : TWaveHeader::Canonical;
    if (!WriteWaveFile(fileName, samples.data(), frameCount, finished.ChannelCount(), options.sampleRate,
                       options.bitDepth, title, options.designAuthor, comment, cancelled, header)) {
        return false;
    }
    ReportOutput(*normalised, statistics);
    if (statistics != nullptr) {
        statistics->ditherSeed = *ditherSeed;
    }
    return true;
}

namespace {

// Hands the caller what the run did, as far as the caller's struct reaches.
void Report(const TRenderStatistics& filled, TRenderStatistics* caller) {
    if (caller == nullptr) {
        return;
    }
    const uint32_t size = caller->size;
    std::memcpy(caller, &filled, std::min<size_t>(size, sizeof filled));
    caller->size = size;
}

// Puts the accumulated impulse of a traced group where the run's output goes, reading `cancel` between its steps;
// returns false when that stopped it.
using TFinishOutput =
    std::function<bool(TImpulse& accumulated, const TFirstArrivals& firstArrivals, const TDesignModel& model,
                       const TCancel& cancel, TRenderStatistics& statistics)>;

// The run both outputs share: clears `cancel`, builds the model, checks the design, traces the group and hands
// the impulse to `finish`; the caller's statistics learn how far it got, whatever happens.
bool RunGroup(const TDesignRecord& design, volatile uint8_t* cancel, TProgressCallback progress, void* user,
              int32_t group, const TRunSettings& settings, const TFinishOutput& finish) {
    __atomic_store_n(cancel, 0, __ATOMIC_RELAXED);
    if (group < 0 || group >= KV_MAX_GROUPS) {
        Fail("Invalid emitter group %d, outside 0..%d", group, KV_MAX_GROUPS - 1);
    }
    const TCancel stopper(cancel, settings.stop);
    // The caller learns from the byte that the run was cancelled, whichever flag stopped it.
    const auto stopped = [&] {
        __atomic_store_n(cancel, 1, __ATOMIC_RELAXED);
        return false;
    };
    const TDesignModel model(design);
    CheckDesignCanRender(design, group);
    TWorkerPool pool(settings.threadCount);
    const bool octaveBands = settings.engine == EEngine::Accurate;
    // A process builds a kernel table once for all its runs; this run may be the one that builds it.
    const TKernelTables tables =
        SharedKernelTables(model.options, octaveBands, &pool, [&stopper] { return stopper.Requested(); });
    if (stopper.Requested()) {
        TRenderStatistics statistics{};
        statistics.engine = static_cast<int32_t>(settings.engine);
        Report(statistics, settings.statistics);
        return stopped();
    }
    TImpulse impulse(model.options, settings.simd, &pool, octaveBands, tables);
    TBatchRenderer renderer(impulse, pool);
    std::unique_ptr<TGroupTracer> tracer;
    if (settings.engine == EEngine::Accurate) {
        tracer = std::make_unique<TAccurateTracer>(model, group, renderer, pool, settings.simd);
    } else {
        tracer = std::make_unique<TTracer>(model, group, renderer, settings.simd);
    }
    TRenderStatistics statistics{};
    statistics.engine = static_cast<int32_t>(settings.engine);
    // Whatever happens next, the caller learns how far the run got.
    const auto report = [&] {
        // The impulse counts an arrival once its batch has placed it; a cancelled run's are not worth rendering.
        if (stopper.Requested()) {
            renderer.Discard();
        } else {
            renderer.Flush();
        }
        const TRayEnds& ends = tracer->RayEnds();
        statistics.raysPlanned = ends.planned;
        statistics.raysAbsorbed = ends.absorbed;
        statistics.raysEscaped = ends.escaped;
        statistics.raysTimedOut = ends.timedOut;
        statistics.raysStalled = ends.stalled;
        statistics.raysCancelled = ends.planned - ends.Traced();
        for (int32_t c = 0; c < KV_MAX_CHANNELS; ++c) {
            statistics.arrivals[c] = impulse.ArrivalCount(c);
        }
        Report(statistics, settings.statistics);
    };
    try {
        bool finished = tracer->Trace(stopper, progress, user);
        if (finished) {
            renderer.Flush();
            finished = finish(impulse, tracer->FirstArrivals(), model, stopper, statistics);
        }
        if (!finished) {
            report();
            return stopped();
        }
    } catch (...) {
        report();
        throw;
    }
    report();
    __atomic_store_n(cancel, 0,
                     __ATOMIC_RELAXED);  // the output holds the impulse: a cancel too late to stop it is none
    return true;
}

}  // namespace

bool RunGeneration(const TDesignRecord& design, const std::string& outputFile, volatile uint8_t* cancel,
                   TProgressCallback progress, void* user, int32_t group, const TRunSettings& settings) {
    return RunGroup(design, cancel, progress, user, group, settings,
                    [&](TImpulse& accumulated, const TFirstArrivals& firstArrivals, const TDesignModel& model,
                        const TCancel& stopper, TRenderStatistics& statistics) {
                        return WriteImpulseFile(accumulated, firstArrivals, model, outputFile,
                                                ImpulseTitle(design, outputFile, group), stopper, settings.ditherSeed,
                                                &statistics, EngineComment(settings.engine, design, model),
                                                settings.extensibleWave);
                    });
}

bool RenderIntoMemory(const TDesignRecord& design, const TReserveFloats& reserve, volatile uint8_t* cancel,
                      TProgressCallback progress, void* user, int32_t group, const TRunSettings& settings) {
    return RunGroup(design, cancel, progress, user, group, settings,
                    [&](TImpulse& accumulated, const TFirstArrivals& firstArrivals, const TDesignModel& model,
                        const TCancel& stopper, TRenderStatistics& statistics) {
                        const std::optional<TNormalisedImpulse> normalised =
                            NormaliseImpulse(accumulated, firstArrivals, model, stopper);
                        if (!normalised) {
                            return false;
                        }
                        const TFinishedImpulse& finished = normalised->finished;
                        float* samples = reserve(finished.ChannelCount(), finished.frameCount);
                        if (samples == nullptr) {
                            Fail("No memory for an impulse of %d channels of %lld frames", finished.ChannelCount(),
                                 static_cast<long long>(finished.frameCount));
                        }
                        // The conversion of a 32-bit float file, so both hold the same samples.
                        for (int32_t c = 0; c < finished.ChannelCount(); ++c) {
                            float* channel = samples + static_cast<size_t>(c) * finished.frameCount;
                            for (int64_t n = 0; n < finished.frameCount; ++n) {
                                channel[n] = static_cast<float>(finished.channels[c][n]);
                            }
                        }
                        ReportOutput(*normalised, &statistics);
                        return true;
                    });
}

void TraceRayPaths(const TDesignRecord& design, int32_t group, int32_t emitter, int32_t firstRay, int32_t rayCount,
                   EEngine engine, TRayPaths& paths) {
    if (group < 0 || group >= KV_MAX_GROUPS) {
        Fail("Invalid emitter group %d, outside 0..%d", group, KV_MAX_GROUPS - 1);
    }
    if (rayCount < 1) {
        Fail("Invalid ray count %d, at least 1", rayCount);
    }
    if ((paths.rayCapacity < 0 || paths.legCapacity < 0 || paths.arrivalCapacity < 0) ||
        (paths.rayCapacity > 0 && paths.rays == nullptr) || (paths.legCapacity > 0 && paths.legs == nullptr) ||
        (paths.arrivalCapacity > 0 && paths.arrivals == nullptr)) {
        Fail("Invalid ray path buffers");
    }
    const TDesignModel model(design);
    CheckDesignCanRender(design, group);
    // The model keeps the used slots in slot order; the caller speaks in slots.
    std::vector<int32_t> emitterSlots;
    std::vector<int32_t> wallSlots;
    for (int32_t slot = 0; slot < KV_MAX_EMITTERS; ++slot) {
        if (design.emitters[slot].used) {
            emitterSlots.push_back(slot);
        }
    }
    for (int32_t slot = 0; slot < KV_MAX_WALLS; ++slot) {
        if (design.walls[slot].used) {
            wallSlots.push_back(slot);
        }
    }
    int32_t emitterIndex = -1;
    if (emitter != -1) {
        const auto found = std::find(emitterSlots.begin(), emitterSlots.end(), emitter);
        if (found == emitterSlots.end() || model.emitters[found - emitterSlots.begin()].group != group) {
            Fail("Invalid emitter %d for group %d", emitter, group);
        }
        emitterIndex = static_cast<int32_t>(found - emitterSlots.begin());
    }
    TPathRecorder recorder(paths, model.walls.data());
    if (engine == EEngine::Accurate) {
        TWorkerPool pool(1);
        TAccurateTracer(model, group, recorder, pool).TraceFirst(emitterIndex, firstRay, rayCount, recorder);
    } else {
        TTracer(model, group, recorder).TraceFirst(emitterIndex, firstRay, rayCount, recorder);
    }
    for (int32_t i = 0; i < paths.rayCount; ++i) {
        paths.rays[i].emitter = emitterSlots[paths.rays[i].emitter];
    }
    for (int32_t i = 0; i < paths.legCount; ++i) {
        paths.legs[i].wall = wallSlots[paths.legs[i].wall];
    }
}

}  // namespace kv
