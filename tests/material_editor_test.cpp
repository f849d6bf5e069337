// The material editor: slider conversions, the air material, name validation, material files and the
// remembered material folder.
#include "dialogs/material_editor.h"

#include "acoustics/absorption.h"
#include "model/octave_bands.h"
#include "platform/remembered_folders.h"
#include "support/dialog_test_support.h"
#include "support/editor_fakes.h"

#include "kv/design_record.hpp"
#include "kv/kv.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstring>
#include <numbers>

using kvtest::Control;
using kvtest::ScriptedPlatform;

namespace {

// A new design with "Brick" in material slot 1 and "Glass" in slot 3; slot 2 is free and keeps the name "Old".
TDesignRecord TestDesign() {
    TDesignRecord design;
    kv::MakeNewDesign(design);
    // Slot 0, the air, is left as the new design made it. The loop fills slots 1 to 3.
    for (int slot = 1; slot <= 3; ++slot) {
        TMaterialSlot& material = design.materials[slot];
        material.used = slot != 2;
        kv::SetTextField(material.name, slot == 1 ? "Brick" : slot == 2 ? "Old" : "Glass");
        material.sustain = 1.0;
        // This is 45 degrees, the middle of the cone slider, so it comes back from the slider
        // unchanged.
        material.reflectionCone = std::numbers::pi / 4;
        for (int band = 0; band < KV_BAND_COUNT; ++band) {
            // A gain of 1.0 is 0 dB, a band slider at position 0. A test that changes one value
            // therefore starts from a flat, lossless material.
            material.bandGain[band] = 1.0;
        }
        // Colours keep red in the lowest byte, so this is pure red.
        material.colour = 0x0000FF;
    }
    return design;
}

// A material file of "Marble": not marked used, nine walls, sustain 0.95, colour green.
void WriteMarbleFile(const QString& fileName) {
    // Zeroed first, so `used` is 0 in the file. Together with the use count of 9 below, this lets
    // a test tell whether a load took these two from the file or kept the slot's own.
    TMaterialSlot marble{};
    kv::SetTextField(marble.name, "Marble");
    marble.sustain = 0.95;
    marble.reflectionCone = 0.1;
    for (int band = 0; band < KV_BAND_COUNT; ++band) {
        marble.bandGain[band] = 0.9;
    }
    marble.colour = 0x00FF00;
    marble.useCount = 9;
    TErrorRecord error{};
    KV_saveMaterial(QFile::encodeName(fileName).constData(), &marble, &error);
    QVERIFY(error.failed == 0);
}

void Click(const QWidget& dialog, const char* button) { Control<QPushButton>(dialog, button)->click(); }

double Decibels(double linear) { return 20.0 * std::log10(linear); }

// The tolerance is relative to `expected`, about the rounding error of a few double operations. An
// expected value of 0 would demand an exact match.
bool Near(double actual, double expected) { return std::abs(actual - expected) <= 1e-13 * std::abs(expected); }

// The names of the used materials of `design` other than `slot`, as the main window hands them over.
std::vector<std::string> OtherNames(const TDesignRecord& design, int slot) {
    std::vector<std::string> names;
    for (int other = 0; other < KV_MAX_MATERIALS; ++other) {
        // Leaving out the slot itself lets a material keep its own name. Leaving out free slots
        // lets their old names be taken again.
        if (other != slot && design.materials[other].used) {
            names.push_back(kv::TextField(design.materials[other].name));
        }
    }
    return names;
}

// Shows `editor` on material `slot` of `design`.
void Show(kelvara::TMaterialEditor& editor, const TDesignRecord& design, int slot) {
    editor.SetMaterial(design.materials[slot], OtherNames(design, slot));
    editor.show();
}

// Compares the raw bytes, so a change in a field that no test names, or behind the end of the name
// text, also counts as a difference.
bool SameMaterial(const TMaterialSlot& a, const TMaterialSlot& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

// What most tests start from: the test design, a scripted desktop and the editor.
struct TEditorRig {
    TDesignRecord design = TestDesign();
    ScriptedPlatform platform;
    // Declared last because it is constructed with `platform`: members are built in order and
    // destroyed in reverse, so the platform outlives the editor. The tests unpack the rig by
    // position, so a reordered or added member must be followed in each `auto& [design, platform,
    // editor]`.
    kelvara::TMaterialEditor editor{nullptr, platform};
};

// Qt Test runs the private slots as tests, and a slot ending in `_data` supplies the rows for the
// slot of the same name. Each test builds its own editor and scripted desktop, so only the files
// on disk carry over from one test to the next.
class MaterialEditorTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();

    void slidersQuantiseAndLimit_data();
    void slidersQuantiseAndLimit();
    void airMaterialHidesConeAndColour_data();
    void airMaterialHidesConeAndColour();
    void names_data();
    void names();
    void absorptionSetsTheGainsAndAMovedSliderTakesOver();
    void absorptionRefusesCoefficientsOutsideZeroToOne();
    void scatteringIsStoredOrLeftToTheCone();
    void airClimateSetsTheAirAndAMovedSliderEndsIt();
    void chosenColourIsStoredWithOk();
    void loadKeepsUsedFlagAndUseCount_data();
    void loadKeepsUsedFlagAndUseCount();
    void airFileMakesAnotherSlotAirUntilAnotherFileIsLoaded();
    void failedLoadShowsEngineMessageAndRemembersFolder();
    void saveWithEmptyNameWritesNothing();
    void failedSaveKeepsStoredControls();
    void dialogsStartInProgramAndRememberedFolders_data();
    void dialogsStartInProgramAndRememberedFolders();

  private:
    // One folder for the whole run, deleted with the test object. Files written by one test are
    // still there for the next, so no test may create "missing.kvm", which two tests need to be
    // absent.
    QTemporaryDir files_;
};

// When this check fails, Qt Test runs none of the other tests, which spares them failures that
// would only mean there is no folder to write to.
void MaterialEditorTest::initTestCase() { QVERIFY(files_.isValid()); }

// Each row puts `recorded` into the material, expects the slider at `position`, and expects
// `stored` after OK although nobody touched the slider. Storing goes through the slider position,
// so a value is rounded to the slider's steps unless it lies beyond the quiet end.
void MaterialEditorTest::slidersQuantiseAndLimit_data() {
    QTest::addColumn<QString>("slider");
    QTest::addColumn<double>("recorded");
    QTest::addColumn<int>("position");
    QTest::addColumn<double>("stored");
    QTest::addColumn<int>("slot");
    // The sustain slider covers -2 dB to 0 dB in 1000 steps of 0.002 dB, with 0 dB at 1000. 0.9995
    // to the power 75 is -0.3258 dB, or 162.9 steps below the top. That rounds to 163, so position
    // 837, and -0.326 dB is stored.
    QTest::newRow("air sustain") << "sustainSlider" << std::pow(0.9995, 75) << 837 << 0.9631634640239806 << 0;
    QTest::newRow("sustain -0.4455 dB") << "sustainSlider" << 0.95 << 777 << 0.9499483658763465 << 1;
    // Quieter than a slider reaches: only absorption coefficients get there, and the value stays.
    QTest::newRow("sustain below -2 dB") << "sustainSlider" << 0.5 << 0 << 0.5 << 1;
    // Above 0 dB the value is limited to 1.0, unlike the quiet end, where the recorded value is
    // kept.
    QTest::newRow("sustain above 0 dB") << "sustainSlider" << 1.25 << 1000 << 1.0 << 1;
    // The cone slider counts whole degrees: 0.1 rad is 5.73 degrees, which rounds to 6 and is
    // stored as 6 x pi / 180 = 0.1047.
    QTest::newRow("cone 5.73 degrees") << "coneSlider" << 0.1 << 6 << 0.10471975511965977 << 1;
    QTest::newRow("cone 45 degrees") << "coneSlider" << std::numbers::pi / 4 << 45 << std::numbers::pi / 4 << 1;
    QTest::newRow("cone above 90 degrees") << "coneSlider" << 2.5 << 90 << std::numbers::pi / 2 << 1;
    // Band sliders run the other way: position 0 is 0 dB and 1000 is -6 dB, in steps of 0.006 dB.
    // 0.9 is -0.915 dB, or 152.5 steps, which gives 153 and a stored -0.918 dB.
    QTest::newRow("band -0.915 dB") << "bandSlider5" << 0.9 << 153 << 0.8997047223493296 << 1;
    // 0.25 is about -12 dB, past the end of the slider. The slider stands at its end while the
    // stored value stays exact.
    QTest::newRow("band below -6 dB") << "bandSlider5" << 0.25 << 1000 << 0.25 << 1;
    QTest::newRow("band above 0 dB") << "bandSlider5" << 1.5 << 0 << 1.0 << 1;
}

void MaterialEditorTest::slidersQuantiseAndLimit() {
    QFETCH(QString, slider);
    QFETCH(double, recorded);
    QFETCH(int, position);
    QFETCH(double, stored);
    QFETCH(int, slot);
    TEditorRig rig;
    auto& [design, platform, editor] = rig;
    TMaterialSlot& material = design.materials[slot];
    // Packed fields: set and read by value.
    if (slider == "sustainSlider") {
        material.sustain = recorded;
    } else if (slider == "coneSlider") {
        material.reflectionCone = recorded;
    } else {
        material.bandGain[5] = recorded;
    }
    Show(editor, design, slot);
    // The position is checked before OK, so a wrong conversion to the slider is told apart from a
    // wrong conversion back.
    QCOMPARE(Control<QSlider>(editor, qPrintable(slider))->value(), position);
    QVERIFY(kvtest::PressOk(editor));
    const TMaterialSlot& result = editor.Material();
    const double value = slider == "sustainSlider" ? result.sustain
                         : slider == "coneSlider"  ? result.reflectionCone
                                                   : result.bandGain[5];
    // Seventeen significant digits identify a double exactly, so a failure message shows even a
    // difference in the last place.
    QVERIFY2(Near(value, stored), qPrintable(QString::number(value, 'g', 17)));
}

// Follows one editor through three stages: a preset, typed coefficients, and a slider moved by
// hand. Each stage starts from what the previous OK stored, so their order matters.
void MaterialEditorTest::absorptionSetsTheGainsAndAMovedSliderTakesOver() {
    TEditorRig rig;
    auto& [design, platform, editor] = rig;
    Show(editor, design, 1);
    // A preset: an audience absorbs more than the sliders can show.
    auto* presets = Control<QComboBox>(editor, "presetList");
    int audience = -1;
    // Starts at 1 because row 0 of the list is not a preset: row n stands for preset n - 1, hence
    // the `audience - 1` below. The condition on `audience` ends the loop at the first match.
    for (int i = 1; i < presets->count() && audience < 0; ++i) {
        audience = presets->itemText(i).contains("Audience in fabric") ? i : -1;
    }
    QVERIFY(audience > 0);
    const kv::analysis::TAbsorption& published = kv::analysis::AbsorptionPresets()[audience - 1].absorption;
    // Sends the signal a user's choice would send. Setting the current index from code does not
    // emit `activated`.
    presets->activated(audience);
    QVERIFY(kvtest::PressOk(editor));
    const kv::analysis::TMaterialGains expected = kv::analysis::MaterialFromAbsorption(published);
    // A value within its slider's reach comes back on the slider's steps (0.002 dB, 0.006 dB), one below exactly.
    const auto close = [](double stored, double wanted, double quietest, double stepDb) {
        // Rounding to the nearest position moves a value by half a step at most. The limits passed
        // in are the quiet ends of the sliders: 10^-0.1 is -2 dB for sustain and 10^-0.3 is -6 dB
        // for the bands.
        return wanted < quietest ? stored == wanted : std::abs(Decibels(stored) - Decibels(wanted)) <= stepDb / 2;
    };
    QVERIFY(close(editor.Material().sustain, expected.sustain, std::pow(10.0, -0.1), 0.002));
    int beyondSliders = 0;
    for (int band = 0; band < KV_BAND_COUNT; ++band) {
        QVERIFY(close(editor.Material().bandGain[band], expected.bandGain[band], std::pow(10.0, -0.3), 0.006));
        beyondSliders += expected.bandGain[band] < std::pow(10.0, -0.3) ? 1 : 0;
    }
    // Guards the premise of the test: if the preset fitted the sliders entirely, the exact
    // comparison for quieter values would never have been exercised.
    QVERIFY(beyondSliders > 0 || expected.sustain < std::pow(10.0, -0.1));  // beyond what the sliders hold
    // Shown again, the fields give the coefficients back (within the interpolation's reach).
    editor.show();
    // In the order of the coefficients in `published`, from 125 Hz to 4 kHz, because the loop uses
    // one index for both.
    const char* const fields[] = {"absorption125", "absorption250", "absorption500",
                                  "absorption1k",  "absorption2k",  "absorption4k"};
    for (int i = 0; i < 6; ++i) {
        const double shown = Control<QLineEdit>(editor, fields[i])->text().toDouble();
        QVERIFY2(std::abs(shown - published[i]) <= 0.13, fields[i]);
    }
    // Typed coefficients, set; then the sustain slider moved by the user wins over them.
    for (const char* field : fields) {
        Control<QLineEdit>(editor, field)->setText("0.19");
    }
    Click(editor, "setAbsorptionButton");
    QVERIFY(kvtest::PressOk(editor));
    // The accurate engine takes them as typed, 63 Hz and 8 kHz from the gains.
    QCOMPARE(kv::DecodeCoefficient(editor.Material().octaveAbsorption[0]), std::nullopt);
    // Octave 0 is 63 Hz, so the six typed fields land in octaves 1 to 6.
    for (int octave = 1; octave <= 6; ++octave) {
        QCOMPARE(kv::DecodeCoefficient(editor.Material().octaveAbsorption[octave]), std::optional<double>(0.19));
    }
    editor.show();
    auto* sustain = Control<QSlider>(editor, "sustainSlider");
    // -0.915 dB is 457.6 steps of 0.002 dB below the top, rounded to 458: 1000 - 458 = 542.
    QCOMPARE(sustain->value(), 542);  // 0.9 = sqrt(1 - 0.19) is -0.915 dB
    // `triggerAction` emits `actionTriggered` as a key or mouse step does, which `setValue` would
    // not. That is how this step counts as a move by the user.
    sustain->triggerAction(QSlider::SliderPageStepAdd);
    QVERIFY(kvtest::PressOk(editor));
    QCOMPARE(kv::DecodeCoefficient(editor.Material().octaveAbsorption[3]), std::nullopt);  // the slider rules now
    // The expected gain is worked out from the position the slider reached, so the test does not
    // depend on the size of a page step.
    QCOMPARE(editor.Material().sustain, std::pow(10.0, -0.05 * 2.0 * (1000 - sustain->value()) / 1000.0));
    QCOMPARE(editor.Material().bandGain[3], 1.0);  // every octave absorbs alike: flat gains
}

void MaterialEditorTest::absorptionRefusesCoefficientsOutsideZeroToOne() {
    TEditorRig rig;
    auto& [design, platform, editor] = rig;
    Show(editor, design, 1);
    Control<QLineEdit>(editor, "absorption2k")->setText("1.5");
    Click(editor, "setAbsorptionButton");
    QCOMPARE(platform.shown.size(), 1);
    QVERIFY(platform.shown.front().text.contains("2 kHz must be a number from 0 to 1"));
    // A refused coefficient does not block the dialog: OK still succeeds, with the material as it
    // was before the button was pressed.
    QVERIFY(kvtest::PressOk(editor));
    QCOMPARE(editor.Material().sustain, 1.0);  // nothing was set
}

void MaterialEditorTest::airMaterialHidesConeAndColour_data() {
    QTest::addColumn<int>("slot");
    QTest::addColumn<bool>("air");
    QTest::newRow("air") << 0 << true;
    QTest::newRow("brick") << 1 << false;
}

void MaterialEditorTest::airMaterialHidesConeAndColour() {
    QFETCH(int, slot);
    QFETCH(bool, air);
    TEditorRig rig;
    auto& [design, platform, editor] = rig;
    // Showing the air first and then another material (or the reverse) must switch every control.
    Show(editor, design, air ? 1 : 0);
    QVERIFY(kvtest::PressOk(editor));
    Show(editor, design, slot);
    QCOMPARE(editor.windowTitle(), "Material Editor");
    const auto* name = Control<QLineEdit>(editor, "nameEdit");
    QCOMPARE(name->isReadOnly(), air);
    QCOMPARE(name->maxLength(), 64);
    QCOMPARE(editor.focusWidget(), name);
    QCOMPARE(Control<QLabel>(editor, "airNote")->isVisible(), air);
    for (const char* control : {"coneLabel", "coneSlider", "coneTick0", "coneTick45", "coneTick90", "coneHelp",
                                "colourLabel", "colourSwatch", "chooseColourButton", "scatteringSpin"}) {
        // `isVisible` is true only while the parents are shown too, so these checks need the
        // dialog on screen.
        QVERIFY2(editor.findChild<QWidget*>(control)->isVisible() != air, control);
    }
    for (const char* control : {"airClimateLabel", "airClimateList"}) {
        QVERIFY2(editor.findChild<QWidget*>(control)->isVisible() == air, control);
    }
    for (const char* control : {"sustainSlider", "bandSlider0", "bandSlider7", "loadButton", "saveButton"}) {
        QVERIFY2(editor.findChild<QWidget*>(control)->isVisible(), control);
    }
    // Each row has its own picture name, so the two do not overwrite each other.
    QVERIFY(kvtest::TakeScreenshot(editor, air ? "material_editor_air" : "material_editor"));
}

void MaterialEditorTest::names_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("new name") << "Oak"
                              << "";
    // Accepted because the list of other names leaves out the edited slot. Compared with other
    // materials, case makes no difference, as "glass" shows below.
    QTest::newRow("own name in another case") << "BRICK"
                                              << "";
    QTest::newRow("name of a free slot") << "Old"
                                         << "";
    QTest::newRow("another material's name in another case") << "glass"
                                                             << "Duplicate material name!";
    QTest::newRow("the air's name in another case") << "** air **"
                                                    << "Duplicate material name!";
    QTest::newRow("empty") << ""
                           << "Material name cannot be empty!";
}

void MaterialEditorTest::names() {
    QFETCH(QString, typed);
    QFETCH(QString, refusal);
    TEditorRig rig;
    auto& [design, platform, editor] = rig;
    Show(editor, design, 1);
    auto* name = Control<QLineEdit>(editor, "nameEdit");
    name->setText(typed);
    // Moves a second control along with the name. An accepted OK must store it as -2 dB, which is
    // 0.7943, and a refused OK must leave it out of the material.
    Control<QSlider>(editor, "sustainSlider")->setValue(0);
    QCOMPARE(kvtest::PressOk(editor), refusal.isEmpty());
    if (refusal.isEmpty()) {
        QVERIFY(platform.shown.isEmpty());
        QCOMPARE(kv::TextField(editor.Material().name), typed.toStdString());
        QVERIFY(Near(editor.Material().sustain, 0.7943282347242815));
        return;
    }
    QVERIFY(editor.isVisible());
    QCOMPARE(platform.shown.size(), 1);
    QCOMPARE(platform.shown[0].text, refusal);
    QCOMPARE(platform.shown[0].caption, "Error");
    QVERIFY(platform.shown[0].icon == kelvara::TPlatform::Icon::Error);
    QCOMPARE(editor.focusWidget(), name);
    // A refusal stores nothing at all, not even the valid slider value.
    QVERIFY(SameMaterial(editor.Material(), design.materials[1]));
}

void MaterialEditorTest::scatteringIsStoredOrLeftToTheCone() {
    TEditorRig rig;
    auto& [design, platform, editor] = rig;
    Show(editor, design, 1);
    auto* scattering = Control<QDoubleSpinBox>(editor, "scatteringSpin");
    QCOMPARE(scattering->text(), "From cone");  // the test design gives none
    scattering->setValue(0.35);
    QVERIFY(kvtest::PressOk(editor));
    QCOMPARE(kv::DecodeCoefficient(editor.Material().scattering), std::optional<double>(0.35));
    editor.show();
    QCOMPARE(scattering->value(), 0.35);
    // The lowest value of the spin box stands for "From cone", so setting it takes the coefficient
    // away again.
    scattering->setValue(scattering->minimum());
    QVERIFY(kvtest::PressOk(editor));
    // Compared without decoding: 0 in the record means that no scattering is given.
    QCOMPARE(editor.Material().scattering, 0);
}

void MaterialEditorTest::airClimateSetsTheAirAndAMovedSliderEndsIt() {
    TEditorRig rig;
    auto& [design, platform, editor] = rig;
    Show(editor, design, 0);
    auto* climates = Control<QComboBox>(editor, "airClimateList");
    QCOMPARE(climates->currentIndex(), 0);
    QCOMPARE(climates->itemText(1), QStringLiteral("Air 20 °C 50 %"));
    climates->activated(1);
    QVERIFY(kvtest::PressOk(editor));
    // A copy, not a reference, because the editor's own material changes further down while this
    // one is still needed.
    const TMaterialSlot air = editor.Material();
    const std::optional<kv::TAirClimate> climate = kv::AirClimateOf(air);
    QVERIFY(climate && climate->celsius == 20.0 && climate->humidityPercent == 50.0);
    // The classic curve too: 9 kHz loses 75 m x 0.13 dB/m or so, far beyond the slider.
    QCOMPARE(air.sustain, 1.0);
    // By the estimate above, the loss is about 75 x 0.13 = 9.75 dB, well past the -6 dB end of the
    // slider, while the lowest band loses nothing.
    QVERIFY(Decibels(air.bandGain[6]) < -6.0 && air.bandGain[0] == 1.0);
    // Shown again it names its climate; a moved band slider makes the sliders the air again.
    editor.SetMaterial(air, OtherNames(design, 0));
    editor.show();
    QCOMPARE(climates->currentIndex(), 1);
    Control<QSlider>(editor, "bandSlider3")->triggerAction(QSlider::SliderPageStepAdd);
    QVERIFY(kvtest::PressOk(editor));
    // The climate is dropped as soon as one band is set by hand, since the gains no longer follow
    // from it.
    QCOMPARE(kv::AirClimateOf(editor.Material()), std::nullopt);
}

void MaterialEditorTest::chosenColourIsStoredWithOk() {
    TEditorRig rig;
    auto& [design, platform, editor] = rig;
    Show(editor, design, 1);
    // No colour is scripted yet, so the dialog returns none. What it was offered shows the byte
    // order: 0x0000FF is red.
    Click(editor, "chooseColourButton");  // cancelled
    QCOMPARE(platform.colourOffered, QColor(0xFF, 0, 0));

    platform.colour = QColor(0x12, 0x34, 0x56);
    Click(editor, "chooseColourButton");
    QCOMPARE(Control<QLabel>(editor, "colourSwatch")->pixmap().toImage().pixelColor(12, 12), QColor(0x12, 0x34, 0x56));
    // The swatch changes at once, but the material keeps its colour until OK succeeds.
    QCOMPARE(editor.Material().colour, 0x0000FF);
    Control<QLineEdit>(editor, "nameEdit")->setText("");
    // The refused OK must neither store the chosen colour nor forget it: the next OK stores it
    // without another visit to the colour dialog.
    QVERIFY(!kvtest::PressOk(editor));
    QCOMPARE(editor.Material().colour, 0x0000FF);
    Control<QLineEdit>(editor, "nameEdit")->setText("Brick");
    QVERIFY(kvtest::PressOk(editor));
    // Red 0x12 goes into the lowest byte and blue 0x56 into the highest.
    QCOMPARE(editor.Material().colour, 0x563412);
}

void MaterialEditorTest::loadKeepsUsedFlagAndUseCount_data() {
    QTest::addColumn<int>("useCount");
    QTest::newRow("used by three walls") << 3;
    QTest::newRow("used by no wall") << 0;
}

void MaterialEditorTest::loadKeepsUsedFlagAndUseCount() {
    QFETCH(int, useCount);
    const QString marble = files_.filePath("marble.kvm");
    WriteMarbleFile(marble);
    TEditorRig rig;
    auto& [design, platform, editor] = rig;
    design.materials[1].useCount = useCount;
    Show(editor, design, 1);
    platform.files = {marble};
    Click(editor, "loadButton");
    QVERIFY(platform.shown.isEmpty());
    const TMaterialSlot& material = editor.Material();
    // Checked before OK, because a load goes straight into the editor's material. The flag and the
    // count describe this slot in this design, so the file's 0 and 9 must not replace them.
    QCOMPARE(material.used, 1);
    QCOMPARE(material.useCount, useCount);
    QCOMPARE(kv::TextField(material.name), "Marble");
    QCOMPARE(material.colour, 0x00FF00);
    QCOMPARE(Control<QLineEdit>(editor, "nameEdit")->text(), "Marble");
    // The values from the file go through the usual conversion: 0.95 gives 777 and 0.9 gives 153.
    QCOMPARE(Control<QSlider>(editor, "sustainSlider")->value(), 777);
    QCOMPARE(Control<QSlider>(editor, "bandSlider0")->value(), 153);
    QVERIFY(kvtest::PressOk(editor));
    QCOMPARE(editor.Material().useCount, useCount);
}

void MaterialEditorTest::airFileMakesAnotherSlotAirUntilAnotherFileIsLoaded() {
    const QString airFile = files_.filePath("air.kvm");
    const QString marble = files_.filePath("marble.kvm");
    WriteMarbleFile(marble);
    TEditorRig rig;
    auto& [design, platform, editor] = rig;
    Show(editor, design, 0);
    platform.files = {airFile};
    // Saves the real air from slot 0 first, to have a file that carries its name.
    Click(editor, "saveButton");
    QCOMPARE(platform.fileDialogs.last().request.proposedName, KV_AIR_MATERIAL_NAME);
    QVERIFY(QFile::exists(airFile));
    QVERIFY(kvtest::PressOk(editor));

    Show(editor, design, 1);
    platform.files = {airFile};
    Click(editor, "loadButton");
    QCOMPARE(kv::TextField(editor.Material().name), KV_AIR_MATERIAL_NAME);
    // The editor is on slot 1 here, so the loaded material, not the slot number, switches it to
    // the air layout.
    QVERIFY(Control<QLineEdit>(editor, "nameEdit")->isReadOnly());
    QVERIFY(!Control<QSlider>(editor, "coneSlider")->isVisible());
    QVERIFY(!Control<QPushButton>(editor, "chooseColourButton")->isVisible());
    QCOMPARE(Control<QSlider>(editor, "sustainSlider")->value(), 837);
    // Slot 0 already holds the air's name, so this slot cannot be accepted until another material
    // is loaded.
    QVERIFY(!kvtest::PressOk(editor));
    QCOMPARE(platform.shown.size(), 1);
    QCOMPARE(platform.shown[0].text, "Duplicate material name!");

    platform.files = {files_.filePath("missing.kvm")};  // a failed load leaves the name as it was
    Click(editor, "loadButton");
    QCOMPARE(kv::TextField(editor.Material().name), KV_AIR_MATERIAL_NAME);
    platform.files = {marble};
    Click(editor, "loadButton");
    QVERIFY(!Control<QLineEdit>(editor, "nameEdit")->isReadOnly());
    QVERIFY(kvtest::PressOk(editor));
    QCOMPARE(kv::TextField(editor.Material().name), "Marble");
}

void MaterialEditorTest::failedLoadShowsEngineMessageAndRemembersFolder() {
    const QString missing = files_.filePath("missing.kvm");
    TEditorRig rig;
    auto& [design, platform, editor] = rig;
    Show(editor, design, 1);
    // An unsaved name, to show that a failed load puts the controls back to the stored material.
    Control<QLineEdit>(editor, "nameEdit")->setText("Typed");
    platform.files = {missing};
    Click(editor, "loadButton");
    QCOMPARE(platform.shown.size(), 1);
    QCOMPARE(platform.shown[0].text,
             "There was an error while trying to read material file: Resource \"" + missing + "\" not found");
    QCOMPARE(platform.shown[0].caption, "Material file read error");
    QVERIFY(platform.shown[0].icon == kelvara::TPlatform::Icon::Warning);
    QVERIFY(SameMaterial(editor.Material(), design.materials[1]));
    // The controls show the material again.
    QCOMPARE(Control<QLineEdit>(editor, "nameEdit")->text(), "Brick");

    const QString folder = files_.path() + '/';
    // The folder is remembered although the load failed, so the next dialog opens where the user
    // last looked.
    QCOMPARE(platform.folders.value(kelvara::kMaterialFolder), folder);
    // With no file scripted the next dialogs are cancelled, but their requests are still recorded
    // and can be checked.
    platform.files.clear();
    Click(editor, "loadButton");
    // Refers into the list of recorded dialogs, so it is read before the save below adds another
    // entry.
    const kelvara::TPlatform::TFileRequest& open = platform.fileDialogs.last().request;
    QCOMPARE(platform.fileDialogs.last().kind, ScriptedPlatform::Kind::Open);
    QCOMPARE(open.folder, folder);
    QCOMPARE(open.proposedName, "missing.kvm");
    QCOMPARE(open.title, "Please, select Kelvara Material file");
    QCOMPARE(open.filter, "Kelvara Materials (*.kvm)");
    QCOMPARE(open.defaultSuffix, "kvm");
    Click(editor, "saveButton");
    QCOMPARE(platform.fileDialogs.last().kind, ScriptedPlatform::Kind::Save);
    QCOMPARE(platform.fileDialogs.last().request.folder, folder);
    // Load proposes the file chosen last, while Save proposes the name of the material.
    QCOMPARE(platform.fileDialogs.last().request.proposedName, "Brick");
}

void MaterialEditorTest::saveWithEmptyNameWritesNothing() {
    const QString target = files_.filePath("unnamed.kvm");
    TEditorRig rig;
    auto& [design, platform, editor] = rig;
    Show(editor, design, 1);
    Control<QLineEdit>(editor, "nameEdit")->setText("");
    platform.files = {target};
    Click(editor, "saveButton");
    // The file dialog has already been shown when the empty name is refused, but nothing is
    // written to the chosen file.
    QCOMPARE(platform.fileDialogs.size(), 1);
    QCOMPARE(platform.shown.size(), 1);
    QCOMPARE(platform.shown[0].text, "Material name cannot be empty!");
    QVERIFY(!QFile::exists(target));
    QCOMPARE(kv::TextField(editor.Material().name), "Brick");
}

void MaterialEditorTest::failedSaveKeepsStoredControls() {
    // The folder in this path does not exist, which makes the write fail.
    const QString target = files_.filePath("no such folder/oak.kvm");
    TEditorRig rig;
    auto& [design, platform, editor] = rig;
    Show(editor, design, 1);
    Control<QLineEdit>(editor, "nameEdit")->setText("Oak");
    Control<QSlider>(editor, "sustainSlider")->setValue(777);
    platform.files = {target};
    Click(editor, "saveButton");
    QCOMPARE(platform.shown.size(), 1);
    QVERIFY(platform.shown[0].text.startsWith("There was an error while trying to write material file: "));
    // The fixed text is 56 characters long, so anything longer carries the engine's own reason.
    QVERIFY(platform.shown[0].text.size() > 56);
    QCOMPARE(platform.shown[0].caption, "Material file write error");
    QVERIFY(platform.shown[0].icon == kelvara::TPlatform::Icon::Warning);
    // Save stores the controls in the material before writing and leaves them there when the write
    // fails. A failed load, by contrast, discards what was typed.
    QCOMPARE(kv::TextField(editor.Material().name), "Oak");
    QVERIFY(Near(editor.Material().sustain, 0.9499483658763465));
    QVERIFY(editor.isVisible());
}

void MaterialEditorTest::dialogsStartInProgramAndRememberedFolders_data() {
    QTest::addColumn<QString>("remembered");
    QTest::newRow("nothing remembered") << "";
    QTest::newRow("a remembered folder") << "/materials/stone/";
}

void MaterialEditorTest::dialogsStartInProgramAndRememberedFolders() {
    QFETCH(QString, remembered);
    ScriptedPlatform platform;
    // Set before the editor is built, which is why this test does not use the rig.
    platform.folders[kelvara::kMaterialFolder] = remembered;
    const TDesignRecord design = TestDesign();
    kelvara::TMaterialEditor editor(nullptr, platform);
    Show(editor, design, 1);
    // Emptied once the editor is on screen, to tell apart when each dialog looks the folder up.
    // Save still starts in the folder known earlier, while Load goes by what is remembered at the
    // click and falls back to the program's folder.
    platform.folders[kelvara::kMaterialFolder] = "";
    const QString program = QCoreApplication::applicationDirPath() + '/';
    Click(editor, "saveButton");
    QCOMPARE(platform.fileDialogs.last().request.folder, remembered.isEmpty() ? program : remembered);
    Click(editor, "loadButton");
    QCOMPARE(platform.fileDialogs.last().request.folder, program);
}

// Supplies `main` with an application object, which widgets need. The include after it brings in
// the generated meta-object code, as the test class is declared in a source file and not in a
// header.
QTEST_MAIN(MaterialEditorTest)
#include "material_editor_test.moc"
