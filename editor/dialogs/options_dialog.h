// The options dialog: the processing options in the header of the design record (impulse length, ray gate,
// synthesis window, output format, density, panning, stereo width, direct signal, pre-silence,
// normalisation).
#pragma once

#include "dialogs/validating_dialog.h"
#include "document/design_values.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;

namespace kelvara {

class TOptionsDialog final : public TValidatingDialog {
    Q_OBJECT

  public:
    TOptionsDialog(QWidget* parent, TPlatform& platform);

    // The options that the next show edits.
    void SetOptions(const TOptions& options) { options_ = options; }
    // What the last OK stored.
    const TOptions& Options() const { return options_; }

    // A list value that is not among its items shows the list's usual choice (window size 30, 44100 Hz,
    // 16 bits, density 0), which closing then stores.
    void load() override;
    // Refuses, in this order, a Max Time outside its range, a Min Power not below 0 dB, a Random Seed that is
    // not a whole number in its range, a Manual Norm coeff that is not a number (checked also while "Manual
    // Normalize" is off). The ranges and the lists' values are the field table's.
    bool store() override;

  private:
    void ShowWidth(int position);
    void ShowPanning(int position);

    TOptions options_;

    QComboBox* windowType_;
    QComboBox* windowSize_;
    QComboBox* samplingFreq_;
    QComboBox* bitDepth_;
    QComboBox* density_;
    QLineEdit* power_;
    QLineEdit* random_;
    QLineEdit* time_;
    QSlider* width_;
    QLabel* widthValue_;
    QSlider* panning_;
    QLabel* panningValue_;
    QCheckBox* sync_;
    QComboBox* direct_;
    QCheckBox* preSilence_;
    QCheckBox* manualNorm_;
    QLineEdit* norm_;
};

}  // namespace kelvara
