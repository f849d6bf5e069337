// What a render of a design will not do that the user may expect: groups whose files come out empty, a design
// that no recepting wall can hear, a run with nothing ticked. Said before rendering (batch mode) or after it
// (the editor), never a reason to stop.
#pragma once

#include "kv/design.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kelvara {

// The used groups whose ticked field is set, in slot order.
std::vector<int32_t> TickedGroups(const TDesignRecord& design);

// The warnings of rendering the groups `slots` of `design` (none: "nothing is rendered").
std::vector<std::string> RenderWarnings(const TDesignRecord& design, const std::vector<int32_t>& slots);

// The warnings of rendering the used, ticked groups of `design`.
std::vector<std::string> RenderWarnings(const TDesignRecord& design);

}  // namespace kelvara
