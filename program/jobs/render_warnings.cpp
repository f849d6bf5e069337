/*
 * Scans the design's slots for groups to render and for reasons their files would be empty. The
 * short form of RenderWarnings feeds TickedGroups into the long one, which also accepts a choice
 * of groups made elsewhere.
 */
#include "jobs/render_warnings.h"

#include "kv/design_record.hpp"

namespace kelvara {

std::vector<int32_t> TickedGroups(const TDesignRecord& design) {
    std::vector<int32_t> slots;
    for (int32_t slot = 0; slot < KV_MAX_GROUPS; ++slot) {
        if (design.groups[slot].used && design.groups[slot].ticked != 0) {
            slots.push_back(slot);
        }
    }
    return slots;
}

std::vector<std::string> RenderWarnings(const TDesignRecord& design, const std::vector<int32_t>& slots) {
    // Returns alone: with no group to render, warnings about empty files would say nothing more.
    if (slots.empty()) {
        return {"No emitter group is ticked: nothing is rendered"};
    }
    std::vector<std::string> warnings;
    for (const int32_t slot : slots) {
        bool hasEmitter = false;
        for (const TEmitterSlot& emitter : design.emitters) {
            hasEmitter = hasEmitter || (emitter.used && emitter.group == slot);
        }
        if (!hasEmitter) {
            warnings.push_back("Group " + kv::TextField(design.groups[slot].name) +
                               " has no emitters: its file is empty");
        }
    }
    // Recepting walls belong to the design, not to a group, so this is tested once and warned of
    // once.
    bool hearing = false;
    for (const TWallSlot& wall : design.walls) {
        hearing = hearing || (wall.used && wall.recepting);
    }
    if (!hearing) {
        warnings.push_back("The design has no recepting wall: every file is empty");
    }
    return warnings;
}

std::vector<std::string> RenderWarnings(const TDesignRecord& design) {
    return RenderWarnings(design, TickedGroups(design));
}

}  // namespace kelvara
