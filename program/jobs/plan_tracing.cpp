/*
 * Runs full engine renders of a design copy to learn which recepting walls are reached and how
 * many rays escape. The recepting walls are split into passes of at most KV_MAX_CHANNELS, and each
 * pass renders every ticked group once. The statistics of each run are merged into one result,
 * while a relay carries progress out and the cancel flag in. The first failure or cancel ends the
 * trace without a result.
 */
#include "jobs/plan_tracing.h"

#include "jobs/render_warnings.h"
#include "jobs/scratch_folder.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace kelvara {
namespace {

// Hands the caller's cancel flag to the engine, which clears its cancel byte when a run starts and reads it after
// every progress report, and reports each run as its share of all of them, a thousand steps each.
struct TControlRelay {
    const TTraceControl& control;
    int64_t runIndex;
    int64_t runCount;
    uint8_t engineCancel = 0;

    static int32_t OnProgress(int32_t position, int32_t maximum, void* user) {
        auto& relay = *static_cast<TControlRelay*>(user);
        if (relay.control.cancel != nullptr && relay.control.cancel->load()) {
            relay.engineCancel = 1;
        }
        if (relay.control.progress && maximum > 0) {
            // Halfway through the second of three runs, 100 of 200 steps give 1000 + 500 of 3000.
            // The product is formed in 64 bits because a large position times 1000 would overflow
            // 32.
            relay.control.progress(relay.runIndex * 1000 + int64_t{position} * 1000 / maximum, relay.runCount * 1000);
        }
        return 0;
    }
};

}  // namespace

std::optional<kv::analysis::TTracedPlan> TracePlan(const TDesignRecord& design, const TProcessSettings& settings,
                                                   std::string& failure, const TTraceControl& control) {
    std::vector<int32_t> receivers;
    for (int32_t w = 0; w < KV_MAX_WALLS; ++w) {
        if (design.walls[w].used && design.walls[w].recepting) {
            receivers.push_back(w);
        }
    }
    const TScratchFolder scratch("kelvara-trace");
    if (!scratch.Made()) {
        failure = std::string("cannot make a scratch folder: ") + std::strerror(errno);
        return std::nullopt;
    }
    // The passes rewrite the walls' recepting and channel fields, which must not touch the
    // caller's design.
    auto copy = std::make_unique<TDesignRecord>(design);
    copy->bitDepth = 32;  // no dither: nothing of the file matters here
    if (copy->randomSeed == 0) {
        copy->randomSeed = 1;  // every pass must trace the same rays
    }
    kv::analysis::TTracedPlan traced;
    const std::vector<int32_t> groups = TickedGroups(design);
    // One pass at least, so that the escaping rays are counted even without a recepting wall.
    const size_t passCount = std::max<size_t>(1, (receivers.size() + KV_MAX_CHANNELS - 1) / KV_MAX_CHANNELS);
    const auto runCount = static_cast<int64_t>(passCount * groups.size());
    int64_t runIndex = 0;
    // The test for 0 lets the first pass run without receivers; it agrees with the pass count
    // above, on which the progress total rests.
    for (size_t first = 0; first == 0 || first < receivers.size(); first += KV_MAX_CHANNELS) {
        for (size_t i = 0; i < receivers.size(); ++i) {
            const bool inPass = i >= first && i < first + KV_MAX_CHANNELS;
            // Receivers outside the pass are switched off, so that each channel's arrivals belong
            // to one wall: with 8 channels, the tenth receiver is channel 1 of the second pass.
            copy->walls[receivers[i]].recepting = inPass ? 1 : 0;
            copy->walls[receivers[i]].channel = inPass ? static_cast<int32_t>(i - first) : 0;
        }
        for (const int32_t group : groups) {
            TRenderStatistics statistics{};
            statistics.size = sizeof statistics;
            TProcessSettings traceSettings = settings;
            // Replaces any statistics target of the caller's, so each run fills a fresh record.
            traceSettings.statistics = &statistics;
            TErrorRecord error{};
            const std::string file = scratch.File("trace.wav");
            TControlRelay relay{control, runIndex++, runCount};
            KV_processWith(copy.get(), file.c_str(), &error, &relay.engineCancel, &TControlRelay::OnProgress, &relay,
                           group, &traceSettings);
            if (error.failed) {
                failure.assign(error.message, strnlen(error.message, sizeof error.message));
                return std::nullopt;
            }
            // The flag is read again here because it may have been set after the run's last
            // progress report.
            if (relay.engineCancel != 0 || (control.cancel != nullptr && control.cancel->load())) {
                failure = "cancelled";
                return std::nullopt;
            }
            // Later passes trace the same rays, so counting them again would multiply both totals
            // by the number of passes.
            if (first == 0) {
                traced.raysTraced += statistics.raysPlanned;
                traced.raysEscaped += statistics.raysEscaped;
            }
            for (size_t i = first; i < receivers.size() && i < first + KV_MAX_CHANNELS; ++i) {
                // Several groups can reach the same wall; it is listed once.
                if (statistics.arrivals[i - first] > 0 &&
                    std::find(traced.receptingWallsReached.begin(), traced.receptingWallsReached.end(), receivers[i]) ==
                        traced.receptingWallsReached.end()) {
                    traced.receptingWallsReached.push_back(receivers[i]);
                }
            }
        }
    }
    return traced;
}

}  // namespace kelvara
