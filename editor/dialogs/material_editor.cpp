#include "dialogs/material_editor.h"

#include "acoustics/absorption.h"
#include "design/number_reader.h"
#include "dialogs/field_values.h"
#include "model/octave_bands.h"
#include "platform/platform.h"
#include "platform/remembered_folders.h"

#include "kv/kv.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace kelvara {
namespace {

constexpr int kSustainSteps = 1000;  // 0 = −2 dB .. 1000 = 0 dB
constexpr int kConeSteps = 90;       // whole degrees
constexpr int kBandSteps = 1000;     // 0 = 0 dB (top) .. 1000 = −6 dB (bottom)
constexpr int kSwatchSize = 25;

namespace ka = kv::analysis;

// The quietest values the sliders reach; a quieter one comes from absorption coefficients.
const double kQuietestSustain = std::pow(10.0, -0.05 * 2.0);
const double kQuietestBandGain = std::pow(10.0, -0.05 * 6.0);

int SustainPosition(double sustain) {
    return SliderPosition(kSustainSteps - std::nearbyint(-Decibels(sustain) * 1000.0 / 2.0), 0, kSustainSteps);
}
double SustainFromPosition(int position) { return std::pow(10.0, -0.05 * 2.0 * (kSustainSteps - position) / 1000.0); }
int ConePosition(double coneRadians) {
    return SliderPosition(coneRadians * (2.0 / std::numbers::pi) * 90.0, 0, kConeSteps);
}
double ConeFromPosition(int position) { return position / 90.0 * std::numbers::pi / 2.0; }
int BandPosition(double bandGain) { return SliderPosition(-Decibels(bandGain) * 1000.0 / 6.0, 0, kBandSteps); }
double BandFromPosition(int position) { return std::pow(10.0, -0.05 * 6.0 * position / 1000.0); }

// 0x00BBGGRR, the record's colour layout.
QColor ToQColor(int32_t colour) { return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF); }
int32_t FromQColor(const QColor& colour) { return colour.red() | colour.green() << 8 | colour.blue() << 16; }

QString EngineMessage(const TErrorRecord& error) {
    return QString::fromLocal8Bit(error.message, static_cast<qsizetype>(strnlen(error.message, sizeof error.message)));
}

// A remembered folder as a dialog's starting folder; `folder` stays as it is when none is remembered.
void StartInRememberedFolder(TPlatform& platform, QString& folder) {
    if (const QString remembered = platform.RememberedFolder(kMaterialFolder); !remembered.isEmpty()) {
        folder = remembered;
    }
}

bool IsAirName(const char (&name)[KV_TEXT_SIZE]) { return RecordText(name) == KV_AIR_MATERIAL_NAME; }

// Whether `material` carries the air's name only because a file saved from the air was loaded into it: another
// material of the design is its air.
bool IsSecondAir(const TMaterialProperties& material, const std::vector<std::string>& otherNames) {
    return IsAirName(material.name) &&
           std::find(otherNames.begin(), otherNames.end(), KV_AIR_MATERIAL_NAME) != otherNames.end();
}

TPlatform::TFileRequest MaterialFileRequest(const QString& title, const QString& folder, const QString& name) {
    return {title, "Kelvara Materials (*.kvm)", "kvm", folder, name};
}

template <typename Widget>
Widget* Placed(Widget* widget, QWidget* parent, int left, int top, int width = 0, int height = 0) {
    widget->setParent(parent);
    if (width > 0) {
        widget->setGeometry(left, top, width, height);
    } else {
        widget->move(left, top);
        widget->adjustSize();
    }
    return widget;
}

QSlider* Slider(Qt::Orientation orientation, int maximum, int tickInterval, const char* name) {
    auto* slider = Named(new QSlider(orientation), name);
    slider->setRange(0, maximum);
    slider->setTickInterval(tickInterval);
    slider->setTickPosition(QSlider::TicksBelow);
    return slider;
}

QPushButton* Button(const QString& text, const char* name) {
    auto* button = Named(new QPushButton(text), name);
    button->setAutoDefault(false);  // Enter in the name field presses nothing
    return button;
}

constexpr double kScatteringStep = 0.05;

// The climates the air material offers, ISO 9613-1.
struct TAirPreset {
    double celsius;
    double humidityPercent;
};
constexpr TAirPreset kAirPresets[] = {{20, 50}, {20, 30}, {20, 70}, {10, 50}, {25, 60}, {30, 40}};

QString AirClimateText(double celsius, double humidityPercent) {
    return QStringLiteral("Air %1 °C %2 %").arg(celsius).arg(humidityPercent);
}

}  // namespace

TMaterialEditor::TMaterialEditor(QWidget* parent, TPlatform& platform)
    : TValidatingDialog(parent, "Material Editor", DialogFont(), platform) {
    Placed(Named(new QLabel("Material Name:"), "nameLabel"), this, 4, 10);
    name_ = Placed(Named(new QLineEdit, "nameEdit"), this, 88, 6, 169, 21);
    name_->setMaxLength(KV_TEXT_SIZE - 1);
    airNote_ = Placed(Named(new QLabel("(air material)"), "airNote"), this, 4, 26);
    auto* load = Placed(Button("Load", "loadButton"), this, 88, 27, 88, 17);
    auto* save = Placed(Button("Save", "saveButton"), this, 176, 27, 82, 17);

    auto* colourLabel = Placed(Named(new QLabel("Colour:"), "colourLabel"), this, 264, 10);
    swatch_ = Placed(Named(new QLabel, "colourSwatch"), this, 312, 6, kSwatchSize, kSwatchSize);
    auto* choose = Placed(Button("Choose colour", "chooseColourButton"), this, 344, 9, 97, 17);

    Placed(Named(new QLabel("Sustain:"), "sustainLabel"), this, 12, 68);
    sustain_ = Placed(Slider(Qt::Horizontal, kSustainSteps, 50, "sustainSlider"), this, 88, 59, 177, 33);
    Placed(Named(new QLabel("-2 dB"), "sustainTickMinus2"), this, 81, 48);
    Placed(Named(new QLabel("-1 dB"), "sustainTickMinus1"), this, 160, 48);
    Placed(Named(new QLabel("0 dB"), "sustainTick0"), this, 239, 48);
    Placed(HelpText("This value specifies speed of ray's power attenuation. Value 0 dB means the ray won't be "
                    "attenuated when touching this kind of material. -2 means the ray will be attenuated "
                    "considerably.",
                    "sustainHelp"),
           this, 8, 92, 257, 57);

    auto* coneLabel = Placed(Named(new QLabel("Reflection Cone:"), "coneLabel"), this, 268, 68);
    cone_ = Placed(Slider(Qt::Horizontal, kConeSteps, 5, "coneSlider"), this, 352, 59, 177, 33);
    auto* cone0 = Placed(Named(new QLabel(QStringLiteral("0°")), "coneTick0"), this, 345, 48);
    auto* cone45 = Placed(Named(new QLabel(QStringLiteral("45°")), "coneTick45"), this, 424, 48);
    auto* cone90 = Placed(Named(new QLabel(QStringLiteral("90°")), "coneTick90"), this, 503, 48);
    auto* coneHelp = Placed(HelpText("This is the reflection deviation cone's amplitude. Actual deviation will be "
                                     "chosen randomly within the bounds of this cone.",
                                     "coneHelp"),
                            this, 272, 92, 257, 45);
    notForAir_ = {coneLabel, cone_, cone0, cone45, cone90, coneHelp, colourLabel, swatch_, choose};

    auto* damping = Placed(Named(new QGroupBox("Frequency damping: gain in dB at each frequency in Hz"), "dampingBox"),
                           this, 96, 144, 345, 189);
    const char* const bandNames[KV_BAND_COUNT] = {"bandSlider0", "bandSlider1", "bandSlider2", "bandSlider3",
                                                  "bandSlider4", "bandSlider5", "bandSlider6", "bandSlider7"};
    const char* const bandHertz[KV_BAND_COUNT] = {"0", "150", "320", "800", "1800", "4000", "9000", "21000"};
    constexpr int kBandTop = 32;
    constexpr int kBandHeight = 145;
    for (int band = 0; band < KV_BAND_COUNT; ++band) {
        const int left = 13 + 40 * band;
        QSlider* slider =
            Placed(Slider(Qt::Vertical, kBandSteps, 125, bandNames[band]), damping, left, kBandTop, 25, kBandHeight);
        slider->setInvertedAppearance(true);  // 0 dB at the top
        slider->setInvertedControls(true);
        bands_[static_cast<size_t>(band)] = slider;
        auto* hertz = Placed(new QLabel(bandHertz[band]), damping, left - 8, kBandTop - 16, 41, 14);
        hertz->setAlignment(Qt::AlignHCenter);
    }
    const char* const decibels[] = {"0", "-1.5", "-3", "-4.5", "-6"};
    for (int tick = 0; tick < 5; ++tick) {
        Placed(new QLabel(decibels[tick]), damping, 13 + 40 * KV_BAND_COUNT - 12,
               kBandTop + tick * (kBandHeight - 14) / 4, 30, 14);
    }
    Placed(HelpText("These bars work much like Sustain parameter, but they affect certain frequency ranges.",
                    "dampingHelp"),
           this, 96, 336, 345, 33);
    // Below: the material as published tables give it, absorption coefficients per octave.
    constexpr int kAbsorptionTop = 372;
    constexpr int kAbsorptionRow = 66;
    auto* absorption =
        Placed(Named(new QGroupBox("Absorption coefficients (0 to 1) per octave in Hz"), "absorptionBox"), this, 8,
               kAbsorptionTop, 520, 60);
    const char* const octaves[ka::kAbsorptionBandCount] = {"125", "250", "500", "1k", "2k", "4k"};
    const char* const fieldNames[ka::kAbsorptionBandCount] = {"absorption125", "absorption250", "absorption500",
                                                              "absorption1k",  "absorption2k",  "absorption4k"};
    for (int i = 0; i < ka::kAbsorptionBandCount; ++i) {
        Placed(new QLabel(octaves[i]), absorption, 8 + 44 * i, 18, 40, 14)->setAlignment(Qt::AlignHCenter);
        absorption_[static_cast<size_t>(i)] =
            Placed(Named(new QLineEdit, fieldNames[i]), absorption, 8 + 44 * i, 32, 40, 21);
    }
    auto* set = Placed(Button("Set", "setAbsorptionButton"), absorption, 276, 33, 44, 19);
    set->setToolTip("Set the sustain and band gains from these coefficients");
    presets_ = Placed(Named(new QComboBox, "presetList"), absorption, 328, 32, 184, 21);
    presets_->addItem("Published materials...");
    for (const ka::TAbsorptionPreset& preset : ka::AbsorptionPresets()) {
        presets_->addItem(QString::fromStdString(preset.category + ": " + preset.name));
        presets_->setItemData(presets_->count() - 1, QString::fromStdString(preset.source), Qt::ToolTipRole);
    }
    notForAir_.append(absorption);
    // Below: how the accurate engine reflects from the material, or the air's climate.
    constexpr int kScatteringTop = kAbsorptionTop + kAbsorptionRow;
    constexpr int kScatteringRow = 28;
    auto* scatteringLabel = Placed(Named(new QLabel("Scattering:"), "scatteringLabel"), this, 12, kScatteringTop + 3);
    scattering_ = Placed(Named(new QDoubleSpinBox, "scatteringSpin"), this, 88, kScatteringTop, 96, 21);
    scattering_->setRange(-kScatteringStep, 1.0);
    scattering_->setSingleStep(kScatteringStep);
    scattering_->setDecimals(2);
    scattering_->setSpecialValueText("From cone");
    scattering_->setToolTip(
        "Fraction of the reflected energy scattered diffusely by the accurate engine; "
        "\"From cone\" takes it from the reflection cone (90° = 1)");
    notForAir_.append({scatteringLabel, scattering_});
    // The air has no absorption row: its climate takes that place.
    auto* airLabel = Placed(Named(new QLabel("Air:"), "airClimateLabel"), this, 12, kAbsorptionTop + 11);
    airClimates_ = Placed(Named(new QComboBox, "airClimateList"), this, 88, kAbsorptionTop + 8, 200, 21);
    airClimates_->addItem("By its sustain and bands");
    for (const TAirPreset& preset : kAirPresets) {
        airClimates_->addItem(AirClimateText(preset.celsius, preset.humidityPercent));
    }
    airClimates_->setToolTip("Air that absorbs as ISO 9613-1 gives for this temperature and humidity");
    onlyForAir_ = {airLabel, airClimates_};
    // OK and Cancel below the contents.
    constexpr int kButtonRow = 34;
    Buttons()->setGeometry(536 - 8 - 170, kScatteringTop + kScatteringRow, 170, kButtonRow - 8);
    FixClientSize({536, kScatteringTop + kScatteringRow + kButtonRow});

    connect(set, &QPushButton::clicked, this, &TMaterialEditor::setFromAbsorption);
    connect(presets_, &QComboBox::activated, this, &TMaterialEditor::choosePreset);
    connect(airClimates_, &QComboBox::activated, this, &TMaterialEditor::chooseAirClimate);
    // Moving a slider makes its value the slider's and shows what the material now absorbs.
    for (QSlider* slider : bands_) {
        connect(slider, &QSlider::actionTriggered, this, [this, slider] {
            slider->setProperty("moved", true);
            QMetaObject::invokeMethod(this, &TMaterialEditor::ShowAbsorption, Qt::QueuedConnection);
        });
    }
    connect(sustain_, &QSlider::actionTriggered, this, [this] {
        sustain_->setProperty("moved", true);
        QMetaObject::invokeMethod(this, &TMaterialEditor::ShowAbsorption, Qt::QueuedConnection);
    });

    connect(choose, &QPushButton::clicked, this, &TMaterialEditor::chooseColour);
    connect(load, &QPushButton::clicked, this, &TMaterialEditor::loadFile);
    connect(save, &QPushButton::clicked, this, &TMaterialEditor::saveFile);

    openFolder_ = QCoreApplication::applicationDirPath() + '/';
    saveFolder_ = openFolder_;
    StartInRememberedFolder(platform, saveFolder_);
}

void TMaterialEditor::SetMaterial(const TMaterialProperties& material, std::vector<std::string> otherNames) {
    material_ = material;
    otherNames_ = std::move(otherNames);
}

void TMaterialEditor::PaintSwatch(int32_t colour) {
    QPixmap swatch(kSwatchSize, kSwatchSize);
    swatch.fill(ToQColor(colour));
    QPainter painter(&swatch);
    painter.setPen(Qt::black);
    painter.drawRect(0, 0, kSwatchSize - 1, kSwatchSize - 1);
    painter.end();
    swatch_->setPixmap(swatch);
}

void TMaterialEditor::load() {
    name_->setFocus();
    PaintSwatch(material_.colour);
    dialogColour_ = material_.colour;
    name_->setText(RecordText(material_.name));
    const bool air = IsAirName(material_.name);
    name_->setReadOnly(air);
    airNote_->setVisible(air);
    for (QWidget* control : notForAir_) {
        control->setVisible(!air);
    }
    for (QWidget* control : onlyForAir_) {
        control->setVisible(air);
    }
    ShowGains();
    cone_->setValue(ConePosition(material_.reflectionCone));
    const std::optional<double> scattering = kv::DecodeCoefficient(material_.scattering);
    scattering_->setValue(scattering ? *scattering : scattering_->minimum());
    // The air's climate: one of the list, or its own at the list's end.
    while (airClimates_->count() > 1 + static_cast<int>(std::size(kAirPresets))) {
        airClimates_->removeItem(airClimates_->count() - 1);
    }
    int climateIndex = 0;
    if (const std::optional<kv::TAirClimate> climate = kv::AirClimateOf(material_)) {
        const QString text = AirClimateText(climate->celsius, climate->humidityPercent);
        climateIndex = airClimates_->findText(text);
        if (climateIndex < 0) {
            airClimates_->addItem(text);
            climateIndex = airClimates_->count() - 1;
        }
    }
    airClimates_->setCurrentIndex(climateIndex);
    presets_->setCurrentIndex(0);
    ShowAbsorption();
}

void TMaterialEditor::ShowGains() {
    sustain_->setValue(SustainPosition(material_.sustain));
    sustain_->setProperty("moved", false);
    for (size_t band = 0; band < bands_.size(); ++band) {
        bands_[band]->setValue(BandPosition(material_.bandGain[band]));
        bands_[band]->setProperty("moved", false);
    }
}

bool TMaterialEditor::SlidersMoved() const {
    return sustain_->property("moved").toBool() || std::any_of(bands_.begin(), bands_.end(), [](const QSlider* slider) {
               return slider->property("moved").toBool();
           });
}

void TMaterialEditor::TakeGains(TMaterialProperties& material) const {
    // The record is packed: values go in and out by copy.
    const auto take = [](double value, const QSlider* slider, double quietest, double fromSlider) {
        return slider->property("moved").toBool() || !(value >= 0.0 && value < quietest) ? fromSlider : value;
    };
    material.sustain = take(material.sustain, sustain_, kQuietestSustain, SustainFromPosition(sustain_->value()));
    for (size_t band = 0; band < bands_.size(); ++band) {
        material.bandGain[band] =
            take(material.bandGain[band], bands_[band], kQuietestBandGain, BandFromPosition(bands_[band]->value()));
    }
}

void TMaterialEditor::ShowAbsorption() {
    TMaterialProperties shown = material_;
    TakeGains(shown);
    if (SlidersMoved()) {
        std::fill(std::begin(shown.octaveAbsorption), std::end(shown.octaveAbsorption), uint16_t{0});
    }
    // The accurate engine's octaves from 125 Hz to 4 kHz.
    const kv::TOctaves coefficients = kv::OctaveAbsorptionOf(shown);
    for (size_t i = 0; i < absorption_.size(); ++i) {
        absorption_[i]->setText(QString::number(coefficients[i + 1], 'f', 2));
    }
}

bool TMaterialEditor::setFromAbsorption() {
    static constexpr const char* kOctaveNames[] = {"125 Hz", "250 Hz", "500 Hz", "1 kHz", "2 kHz", "4 kHz"};
    ka::TAbsorption coefficients{};
    for (size_t i = 0; i < absorption_.size(); ++i) {
        const std::optional<long double> value = ReadNumber(absorption_[i]->text().toStdString());
        if (!value || !(*value >= 0.0L && *value <= 1.0L)) {
            return Refuse(absorption_[i], QString("Invalid absorption value specified! The absorption at %1 must be a "
                                                  "number from 0 to 1.")
                                              .arg(kOctaveNames[i]));
        }
        coefficients[i] = static_cast<double>(*value);
    }
    ka::SetGains(material_, ka::MaterialFromAbsorption(coefficients));
    // The accurate engine takes the coefficients as they are; 63 Hz and 8 kHz follow the gains.
    std::fill(std::begin(material_.octaveAbsorption), std::end(material_.octaveAbsorption), uint16_t{0});
    for (size_t i = 0; i < coefficients.size(); ++i) {
        material_.octaveAbsorption[i + 1] = kv::EncodeCoefficient(coefficients[i]);
    }
    ShowGains();
    ShowAbsorption();
    return true;
}

void TMaterialEditor::chooseAirClimate(int index) {
    if (index <= 0) {
        material_.airClimate = 0;
        material_.airTemperature = 0;
        material_.airHumidity = 0;
        return;
    }
    if (index > static_cast<int>(std::size(kAirPresets))) {
        return;  // the design's own climate, kept
    }
    const TAirPreset& preset = kAirPresets[static_cast<size_t>(index - 1)];
    kv::ApplyAirClimate(material_, kv::TAirClimate{preset.celsius, preset.humidityPercent});
    ShowGains();
}

void TMaterialEditor::choosePreset(int index) {
    if (index <= 0) {
        return;
    }
    const ka::TAbsorption& coefficients = ka::AbsorptionPresets()[static_cast<size_t>(index - 1)].absorption;
    for (size_t i = 0; i < absorption_.size(); ++i) {
        absorption_[i]->setText(QString::number(coefficients[i]));
    }
    setFromAbsorption();
}

bool TMaterialEditor::store() {
    const QString name = name_->text();
    if (name.isEmpty()) {
        return Refuse(name_, "Material name cannot be empty!");
    }
    if (NameTaken(otherNames_, name)) {
        return Refuse(name_, "Duplicate material name!");
    }
    SetRecordText(material_.name, name);
    material_.colour = dialogColour_;
    if (SlidersMoved()) {
        // The sliders now say what the material does: per-octave coefficients and a climate no longer apply.
        std::fill(std::begin(material_.octaveAbsorption), std::end(material_.octaveAbsorption), uint16_t{0});
        material_.airClimate = 0;
        material_.airTemperature = 0;
        material_.airHumidity = 0;
    }
    TakeGains(material_);
    material_.reflectionCone = ConeFromPosition(cone_->value());  // the air's too, from the hidden slider
    material_.scattering = scattering_->value() < 0.0 ? uint16_t{0} : kv::EncodeCoefficient(scattering_->value());
    return true;
}

void TMaterialEditor::chooseColour() {
    const std::optional<QColor> chosen = Platform().ChooseColour(this, ToQColor(dialogColour_));
    if (!chosen) {
        return;
    }
    dialogColour_ = FromQColor(*chosen);
    PaintSwatch(dialogColour_);
}

void TMaterialEditor::loadFile() {
    StartInRememberedFolder(Platform(), openFolder_);
    const QString file =
        Platform().OpenFile(this, MaterialFileRequest("Please, select Kelvara Material file", openFolder_, openName_));
    if (file.isEmpty()) {
        return;
    }
    // The material's count of walls is the design's own, whatever the file carries.
    const uint8_t used = material_.used;
    const int32_t useCount = material_.useCount;
    // The engine keeps the name of a material named as the air. A second air must take the next file's name, or
    // the editor could never be closed ("Duplicate material name!").
    const bool secondAir = IsSecondAir(material_, otherNames_);
    if (secondAir) {
        material_.name[0] = '\0';
    }
    TErrorRecord error{};
    KV_loadMaterial(QFile::encodeName(file).constData(), &material_, &error);
    material_.used = used;
    material_.useCount = useCount;
    if (secondAir && error.failed != 0 && material_.name[0] == '\0') {
        SetRecordText(material_.name, KV_AIR_MATERIAL_NAME);  // the file was refused before the slot was read
    }
    if (error.failed != 0) {
        Platform().Show(this, "There was an error while trying to read material file: " + EngineMessage(error),
                        "Material file read error", TPlatform::Icon::Warning);
    }
    load();
    Platform().RememberFolder(kMaterialFolder, FolderOf(file));
    openFolder_ = FolderOf(file);
    saveFolder_ = openFolder_;
    openName_ = QFileInfo(file).fileName();
}

void TMaterialEditor::saveFile() {
    const QString file = Platform().SaveFile(this, MaterialFileRequest({}, saveFolder_, name_->text()));
    if (file.isEmpty() || !store()) {
        return;
    }
    TErrorRecord error{};
    KV_saveMaterial(QFile::encodeName(file).constData(), &material_, &error);
    if (error.failed != 0) {
        Platform().Show(this, "There was an error while trying to write material file: " + EngineMessage(error),
                        "Material file write error", TPlatform::Icon::Warning);
    }
    saveFolder_ = FolderOf(file);
}

}  // namespace kelvara
