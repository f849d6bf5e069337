// The wall, emitter and group dialogs, and the dialogs as the main window runs them.
#include "dialogs/editor_dialogs.h"
#include "dialogs/emitter_dialog.h"
#include "dialogs/group_dialog.h"
#include "dialogs/wall_dialog.h"
#include "support/dialog_test_support.h"
#include "support/editor_fakes.h"

#include "kv/design_record.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

using kelvara::TEmitterProperties;
using kelvara::TNamedSlot;
using kelvara::TWallProperties;
using kvtest::Control;
using kvtest::ScriptedPlatform;

namespace {

// The main window's lists of a design with materials in slots 1 and 3 and groups in slots 1 and 3.
const std::vector<TNamedSlot> kMaterials{{0, "** AIR **"}, {1, "Brick"}, {3, "Glass"}};
const std::vector<TNamedSlot> kGroups{{0, "** Default **"}, {1, "Hall"}, {3, "Stage"}};
// A recepting wall of Glass, and an emitter of the group Stage.
constexpr TWallProperties kWall{0, 1, 3, 2, 0.25, 3};
constexpr TEmitterProperties kEmitter{2500, 1, 0, 0.5, 3, std::numbers::pi / 2, std::numbers::pi / 3};

QStringList Items(const QComboBox& box) {
    QStringList items;
    for (int item = 0; item < box.count(); ++item) {
        items << box.itemText(item) + "=" + box.itemData(item).toString();
    }
    return items;
}

// Types `text` into `field` of the shown `dialog` and closes it. An empty `refusal` expects the dialog to
// close without a message; otherwise it must stay open with exactly `refusal` shown, the focus on `field`
// and `value` (what the dialog holds) unchanged.
template <typename Dialog, typename Value>
void TypeAndClose(Dialog& dialog, ScriptedPlatform& platform, const char* field, const QString& text,
                  const Value& value, const QString& refusal) {
    const Value before = value;
    auto* edit = Control<QLineEdit>(dialog, field);
    QVERIFY(edit != nullptr);
    edit->setText(text);
    const bool closed = kvtest::PressOk(dialog);
    QCOMPARE(closed, refusal.isEmpty());
    QCOMPARE(dialog.isVisible(), !closed);
    if (closed) {
        QVERIFY(platform.shown.isEmpty());
        return;
    }
    QCOMPARE(platform.shown.size(), 1);
    QCOMPARE(platform.shown[0].text, refusal);
    QCOMPARE(platform.shown[0].caption, "Error");
    QVERIFY(platform.shown[0].icon == kelvara::TPlatform::Icon::Error);
    QCOMPARE(dialog.focusWidget(), edit);
    QVERIFY(value == before);
}

// The dialog that a modal run shows; nullptr when none is shown.
QWidget* ShownDialog() {
    if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr) {
        return modal;
    }
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && qobject_cast<QDialog*>(window) != nullptr) {
            return window;
        }
    }
    return nullptr;
}

}  // namespace

class PropertyDialogsTest : public QObject {
    Q_OBJECT

  private slots:
    void wallDialogShowsTheWall();
    void dropDownListsFollowTheMainWindowsListOrder();
    void wallMixBoundaries_data();
    void wallMixBoundaries();
    void wallStoresEveryControlOnClose();
    void receptingShowsItsControlsAndOkStoresIt();
    void hiddenInvalidMixStillRefusesOk();
    void onlyOkKeepsTheChanges_data();
    void onlyOkKeepsTheChanges();

    void emitterDialogShowsTheEmitter();
    void emitterBoundaries_data();
    void emitterBoundaries();
    void powerIsCheckedBeforeRayCount();
    void emitterStoresRayCountAlsoWithGlobalSetting();
    void emitterAngleAndConeAreTypedInDegrees();

    void groupNames_data();
    void groupNames();
    void defaultGroupNameIsReadOnly();

    void eachEditRunsItsDialogModally_data();
    void eachEditRunsItsDialogModally();
    void editReturnsOnlyAfterAValidClose();
};

void PropertyDialogsTest::wallDialogShowsTheWall() {
    ScriptedPlatform platform;
    kelvara::TWallDialog dialog(nullptr, platform);
    dialog.SetWall(kWall, kMaterials);
    dialog.show();
    QCOMPARE(dialog.windowTitle(), "Wall's Properties");
    QVERIFY(!Control<QCheckBox>(dialog, "transparentCheck")->isChecked());
    QVERIFY(Control<QCheckBox>(dialog, "receptingCheck")->isChecked());
    QCOMPARE(Control<QLineEdit>(dialog, "mixEdit")->text(), "0.25");
    QCOMPARE(Control<QComboBox>(dialog, "channelCombo")->currentText(), "Channel 3");
    QCOMPARE(Control<QComboBox>(dialog, "patternCombo")->currentText(), "Hypercardioid");
    const auto* material = Control<QComboBox>(dialog, "materialCombo");
    // The air is named in plain words; the record keeps its marked name.
    QCOMPARE(Items(*material), QStringList({"Air=0", "Brick=1", "Glass=3"}));
    QCOMPARE(material->currentText(), "Glass");
    QVERIFY(Control<QLineEdit>(dialog, "mixEdit")->isVisible());
    QCOMPARE(dialog.focusWidget(), Control<QCheckBox>(dialog, "transparentCheck"));
    QVERIFY(kvtest::TakeScreenshot(dialog, "wall_dialog"));
}

// After a slot is reused the main window's list order differs from slot order; the drop-down lists follow the
// list.
void PropertyDialogsTest::dropDownListsFollowTheMainWindowsListOrder() {
    ScriptedPlatform platform;
    kelvara::TWallDialog wallDialog(nullptr, platform);
    wallDialog.SetWall(kWall, {{0, "** AIR **"}, {3, "Glass"}, {1, "Brick"}});
    wallDialog.show();
    QCOMPARE(Items(*Control<QComboBox>(wallDialog, "materialCombo")), QStringList({"Air=0", "Glass=3", "Brick=1"}));
    QCOMPARE(Control<QComboBox>(wallDialog, "materialCombo")->currentText(), "Glass");
    kelvara::TEmitterDialog emitterDialog(nullptr, platform);
    emitterDialog.SetEmitter(kEmitter, {{3, "Stage"}, {0, "** Default **"}, {1, "Hall"}});
    emitterDialog.show();
    QCOMPARE(Items(*Control<QComboBox>(emitterDialog, "groupCombo")), QStringList({"Stage=3", "Default=0", "Hall=1"}));
}

void PropertyDialogsTest::wallMixBoundaries_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<double>("stored");
    QTest::newRow("zero") << "0" << true << 0.0;
    QTest::newRow("one") << "1" << true << 1.0;
    QTest::newRow("minus zero") << "-0" << true << 0.0;
    QTest::newRow("leading blanks") << "  .5" << true << 0.5;
    QTest::newRow("exponent") << "5e-1" << true << 0.5;
    QTest::newRow("just above one") << "1.0000001" << false << 0.0;
    QTest::newRow("just below zero") << "-0.0001" << false << 0.0;
    QTest::newRow("comma") << "0,5" << false << 0.0;
    QTest::newRow("trailing blank") << "0.5 " << false << 0.0;
    QTest::newRow("empty") << "" << false << 0.0;
}

void PropertyDialogsTest::wallMixBoundaries() {
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    QFETCH(double, stored);
    ScriptedPlatform platform;
    kelvara::TWallDialog dialog(nullptr, platform);
    dialog.SetWall(kWall, kMaterials);
    dialog.show();
    TypeAndClose(dialog, platform, "mixEdit", typed, dialog.Wall(),
                 accepted ? "" : "Invalid mix value specified! Mix must be a number from 0.0 to 1.0.");
    if (accepted) {
        QCOMPARE(dialog.Wall().mix, stored);
    }
}

void PropertyDialogsTest::wallStoresEveryControlOnClose() {
    ScriptedPlatform platform;
    kelvara::TWallDialog dialog(nullptr, platform);
    dialog.SetWall(kWall, kMaterials);
    dialog.show();
    Control<QCheckBox>(dialog, "transparentCheck")->setChecked(true);
    Control<QComboBox>(dialog, "materialCombo")->setCurrentText("Brick");
    Control<QComboBox>(dialog, "channelCombo")->setCurrentText("Right");
    Control<QComboBox>(dialog, "patternCombo")->setCurrentText("Bidirectional");
    Control<QLineEdit>(dialog, "mixEdit")->setText("0.75");
    QVERIFY(kvtest::PressOk(dialog));
    QCOMPARE(dialog.Wall(), (TWallProperties{1, 1, 1, 1, 0.75, 4}));
}

void PropertyDialogsTest::receptingShowsItsControlsAndOkStoresIt() {
    ScriptedPlatform platform;
    kelvara::TWallDialog dialog(nullptr, platform);
    dialog.SetWall(kWall, kMaterials);
    dialog.show();
    auto* recepting = Control<QCheckBox>(dialog, "receptingCheck");
    const char* reception[] = {"channelLabel",  "channelCombo", "mixLabel",     "mixEdit",
                               "receptionHelp", "patternLabel", "patternCombo", "patternHelp"};
    recepting->click();
    for (const char* name : reception) {
        QVERIFY2(!dialog.findChild<QWidget*>(name)->isVisible(), name);
    }
    recepting->click();
    for (const char* name : reception) {
        QVERIFY2(dialog.findChild<QWidget*>(name)->isVisible(), name);
    }
    recepting->click();
    QCOMPARE(dialog.Wall().recepting, 1);
    QVERIFY(kvtest::PressOk(dialog));
    QCOMPARE(dialog.Wall().recepting, 0);
}

void PropertyDialogsTest::hiddenInvalidMixStillRefusesOk() {
    ScriptedPlatform platform;
    kelvara::TWallDialog dialog(nullptr, platform);
    dialog.SetWall(kWall, kMaterials);
    dialog.show();
    Control<QLineEdit>(dialog, "mixEdit")->setText("2");
    Control<QCheckBox>(dialog, "receptingCheck")->click();
    QVERIFY(!kvtest::PressOk(dialog));
    QCOMPARE(platform.shown.size(), 1);
    QCOMPARE(platform.shown[0].text, "Invalid mix value specified! Mix must be a number from 0.0 to 1.0.");
    QVERIFY(dialog.Wall() == kWall);
    // Cancel still leaves.
    QTest::mouseClick(Control<QPushButton>(dialog, "cancelButton"), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
}

// Cancel, Escape and the close box leave the dialog with nothing stored, whatever the fields hold; Enter is OK.
void PropertyDialogsTest::onlyOkKeepsTheChanges_data() {
    QTest::addColumn<int>("how");
    QTest::addColumn<QString>("power");
    QTest::addColumn<bool>("kept");
    enum { kCancelButton, kEscape, kCloseBox, kEnter };
    QTest::newRow("Cancel") << int(kCancelButton) << "0.125" << false;
    QTest::newRow("Cancel with an invalid field") << int(kCancelButton) << "x" << false;
    QTest::newRow("Escape") << int(kEscape) << "0.125" << false;
    QTest::newRow("close box") << int(kCloseBox) << "x" << false;
    QTest::newRow("Enter") << int(kEnter) << "0.125" << true;
}
void PropertyDialogsTest::onlyOkKeepsTheChanges() {
    QFETCH(int, how);
    QFETCH(QString, power);
    QFETCH(bool, kept);
    ScriptedPlatform platform;
    QWidget mainWindow;
    kelvara::TEditorDialogs dialogs(platform);
    dialogs.Attach(&mainWindow);
    QTimer::singleShot(0, [&] {
        QWidget* modal = ShownDialog();
        auto* edit = Control<QLineEdit>(*modal, "powerEdit");
        edit->setText(power);
        switch (how) {
            case 0:
                QTest::mouseClick(Control<QPushButton>(*modal, "cancelButton"), Qt::LeftButton);
                break;
            case 1:
                QTest::keyClick(edit, Qt::Key_Escape);
                break;
            case 2:
                modal->close();
                break;
            default:
                QTest::keyClick(edit, Qt::Key_Return);
                break;
        }
    });
    const std::optional<TEmitterProperties> edited = dialogs.EditEmitter(kEmitter, kGroups);
    QVERIFY(platform.shown.isEmpty());
    QCOMPARE(edited.has_value(), kept);
    if (kept) {
        QCOMPARE(edited->power, 0.125);
    }
    QVERIFY(ShownDialog() == nullptr);
}

void PropertyDialogsTest::emitterDialogShowsTheEmitter() {
    ScriptedPlatform platform;
    kelvara::TEmitterDialog dialog(nullptr, platform);
    dialog.SetEmitter(kEmitter, kGroups);
    dialog.show();
    QCOMPARE(dialog.windowTitle(), "Emitter's Properties");
    QCOMPARE(Control<QLineEdit>(dialog, "rayCountEdit")->text(), "2500");
    QCOMPARE(Control<QLineEdit>(dialog, "powerEdit")->text(), "0.5");
    QVERIFY(!Control<QCheckBox>(dialog, "randomEmitCheck")->isChecked());
    QVERIFY(Control<QCheckBox>(dialog, "globalRaysCheck")->isChecked());
    const auto* group = Control<QComboBox>(dialog, "groupCombo");
    QCOMPARE(Items(*group), QStringList({"Default=0", "Hall=1", "Stage=3"}));
    QCOMPARE(group->currentText(), "Stage");
    QCOMPARE(Control<QLineEdit>(dialog, "angleEdit")->text(), "90");
    QCOMPARE(Control<QLineEdit>(dialog, "coneEdit")->text(), "60");
    // The group's ray count is the one used: the emitter's own waits, disabled, until the box is unticked.
    QVERIFY(!Control<QLineEdit>(dialog, "rayCountEdit")->isEnabled());
    QCOMPARE(dialog.focusWidget(), Control<QLineEdit>(dialog, "powerEdit"));
    Control<QCheckBox>(dialog, "globalRaysCheck")->setChecked(false);
    QVERIFY(Control<QLineEdit>(dialog, "rayCountEdit")->isEnabled());
    QVERIFY(kvtest::TakeScreenshot(dialog, "emitter_dialog"));
}

void PropertyDialogsTest::emitterBoundaries_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    const char* power = "powerEdit";
    const char* rays = "rayCountEdit";
    QTest::newRow("power 0") << power << "0" << true;
    QTest::newRow("power 1") << power << "1" << true;
    QTest::newRow("power 1.0000001") << power << "1.0000001" << false;
    QTest::newRow("power -0.1") << power << "-0.1" << false;
    QTest::newRow("power 0,5") << power << "0,5" << false;
    QTest::newRow("rays 9") << rays << "9" << false;
    QTest::newRow("rays 10") << rays << "10" << true;
    QTest::newRow("rays 1000000") << rays << "1000000" << true;
    QTest::newRow("rays 1000001") << rays << "1000001" << false;
    QTest::newRow("rays with a fraction") << rays << "100.0" << false;
    QTest::newRow("rays with an exponent") << rays << "1e3" << false;
    QTest::newRow("rays beyond 64 bits") << rays << "99999999999999999999" << false;
}

void PropertyDialogsTest::emitterBoundaries() {
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    ScriptedPlatform platform;
    kelvara::TEmitterDialog dialog(nullptr, platform);
    dialog.SetEmitter(kEmitter, kGroups);
    dialog.show();
    const bool power = field == "powerEdit";
    // The emitter's own ray count is typed with the group's setting unticked, which enables the field.
    Control<QCheckBox>(dialog, "globalRaysCheck")->setChecked(power);
    const QString refusal = power ? "Invalid power value specified! Power must be a number from 0.0 to 1.0."
                                  : "Invalid ray count specified! Ray Count must be a whole number from 10 to 1000000.";
    TypeAndClose(dialog, platform, qPrintable(field), typed, dialog.Emitter(), accepted ? QString() : refusal);
    if (accepted) {
        QCOMPARE(power ? dialog.Emitter().power : dialog.Emitter().rayCount, typed.toDouble());
    }
}

void PropertyDialogsTest::powerIsCheckedBeforeRayCount() {
    ScriptedPlatform platform;
    kelvara::TEmitterDialog dialog(nullptr, platform);
    dialog.SetEmitter(kEmitter, kGroups);
    dialog.show();
    Control<QLineEdit>(dialog, "rayCountEdit")->setText("5");
    Control<QLineEdit>(dialog, "powerEdit")->setText("2");
    QVERIFY(!kvtest::PressOk(dialog));
    QCOMPARE(platform.shown.size(), 1);
    QCOMPARE(platform.shown[0].text, "Invalid power value specified! Power must be a number from 0.0 to 1.0.");
    QCOMPARE(dialog.focusWidget(), Control<QLineEdit>(dialog, "powerEdit"));
}

void PropertyDialogsTest::emitterStoresRayCountAlsoWithGlobalSetting() {
    ScriptedPlatform platform;
    kelvara::TEmitterDialog dialog(nullptr, platform);
    dialog.SetEmitter(kEmitter, kGroups);
    dialog.show();
    Control<QLineEdit>(dialog, "rayCountEdit")->setText("777");
    Control<QCheckBox>(dialog, "randomEmitCheck")->setChecked(true);
    Control<QComboBox>(dialog, "groupCombo")->setCurrentText("Hall");
    QVERIFY(kvtest::PressOk(dialog));
    // The angle and cone left as shown keep their exact values.
    QCOMPARE(dialog.Emitter(), (TEmitterProperties{777, 1, 1, 0.5, 1, std::numbers::pi / 2, std::numbers::pi / 3}));
}

void PropertyDialogsTest::emitterAngleAndConeAreTypedInDegrees() {
    struct Case {
        const char* angle;
        const char* cone;
        double angleRadians;  // NaN: refused
        double coneRadians;
    };
    const double refused = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"45", "30", std::numbers::pi / 4, std::numbers::pi / 6},
        {"0", "360", 0.0, 2 * std::numbers::pi},
        {"360", "0", 2 * std::numbers::pi, 0.0},
        {"361", "30", refused, 0.0},
        {"-1", "30", refused, 0.0},
        {"45", "360.5", 0.0, refused},
        {"north", "30", refused, 0.0},
    };
    for (const Case& c : cases) {
        ScriptedPlatform platform;
        kelvara::TEmitterDialog dialog(nullptr, platform);
        dialog.SetEmitter(kEmitter, kGroups);
        dialog.show();
        Control<QLineEdit>(dialog, "angleEdit")->setText(c.angle);
        Control<QLineEdit>(dialog, "coneEdit")->setText(c.cone);
        const bool accepted = !std::isnan(c.angleRadians) && !std::isnan(c.coneRadians);
        QCOMPARE(kvtest::PressOk(dialog), accepted);
        if (accepted) {
            QCOMPARE(dialog.Emitter().angle, c.angleRadians);
            QCOMPARE(dialog.Emitter().cone, c.coneRadians);
        } else {
            QCOMPARE(platform.shown.size(), 1);
            QVERIFY2(platform.shown[0].text.contains("degrees from 0 to 360"), qPrintable(platform.shown[0].text));
        }
    }
}

void PropertyDialogsTest::groupNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("refusal");  // empty when accepted
    QTest::newRow("new name") << "Hall"
                              << "Balcony"
                              << "";
    QTest::newRow("own name in another case") << "Hall"
                                              << "HALL"
                                              << "";
    QTest::newRow("only blanks") << "Hall"
                                 << "   "
                                 << "";
    QTest::newRow("another group's name in another case") << "Hall"
                                                          << "stage"
                                                          << "Duplicate group name!";
    QTest::newRow("default group's name") << "Stage"
                                          << "** default **"
                                          << "Duplicate group name!";
    QTest::newRow("empty") << "Stage"
                           << ""
                           << "Group name cannot be empty!";
}

void PropertyDialogsTest::groupNames() {
    QFETCH(QString, name);
    QFETCH(QString, typed);
    QFETCH(QString, refusal);
    std::vector<std::string> others;
    for (const TNamedSlot& group : kGroups) {
        if (group.name != name.toStdString()) {
            others.push_back(group.name);
        }
    }
    ScriptedPlatform platform;
    kelvara::TGroupDialog dialog(nullptr, platform);
    dialog.SetGroup(name.toStdString(), others);
    dialog.show();
    TypeAndClose(dialog, platform, "nameEdit", typed, dialog.Name(), refusal);
    if (refusal.isEmpty()) {
        QCOMPARE(dialog.Name(), typed.toStdString());
    }
}

void PropertyDialogsTest::defaultGroupNameIsReadOnly() {
    ScriptedPlatform platform;
    kelvara::TGroupDialog dialog(nullptr, platform);
    dialog.SetGroup("Stage", {"** Default **", "Hall"});
    dialog.show();
    QVERIFY(!Control<QLineEdit>(dialog, "nameEdit")->isReadOnly());
    QVERIFY(!Control<QLabel>(dialog, "defaultGroupNote")->isVisible());
    QVERIFY(kvtest::PressOk(dialog));

    dialog.SetGroup(KV_DEFAULT_GROUP_NAME, {"Hall", "Stage"});
    dialog.show();
    QCOMPARE(dialog.windowTitle(), "Group Editor");
    const auto* name = Control<QLineEdit>(dialog, "nameEdit");
    QCOMPARE(name->text(), KV_DEFAULT_GROUP_NAME);
    QVERIFY(name->isReadOnly());
    QVERIFY(Control<QLabel>(dialog, "defaultGroupNote")->isVisible());
    QCOMPARE(name->maxLength(), 64);
    QVERIFY(kvtest::TakeScreenshot(dialog, "group_dialog_default"));
    QVERIFY(kvtest::PressOk(dialog));
    QCOMPARE(dialog.Name(), std::string(KV_DEFAULT_GROUP_NAME));
}

void PropertyDialogsTest::eachEditRunsItsDialogModally_data() {
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("caption");
    QTest::newRow("wall") << 0 << "Wall's Properties";
    QTest::newRow("emitter") << 1 << "Emitter's Properties";
    QTest::newRow("group") << 2 << "Group Editor";
    QTest::newRow("material") << 3 << "Material Editor";
    QTest::newRow("options") << 4 << "Options";
}

// Closed with the close box, each dialog returns nothing, so no step enters the history.
void PropertyDialogsTest::eachEditRunsItsDialogModally() {
    QFETCH(int, which);
    QFETCH(QString, caption);
    ScriptedPlatform platform;
    QWidget mainWindow;
    kelvara::TEditorDialogs dialogs(platform);
    dialogs.Attach(&mainWindow);
    for (const QDialog* dialog : mainWindow.findChildren<QDialog*>()) {
        QVERIFY(!dialog->isVisible());
    }
    QString shownCaption;
    QTimer::singleShot(0, [&shownCaption] {
        QWidget* modal = ShownDialog();
        if (modal != nullptr) {
            shownCaption = modal->windowTitle();
            modal->close();
        }
    });
    TDesignRecord design;
    kv::MakeNewDesign(design);
    kelvara::TMaterialProperties brick = design.materials[0];  // values the editor's sliders show exactly
    kv::SetTextField(brick.name, "Brick");
    brick.reflectionCone = M_PI / 4;
    brick.sustain = 1.0;
    bool returned = true;
    switch (which) {
        case 0:
            returned = dialogs.EditWall(kWall, kMaterials).has_value();
            break;
        case 1:
            returned = dialogs.EditEmitter(kEmitter, kGroups).has_value();
            break;
        case 2:
            returned = dialogs.EditGroup("Hall", {"** Default **"}).has_value();
            break;
        case 3:
            returned = dialogs.EditMaterial(brick, {"** AIR **"}).has_value();
            break;
        default:
            returned = dialogs.EditOptions(kelvara::OptionsOf(design)).has_value();
            break;
    }
    QCOMPARE(shownCaption, caption);
    QVERIFY(!returned);
    QCOMPARE(mainWindow.findChildren<QDialog*>().size(), 5);
}

void PropertyDialogsTest::editReturnsOnlyAfterAValidClose() {
    ScriptedPlatform platform;
    QWidget mainWindow;
    kelvara::TEditorDialogs dialogs(platform);
    dialogs.Attach(&mainWindow);
    bool refusedWhileRunning = false;
    QTimer::singleShot(0, [&] {
        QWidget* modal = ShownDialog();
        auto* name = Control<QLineEdit>(*modal, "nameEdit");
        name->setText("");
        refusedWhileRunning = !kvtest::PressOk(*modal) && modal->isVisible();
        name->setText("Foyer");
        kvtest::PressOk(*modal);
    });
    const std::optional<std::string> name = dialogs.EditGroup("Stage", {"** Default **", "Hall"});
    QVERIFY(refusedWhileRunning);
    QCOMPARE(platform.shown.size(), 1);
    QCOMPARE(platform.shown[0].text, "Group name cannot be empty!");
    QCOMPARE(name, std::optional<std::string>("Foyer"));
}

QTEST_MAIN(PropertyDialogsTest)
#include "property_dialogs_test.moc"
