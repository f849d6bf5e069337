// `kelvara render`: renders a design's groups with one-off changes to a copy of its record, and says what
// happened on the terminal and, when asked, in a JSON report.
#pragma once

#include "kv/kv.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvara {

struct TRenderCommand {
    std::string designFile;
    std::string outputFile;
    std::vector<std::string> groups;  // names; none: the ticked groups
    // Changes to the design, each "field=value" in the text form, applied in order; `first` is how the user
    // gave it ("--seed 5" or "--set maxTime=3"), for messages.
    std::vector<std::pair<std::string, std::string>> changes;
    bool raysForEveryEmitter = false;  // --rays: the global ray count for every emitter of the rendered groups
    std::optional<uint32_t> ditherSeed;
    std::optional<int32_t> threadCount;
    int32_t engine = KV_ENGINE_CLASSIC;
    std::string reportFile;          // empty: none
    std::string arrivalsFile;        // empty: none
    int64_t arrivalsLimit = 0;       // rows of the arrivals file at most
    bool classicWaveHeader = false;  // the canonical 44-byte header also for multichannel and float files
    bool noOverwrite = false;
    bool quiet = false;    // no progress bar and no summary on standard error
    bool analyze = false;  // print T30 and C80 of each written file
};

int RunRender(const TRenderCommand& command, const TProcessSettings& machine);

}  // namespace kelvara
