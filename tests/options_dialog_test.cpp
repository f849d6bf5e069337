// The options dialog: what a design shows, the typed fields' limits and order, and what closing stores.
#include "dialogs/options_dialog.h"

#include "support/dialog_test_support.h"
#include "support/editor_fakes.h"

#include "kv/design_record.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTest>

#include <cmath>
#include <cstring>

using kelvara::TOptions;
using kvtest::Control;
using kvtest::ScriptedPlatform;

namespace {

// The options of a new design.
TOptions NewOptions() {
    TDesignRecord design;
    kv::MakeNewDesign(design);
    return kelvara::OptionsOf(design);
}

QString Text(const QWidget& dialog, const char* name) {
    if (const auto* edit = Control<QLineEdit>(dialog, name); edit != nullptr) {
        return edit->text();
    }
    if (const auto* list = Control<QComboBox>(dialog, name); list != nullptr) {
        return list->currentText();
    }
    return Control<QLabel>(dialog, name)->text();
}

bool Checked(const QWidget& dialog, const char* name) { return Control<QCheckBox>(dialog, name)->isChecked(); }

}  // namespace

class OptionsDialogTest : public QObject {
    Q_OBJECT

  private slots:
    void newDesignShowsItsDefaults();
    void typedFieldLimits_data();
    void typedFieldLimits();
    void fieldsAreCheckedInOrder();
    void closingStoresEveryControl();
    void valuesMissingFromTheListsShowThePreselection_data();
    void valuesMissingFromTheListsShowThePreselection();
    void minPowerIsStoredAsShownWithTwoDecimals();
    void slidersQuantiseAndLabelTheirPositions_data();
    void slidersQuantiseAndLabelTheirPositions();
};

void OptionsDialogTest::newDesignShowsItsDefaults() {
    TOptions options = NewOptions();
    ScriptedPlatform platform;
    kelvara::TOptionsDialog dialog(nullptr, platform);
    dialog.SetOptions(options);
    dialog.show();
    QCOMPARE(dialog.windowTitle(), "Options");
    QCOMPARE(Text(dialog, "maxTimeEdit"), "2");
    QCOMPARE(Text(dialog, "minPowerEdit"), "-60.00");
    QCOMPARE(Text(dialog, "windowTypeCombo"), "Blackman");
    QCOMPARE(Text(dialog, "windowSizeCombo"), "100");
    QCOMPARE(Text(dialog, "sampleRateCombo"), "44100");
    QCOMPARE(Text(dialog, "bitDepthCombo"), "16");
    QCOMPARE(Text(dialog, "densityCombo"), "0");
    QCOMPARE(Text(dialog, "randomSeedEdit"), "0");
    QCOMPARE(Text(dialog, "widthValue"), "1.00");
    QCOMPARE(Text(dialog, "panningValue"), "0.00");
    QVERIFY(Checked(dialog, "syncTailCheck"));
    QCOMPARE(Text(dialog, "directLevelCombo"), "Off");
    QVERIFY(!Checked(dialog, "preSilenceCheck"));
    QVERIFY(!Checked(dialog, "manualNormCheck"));
    QCOMPARE(Text(dialog, "manualNormEdit"), "0");
    const auto* direct = Control<QComboBox>(dialog, "directLevelCombo");
    QCOMPARE(direct->count(), 21);
    QCOMPARE(direct->itemText(20), "20");
    QCOMPARE(direct->maxVisibleItems(), 25);
    QVERIFY(kvtest::TakeScreenshot(dialog, "options_dialog"));

    // Closing a new design's options unchanged changes nothing.
    QVERIFY(kvtest::PressOk(dialog));
    QCOMPARE(dialog.Options(), options);
}

void OptionsDialogTest::typedFieldLimits_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("refusal");  // empty when accepted
    const QString time = "Invalid Max Time value specified! Max Time must be a number of seconds from 0.01 to 25.";
    const QString power = "Invalid min power specified! Min power must be a number of decibels below 0.";
    const QString seed = "Invalid Random Seed value specified! Random Seed must be a whole number from 0 to 900000000.";
    const QString norm = "Invalid Manual Norm coeff specified! Manual Norm coeff must be a number of decibels.";
    QTest::newRow("time 0.01") << "maxTimeEdit"
                               << "0.01"
                               << "";
    QTest::newRow("time 25") << "maxTimeEdit"
                             << "25"
                             << "";
    QTest::newRow("time 25.0001") << "maxTimeEdit"
                                  << "25.0001" << time;
    QTest::newRow("time 0.0099") << "maxTimeEdit"
                                 << "0.0099" << time;
    QTest::newRow("time 2,5") << "maxTimeEdit"
                              << "2,5" << time;
    QTest::newRow("power -0.01") << "minPowerEdit"
                                 << "-0.01"
                                 << "";
    QTest::newRow("power 0") << "minPowerEdit"
                             << "0" << power;
    QTest::newRow("power -0") << "minPowerEdit"
                              << "-0" << power;
    QTest::newRow("power 3") << "minPowerEdit"
                             << "3" << power;
    QTest::newRow("power empty") << "minPowerEdit"
                                 << "" << power;
    QTest::newRow("seed 0") << "randomSeedEdit"
                            << "0"
                            << "";
    QTest::newRow("seed 900000000") << "randomSeedEdit"
                                    << "900000000"
                                    << "";
    QTest::newRow("seed 900000001") << "randomSeedEdit"
                                    << "900000001" << seed;
    QTest::newRow("seed -1") << "randomSeedEdit"
                             << "-1" << seed;
    QTest::newRow("seed 1.0") << "randomSeedEdit"
                              << "1.0" << seed;
    QTest::newRow("norm -12.5") << "manualNormEdit"
                                << "-12.5"
                                << "";
    QTest::newRow("norm 1e2") << "manualNormEdit"
                              << "1e2"
                              << "";
    QTest::newRow("norm not a number") << "manualNormEdit"
                                       << "-" << norm;
    QTest::newRow("norm beyond double") << "manualNormEdit"
                                        << "-1e400" << norm;
}

void OptionsDialogTest::typedFieldLimits() {
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, refusal);
    TOptions options = NewOptions();
    ScriptedPlatform platform;
    kelvara::TOptionsDialog dialog(nullptr, platform);
    dialog.SetOptions(options);
    dialog.show();
    auto* edit = Control<QLineEdit>(dialog, qPrintable(field));
    edit->setText(typed);
    Control<QCheckBox>(dialog, "syncTailCheck")->setChecked(false);
    QCOMPARE(kvtest::PressOk(dialog), refusal.isEmpty());
    if (refusal.isEmpty()) {
        QVERIFY(platform.shown.isEmpty());
        QCOMPARE(dialog.Options().syncTail, 0);
        return;
    }
    QVERIFY(dialog.isVisible());
    QCOMPARE(platform.shown.size(), 1);
    QCOMPARE(platform.shown[0].text, refusal);
    QCOMPARE(platform.shown[0].caption, "Error");
    QVERIFY(platform.shown[0].icon == kelvara::TPlatform::Icon::Error);
    QCOMPARE(dialog.focusWidget(), edit);
    QCOMPARE(dialog.Options(), options);
}

void OptionsDialogTest::fieldsAreCheckedInOrder() {
    TOptions options = NewOptions();
    ScriptedPlatform platform;
    kelvara::TOptionsDialog dialog(nullptr, platform);
    dialog.SetOptions(options);
    dialog.show();
    Control<QCheckBox>(dialog, "manualNormCheck")->setChecked(false);  // the coeff is checked all the same
    struct Field {
        const char* name;
        const char* valid;
    };
    const Field fields[] = {
        {"maxTimeEdit", "1"}, {"minPowerEdit", "-1"}, {"randomSeedEdit", "1"}, {"manualNormEdit", "-1"}};
    for (const Field& field : fields) {
        Control<QLineEdit>(dialog, field.name)->setText("x");
    }
    // Each close stops at the first invalid field; fixing it lets the next one be found.
    for (const Field& field : fields) {
        QVERIFY(!kvtest::PressOk(dialog));
        QCOMPARE(dialog.focusWidget(), Control<QLineEdit>(dialog, field.name));
        Control<QLineEdit>(dialog, field.name)->setText(field.valid);
    }
    QVERIFY(kvtest::PressOk(dialog));
    QStringList shown;
    for (const auto& message : platform.shown) {
        shown << message.text;
    }
    QCOMPARE(shown, QStringList(
                        {"Invalid Max Time value specified! Max Time must be a number of seconds from 0.01 to 25.",
                         "Invalid min power specified! Min power must be a number of decibels below 0.",
                         "Invalid Random Seed value specified! Random Seed must be a whole number from 0 to 900000000.",
                         "Invalid Manual Norm coeff specified! Manual Norm coeff must be a number of decibels."}));
    QCOMPARE(dialog.Options().manualNormDb, -1.0);
    QCOMPARE(dialog.Options().manualNorm, 0);
}

void OptionsDialogTest::closingStoresEveryControl() {
    TOptions options = NewOptions();
    ScriptedPlatform platform;
    kelvara::TOptionsDialog dialog(nullptr, platform);
    dialog.SetOptions(options);
    dialog.show();
    Control<QLineEdit>(dialog, "maxTimeEdit")->setText("12.5");
    Control<QLineEdit>(dialog, "minPowerEdit")->setText("-40");
    Control<QComboBox>(dialog, "windowTypeCombo")->setCurrentText("Hamming");
    Control<QComboBox>(dialog, "windowSizeCombo")->setCurrentText("600");
    Control<QComboBox>(dialog, "sampleRateCombo")->setCurrentText("192000");
    Control<QComboBox>(dialog, "bitDepthCombo")->setCurrentText("32");
    Control<QLineEdit>(dialog, "randomSeedEdit")->setText("123456");
    Control<QComboBox>(dialog, "densityCombo")->setCurrentText("5");
    Control<QSlider>(dialog, "widthSlider")->setValue(250);
    Control<QSlider>(dialog, "panningSlider")->setValue(750);
    Control<QCheckBox>(dialog, "syncTailCheck")->setChecked(false);
    Control<QCheckBox>(dialog, "preSilenceCheck")->setChecked(true);
    Control<QCheckBox>(dialog, "manualNormCheck")->setChecked(true);
    Control<QLineEdit>(dialog, "manualNormEdit")->setText("-3.5");
    Control<QComboBox>(dialog, "directLevelCombo")->setCurrentText("8");
    QCOMPARE(Text(dialog, "widthValue"), "0.25");
    QCOMPARE(Text(dialog, "panningValue"), "0.50");
    QVERIFY(kvtest::PressOk(dialog));
    const TOptions& stored = dialog.Options();
    QCOMPARE(stored.maxTime, 12.5);
    QVERIFY(std::abs(stored.minPower - 0.01) < 1e-15);
    QCOMPARE(stored.windowType, 5);
    QCOMPARE(stored.windowSize, 600);
    QCOMPARE(stored.sampleRate, 192000);
    QCOMPARE(stored.bitDepth, 32);
    QCOMPARE(stored.randomSeed, 123456);
    QCOMPARE(stored.density, 5);
    QCOMPARE(stored.stereoWidth, 0.25);
    QCOMPARE(stored.panning, 0.5);
    QCOMPARE(stored.syncTail, 0);
    QCOMPARE(stored.preSilence, 1);
    QCOMPARE(stored.manualNorm, 1);
    QCOMPARE(stored.manualNormDb, -3.5);
    QCOMPARE(stored.directLevel, 8);
}

void OptionsDialogTest::valuesMissingFromTheListsShowThePreselection_data() {
    QTest::addColumn<QString>("list");
    QTest::addColumn<int>("recorded");
    QTest::addColumn<QString>("shown");
    QTest::newRow("window size 90") << "windowSizeCombo" << 90 << "30";
    QTest::newRow("sampling rate 22050") << "sampleRateCombo" << 22050 << "44100";
    QTest::newRow("bit depth 12") << "bitDepthCombo" << 12 << "16";
    QTest::newRow("density 9") << "densityCombo" << 9 << "0";
    QTest::newRow("window size 250") << "windowSizeCombo" << 250 << "250";
    QTest::newRow("sampling rate 96000") << "sampleRateCombo" << 96000 << "96000";
}

void OptionsDialogTest::valuesMissingFromTheListsShowThePreselection() {
    QFETCH(QString, list);
    QFETCH(int, recorded);
    QFETCH(QString, shown);
    TOptions options = NewOptions();
    int32_t TOptions::*const field = list == "windowSizeCombo"   ? &TOptions::windowSize
                                     : list == "sampleRateCombo" ? &TOptions::sampleRate
                                     : list == "bitDepthCombo"   ? &TOptions::bitDepth
                                                                 : &TOptions::density;
    options.*field = recorded;
    ScriptedPlatform platform;
    kelvara::TOptionsDialog dialog(nullptr, platform);
    dialog.SetOptions(options);
    dialog.show();
    QCOMPARE(Text(dialog, qPrintable(list)), shown);
    QVERIFY(kvtest::PressOk(dialog));
    QCOMPARE(QString::number(dialog.Options().*field), shown);
}

void OptionsDialogTest::minPowerIsStoredAsShownWithTwoDecimals() {
    TOptions options = NewOptions();
    options.minPower = std::pow(10.0, -60.004 / 20.0);
    ScriptedPlatform platform;
    kelvara::TOptionsDialog dialog(nullptr, platform);
    dialog.SetOptions(options);
    dialog.show();
    QCOMPARE(Text(dialog, "minPowerEdit"), "-60.00");
    QVERIFY(kvtest::PressOk(dialog));
    QVERIFY(std::abs(20.0 * std::log10(dialog.Options().minPower) + 60.0) < 1e-9);
}

void OptionsDialogTest::slidersQuantiseAndLabelTheirPositions_data() {
    QTest::addColumn<double>("panning");
    QTest::addColumn<double>("width");
    QTest::addColumn<QString>("panningLabel");
    QTest::addColumn<QString>("widthLabel");
    QTest::addColumn<double>("storedPanning");
    QTest::addColumn<double>("storedWidth");
    // A width of 0 leaves a new slider where it was: its label must still be written.
    QTest::newRow("left and mono") << -1.0 << 0.0 << "-1.00"
                                   << "0.00" << -1.0 << 0.0;
    QTest::newRow("between steps") << 0.3333 << 0.4567 << "0.33"
                                   << "0.46" << 0.3340000000000001 << 0.457;
    QTest::newRow("beyond the ends") << 3.0 << -2.0 << "1.00"
                                     << "0.00" << 1.0 << 0.0;
    // Positions 500.5 and 1.5: ties go to the even neighbour, down for one and up for the other.
    QTest::newRow("ties to even") << 0.001 << 0.0015 << "0.00"
                                  << "0.00" << 0.0 << 0.002;
}

void OptionsDialogTest::slidersQuantiseAndLabelTheirPositions() {
    QFETCH(double, panning);
    QFETCH(double, width);
    QFETCH(QString, panningLabel);
    QFETCH(QString, widthLabel);
    QFETCH(double, storedPanning);
    QFETCH(double, storedWidth);
    TOptions options = NewOptions();
    options.panning = panning;
    options.stereoWidth = width;
    ScriptedPlatform platform;
    kelvara::TOptionsDialog dialog(nullptr, platform);
    dialog.SetOptions(options);
    dialog.show();
    QCOMPARE(Text(dialog, "panningValue"), panningLabel);
    QCOMPARE(Text(dialog, "widthValue"), widthLabel);
    QVERIFY(kvtest::PressOk(dialog));
    QCOMPARE(dialog.Options().panning, storedPanning);
    QCOMPARE(dialog.Options().stereoWidth, storedWidth);
}

QTEST_MAIN(OptionsDialogTest)
#include "options_dialog_test.moc"
