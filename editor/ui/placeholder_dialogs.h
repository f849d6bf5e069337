// Stand-ins for the property dialogs until they exist: each says so and changes nothing.
#pragma once

#include "ui/dialogs.h"

namespace kelvara {

class TPlaceholderDialogs final : public TDialogs {
public:
    void EditWall(TDesignRecord& design, int32_t wallSlot) override;
    void EditEmitter(TDesignRecord& design, int32_t emitterSlot) override;
    void EditGroup(TDesignRecord& design, int32_t groupSlot) override;
    void EditMaterial(TDesignRecord& design, int32_t materialSlot) override;
    void EditOptions(TDesignRecord& design) override;
};

}  // namespace kelvara
