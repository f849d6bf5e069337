#include "dialogs/emitter_dialog.h"

#include "dialogs/field_values.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace kelvara {
namespace {

namespace kf = kv::field;

constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;

// Radians as degrees to a thousandth, as the field shows them.
QString DegreesText(double radians) {
    return GeneralText(std::nearbyint(radians * kDegreesPerRadian * 1000.0) / 1000.0);
}

// The radians an angle field holds: `radians` itself while its text is still the one shown, so that OK without an
// edit changes nothing; nothing when the text is not a number of degrees in the field's range.
std::optional<double> TypedRadians(const QLineEdit& field, double radians, const kf::TRange& range) {
    if (field.text() == DegreesText(radians)) {
        return radians;
    }
    const std::optional<double> degrees = TypedNumber(field.text());
    if (!degrees || !(*degrees >= 0.0 && *degrees <= 360.0)) {
        return std::nullopt;
    }
    // 360 degrees is the range's full turn, whatever the rounding of the division.
    return std::clamp(*degrees / kDegreesPerRadian, range.minimum, range.maximum);
}

}  // namespace

TEmitterDialog::TEmitterDialog(QWidget* parent, TPlatform& platform)
    : TValidatingDialog(parent, "Emitter's Properties", DialogFont(), platform) {
    rayCount_ = Named(new QLineEdit, "rayCountEdit");
    global_ = Named(new QCheckBox("Use Global Setting"), "globalRaysCheck");
    random_ = Named(new QCheckBox("Random Emitting"), "randomEmitCheck");
    power_ = Named(new QLineEdit, "powerEdit");
    group_ = Named(new QComboBox, "groupCombo");
    angle_ = Named(new QLineEdit, "angleEdit");
    angle_->setToolTip(
        "Direction of the cone's axis, degrees counterclockwise from the x axis (0 to 360); "
        "Shift+drag on the plan turns it too");
    cone_ = Named(new QLineEdit, "coneEdit");
    cone_->setToolTip("Full width of the cone, degrees (0: a beam, 360: all around)");
    // The group's ray count is the one used while the box is ticked.
    connect(global_, &QCheckBox::toggled, rayCount_, [this](bool global) { rayCount_->setEnabled(!global); });

    auto* rayRow = new QFormLayout;
    rayRow->addRow(Named(new QLabel("Ray Count:"), "rayCountLabel"), rayCount_);
    auto* powerRow = new QFormLayout;
    powerRow->addRow(Named(new QLabel("Power:"), "powerLabel"), power_);
    auto* groupRow = new QFormLayout;
    groupRow->addRow(Named(new QLabel("Group:"), "groupLabel"), group_);
    auto* coneRows = new QFormLayout;
    coneRows->addRow(Named(new QLabel("Angle (°):"), "angleLabel"), angle_);
    coneRows->addRow(Named(new QLabel("Cone (°):"), "coneLabel"), cone_);

    auto* column = new QVBoxLayout(this);
    column->addLayout(rayRow);
    column->addWidget(global_);
    column->addWidget(HelpText(
        "Specifies how many rays this emitter must emit (" + RangeWords(kf::kRayCount) +
            "). The more the rays means possibly the better "
            "environment's representation in the final result impulse. Also, be careful not to define too many rays "
            "because it can take too much time to generate the final impulse.",
        "rayCountHelp"));
    column->addWidget(random_);
    column->addWidget(HelpText(
        "If you have not checked this box rays will be emitted evenly spread over the emitting cone. If the "
        "emitting was selected to be random, rays will be generated randomly within the bounds of the emitting "
        "cone.",
        "randomEmitHelp"));
    column->addLayout(powerRow);
    column->addWidget(
        HelpText("Specifies power of the emitted rays (" + RangeWords(kf::kPower, 1) + ").", "powerHelp"));
    column->addLayout(groupRow);
    column->addWidget(HelpText("This is a group this emitter belongs to.", "groupHelp"));
    column->addLayout(coneRows);
    column->addStretch();
    column->addWidget(Buttons());
    FixClientSize({248, 368});
}

void TEmitterDialog::SetEmitter(const TEmitterProperties& emitter, std::vector<TNamedSlot> groups) {
    emitter_ = emitter;
    groups_ = std::move(groups);
}

void TEmitterDialog::load() {
    (emitter_.useGlobalRays == 0 ? rayCount_ : power_)->setFocus();
    power_->setText(GeneralText(emitter_.power));
    rayCount_->setText(QString::number(emitter_.rayCount));
    random_->setChecked(emitter_.randomEmit != 0);
    global_->setChecked(emitter_.useGlobalRays != 0);
    rayCount_->setEnabled(emitter_.useGlobalRays == 0);
    FillSlotList(*group_, groups_, emitter_.group);
    angle_->setText(DegreesText(emitter_.angle));
    cone_->setText(DegreesText(emitter_.cone));
}

bool TEmitterDialog::store() {
    const std::optional<double> power = TypedNumber(power_->text());
    if (!power || !InRange(kf::kPower, *power)) {
        return Refuse(power_,
                      "Invalid power value specified! Power must be a number " + RangeWords(kf::kPower, 1) + ".");
    }
    const std::optional<int64_t> rayCount = TypedWholeNumber(rayCount_->text());
    if (!rayCount || !InRange(kf::kRayCount, static_cast<double>(*rayCount))) {
        return Refuse(rayCount_, "Invalid ray count specified! Ray Count must be a whole number " +
                                     RangeWords(kf::kRayCount) + ".");
    }
    const std::optional<double> angle = TypedRadians(*angle_, emitter_.angle, kf::kAngle);
    if (!angle) {
        return Refuse(angle_, "Invalid angle specified! Angle must be a number of degrees from 0 to 360.");
    }
    const std::optional<double> cone = TypedRadians(*cone_, emitter_.cone, kf::kCone);
    if (!cone) {
        return Refuse(cone_, "Invalid cone specified! Cone must be a number of degrees from 0 to 360.");
    }
    emitter_.angle = *angle;
    emitter_.cone = *cone;
    emitter_.power = *power;
    emitter_.rayCount = static_cast<int32_t>(*rayCount);
    emitter_.randomEmit = random_->isChecked() ? 1 : 0;
    emitter_.useGlobalRays = global_->isChecked() ? 1 : 0;
    if (group_->currentIndex() >= 0) {  // none when the emitter's group is not in the list
        emitter_.group = group_->currentData().toInt();
    }
    return true;
}

}  // namespace kelvara
