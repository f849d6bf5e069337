#include "dialogs/options_dialog.h"

#include "design/design_fields.h"
#include "dialogs/field_values.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>
#include <span>
#include <string_view>

namespace kelvara {
namespace {

// One labelled field (a control or a row of controls) in `column`, followed by its help text.
template <typename Field>
void AddField(QVBoxLayout* column, const QString& label, Field* field, const QString& help, const char* helpName) {
    auto* row = new QFormLayout;
    row->addRow(label, field);
    column->addLayout(row);
    column->addWidget(HelpText(help, helpName));
}

// A slider with the label that shows its value to the right.
QHBoxLayout* SliderRow(QSlider* slider, QLabel* value) {
    auto* row = new QHBoxLayout;
    row->addWidget(slider, 1);
    row->addWidget(value);
    return row;
}

namespace kf = kv::field;

constexpr int kSliderSteps = 1000;

QComboBox* List(const QStringList& items, const char* name) {
    auto* list = Named(new QComboBox, name);
    list->addItems(items);
    return list;
}

// The lists offer what the field table allows.
QStringList Items(std::span<const int32_t> values) {
    QStringList items;
    for (const int32_t value : values) {
        items << QString::number(value);
    }
    return items;
}

QStringList Items(std::span<const std::string_view> names) {
    QStringList items;
    for (const std::string_view name : names) {
        items << QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
    }
    return items;
}

// The whole numbers of a range from `first` on.
QStringList Steps(const kf::TRange& range, int first) {
    QStringList items;
    for (int value = first; value <= static_cast<int>(range.maximum); ++value) {
        items << QString::number(value);
    }
    return items;
}

QSlider* Slider(const char* name) {
    auto* slider = Named(new QSlider(Qt::Horizontal), name);
    slider->setRange(0, kSliderSteps);
    slider->setTickInterval(50);
    slider->setTickPosition(QSlider::TicksBelow);
    return slider;
}

// Selects `preselected`, then the first item whose number is `value` when there is one.
void SelectNumber(QComboBox& list, const QString& preselected, int32_t value) {
    list.setCurrentIndex(list.findText(preselected));
    for (int item = 0; item < list.count(); ++item) {
        if (list.itemText(item).toInt() == value) {
            list.setCurrentIndex(item);
            return;
        }
    }
}

int32_t SelectedNumber(const QComboBox& list) { return list.currentText().toInt(); }

QString TwoDecimals(double value) { return QString::asprintf("%.2f", value); }

}  // namespace

TOptionsDialog::TOptionsDialog(QWidget* parent, TPlatform& platform)
    : TValidatingDialog(parent, "Options", DialogFont(), platform) {
    windowType_ = List(Items(FindField(ObjectInfo(TObjectKind::Design), "windowType")->names), "windowTypeCombo");
    windowSize_ = List(Items(kf::kWindowSize.values), "windowSizeCombo");
    samplingFreq_ = List(Items(kf::kSampleRate.values), "sampleRateCombo");
    bitDepth_ = List(Items(kf::kBitDepth.values), "bitDepthCombo");
    density_ = List(Steps(kf::kDensity, static_cast<int>(kf::kDensity.minimum)), "densityCombo");
    power_ = Named(new QLineEdit, "minPowerEdit");
    random_ = Named(new QLineEdit, "randomSeedEdit");
    time_ = Named(new QLineEdit, "maxTimeEdit");
    width_ = Slider("widthSlider");
    widthValue_ = Named(new QLabel, "widthValue");
    panning_ = Slider("panningSlider");
    panningValue_ = Named(new QLabel, "panningValue");
    sync_ = Named(new QCheckBox("Sync Reverb Tail"), "syncTailCheck");
    direct_ = List(QStringList{"Off"} + Steps(kf::kDirectLevel, 1), "directLevelCombo");
    direct_->setMaxVisibleItems(25);
    preSilence_ = Named(new QCheckBox("Add Pre Silence"), "preSilenceCheck");
    manualNorm_ = Named(new QCheckBox("Manual Normalize"), "manualNormCheck");
    norm_ = Named(new QLineEdit, "manualNormEdit");

    auto* left = new QVBoxLayout;
    auto* window = new QFormLayout;
    window->addRow("Window Type:", windowType_);
    window->addRow("Window Size:", windowSize_);
    left->addLayout(window);
    left->addWidget(HelpText(
        "Both these settings control the quality of internal impulse convolution. The more the window size, the "
        "better the impulses and the slower the process of their creation. Window type also affects the quality "
        "of the generated impulses, mainly in the field of the frequency balance.",
        "windowHelp"));
    auto* format = new QFormLayout;
    format->addRow("Sample rate (Hz):", samplingFreq_);
    format->addRow("Bit Depth:", bitDepth_);
    left->addLayout(format);
    left->addWidget(HelpText(
        "These two settings specify the sampling format of the resulting impulse response file. It is suggested "
        "that impulse's format and the sampling format of material you will process both match so that there's "
        "no unwanted conversion distortions introduced in the convolution reverberator.",
        "formatHelp"));
    AddField(left, "Density:", density_, "This will add an additional density to the resulting impulse file.",
             "densityHelp");
    AddField(left, "Min power (dB):", power_,
             "This is a 'gating' option for rays, specified in dB. When ray's power is below this value, it will be "
             "terminated. Normal value is -60.",
             "minPowerHelp");
    AddField(left, "Random Seed:", random_,
             "This is a randomiser value. You can change this value to get different results where randomisation is "
             "used (emitters, reflections).",
             "randomSeedHelp");
    left->addStretch();

    auto* right = new QVBoxLayout;
    AddField(right, "Max time (s):", time_, "This option specifies length in seconds of the resulting impulse file.",
             "maxTimeHelp");
    AddField(right, "Stereo Width:", SliderRow(width_, widthValue_),
             "If you think stereo field of the resulting file is too wide, you can make it narrower by adjusting "
             "this setting (0 - mono, 1 - full stereo).",
             "widthHelp");
    AddField(right, "Panning:", SliderRow(panning_, panningValue_),
             "This slider adjusts resulting impulse response file's panning. For example, if the resulting file "
             "sounds biased to some side, you can change this situation by adjusting the panning (-1 - full left, "
             "0 - center, 1 - full right).",
             "panningHelp");
    right->addWidget(sync_);
    right->addWidget(
        HelpText("If this check box is enabled, impulse's start will be synced to the point of time "
                 "when the direct ray touched the recepting wall.",
                 "syncTailHelp"));
    AddField(right, "Direct Signal Level:", direct_,
             "This box selects the power of the direct signal spike. In the accurate engine 10 is the physical "
             "level, each step 2 dB.",
             "directLevelHelp");
    right->addWidget(preSilence_);
    right->addWidget(
        HelpText("If this check box is enabled, additional leading 512 samples will be added to the "
                 "impulse file. In this state impulse file will be compatible with Calvessa's +512 "
                 "latency mode. This mode preserves the tonal balance when the sync reverb tail mode "
                 "is enabled.",
                 "preSilenceHelp"));
    auto* normRow = new QHBoxLayout;
    normRow->addWidget(manualNorm_);
    normRow->addWidget(norm_, 1);
    right->addLayout(normRow);
    right->addWidget(
        HelpText("You may enable this option to disable auto normalization. Provide manual norm coeff "
                 "in dB.",
                 "manualNormHelp"));
    right->addStretch();

    for (QLabel* value : {widthValue_, panningValue_}) {
        value->setMinimumWidth(value->fontMetrics().horizontalAdvance("-1.00"));
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    auto* columns = new QHBoxLayout;
    columns->addLayout(left, 1);
    columns->addSpacing(12);
    columns->addLayout(right, 1);
    auto* whole = new QVBoxLayout(this);
    whole->addLayout(columns, 1);
    whole->addWidget(Buttons());
    FixClientSize({520, 508});

    connect(width_, &QSlider::valueChanged, this, &TOptionsDialog::ShowWidth);
    connect(panning_, &QSlider::valueChanged, this, &TOptionsDialog::ShowPanning);
}

void TOptionsDialog::ShowWidth(int position) { widthValue_->setText(TwoDecimals(position / 1000.0)); }

void TOptionsDialog::ShowPanning(int position) { panningValue_->setText(TwoDecimals(position / 500.0 - 1.0)); }

void TOptionsDialog::load() {
    time_->setText(GeneralText(options_.maxTime));
    power_->setText(TwoDecimals(20.0 * std::log(options_.minPower) / std::log(10.0)));
    windowType_->setCurrentIndex(options_.windowType);
    SelectNumber(*windowSize_, "30", options_.windowSize);
    SelectNumber(*samplingFreq_, "44100", options_.sampleRate);
    SelectNumber(*bitDepth_, "16", options_.bitDepth);
    SelectNumber(*density_, "0", options_.density);
    panning_->setValue(SliderPosition(options_.panning * 500.0 + 500.0, 0, kSliderSteps));
    width_->setValue(SliderPosition(options_.stereoWidth * 1000.0, 0, kSliderSteps));
    // The labels follow the positions also when a position did not change.
    ShowPanning(panning_->value());
    ShowWidth(width_->value());
    random_->setText(QString::number(options_.randomSeed));
    sync_->setChecked(options_.syncTail == 1);
    preSilence_->setChecked(options_.preSilence == 1);
    manualNorm_->setChecked(options_.manualNorm == 1);
    norm_->setText(GeneralText(options_.manualNormDb));
    direct_->setCurrentIndex(options_.directLevel);
}

bool TOptionsDialog::store() {
    const std::optional<double> maxTime = TypedNumber(time_->text());
    if (!maxTime || !InRange(kf::kMaxTime, *maxTime)) {
        return Refuse(time_, "Invalid Max Time value specified! Max Time must be a number of seconds " +
                                 RangeWords(kf::kMaxTime) + ".");
    }
    const std::optional<double> minPowerDb = TypedNumber(power_->text());
    if (!minPowerDb || !(*minPowerDb < 0.0)) {
        return Refuse(power_, "Invalid min power specified! Min power must be a number of decibels below 0.");
    }
    const std::optional<int64_t> seed = TypedWholeNumber(random_->text());
    if (!seed || !InRange(kf::kRandomSeed, static_cast<double>(*seed))) {
        return Refuse(random_, "Invalid Random Seed value specified! Random Seed must be a whole number " +
                                   RangeWords(kf::kRandomSeed) + ".");
    }
    const std::optional<double> normDb = TypedNumber(norm_->text());
    if (!normDb) {
        return Refuse(norm_, "Invalid Manual Norm coeff specified! Manual Norm coeff must be a number of decibels.");
    }
    options_.maxTime = *maxTime;
    options_.minPower = std::pow(10.0, 0.05 * *minPowerDb);
    options_.windowType = windowType_->currentIndex();
    options_.windowSize = SelectedNumber(*windowSize_);
    options_.sampleRate = SelectedNumber(*samplingFreq_);
    options_.bitDepth = SelectedNumber(*bitDepth_);
    options_.randomSeed = static_cast<int32_t>(*seed);
    options_.density = SelectedNumber(*density_);
    options_.stereoWidth = width_->value() / 1000.0;
    options_.panning = panning_->value() / 500.0 - 1.0;
    options_.syncTail = sync_->isChecked() ? 1 : 0;
    options_.preSilence = static_cast<int16_t>(preSilence_->isChecked() ? 1 : 0);
    options_.manualNorm = static_cast<int16_t>(manualNorm_->isChecked() ? 1 : 0);
    options_.manualNormDb = *normDb;
    options_.directLevel = direct_->currentIndex();
    return true;
}

}  // namespace kelvara
