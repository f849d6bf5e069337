// Rendering a design's ticked emitter groups into impulse files through the engine, as one job: the job names
// each group while it runs, reports its progress, and stops as a whole when cancelled. No widget: a window
// shows the reports and forwards the user's cancel.
#pragma once

#include "jobs/group_runner.h"

#include "kv/kv.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvara {

class TDesignDocument;

// One group of a job.
struct TGroupJob {
    int index = 0;         // place among the job's groups, 0 for the first
    int32_t slot = 0;      // the group's slot in the design
    std::string name;      // the group's name
    std::string fileName;  // the impulse file it writes
};

enum class TGroupOutcome { Written, Cancelled, Failed };

// What a job reports while it runs, on the thread that runs the job, group after group in the job's order:
// started, progress any number of times, finished. Nothing may be thrown from them.
class TGenerationObserver {
  public:
    virtual ~TGenerationObserver() = default;
    virtual void GroupStarted(const TGroupJob& group) = 0;
    // `position` of `maximum` steps of the group (the engine's units: rays traced of rays to trace).
    virtual void GroupProgress(const TGroupJob& group, int32_t position, int32_t maximum) = 0;
    virtual void GroupFinished(const TGroupJob& group, TGroupOutcome outcome) = 0;
};

// What a job did.
struct TGenerationResult {
    std::vector<std::string> written;    // the files written, in group order
    bool cancelled = false;              // the user stopped the job; the files written before stay
    std::optional<std::string> failure;  // the engine's message for the group that failed; no later group ran
    std::string failedGroup;             // the name of that group; empty when the job was refused before any ran
    std::vector<TGroupReport> reports;   // per group in the job's order: outcome, ray ends, arrivals, levels
};

class TGenerationJob {
  public:
    // Takes a copy of the design and its ticked groups in the group list's order, so the design may change while
    // the job runs. Each group writes the file named after `baseName` (the default group the base itself).
    TGenerationJob(const TDesignDocument& document, const std::string& baseName, const TProcessSettings& settings);
    ~TGenerationJob();

    const std::vector<TGroupJob>& Groups() const { return groups_; }
    const TDesignRecord& Design() const { return *design_; }

    // Renders the groups, side by side on a machine of several cores, with the outcome and the reports of
    // rendering them one after another: until all are written, one fails, or the job is cancelled. Groups whose
    // files would share a name fail the job before anything is rendered.
    TGenerationResult Run(TGenerationObserver& observer);
    // Stops the whole job from any thread: the running group writes no file and no later group starts.
    void Cancel() { cancelled_.store(true); }
    bool CancelRequested() const { return cancelled_.load(); }

  private:
    std::unique_ptr<TDesignRecord> design_;
    std::string baseName_;
    std::vector<TGroupJob> groups_;
    TProcessSettings settings_;
    std::atomic<bool> cancelled_{false};
};

}  // namespace kelvara
