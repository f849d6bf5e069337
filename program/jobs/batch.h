// Rendering a design's groups from the command line: the classic three-argument form and the loop over groups
// that `kelvara render` shares with it. No window is ever created.
#pragma once

#include "jobs/group_runner.h"

#include "kv/design.h"
#include "kv/kv.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kelvara {

// Process exit codes of the program.
enum ExitCode : int {
    kExitOk = 0,             // every ticked group was written
    kExitProblemsFound = 1,  // `kelvara check` found problems in the plan
    kExitUsage = 2,          // bad command line, room scale or override: nothing was rendered
    kExitLoadFailed = 3,     // the design file could not be read
    kExitGroupFailed = 4,    // a group could not be generated; earlier groups' files stay
    kExitEngineVersion = 5,  // the engine library is not the version this program needs
    kExitInterrupted = 130,  // stopped with Ctrl-C; the group being traced wrote no file
};

// What became of one group of a render.
struct TGroupRun {
    using TResult = TGroupReport::TResult;

    int32_t slot = 0;
    std::string name;      // as the record holds it (Latin-1)
    std::string fileName;  // of its impulse file
    TResult result = TResult::NotRun;
    std::string message;  // the engine's, when it failed
    TRenderStatistics statistics{};
    double wallClockSeconds = 0.0;
};

struct TGroupRender {
    std::string baseName;             // the output file name that every group's file is named after
    std::vector<int32_t> groupSlots;  // the groups to render, in order
    TProcessSettings settings{};
    bool showProgress = false;  // a live bar on standard error; only drawn when that is a terminal
    // Called after each group that ran, with what became of it.
    std::function<void(const TGroupRun&)> groupDone;
};

// From here on Ctrl-C, a terminal hang-up and a polite kill cancel the group being rendered instead of killing
// the process mid-write; RenderGroups then stops after it. A second one ends the process.
void CatchInterrupts();

// Non-zero once an interrupt came: the cancel byte for the engine's trace.
const volatile uint8_t* InterruptByte();

// Renders `render.groupSlots` of `design`, several at once on a machine of several cores, with the outcome of
// rendering them one after another, and returns the exit code: the first failing group ends the run
// (kExitGroupFailed), an interrupt too (kExitInterrupted). `runs` gets one entry per slot, in order. Two groups
// whose files would have one name are refused before anything is rendered (kExitUsage, no runs).
int RenderGroups(const TDesignRecord& design, const TGroupRender& render, std::vector<TGroupRun>& runs);

// Warnings for standard error about what the design will render ("Group B has no emitters: ...").
void PrintRenderWarnings(const TDesignRecord& design, const std::vector<int32_t>& slots);

// The classic form `kelvara DESIGN.kvd OUTPUT.wav SCALE`: loads `designFile`, sets its room scale from
// `scaleText` and writes one file per used, ticked group, named after `wavFile`. Messages go to standard error;
// a live progress bar too when it is a terminal.
int RunBatch(const std::string& designFile, const std::string& wavFile, const std::string& scaleText,
             const TProcessSettings& settings);

}  // namespace kelvara
