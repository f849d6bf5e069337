// The property dialogs, the material editor and the options dialog as the main window opens them: each
// created once, hidden, and shown modally for every use.
#pragma once

#include "ui/dialogs.h"

class QWidget;

namespace kelvara {

class TFormEmitterEdit;
class TFormGroupEdit;
class TFormMatEditor;
class TFormOptions;
class TFormWallEdit;

class TFormDialogs final : public TDialogs {
public:
    // The dialogs are children of `parent`, which owns them and must outlive this object.
    explicit TFormDialogs(QWidget* parent);

    void EditWall(TDesignRecord& design, int32_t wallSlot) override;
    void EditEmitter(TDesignRecord& design, int32_t emitterSlot) override;
    void EditGroup(TDesignRecord& design, int32_t groupSlot) override;
    void EditMaterial(TDesignRecord& design, int32_t materialSlot) override;
    void EditOptions(TDesignRecord& design) override;

private:
    // In the order the program creates them at start-up.
    TFormMatEditor* matEditor_;
    TFormWallEdit* wallEdit_;
    TFormEmitterEdit* emitterEdit_;
    TFormOptions* options_;
    TFormGroupEdit* groupEdit_;
};

}  // namespace kelvara
