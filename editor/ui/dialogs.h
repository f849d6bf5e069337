// The property dialogs that the main window opens: each edits the design record in place, is modal, and
// returns when the user closes it (closing validates and stores). The main window corrects its bookkeeping
// (use counts, list texts, canvas) afterwards.
#pragma once

#include <cstdint>

#include "kv/design.h"

namespace kelvara {

class TDialogs {
public:
    virtual ~TDialogs() = default;
    virtual void EditWall(TDesignRecord& design, int32_t wallSlot) = 0;
    virtual void EditEmitter(TDesignRecord& design, int32_t emitterSlot) = 0;
    virtual void EditGroup(TDesignRecord& design, int32_t groupSlot) = 0;
    virtual void EditMaterial(TDesignRecord& design, int32_t materialSlot) = 0;
    virtual void EditOptions(TDesignRecord& design) = 0;
};

}  // namespace kelvara
