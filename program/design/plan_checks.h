// Problems of a floor plan that make a render leak, stay silent or end early, each with the objects it
// concerns so that an editor can select them. Pure geometry and arithmetic on the design; the checks that
// need rays traced take the tracer's findings from the caller.
#pragma once

#include "kv/design.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kv::analysis {

enum class ECheck : uint8_t {
    ZeroLengthWall,          // both ends at one point
    OverlappingWalls,        // two walls along the same line share a stretch
    CrossingWalls,           // two walls cross away from their ends
    EmitterNotEnclosed,      // part of an emitter's cone leaves the plan without meeting a reflecting wall
    EmitterFacingWall,       // the whole cone meets one reflecting wall right in front of the emitter
    GroupWithoutEmitters,    // a ticked group renders an empty file
    ChannelWithoutReceiver,  // a channel below the highest one used has no recepting wall: silent
    GateBeyondTimeLimit,     // a room of this material keeps rays above the gate past the impulse's end
    RaysEscape,              // traced: more than 1 % of the rays leave the plan
    ReceiverUnreached,       // traced: no ray of a ticked group reaches this recepting wall
};

// An object of the design a problem concerns.
struct TPlanObject {
    enum class EKind : uint8_t { Wall, Emitter, Group, Material, Channel } kind;
    int32_t slot;  // for channels, the channel (0 = Left)
};

struct TPlanProblem {
    ECheck check;
    std::string message;
    std::vector<TPlanObject> objects;
};

// What tracing the ticked groups found, for the checks that need rays.
struct TTracedPlan {
    int64_t raysTraced = 0;
    int64_t raysEscaped = 0;
    std::vector<int32_t> receptingWallsReached;  // wall slots that received at least one arrival
};

// The checks on the plan alone, in the order of ECheck.
std::vector<TPlanProblem> CheckPlan(const TDesignRecord& design);

// The checks on what tracing found; nothing when no ray was traced.
std::vector<TPlanProblem> CheckTracedPlan(const TDesignRecord& design, const TTracedPlan& traced);

// A stable name of the check for scripts ("crossing-walls").
const char* CheckName(ECheck check);

}  // namespace kv::analysis
