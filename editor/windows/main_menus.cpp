/*
 * Builds the window's menus and tool bar and turns the choice of an engine or canvas tool into a
 * signal. The menus come first because the tool bar reuses their actions, so a command has one
 * enabled state in both places. Engine choices are also stored with the platform and read back at
 * the next start. Each tool action carries its tool as an integer, which is how ToolChosen,
 * ShowTool and ToolHint get from action to tool. SetGenerating switches off the commands that must
 * wait while a render runs.
 */
#include "windows/main_menus.h"

#include "kv/kv.h"

#include <QActionGroup>
#include <QIcon>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QToolBar>

#include <tuple>
#include <utility>

// The tool bar's icons are compiled into this static library, whose resources register only when asked to.
static void RegisterIcons() { Q_INIT_RESOURCE(icons); }

namespace kelvara {
namespace {

constexpr const char* kEngineSetting = "Engine";  // kept across runs

// The menu owns the action. The object name allows it to be found with findChild, independent of
// the visible text. Without keys the action simply has no shortcut.
QAction* Add(QMenu* menu, const char* name, const char* text, QList<QKeySequence> keys = {}) {
    QAction* action = menu->addAction(text);
    action->setObjectName(name);
    action->setShortcuts(keys);
    return action;
}

// Menus appear in the order of these calls, so the constructor's sequence is the order on the menu
// bar.
QMenu* AddMenu(QMainWindow& window, const char* name, const char* text) {
    QMenu* menu = window.menuBar()->addMenu(text);
    menu->setObjectName(name);
    return menu;
}

}  // namespace

TMainMenus::TMainMenus(QMainWindow& window, TPlatform& platform) : QObject(&window), platform_(platform) {
    // Has to run before BuildToolBar, whose ":/icons/" paths find nothing until the resources are
    // registered.
    RegisterIcons();
    BuildFileAndEdit(window);
    BuildView(window);
    BuildRender(window);
    QMenu* help = AddMenu(window, "helpMenu", "&Help");
    aboutAction = Add(help, "aboutAction", "&About Kelvara");
    // Comes last: it puts icons on actions made by BuildFileAndEdit, BuildView and BuildRender,
    // and those pointers must be set by then.
    BuildToolBar(window);
}

void TMainMenus::BuildFileAndEdit(QMainWindow& window) {
    QMenu* file = AddMenu(window, "fileMenu", "&File");
    newAction = Add(file, "newAction", "&New", {QKeySequence(Qt::CTRL | Qt::Key_N)});
    newAction->setStatusTip("Start a new design");
    openAction = Add(file, "openAction", "&Open...", {QKeySequence(Qt::CTRL | Qt::Key_O)});
    openAction->setStatusTip("Open a design file");
    importAction = Add(file, "importAction", "&Import...");
    importAction->setStatusTip("Open a design's JSON text (kelvara export writes one) as a new design");
    // Starts empty; TDesignFiles::ShowRecentFiles clears and refills the menu it is given.
    recentMenu = file->addMenu("Open &Recent");
    recentMenu->setObjectName("recentMenu");
    saveAction = Add(file, "saveAction", "&Save", {QKeySequence(Qt::CTRL | Qt::Key_S)});
    saveAction->setStatusTip("Save the design to its file");
    saveAsAction = Add(file, "saveAsAction", "Save &As...", {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)});
    file->addSeparator();
    quitAction = Add(file, "quitAction", "&Quit", {QKeySequence(Qt::CTRL | Qt::Key_Q)});

    QMenu* edit = AddMenu(window, "editMenu", "&Edit");
    undoAction = Add(edit, "undoAction", "Undo", {QKeySequence(Qt::CTRL | Qt::Key_Z)});
    redoAction = Add(edit, "redoAction", "Redo",
                     {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    edit->addSeparator();
    deleteAction = Add(edit, "deleteAction", "&Delete", {QKeySequence(Qt::Key_Delete)});
}

void TMainMenus::BuildView(QMainWindow& window) {
    QMenu* view = AddMenu(window, "viewMenu", "&View");
    // On many keyboards plus is Shift and the equals key, so Ctrl+= lets the user zoom in without
    // Shift.
    zoomInAction = Add(view, "zoomInAction", "Zoom &In",
                       {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    zoomOutAction = Add(view, "zoomOutAction", "Zoom &Out", {QKeySequence(Qt::CTRL | Qt::Key_Minus)});
    fitPlanAction = Add(view, "fitPlanAction", "&Fit Plan", {QKeySequence(Qt::CTRL | Qt::Key_0)});
    view->addSeparator();
    checkAction = Add(view, "checkAction", "&Check Plan");
    // Tool buttons show the icon text, so the bar says "Check" while the menu keeps the longer
    // "Check Plan".
    checkAction->setIconText("Check");
    checkAction->setStatusTip("List the plan's problems with the objects they concern");
    // Like the tool keys, a plain letter. A focused, editable line edit claims such keys for
    // typing before shortcuts see them.
    gridAction = Add(view, "gridAction", "&Grid and Snapping", {QKeySequence(Qt::Key_G)});
    gridAction->setCheckable(true);
    gridAction->setStatusTip("Grid and snapping to it (hold Shift to turn snapping round for a moment)");
    view->addSeparator();
    resetLayoutAction = Add(view, "resetLayoutAction", "&Reset Layout");
    resetLayoutAction->setStatusTip("Put the tool bars and result panels back where they were at first");
}

void TMainMenus::BuildRender(QMainWindow& window) {
    QMenu* render = AddMenu(window, "renderMenu", "&Render");
    generateAction = Add(render, "generateAction", "&Generate Impulse File", {QKeySequence(Qt::CTRL | Qt::Key_R)});
    generateAction->setIconText("Render");
    generateAction->setStatusTip(
        "Render the ticked emitter groups into WAV impulses (the output name is in the "
        "panel; a relative name is in the design's folder)");
    optionsAction = Add(render, "optionsAction", "&Options...");
    analyzeAction =
        Add(render, "analyzeAction", "&Analyze Impulse File...", {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A)});
    analyzeAction->setIconText("Analyze");
    analyzeAction->setStatusTip("Reverberation time, clarity and decay of an impulse file");
    // The engine is the program's setting, not the design's: the same design renders either way.
    QMenu* engines = render->addMenu("&Engine");
    engines->setObjectName("engineMenu");
    // An action group is exclusive by default, so checking one engine unchecks the other.
    auto* engineGroup = new QActionGroup(engines);
    // A new user gets the accurate engine; a choice once made is kept.
    const QVariant remembered = platform_.RememberedValue(kEngineSetting);
    // isValid separates "never chosen" from a stored number; toInt alone would turn a missing
    // value into 0.
    const int32_t chosen = remembered.isValid() ? remembered.toInt() : KV_ENGINE_ACCURATE;
    for (const auto& [engine, name, text] :
         {std::tuple{KV_ENGINE_ACCURATE, "accurateEngineAction",
                     "&Accurate (energy per octave band along true paths, every core)"},
          std::tuple{KV_ENGINE_CLASSIC, "classicEngineAction", "&Classic (the same bits as earlier releases)"}}) {
        QAction* action = Add(engines, name, text);
        action->setCheckable(true);
        // setChecked does not emit triggered, so showing the remembered engine neither stores it
        // again nor emits EngineChosen.
        action->setChecked(engine == chosen);
        engineGroup->addAction(action);
        // The init-capture gives the lambda its own copy; before C++20 a structured binding cannot
        // be captured by name alone.
        connect(action, &QAction::triggered, this, [this, engine = engine] {
            engine_ = engine;
            platform_.RememberValue(kEngineSetting, engine);
            emit EngineChosen(engine);
        });
    }
    // Any stored number other than the classic engine's counts as accurate, so engine_ holds one
    // of the two values whatever was remembered.
    engine_ = chosen == KV_ENGINE_CLASSIC ? KV_ENGINE_CLASSIC : KV_ENGINE_ACCURATE;
}

void TMainMenus::BuildToolBar(QMainWindow& window) {
    QToolBar* bar = window.addToolBar("Tools");
    // QMainWindow's saveState and restoreState recognise a tool bar by its object name; changing
    // it would lose the bar's place in layouts saved earlier.
    bar->setObjectName("toolBar");
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    const QStyle* style = window.style();
    // The file and render commands of the menus, with the icons the desktop gives them.
    for (const auto& [action, icon] :
         {std::pair{newAction, QStyle::SP_FileIcon}, std::pair{openAction, QStyle::SP_DialogOpenButton},
          std::pair{saveAction, QStyle::SP_DialogSaveButton}}) {
        // The action is shared with the File menu, so the icon appears there too, where the
        // platform shows menu icons.
        action->setIcon(style->standardIcon(icon));
        bar->addAction(action);
    }
    bar->addSeparator();
    // Exclusive by default: one tool is checked at a time, and the whole set can be enabled or
    // disabled through the group.
    tools_ = new QActionGroup(this);
    const struct {
        const char* name;
        const char* text;
        const char* icon;
        Qt::Key key;
        TCanvasTool tool;
        const char* tip;
    } tools[] = {
        {"selectTool", "&Select", ":/icons/select.svg", Qt::Key_S, TCanvasTool::Select,
         "Click to select, drag to move, double-click to open an object's properties; Shift+drag on an emitter turns "
         "it, the right button opens a menu"},
        {"wallTool", "Draw &Walls", ":/icons/walls.svg", Qt::Key_W, TCanvasTool::DrawWalls,
         "Click to add vertices joined by walls of the material selected in the list; the first click starts where "
         "you click (hold Ctrl to go on from the selected vertex)"},
        {"emitterTool", "Place &Emitter", ":/icons/emitter.svg", Qt::Key_E, TCanvasTool::PlaceEmitter,
         "Click on empty space to add an emitter"},
        {"splitTool", "Split Wall", ":/icons/split.svg", Qt::Key_X, TCanvasTool::SplitWall,
         "Click on a wall to split it by a new vertex"},
    };
    // Each row becomes one button, in table order, so a new tool needs only a row with a key of
    // its own. These actions are created on the bar and are in none of the menus built here.
    for (const auto& tool : tools) {
        QAction* action = bar->addAction(QIcon(tool.icon), tool.text);
        action->setObjectName(tool.name);
        action->setShortcut(QKeySequence(tool.key));
        // The mnemonic mark is stripped for display: "Draw &Walls" with Key_W reads "Draw Walls
        // (W)".
        action->setToolTip(QString("%1 (%2)").arg(QString(tool.text).remove('&'), QKeySequence(tool.key).toString()));
        action->setStatusTip(tool.tip);
        action->setCheckable(true);
        // ShowTool and ToolHint look for this number, and the triggered handler casts it back to
        // TCanvasTool.
        action->setData(static_cast<int>(tool.tool));
        tools_->addAction(action);
    }
    // The group lists actions in the order they were added, so the first table row is the starting
    // tool. Checking it emits no ToolChosen.
    tools_->actions().constFirst()->setChecked(true);
    connect(tools_, &QActionGroup::triggered, this,
            [this](QAction* action) { emit ToolChosen(static_cast<TCanvasTool>(action->data().toInt())); });
    bar->addSeparator();
    // Set here rather than in BuildRender, since these icons matter mainly to the bar; the menu
    // entries share them.
    generateAction->setIcon(QIcon(":/icons/render.svg"));
    analyzeAction->setIcon(style->standardIcon(QStyle::SP_FileDialogContentsView));
    checkAction->setIcon(style->standardIcon(QStyle::SP_MessageBoxWarning));
    for (QAction* action : {generateAction, analyzeAction, checkAction}) {
        bar->addAction(action);
    }
}

// Checks the matching button, and the group unchecks the previous one. Since setChecked does not
// emit triggered, ToolChosen stays silent and a caller reacting to a tool change cannot start a
// loop. A tool without a button changes nothing.
void TMainMenus::ShowTool(TCanvasTool tool) {
    for (QAction* action : tools_->actions()) {
        if (action->data().toInt() == static_cast<int>(tool)) {
            action->setChecked(true);
        }
    }
}

QString TMainMenus::ToolHint(TCanvasTool tool) const {
    for (const QAction* action : tools_->actions()) {
        if (action->data().toInt() == static_cast<int>(tool)) {
            // text() returns a copy, so removing the mark leaves the button alone; the split tool
            // gives "Split Wall: Click on a wall to split it by a new vertex".
            return action->text().remove('&') + ": " + action->statusTip();
        }
    }
    return {};
}

// Undo, redo, quit, analyze, check, the view commands and the engine choice are not touched here.
// Passing false enables everything listed without regard to its earlier state, so another reason
// to keep one of these actions disabled has to be applied again afterwards.
void TMainMenus::SetGenerating(bool running) {
    for (QAction* action :
         {newAction, openAction, importAction, saveAction, saveAsAction, deleteAction, generateAction, optionsAction}) {
        action->setEnabled(!running);
    }
    recentMenu->setEnabled(!running);
    // Reaches every tool action through the group, while the checked tool stays checked for when
    // the render ends.
    tools_->setEnabled(!running);
}

}  // namespace kelvara
