// `kelvara render --arrivals`: every arrival of the rendered groups as CSV rows for scripts, traced by the
// engine's own tracer, up to a limit.
#pragma once

#include "kv/kv.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kelvara {

inline constexpr int64_t kDefaultArrivalsLimit = 100000;

struct TArrivalsWritten {
    int64_t written = 0;
    int64_t total = 0;       // arrivals the groups make; more than `written` when the limit cut the file
    std::string failure;     // empty when the file was written
    bool cancelled = false;  // by `cancel`: no file was written
};

// Writes the arrivals of `groupSlots` of `design`, traced by `engine` (all that reach the renderer, also the few
// whose window the impulse cuts at its end), to `fileName`: a header line, then one
// row per arrival (group slot, emitter slot, ray of the emitter, channel, time in seconds, signed amplitude,
// reflections before it, and the eight band gains), at most `limit` rows; a cut file ends with a "# cut" line.
// A non-zero `*cancel` stops the tracing and the writing within a ray or a row, and nothing is written.
TArrivalsWritten WriteArrivalsCsv(const TDesignRecord& design, const std::vector<int32_t>& groupSlots, int32_t engine,
                                  int64_t limit, const std::string& fileName, const volatile uint8_t* cancel);

}  // namespace kelvara
