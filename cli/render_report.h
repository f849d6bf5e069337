// What a render did, for people (a few lines per group on the terminal) and for scripts (a JSON report).
#pragma once

#include "design/design_fields.h"
#include "jobs/batch.h"

#include "kv/design.h"
#include "kv/kv.h"

#include <string>
#include <vector>

namespace kelvara {

struct TRenderSummary {
    std::string designFile;
    std::string outputFile;
    std::vector<std::string> changes;  // as the user gave them
    TProcessSettings settings{};       // as handed to the engine (without statistics)
    std::vector<TGroupRun> runs;
    double wallClockSeconds = 0.0;
    int exitCode = 0;
};

// "Wrote NAME: ..." and two indented lines of ray ends, arrivals and levels. Ends with a newline.
std::string GroupRunText(const TGroupRun& run, const TDesignRecord& design);

// The report: format and version, program and engine versions, the design and its seed, the settings and
// changes used, per group the rays and what ended them, arrivals per channel, levels and time, and the outcome.
TJson RenderReportJson(const TRenderSummary& summary, const TDesignRecord& design);

}  // namespace kelvara
