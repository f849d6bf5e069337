// Rendering several emitter groups of one design at once, with the outcome of rendering them one after another:
// the files appear, the reports arrive and a failure or a cancel ends the run exactly as in list order. The
// groups share the machine's cores; each renders into a scratch name that becomes its file only once every
// earlier group has been written.
#pragma once

#include "kv/design.h"
#include "kv/kv.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvara {

struct TGroupTask {
    int32_t slot = 0;
    std::string fileName;  // the impulse file it writes
};

struct TGroupReport {
    enum class TResult : uint8_t { NotRun, Written, Cancelled, Failed };

    TResult result = TResult::NotRun;
    std::string message;  // the engine's, when it failed
    TRenderStatistics statistics{};
    double wallClockSeconds = 0.0;
};

// What a run reports, always on the thread that called RunGroups and in list order, as if the groups ran one
// after another: a group starts when every earlier one has been written, its progress follows, and it finishes
// when its file is in place (or it failed or was cancelled, after which nothing more is reported).
class TGroupRunObserver {
  public:
    virtual ~TGroupRunObserver() = default;
    virtual void GroupStarted(size_t index) = 0;
    // `position` of `maximum` steps (rays traced of rays to trace).
    virtual void GroupProgress(size_t index, int32_t position, int32_t maximum) = 0;
    virtual void GroupFinished(size_t index, const TGroupReport& report) = 0;
};

// Renders `tasks` of `design` with the cores `settings` allows (threadCount 0: every core), at most one group per
// core at a time. `cancel` may be set from any thread (or a signal handler): the group being reported on then
// writes no file, and neither does any later one. Scratch files that a killed run left beside a task's file are
// removed first. Returns one report per task.
std::vector<TGroupReport> RunGroups(const TDesignRecord& design, const std::vector<TGroupTask>& tasks,
                                    const TProcessSettings& settings, const std::atomic<bool>& cancel,
                                    TGroupRunObserver& observer);

// `message` about the scratch file `scratch` as one about `file`, the file the user named: a full disk while
// writing "o.wav.kelvara-12-1" is a full disk while writing "o.wav".
std::string AboutTheUsersFile(std::string message, const std::string& scratch, const std::string& file);

}  // namespace kelvara
