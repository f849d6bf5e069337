#include "document/generation.h"

#include "document/design_document.h"
#include "jobs/output_name.h"

#include "kv/design_record.hpp"

namespace kelvara {
namespace {

// Hands the runner's reports on as the job's, naming each group.
class TJobObserver final : public TGroupRunObserver {
  public:
    TJobObserver(const std::vector<TGroupJob>& groups, TGenerationObserver& observer)
        : groups_(groups), observer_(observer) {}

    void GroupStarted(size_t index) override { observer_.GroupStarted(groups_[index]); }
    void GroupProgress(size_t index, int32_t position, int32_t maximum) override {
        observer_.GroupProgress(groups_[index], position, maximum);
    }
    void GroupFinished(size_t index, const TGroupReport& report) override {
        observer_.GroupFinished(groups_[index], report.result == TGroupReport::TResult::Written ? TGroupOutcome::Written
                                                : report.result == TGroupReport::TResult::Failed
                                                    ? TGroupOutcome::Failed
                                                    : TGroupOutcome::Cancelled);
    }

  private:
    const std::vector<TGroupJob>& groups_;
    TGenerationObserver& observer_;
};

}  // namespace

TGenerationJob::TGenerationJob(const TDesignDocument& document, const std::string& baseName,
                               const TProcessSettings& settings)
    : design_(std::make_unique<TDesignRecord>(document.Record())), baseName_(baseName), settings_(settings) {
    for (const int32_t slot : document.GroupOrder()) {
        if (design_->groups[slot].ticked == 0) {
            continue;
        }
        std::string name = kv::TextField(design_->groups[slot].name);
        std::string fileName = GroupOutputName(baseName, name);
        groups_.push_back({static_cast<int>(groups_.size()), slot, std::move(name), std::move(fileName)});
    }
}

TGenerationJob::~TGenerationJob() = default;

TGenerationResult TGenerationJob::Run(TGenerationObserver& observer) {
    TGenerationResult result;
    // One group's file would replace another's: refused before anything is written.
    std::vector<std::string> names;
    for (const TGroupJob& group : groups_) {
        names.push_back(group.name);
    }
    if (std::string shared = SharedOutputName(baseName_, names); !shared.empty()) {
        result.failure = std::move(shared);
        return result;
    }
    std::vector<TGroupTask> tasks;
    for (const TGroupJob& group : groups_) {
        tasks.push_back({group.slot, group.fileName});
    }
    TJobObserver reports(groups_, observer);
    result.reports = RunGroups(*design_, tasks, settings_, cancelled_, reports);
    for (size_t i = 0; i < groups_.size(); ++i) {
        const TGroupReport& report = result.reports[i];
        if (report.result == TGroupReport::TResult::Written) {
            result.written.push_back(groups_[i].fileName);
        } else if (report.result == TGroupReport::TResult::Failed) {
            result.failure = report.message;
            result.failedGroup = groups_[i].name;
            break;
        } else {
            result.cancelled = true;  // cancelled while rendering, or before it started
            break;
        }
    }
    return result;
}

}  // namespace kelvara
