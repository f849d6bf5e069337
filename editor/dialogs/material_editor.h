// The material editor: name, sustain, reflection cone, the eight band gains and the drawing colour of one
// material, and material files (load the material from one, save it to one).
//
// Every value is shown on a slider in decibels or degrees and stored as a linear factor or radians, so a
// value that passes through the editor comes back quantised to its slider's steps and limited to its range;
// only a sustain or band gain quieter than its slider reaches (a material made from absorption coefficients)
// is kept as it is while its slider is left alone. The absorption row shows the octave-band coefficients the
// accurate engine reads and sets the material from typed coefficients or a published preset (kept per octave
// until a slider is moved); the scattering field sets the fraction of diffuse reflections (or leaves it to the
// cone), and the air material takes the air of a temperature and humidity from a list of climates.
#pragma once

#include "dialogs/validating_dialog.h"
#include "document/design_values.h"

#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QSlider;

namespace kelvara {

class TMaterialEditor final : public TValidatingDialog {
    Q_OBJECT

  public:
    // The open dialog starts in the program's folder, the save dialog in the remembered material folder.
    TMaterialEditor(QWidget* parent, TPlatform& platform);

    // The material that the next show edits, and the names of the design's other materials, which it may not
    // take.
    void SetMaterial(const TMaterialProperties& material, std::vector<std::string> otherNames);
    // The material as the editor holds it: what the last OK or save stored, and a loaded file at once; Cancel
    // discards all of it.
    const TMaterialProperties& Material() const { return material_; }

    void load() override;
    // Refuses an empty name and the name of another material in any letter case.
    bool store() override;

    // "Choose colour": a confirmed colour is shown and stored with the other values.
    void chooseColour();
    // "Load": fills the material from a material file; it keeps its used flag and use count.
    void loadFile();
    // "Save": validates and stores like OK, then writes the material to a material file.
    void saveFile();
    // "Set": the sustain and band gains whose touches leave 1 - alpha of the energy in each octave; refuses a
    // coefficient that is no number from 0 to 1.
    bool setFromAbsorption();
    // A preset of the list (0 is the list's title): its coefficients, set at once.
    void choosePreset(int index);
    // The air material: a climate of the list (0: the air as its sustain and band gains say), set at once.
    void chooseAirClimate(int index);

  private:
    void PaintSwatch(int32_t colour);
    // The sustain and band gains the sliders stand for, with the values they cannot show kept.
    void TakeGains(TMaterialProperties& material) const;
    // The coefficients of the material the controls stand for, in the absorption fields.
    void ShowAbsorption();
    // Whether the user moved the sustain or a band slider since the material was shown or set.
    bool SlidersMoved() const;
    // Shows the sustain and band gains of material_ on the sliders, as not moved.
    void ShowGains();

    TMaterialProperties material_{};
    std::vector<std::string> otherNames_;
    int32_t dialogColour_ = 0;  // the colour dialog's current colour, 0x00BBGGRR
    QString openFolder_;
    QString openName_;
    QString saveFolder_;

    QLineEdit* name_;
    QLabel* airNote_;
    QLabel* swatch_;
    QSlider* sustain_;
    QSlider* cone_;
    std::array<QSlider*, KV_BAND_COUNT> bands_;
    std::array<QLineEdit*, 6> absorption_;
    QComboBox* presets_;
    QDoubleSpinBox* scattering_;  // its minimum stands for "from the cone"
    QComboBox* airClimates_;
    QList<QWidget*> notForAir_;  // the cone, colour, absorption and scattering controls, hidden for the air material
    QList<QWidget*> onlyForAir_;
};

}  // namespace kelvara
