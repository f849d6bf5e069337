// What the engine's own tracer finds in a plan, for the checks that need rays: how many rays leave the plan
// and which recepting walls any ray reaches.
#pragma once

#include "design/plan_checks.h"

#include "kv/design.h"
#include "kv/kv.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kelvara {

// How a caller follows and stops a trace from another thread.
struct TTraceControl {
    const std::atomic<bool>* cancel = nullptr;  // stops the trace once set, from any thread
    // `done` of `total` steps, on the tracing thread.
    std::function<void(int64_t done, int64_t total)> progress;
};

// Traces the ticked groups of `design` as a render would, into scratch files that are removed again. Each
// recepting wall is routed to a channel of its own for the trace (eight walls at a time, with the same rays
// each time), so the arrivals per channel tell which walls were reached. Fails with the engine's message, or
// with "cancelled" once the caller's cancel flag is set.
std::optional<kv::analysis::TTracedPlan> TracePlan(const TDesignRecord& design, const TProcessSettings& settings,
                                                   std::string& failure, const TTraceControl& control = {});

}  // namespace kelvara
