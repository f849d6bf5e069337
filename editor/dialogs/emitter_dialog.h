// The emitter dialog: ray count, power, emission mode, group, and the direction and width of the cone in degrees.
#pragma once

#include "dialogs/validating_dialog.h"
#include "document/design_values.h"

#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace kelvara {

class TEmitterDialog final : public TValidatingDialog {
    Q_OBJECT

  public:
    TEmitterDialog(QWidget* parent, TPlatform& platform);

    // The emitter that the next show edits and the groups it may join, in the main window's list order.
    void SetEmitter(const TEmitterProperties& emitter, std::vector<TNamedSlot> groups);
    // What the last OK stored.
    const TEmitterProperties& Emitter() const { return emitter_; }

    void load() override;
    // Refuses a power outside its range, then a ray count that is not a whole number in its range (also while
    // "Use Global Setting" is checked, which disables the field), then an angle or cone outside 0..360 degrees; the
    // ranges are the field table's. An angle or cone left as shown keeps its exact value.
    bool store() override;

  private:
    TEmitterProperties emitter_;
    std::vector<TNamedSlot> groups_;

    QLineEdit* rayCount_;
    QCheckBox* global_;
    QCheckBox* random_;
    QLineEdit* power_;
    QComboBox* group_;
    QLineEdit* angle_;
    QLineEdit* cone_;
};

}  // namespace kelvara
