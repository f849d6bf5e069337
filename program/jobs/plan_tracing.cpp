#include "jobs/plan_tracing.h"

#include "jobs/render_warnings.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace kelvara {
namespace {

// A folder of its own for the scratch impulse files, removed with everything in it.
class TScratchFolder {
  public:
    TScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kelvara-trace-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~TScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TScratchFolder(const TScratchFolder&) = delete;
    TScratchFolder& operator=(const TScratchFolder&) = delete;

    bool Made() const { return !path_.empty(); }
    std::string File(const char* name) const { return (std::filesystem::path(path_) / name).string(); }

  private:
    std::string path_;
};

// The engine clears its cancel byte when a run starts and reads it after every progress report, so the flag is
// handed on at each report.
struct TCancelRelay {
    const std::atomic<bool>* flag;
    uint8_t engineCancel = 0;

    static int32_t OnProgress(int32_t, int32_t, void* user) {
        auto& relay = *static_cast<TCancelRelay*>(user);
        if (relay.flag->load()) {
            relay.engineCancel = 1;
        }
        return 0;
    }
};

}  // namespace

std::optional<kv::analysis::TTracedPlan> TracePlan(const TDesignRecord& design, const TProcessSettings& settings,
                                                   std::string& failure, const std::atomic<bool>* cancel) {
    std::vector<int32_t> receivers;
    for (int32_t w = 0; w < KV_MAX_WALLS; ++w) {
        if (design.walls[w].used && design.walls[w].recepting) {
            receivers.push_back(w);
        }
    }
    TScratchFolder scratch;
    if (!scratch.Made()) {
        failure = std::string("cannot make a scratch folder: ") + std::strerror(errno);
        return std::nullopt;
    }
    auto copy = std::make_unique<TDesignRecord>(design);
    copy->bitDepth = 32;  // no dither: nothing of the file matters here
    if (copy->randomSeed == 0) {
        copy->randomSeed = 1;  // every pass must trace the same rays
    }
    kv::analysis::TTracedPlan traced;
    const std::vector<int32_t> groups = TickedGroups(design);
    // One pass at least, so that the escaping rays are counted even without a recepting wall.
    for (size_t first = 0; first == 0 || first < receivers.size(); first += KV_MAX_CHANNELS) {
        for (size_t i = 0; i < receivers.size(); ++i) {
            const bool inPass = i >= first && i < first + KV_MAX_CHANNELS;
            copy->walls[receivers[i]].recepting = inPass ? 1 : 0;
            copy->walls[receivers[i]].channel = inPass ? static_cast<int32_t>(i - first) : 0;
        }
        for (const int32_t group : groups) {
            TRenderStatistics statistics{};
            statistics.size = sizeof statistics;
            TProcessSettings traceSettings = settings;
            traceSettings.statistics = &statistics;
            TErrorRecord error{};
            const std::string file = scratch.File("trace.wav");
            TCancelRelay relay{cancel};
            KV_processWith(copy.get(), file.c_str(), &error, cancel != nullptr ? &relay.engineCancel : nullptr,
                           cancel != nullptr ? &TCancelRelay::OnProgress : nullptr, &relay, group, &traceSettings);
            if (error.failed) {
                failure.assign(error.message, strnlen(error.message, sizeof error.message));
                return std::nullopt;
            }
            if (relay.engineCancel != 0 || (cancel != nullptr && cancel->load())) {
                failure = "cancelled";
                return std::nullopt;
            }
            if (first == 0) {
                traced.raysTraced += statistics.raysPlanned;
                traced.raysEscaped += statistics.raysEscaped;
            }
            for (size_t i = first; i < receivers.size() && i < first + KV_MAX_CHANNELS; ++i) {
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
