#include "windows/main_window.h"

#include "acoustics/room_estimate.h"
#include "analysis/analysis_window.h"
#include "analysis/reflectogram.h"
#include "analysis/room_line.h"
#include "analysis/sound_output.h"
#include "canvas/canvas_painter.h"
#include "dialogs/dialogs.h"
#include "dialogs/field_values.h"
#include "document/generation.h"
#include "document/slider_steps.h"
#include "jobs/plan_tracing.h"
#include "jobs/ray_trace.h"
#include "jobs/render_warnings.h"
#include "jobs/run_settings.h"
#include "platform/remembered_folders.h"
#include "windows/about_box.h"
#include "windows/canvas_widget.h"
#include "windows/check_panel.h"
#include "windows/notes_window.h"
#include "windows/progress_window.h"
#include "windows/render_budget.h"

#include "kv/design_record.hpp"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

namespace kelvara {
namespace {

// The column of controls left of the canvas.
constexpr QSize kControlsSize(208, 584);
constexpr int kRecentFileCount = 8;
// Kept across runs.
constexpr const char* kWindowGeometry = "WindowGeometry";
constexpr const char* kRecentFiles = "RecentFiles";
constexpr const char* kEngineSetting = "Engine";
// Arrivals the reflectogram keeps of a group: a few seconds of the densest example's.
constexpr int32_t kReflectogramArrivals = 1 << 20;

// Every ray of group `group`, its arrivals only: what the render placed, traced again by the same engine. None when
// the group has no rays or the trace failed.
std::optional<std::vector<TRayArrival>> TraceArrivals(const TDesignRecord& design, int32_t group, int32_t engine) {
    TRayTraceLimits limits;
    limits.rayCount = static_cast<int32_t>(std::min<int64_t>(GroupRayCount(design, group), INT32_MAX));
    limits.arrivalCapacity = kReflectogramArrivals;
    TTracedRays traced;
    std::string failure;
    if (limits.rayCount < 1 || !TraceRays(design, group, -1, engine, limits, traced, failure)) {
        return std::nullopt;
    }
    return std::move(traced.arrivals);
}

// Zoom per step of the View menu's commands.
constexpr double kZoomStep = 1.25;
// How long a refusal stays in the status bar, milliseconds.
constexpr int kRefusalTimeout = 6000;

std::string ToFileName(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString NameOf(const QString& path) { return path.mid(path.lastIndexOf('/') + 1); }

// A remembered folder as a dialog's starting folder: the folder itself, ending with "/".
QString StartingFolder(const QString& remembered) {
    return FolderOf(remembered.endsWith('/') ? remembered : remembered + "/");
}

TPlatform::TFileRequest DesignFileRequest(const char* title) {
    return {title, "Kelvara Designs (*.kvd)", "kvd", {}, {}};
}

// The slot of the selected item, -1 when none is selected.
int32_t SelectedSlot(const QListWidget* list) {
    const QList<QListWidgetItem*> selected = list->selectedItems();
    return selected.isEmpty() ? -1 : selected.constFirst()->data(Qt::UserRole).toInt();
}

void SelectRow(QListWidget* list, int row) {
    list->setCurrentRow(row);
    if (row < 0) {
        list->clearSelection();
    }
}

void SelectSlot(QListWidget* list, int32_t slot) {
    int row = -1;
    for (int index = 0; index < list->count(); ++index) {
        if (list->item(index)->data(Qt::UserRole).toInt() == slot) {
            row = index;
        }
    }
    SelectRow(list, row);
}

// Makes `list` show `entries`, each item carrying its slot; the group list's items carry the ticks of `groups`.
// The items are rebuilt only when they stand for other slots: a tick arrives from inside its item's own signal.
void ShowSlotList(QListWidget* list, const std::vector<TNamedSlot>& entries, const TGroupSlot* groups) {
    const QSignalBlocker blocker(list);
    const int count = static_cast<int>(entries.size());
    bool same = list->count() == count;
    for (int row = 0; same && row < count; ++row) {
        same = list->item(row)->data(Qt::UserRole).toInt() == entries[row].slot;
    }
    if (!same) {
        const int32_t selected = SelectedSlot(list);
        list->clear();
        for (const TNamedSlot& entry : entries) {
            auto* item = new QListWidgetItem(list);
            item->setData(Qt::UserRole, entry.slot);
            if (groups != nullptr) {
                item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            }
        }
        SelectSlot(list, selected);
    }
    for (int row = 0; row < count; ++row) {
        QListWidgetItem* item = list->item(row);
        item->setText(RecordText(entries[row].name));
        if (groups != nullptr) {
            item->setCheckState(groups[entries[row].slot].ticked != 0 ? Qt::Checked : Qt::Unchecked);
        }
    }
}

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

bool IsUndoOrRedo(const QKeyEvent& key) {
    return key.matches(QKeySequence::Undo) || key.matches(QKeySequence::Redo) ||
           key.keyCombination() == QKeyCombination(Qt::ControlModifier, Qt::Key_Y);
}

}  // namespace

TMainWindow::TMainWindow(TDialogs& dialogs, TPlatform& platform, const QString& designFile, QWidget* parent)
    : QMainWindow(parent),
      dialogs_(dialogs),
      platform_(platform),
      openRequest_(DesignFileRequest("Select impulse design file")),
      saveRequest_(DesignFileRequest("Select filename to save impulse design to")),
      impulseRequest_{"Select output WAV filename", "WAV files (*.wav)", "wav", {}, {}} {
    BuildControls();
    canvasWidget_->resize(canvasWidget_->sizeHint());
    canvasWidget_->SetBitmap(QImage(canvasWidget_->size(), QImage::Format_RGB32));
    TCanvasHost& host = *this;
    canvas_ =
        std::make_unique<TCanvasEditor>(document_, dialogs_, host, canvasWidget_->width(), canvasWidget_->height());
    BuildMenus();
    BuildToolBar();
    BuildRayBar();
    connect(canvasWidget_, &TCanvasWidget::Resized, this, &TMainWindow::OnCanvasResized);
    connect(&document_, &TDesignDocument::Replaced, this, &TMainWindow::ResetView);
    connect(&document_, &TDesignDocument::Changed, this, &TMainWindow::ShowDocument);
    if (!designFile.isEmpty()) {
        LoadDesign(designFile);
        saveRequest_.proposedName = NameOf(designFile);
        openRequest_.folder = FolderOf(designFile);
        openRequest_.proposedName = NameOf(designFile);
    } else {
        openRequest_.folder = QCoreApplication::applicationDirPath() + "/";
    }
    ResetView();
    ShowDocument();
    const QString remembered = platform_.RememberedFolder(kDesignFolder);
    saveRequest_.folder = remembered.isEmpty() ? openRequest_.folder : StartingFolder(remembered);
    if (!restoreGeometry(platform_.RememberedValue(kWindowGeometry).toByteArray())) {
        // Its full first size (adjustSize would keep it within two thirds of the screen).
        resize(sizeHint());
        if (const QScreen* display = screen()) {
            move(display->availableGeometry().center() - rect().center());
        }
    }
}

TMainWindow::~TMainWindow() {
    // The tasks wait for their work to end; the render job stops at its next report.
    if (renderJob_ != nullptr) {
        renderJob_->Cancel();
    }
}

QPushButton* TMainWindow::AddButton(QWidget* parent, const char* name, const char* text, QRect geometry) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setGeometry(geometry);
    return button;
}

QLabel* TMainWindow::AddLabel(QWidget* parent, const char* name, const char* text, QRect geometry, bool wrapped) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setWordWrap(wrapped);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (geometry.width() > 0) {
        // Wrapped text may need a line more in the platform's font.
        geometry.setHeight(std::max(geometry.height(), label->heightForWidth(geometry.width())));
        label->setGeometry(geometry);
    } else {
        label->move(geometry.topLeft());
        label->adjustSize();
    }
    return label;
}

void TMainWindow::BuildControls() {
    setObjectName("mainWindow");
    // The controls are laid out for a small dialog font.
    QFont small = font();
    small.setPixelSize(10);
    setFont(small);
    auto* central = new QWidget(this);
    central->setObjectName("central");
    auto* columns = new QHBoxLayout(central);
    columns->setContentsMargins(0, 0, 4, 4);
    columns->setSpacing(0);
    controls_ = new QWidget(central);
    controls_->setObjectName("controls");
    controls_->setFixedSize(kControlsSize);
    cursorPosition_ = new QLabel(this);
    cursorPosition_->setObjectName("cursorPosition");
    cursorPosition_->setMinimumWidth(cursorPosition_->fontMetrics().horizontalAdvance("x -0000.000 m, y -0000.000 m"));
    roomLine_ = new QLabel(this);
    roomLine_->setObjectName("roomLine");
    statusBar()->addPermanentWidget(roomLine_);
    statusBar()->addPermanentWidget(cursorPosition_);
    columns->addWidget(controls_, 0, Qt::AlignTop);
    columns->addWidget(BuildGeometryBox(), 1);
    setCentralWidget(central);

    auto* materials = new QGroupBox("Materials", controls_);
    materials->setObjectName("materialsBox");
    materials->setGeometry(8, 0, 188, 105);
    materialList_ = new QListWidget(materials);
    materialList_->setObjectName("materialList");
    materialList_->setGeometry(8, 14, 171, 67);
    connect(AddButton(materials, "addMaterialButton", "Add", {8, 81, 57, 17}), &QPushButton::clicked, this,
            &TMainWindow::OnAddMaterialClicked);
    editMaterialButton_ = AddButton(materials, "editMaterialButton", "Edit", {65, 81, 57, 17});
    connect(editMaterialButton_, &QPushButton::clicked, this, &TMainWindow::EditCurrentMaterial);
    removeMaterialButton_ = AddButton(materials, "removeMaterialButton", "Remove", {122, 81, 57, 17});
    connect(removeMaterialButton_, &QPushButton::clicked, this, &TMainWindow::OnRemoveMaterialClicked);
    // The selection, not the current item: focus alone moves the current item without selecting it.
    connect(materialList_, &QListWidget::itemSelectionChanged, this, &TMainWindow::ShowListButtons);
    connect(materialList_, &QListWidget::itemDoubleClicked, this, [this] {
        if (CurrentMaterial() >= 0) {
            EditCurrentMaterial();
        }
    });

    auto* groups = new QGroupBox("Emitter Groups", controls_);
    groups->setObjectName("groupsBox");
    groups->setGeometry(8, 108, 188, 117);
    groupList_ = new QListWidget(groups);
    groupList_->setObjectName("groupList");
    groupList_->setGeometry(8, 14, 171, 79);
    connect(AddButton(groups, "addGroupButton", "Add", {8, 93, 57, 17}), &QPushButton::clicked, this,
            &TMainWindow::OnAddGroupClicked);
    editGroupButton_ = AddButton(groups, "editGroupButton", "Edit", {65, 93, 57, 17});
    connect(editGroupButton_, &QPushButton::clicked, this, &TMainWindow::EditCurrentGroup);
    removeGroupButton_ = AddButton(groups, "removeGroupButton", "Remove", {122, 93, 57, 17});
    connect(removeGroupButton_, &QPushButton::clicked, this, &TMainWindow::OnRemoveGroupClicked);
    connect(groupList_, &QListWidget::itemSelectionChanged, this, &TMainWindow::ShowListButtons);
    // The ray view follows the current group.
    connect(groupList_, &QListWidget::itemSelectionChanged, this, [this] {
        if (raysAction_->isChecked()) {
            RedrawCanvas();
        }
    });
    connect(groupList_, &QListWidget::itemChanged, this, &TMainWindow::OnGroupTicked);
    connect(groupList_, &QListWidget::itemDoubleClicked, this, [this] {
        if (CurrentGroup() >= 0) {
            EditCurrentGroup();
        }
    });

    AddLabel(controls_, "designNameLabel", "Impulse design name:", {8, 228, 0, 0});
    connect(AddButton(controls_, "notesButton", "Notes", {140, 227, 56, 17}), &QPushButton::clicked, this,
            &TMainWindow::OnNotesClicked);
    designNameEdit_ = new QLineEdit(controls_);
    designNameEdit_->setObjectName("designNameEdit");
    designNameEdit_->setGeometry(8, 244, 188, 21);
    designNameEdit_->setMaxLength(KV_TEXT_SIZE - 1);
    connect(designNameEdit_, &QLineEdit::textEdited, this,
            [this](const QString& text) { document_.SetDesignName(RecordBytes(text)); });
    AddLabel(controls_, "authorLabel", "Impulse design author:", {8, 268, 0, 0});
    authorEdit_ = new QLineEdit(controls_);
    authorEdit_->setObjectName("authorEdit");
    authorEdit_->setGeometry(8, 284, 188, 21);
    authorEdit_->setMaxLength(KV_TEXT_SIZE - 1);
    connect(authorEdit_, &QLineEdit::textEdited, this,
            [this](const QString& text) { document_.SetDesignAuthor(RecordBytes(text)); });
    for (QLineEdit* field : {designNameEdit_, authorEdit_}) {
        field->installEventFilter(this);
    }
    AddLabel(controls_, "outputNameLabel", "Output WAV filename:", {8, 312, 0, 0});
    outputNameEdit_ = new QLineEdit(controls_);
    outputNameEdit_->setObjectName("outputNameEdit");
    outputNameEdit_->setGeometry(8, 328, 188, 21);
    connect(AddButton(controls_, "resetOutputNameButton", "Reset", {140, 311, 56, 17}), &QPushButton::clicked,
            outputNameEdit_, &QLineEdit::clear);
    connect(AddButton(controls_, "generateButton", "Generate impulse file", {8, 349, 188, 17}), &QPushButton::clicked,
            this, &TMainWindow::OnGenerateClicked);
    AddLabel(controls_, "generateHint", "(check the desired emitter groups first)", {8, 368, 0, 0});

    AddLabel(controls_, "raysLabel", "Rays:", {8, 392, 0, 0});
    raysSlider_ = new QSlider(Qt::Horizontal, controls_);
    raysSlider_->setObjectName("raysSlider");
    raysSlider_->setGeometry(40, 391, 129, 18);
    raysSlider_->setRange(0, kRaysSliderMax);
    raysSlider_->setTickPosition(QSlider::NoTicks);
    connect(raysSlider_, &QSlider::valueChanged, this, [this](int position) { document_.SetRaysPosition(position); });
    raysValue_ = AddLabel(controls_, "raysValue", "", {170, 392, 40, 14});
    AddLabel(controls_, "raysHelp", "Number of rays each emitter should produce (increased impulse precision).",
             {8, 412, 189, 33}, true);
    AddLabel(controls_, "scaleLabel", "Scale:", {8, 452, 0, 0});
    scaleSlider_ = new QSlider(Qt::Horizontal, controls_);
    scaleSlider_->setObjectName("scaleSlider");
    scaleSlider_->setGeometry(40, 451, 109, 18);
    scaleSlider_->setRange(kScaleSliderMin, kScaleSliderMax);
    scaleSlider_->setTickPosition(QSlider::NoTicks);
    connect(scaleSlider_, &QSlider::valueChanged, this, [this](int position) { document_.SetScalePosition(position); });
    // Takes any scale in range exactly; the slider follows as near as its steps go.
    scaleEdit_ = new QLineEdit(controls_);
    scaleEdit_->setObjectName("scaleEdit");
    scaleEdit_->setGeometry(152, 449, 46, 20);
    connect(scaleEdit_, &QLineEdit::editingFinished, this, &TMainWindow::OnScaleEdited);
    AddLabel(controls_, "scaleHelp",
             "This slider controls scale of the geometry. 1.0 means 1 geometry unit = 1.0 meters.", {8, 472, 189, 45},
             true);

    connect(AddButton(controls_, "optionsButton", "Options", {8, 521, 94, 17}), &QPushButton::clicked, this,
            &TMainWindow::OnOptionsClicked);
    connect(AddButton(controls_, "aboutButton", "About", {102, 521, 94, 17}), &QPushButton::clicked, this,
            &TMainWindow::OnAboutClicked);
    auto* files = new QGroupBox("File Options", controls_);
    files->setObjectName("fileBox");
    files->setGeometry(8, 540, 188, 41);
    connect(AddButton(files, "loadButton", "Load", {9, 15, 56, 17}), &QPushButton::clicked, this,
            &TMainWindow::OnLoadClicked);
    connect(AddButton(files, "saveButton", "Save", {65, 15, 56, 17}), &QPushButton::clicked, this, &TMainWindow::Save);
    connect(AddButton(files, "newButton", "New", {121, 15, 56, 17}), &QPushButton::clicked, this,
            &TMainWindow::OnNewClicked);

    canvasMenu_ = new QMenu(this);
    canvasMenu_->setObjectName("canvasMenu");
    editPropertiesAction_ = canvasMenu_->addAction("Edit properties");
    editPropertiesAction_->setObjectName("editPropertiesAction");
    deleteObjectAction_ = canvasMenu_->addAction("Delete object");
    deleteObjectAction_->setObjectName("deleteObjectAction");
    connect(canvasMenu_, &QMenu::aboutToShow, this, &TMainWindow::OnCanvasMenuAboutToShow);
    connect(editPropertiesAction_, &QAction::triggered, this, [this] { canvas_->EditProperties(); });
    connect(deleteObjectAction_, &QAction::triggered, this, &TMainWindow::DeleteSelection);
}

QWidget* TMainWindow::BuildGeometryBox() {
    auto* geometry = new QGroupBox("Geometry");
    geometry->setObjectName("geometryBox");
    auto* column = new QVBoxLayout(geometry);
    column->setContentsMargins(9, 4, 9, 4);
    auto* frame = new QFrame(geometry);
    frame->setObjectName("canvasFrame");
    frame->setFrameStyle(QFrame::Box | QFrame::Plain);
    frame->setLineWidth(2);
    auto* framed = new QVBoxLayout(frame);
    framed->setContentsMargins(2, 2, 2, 2);
    canvasWidget_ = new TCanvasWidget(frame);
    canvasWidget_->setObjectName("canvas");
    framed->addWidget(canvasWidget_);
    column->addWidget(frame, 1);
    connect(canvasWidget_, &TCanvasWidget::MouseDown, this, &TMainWindow::OnCanvasPressed);
    connect(canvasWidget_, &TCanvasWidget::MouseMove, this, &TMainWindow::OnCanvasMoved);
    connect(canvasWidget_, &TCanvasWidget::MouseUp, this, &TMainWindow::OnCanvasReleased);
    connect(canvasWidget_, &TCanvasWidget::MouseLeft, cursorPosition_, &QLabel::clear);
    connect(canvasWidget_, &TCanvasWidget::ZoomRequested, this, [this](QPoint pixel, double factor) {
        canvas_->ZoomAt({pixel.x(), pixel.y()}, factor);
    });
    connect(canvasWidget_, &TCanvasWidget::PanRequested, this,
            [this](QPoint delta) { canvas_->PanBy(delta.x(), delta.y()); });
    // Over the canvas near its lower left corner, wherever that is.
    gridButton_ = AddButton(canvasWidget_, "gridButton", "Grid", {39, 0, 45, 16});
    gridButton_->setCheckable(true);
    gridButton_->setFocusPolicy(Qt::NoFocus);
    auto* help = AddLabel(geometry, "canvasHelp",
                          "Please, use CTRL+LMB to insert a vertex. If there was a vertex selected, CTRL+LMB will "
                          "build a wall from it (material must be selected first). ALT+LMB will insert an emitter. "
                          "RMB on an object will select it and will show a popup window with additional options. "
                          "DBLCLICK on an object (wall or emitter) will show its properties. By holding SHIFT key "
                          "before starting dragging an emitter you can adjust its emitting cone and angle. "
                          "(LMB=left mouse button, RMB=right mouse button).",
                          {0, 0, 487, 0}, true);
    help->setMinimumWidth(0);
    help->setMaximumHeight(QWIDGETSIZE_MAX);
    help->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(help);
    return geometry;
}

void TMainWindow::BuildMenus() {
    const auto add = [this](QMenu* menu, const char* name, const char* text, QList<QKeySequence> keys = {}) {
        QAction* action = menu->addAction(text);
        action->setObjectName(name);
        action->setShortcuts(keys);
        return action;
    };
    QMenu* file = menuBar()->addMenu("&File");
    file->setObjectName("fileMenu");
    newAction_ = add(file, "newAction", "&New", {QKeySequence(Qt::CTRL | Qt::Key_N)});
    loadAction_ = add(file, "openAction", "&Open...", {QKeySequence(Qt::CTRL | Qt::Key_O)});
    recentMenu_ = file->addMenu("Open &Recent");
    recentMenu_->setObjectName("recentMenu");
    connect(recentMenu_, &QMenu::aboutToShow, this, &TMainWindow::ShowRecentFiles);
    saveAction_ = add(file, "saveAction", "&Save", {QKeySequence(Qt::CTRL | Qt::Key_S)});
    saveAsAction_ = add(file, "saveAsAction", "Save &As...", {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)});
    file->addSeparator();
    QAction* quit = add(file, "quitAction", "&Quit", {QKeySequence(Qt::CTRL | Qt::Key_Q)});
    connect(newAction_, &QAction::triggered, this, &TMainWindow::OnNewClicked);
    connect(loadAction_, &QAction::triggered, this, &TMainWindow::OnLoadClicked);
    connect(saveAction_, &QAction::triggered, this, &TMainWindow::Save);
    connect(saveAsAction_, &QAction::triggered, this, &TMainWindow::SaveAs);
    connect(quit, &QAction::triggered, this, &QWidget::close);

    QMenu* edit = menuBar()->addMenu("&Edit");
    edit->setObjectName("editMenu");
    undoAction_ = add(edit, "undoAction", "Undo", {QKeySequence(Qt::CTRL | Qt::Key_Z)});
    redoAction_ = add(edit, "redoAction", "Redo",
                      {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    edit->addSeparator();
    deleteAction_ = add(edit, "deleteAction", "&Delete", {QKeySequence(Qt::Key_Delete)});
    connect(undoAction_, &QAction::triggered, &document_.History(), &QUndoStack::undo);
    connect(redoAction_, &QAction::triggered, &document_.History(), &QUndoStack::redo);
    connect(deleteAction_, &QAction::triggered, this, &TMainWindow::DeleteSelection);

    QMenu* view = menuBar()->addMenu("&View");
    view->setObjectName("viewMenu");
    QAction* zoomIn = add(view, "zoomInAction", "Zoom &In",
                          {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    QAction* zoomOut = add(view, "zoomOutAction", "Zoom &Out", {QKeySequence(Qt::CTRL | Qt::Key_Minus)});
    QAction* fit = add(view, "fitPlanAction", "&Fit Plan", {QKeySequence(Qt::CTRL | Qt::Key_0)});
    view->addSeparator();
    QAction* check = add(view, "checkAction", "&Check Plan");
    check->setToolTip("List the plan's problems with the objects they concern");
    connect(check, &QAction::triggered, this, &TMainWindow::ShowCheckPanel);
    gridAction_ = add(view, "gridAction", "&Grid and Snapping", {QKeySequence(Qt::Key_G)});
    gridAction_->setCheckable(true);
    gridAction_->setToolTip("Grid and snapping to it (hold Shift to turn snapping round for a moment)");
    connect(zoomIn, &QAction::triggered, this, [this] { canvas_->ZoomBy(kZoomStep); });
    connect(zoomOut, &QAction::triggered, this, [this] { canvas_->ZoomBy(1 / kZoomStep); });
    connect(fit, &QAction::triggered, this, [this] { canvas_->FitPlan(); });
    // The menu item and the button over the canvas are one switch.
    connect(gridAction_, &QAction::toggled, gridButton_, &QPushButton::setChecked);
    connect(gridButton_, &QPushButton::toggled, gridAction_, &QAction::setChecked);
    connect(gridAction_, &QAction::toggled, this, [this](bool on) {
        if (canvas_->State().gridOn != on) {
            canvas_->ToggleGrid();
        }
    });

    QMenu* render = menuBar()->addMenu("&Render");
    render->setObjectName("renderMenu");
    generateAction_ = add(render, "generateAction", "&Generate Impulse File", {QKeySequence(Qt::CTRL | Qt::Key_R)});
    optionsAction_ = add(render, "optionsAction", "&Options...");
    QAction* analyzeAction =
        add(render, "analyzeAction", "&Analyze Impulse File...", {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A)});
    connect(generateAction_, &QAction::triggered, this, &TMainWindow::OnGenerateClicked);
    connect(optionsAction_, &QAction::triggered, this, &TMainWindow::OnOptionsClicked);
    connect(analyzeAction, &QAction::triggered, this, [this] { ShowAnalysisWindow().OpenFile(); });
    // The engine is the program's setting, not the design's: the same design renders either way.
    QMenu* engines = render->addMenu("&Engine");
    engines->setObjectName("engineMenu");
    auto* engineGroup = new QActionGroup(engines);
    // A new user gets the accurate engine; a choice once made is kept.
    const QVariant remembered = platform_.RememberedValue(kEngineSetting);
    const int32_t chosen = remembered.isValid() ? remembered.toInt() : KV_ENGINE_ACCURATE;
    for (const auto& [engine, name, text] :
         {std::tuple{KV_ENGINE_ACCURATE, "accurateEngineAction",
                     "&Accurate (energy per octave band along true paths, every core)"},
          std::tuple{KV_ENGINE_CLASSIC, "classicEngineAction", "&Classic (the same bits as earlier releases)"}}) {
        QAction* action = add(engines, name, text);
        action->setCheckable(true);
        action->setChecked(engine == chosen);
        engineGroup->addAction(action);
        connect(action, &QAction::triggered, this, [this, engine = engine] {
            runSettings_.engine = engine;
            platform_.RememberValue(kEngineSetting, engine);
        });
    }
    runSettings_.engine = chosen == KV_ENGINE_CLASSIC ? KV_ENGINE_CLASSIC : KV_ENGINE_ACCURATE;

    QMenu* help = menuBar()->addMenu("&Help");
    help->setObjectName("helpMenu");
    connect(add(help, "aboutAction", "&About Kelvara"), &QAction::triggered, this, &TMainWindow::OnAboutClicked);
}

void TMainWindow::BuildToolBar() {
    QToolBar* bar = addToolBar("Tools");
    bar->setObjectName("toolBar");
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    tools_ = new QActionGroup(this);
    const struct {
        const char* name;
        const char* text;
        Qt::Key key;
        TCanvasTool tool;
        const char* tip;
    } tools[] = {
        {"selectTool", "&Select", Qt::Key_S, TCanvasTool::Select,
         "Select, drag and open objects (Shift+drag on an emitter turns it)"},
        {"wallTool", "Draw &Walls", Qt::Key_W, TCanvasTool::DrawWalls,
         "Click to add vertices joined by walls of the chosen material; click on empty canvas to start afresh"},
        {"emitterTool", "Place &Emitter", Qt::Key_E, TCanvasTool::PlaceEmitter,
         "Click on empty space to add an emitter"},
        {"splitTool", "Split Wall", Qt::Key_X, TCanvasTool::SplitWall, "Click on a wall to split it by a new vertex"},
    };
    for (const auto& tool : tools) {
        QAction* action = bar->addAction(tool.text);
        action->setObjectName(tool.name);
        action->setShortcut(QKeySequence(tool.key));
        action->setToolTip(QString("%1 (%2)").arg(QString(tool.text).remove('&'), QKeySequence(tool.key).toString()));
        action->setStatusTip(tool.tip);
        action->setCheckable(true);
        action->setData(static_cast<int>(tool.tool));
        tools_->addAction(action);
    }
    tools_->actions().constFirst()->setChecked(true);
    connect(tools_, &QActionGroup::triggered, this,
            [this](QAction* action) { SetTool(static_cast<TCanvasTool>(action->data().toInt())); });
}

void TMainWindow::BuildRayBar() {
    addToolBarBreak();
    QToolBar* bar = addToolBar("Rays");
    bar->setObjectName("rayBar");
    bar->setMovable(false);
    raysAction_ = bar->addAction("Rays");
    raysAction_->setObjectName("raysAction");
    raysAction_->setCheckable(true);
    raysAction_->setStatusTip("Draw the paths of the first rays of the selected emitter, or of the current group");
    rayCountSlider_ = new QSlider(Qt::Horizontal, bar);
    rayCountSlider_->setObjectName("rayCountSlider");
    rayCountSlider_->setRange(1, TRayView::kMaxRays);
    rayCountSlider_->setValue(rayView_.RayCount());
    rayCountSlider_->setFixedWidth(160);
    rayCountSlider_->setToolTip("Rays drawn (1 to 500)");
    bar->addWidget(rayCountSlider_);
    rayCountValue_ = new QLabel(QString::number(rayView_.RayCount()), bar);
    rayCountValue_->setObjectName("rayCountValue");
    rayCountValue_->setMinimumWidth(30);
    bar->addWidget(rayCountValue_);
    bar->addSeparator();
    bar->addWidget(new QLabel("Step ray ", bar));
    rayStepRayBox_ = new QSpinBox(bar);
    rayStepRayBox_->setObjectName("rayStepRayBox");
    rayStepRayBox_->setSpecialValueText("none");
    rayStepRayBox_->setToolTip("The ray to step through, leg by leg (none: all rays alike)");
    bar->addWidget(rayStepRayBox_);
    bar->addWidget(new QLabel(" leg ", bar));
    rayStepLegBox_ = new QSpinBox(bar);
    rayStepLegBox_->setObjectName("rayStepLegBox");
    rayStepLegBox_->setMinimum(1);
    bar->addWidget(rayStepLegBox_);
    // The stepped leg's numbers are long: they get a line of their own below the plan.
    rayStepText_ = new QLabel(this);
    rayStepText_->setObjectName("rayStepText");
    statusBar()->addWidget(rayStepText_);

    // Edits repaint at once from the last trace; the trace itself follows at most every 30 ms, so dragging stays
    // smooth.
    rayTimer_ = new QTimer(this);
    rayTimer_->setSingleShot(true);
    rayTimer_->setInterval(30);
    connect(rayTimer_, &QTimer::timeout, this, &TMainWindow::RetraceRays);
    connect(raysAction_, &QAction::toggled, this, [this] { RedrawCanvas(); });
    connect(rayCountSlider_, &QSlider::valueChanged, this, [this](int value) {
        rayView_.SetRayCount(value);
        rayCountValue_->setText(QString::number(value));
        RedrawCanvas();
    });
    const auto step = [this] {
        rayView_.SetStepped(rayStepRayBox_->value() - 1, rayStepLegBox_->value() - 1);
        ShowRayStep();
        RedrawCanvas();
    };
    connect(rayStepRayBox_, &QSpinBox::valueChanged, this, step);
    connect(rayStepLegBox_, &QSpinBox::valueChanged, this, step);
    ShowRayStep();
}

std::pair<int32_t, int32_t> TMainWindow::RaySubject() const {
    const TDesignRecord& design = document_.Record();
    const int32_t vertex = canvas_->State().selectedVertex;
    if (vertex >= 0 && vertex < KV_MAX_VERTICES && design.vertices[vertex].used) {
        const int32_t emitter = design.vertices[vertex].emitter;
        if (emitter >= 0 && emitter < KV_MAX_EMITTERS && design.emitters[emitter].used) {
            return {emitter, design.emitters[emitter].group};
        }
    }
    return {-1, std::max(CurrentGroup(), 0)};
}

void TMainWindow::RetraceRays() {
    const auto [emitter, group] = RaySubject();
    rayView_.SetEngine(runSettings_.engine);
    rayView_.Trace(document_.Record(), group, emitter);
    ShowRayStep();
    RedrawCanvas();
}

void TMainWindow::ShowRayStep() {
    const QSignalBlocker rayBlocker(rayStepRayBox_);
    const QSignalBlocker legBlocker(rayStepLegBox_);
    rayStepRayBox_->setRange(0, static_cast<int>(rayView_.Rays().rays.size()));
    rayStepRayBox_->setValue(rayView_.SteppedRay() + 1);
    rayStepLegBox_->setRange(1, std::max(rayView_.SteppedLegCount(), 1));
    rayStepLegBox_->setValue(rayView_.SteppedLeg() + 1);
    rayStepLegBox_->setEnabled(rayView_.SteppedRay() >= 0);
    rayStepText_->setText(rayView_.Failure().empty() ? QString::fromStdString(rayView_.SteppedLegText())
                                                     : QString::fromStdString(rayView_.Failure()));
}

void TMainWindow::SetTool(TCanvasTool tool) {
    canvas_->SetTool(tool);
    for (QAction* action : tools_->actions()) {
        if (action->data().toInt() == static_cast<int>(tool)) {
            action->setChecked(true);
        }
    }
}

void TMainWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
    if (renderTask_.Running()) {
        if (closeAfterRender_ || !platform_.Ask(this, "A render is running. Stop it and close?", "Kelvara")) {
            return;
        }
        // The render goes on while the question is open; one still running stops, and the window closes as it
        // would have once the engine has stopped.
        if (renderTask_.Running()) {
            closeAfterRender_ = true;
            renderJob_->Cancel();
            renderTask_.Cancel();
            return;
        }
    }
    if (MaybeSave()) {
        checkTask_.Cancel();  // the engine stops within a few milliseconds
        platform_.RememberValue(kWindowGeometry, saveGeometry());
        event->accept();
    }
}

void TMainWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Shift) {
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

bool TMainWindow::eventFilter(QObject* watched, QEvent* event) {
    // A field that claims the keys keeps them from the window's shortcuts; refusing the claim lets the
    // shortcuts run.
    if (event->type() == QEvent::ShortcutOverride && IsUndoOrRedo(*static_cast<QKeyEvent*>(event))) {
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// Showing the document

void TMainWindow::ResetView() {
    outputNameEdit_->clear();
    canvas_->ClearSelection();
    ShowLists();
    // New walls take the first material other than the air, or the air when it is the only one.
    const std::vector<TNamedSlot> materials = document_.Materials();
    const auto firstWall = std::find_if(materials.begin(), materials.end(), [](const TNamedSlot& material) {
        return RecordText(material.name) != KV_AIR_MATERIAL_NAME;
    });
    SelectRow(materialList_, materials.empty()
                                 ? -1
                                 : static_cast<int>(firstWall == materials.end() ? 0 : firstWall - materials.begin()));
    SelectRow(groupList_, -1);
}

void TMainWindow::ShowDocument() {
    const TDesignRecord& design = document_.Record();
    // Only what differs, so the cursor of a field being typed in and a slider being dragged stay put.
    for (const auto& [field, text] : {std::pair{designNameEdit_, RecordText(design.designName)},
                                      std::pair{authorEdit_, RecordText(design.designAuthor)}}) {
        if (field->text() != text) {
            field->setText(text);
        }
    }
    ShowScale();
    {
        const QSignalBlocker raysBlocker(raysSlider_);
        if (RaysOfSliderPosition(raysSlider_->value()) != design.globalRays) {
            raysSlider_->setValue(document_.RaysPosition());
        }
    }
    raysValue_->setText(QString::asprintf("%d", design.globalRays));
    ShowLists();
    roomLine_->setText("Room: " + RoomLineText(design));
    roomLine_->setToolTip(RoomLineDetails(design));
    canvas_->DesignChanged();
    RedrawCanvas();
    ShowTitle();
    ShowActions();
}

void TMainWindow::ShowScale() {
    const double scale = document_.Record().scale;
    // The slider moves only when its own value is not the scale, so a slider being dragged stays put.
    if (ScaleOfSliderPosition(scaleSlider_->value()) != scale) {
        const QSignalBlocker blocker(scaleSlider_);
        scaleSlider_->setValue(ScaleSliderPosition(scale));
    }
    if (TypedNumber(scaleEdit_->text()) != scale) {
        scaleEdit_->setText(GeneralText(scale));
    }
}

void TMainWindow::OnScaleEdited() {
    const std::optional<double> typed = TypedNumber(scaleEdit_->text());
    if (typed && document_.SetScale(*typed)) {
        return;
    }
    if (typed == double{document_.Record().scale}) {  // a copy: the record is packed
        return;                                       // unchanged
    }
    // The field shows the scale again first: the message takes the focus, which ends the editing once more.
    ShowScale();
    platform_.Show(this, "Invalid scale value specified! Scale must be a number " + RangeWords(kv::field::kScale) + ".",
                   "Error", TPlatform::Icon::Error);
}

void TMainWindow::ShowLists() {
    ShowSlotList(materialList_, document_.Materials(), nullptr);
    ShowSlotList(groupList_, document_.Groups(), document_.Record().groups);
    ShowListButtons();
}

void TMainWindow::ShowListButtons() {
    editMaterialButton_->setEnabled(CurrentMaterial() >= 0);
    removeMaterialButton_->setEnabled(document_.CanRemoveMaterial(CurrentMaterial()));
    editGroupButton_->setEnabled(CurrentGroup() >= 0);
    removeGroupButton_->setEnabled(document_.CanRemoveGroup(CurrentGroup()));
}

QString TMainWindow::DocumentName() const {
    const std::string& fileName = document_.FileName();
    return fileName.empty() ? QStringLiteral("Untitled") : NameOf(QFile::decodeName(fileName.c_str()));
}

void TMainWindow::ShowTitle() {
    setWindowTitle(DocumentName() + (document_.IsModified() ? "*" : "") + QStringLiteral(" \u2014 Kelvara"));
}

void TMainWindow::ShowActions() {
    const QUndoStack& history = document_.History();
    undoAction_->setText(history.canUndo() ? "Undo " + history.undoText() : "Undo");
    redoAction_->setText(history.canRedo() ? "Redo " + history.redoText() : "Redo");
    // During a generation the design must not change under the engine.
    undoAction_->setEnabled(!generating_ && history.canUndo());
    redoAction_->setEnabled(!generating_ && history.canRedo());
    for (QAction* action :
         {newAction_, loadAction_, saveAction_, saveAsAction_, deleteAction_, generateAction_, optionsAction_}) {
        action->setEnabled(!generating_);
    }
    recentMenu_->setEnabled(!generating_);
    tools_->setEnabled(!generating_);
}

// Files

bool TMainWindow::MaybeSave() {
    if (!document_.IsModified()) {
        return true;
    }
    switch (platform_.AskToSave(this, "Save changes to " + DocumentName() + "?", "Kelvara")) {
        case TPlatform::SaveChoice::Save:
            return Save();
        case TPlatform::SaveChoice::Discard:
            return true;
        case TPlatform::SaveChoice::Cancel:
            break;
    }
    return false;
}

bool TMainWindow::Save() {
    if (document_.FileName().empty()) {
        return SaveAs();
    }
    return SaveTo(QFile::decodeName(document_.FileName().c_str()));
}

bool TMainWindow::SaveAs() {
    saveRequest_.proposedName = designNameEdit_->text();
    const QString fileName = platform_.SaveFile(this, saveRequest_);
    if (fileName.isEmpty()) {
        return false;
    }
    saveRequest_.folder = FolderOf(fileName);
    saveRequest_.proposedName = NameOf(fileName);
    return SaveTo(fileName);
}

bool TMainWindow::SaveTo(const QString& fileName) {
    if (const std::optional<std::string> failure = document_.Save(ToFileName(fileName))) {
        platform_.Show(this, QString::fromLocal8Bit(*failure), "Error", TPlatform::Icon::Error);
        return false;
    }
    AddRecentFile(fileName);
    Note("Saved " + NameOf(fileName));
    return true;
}

void TMainWindow::LoadDesign(const QString& fileName) {
    if (const std::optional<std::string> failure = document_.Load(ToFileName(fileName))) {
        platform_.Show(this, QString::fromLocal8Bit(*failure), "Error", TPlatform::Icon::Error);
        return;
    }
    AddRecentFile(fileName);
    if (!canvas_->PlanVisible()) {
        canvas_->FitPlan();
    }
}

void TMainWindow::OnLoadClicked() {
    if (!MaybeSave()) {
        return;
    }
    const QString remembered = platform_.RememberedFolder(kDesignFolder);
    if (!remembered.isEmpty()) {
        openRequest_.folder = StartingFolder(remembered);
    }
    const QString fileName = platform_.OpenFile(this, openRequest_);
    if (!fileName.isEmpty()) {
        OpenDesign(fileName);
    }
}

void TMainWindow::OpenDesign(const QString& fileName) {
    // A failed load shows the unchanged design afresh and still remembers the folder.
    LoadDesign(fileName);
    ResetView();
    RedrawCanvas();
    platform_.RememberFolder(kDesignFolder, FolderOf(fileName));
    saveRequest_.proposedName = NameOf(fileName);
    saveRequest_.folder = FolderOf(fileName);
    openRequest_.proposedName = NameOf(fileName);
}

void TMainWindow::AddRecentFile(const QString& fileName) {
    // Whole paths: the next run may start in another folder.
    const QString path = QFileInfo(fileName).absoluteFilePath();
    QStringList recent = platform_.RememberedValue(kRecentFiles).toStringList();
    recent.removeAll(path);
    recent.prepend(path);
    platform_.RememberValue(kRecentFiles, QStringList(recent.mid(0, kRecentFileCount)));
}

void TMainWindow::ShowRecentFiles() {
    recentMenu_->clear();
    const QStringList recent = platform_.RememberedValue(kRecentFiles).toStringList();
    for (qsizetype index = 0; index < recent.size(); ++index) {
        const QString fileName = recent[index];
        QAction* action = recentMenu_->addAction(QString("&%1 %2").arg(index + 1).arg(NameOf(fileName)));
        action->setStatusTip(fileName);
        connect(action, &QAction::triggered, this, [this, fileName] {
            if (MaybeSave()) {
                OpenDesign(fileName);
            }
        });
    }
    if (recent.isEmpty()) {
        recentMenu_->addAction("(none)")->setEnabled(false);
    }
}

void TMainWindow::OnNewClicked() {
    // With unsaved changes their question is the one that matters.
    if (document_.IsModified() ? MaybeSave() : platform_.Ask(this, "Are you sure?", "New design")) {
        document_.NewDesign();
    }
}

void TMainWindow::OnGenerateClicked() {
    if (outputNameEdit_->text().isEmpty()) {
        const QString remembered = platform_.RememberedFolder(kImpulseFolder);
        if (!remembered.isEmpty()) {
            impulseRequest_.folder = StartingFolder(remembered);
        }
        impulseRequest_.proposedName = designNameEdit_->text();
        const QString fileName = platform_.SaveFile(this, impulseRequest_);
        if (fileName.isEmpty()) {
            return;
        }
        platform_.RememberFolder(kImpulseFolder, FolderOf(fileName));
        outputNameEdit_->setText(fileName);
        impulseRequest_.folder = FolderOf(fileName);
    }
    renderJob_ = std::make_unique<TGenerationJob>(document_, ToFileName(outputNameEdit_->text()), runSettings_);
    progress_ = std::make_unique<TProgressWindow>(this, static_cast<int>(renderJob_->Groups().size()));
    connect(progress_.get(), &TProgressWindow::Cancelled, this, [this] { renderJob_->Cancel(); });
    SetGenerating(true);
    statusBar()->clearMessage();
    progress_->show();
    renderTask_.Start([this, engine = runSettings_.engine](TBackgroundTask::TRun& run) -> TBackgroundTask::TFinish {
        auto result = std::make_shared<TGenerationResult>(renderJob_->Run(*progress_));
        std::optional<std::vector<TRayArrival>> arrivals;
        if (!result->written.empty() && !run.Cancelled()) {
            arrivals = TraceArrivals(renderJob_->Design(), renderJob_->Groups().front().slot, engine);
        }
        return [this, result, arrivals = std::move(arrivals)]() mutable { FinishRender(*result, std::move(arrivals)); };
    });
}

void TMainWindow::FinishRender(const TGenerationResult& result, std::optional<std::vector<TRayArrival>> arrivals) {
    progress_.reset();
    const std::unique_ptr<TGenerationJob> job = std::move(renderJob_);
    Note(RenderReport(result, job->Design()));
    if (closeAfterRender_) {
        closeAfterRender_ = false;
        SetGenerating(false);
        close();
        return;
    }
    if (result.failure) {
        platform_.Plain(this, QString::fromLocal8Bit(*result.failure));
    }
    ShowRenderBudget(job->Groups(), result.reports);
    if (arrivals) {
        ShowReflectogram(job->Groups().front(), std::move(*arrivals));
    }
    if (!result.written.empty()) {
        QStringList written;
        for (const std::string& fileName : result.written) {
            written << QFile::decodeName(fileName.c_str());
        }
        ShowAnalysisWindow().ShowFiles(written, kv::analysis::DesignAdvice(job->Design()));
    }
    SetGenerating(false);
}

QDockWidget* TMainWindow::AddSideDock(const char* title, const char* objectName, QWidget* content) {
    auto* dock = new QDockWidget(title, this);
    dock->setObjectName(objectName);
    dock->setWidget(content);
    // Beside the plan, so the controls keep their height.
    addDockWidget(Qt::RightDockWidgetArea, dock);
    return dock;
}

void TMainWindow::ShowRenderBudget(const std::vector<TGroupJob>& groups, const std::vector<TGroupReport>& reports) {
    if (renderBudget_ == nullptr) {
        renderBudget_ = new TRenderBudgetView(this);
        AddSideDock("Energy budget", "renderBudgetDock", renderBudget_);
    }
    renderBudget_->Show(groups, reports);
    renderBudget_->parentWidget()->show();
}

void TMainWindow::ShowCheckPanel() {
    if (checkPanel_ == nullptr) {
        checkPanel_ = new TCheckPanel(this);
        QDockWidget* dock = AddSideDock("Check", "checkDock", checkPanel_);
        connect(checkPanel_, &TCheckPanel::TraceRequested, this, &TMainWindow::TraceChecks);
        connect(checkPanel_, &TCheckPanel::StopRequested, &checkTask_, &TBackgroundTask::Cancel);
        connect(&checkTask_, &TBackgroundTask::Progress, checkPanel_, &TCheckPanel::ShowTraceProgress);
        connect(checkPanel_, &TCheckPanel::ObjectChosen, this, [this](kv::analysis::TPlanObject object) {
            const TDesignRecord& design = document_.Record();
            if (object.kind == kv::analysis::TPlanObject::EKind::Wall) {
                canvas_->SelectWall(object.slot);
            } else if (object.slot >= 0 && object.slot < KV_MAX_EMITTERS && design.emitters[object.slot].used) {
                canvas_->SelectVertex(design.emitters[object.slot].vertex);
            }
        });
        // The plan's own checks are cheap: they follow every edit while the panel is open.
        connect(&document_, &TDesignDocument::Changed, this, [this, dock] {
            if (dock->isVisible()) {
                RunChecks();
            }
        });
    }
    RunChecks();
    checkPanel_->parentWidget()->show();
}

void TMainWindow::RunChecks() {
    checkPanel_->ShowProblems(kv::analysis::CheckPlan(document_.Record()),
                              "Checks of the plan (Trace Rays adds escaping rays and unreached receivers)");
}

void TMainWindow::TraceChecks() {
    // A large hall takes a while: the window keeps answering, and edits made meanwhile are not traced.
    auto design = std::make_shared<const TDesignRecord>(document_.Record());
    const bool started = checkTask_.Start(
        [this, design, settings = runSettings_](TBackgroundTask::TRun& run) -> TBackgroundTask::TFinish {
            auto failure = std::make_shared<std::string>();
            auto found = std::make_shared<std::optional<kv::analysis::TTracedPlan>>(
                TracePlan(*design, settings, *failure,
                          {&run.CancelFlag(), [&run](int64_t done, int64_t total) { run.Progress(done, total); }}));
            if (run.Cancelled()) {
                return [this] {
                    checkPanel_->SetTracing(false);
                    RunChecks();  // stopped: the plan's own checks, as before the trace
                };
            }
            return [this, design, found, failure] { ShowTracedChecks(*design, *found, *failure); };
        });
    if (started) {
        checkPanel_->SetTracing(true);
    }
}

void TMainWindow::ShowTracedChecks(const TDesignRecord& traced, const std::optional<kv::analysis::TTracedPlan>& found,
                                   const std::string& failure) {
    namespace ka = kv::analysis;
    checkPanel_->SetTracing(false);
    if (std::memcmp(&traced, &document_.Record(), sizeof traced) != 0) {
        checkPanel_->ShowProblems(ka::CheckPlan(document_.Record()),
                                  "The plan changed while its rays were traced: Trace Rays again for their checks");
        return;
    }
    std::vector<ka::TPlanProblem> problems = ka::CheckPlan(traced);
    QString note;
    if (found) {
        std::vector<ka::TPlanProblem> tracedProblems = ka::CheckTracedPlan(traced, *found);
        problems.insert(problems.end(), tracedProblems.begin(), tracedProblems.end());
        note = QString("Checks of the plan and of %1 traced rays").arg(found->raysTraced);
    } else {
        note = "Tracing failed: " + QString::fromStdString(failure);
    }
    checkPanel_->ShowProblems(std::move(problems), note);
}

void TMainWindow::ShowReflectogram(const TGroupJob& group, std::vector<TRayArrival> arrivals) {
    if (reflectogram_ == nullptr) {
        auto* box = new QWidget(this);
        auto* rows = new QVBoxLayout(box);
        reflectogramChannel_ = new QComboBox(box);
        reflectogramChannel_->setObjectName("reflectogramChannel");
        reflectogram_ = new TReflectogram(box);
        rows->addWidget(reflectogramChannel_);
        rows->addWidget(reflectogram_, 1);
        AddSideDock("Reflectogram", "reflectogramDock", box);
        connect(reflectogramChannel_, &QComboBox::activated, this,
                [this](int index) { reflectogram_->SetChannel(reflectogramChannel_->itemData(index).toInt()); });
    }
    const int32_t slot = group.slot;
    disconnect(reflectogram_, &TReflectogram::arrivalChosen, this, nullptr);
    connect(reflectogram_, &TReflectogram::arrivalChosen, this,
            [this, slot](const TRayArrival& arrival) { ShowArrivalRay(arrival, slot); });
    reflectogram_->SetArrivals(std::move(arrivals), QString::fromLatin1(group.name.c_str()));
    reflectogramChannel_->clear();
    for (const int32_t channel : reflectogram_->Channels()) {
        reflectogramChannel_->addItem(QString("Channel %1").arg(channel + 1), channel);
    }
    reflectogramChannel_->setCurrentIndex(std::max(0, reflectogramChannel_->findData(reflectogram_->Channel())));
    reflectogram_->parentWidget()->parentWidget()->show();
}

void TMainWindow::ShowArrivalRay(const TRayArrival& arrival, int32_t group) {
    if (arrival.ray >= TRayView::kMaxRays) {
        Note(QString("That arrival's ray is ray %1 of the group; the ray view draws the first %2")
                 .arg(arrival.ray + 1)
                 .arg(TRayView::kMaxRays));
        return;
    }
    // The group's rays, as many as reach this one, with it stepped through from its first leg.
    canvas_->ClearSelection();
    const std::vector<int32_t>& order = document_.GroupOrder();
    const auto row = std::find(order.begin(), order.end(), group);
    if (row != order.end()) {
        groupList_->setCurrentRow(static_cast<int>(row - order.begin()));
    }
    rayCountSlider_->setValue(std::max(rayCountSlider_->value(), arrival.ray + 1));
    raysAction_->setChecked(true);
    RetraceRays();
    rayStepRayBox_->setValue(arrival.ray + 1);
    rayStepLegBox_->setValue(1);
    Note(QString("Ray %1 of the group: the arrival at %2 ms (%3 reflections)")
             .arg(arrival.ray + 1)
             .arg(1000.0 * arrival.timeSeconds, 0, 'f', 1)
             .arg(arrival.reflections));
}

TAnalysisWindow& TMainWindow::ShowAnalysisWindow() {
    if (analysisWindow_ == nullptr) {
        analysisWindow_ = new TAnalysisWindow(platform_, MakeSpeakerOutput(), this);
        analysisWindow_->setObjectName("analysisWindow");
    }
    analysisWindow_->show();
    analysisWindow_->raise();
    analysisWindow_->activateWindow();
    return *analysisWindow_;
}

QString TMainWindow::RenderReport(const TGenerationResult& result, const TDesignRecord& design) const {
    QStringList written;
    for (const std::string& fileName : result.written) {
        written << NameOf(QFile::decodeName(fileName.c_str()));
    }
    const QString wrote = written.isEmpty() ? QStringLiteral("nothing was written") : "wrote " + written.join(", ");
    QString report;
    if (result.failure && result.failedGroup.empty()) {
        report = QString::fromLocal8Bit(*result.failure) + "; " + wrote;  // refused before any group ran
    } else if (result.failure) {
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

void TMainWindow::SetGenerating(bool running) {
    generating_ = running;
    // Only the controls and commands that change the design or start a render are disabled; the canvas still
    // zooms and pans, and the progress window and messages are this window's children.
    controls_->setEnabled(!running);
    gridButton_->setEnabled(!running);
    ShowActions();
}

void TMainWindow::Note(const QString& text) { statusBar()->showMessage(text); }

void TMainWindow::OnNotesClicked() {
    TNotesWindow notes(this, designNameEdit_->text(), RecordText(document_.Record().notes));
    if (notes.exec() == QDialog::Accepted) {
        document_.SetNotes(RecordBytes(notes.Text()));
    }
}

void TMainWindow::OnOptionsClicked() {
    if (const std::optional<TOptions> options = dialogs_.EditOptions(document_.Options())) {
        document_.SetOptions(*options);
    }
}

void TMainWindow::OnAboutClicked() {
    TAboutBox about(this);
    about.exec();
}

// Material list

int32_t TMainWindow::CurrentMaterial() const { return SelectedSlot(materialList_); }

void TMainWindow::OnAddMaterialClicked() {
    const std::optional<TMaterialProperties> material = document_.NewMaterial();
    if (!material) {
        platform_.Error(this, "Cannot create more materials!");
        return;
    }
    // Cancel adds nothing.
    const std::optional<TMaterialProperties> edited =
        dialogs_.EditMaterial(*material, document_.OtherMaterialNames(-1));
    if (!edited) {
        return;
    }
    if (const std::optional<int32_t> slot = document_.AddMaterial(*edited)) {
        SelectSlot(materialList_, *slot);
    }
}

void TMainWindow::EditCurrentMaterial() {
    const int32_t slot = CurrentMaterial();
    if (const std::optional<TMaterialProperties> edited =
            dialogs_.EditMaterial(document_.Record().materials[slot], document_.OtherMaterialNames(slot))) {
        document_.SetMaterial(slot, *edited);
    }
}

void TMainWindow::OnRemoveMaterialClicked() {
    const int row = materialList_->currentRow();
    if (document_.RemoveMaterial(CurrentMaterial())) {
        // The item that now has the removed one's place, or the last one.
        SelectRow(materialList_, std::min(row, materialList_->count() - 1));
    }
}

// Group list

int32_t TMainWindow::CurrentGroup() const { return SelectedSlot(groupList_); }

void TMainWindow::OnGroupTicked(QListWidgetItem* item) {
    document_.SetGroupTicked(item->data(Qt::UserRole).toInt(), item->checkState() == Qt::Checked);
}

void TMainWindow::OnAddGroupClicked() {
    const std::optional<std::string> name = document_.NewGroupName();
    if (!name) {
        platform_.Error(this, "Cannot create more groups!");
        return;
    }
    const std::optional<std::string> edited = dialogs_.EditGroup(*name, document_.OtherGroupNames(-1));
    if (!edited) {
        return;
    }
    if (const std::optional<int32_t> slot = document_.AddGroup(*edited)) {
        SelectSlot(groupList_, *slot);
    }
}

void TMainWindow::EditCurrentGroup() {
    const int32_t slot = CurrentGroup();
    const std::string name = kv::TextField(document_.Record().groups[slot].name);
    if (const std::optional<std::string> edited = dialogs_.EditGroup(name, document_.OtherGroupNames(slot))) {
        document_.RenameGroup(slot, *edited);
    }
}

void TMainWindow::OnRemoveGroupClicked() {
    const int row = groupList_->currentRow();
    if (document_.RemoveGroup(CurrentGroup())) {
        SelectRow(groupList_, std::min(row, groupList_->count() - 1));
    }
}

// Canvas

void TMainWindow::RedrawCanvas() {
    PaintCanvas(canvasWidget_->Bitmap(), canvas_->Geometry(), palette().color(QPalette::Base));
    if (raysAction_ != nullptr && raysAction_->isChecked()) {
        const auto [emitter, group] = RaySubject();
        rayView_.SetEngine(runSettings_.engine);
        if (rayView_.Stale(document_.Record(), group, emitter) && !rayTimer_->isActive()) {
            rayTimer_->start();
        }
        rayView_.Paint(canvasWidget_->Bitmap(), canvas_->Geometry());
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

void TMainWindow::OpenPopupMenu() {
    // The new selection is on the screen before the menu opens over it.
    canvasWidget_->repaint();
    canvasMenu_->popup(QCursor::pos());
}

void TMainWindow::HideCursor() { QApplication::setOverrideCursor(Qt::BlankCursor); }

void TMainWindow::RestoreCursor() { QApplication::restoreOverrideCursor(); }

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
    canvas_->SetSnapInverted(shift.shift);
    canvas_->MouseDown(ToCanvas(button), shift, {pixel.x(), pixel.y()});
}

void TMainWindow::OnCanvasMoved(QPoint pixel, Qt::KeyboardModifiers modifiers) {
    canvas_->SetSnapInverted(modifiers.testFlag(Qt::ShiftModifier));
    canvas_->MouseMove({pixel.x(), pixel.y()});
    ShowCursorPosition(pixel);
}

void TMainWindow::ShowCursorPosition(QPoint pixel) {
    const TCanvasGeometry geometry = canvas_->Geometry();
    const TWorldPoint point = geometry.ScreenToWorld({pixel.x(), pixel.y()}, true);
    const double scale = document_.Record().scale;
    cursorPosition_->setText(QString::asprintf("x %.3f m, y %.3f m", point.x * scale, point.y * scale));
}

void TMainWindow::OnCanvasResized(QSize size) {
    canvasWidget_->SetBitmap(QImage(size, QImage::Format_RGB32));
    gridButton_->move(gridButton_->x(), size.height() - 20);
    canvas_->Resize(size.width(), size.height());
}

void TMainWindow::OnCanvasReleased(Qt::MouseButton button, QPoint pixel) {
    canvas_->MouseUp(ToCanvas(button), {pixel.x(), pixel.y()});
}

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
