// The main window: its controls, the file commands with their dialogs and remembered folders, the title and the
// question that guard unsaved work, undo and redo with their shortcuts, generation with the progress window, the
// notes window, and a screenshot with an example design.
#include "windows/main_window.h"

#include "analysis/reflectogram.h"
#include "design/design_json.h"
#include "document/slider_steps.h"
#include "platform/desktop_platform.h"
#include "platform/remembered_folders.h"
#include "support/editor_fakes.h"
#include "support/sample_design.h"
#include "support/temp_dir.h"
#include "windows/canvas_widget.h"
#include "windows/check_panel.h"
#include "windows/design_files.h"
#include "windows/progress_window.h"
#include "windows/user_messages.h"

#include "kv/design_record.hpp"
#include "kv/kv.h"

#include <QCheckBox>
#include <QDir>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include <filesystem>
#include <functional>
#include <tuple>

using kvtest::ScriptedPlatform;
using SaveChoice = kelvara::TPlatform::SaveChoice;

namespace {

constexpr const char* kDash = " \u2014 Kelvara";

struct Window {
    ScriptedPlatform platform;
    kvtest::ScriptedDialogs dialogs;
    kelvara::TMainWindow form;

    // `rememberedDesignFolder`: what the platform remembers from an earlier run.
    explicit Window(const QString& designFile = {}, const QString& rememberedDesignFolder = {})
        : platform(Remembering(rememberedDesignFolder)), form(dialogs, platform, designFile) {
        form.show();
    }

    template <typename T = QWidget>
    T* Find(const char* name) const {
        T* child = form.findChild<T*>(name);
        if (child == nullptr) {
            qFatal("no control %s", name);
        }
        return child;
    }
    QString Text(const char* name) const {
        if (auto* label = form.findChild<QLabel*>(name)) {
            return label->text();
        }
        if (auto* edit = form.findChild<QLineEdit*>(name)) {
            return edit->text();
        }
        return Find<QAbstractButton>(name)->text();
    }
    void Press(const char* button) { QTest::mouseClick(Find<QPushButton>(button), Qt::LeftButton); }
    // Presses Generate and waits until the render and what it shows have finished: the controls come back.
    void Generate() {
        Trigger("generateAction");
        QVERIFY(QTest::qWaitFor([this] { return Find<QAction>("generateAction")->isEnabled(); }, 120000));
    }
    void Trigger(const char* action) { Find<QAction>(action)->trigger(); }
    kelvara::TDesignDocument& Document() { return form.Document(); }
    const TDesignRecord& Design() { return form.Document().Record(); }
    QListWidget* Groups() const { return Find<QListWidget>("groupList"); }
    const kelvara::TPlatform::TFileRequest& FileDialog(int index) const {
        return platform.fileDialogs.at(index).request;
    }

  private:
    static ScriptedPlatform Remembering(const QString& designFolder) {
        ScriptedPlatform platform;
        if (!designFolder.isEmpty()) {
            platform.folders[kelvara::kDesignFolder] = designFolder;
        }
        return platform;
    }
};

// A design that renders in a blink; `rays` per emitter.
TDesignRecord QuickDesign(int32_t rays) {
    TDesignRecord design = kvtest::QuickDesign(rays, 0.05);
    design.scale = 1.0;
    return design;
}

// `design` with a second ticked group "B" that has no emitter.
TDesignRecord WithEmptyGroupB(TDesignRecord design) {
    design.groups[1].used = 1;
    design.groups[1].ticked = 1;
    kv::SetTextField(design.groups[1].name, "B");
    return design;
}

void Save(const TDesignRecord& design, const std::string& fileName) {
    TErrorRecord error{};
    KV_saveSetup(fileName.c_str(), &design, &error);
    QVERIFY(error.failed == 0);
}

TDesignRecord Load(const std::string& fileName) {
    TDesignRecord design{};
    TErrorRecord error{};
    KV_loadSetup(fileName.c_str(), &design, &error);
    return design;
}

QString Folder(const kvtest::TempDir& dir) { return QString::fromStdString(dir.Path().string()) + "/"; }

// Runs `action` on the modal window of type T as soon as the event loop runs.
template <typename T>
void WhenShown(std::function<void(T*)> action) {
    QTimer::singleShot(0, [action] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* window = qobject_cast<T*>(widget); window != nullptr && window->isVisible()) {
                action(window);
                return;
            }
        }
        QFAIL("the window did not open");
    });
}

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { QApplication::setApplicationName("Kelvara"); }

    void showsTheControlsOfANewDesign() {
        Window window;
        QCOMPARE(window.form.windowTitle(), QString("Untitled") + kDash);
        // The panel's layout keeps every control whole and inside it, whatever the font.
        const QWidget* controls = window.Find("controls");
        for (const QWidget* control : controls->findChildren<QWidget*>()) {
            const QRect inPanel(control->mapTo(controls, QPoint(0, 0)), control->size());
            QVERIFY2(!control->isVisible() || controls->rect().contains(inPanel), qPrintable(control->objectName()));
        }
        const std::pair<const char*, const char*> texts[] = {
            {"addMaterialButton", "Add"},
            {"editMaterialButton", "Edit"},
            {"removeMaterialButton", "Remove"},
            {"designNameLabel", "Impulse design name:"},
            {"notesButton", "Notes"},
            {"authorLabel", "Impulse design author:"},
            {"outputNameLabel", "Output WAV filename:"},
            {"resetOutputNameButton", "Reset"},
            {"raysLabel", "Rays per emitter:"},
            {"raysValue", "10000"},
            {"scaleLabel", "Scale (m per unit):"},
            {"scaleEdit", "1"},
            {"gridButton", "Grid"},
        };
        for (const auto& [name, text] : texts) {
            QCOMPARE(window.Text(name), QString(text));
        }
        // Commands are in the menus and the tool bar alone, each tool button with an icon and its text.
        for (const char* name : {"generateButton", "loadButton", "saveButton", "newButton", "optionsButton",
                                 "aboutButton", "canvasHelp", "generateHint", "raysHelp", "scaleHelp"}) {
            QVERIFY2(window.form.findChild<QWidget*>(name) == nullptr, name);
        }
        const auto* toolBar = window.Find<QToolBar>("toolBar");
        QCOMPARE(toolBar->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
        for (QAction* action : toolBar->actions()) {
            QVERIFY2(action->isSeparator() || !action->icon().isNull(), qPrintable(action->text()));
        }
        for (const char* name : {"newAction", "openAction", "saveAction", "selectTool", "wallTool", "emitterTool",
                                 "splitTool", "generateAction", "analyzeAction", "checkAction"}) {
            QVERIFY2(toolBar->actions().contains(window.Find<QAction>(name)), name);
        }
        // A plastered wall is chosen for new walls; the air, which rays pass, stays in the list for transparent
        // walls. Neither is used yet, so the plaster can be removed.
        QCOMPARE(window.Find<QListWidget>("materialList")->item(0)->text(), QString("Air"));
        QCOMPARE(window.Find<QListWidget>("materialList")->item(1)->text(), QString("Plaster"));
        for (const char* name : {"editMaterialButton", "removeMaterialButton"}) {
            QVERIFY2(window.Find<QPushButton>(name)->isEnabled(), name);
        }
        for (const char* name : {"editGroupButton", "removeGroupButton"}) {
            QVERIFY2(!window.Find<QPushButton>(name)->isEnabled(), name);
        }
        // Draw Walls says which material its walls are made of.
        window.Trigger("wallTool");
        QCOMPARE(window.form.statusBar()->currentMessage().left(76),
                 QString("Draw Walls: new walls are made of Plaster, the material selected in the list"));
        QCOMPARE(window.Find<QLineEdit>("designNameEdit")->maxLength(), 64);
        QCOMPARE(window.Find<QSlider>("raysSlider")->maximum(), 1000000);
        QCOMPARE(window.Find<QSlider>("scaleSlider")->minimum(), 1);
        QCOMPARE(window.Find<QSlider>("scaleSlider")->value(), 213);
        const QWidget* canvas = window.Find("canvas");
        QVERIFY(canvas->width() >= 483 && canvas->height() >= 483);
        QCOMPARE(window.Groups()->item(0)->text(), QString("Default"));
        QCOMPARE(window.Groups()->item(0)->checkState(), Qt::Checked);
        QCOMPARE(window.Find<QAction>("undoAction")->text(), QString("Undo"));
        QVERIFY(!window.Find<QAction>("undoAction")->isEnabled());
    }

    void slidersAndNameFieldsEditTheDesign() {
        Window window;
        // The slider spans what the field takes.
        window.Find<QSlider>("scaleSlider")->setValue(500);
        QCOMPARE(window.Design().scale, 30.0);
        QCOMPARE(window.Text("scaleEdit"), QString("30"));
        window.Find<QSlider>("raysSlider")->setValue(0);
        QCOMPARE(window.Design().globalRays, 100);
        QCOMPARE(window.Text("raysValue"), QString("100"));
        QTest::keyClicks(window.Find("designNameEdit"), "Hall");
        QTest::keyClicks(window.Find("authorEdit"), "Ann");
        QCOMPARE(std::string(window.Design().designName), std::string("Hall"));
        QCOMPARE(std::string(window.Design().designAuthor), std::string("Ann"));
        // One step per field, named in the Edit menu; undo shows the old values again.
        QCOMPARE(window.Document().History().count(), 4);
        QCOMPARE(window.Find<QAction>("undoAction")->text(), QString("Undo Change author"));
        window.Trigger("undoAction");
        window.Trigger("undoAction");
        window.Trigger("undoAction");
        QCOMPARE(window.Text("designNameEdit"), QString());
        QCOMPARE(window.Text("raysValue"), QString("10000"));
        QCOMPARE(window.Find<QSlider>("raysSlider")->value(), kelvara::RaysSliderPosition(10000));
        window.Trigger("undoAction");
        QCOMPARE(window.Find<QSlider>("scaleSlider")->value(), 213);
        QCOMPARE(window.Text("scaleEdit"), QString("1"));
        QCOMPARE(window.Find<QAction>("redoAction")->text(), QString("Redo Change scale"));
        QCOMPARE(window.form.windowTitle(), QString("Untitled") + kDash);
    }

    void titleMarksUnsavedChangesAndShortcutsUndoThem() {
        kvtest::TempDir dir;
        Save(QuickDesign(100), dir.File("chapel.kvd"));
        Window window(QString::fromStdString(dir.File("chapel.kvd")));
        window.form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window.form));
        QCOMPARE(window.form.windowTitle(), QString("chapel.kvd") + kDash);
        auto* name = window.Find<QLineEdit>("designNameEdit");
        name->setFocus();
        name->end(false);
        QTest::keyClicks(name, "s");
        QCOMPARE(window.form.windowTitle(), QString("chapel.kvd*") + kDash);
        // In the name field too, Ctrl+Z undoes the design.
        QTest::keyClick(name, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(std::string(window.Design().designName), std::string("Test room"));
        QCOMPARE(name->text(), QString("Test room"));
        QCOMPARE(window.form.windowTitle(), QString("chapel.kvd") + kDash);
        QTest::keyClick(&window.form, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(name->text(), QString("Test rooms"));
        QTest::keyClick(&window.form, Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(&window.form, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(std::string(window.Design().designName), std::string("Test rooms"));
        QCOMPARE(window.form.windowTitle(), QString("chapel.kvd*") + kDash);

        // Ctrl+S writes the design's own file without asking.
        QTest::keyClick(&window.form, Qt::Key_S, Qt::ControlModifier);
        QVERIFY(window.platform.fileDialogs.isEmpty());
        QCOMPARE(window.form.windowTitle(), QString("chapel.kvd") + kDash);
        QCOMPARE(std::string(Load(dir.File("chapel.kvd")).designName), std::string("Test rooms"));
        // Back to before the save is unsaved again.
        QTest::keyClick(&window.form, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(window.form.windowTitle(), QString("chapel.kvd*") + kDash);

        // Ctrl+O and Ctrl+N run Load and New (here both stopped at the save question).
        QTest::keyClick(&window.form, Qt::Key_O, Qt::ControlModifier);
        QTest::keyClick(&window.form, Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(window.platform.asked,
                 QStringList({"Kelvara: Save changes to chapel.kvd?", "Kelvara: Save changes to chapel.kvd?"}));
    }

    void saveAsAsksForANameAndTheDesignKeepsIt() {
        kvtest::TempDir dir;
        Window window;
        QTest::keyClicks(window.Find("designNameEdit"), "Nave");
        window.Trigger("saveAction");  // no file yet: Save asks like Save As, and is cancelled
        QCOMPARE(window.platform.fileDialogs.size(), 1);
        QCOMPARE(window.form.windowTitle(), QString("Untitled*") + kDash);

        window.platform.files << QString::fromStdString(dir.File("nave.kvd"));
        window.Trigger("saveAsAction");
        QCOMPARE(window.form.windowTitle(), QString("nave.kvd") + kDash);
        QTest::keyClicks(window.Find("authorEdit"), "Ann");
        window.Trigger("saveAction");
        QCOMPARE(window.platform.fileDialogs.size(), 2);
        QCOMPARE(std::string(Load(dir.File("nave.kvd")).designAuthor), std::string("Ann"));

        window.platform.files << QString::fromStdString(dir.File("copy.kvd"));
        window.Trigger("saveAsAction");
        QCOMPARE(window.platform.fileDialogs.size(), 3);
        QCOMPARE(window.FileDialog(2).proposedName, QString("nave.kvd"));  // the file's name, not the title
        QCOMPARE(window.FileDialog(2).folder, Folder(dir));
        QVERIFY(std::filesystem::exists(dir.File("copy.kvd")));
        QCOMPARE(window.form.windowTitle(), QString("copy.kvd") + kDash);
    }

    // New, Load and closing the window with unsaved changes: Cancel keeps everything, Discard goes on, Save goes on
    // only when the design was written.
    void unsavedChangesAreOfferedForSaving_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("choice");
        QTest::addColumn<QString>("saveAnswer");  // the Save As dialog's answer: a file name, "bad" or cancel
        QTest::addColumn<bool>("goesOn");
        for (const char* command : {"new", "load", "close"}) {
            const QString name(command);
            QTest::newRow(qPrintable(name + ", cancel")) << name << int(SaveChoice::Cancel) << "" << false;
            QTest::newRow(qPrintable(name + ", discard")) << name << int(SaveChoice::Discard) << "" << true;
            QTest::newRow(qPrintable(name + ", save")) << name << int(SaveChoice::Save) << "saved.kvd" << true;
            QTest::newRow(qPrintable(name + ", save cancelled")) << name << int(SaveChoice::Save) << "" << false;
            QTest::newRow(qPrintable(name + ", save failed")) << name << int(SaveChoice::Save) << "bad" << false;
        }
    }
    void unsavedChangesAreOfferedForSaving() {
        QFETCH(QString, command);
        QFETCH(int, choice);
        QFETCH(QString, saveAnswer);
        QFETCH(bool, goesOn);
        kvtest::TempDir dir;
        const QString other = QString::fromStdString(dir.File("other.kvd"));
        TDesignRecord otherDesign = QuickDesign(100);
        kv::SetTextField(otherDesign.designName, "Other");
        Save(otherDesign, other.toStdString());
        Window window;
        QTest::keyClicks(window.Find("designNameEdit"), "Mine");
        window.platform.saveChoice = SaveChoice(choice);
        window.platform.answer = true;
        if (choice == int(SaveChoice::Save)) {
            window.platform.files << (saveAnswer.isEmpty() ? QString()
                                                           : QString::fromStdString(dir.File(
                                                                 saveAnswer == "bad" ? "no/such/x.kvd" : "saved.kvd")));
        }
        if (saveAnswer == "bad") {
            window.platform.files << QString();  // the Save As offered after the failure is cancelled
        }
        window.platform.files << other;  // the load command's file

        bool closed = false;
        if (command == "new") {
            window.Trigger("newAction");
        } else if (command == "load") {
            window.Trigger("openAction");
        } else {
            closed = window.form.close();
        }
        QCOMPARE(window.platform.asked, QStringList{"Kelvara: Save changes to Untitled?"});
        const bool saved = choice == int(SaveChoice::Save) && saveAnswer == "saved.kvd";
        QCOMPARE(std::filesystem::exists(dir.File("saved.kvd")), saved);
        if (saved) {
            QCOMPARE(std::string(Load(dir.File("saved.kvd")).designName), std::string("Mine"));
        }
        QCOMPARE(window.platform.shown.size(), saveAnswer == "bad" ? 1 : 0);  // the failed save's message
        QCOMPARE(closed, command == "close" && goesOn);
        QCOMPARE(window.form.isVisible(), !closed);
        const std::string name = window.Design().designName;
        if (!goesOn) {
            QCOMPARE(name, std::string("Mine"));
            QVERIFY(window.Document().IsModified());
            QCOMPARE(window.form.windowTitle(), QString("Untitled*") + kDash);
        } else if (command == "new") {
            QCOMPARE(name, std::string());
            QVERIFY(!window.Document().IsModified());
            QCOMPARE(window.form.windowTitle(), QString("Untitled") + kDash);
        } else if (command == "load") {
            QCOMPARE(name, std::string("Other"));
            QCOMPARE(window.form.windowTitle(), QString("other.kvd") + kDash);
        }
    }

    void withoutChangesNewStillAsksAndLoadAndCloseDoNot() {
        kvtest::TempDir dir;
        TDesignRecord design = QuickDesign(100);
        Save(design, dir.File("hall.kvd"));
        Window window(QString::fromStdString(dir.File("hall.kvd")));
        window.platform.answer = false;
        window.Trigger("newAction");
        QCOMPARE(window.platform.asked, QStringList{"New design: Are you sure?"});
        QCOMPARE(std::string(window.Design().designName), std::string("Test room"));
        window.platform.answer = true;
        window.Trigger("newAction");
        QCOMPARE(window.Text("designNameEdit"), QString());
        QCOMPARE(window.Design().designName[0], '\0');
        QCOMPARE(window.Document().History().count(), 0);

        window.platform.files << QString::fromStdString(dir.File("hall.kvd"));
        window.Trigger("openAction");
        QVERIFY(window.form.close());
        QCOMPARE(window.platform.asked.size(), 2);
    }

    void loadShowsTheDesignAndRemembersItsFolder() {
        kvtest::TempDir dir;
        TDesignRecord design = QuickDesign(50);
        kv::SetTextField(design.designName, "Chapel");
        Save(design, dir.File("chapel.kvd"));
        Window window;
        QTest::keyClicks(window.Find("outputNameEdit"), "old.wav");
        window.Trigger("openAction");  // cancelled: the program's own folder, nothing changes
        QCOMPARE(window.FileDialog(0).folder, QCoreApplication::applicationDirPath() + "/");
        QCOMPARE(window.Text("outputNameEdit"), QString("old.wav"));

        window.platform.files << QString::fromStdString(dir.File("chapel.kvd"));
        window.Trigger("openAction");
        QCOMPARE(window.platform.fileDialogs.at(1).kind, ScriptedPlatform::Kind::Open);
        const kelvara::TPlatform::TFileRequest& open = window.FileDialog(1);
        QCOMPARE(open.title, QString("Select impulse design file"));
        QCOMPARE(open.filter, QString("Kelvara Designs (*.kvd)"));
        QCOMPARE(open.defaultSuffix, QString("kvd"));
        QCOMPARE(window.Text("designNameEdit"), QString("Chapel"));
        QCOMPARE(window.Text("outputNameEdit"), QString());
        QCOMPARE(window.Text("scaleEdit"), QString("1"));
        QCOMPARE(window.Text("raysValue"), QString("50"));
        QCOMPARE(window.Find<QListWidget>("materialList")->count(), 2);
        QCOMPARE(window.Design().materials[1].useCount, 4);
        QCOMPARE(window.platform.folders.value(kelvara::kDesignFolder), Folder(dir));

        // A broken file: the message, the design unchanged, and the folder still remembered.
        kvtest::TempDir other;
        kvtest::WriteAll(other.File("broken.kvd"), {'K', 'V', 'D', '5', 1, 2, 3});
        window.platform.files << QString::fromStdString(other.File("broken.kvd"));
        window.Trigger("openAction");
        QCOMPARE(window.FileDialog(2).folder, Folder(dir));
        QCOMPARE(window.platform.shown.size(), 1);
        QCOMPARE(window.platform.shown[0].text,
                 QString::fromStdString(other.File("broken.kvd")) +
                     " is damaged: it ends before the design does. Open a copy saved before it was damaged.");
        QVERIFY(!window.platform.shown[0].details.isEmpty());  // the engine's words
        QCOMPARE(window.Text("designNameEdit"), QString("Chapel"));
        QCOMPARE(window.form.windowTitle(), QString("chapel.kvd") + kDash);
        QCOMPARE(window.platform.folders.value(kelvara::kDesignFolder), Folder(other));

        // The save dialog proposes the design's file name in the folder of the last file chosen.
        window.Trigger("saveAsAction");
        QCOMPARE(window.platform.fileDialogs.at(3).kind, ScriptedPlatform::Kind::Save);
        const kelvara::TPlatform::TFileRequest& save = window.FileDialog(3);
        QCOMPARE(save.title, QString("Select filename to save impulse design to"));
        QCOMPARE(save.proposedName, QString("chapel.kvd"));
        QCOMPARE(save.folder, Folder(other));
    }

    void startsWithTheDesignNamedOnTheCommandLine() {
        kvtest::TempDir dir;
        TDesignRecord design = QuickDesign(1000);
        kv::SetTextField(design.designName, "Crypt");
        Save(design, dir.File("crypt.kvd"));
        {
            Window window(QString::fromStdString(dir.File("crypt.kvd")));
            QCOMPARE(window.Text("designNameEdit"), QString("Crypt"));
            QCOMPARE(window.form.windowTitle(), QString("crypt.kvd") + kDash);
            window.Trigger("openAction");
            QCOMPARE(window.FileDialog(0).folder, Folder(dir));
            QCOMPARE(window.FileDialog(0).proposedName, QString("crypt.kvd"));
            window.Trigger("saveAsAction");
            QCOMPARE(window.FileDialog(1).folder, Folder(dir));
        }
        // A remembered design folder is where the next run's save dialog starts.
        Window window(QString::fromStdString(dir.File("crypt.kvd")), "/remembered/designs/");
        window.Trigger("saveAsAction");
        QCOMPARE(window.FileDialog(0).folder, QString("/remembered/designs/"));
    }

    void saveStoresTicksAndTheExactScale() {
        kvtest::TempDir dir;
        Window window;
        QTest::keyClicks(window.Find("designNameEdit"), "Nave");
        window.Groups()->item(0)->setCheckState(Qt::Unchecked);
        QCOMPARE(window.Document().History().undoText(), QString("Untick group"));
        window.platform.files << QString::fromStdString(dir.File("nave.kvd"));
        window.Trigger("saveAction");
        QCOMPARE(window.FileDialog(0).proposedName, QString("Nave.kvd"));  // no file yet: named after the title

        const TDesignRecord saved = Load(dir.File("nave.kvd"));
        QCOMPARE(std::string(saved.designName), std::string("Nave"));
        QCOMPARE(saved.groups[0].ticked, 0);
        QCOMPARE(saved.scale, 1.0);
        // Saving remembers no folder.
        QVERIFY(!window.platform.folders.contains(kelvara::kDesignFolder));

        // A file that cannot be written is named, with what to do: Yes opens Save As again (here cancelled).
        const QString missing = QString::fromStdString(dir.File("missing/nave.kvd"));
        window.platform.files << missing;
        window.Trigger("saveAsAction");
        QCOMPARE(window.platform.shown.size(), 1);
        QCOMPARE(window.platform.shown[0].text,
                 "Cannot save to " + missing + ": its folder does not exist. Save elsewhere?");
        QVERIFY(window.platform.shown[0].details.startsWith("File open error"));
        QCOMPARE(window.platform.fileDialogs.size(), 3);
        QCOMPARE(window.form.windowTitle(), QString("nave.kvd") + kDash);
    }

    void generationAsksForTheOutputNameOnlyWhenItIsEmpty() {
        kvtest::TempDir dir;
        Window window;
        window.Document().Replace(QuickDesign(600));
        window.Generate();  // the dialog is cancelled: nothing happens
        QCOMPARE(window.platform.fileDialogs.size(), 1);
        QCOMPARE(window.FileDialog(0).title, QString("Select output WAV filename"));
        QCOMPARE(window.FileDialog(0).filter, QString("WAV files (*.wav)"));
        QCOMPARE(window.FileDialog(0).proposedName, QString("Test room"));
        QVERIFY(!window.platform.folders.contains(kelvara::kImpulseFolder));
        QVERIFY(window.form.findChild<kelvara::TProgressWindow*>() == nullptr);

        const QString output = QString::fromStdString(dir.File("room.wav"));
        window.platform.files << output;
        window.Generate();
        QCOMPARE(window.Text("outputNameEdit"), output);
        QCOMPARE(window.platform.folders.value(kelvara::kImpulseFolder), Folder(dir));
        QVERIFY(std::filesystem::exists(dir.File("room.wav")));

        std::filesystem::remove(dir.File("room.wav"));
        window.Generate();  // the name is there: no dialog
        QCOMPARE(window.platform.fileDialogs.size(), 2);
        QVERIFY(std::filesystem::exists(dir.File("room.wav")));

        window.Press("resetOutputNameButton");
        QCOMPARE(window.Text("outputNameEdit"), QString());
        window.Generate();
        QCOMPARE(window.FileDialog(2).folder, Folder(dir));
        // Generating changes nothing of the design.
        QVERIFY(!window.Document().IsModified());
    }

    // A relative output name goes beside the design; the status bar names the whole path and Open Folder shows
    // it; an impulse that exists is replaced after one question per render, or none once told not to ask.
    void outputGoesBesideTheDesignAndReplacingAsksOnce() {
        struct Case {
            const char* typed;
            const char* designFile;
            const char* otherwise;
            const char* path;
        };
        const Case cases[] = {
            {"hall.wav", "/rooms/hall.kvd", "/impulses", "/rooms/hall.wav"},
            {"out/hall.wav", "/rooms/hall.kvd", "/impulses", "/rooms/out/hall.wav"},
            {"../hall.wav", "/rooms/a/hall.kvd", "/impulses", "/rooms/hall.wav"},
            {"/abs/hall.wav", "/rooms/hall.kvd", "/impulses", "/abs/hall.wav"},
            {"hall.wav", "", "/impulses/", "/impulses/hall.wav"},
        };
        for (const Case& c : cases) {
            QCOMPARE(kelvara::OutputPath(c.typed, c.designFile, c.otherwise), QString(c.path));
        }

        kvtest::TempDir dir;
        Save(WithEmptyGroupB(QuickDesign(100)), dir.File("room.kvd"));
        Window window(QString::fromStdString(dir.File("room.kvd")));
        QTest::keyClicks(window.Find("outputNameEdit"), "room.wav");
        window.Generate();
        QVERIFY(std::filesystem::exists(dir.File("room.wav")) && std::filesystem::exists(dir.File("room_B.wav")));
        QVERIFY(window.platform.asked.isEmpty());  // nothing to replace
        QVERIFY(window.form.statusBar()->currentMessage().startsWith(
            "Wrote " + QString::fromStdString(dir.File("room.wav")) + ", "));
        window.Find<QToolButton>("openFolderButton")->click();
        QCOMPARE(window.platform.openedFolders, QStringList{Folder(dir)});
        // The analysis's file dialog starts there.
        QCOMPARE(window.platform.folders.value(kelvara::kImpulseFolder), Folder(dir));

        // Both files exist: one question for the render; No renders nothing.
        const auto written = std::filesystem::last_write_time(dir.File("room.wav"));
        window.platform.answer = false;
        window.Generate();
        QCOMPARE(window.platform.asked.size(), 1);
        QVERIFY2(window.platform.asked[0].startsWith("Kelvara: These impulses exist: "),
                 qPrintable(window.platform.asked[0]));
        QCOMPARE(std::filesystem::last_write_time(dir.File("room.wav")), written);
        // Yes with "Don't ask again" replaces them, and the next render asks nothing.
        window.platform.answer = true;
        window.platform.tickDontAskAgain = true;
        window.Generate();
        QCOMPARE(window.platform.asked.size(), 2);
        QCOMPARE(window.platform.values.value("ReplaceImpulsesWithoutAsking").toBool(), true);
        window.Generate();
        QCOMPARE(window.platform.asked.size(), 2);
    }

    // Every engine message a user can meet becomes a sentence that names the file and what to do; the engine's
    // words stay as the details.
    void engineMessagesAreSaidInTheUsersWords() {
        using kelvara::EFileTask;
        kvtest::TempDir dir;
        const QString json = QString::fromStdString(dir.File("room.json"));
        kvtest::WriteAll(dir.File("room.json"), {' ', '{', '"'});
        const QString wave = QString::fromStdString(dir.File("take.kvd"));
        kvtest::WriteAll(dir.File("take.kvd"), {'R', 'I', 'F', 'F', 0, 0});
        struct Case {
            EFileTask task;
            QString file;
            const char* engine;
            QString user;
            bool offerSaveAs;
        };
        const Case cases[] = {
            {EFileTask::OpenDesign, "bad/trunc.kvd", "Read past end of resource \"bad/trunc.kvd\"",
             "bad/trunc.kvd is damaged: it ends before the design does. Open a copy saved before it was damaged.",
             false},
            {EFileTask::OpenDesign, "short.kvd", "Design data of version KVD5 too short: 3 of 9000 bytes",
             "short.kvd is damaged: it ends before the design does. Open a copy saved before it was damaged.", false},
            {EFileTask::OpenDesign, "packed.kvd",
             "Corrupt compressed data: a match reaches 1823 bytes back from output byte 188",
             "packed.kvd is damaged: its packed design data is corrupt. Open a copy saved before it was damaged.",
             false},
            {EFileTask::OpenDesign, "gone.kvd", "Resource \"gone.kvd\" not found",
             "gone.kvd was not found: it was moved, renamed or deleted. Open it from where it is now.", false},
            {EFileTask::OpenDesign, json, "Invalid signature present in the specified file",
             json + " is not a Kelvara design (it looks like JSON: File > Import)", false},
            {EFileTask::OpenDesign, wave, "Invalid signature present in the specified file",
             wave + " is not a Kelvara design (it is a WAV file: Render > Analyze Impulse File opens it)", false},
            {EFileTask::OpenDesign, "/x/locked.kvd", "File open error (\"/x/locked.kvd\", mode 0): Permission denied",
             "Cannot open /x/locked.kvd: permission denied.", false},
            {EFileTask::SaveDesign, "/x/room.kvd", "File open error (\"/x/room.kvd\", mode 1): Permission denied",
             "Cannot save to /x/room.kvd: permission denied. Save elsewhere?", true},
            {EFileTask::SaveDesign, "/ro/room.kvd", "File write error (\"/ro/room.kvd\"): Read-only file system",
             "Cannot save to /ro/room.kvd: the disk is read-only. Save elsewhere?", true},
            {EFileTask::SaveDesign, "/full/room.kvd", "Disk full writing 4096 bytes to \"/full/room.kvd\"",
             "Cannot save to /full/room.kvd: the disk is full. Save elsewhere?", true},
            {EFileTask::WriteImpulse, "/x/out.wav", "File open error (\"/x/out.wav\", mode 1): Permission denied",
             "Cannot write the impulse /x/out.wav: permission denied. Type another output name in the panel, or "
             "Reset it to be asked.",
             false},
            {EFileTask::WriteImpulse, "/x/out.wav", "Impulse too large for a WAV file (5000000000 bytes)",
             "Could not write /x/out.wav: Impulse too large for a WAV file (5000000000 bytes)", false},
        };
        for (const Case& c : cases) {
            const kelvara::TUserMessage message = kelvara::UserMessageFor(c.task, c.file, c.engine);
            QCOMPARE(message.text, c.user);
            QCOMPARE(message.details, QString(c.engine));
            QCOMPARE(message.offerSaveAs, c.offerSaveAs);
        }

        // Opening the JSON text says so, and File > Import takes it as an unsaved design.
        TDesignRecord design = QuickDesign(100);
        kv::SetTextField(design.designName, "Imported");
        const QString text = QString::fromStdString(kelvara::ExportDesignJson(design));
        QFile file(json);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) > 0);
        file.close();
        Window window;
        window.platform.files << json << json;
        window.Trigger("openAction");
        QCOMPARE(window.platform.shown.size(), 1);
        QCOMPARE(window.platform.shown[0].text, json + " is not a Kelvara design (it looks like JSON: File > Import)");
        window.Trigger("importAction");
        QCOMPARE(window.Text("designNameEdit"), QString("Imported"));
        QCOMPARE(window.form.windowTitle(), QString("Untitled") + kDash);
        QVERIFY(window.Document().FileName().empty());
    }

    // Groups A (the default group, quick), B (a million rays) and C: a cancel while B renders stops the job.
    void cancelStopsTheWholeJob_data() {
        QTest::addColumn<bool>("closeBox");
        QTest::newRow("Cancel button") << false;
        QTest::newRow("close box") << true;
    }
    void cancelStopsTheWholeJob() {
        QFETCH(bool, closeBox);
        kvtest::TempDir dir;
        Window window;
        TDesignRecord design = QuickDesign(600);
        for (const auto& [slot, name, rays] : {std::tuple{1, "B", 1000000}, std::tuple{2, "C", 600}}) {
            design.groups[slot].used = 1;
            design.groups[slot].ticked = 1;
            kv::SetTextField(design.groups[slot].name, name);
            const int vertex = KV_MAX_VERTICES - slot;
            design.vertices[vertex] = TVertexSlot{1, -1, 1.0, 0.5 * slot};
            kvtest::AddEmitter(design, slot, vertex, slot);
            design.emitters[slot].useGlobalRays = 0;
            design.emitters[slot].rayCount = rays;
        }
        window.Document().Replace(design);
        window.Document().SetDesignName("Run");
        QTest::keyClicks(window.Find("outputNameEdit"), QString::fromStdString(dir.File("Hall.wav")));

        bool seen = false;
        WhenShown<kelvara::TProgressWindow>([&](kelvara::TProgressWindow* progress) {
            seen = true;
            QCOMPARE(progress->windowTitle(), QString("Progress"));
            QCOMPARE(progress->findChild<QLabel*>("progressLabel")->text(), QString("Generating impulse file..."));
            // The window answers while the engine renders: the reports arrive as they come.
            const auto* label = progress->findChild<QLabel*>("groupLabel");
            QVERIFY(QTest::qWaitFor(
                [&] { return label->text().startsWith("B: ") && !label->text().startsWith("B: 0 %"); }, 60000));
            QVERIFY(label->text().endsWith(" %, 2 of 3 groups"));
            QVERIFY(progress->findChild<QProgressBar*>("progressBar")->maximum() == 1000000);
            QVERIFY(!window.Find<QAction>("generateAction")->isEnabled());
            // Nothing may change the design under the engine, and the window stays.
            for (const char* action : {"undoAction", "newAction", "openAction", "saveAction", "saveAsAction",
                                       "deleteAction", "generateAction"}) {
                QVERIFY2(!window.Find<QAction>(action)->isEnabled(), action);
            }
            window.platform.answer = false;  // the render goes on
            QVERIFY(!window.form.close());
            QCOMPARE(window.platform.asked.last(), QString("Kelvara: A render is running. Stop it and close?"));
            if (closeBox) {
                progress->close();
                QVERIFY(!progress->isVisible());
            } else {
                QTest::mouseClick(progress->findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
            }
            QVERIFY(progress->CancelRequested());
        });
        window.Generate();
        QVERIFY(seen);
        QVERIFY(std::filesystem::exists(dir.File("Hall.wav")));
        QVERIFY(!std::filesystem::exists(dir.File("Hall_B.wav")));
        QVERIFY(!std::filesystem::exists(dir.File("Hall_C.wav")));
        QVERIFY(window.platform.shown.empty());
        QCOMPARE(window.form.statusBar()->currentMessage(),
                 "Cancelled; wrote " + QString::fromStdString(dir.File("Hall.wav")));
        QVERIFY(window.Find<QAction>("generateAction")->isEnabled());
        QVERIFY(window.Find<QAction>("undoAction")->isEnabled());
        QVERIFY(window.form.findChild<kelvara::TProgressWindow*>() == nullptr);
    }

    // Closing during a render asks first; stopping it closes the window once the engine has stopped, and the group
    // that was rendering writes no file.
    void closingDuringARenderStopsItAndThenCloses() {
        kvtest::TempDir dir;
        Window window;
        TDesignRecord design = QuickDesign(1000000);
        window.Document().Replace(design);
        QTest::keyClicks(window.Find("outputNameEdit"), QString::fromStdString(dir.File("Hall.wav")));
        window.Trigger("generateAction");
        auto* progress = window.form.findChild<kelvara::TProgressWindow*>();
        QVERIFY(progress != nullptr);
        QVERIFY(!window.form.close());
        QCOMPARE(window.platform.asked, QStringList{"Kelvara: A render is running. Stop it and close?"});
        QVERIFY(window.form.isVisible());  // until the engine has stopped
        QTRY_VERIFY_WITH_TIMEOUT(!window.form.isVisible(), 60000);
        QVERIFY(!std::filesystem::exists(dir.File("Hall.wav")));
        QCOMPARE(window.form.statusBar()->currentMessage(), QString("Cancelled; nothing was written"));
        QCOMPARE(window.platform.asked.size(), 1);  // nothing to save
    }

    // An event-loop latency probe: a timer ticking every 10 ms through a render of the hall (fewer rays, a shorter
    // impulse), its reflectogram, the analysis of its first file and the drawing of what the render shows (the
    // window, its docks, the reflectogram zoomed in and out) is never held up long. The bound is generous for loaded
    // machines; a render or its analysis on the GUI thread holds it up for seconds.
    void theWindowAnswersThroughARenderOfTheHall() {
        kvtest::TempDir dir;
        Window window(qEnvironmentVariable("KV_SOURCE_DIR") + "/examples/concert-hall.kvd");
        TDesignRecord design = window.Design();
        design.globalRays = 4000;
        design.maxTime = 1.0;
        window.Document().Replace(design);
        QTest::keyClicks(window.Find("outputNameEdit"), QString::fromStdString(dir.File("hall.wav")));
        QElapsedTimer sinceTick;
        qint64 longestGapMs = 0;
        int ticks = 0;
        QTimer probe;
        probe.setInterval(10);
        connect(&probe, &QTimer::timeout, [&] {
            longestGapMs = std::max(longestGapMs, sinceTick.restart());
            ++ticks;
        });
        sinceTick.start();
        probe.start();
        window.Generate();
        // The analysis window has analysed the first file and shows its table.
        QTRY_VERIFY_WITH_TIMEOUT(window.Find<QTableWidget>("parameterTable")->rowCount() > 0, 60000);
        auto* reflectogram = window.form.findChild<kelvara::TReflectogram*>("reflectogram");
        QVERIFY(reflectogram != nullptr);
        for (const double factor : {1.0, 0.05, 20.0}) {
            reflectogram->ZoomAt(0.05, factor);
            static_cast<void>(window.form.grab());
            QTest::qWait(20);
        }
        probe.stop();
        QVERIFY(std::filesystem::exists(dir.File("hall_Stage.wav")));
        QVERIFY(std::filesystem::exists(dir.File("hall_Choir.wav")));
        QVERIFY(ticks > 1);
        QVERIFY2(longestGapMs < 250, qPrintable(QString("the event loop stalled for %1 ms").arg(longestGapMs)));
    }

    void aFailedGroupIsReportedOnceAndEndsTheRun() {
        kvtest::TempDir dir;
        Window window;
        TDesignRecord design = QuickDesign(600);
        for (int slot : {1, 2}) {
            design.groups[slot].used = 1;
            design.groups[slot].ticked = 1;
        }
        kv::SetTextField(design.groups[1].name, "B");
        kv::SetTextField(design.groups[2].name, "C");
        window.Document().Replace(design);
        std::filesystem::create_directory(dir.File("out_B.wav"));
        QTest::keyClicks(window.Find("outputNameEdit"), QString::fromStdString(dir.File("out.wav")));
        window.Generate();
        QVERIFY(std::filesystem::exists(dir.File("out.wav")));
        QVERIFY(!std::filesystem::exists(dir.File("out_C.wav")));
        QCOMPARE(window.platform.shown.size(), 1);
        QCOMPARE(window.platform.shown[0].caption, QString("Kelvara"));
        QCOMPARE(window.platform.shown[0].text, "Cannot write the impulse " +
                                                    QString::fromStdString(dir.File("out_B.wav")) +
                                                    ": a folder has that name. Type another output name in the "
                                                    "panel, or Reset it to be asked.");
        QVERIFY(window.form.statusBar()->currentMessage().startsWith(
            "Group B failed; wrote " + QString::fromStdString(dir.File("out.wav")) + "; "));
        QVERIFY(window.Find<QAction>("generateAction")->isEnabled());
    }

    void afterRenderingTheStatusBarNamesGroupsWithoutEmitters() {
        kvtest::TempDir dir;
        Window window;
        TDesignRecord design = WithEmptyGroupB(QuickDesign(100));
        window.Document().Replace(design);
        QTest::keyClicks(window.Find("outputNameEdit"), QString::fromStdString(dir.File("out.wav")));
        window.Generate();
        QVERIFY(std::filesystem::exists(dir.File("out_B.wav")));
        QVERIFY(window.platform.shown.empty());
        QCOMPARE(window.form.statusBar()->currentMessage(),
                 QString("Wrote %1, %2 with the accurate engine; Group B has no emitters: its file is empty")
                     .arg(QString::fromStdString(dir.File("out.wav")), QString::fromStdString(dir.File("out_B.wav"))));
    }

    // The files just written open in the analysis window; the room line follows the plan.
    void renderingShowsTheAnalysisAndTheRoomLineFollowsThePlan() {
        kvtest::TempDir dir;
        Window window;
        TDesignRecord design = WithEmptyGroupB(QuickDesign(100));
        window.Document().Replace(design);
        const QString roomBefore = window.Find<QLabel>("roomLine")->text();
        QVERIFY2(roomBefore.startsWith("Room: T60 Sabine "), qPrintable(roomBefore));
        QTest::keyClicks(window.Find("outputNameEdit"), QString::fromStdString(dir.File("out.wav")));
        window.Generate();
        auto* analysis = window.form.findChild<QWidget*>("analysisWindow");
        QVERIFY(analysis != nullptr && analysis->isVisible());
        auto* files = analysis->findChild<QListWidget*>("fileList");
        QCOMPARE(files->count(), 2);
        QVERIFY(files->item(1)->text().contains("out_B.wav"));
        // The energy budget: a row per group; group B has no emitter and traces nothing.
        auto* budget = window.form.findChild<QTableWidget*>("renderBudget");
        QVERIFY(budget != nullptr && budget->isVisible());
        QCOMPARE(budget->columnCount(), 2);
        QCOMPARE(budget->item(0, 0)->text(), QString("100"));  // rays of each group
        QCOMPARE(budget->item(0, 1)->text(), QString("0"));
        QVERIFY(budget->item(3, 0)->toolTip().contains("Max Time"));  // 0.05 s cuts most rays: coloured

        // The reflectogram: every arrival of the first group; a click on the loudest bar shows its ray.
        auto* reflectogram = window.form.findChild<kelvara::TReflectogram*>("reflectogram");
        QVERIFY(reflectogram != nullptr && reflectogram->isVisible());
        QCOMPARE(reflectogram->Channels(), std::vector<int32_t>{0});
        const double span = reflectogram->SpanSeconds();
        reflectogram->ZoomAt(0.01, 0.5);  // zoomed around 10 ms, which stays where it was
        QCOMPARE(reflectogram->SpanSeconds(), span / 2);
        QVERIFY(std::abs(reflectogram->StartSeconds() - 0.01 * 0.5) < 1e-12);
        reflectogram->ZoomAt(0.0, 1e6);  // out as far as it goes: everything
        std::optional<TRayArrival> chosen;
        for (int x = 0; x < reflectogram->width() && !chosen; ++x) {
            chosen = reflectogram->ArrivalAt(x);
        }
        QVERIFY(chosen.has_value());
        emit reflectogram->arrivalChosen(*chosen);
        QVERIFY(window.form.findChild<QAction*>("raysAction")->isChecked());
        // That ray alone, traced from its place in the group, whatever its number.
        QCOMPARE(window.Find<QSpinBox>("rayStepRayBox")->maximum(), 1);
        QVERIFY2(window.Text("rayStepText").startsWith(QString("Ray %1, leg 1 of ").arg(chosen->ray + 1)),
                 qPrintable(window.Text("rayStepText")));

        design.walls[0].used = 0;  // only the recepting wall stays: rays leave the plan
        design.walls[2].used = 0;
        design.walls[3].used = 0;
        design.maxTime = 2.0;
        window.Document().Replace(design);  // a design put in place starts without an output name
        QTest::keyClicks(window.Find("outputNameEdit"), QString::fromStdString(dir.File("open.wav")));
        window.Generate();
        QVERIFY2(budget->item(2, 0)->toolTip().contains("leave the plan"), qPrintable(budget->item(2, 0)->text()));
        QVERIFY(budget->item(3, 0)->toolTip().isEmpty());

        design.scale *= 2;  // a room twice as large rings longer
        window.Document().Replace(design);
        QVERIFY(window.Find<QLabel>("roomLine")->text() != roomBefore);
    }

    // The engine is the program's choice, the accurate one until another is chosen, kept in the settings for the
    // next start.
    void engineChoiceIsRemembered() {
        Window window;
        auto* classic = window.form.findChild<QAction*>("classicEngineAction");
        QVERIFY(window.form.findChild<QAction*>("accurateEngineAction")->isChecked());
        classic->trigger();
        QCOMPARE(window.platform.values.value("Engine").toInt(), KV_ENGINE_CLASSIC);
        kelvara::TMainWindow again(window.dialogs, window.platform);
        QVERIFY(again.findChild<QAction*>("classicEngineAction")->isChecked());
    }

    // Cancel in any dialog leaves the design as it was: nothing added, nothing changed, no step.
    void cancelledDialogsChangeNothing() {
        Window window;
        window.dialogs.cancel = true;
        window.dialogs.group = [](std::string& name) { name = "Gallery"; };
        window.dialogs.material = [](kelvara::TMaterialProperties& material) { material.sustain = 0.5; };
        window.dialogs.options = [](kelvara::TOptions& options) { options.maxTime = 9.0; };
        window.Press("addGroupButton");
        window.Press("addMaterialButton");
        window.Press("editMaterialButton");
        window.Trigger("optionsAction");
        QCOMPARE(window.dialogs.opened.size(), 4);
        QCOMPARE(window.Groups()->count(), 1);
        QCOMPARE(window.Find<QListWidget>("materialList")->count(), 2);
        QCOMPARE(window.Design().maxTime, 2.0);
        QCOMPARE(window.Document().History().count(), 0);
        // OK keeps the same edit as one step.
        window.dialogs.cancel = false;
        window.Trigger("optionsAction");
        QCOMPARE(window.Design().maxTime, 9.0);
        QCOMPARE(window.Document().History().count(), 1);
    }

    void scaleFieldTakesAnyValueInRangeExactly() {
        Window window;
        auto* field = window.Find<QLineEdit>("scaleEdit");
        auto* slider = window.Find<QSlider>("scaleSlider");
        const auto type = [&](const char* text) {
            field->selectAll();
            QTest::keyClicks(field, text);
            QTest::keyClick(field, Qt::Key_Return);
        };
        type("6.5");
        QCOMPARE(window.Design().scale, 6.5);
        QCOMPARE(slider->value(), kelvara::ScaleSliderPosition(6.5));  // as near as its steps go
        QCOMPARE(window.Design().scale, 6.5);
        type("30");
        QCOMPARE(window.Design().scale, 30.0);
        QCOMPARE(slider->value(), kelvara::kScaleSliderMax);
        QVERIFY(window.platform.shown.empty());
        for (const char* refused : {"30.01", "0.0099", "1,5", "x"}) {
            type(refused);
            QCOMPARE(window.Design().scale, 30.0);
            QCOMPARE(field->text(), QString("30"));
        }
        QCOMPARE(window.platform.shown.size(), 4);
        QCOMPARE(window.platform.shown[0].text,
                 QString("Invalid scale value specified! Scale must be a number from 0.01 to 30."));
        // Sliding sets what the field then shows; undo goes back to the typed value.
        slider->setValue(300);
        QCOMPARE(field->text(), QString("3.897"));
        QCOMPARE(window.Design().scale, 3.897);
        window.Trigger("undoAction");
        QCOMPARE(window.Design().scale, 1.0);
        QCOMPARE(field->text(), QString("1"));
    }

    void deleteRemovesTheSelectionWithUndo() {
        Window window;
        QVERIFY(QTest::qWaitForWindowActive(&window.form));
        kelvara::TDesignDocument& document = window.Document();
        const int32_t a = *document.AddVertex({1.0, 1.0});
        const int32_t b = *document.AddVertex({2.0, 1.0});
        const int32_t c = *document.AddVertex({2.0, 2.0});
        document.AddWall(a, b, 0);
        document.AddWall(b, c, 0);
        const int steps = document.History().count();
        auto* canvas = window.Find("canvas");
        const kelvara::TPixel at = window.form.Canvas().Geometry().VertexToScreen(b);
        QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(at.x, at.y));
        QCOMPARE(window.form.Canvas().State().selectedVertex, b);
        QTest::keyClick(canvas, Qt::Key_Delete);
        QVERIFY(!window.Design().vertices[b].used);
        QCOMPARE(window.Design().materials[0].useCount, 0);
        QCOMPARE(window.form.statusBar()->currentMessage(),
                 QString("Deleted the vertex and 2 walls (Undo brings it back)"));
        QCOMPARE(document.History().count(), steps + 1);
        window.Trigger("undoAction");
        QVERIFY(window.Design().vertices[b].used);
        QCOMPARE(window.Design().materials[0].useCount, 2);
        // Nothing selected: nothing happens.
        QTest::keyClick(canvas, Qt::Key_Delete);
        QCOMPARE(document.History().count(), steps + 1);
        QVERIFY(document.History().canRedo());
    }

    void zoomKeepsThePointUnderTheCursor_data() {
        QTest::addColumn<QPoint>("cursor");
        QTest::addColumn<int>("wheel");
        QTest::newRow("in at the middle") << QPoint(240, 240) << 120;
        QTest::newRow("in near a corner") << QPoint(30, 460) << 360;
        QTest::newRow("out") << QPoint(400, 100) << -240;
    }
    void zoomKeepsThePointUnderTheCursor() {
        QFETCH(QPoint, cursor);
        QFETCH(int, wheel);
        Window window;
        auto* canvas = window.Find("canvas");
        const kelvara::TPixel pixel{cursor.x(), cursor.y()};
        const kelvara::TWorldPoint before = window.form.Canvas().Geometry().ScreenToWorld(pixel, false);
        const double scaleBefore = window.form.Canvas().Geometry().PixelScale();
        QWheelEvent event(cursor, canvas->mapToGlobal(cursor), {}, {0, wheel}, Qt::NoButton, {}, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(canvas, &event);
        const kelvara::TCanvasGeometry geometry = window.form.Canvas().Geometry();
        QCOMPARE(geometry.PixelScale(), scaleBefore * std::pow(1.25, wheel / 120.0));
        const kelvara::TWorldPoint after = geometry.ScreenToWorld(pixel, false);
        // To the pixel: the origin lies on whole pixels.
        QVERIFY(std::abs(after.x - before.x) <= 0.5 / geometry.PixelScale());
        QVERIFY(std::abs(after.y - before.y) <= 0.5 / geometry.PixelScale());
        // The plan fits again, origin included.
        window.Document().AddVertex({40.0, 25.0});
        window.Trigger("fitPlanAction");
        QVERIFY(window.form.Canvas().PlanVisible());
        const kelvara::TPixel origin = window.form.Canvas().Geometry().WorldToScreen({0, 0});
        QVERIFY(origin.x >= 0 && origin.y < canvas->height());
        // The y axis's labels, left of the axis, and the x axis's, below it, stay on the canvas.
        QVERIFY2(origin.x >= kelvara::kCanvasMargin + kelvara::kYLabelRoom / 2, qPrintable(QString::number(origin.x)));
        QVERIFY(origin.y <= canvas->height() - kelvara::kCanvasMargin - kelvara::kXLabelRoom / 2);
    }

    void loadingChoosesTheFirstMaterialAndToolsSayWhyAClickDidNothing() {
        Window window;
        QVERIFY(QTest::qWaitForWindowActive(&window.form));
        auto* canvas = window.Find("canvas");
        QTest::keyClick(canvas, Qt::Key_W);  // Draw walls
        QVERIFY(window.form.Canvas().Tool() == kelvara::TCanvasTool::DrawWalls);
        window.Find<QListWidget>("materialList")->clearSelection();
        QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(100, 300));
        QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(200, 300));
        QCOMPARE(window.platform.beeps, 1);
        QCOMPARE(window.form.statusBar()->currentMessage(), QString("Choose a material first"));
        QCOMPARE(window.Document().History().count(), 1);  // the first vertex only

        kvtest::TempDir dir;
        Save(QuickDesign(600), dir.File("room.kvd"));
        window.platform.saveChoice = SaveChoice::Discard;
        window.platform.files << QString::fromStdString(dir.File("room.kvd"));
        window.Trigger("openAction");
        // The first material that is not the air; the plan lies partly below the axes, so the view fits it.
        QCOMPARE(window.Find<QListWidget>("materialList")->currentItem()->text(), QString("Concrete"));
        QVERIFY(window.form.Canvas().PlanVisible());
        // A plain click with the tool draws a wall of it from the vertex the last click made.
        QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(100, 100));
        QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(200, 100));
        QCOMPARE(window.Design().materials[1].useCount, 5);
        // The modifier clicks work with any tool: ALT places an emitter.
        QTest::mouseClick(canvas, Qt::LeftButton, Qt::AltModifier, QPoint(300, 300));
        QCOMPARE(window.Document().History().undoText(), QString("Add emitter"));
        // The file went to the top of the recent files.
        QCOMPARE(window.platform.values.value("RecentFiles").toStringList().value(0),
                 QString::fromStdString(dir.File("room.kvd")));
        // The next window opens it from the recent files.
        kelvara::TMainWindow again(window.dialogs, window.platform);
        auto* recent = again.findChild<QMenu*>("recentMenu");
        emit recent->aboutToShow();
        QCOMPARE(recent->actions().value(0)->text(), QString("&1 room.kvd"));
        recent->actions().value(0)->trigger();
        QCOMPARE(again.windowTitle(), QString("room.kvd") + kDash);
    }

    // The plan is fitted again as the canvas changes size (a window resized, a dock opened), until the user zooms;
    // a problem chosen in the Check panel brings its wall into view.
    void thePlanRefitsUntilZoomedAndAChosenProblemComesIntoView() {
        Window window(qEnvironmentVariable("KV_SOURCE_DIR") + "/examples/concert-hall.kvd");
        auto* canvas = window.Find("canvas");
        const auto scale = [&] { return window.form.Canvas().Geometry().PixelScale(); };
        const double fitted = scale();  // the hall fits the first view as it is
        window.form.resize(window.form.width() + 400, window.form.height() + 400);
        QTRY_VERIFY(scale() > fitted);
        QVERIFY(window.form.Canvas().PlanVisible());
        window.Trigger("checkAction");  // a dock beside the plan narrows the canvas
        QTRY_VERIFY(window.form.Canvas().Geometry().Width() == canvas->width());
        QVERIFY(window.form.Canvas().PlanVisible());
        window.Trigger("zoomInAction");
        window.Trigger("zoomInAction");
        window.Trigger("zoomInAction");
        const double zoomed = scale();
        window.form.resize(window.form.width() - 200, window.form.height() - 200);
        QTRY_VERIFY(window.form.Canvas().Geometry().Width() == canvas->width());
        QCOMPARE(scale(), zoomed);

        // Zoomed in far: a wall chosen through its problem is panned into view.
        for (int step = 0; step < 6; ++step) {
            window.Trigger("zoomInAction");
        }
        const TDesignRecord& design = window.Design();
        int32_t wall = 0;
        const auto inside = [&](int32_t vertex) {
            const kelvara::TPixel at = window.form.Canvas().Geometry().VertexToScreen(vertex);
            return at.x >= 0 && at.y >= 0 && at.x < canvas->width() && at.y < canvas->height();
        };
        while (!design.walls[wall].used || (inside(design.walls[wall].vertexA) && inside(design.walls[wall].vertexB))) {
            ++wall;
        }
        auto* panel = window.form.findChild<kelvara::TCheckPanel*>();
        emit panel->ObjectChosen({kv::analysis::TPlanObject::EKind::Wall, wall});
        QCOMPARE(window.form.Canvas().State().selectedWall, wall);
        // Its middle at the canvas's centre (a long wall may reach out of it).
        const kelvara::TCanvasGeometry geometry = window.form.Canvas().Geometry();
        const kelvara::TPixel a = geometry.VertexToScreen(design.walls[wall].vertexA);
        const kelvara::TPixel b = geometry.VertexToScreen(design.walls[wall].vertexB);
        QVERIFY(std::abs((a.x + b.x) / 2 - canvas->width() / 2) <= 1);
        QVERIFY(std::abs((a.y + b.y) / 2 - canvas->height() / 2) <= 1);
        QCOMPARE(scale(), zoomed * std::pow(1.25, 6));
    }

    // After an edit the last render's results say they are out of date, greyed, until the plan is as rendered
    // again.
    void resultsOfAnEditedPlanSayTheyAreOutOfDate() {
        kvtest::TempDir dir;
        Window window;
        window.Document().Replace(QuickDesign(100));
        QTest::keyClicks(window.Find("outputNameEdit"), QString::fromStdString(dir.File("out.wav")));
        window.Generate();
        auto* budget = window.Find<QDockWidget>("renderBudgetDock");
        auto* reflectogram = window.Find<QDockWidget>("reflectogramDock");
        const QString stale = " \u2014 from the last render, before your changes";
        const auto marked = [&](bool outOfDate) {
            QCOMPARE(budget->windowTitle(), QString("Energy budget") + (outOfDate ? stale : QString()));
            QCOMPARE(reflectogram->windowTitle(), QString("Reflectogram") + (outOfDate ? stale : QString()));
            QCOMPARE(budget->widget()->isEnabled(), !outOfDate);
            QCOMPARE(reflectogram->widget()->isEnabled(), !outOfDate);
        };
        marked(false);
        window.Document().AddVertex({0.5, 0.5});
        marked(true);
        window.Trigger("undoAction");  // the plan as rendered
        marked(false);
        window.platform.saveChoice = SaveChoice::Discard;
        window.Trigger("newAction");
        marked(true);
    }

    void windowResizesAndRemembersItsSize() {
        Window window;
        auto* canvas = window.Find("canvas");
        const QSize before = canvas->size();
        window.form.resize(window.form.width() + 300, window.form.height() + 200);
        // The canvas takes the room; its help text needs fewer lines as it widens.
        QTRY_COMPARE(canvas->width(), before.width() + 300);
        QVERIFY(canvas->height() >= before.height() + 200);
        QCOMPARE(window.form.Canvas().Geometry().Width(), before.width() + 300);
        window.form.close();
        kelvara::TMainWindow again(window.dialogs, window.platform);
        again.show();
        QCOMPARE(again.size(), window.form.size());
    }

    void notesAreKeptOnlyWithSave() {
        Window window;
        TDesignRecord design = window.Design();
        kv::SetTextField(design.notes, "old\r\nnotes");
        window.Document().Replace(design);
        QTest::keyClicks(window.Find("designNameEdit"), "Hall");
        WhenShown<QDialog>([](QDialog* notes) {
            QCOMPARE(notes->windowTitle(), QString("Hall Notes"));
            auto* edit = notes->findChild<QPlainTextEdit*>("notesEdit");
            QCOMPARE(edit->toPlainText(), QString("old\nnotes"));
            edit->setPlainText("new notes");
            QTest::mouseClick(notes->findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
        });
        window.Press("notesButton");
        QCOMPARE(std::string(window.Design().notes), std::string("old\r\nnotes"));
        WhenShown<QDialog>([](QDialog* notes) {
            notes->findChild<QPlainTextEdit*>("notesEdit")->setPlainText("new notes");
            QTest::mouseClick(notes->findChild<QPushButton*>("saveButton"), Qt::LeftButton);
        });
        window.Press("notesButton");
        QCOMPARE(std::string(window.Design().notes), std::string("new notes"));
        QCOMPARE(window.Document().History().undoText(), QString("Edit notes"));
    }

    void aboutBoxNamesTheProgramAndItsVersion() {
        Window window;
        QStringList texts;
        WhenShown<QDialog>([&](QDialog* about) {
            for (const QLabel* label : about->findChildren<QLabel*>()) {
                texts << label->text();
                // Sized to its text: nothing is cut off at the sides.
                QVERIFY2(label->geometry().left() >= 0 && label->geometry().right() < about->width() &&
                             label->width() >= label->sizeHint().width(),
                         qPrintable(label->text()));
            }
            texts << about->windowTitle();
            about->accept();
        });
        window.Trigger("aboutAction");
        QVERIFY(texts.contains("About Kelvara"));
        QVERIFY(texts.contains("Kelvara"));
        QVERIFY(texts.contains(QString("Version %1").arg(KELVARA_VERSION)));
    }

    void listButtonsOpenTheirDialogsAndStopAtTheLimits() {
        Window window;
        window.dialogs.group = [](std::string& name) { name = "Gallery"; };
        window.Press("addGroupButton");
        QCOMPARE(window.dialogs.opened, QStringList{"group unnamed1"});
        QCOMPARE(window.Groups()->item(1)->text(), QString("Gallery"));
        QCOMPARE(window.Groups()->item(1)->checkState(), Qt::Unchecked);
        QVERIFY(window.Find<QPushButton>("removeGroupButton")->isEnabled());
        QCOMPARE(window.Document().History().count(), 1);  // added with its name: one step
        window.Press("editGroupButton");
        QCOMPARE(window.dialogs.opened.back(), QString("group Gallery"));
        QCOMPARE(window.dialogs.otherNames, std::vector<std::string>{"** Default **"});
        window.Trigger("optionsAction");
        QCOMPARE(window.dialogs.opened.back(), QString("options"));

        for (int i = 2; i < KV_MAX_MATERIALS; ++i) {  // after the air and the plaster
            window.Press("addMaterialButton");
        }
        QCOMPARE(window.dialogs.opened.back(), QString("material unnamed18"));
        QVERIFY(window.platform.shown.empty());
        window.Press("addMaterialButton");
        QCOMPARE(window.platform.shown.size(), 1);
        QCOMPARE(window.platform.shown[0].text,
                 QString("A design holds at most 20 materials: remove an unused one to add another"));
        QCOMPARE(window.platform.shown[0].caption, QString("Kelvara"));
        auto* materials = window.Find<QListWidget>("materialList");
        QCOMPARE(materials->count(), KV_MAX_MATERIALS);
        QCOMPARE(materials->currentRow(), KV_MAX_MATERIALS - 1);  // the new item is selected

        // Removing selects the item that took the removed one's place, or the last one.
        materials->setCurrentRow(3);
        window.Press("removeMaterialButton");
        QCOMPARE(materials->count(), KV_MAX_MATERIALS - 1);
        QCOMPARE(materials->currentItem()->text(), QString("unnamed3"));
        QVERIFY(materials->currentItem()->isSelected());
        materials->setCurrentRow(KV_MAX_MATERIALS - 2);
        window.Press("removeMaterialButton");
        QCOMPARE(materials->currentRow(), KV_MAX_MATERIALS - 3);
        // The air cannot go.
        materials->setCurrentRow(0);
        QVERIFY(window.Find<QPushButton>("editMaterialButton")->isEnabled());
        QVERIFY(!window.Find<QPushButton>("removeMaterialButton")->isEnabled());
        // Undo brings a removed material back to its place in the list.
        window.Trigger("undoAction");
        window.Trigger("undoAction");
        QCOMPARE(materials->count(), KV_MAX_MATERIALS);
        QCOMPARE(materials->item(3)->text(), QString("unnamed2"));
    }

    // The running program's platform: the question's three buttons, and the folders in the user's settings.
    void desktopPlatformAsksAndRemembers_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("choice");
        QTest::newRow("save") << int(QMessageBox::Save) << int(SaveChoice::Save);
        QTest::newRow("discard") << int(QMessageBox::Discard) << int(SaveChoice::Discard);
        QTest::newRow("cancel") << int(QMessageBox::Cancel) << int(SaveChoice::Cancel);
    }
    void desktopPlatformAsksAndRemembers() {
        QFETCH(int, button);
        QFETCH(int, choice);
        kelvara::TDesktopPlatform platform;
        QString shown;
        WhenShown<QMessageBox>([&](QMessageBox* box) {
            shown = box->windowTitle() + ": " + box->text();
            QCOMPARE(box->standardButtons(), QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
            box->button(QMessageBox::StandardButton(button))->click();
        });
        QCOMPARE(int(platform.AskToSave(nullptr, "Save changes to hall.kvd?", "Kelvara")), choice);
        QCOMPARE(shown, QString("Kelvara: Save changes to hall.kvd?"));

        QTemporaryDir settings;
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
        platform.RememberFolder(kelvara::kImpulseFolder, "/impulses/");
        QCOMPARE(QSettings(QSettings::NativeFormat, QSettings::UserScope, "Orvanta", "Kelvara")
                     .value("ImpulseFolderName")
                     .toString(),
                 QString("/impulses/"));
        QCOMPARE(platform.RememberedFolder(kelvara::kImpulseFolder), QString("/impulses/"));
        QCOMPARE(platform.RememberedFolder(kelvara::kDesignFolder), QString());
    }

    void raysAreDrawnOverThePlanAndOneCanBeSteppedThrough() {
        kvtest::TempDir dir;
        Save(QuickDesign(100), dir.File("room.kvd"));
        Window window(QString::fromStdString(dir.File("room.kvd")));
        auto* canvas = window.Find<kelvara::TCanvasWidget>("canvas");
        const QImage plan = canvas->Bitmap().copy();
        window.Find<QSlider>("rayCountSlider")->setValue(3);
        window.Trigger("raysAction");
        auto* rayBox = window.Find<QSpinBox>("rayStepRayBox");
        QTRY_COMPARE(rayBox->maximum(), 3);  // the trace follows the toggle within a few frames
        QVERIFY(canvas->Bitmap() != plan);
        rayBox->setValue(1);
        window.Find<QSpinBox>("rayStepLegBox")->setValue(1);
        // The emitter of the sample room stands at (-2, 0), here in metres.
        QVERIFY2(window.Text("rayStepText").startsWith("Ray 1, leg 1 of "), qPrintable(window.Text("rayStepText")));
        QVERIFY(window.Text("rayStepText").contains("from (-2.000, 0.000) m"));
        QVERIFY(window.Text("rayStepText").contains("time of flight 0.00.."));
        // An edit of the plan is traced again; switched off, the plan alone is drawn.
        window.Find<QSlider>("rayCountSlider")->setValue(2);
        QTRY_COMPARE(rayBox->maximum(), 2);
        window.Trigger("raysAction");
        QCOMPARE(canvas->Bitmap(), plan);
    }

    void checkPanelListsProblemsAndSelectsTheirObjects() {
        kvtest::TempDir dir;
        TDesignRecord design = QuickDesign(100);
        // A wall of no length inside the room, on two vertices at one point.
        kvtest::AddVertex(design, 6, 1.0, 1.0);
        kvtest::AddVertex(design, 7, 1.0, 1.0);
        kvtest::AddWall(design, 5, 6, 7, 1);
        design.materials[1].useCount = 5;
        Save(design, dir.File("room.kvd"));
        Window window(QString::fromStdString(dir.File("room.kvd")));
        window.Trigger("checkAction");
        auto* list = window.Find<QListWidget>("checkList");
        const auto items = list->findItems("Wall 5 has no length", Qt::MatchStartsWith);
        QCOMPARE(items.size(), 1);
        const int others = list->count() - 1;
        list->setCurrentItem(items[0]);
        QCOMPARE(window.form.Canvas().State().selectedWall, 5);
        // The list follows an edit: with the wall gone its problem goes too.
        window.Trigger("deleteAction");
        QCOMPARE(list->count(), others);
        QVERIFY(list->findItems("Wall 5", Qt::MatchStartsWith).isEmpty());
        // Tracing runs the rays of the ticked groups as a render would, on a thread of its own.
        auto* trace = window.Find<QPushButton>("checkTraceButton");
        QTest::mouseClick(trace, Qt::LeftButton);
        QVERIFY(!trace->isEnabled());
        QTRY_VERIFY2(window.Text("checkNote").contains("100 traced rays"), qPrintable(window.Text("checkNote")));
        QVERIFY(trace->isEnabled());
        // An edit made while the rays are traced is not theirs: the note says so instead of showing stale checks.
        QTest::mouseClick(trace, Qt::LeftButton);
        window.Trigger("undoAction");
        QTRY_VERIFY2(window.Text("checkNote").startsWith("The plan changed while its rays were traced"),
                     qPrintable(window.Text("checkNote")));
        QVERIFY(!list->findItems("Wall 5 has no length", Qt::MatchStartsWith).isEmpty());
        // Stop ends a trace under way: the plan's own checks stay, and Trace Rays is offered again.
        TDesignRecord many = window.Design();
        many.globalRays = 1000000;
        many.maxTime = 10.0;
        window.Document().Replace(many);
        QTest::mouseClick(trace, Qt::LeftButton);
        auto* stop = window.Find<QPushButton>("checkStopButton");
        QVERIFY(stop->isEnabled());
        // It says how far it is.
        QTRY_VERIFY2(window.Text("checkNote").startsWith("Tracing the rays of the ticked groups: ") &&
                         window.Text("checkNote").endsWith(" %"),
                     qPrintable(window.Text("checkNote")));
        QTest::mouseClick(stop, Qt::LeftButton);
        QTRY_VERIFY(trace->isEnabled());
        QVERIFY(!stop->isEnabled());
        QVERIFY2(window.Text("checkNote").startsWith("Checks of the plan (Trace Rays adds"),
                 qPrintable(window.Text("checkNote")));
        // Closing the window while rays are traced stops them.
        QTest::mouseClick(trace, Qt::LeftButton);
    }

    void screenshotsWithTheConcertHall() {
        const QString source = qEnvironmentVariable("KV_SOURCE_DIR");
        const QString folder = qEnvironmentVariable("KV_SCREENSHOT_DIR");
        QVERIFY(!source.isEmpty() && !folder.isEmpty());
        QVERIFY(QDir().mkpath(folder));
        Window window(source + "/examples/concert-hall.kvd");
        QVERIFY(window.platform.shown.empty());
        QCOMPARE(window.Groups()->count(), 3);
        QVERIFY(QTest::qWaitForWindowExposed(&window.form));
        QCOMPARE(window.Find("canvas")->grab().size(), window.Find("canvas")->size());
        QVERIFY(window.form.grab().save(folder + "/main-window.png"));
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
