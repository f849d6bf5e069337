#include "dialogs/form_dialogs.h"

#include "dialogs/form_emitter_edit.h"
#include "dialogs/form_group_edit.h"
#include "dialogs/form_mat_editor.h"
#include "dialogs/form_options.h"
#include "dialogs/form_wall_edit.h"

namespace kelvara {

void TFormDialogs::Attach(QWidget* owner) {
    matEditor_ = new TFormMatEditor(owner);
    wallEdit_ = new TFormWallEdit(owner);
    emitterEdit_ = new TFormEmitterEdit(owner);
    options_ = new TFormOptions(owner);
    groupEdit_ = new TFormGroupEdit(owner);
}

void TFormDialogs::EditWall(TDesignRecord& design, int32_t wallSlot) {
    wallEdit_->setTarget(design, wallSlot);
    wallEdit_->exec();
}

void TFormDialogs::EditEmitter(TDesignRecord& design, int32_t emitterSlot) {
    emitterEdit_->setTarget(design, emitterSlot);
    emitterEdit_->exec();
}

void TFormDialogs::EditGroup(TDesignRecord& design, int32_t groupSlot) {
    groupEdit_->setTarget(design, groupSlot);
    groupEdit_->exec();
}

void TFormDialogs::EditMaterial(TDesignRecord& design, int32_t materialSlot) {
    matEditor_->setTarget(design, materialSlot);
    matEditor_->exec();
}

void TFormDialogs::EditOptions(TDesignRecord& design) {
    options_->setTarget(design);
    options_->exec();
}

}  // namespace kelvara
