/*
 * Renders a design's groups for the command line and turns the outcome into an exit code. RunBatch
 * checks the scale, loads the record, sets the scale in it and passes the ticked groups to
 * RenderGroups, which refuses clashing file names, prepares one run entry per group and lets
 * RunGroups do the work. TBatchObserver receives the progress, draws the bar and copies each
 * report into its run entry. Signal handlers share two flags with the rendering: one is handed to
 * RunGroups, the other is offered through InterruptByte.
 */
#include "jobs/batch.h"

#include "design/design_fields.h"
#include "design/number_reader.h"
#include "jobs/group_runner.h"
#include "jobs/output_name.h"
#include "jobs/render_warnings.h"

#include "kv/design_record.hpp"
#include "kv/field_ranges.hpp"
#include "kv/kv.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

namespace kelvara {
namespace {

constexpr const char* kInvalidScale = "Invalid room scale value specified in the command line";
constexpr const kv::field::TRange& kScale = kv::field::kScale;

using TClock = std::chrono::steady_clock;

// Set by Ctrl-C, a hang-up or a polite kill; the running groups read it at every progress report.
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

// The same for the engine's trace, which reads a byte.
volatile uint8_t interruptedByte = 0;

// The first interrupt cancels; a second one is the user's insistence and ends the process at once.
void OnInterrupt(int signal) {
    interruptedByte = 1;
    // exchange returns the earlier value, so only a second signal enters the branch. The signal is
    // blocked while its own handler runs, so the raised one takes its default action once the
    // handler returns.
    if (interrupted.exchange(true)) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
}

std::string MessageOf(const TErrorRecord& error) {
    // strnlen stops at the end of the array, so a message that fills it without a closing null is
    // still read within bounds.
    return std::string(error.message, strnlen(error.message, sizeof error.message));
}

void ShowMessage(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

// The progress bar of the group being reported.
struct TProgressBar {
    bool live = false;  // standard error is a terminal
    std::string groupName;
    TClock::time_point started;
    TClock::time_point lastDrawn;
};

std::string Clock(double seconds) {
    // Rounds to the nearest second: 89.6 becomes 90 and prints as 1:30.
    const long whole = static_cast<long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

void DrawProgress(const TProgressBar& state, int32_t position, int32_t maximum) {
    // A maximum of zero shows as 0 % instead of dividing by it.
    const double fraction = maximum > 0 ? static_cast<double>(position) / maximum : 0.0;
    const double elapsed = std::chrono::duration<double>(TClock::now() - state.started).count();
    // Assumes a steady pace: 25 of 100 rays in 10 s leaves 10 * 75 / 25 = 30 s. Before the first
    // ray there is no pace to go by, hence the question mark.
    const std::string remaining = position > 0 ? Clock(elapsed * (maximum - position) / position) : "?";
    constexpr int kBarWidth = 30;
    char bar[kBarWidth + 1];
    const int filled = static_cast<int>(fraction * kBarWidth);
    for (int i = 0; i < kBarWidth; ++i) {
        bar[i] = i < filled ? '#' : '.';
    }
    bar[kBarWidth] = 0;
    // The carriage return redraws over the same line, and the closing escape clears what a longer
    // earlier line left behind.
    std::fprintf(stderr, "\r[%s] %3d%%  %d/%d rays  %s  %s elapsed, %s left\033[K", bar,
                 static_cast<int>(fraction * 100.0), position, maximum, state.groupName.c_str(), Clock(elapsed).c_str(),
                 remaining.c_str());
    std::fflush(stderr);
}

// Draws the bar of the group being reported and hands each finished group on.
class TBatchObserver final : public TGroupRunObserver {
  public:
    TBatchObserver(const TGroupRender& render, std::vector<TGroupRun>& runs, bool live) : render_(render), runs_(runs) {
        bar_.live = live;
    }

    void GroupStarted(size_t index) override {
        bar_.groupName = runs_[index].name;
        bar_.started = TClock::now();
        // Back to the clock's epoch, so that the spacing of redraws does not hold back this
        // group's first report.
        bar_.lastDrawn = {};
    }
    void GroupProgress(size_t, int32_t position, int32_t maximum) override {
        const auto now = TClock::now();
        // Redraws at most ten times a second, however often progress is reported.
        if (bar_.live && now - bar_.lastDrawn >= std::chrono::milliseconds(100)) {
            bar_.lastDrawn = now;
            DrawProgress(bar_, position, maximum);
        }
    }
    void GroupFinished(size_t index, const TGroupReport& report) override {
        if (bar_.live) {
            // Wipes the bar so that whatever groupDone prints starts on an empty line.
            std::fprintf(stderr, "\r\033[K");
        }
        TGroupRun& run = runs_[index];
        run.result = report.result;
        run.message = report.message;
        run.statistics = report.statistics;
        run.wallClockSeconds = report.wallClockSeconds;
        // The run entry is complete by now, as groupDone reads it. An empty std::function would
        // throw when called, so a caller may leave it unset.
        if (render_.groupDone) {
            render_.groupDone(run);
        }
    }

  private:
    // Both are references: they must outlive the observer, and the runs must already hold an entry
    // for every index reported.
    const TGroupRender& render_;
    std::vector<TGroupRun>& runs_;
    TProgressBar bar_;
};

// The scale as single precision, or nothing when the text is no number or outside the scale's range. The lower
// bound is compared in extended precision, so "0.01" (whose single-precision value lies just below) is refused.
std::optional<float> ReadScale(const std::string& text) {
    const std::optional<long double> value = ReadNumber(text);
    if (!value) {
        return std::nullopt;
    }
    const float scale = static_cast<float>(*value);
    // The upper bound is rounded to single precision like the value, so the maximum itself is
    // accepted even if no float holds it exactly.
    if (scale > static_cast<float>(kScale.maximum) || static_cast<long double>(scale) < kScale.minimum) {
        return std::nullopt;
    }
    return scale;
}

// The line after the fixed scale message that says what was wrong with the value given.
std::string ScaleHint(const std::string& text) {
    if (!ReadNumber(text)) {
        return "scale '" + text + "' is not a number (write it with '.' as the decimal mark, e.g. 1.25)";
    }
    const std::string minimum = ShortestText(kScale.minimum);
    const std::string maximum = ShortestText(kScale.maximum);
    return "scale '" + text + "' is outside " + minimum + " to " + maximum + " (it must be more than " + minimum +
           " and at most " + maximum + ")";
}

}  // namespace

void CatchInterrupts() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // sigaction leaves the handler installed after the first signal, which the handler needs in
    // order to see a second one.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signal, &action, nullptr);
    }
}

const volatile uint8_t* InterruptByte() { return &interruptedByte; }

void PrintRenderWarnings(const TDesignRecord& design, const std::vector<int32_t>& slots) {
    for (const std::string& warning : RenderWarnings(design, slots)) {
        std::fprintf(stderr, "Warning: %s\n", warning.c_str());
    }
}

int RenderGroups(const TDesignRecord& design, const TGroupRender& render, std::vector<TGroupRun>& runs) {
    std::vector<std::string> names;
    for (const int32_t slot : render.groupSlots) {
        names.push_back(kv::TextField(design.groups[slot].name));
    }
    // One group's file would replace another's: refused before anything is written.
    if (const std::string shared = SharedOutputName(render.baseName, names); !shared.empty()) {
        ShowMessage(shared + "; nothing was rendered");
        // Clears what the caller may have left from an earlier render, so no stale entries
        // accompany the refusal.
        runs.clear();
        return kExitUsage;
    }
    // Sized once before the loop. Runs and tasks share the order of groupSlots, so an index from
    // the observer fits both.
    runs.assign(render.groupSlots.size(), TGroupRun{});
    std::vector<TGroupTask> tasks;
    for (size_t i = 0; i < runs.size(); ++i) {
        TGroupRun& run = runs[i];
        run.slot = render.groupSlots[i];
        run.name = kv::TextField(design.groups[run.slot].name);
        run.fileName = GroupOutputName(render.baseName, run.name);
        tasks.push_back({run.slot, run.fileName});
    }
    TBatchObserver observer(render, runs, render.showProgress && isatty(STDERR_FILENO) != 0);
    RunGroups(design, tasks, render.settings, interrupted, observer);
    // The first group in list order that was not written decides the code: written, failed, not
    // run gives kExitGroupFailed; written, cancelled, not run gives kExitInterrupted. An empty
    // list gives kExitOk.
    for (const TGroupRun& run : runs) {
        if (run.result == TGroupRun::TResult::Failed) {
            return kExitGroupFailed;
        }
        if (run.result != TGroupRun::TResult::Written) {
            return kExitInterrupted;  // cancelled, or never started after an interrupt
        }
    }
    return kExitOk;
}

int RunBatch(const std::string& designFile, const std::string& wavFile, const std::string& scaleText,
             const TProcessSettings& settings) {
    // Installed before loading, so an interrupt during the load is remembered and RunGroups then
    // starts no group.
    CatchInterrupts();
    const std::optional<float> scale = ReadScale(scaleText);
    if (!scale) {
        ShowMessage(kInvalidScale);
        ShowMessage(ScaleHint(scaleText));
        return kExitUsage;
    }
    auto design = std::make_unique<TDesignRecord>();
    TErrorRecord error{};
    KV_loadSetup(designFile.c_str(), design.get(), &error);
    if (error.failed) {
        ShowMessage(MessageOf(error));
        return kExitLoadFailed;
    }
    // Set after the load, which fills the record. The value keeps its single-precision rounding:
    // 1.1 is stored as about 1.10000002.
    design->scale = static_cast<double>(*scale);

    TGroupRender render;
    render.baseName = wavFile;
    render.groupSlots = TickedGroups(*design);
    render.settings = settings;
    render.showProgress = true;
    const bool live = isatty(STDERR_FILENO) != 0;
    // A failure is shown wherever standard error goes, a written file only on a terminal. A
    // cancelled group gets no line here; the exit code tells of it.
    render.groupDone = [live](const TGroupRun& run) {
        if (run.result == TGroupRun::TResult::Failed) {
            ShowMessage(run.message);
        } else if (run.result == TGroupRun::TResult::Written && live) {
            std::fprintf(stderr, "Wrote %s\n", run.fileName.c_str());
        }
    };
    PrintRenderWarnings(*design, render.groupSlots);
    std::vector<TGroupRun> runs;
    return RenderGroups(*design, render, runs);
}

}  // namespace kelvara
