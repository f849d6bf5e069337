/*
 * Turns the results of a render into text for the terminal and into a JSON report. GroupRunText
 * and RenderReportJson read the same run statistics and share the helpers for channel counts and
 * result names, so both describe a group alike. How much is told depends on how the run ended: a
 * group that never ran has no ray counts, and levels, length and gain come just with a written
 * file. Nothing is kept between calls. Names from the design go through Latin1ToUtf8 before they
 * are used.
 */
#include "render_report.h"

#include "design/text_encoding.h"
#include "jobs/run_settings.h"

#include "kv/design_record.hpp"

#include <cmath>
#include <cstdio>

namespace kelvara {
namespace {

// A linear amplitude in dB; silence gives nothing.
TJson Decibels(double linear) { return linear > 0.0 ? TJson(20.0 * std::log10(linear)) : TJson(nullptr); }

// Takes its values by copy, so fields of the packed design record can be passed directly. They
// reach snprintf unchecked: 64-bit counts are cast to long long for %lld and strings are passed as
// char pointers. A result over 255 characters is cut, which is why GroupRunText joins the file
// name outside.
std::string Printed(const char* format, auto... values) {
    char text[256];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

// Counts up to the last channel with arrivals, but at least channelCount. With arrivals 5, 0, 0, 2
// and a channelCount of 0 the result is 4, so silent channels in between keep their place in the
// lists.
int32_t ChannelsHeard(const TRenderStatistics& statistics) {
    int32_t count = 0;
    for (int32_t c = 0; c < KV_MAX_CHANNELS; ++c) {
        if (statistics.arrivals[c] > 0) {
            count = c + 1;
        }
    }
    return std::max(count, statistics.channelCount);
}

// Has no default case, so compilers that check switches over enums can point out a result added
// later without a name.
const char* ResultName(TGroupRun::TResult result) {
    switch (result) {
        case TGroupRun::TResult::Written:
            return "written";
        case TGroupRun::TResult::Failed:
            return "failed";
        case TGroupRun::TResult::Cancelled:
            return "cancelled";
        case TGroupRun::TResult::NotRun:
            break;
    }
    return "not run";
}

const char* SimdName(int32_t level) {
    switch (level) {
        case KV_SIMD_SCALAR:
            return "scalar";
        case KV_SIMD_AVX2:
            return "avx2";
        case KV_SIMD_AVX512:
            return "avx512";
        default:
            return "best";
    }
}

}  // namespace

std::string GroupRunText(const TGroupRun& run, const TDesignRecord& design) {
    const TRenderStatistics& s = run.statistics;
    const std::string name = Latin1ToUtf8(run.name);
    // The statistics are not read for a group without a written file; its one line holds the
    // result and, if there is one, the message.
    if (run.result != TGroupRun::TResult::Written) {
        return "Group " + name + ": " + ResultName(run.result) + (run.message.empty() ? "" : ": " + run.message) + "\n";
    }
    std::string text =
        "Wrote " + run.fileName +
        Printed(" (group %s): %d channels, %lld frames = %.3f s at %d Hz, %d-bit, in %.2f s%s\n", name.c_str(),
                s.channelCount, static_cast<long long>(s.frameCount),
                static_cast<double>(s.frameCount) / design.sampleRate, design.sampleRate, design.bitDepth,
                run.wallClockSeconds, s.engine == KV_ENGINE_ACCURATE ? " by the accurate engine" : "");
    text += Printed("  rays %lld: %lld absorbed, %lld escaped, %lld reached the time limit, %lld stalled\n",
                    static_cast<long long>(s.raysPlanned), static_cast<long long>(s.raysAbsorbed),
                    static_cast<long long>(s.raysEscaped), static_cast<long long>(s.raysTimedOut),
                    static_cast<long long>(s.raysStalled));
    text += "  arrivals";
    for (int32_t c = 0; c < ChannelsHeard(s); ++c) {
        text += Printed("%sch%d %lld", c == 0 ? " " : ", ", c + 1, static_cast<long long>(s.arrivals[c]));
    }
    const TJson peakDb = Decibels(s.peakBeforeNormalisation);
    // A peak of 0 has no level in dB, so Decibels gives null and the text says silent. The
    // logarithm of the gain is taken just in the other case.
    text += peakDb.is_null() ? std::string("; silent")
                             : Printed("; peak %.1f dBFS before a gain of %+.1f dB", peakDb.get<double>(),
                                       20.0 * std::log10(s.normalisationGain));
    // 32-bit output names no dither seed, and the JSON report gives null for it in the same case.
    if (design.bitDepth != 32) {
        text += Printed("; dither seed %u", s.ditherSeed);
    }
    return text + "\n";
}

TJson RenderReportJson(const TRenderSummary& summary, const TDesignRecord& design) {
    // Starts as an array, so a summary without runs gives an empty list and not null.
    TJson groups = TJson::array();
    for (const TGroupRun& run : summary.runs) {
        const TRenderStatistics& s = run.statistics;
        TJson group = {{"slot", run.slot},
                       {"name", Latin1ToUtf8(run.name)},
                       {"file", run.fileName},
                       {"result", ResultName(run.result)}};
        if (!run.message.empty()) {
            group["message"] = run.message;
        }
        if (run.result != TGroupRun::TResult::NotRun) {
            group["rays"] = {{"planned", s.raysPlanned}, {"absorbed", s.raysAbsorbed},
                             {"escaped", s.raysEscaped}, {"timedOut", s.raysTimedOut},
                             {"stalled", s.raysStalled}, {"cancelled", s.raysCancelled}};
            TJson arrivals = TJson::array();
            for (int32_t c = 0; c < ChannelsHeard(s); ++c) {
                arrivals.push_back(s.arrivals[c]);
            }
            group["arrivalsPerChannel"] = arrivals;
            group["engine"] = std::string(EngineName(s.engine));
            group["wallClockSeconds"] = run.wallClockSeconds;
        }
        // Length, peak and gain belong to a written file. Scripts must look at the result first,
        // as these keys are absent for other groups. For example, 96000 frames at 48000 Hz are 2
        // seconds.
        if (run.result == TGroupRun::TResult::Written) {
            group["channels"] = s.channelCount;
            group["frames"] = s.frameCount;
            group["seconds"] = static_cast<double>(s.frameCount) / design.sampleRate;
            group["peakBeforeNormalisation"] = s.peakBeforeNormalisation;
            group["peakBeforeNormalisationDb"] = Decibels(s.peakBeforeNormalisation);
            group["normalisationGain"] = s.normalisationGain;
            group["normalisationGainDb"] = Decibels(s.normalisationGain);
            group["ditherSeed"] = design.bitDepth == 32 ? TJson(nullptr) : TJson(s.ditherSeed);
        }
        groups.push_back(std::move(group));
    }
    const TProcessSettings& settings = summary.settings;
    return {
        {"format", "kelvara-render-report"},
        {"version", 1},
        {"program", {{"name", "kelvara"}, {"version", KELVARA_VERSION}}},
        {"engine", {{"interfaceVersion", KV_getVersion()}}},
        {"design",
         {{"file", summary.designFile},
          {"name", Latin1ToUtf8(kv::TextField(design.designName))},
          // The record is packed: its fields are copied, never bound to a reference.
          {"randomSeed", int32_t{design.randomSeed}},
          {"scale", double{design.scale}},
          {"sampleRate", int32_t{design.sampleRate}},
          {"bitDepth", int32_t{design.bitDepth}},
          {"maxTime", double{design.maxTime}}}},
        {"output", summary.outputFile},
        {"changes", summary.changes},
        {"settings",
         {{"engine", std::string(EngineName(settings.engine))},
          {"threads", settings.threadCount},
          {"simd", SimdName(settings.simdLevel)},
          {"ditherSeed",
           (settings.flags & KV_SETTINGS_DITHER_SEED) != 0 ? TJson(settings.ditherSeed) : TJson(nullptr)}}},
        {"groups", groups},
        {"wallClockSeconds", summary.wallClockSeconds},
        {"exitCode", summary.exitCode},
    };
}

}  // namespace kelvara
