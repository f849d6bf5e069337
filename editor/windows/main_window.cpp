/*
 * Builds the editor's main window and passes work between its parts: control panel, plan canvas,
 * menus, ray bar, result docks, file handling and analysis window. Edits go into the shared
 * document, whose Changed signal leads to ShowDocument, which refreshes the parts that show the
 * design. Canvas events are translated for the canvas editor, which calls back through the window
 * as its host. A render starts in OnGenerateClicked, runs in a background task and ends in
 * FinishRender. While it runs, generating_ blocks edits, and closing is put off until the engine
 * has stopped.
 */
#include "windows/main_window.h"

#include "acoustics/room_estimate.h"
#include "analysis/analysis_window.h"
#include "analysis/room_line.h"
#include "analysis/sound_output.h"
#include "canvas/canvas_painter.h"
#include "dialogs/dialogs.h"
#include "dialogs/field_values.h"
#include "jobs/ray_trace.h"
#include "jobs/render_warnings.h"
#include "jobs/run_settings.h"
#include "platform/remembered_folders.h"
#include "windows/about_box.h"
#include "windows/canvas_widget.h"
#include "windows/control_panel.h"
#include "windows/design_files.h"
#include "windows/main_menus.h"
#include "windows/progress_window.h"
#include "windows/ray_bar.h"
#include "windows/result_docks.h"
#include "windows/user_messages.h"

#include "kv/design_record.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvara {
namespace {

// Kept across runs.
constexpr const char* kWindowGeometry = "WindowGeometry";
constexpr const char* kWindowState = "WindowState";  // tool bars and docks
constexpr const char* kReplaceWithoutAsking = "ReplaceImpulsesWithoutAsking";
// Arrivals the reflectogram keeps of a group: a few seconds of the densest example's.
constexpr int32_t kReflectogramArrivals = 1 << 20;
// Zoom per step of the View menu's commands.
constexpr double kZoomStep = 1.25;
// How long a refusal stays in the status bar, milliseconds.
constexpr int kRefusalTimeout = 6000;

// Every ray of group `group`, its arrivals only: what the render placed, traced again by the same engine. None when
// the group has no rays or the trace failed.
std::optional<std::vector<TRayArrival>> TraceArrivals(const TDesignRecord& design, int32_t group, int32_t engine) {
    TRayTraceLimits limits;
    // The count is compared in 64 bits before it is narrowed, so a group of 3,000,000,000 rays
    // asks for 2,147,483,647 rather than wrapping to a negative number.
    limits.rayCount = static_cast<int32_t>(std::min<int64_t>(GroupRayCount(design, group), INT32_MAX));
    limits.arrivalCapacity = kReflectogramArrivals;
    TTracedRays traced;
    std::string failure;
    // With no rays the first test already decides, and the engine is not called.
    if (limits.rayCount < 1 || !TraceRays(design, group, -1, engine, limits, traced, failure)) {
        return std::nullopt;
    }
    // Moved, not copied: the list can hold up to about a million arrivals.
    return std::move(traced.arrivals);
}

// Buttons other than left and right, the middle one for example, all become Other.
TMouseButton ToCanvas(Qt::MouseButton button) {
    switch (button) {
        case Qt::LeftButton:
            return TMouseButton::Left;
        case Qt::RightButton:
            return TMouseButton::Right;
        default:
            return TMouseButton::Other;
    }
}

}  // namespace

// The order of construction matters. BuildCanvasBox makes the canvas widget that canvas_ takes its
// size from, the menus supply the engine for runSettings_, and both Connect methods dereference
// parts that must exist by then. The first design is loaded after connecting, so the signals of
// loading reach their slots.
TMainWindow::TMainWindow(TDialogs& dialogs, TPlatform& platform, const QString& designFile, QWidget* parent)
    : QMainWindow(parent),
      dialogs_(dialogs),
      platform_(platform),
      impulseRequest_{"Select output WAV filename", "WAV files (*.wav)", "wav", {}, {}} {
    setObjectName("mainWindow");
    cursorPosition_ = new QLabel(this);
    cursorPosition_->setObjectName("cursorPosition");
    cursorPosition_->setMinimumWidth(cursorPosition_->fontMetrics().horizontalAdvance("x -0000.000 m, y -0000.000 m"));
    roomLine_ = new QLabel(this);
    roomLine_->setObjectName("roomLine");
    roomLine_->setWordWrap(true);  // within the plan's width, however narrow the docks leave it
    openFolderButton_ = new QToolButton(this);
    openFolderButton_->setObjectName("openFolderButton");
    openFolderButton_->setText("Open Folder");
    openFolderButton_->setToolTip("Show the folder of the impulses just rendered");
    openFolderButton_->hide();  // until a render has written something
    connect(openFolderButton_, &QToolButton::clicked, this, [this] { platform_.OpenFolder(outputFolder_); });
    statusBar()->addPermanentWidget(openFolderButton_);
    statusBar()->addPermanentWidget(cursorPosition_);

    auto* central = new QWidget(this);
    central->setObjectName("central");
    auto* columns = new QHBoxLayout(central);
    controls_ = new TControlPanel(document_, dialogs_, platform_);
    // The panel scrolls when the window is lower than it, so the window fits small screens and large fonts.
    auto* scroll = new QScrollArea(central);
    scroll->setObjectName("controlsScroll");
    scroll->setWidget(controls_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The panel's width plus that of a vertical scroll bar: the horizontal bar is off, so without
    // the extra room a vertical bar would cover the right edge of the controls with no way to
    // scroll to it.
    scroll->setFixedWidth(controls_->width() + scroll->verticalScrollBar()->sizeHint().width());
    columns->addWidget(scroll);
    columns->addWidget(BuildCanvasBox(), 1);
    setCentralWidget(central);
    // The layout has not run yet, so the widget is given its preferred size by hand. Bitmap and
    // editor then start with the same size, and later changes go through OnCanvasResized.
    canvasWidget_->resize(canvasWidget_->sizeHint());
    canvasWidget_->SetBitmap(QImage(canvasWidget_->size(), QImage::Format_RGB32));
    TCanvasHost& host = *this;
    canvas_ =
        std::make_unique<TCanvasEditor>(document_, dialogs_, host, canvasWidget_->width(), canvasWidget_->height());

    menus_ = new TMainMenus(*this, platform_);
    // Only later choices arrive through EngineChosen, so the engine the menus start with is copied
    // here.
    runSettings_.engine = menus_->Engine();
    addToolBarBreak();
    // The ray bar gets a function, not a value, so it can ask for the current selection and group
    // whenever it needs them.
    rayBar_ = new TRayBar(
        document_, [this] { return RaySubject(); }, this);
    addToolBar(rayBar_);
    // The stepped leg's numbers are long: they get a line of their own below the plan.
    statusBar()->addWidget(rayBar_->StepText());
    docks_ = new TResultDocks(*this, document_, runSettings_);
    files_ = new TDesignFiles(document_, platform_, *this);
    ConnectMenus();
    ConnectParts();

    if (!designFile.isEmpty()) {
        files_->LoadAtStart(designFile);
    }
    ResetView();
    ShowDocument();
    // Taken before the remembered layout is restored. Swapping the two would make ResetLayout
    // return to the user's last arrangement instead of the built-in one.
    initialLayout_ = saveState();
    restoreState(platform_.RememberedValue(kWindowState).toByteArray());
    // On a first run nothing is remembered; restoreGeometry gets an empty array and returns false,
    // which leads to the default size and place.
    if (!restoreGeometry(platform_.RememberedValue(kWindowGeometry).toByteArray())) {
        // Its full first size (adjustSize would keep it within two thirds of the screen).
        resize(sizeHint());
        if (const QScreen* display = screen()) {
            // The difference of the two centres is the top left corner. On a free area of 1920 by
            // 1040 at the origin, a 1200 by 800 window gives (959, 519) - (599, 399) = (360, 120).
            move(display->availableGeometry().center() - rect().center());
        }
    }
}

// Only asks the job to stop. Without the request, closing down would have to wait for the whole
// render.
TMainWindow::~TMainWindow() {
    // The task waits for its work to end; the render job stops at its next report.
    if (renderJob_ != nullptr) {
        renderJob_->Cancel();
    }
}

// Wires the parts that report to the window, apart from the menus. It runs once, after they are
// all made.
void TMainWindow::ConnectParts() {
    // The ray view follows the current group.
    connect(controls_, &TControlPanel::CurrentGroupChanged, this, [this] {
        if (rayBar_->Showing()) {
            RedrawCanvas();
        }
    });
    connect(files_, &TDesignFiles::Loaded, this, [this] {
        // Loading keeps the user's zoom and position as long as the plan can still be seen,
        // whereas Opened resets the view.
        if (!canvas_->PlanVisible()) {
            canvas_->FitPlan();
        }
    });
    connect(files_, &TDesignFiles::Opened, this, [this] {
        ResetView();
        RedrawCanvas();
    });
    connect(files_, &TDesignFiles::Note, this, &TMainWindow::Note);
    connect(rayBar_, &TRayBar::RedrawRequested, this, &TMainWindow::RedrawCanvas);
    connect(docks_, &TResultDocks::ArrivalChosen, this, &TMainWindow::ShowArrivalRay);
    connect(docks_, &TResultDocks::ObjectChosen, this, [this](kv::analysis::TPlanObject object) {
        const TDesignRecord& design = document_.Record();
        // A wall is selected by its own slot, an emitter through the vertex it sits on. The
        // emitter's slot is checked for range and use first, since the design may have changed
        // after the object was listed.
        if (object.kind == kv::analysis::TPlanObject::EKind::Wall) {
            canvas_->SelectWall(object.slot);
        } else if (object.slot >= 0 && object.slot < KV_MAX_EMITTERS && design.emitters[object.slot].used) {
            canvas_->SelectVertex(design.emitters[object.slot].vertex);
        }
        canvas_->BringSelectionIntoView();
    });
    connect(canvasWidget_, &TCanvasWidget::Resized, this, &TMainWindow::OnCanvasResized);
    connect(&document_, &TDesignDocument::Replaced, this, &TMainWindow::ResetView);
    connect(&document_, &TDesignDocument::Changed, this, &TMainWindow::ShowDocument);
}

// Makes the plan's frame, the grid button and the context menu. The box is returned without a
// parent; the layout it is added to gives it one. roomLine_ must exist before this is called.
QWidget* TMainWindow::BuildCanvasBox() {
    auto* box = new QGroupBox("Geometry");
    box->setObjectName("geometryBox");
    auto* column = new QVBoxLayout(box);
    auto* frame = new QFrame(box);
    frame->setObjectName("canvasFrame");
    frame->setFrameStyle(QFrame::Box | QFrame::Plain);
    frame->setLineWidth(2);
    auto* framed = new QVBoxLayout(frame);
    framed->setContentsMargins(2, 2, 2, 2);
    canvasWidget_ = new TCanvasWidget(frame);
    canvasWidget_->setObjectName("canvas");
    framed->addWidget(canvasWidget_);
    column->addWidget(frame, 1);
    // Under the plan it describes, leaving the status bar's width to what was just done.
    column->addWidget(roomLine_);
    connect(canvasWidget_, &TCanvasWidget::MouseDown, this, &TMainWindow::OnCanvasPressed);
    connect(canvasWidget_, &TCanvasWidget::MouseMove, this, &TMainWindow::OnCanvasMoved);
    connect(canvasWidget_, &TCanvasWidget::MouseUp, this, &TMainWindow::OnCanvasReleased);
    // The coordinates disappear when the mouse leaves, so the status bar does not show an old
    // position.
    connect(canvasWidget_, &TCanvasWidget::MouseLeft, cursorPosition_, &QLabel::clear);
    connect(canvasWidget_, &TCanvasWidget::ZoomRequested, this, [this](QPoint pixel, double factor) {
        canvas_->ZoomAt({pixel.x(), pixel.y()}, factor);
    });
    connect(canvasWidget_, &TCanvasWidget::PanRequested, this,
            [this](QPoint delta) { canvas_->PanBy(delta.x(), delta.y()); });
    // Over the canvas in its upper right corner, wherever that is (see OnCanvasResized).
    gridButton_ = new QPushButton("Grid", canvasWidget_);
    gridButton_->setObjectName("gridButton");
    gridButton_->setCheckable(true);
    // A click on the button leaves the keyboard focus where it was.
    gridButton_->setFocusPolicy(Qt::NoFocus);
    gridButton_->resize(gridButton_->sizeHint());
    gridButton_->setToolTip("Grid and snapping to it (G; hold Shift to turn snapping round for a moment)");

    canvasMenu_ = new QMenu(this);
    canvasMenu_->setObjectName("canvasMenu");
    editPropertiesAction_ = canvasMenu_->addAction("Edit properties");
    editPropertiesAction_->setObjectName("editPropertiesAction");
    deleteObjectAction_ = canvasMenu_->addAction("Delete object");
    deleteObjectAction_->setObjectName("deleteObjectAction");
    // The captions depend on what is selected, so they are set each time the menu opens.
    connect(canvasMenu_, &QMenu::aboutToShow, this, &TMainWindow::OnCanvasMenuAboutToShow);
    connect(editPropertiesAction_, &QAction::triggered, this, [this] { canvas_->EditProperties(); });
    connect(deleteObjectAction_, &QAction::triggered, this, &TMainWindow::DeleteSelection);
    return box;
}

void TMainWindow::ConnectMenus() {
    TMainMenus& menus = *menus_;
    connect(menus.newAction, &QAction::triggered, files_, &TDesignFiles::New);
    connect(menus.openAction, &QAction::triggered, files_, &TDesignFiles::Open);
    connect(menus.importAction, &QAction::triggered, files_, &TDesignFiles::Import);
    // The list is filled when the menu opens, so it needs no update after each file operation.
    connect(menus.recentMenu, &QMenu::aboutToShow, this, [this] { files_->ShowRecentFiles(*menus_->recentMenu); });
    connect(menus.saveAction, &QAction::triggered, files_, &TDesignFiles::Save);
    connect(menus.saveAsAction, &QAction::triggered, files_, &TDesignFiles::SaveAs);
    connect(menus.quitAction, &QAction::triggered, this, &QWidget::close);
    connect(menus.undoAction, &QAction::triggered, &document_.History(), &QUndoStack::undo);
    connect(menus.redoAction, &QAction::triggered, &document_.History(), &QUndoStack::redo);
    connect(menus.deleteAction, &QAction::triggered, this, &TMainWindow::DeleteSelection);
    connect(menus.zoomInAction, &QAction::triggered, this, [this] { canvas_->ZoomBy(kZoomStep); });
    connect(menus.zoomOutAction, &QAction::triggered, this, [this] { canvas_->ZoomBy(1 / kZoomStep); });
    connect(menus.fitPlanAction, &QAction::triggered, this, [this] { canvas_->FitPlan(); });
    connect(menus.checkAction, &QAction::triggered, docks_, &TResultDocks::ShowCheckPanel);
    // The menu item and the button over the canvas are one switch.
    connect(menus.gridAction, &QAction::toggled, gridButton_, &QPushButton::setChecked);
    // The pair of connections cannot loop: setChecked emits toggled only when the state really
    // changes, so the second call ends the exchange.
    connect(gridButton_, &QPushButton::toggled, menus.gridAction, &QAction::setChecked);
    connect(menus.gridAction, &QAction::toggled, this, [this](bool on) {
        // ToggleGrid flips the state instead of setting it. Without the comparison, a signal that
        // merely brings the menu in line with the canvas would turn the grid back.
        if (canvas_->State().gridOn != on) {
            canvas_->ToggleGrid();
        }
    });
    connect(menus.generateAction, &QAction::triggered, this, &TMainWindow::OnGenerateClicked);
    connect(menus.optionsAction, &QAction::triggered, this, &TMainWindow::OnOptionsClicked);
    connect(menus.analyzeAction, &QAction::triggered, this, [this] {
        // Its dialog starts in the folder of the last impulses rendered, else in the design's.
        if (outputFolder_.isEmpty() && !document_.FileName().empty()) {
            platform_.RememberFolder(kImpulseFolder, FolderOf(QFile::decodeName(document_.FileName().c_str())));
        }
        ShowAnalysisWindow().OpenFile();
    });
    connect(menus.resetLayoutAction, &QAction::triggered, this, &TMainWindow::ResetLayout);
    connect(menus.aboutAction, &QAction::triggered, this, &TMainWindow::OnAboutClicked);
    // Only stores the choice. The ray bar is given the engine at the next RedrawCanvas.
    connect(&menus, &TMainMenus::EngineChosen, this, [this](int32_t engine) { runSettings_.engine = engine; });
    // The button is already ticked when the choice comes from the tool bar. SetTool is for the
    // other direction and ticks it as well.
    connect(&menus, &TMainMenus::ToolChosen, this, [this](TCanvasTool tool) {
        canvas_->SetTool(tool);
        ShowToolHint(tool);
    });
}

// Gives the emitter and group whose rays are shown. A selected vertex with emitter 2 of group 1
// gives {2, 1}. Otherwise the emitter is -1, meaning the group as a whole, and a current group of
// -1 is raised to 0, giving {-1, 0}.
std::pair<int32_t, int32_t> TMainWindow::RaySubject() const {
    const TDesignRecord& design = document_.Record();
    const int32_t vertex = canvas_->State().selectedVertex;
    // A selection can be absent or point to a slot no longer in use, so range and use are tested
    // before the record is trusted as an index to the emitter.
    if (vertex >= 0 && vertex < KV_MAX_VERTICES && design.vertices[vertex].used) {
        const int32_t emitter = design.vertices[vertex].emitter;
        if (emitter >= 0 && emitter < KV_MAX_EMITTERS && design.emitters[emitter].used) {
            return {emitter, design.emitters[emitter].group};
        }
    }
    return {-1, std::max(controls_->CurrentGroup(), 0)};
}

void TMainWindow::SetTool(TCanvasTool tool) {
    canvas_->SetTool(tool);
    menus_->ShowTool(tool);
    ShowToolHint(tool);
}

void TMainWindow::ShowToolHint(TCanvasTool tool) {
    if (tool != TCanvasTool::DrawWalls) {
        Note(menus_->ToolHint(tool));
        return;
    }
    // Which material the walls will be is said before the first click, and a warning when it is the air.
    const int32_t material = CurrentMaterial();
    const TDesignRecord& design = document_.Record();
    // Tested first because a negative number must not index the material table below.
    if (material < 0) {
        Note("Draw Walls: select a material in the list first");
    } else if (RecordText(design.materials[material].name) == KV_AIR_MATERIAL_NAME) {
        Note("Draw Walls: new walls are made of air, which rays pass through; select a wall material in the list");
    } else {
        Note(QString("Draw Walls: new walls are made of %1, the material selected in the list; Ctrl+click goes on "
                     "from the selected vertex")
                 .arg(ListedName(kv::TextField(design.materials[material].name))));
    }
}

void TMainWindow::closeEvent(QCloseEvent* event) {
    // Refused by default, so each early return keeps the window open; only the accept at the end
    // lets it close.
    event->ignore();
    if (renderTask_.Running()) {
        // A second attempt to close while the engine is stopping returns at once through
        // closeAfterRender_, without asking again.
        if (closeAfterRender_ || !platform_.Ask(this, "A render is running. Stop it and close?", "Kelvara")) {
            return;
        }
        // The render goes on while the question is open; one still running stops, and the window closes as it
        // would have once the engine has stopped.
        if (renderTask_.Running()) {
            // FinishRender sees this flag and calls close() again, which comes back here for the
            // question about saving.
            closeAfterRender_ = true;
            renderJob_->Cancel();
            // Cancelling the job stops the render itself; cancelling the task also skips the
            // tracing of arrivals after it. The progress window's cancel does only the first.
            renderTask_.Cancel();
            return;
        }
    }
    // When MaybeSave returns false the window stays open, and neither the tracing is stopped nor
    // the layout stored.
    if (files_->MaybeSave()) {
        docks_->StopTracing();
        platform_.RememberValue(kWindowGeometry, saveGeometry());
        platform_.RememberValue(kWindowState, saveState());
        event->accept();
    }
}

void TMainWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Shift) {
        // Key events reach the window only while it has the focus, so mouse presses and moves set
        // this state too, from their own modifiers.
        canvas_->SetSnapInverted(true);
    }
    QMainWindow::keyPressEvent(event);
}

void TMainWindow::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Shift) {
        canvas_->SetSnapInverted(false);
    }
    QMainWindow::keyReleaseEvent(event);
}

// Showing the document

void TMainWindow::ResetView() {
    canvas_->ClearSelection();
    canvas_->FollowPlan();
    controls_->ResetView();
}

// Refreshes what depends on the design. The canvas editor is told of the change before
// RedrawCanvas, because painting uses the editor's geometry.
void TMainWindow::ShowDocument() {
    const TDesignRecord& design = document_.Record();
    controls_->ShowDocument();
    roomLine_->setText("Room: " + RoomLineText(design));
    roomLine_->setToolTip(RoomLineDetails(design));
    canvas_->DesignChanged();
    RedrawCanvas();
    ShowTitle();
    ShowActions();
}

void TMainWindow::ShowTitle() {
    // With "hall" as the document name, unsaved changes make the title start with "hall*".
    setWindowTitle(files_->DocumentName() + (document_.IsModified() ? "*" : "") + QStringLiteral(" \u2014 Kelvara"));
}

// Sets the undo and redo commands from the history and generating_, so it has to run after either
// changes. A step named "Move wall" reads "Undo Move wall"; an empty history leaves the bare word,
// disabled.
void TMainWindow::ShowActions() {
    const QUndoStack& history = document_.History();
    menus_->undoAction->setText(history.canUndo() ? "Undo " + history.undoText() : "Undo");
    menus_->redoAction->setText(history.canRedo() ? "Redo " + history.redoText() : "Redo");
    // During a generation the design must not change under the engine.
    menus_->undoAction->setEnabled(!generating_ && history.canUndo());
    menus_->redoAction->setEnabled(!generating_ && history.canRedo());
    menus_->SetGenerating(generating_);
}

void TMainWindow::SetGenerating(bool running) {
    // Set before ShowActions, which reads it. OnCanvasPressed tests it as well, since the canvas
    // stays enabled.
    generating_ = running;
    // Only the controls and commands that change the design or start a render are disabled; the canvas still
    // zooms and pans, and the progress window and messages are this window's children.
    controls_->setEnabled(!running);
    gridButton_->setEnabled(!running);
    ShowActions();
}

// Shown without a time limit, so it stays until another message replaces it or the bar is cleared,
// unlike the one in Refuse.
void TMainWindow::Note(const QString& text) { statusBar()->showMessage(text); }

void TMainWindow::ResetLayout() {
    // saveState covers tool bars and docks only, so the window keeps its size and position.
    restoreState(initialLayout_);
    // The result docks are made after the first layout: back beside the plan, one under the other.
    for (QDockWidget* dock : findChildren<QDockWidget*>()) {
        dock->setFloating(false);
        addDockWidget(Qt::RightDockWidgetArea, dock);
    }
}

void TMainWindow::OnOptionsClicked() {
    // No value means there is nothing to apply, and the document is left untouched.
    if (const std::optional<TOptions> options = dialogs_.EditOptions(document_.Options())) {
        document_.SetOptions(*options);
    }
}

void TMainWindow::OnAboutClicked() {
    TAboutBox about(this);
    about.exec();
}

// Rendering

QString TMainWindow::OutputFile() const {
    // A design without a file yet writes where impulses went last, else in the home folder.
    const QString remembered = platform_.RememberedFolder(kImpulseFolder);
    return OutputPath(controls_->OutputName(), QFile::decodeName(document_.FileName().c_str()),
                      remembered.isEmpty() ? QDir::homePath() : remembered);
}

// Asks once for all files that already exist, before any group runs, so a refusal leaves them
// untouched. True means the render may go on.
bool TMainWindow::ConfirmReplacing(const std::vector<TGroupJob>& groups) {
    QStringList existing;
    for (const TGroupJob& group : groups) {
        const QString fileName = QFile::decodeName(group.fileName.c_str());
        if (QFileInfo::exists(fileName)) {
            existing << fileName;
        }
    }
    // A value never stored reads as false, so the question is asked until the user turns it off.
    if (existing.isEmpty() || platform_.RememberedValue(kReplaceWithoutAsking).toBool()) {
        return true;
    }
    bool dontAskAgain = false;
    const QString text = existing.size() == 1
                             ? QString("%1 exists. Replace it?").arg(existing.front())
                             : QString("These impulses exist: %1. Replace them?").arg(existing.join(", "));
    if (!platform_.AskOnce(this, text, "Kelvara", dontAskAgain)) {
        return false;
    }
    // Stored only after a yes. Ticking the box and answering no changes nothing, or later renders
    // would replace files the user had just refused to lose.
    if (dontAskAgain) {
        platform_.RememberValue(kReplaceWithoutAsking, true);
    }
    return true;
}

void TMainWindow::OnGenerateClicked() {
    if (controls_->OutputName().isEmpty()) {
        const QString remembered = platform_.RememberedFolder(kImpulseFolder);
        if (!remembered.isEmpty()) {
            impulseRequest_.folder = StartingFolder(remembered);
        }
        impulseRequest_.proposedName = RecordText(document_.Record().designName);
        const QString fileName = platform_.SaveFile(this, impulseRequest_);
        if (fileName.isEmpty()) {
            return;
        }
        platform_.RememberFolder(kImpulseFolder, FolderOf(fileName));
        controls_->SetOutputName(fileName);
        impulseRequest_.folder = FolderOf(fileName);
    }
    renderJob_ =
        std::make_unique<TGenerationJob>(document_, QFile::encodeName(OutputFile()).toStdString(), runSettings_);
    if (!ConfirmReplacing(renderJob_->Groups())) {
        // Dropped again, because a job left here would look like one in progress to the code that
        // tests renderJob_ for null.
        renderJob_.reset();
        return;
    }
    progress_ = std::make_unique<TProgressWindow>(this, static_cast<int>(renderJob_->Groups().size()));
    connect(progress_.get(), &TProgressWindow::Cancelled, this, [this] { renderJob_->Cancel(); });
    // Editing is blocked before the task starts, so no change can slip in between.
    SetGenerating(true);
    statusBar()->clearMessage();
    progress_->show();
    // The engine is captured by value, so the arrivals are traced with the one chosen at the
    // start. The work returns a function, and everything that touches the window's widgets is left
    // to it.
    renderTask_.Start([this, engine = runSettings_.engine](TBackgroundTask::TRun& run) -> TBackgroundTask::TFinish {
        auto result = std::make_shared<TGenerationResult>(renderJob_->Run(*progress_));
        std::optional<std::vector<TRayArrival>> arrivals;
        // Arrivals are worth tracing only when an impulse was written. Only the first group is
        // traced, the same one FinishRender names in the reflectogram.
        if (!result->written.empty() && !run.Cancelled()) {
            arrivals = TraceArrivals(renderJob_->Design(), renderJob_->Groups().front().slot, engine);
        }
        // The lambda is mutable because it moves the arrivals out of its own capture; a const one
        // would copy them.
        return [this, result, arrivals = std::move(arrivals)]() mutable { FinishRender(*result, std::move(arrivals)); };
    });
}

void TMainWindow::FinishRender(const TGenerationResult& result, std::optional<std::vector<TRayArrival>> arrivals) {
    progress_.reset();
    // Taken out of the member so that renderJob_ is null before anything below closes the window
    // or opens a dialog. The local keeps the job alive to the end, since its groups and design are
    // still read.
    const std::unique_ptr<TGenerationJob> job = std::move(renderJob_);
    Note(RenderReport(result, job->Design()));
    if (closeAfterRender_) {
        closeAfterRender_ = false;
        // Needed even though the window is about to close: the user can still cancel at the
        // question about saving, and the controls must work again then.
        SetGenerating(false);
        close();
        return;
    }
    if (result.failure) {
        // The file of the group that failed, or the output name when the job was refused before any group ran.
        QString fileName = OutputFile();
        for (const TGroupJob& group : job->Groups()) {
            // The job reports the failed group by name; when none matches, the output name set
            // above stays.
            if (group.name == result.failedGroup) {
                fileName = QFile::decodeName(group.fileName.c_str());
            }
        }
        const TUserMessage message = UserMessageFor(EFileTask::WriteImpulse, fileName, *result.failure);
        platform_.Report(this, message.text, message.details, "Kelvara", false);
    }
    // Reached after a failure or a cancelled render as well, so the docks show the design that was
    // last attempted.
    docks_->SetRenderedDesign(job->Design());
    docks_->ShowRenderBudget(job->Groups(), result.reports);
    if (arrivals) {
        docks_->ShowReflectogram(job->Groups().front(), std::move(*arrivals));
    }
    if (!result.written.empty()) {
        QStringList written;
        for (const std::string& fileName : result.written) {
            written << QFile::decodeName(fileName.c_str());
        }
        // The analysis's file dialog and Open Folder start where the impulses went.
        outputFolder_ = FolderOf(written.front());
        platform_.RememberFolder(kImpulseFolder, outputFolder_);
        openFolderButton_->show();
        ShowAnalysisWindow().ShowFiles(written, kv::analysis::DesignAdvice(job->Design()));
    }
    // Comes last, so commands that change the design stay disabled until the results are shown.
    SetGenerating(false);
}

// Makes the one-line summary for the status bar. Failure is tested before cancelling, so a render
// with both is reported as failed. If group "Left" fails after a.wav was written, the text is
// "Group Left failed; wrote a.wav", with any warnings added after semicolons.
QString TMainWindow::RenderReport(const TGenerationResult& result, const TDesignRecord& design) const {
    QStringList written;
    for (const std::string& fileName : result.written) {
        written << QFile::decodeName(fileName.c_str());
    }
    const QString wrote = written.isEmpty() ? QStringLiteral("nothing was written") : "wrote " + written.join(", ");
    QString report;
    if (result.failure && result.failedGroup.empty()) {
        report = QString::fromLocal8Bit(*result.failure) + "; " + wrote;  // refused before any group ran
    } else if (result.failure) {
        // Both values go into one arg call, which fills the places together. With chained calls, a
        // "%2" inside a group's name would be taken for a place to fill.
        report = QString("Group %1 failed; %2").arg(QString::fromLocal8Bit(result.failedGroup), wrote);
    } else if (result.cancelled) {
        report = "Cancelled; " + wrote;
    } else if (written.isEmpty()) {
        report = "No group is ticked: nothing was written";
    } else {
        report = QString("Wrote %1 with the %2 engine")
                     .arg(written.join(", "), QString::fromUtf8(EngineName(runSettings_.engine)));
    }
    // What the files lack is said where it does not stop the user.
    for (const std::string& warning : RenderWarnings(design)) {
        report += "; " + QString::fromLatin1(warning.c_str());
    }
    return report;
}

void TMainWindow::ShowArrivalRay(const TRayArrival& arrival, int32_t group) {
    // That ray of the group alone, stepped through from its first leg.
    canvas_->ClearSelection();
    // The selection has to be cleared before this: RaySubject prefers a selected emitter and would
    // otherwise ignore the group chosen here.
    controls_->SelectGroup(group);
    rayBar_->StepThrough(arrival.ray);
    if (!canvas_->PlanVisible()) {
        canvas_->FitPlan();
    }
    // Ray numbers count from 0 inside and from 1 for the user. Ray 41 arriving after 0.0123 s with
    // 2 reflections reads "Ray 42 of the group: the arrival at 12.3 ms (2 reflections)".
    Note(QString("Ray %1 of the group: the arrival at %2 ms (%3 reflections)")
             .arg(arrival.ray + 1)
             .arg(1000.0 * arrival.timeSeconds, 0, 'f', 1)
             .arg(arrival.reflections));
}

// The window is made at first use and kept as a child of this one, so later calls only bring it to
// the front.
TAnalysisWindow& TMainWindow::ShowAnalysisWindow() {
    if (analysisWindow_ == nullptr) {
        analysisWindow_ = new TAnalysisWindow(platform_, MakeSpeakerOutput(), this);
        analysisWindow_->setObjectName("analysisWindow");
        // These are functions, so the analysis window gets the design and settings as they are
        // when it asks. Opening a file from there first offers to save the current design.
        analysisWindow_->SetFitHost({[this] { return document_.Record(); }, [this] { return runSettings_; },
                                     [this](const QString& fileName) {
                                         if (files_->MaybeSave()) {
                                             files_->OpenDesign(fileName);
                                         }
                                     }});
        // The signal reports only later changes, so the present state is handed over once by hand.
        analysisWindow_->SetRenderOutdated(docks_->Stale());
        connect(docks_, &TResultDocks::StaleChanged, analysisWindow_, &TAnalysisWindow::SetRenderOutdated);
    }
    analysisWindow_->show();
    analysisWindow_->raise();
    analysisWindow_->activateWindow();
    return *analysisWindow_;
}

// Canvas

int32_t TMainWindow::CurrentMaterial() const { return controls_->CurrentMaterial(); }

// The plan is painted first and the rays over it; the other way round the plan would cover them.
// The test for null is for redraws requested before the constructor has made the ray bar.
void TMainWindow::RedrawCanvas() {
    PaintCanvas(canvasWidget_->Bitmap(), canvas_->Geometry(), palette().color(QPalette::Base));
    if (rayBar_ != nullptr) {
        rayBar_->SetEngine(runSettings_.engine);
        rayBar_->Paint(canvasWidget_->Bitmap(), canvas_->Geometry());
    }
    canvasWidget_->update();
}

void TMainWindow::Refuse(const char* reason) {
    platform_.Beep();
    statusBar()->showMessage(reason, kRefusalTimeout);
}

void TMainWindow::DeleteSelection() {
    const std::string note = canvas_->DeleteObject();
    if (!note.empty()) {
        Note(QString::fromStdString(note) + " (Undo brings it back)");
    }
}

void TMainWindow::ReportError(const char* text) { platform_.Error(this, text); }

// update() would only schedule the painting, so repaint() is used to do it at once. popup()
// returns without waiting for a choice; the actions arrive later through their triggered signals.
void TMainWindow::OpenPopupMenu() {
    // The new selection is on the screen before the menu opens over it.
    canvasWidget_->repaint();
    canvasMenu_->popup(QCursor::pos());
}

// Qt keeps override cursors on a stack, so each call needs one RestoreCursor, or the pointer stays
// invisible in the whole application.
void TMainWindow::HideCursor() { QApplication::setOverrideCursor(Qt::BlankCursor); }

void TMainWindow::RestoreCursor() { QApplication::restoreOverrideCursor(); }

// Compared in screen coordinates, in whole pixels, the same mapping MoveCursor uses.
bool TMainWindow::CursorIsAt(TPixel pixel) {
    return QCursor::pos() == canvasWidget_->mapToGlobal(QPoint(pixel.x, pixel.y));
}

void TMainWindow::MoveCursor(TPixel pixel) { QCursor::setPos(canvasWidget_->mapToGlobal(QPoint(pixel.x, pixel.y))); }

void TMainWindow::OnCanvasPressed(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, bool doubleClick,
                                  QPoint pixel) {
    if (generating_) {
        return;  // the design does not change while it renders
    }
    const TShiftState shift{modifiers.testFlag(Qt::ShiftModifier), modifiers.testFlag(Qt::ControlModifier),
                            modifiers.testFlag(Qt::AltModifier), doubleClick};
    // Set before the press is handled, so the point it places already follows the Shift key.
    canvas_->SetSnapInverted(shift.shift);
    canvas_->MouseDown(ToCanvas(button), shift, {pixel.x(), pixel.y()});
}

void TMainWindow::OnCanvasMoved(QPoint pixel, Qt::KeyboardModifiers modifiers) {
    canvas_->SetSnapInverted(modifiers.testFlag(Qt::ShiftModifier));
    canvas_->MouseMove({pixel.x(), pixel.y()});
    const TWorldPoint point = canvas_->Geometry().ScreenToWorld({pixel.x(), pixel.y()}, true);
    const double scale = document_.Record().scale;
    // World units times the design's scale give metres: a point at (120, 40) with scale 0.05 shows
    // as "x 6.000 m, y 2.000 m".
    cursorPosition_->setText(QString::asprintf("x %.3f m, y %.3f m", point.x * scale, point.y * scale));
}

// Not blocked by generating_, unlike a press, so a drag already under way can still end.
void TMainWindow::OnCanvasReleased(Qt::MouseButton button, QPoint pixel) {
    canvas_->MouseUp(ToCanvas(button), {pixel.x(), pixel.y()});
}

void TMainWindow::OnCanvasResized(QSize size) {
    // The bitmap is replaced before the editor learns of the size, so a redraw that follows paints
    // on an image as large as the widget.
    canvasWidget_->SetBitmap(QImage(size, QImage::Format_RGB32));
    // In the upper right corner, clear of the axes and their labels.
    const int margin = fontMetrics().averageCharWidth();
    // In a canvas 800 pixels wide, a button of 50 and a margin of 7 put the left edge at 743.
    gridButton_->move(size.width() - gridButton_->width() - margin, margin);
    canvas_->Resize(size.width(), size.height());
}

// A null caption means the command does not apply to the selection: its entry is hidden and its
// old text left alone.
void TMainWindow::OnCanvasMenuAboutToShow() {
    const TPopupCaptions captions = canvas_->PopupCaptions();
    deleteObjectAction_->setVisible(captions.deleteObject != nullptr);
    editPropertiesAction_->setVisible(captions.editProperties != nullptr);
    if (captions.deleteObject != nullptr) {
        deleteObjectAction_->setText(captions.deleteObject);
    }
    if (captions.editProperties != nullptr) {
        editPropertiesAction_->setText(captions.editProperties);
    }
}

}  // namespace kelvara
