#include "dialogs/wall_dialog.h"

#include "dialogs/field_values.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace kelvara {

TWallDialog::TWallDialog(QWidget* parent, TPlatform& platform)
    : TValidatingDialog(parent, "Wall's Properties", DialogFont(), platform) {
    transparent_ = Named(new QCheckBox("Transparent"), "transparentCheck");
    material_ = Named(new QComboBox, "materialCombo");
    recepting_ = Named(new QCheckBox("Recepting"), "receptingCheck");
    channel_ = Named(new QComboBox, "channelCombo");
    channel_->addItems({"Left", "Right", "Channel 3", "Channel 4", "Channel 5", "Channel 6", "Channel 7", "Channel 8"});
    mix_ = Named(new QLineEdit, "mixEdit");
    pattern_ = Named(new QComboBox, "patternCombo");
    pattern_->addItems({"Omnidirectional", "Subcardiod", "Cardioid", "Hypercardioid", "Bidirectional"});

    auto* materialRow = new QFormLayout;
    materialRow->addRow(Named(new QLabel("Material:"), "materialLabel"), material_);

    auto* channelLabel = Named(new QLabel("Channel:"), "channelLabel");
    auto* mixLabel = Named(new QLabel("Mix:"), "mixLabel");
    auto* receptionHelp = HelpText(
        "These settings are connected with the recepting walls. Channel specifies where inside a WAV file to put "
        "the generated impulses from this wall. Mix controls volume of the generated impulses. This control is "
        "useful if you are using many recepting walls routed to the same stereo channel. Mix must be specified " +
            RangeWords(kv::field::kMix, 1) + ".",
        "receptionHelp");
    auto* patternLabel = Named(new QLabel("Pattern:"), "patternLabel");
    auto* patternHelp = HelpText("This setting adjusts the polar pattern of the recepting wall.", "patternHelp");
    auto* receptionRows = new QFormLayout;
    receptionRows->addRow(channelLabel, channel_);
    receptionRows->addRow(mixLabel, mix_);
    auto* patternRow = new QFormLayout;
    patternRow->addRow(patternLabel, pattern_);
    reception_ = {channelLabel, channel_, mixLabel, mix_, receptionHelp, patternLabel, pattern_, patternHelp};

    auto* column = new QVBoxLayout(this);
    column->addWidget(transparent_);
    column->addWidget(
        HelpText("A transparent wall does not reflect rays: it only attenuates those passing through it "
                 "(the plan draws it long-dashed).",
                 "transparentHelp"));
    column->addLayout(materialRow);
    column->addWidget(
        HelpText("Here you can specify material from which the wall was created. Any ray that "
                 "touched this wall will be affected by its material's properties.",
                 "materialHelp"));
    column->addWidget(recepting_);
    column->addWidget(
        HelpText("If you wish this wall to collect rays and generate impulses enable this check box "
                 "(recepting walls are short-dashed).",
                 "receptingHelp"));
    column->addLayout(receptionRows);
    column->addWidget(receptionHelp);
    column->addLayout(patternRow);
    column->addWidget(patternHelp);
    column->addStretch();
    column->addWidget(Buttons());
    FixClientSize({296, 368});

    connect(recepting_, &QCheckBox::clicked, this, &TWallDialog::ShowReception);
}

void TWallDialog::SetWall(const TWallProperties& wall, std::vector<TNamedSlot> materials) {
    wall_ = wall;
    materials_ = std::move(materials);
}

void TWallDialog::ShowReception(bool visible) {
    for (QWidget* control : reception_) {
        control->setVisible(visible);
    }
}

void TWallDialog::load() {
    transparent_->setFocus();
    transparent_->setChecked(wall_.transparent != 0);
    recepting_->setChecked(wall_.recepting != 0);
    ShowReception(wall_.recepting != 0);
    channel_->setCurrentIndex(wall_.channel);
    mix_->setText(GeneralText(wall_.mix));
    pattern_->setCurrentIndex(wall_.pattern);
    FillSlotList(*material_, materials_, wall_.material);
}

bool TWallDialog::store() {
    const std::optional<double> mix = TypedNumber(mix_->text());
    if (!mix || !InRange(kv::field::kMix, *mix)) {
        return Refuse(mix_,
                      "Invalid mix value specified! Mix must be a number " + RangeWords(kv::field::kMix, 1) + ".");
    }
    wall_.mix = *mix;
    wall_.channel = channel_->currentIndex();
    wall_.transparent = transparent_->isChecked() ? 1 : 0;
    wall_.recepting = recepting_->isChecked() ? 1 : 0;
    wall_.pattern = pattern_->currentIndex();
    if (material_->currentIndex() >= 0) {  // none when the wall's material is not in the list
        wall_.material = material_->currentData().toInt();
    }
    return true;
}

}  // namespace kelvara
