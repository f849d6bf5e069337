// The main window: shows the design's materials and groups, its name, author, scale and ray count, and its
// floor plan on the canvas, which zooms and pans; loads, saves, starts new designs and generates impulse files.
// The design and its editing live in TDesignDocument and TCanvasEditor; this window shows them, forwards the
// user's input through its menus, tool bar and keys, offers undo and redo, says in its status bar where the
// cursor is and why a click did nothing, and guards unsaved work: the title marks it with "*", and closing, New
// and Open ask whether to save it. Its size and the recent files are kept across runs.
#pragma once

#include "canvas/canvas_editor.h"
#include "canvas/ray_view.h"
#include "design/plan_checks.h"
#include "document/design_document.h"
#include "document/generation.h"
#include "platform/background_task.h"
#include "platform/platform.h"

#include "kv/kv.h"

#include <QMainWindow>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QAction;
class QComboBox;
class QDockWidget;
class QActionGroup;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPushButton;
class QSlider;
class QSpinBox;
class QTimer;

namespace kelvara {

class TAnalysisWindow;
class TRenderBudgetView;
class TReflectogram;
class TCheckPanel;
class TProgressWindow;
class TCanvasWidget;
class TDialogs;

class TMainWindow : public QMainWindow, private TCanvasHost {
    Q_OBJECT

  public:
    // Opens `designFile` at creation when it is not empty. The dialogs are opened through `dialogs`, everything
    // else of the desktop is reached through `platform`; both must outlive the window.
    TMainWindow(TDialogs& dialogs, TPlatform& platform, const QString& designFile = {}, QWidget* parent = nullptr);
    ~TMainWindow() override;

    TDesignDocument& Document() { return document_; }
    // How renders use the machine; the engine's defaults until set. The engine stays the one chosen in the Render
    // menu.
    void SetRunSettings(const TProcessSettings& settings) {
        const int32_t engine = runSettings_.engine;
        runSettings_ = settings;
        runSettings_.engine = engine;
    }
    const TCanvasEditor& Canvas() const { return *canvas_; }

    void RedrawCanvas() override;

    // What a plain click on the canvas does.
    void SetTool(TCanvasTool tool);

  protected:
    // Closing during a render asks whether to stop it, and closes once it has stopped; closing offers to save
    // unsaved changes first, and stops a trace of the check panel.
    void closeEvent(QCloseEvent* event) override;
    // Ctrl+Z and its kin in the name fields undo the design, not just the field.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Shift pressed or released turns snapping round while placing or dragging.
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

  private:
    void BuildControls();
    QWidget* BuildGeometryBox();
    void BuildMenus();
    void BuildToolBar();
    // The ray view's controls: the toggle, the ray count and the stepping through one ray.
    void BuildRayBar();
    // Traces the rays the view shows afresh when the plan, group, emitter or count changed, and repaints.
    void RetraceRays();
    // The emitter slot the ray view follows (the selected vertex's emitter, else -1 for the current group's) and
    // its group.
    std::pair<int32_t, int32_t> RaySubject() const;
    // The check panel in a dock, made on first use, shown and filled with the checks of the plan alone.
    void ShowCheckPanel();
    // Fills the check panel with the plan's own checks.
    void RunChecks();
    // Traces the ticked groups' rays off the GUI thread, as a render would, and then adds their checks.
    void TraceChecks();
    void ShowTracedChecks(const TDesignRecord& traced, const std::optional<kv::analysis::TTracedPlan>& found,
                          const std::string& failure);
    // Shows what the render job wrote and, when it traced them, the arrivals of its first group.
    void FinishRender(const TGenerationResult& result, std::optional<std::vector<TRayArrival>> arrivals);
    // Shows the stepped leg's numbers and limits the step boxes to what was traced.
    void ShowRayStep();
    // Puts `content` in a dock of its own beside the plan.
    QDockWidget* AddSideDock(const char* title, const char* objectName, QWidget* content);
    // Where the energy of the last render went, in a dock beside the plan.
    void ShowRenderBudget(const std::vector<TGroupJob>& groups, const std::vector<TGroupReport>& reports);
    // `arrivals`: every arrival of `group`, traced again by the engine, in the reflectogram dock.
    void ShowReflectogram(const TGroupJob& group, std::vector<TRayArrival> arrivals);
    // Shows the ray of a reflectogram's arrival on the plan, stepped through from its first leg.
    void ShowArrivalRay(const TRayArrival& arrival, int32_t group);
    // The analysis window, made on first use, shown and raised.
    TAnalysisWindow& ShowAnalysisWindow();
    QPushButton* AddButton(QWidget* parent, const char* name, const char* text, QRect geometry);
    QLabel* AddLabel(QWidget* parent, const char* name, const char* text, QRect geometry, bool wrapped = false);

    // Brings every control, the title and the canvas in line with the document.
    void ShowDocument();
    // Both lists (items, texts, check marks) keep the selected slot where it is still listed.
    void ShowLists();
    void ShowListButtons();
    void ShowTitle();
    void ShowActions();
    // What a design just shown starts with: nothing selected on the canvas, the first material chosen for new
    // walls, no output name.
    void ResetView();
    void ShowScale();
    // The file name part of the document's file, "Untitled" before it has one.
    QString DocumentName() const;

    // Offers to save unsaved changes; false when the user cancelled or the save failed, so the command that
    // asked must not go on.
    bool MaybeSave();
    bool Save();
    bool SaveAs();
    bool SaveTo(const QString& fileName);
    // Loads the file; a plan that the canvas does not show whole is fitted into it.
    void LoadDesign(const QString& fileName);
    // Loads a file the user chose to open (unsaved changes already dealt with) and remembers its folder.
    void OpenDesign(const QString& fileName);
    void AddRecentFile(const QString& fileName);
    void ShowRecentFiles();
    // Disables the controls and commands while the engine renders the design.
    void SetGenerating(bool running);
    // What a render wrote, for the status bar.
    QString RenderReport(const TGenerationResult& result, const TDesignRecord& design) const;

    // TCanvasHost
    void Refuse(const char* reason) override;
    void ReportError(const char* text) override;
    void OpenPopupMenu() override;
    void HideCursor() override;
    void RestoreCursor() override;
    bool CursorIsAt(TPixel pixel) override;
    void MoveCursor(TPixel pixel) override;
    int32_t CurrentMaterial() const override;
    int32_t CurrentGroup() const;

    // Handlers
    void OnLoadClicked();
    void OnNewClicked();
    void OnGenerateClicked();
    void OnNotesClicked();
    void OnOptionsClicked();
    void OnAboutClicked();
    void OnAddMaterialClicked();
    void EditCurrentMaterial();
    void OnRemoveMaterialClicked();
    void OnGroupTicked(QListWidgetItem* item);
    void OnAddGroupClicked();
    void EditCurrentGroup();
    void OnRemoveGroupClicked();
    void OnCanvasPressed(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, bool doubleClick, QPoint pixel);
    void OnCanvasMoved(QPoint pixel, Qt::KeyboardModifiers modifiers);
    void OnCanvasResized(QSize size);
    void OnScaleEdited();
    void DeleteSelection();
    void ShowCursorPosition(QPoint pixel);
    // A note in the status bar that stays until the next one.
    void Note(const QString& text);
    void OnCanvasReleased(Qt::MouseButton button, QPoint pixel);
    void OnCanvasMenuAboutToShow();

    TDialogs& dialogs_;
    TPlatform& platform_;
    TDesignDocument document_;
    TProcessSettings runSettings_{sizeof(TProcessSettings), 0, KV_SIMD_BEST, 0, 0, nullptr};
    std::unique_ptr<TCanvasEditor> canvas_;
    TPlatform::TFileRequest openRequest_;
    TPlatform::TFileRequest saveRequest_;
    TPlatform::TFileRequest impulseRequest_;
    bool generating_ = false;
    bool closeAfterRender_ = false;              // the user chose to stop the render and close
    std::unique_ptr<TGenerationJob> renderJob_;  // while a render runs
    std::unique_ptr<TProgressWindow> progress_;  // likewise

    QWidget* controls_ = nullptr;  // every control; disabled during a generation
    QListWidget* materialList_ = nullptr;
    QPushButton* editMaterialButton_ = nullptr;
    QPushButton* removeMaterialButton_ = nullptr;
    QListWidget* groupList_ = nullptr;
    QPushButton* editGroupButton_ = nullptr;
    QPushButton* removeGroupButton_ = nullptr;
    QLineEdit* designNameEdit_ = nullptr;
    QLineEdit* authorEdit_ = nullptr;
    QLineEdit* outputNameEdit_ = nullptr;
    QSlider* raysSlider_ = nullptr;
    QLabel* raysValue_ = nullptr;
    QSlider* scaleSlider_ = nullptr;
    QLineEdit* scaleEdit_ = nullptr;
    TCanvasWidget* canvasWidget_ = nullptr;
    QPushButton* gridButton_ = nullptr;
    QLabel* cursorPosition_ = nullptr;
    QLabel* roomLine_ = nullptr;                 // the reverberation time theory expects of the plan
    TAnalysisWindow* analysisWindow_ = nullptr;  // made when first needed
    TRenderBudgetView* renderBudget_ = nullptr;  // in a dock that appears after the first render
    TReflectogram* reflectogram_ = nullptr;      // likewise
    QComboBox* reflectogramChannel_ = nullptr;
    QMenu* canvasMenu_ = nullptr;
    QAction* editPropertiesAction_ = nullptr;
    QAction* deleteObjectAction_ = nullptr;
    QAction* newAction_ = nullptr;
    QAction* loadAction_ = nullptr;
    QAction* saveAction_ = nullptr;
    QAction* saveAsAction_ = nullptr;
    QAction* undoAction_ = nullptr;
    QAction* redoAction_ = nullptr;
    QAction* deleteAction_ = nullptr;
    QAction* gridAction_ = nullptr;
    QAction* generateAction_ = nullptr;
    QAction* optionsAction_ = nullptr;
    QMenu* recentMenu_ = nullptr;
    QActionGroup* tools_ = nullptr;
    TCheckPanel* checkPanel_ = nullptr;  // in a dock, made when first asked for
    TRayView rayView_;
    QTimer* rayTimer_ = nullptr;  // retraces at most every few frames while the plan changes
    QAction* raysAction_ = nullptr;
    QSlider* rayCountSlider_ = nullptr;
    QLabel* rayCountValue_ = nullptr;
    QSpinBox* rayStepRayBox_ = nullptr;  // the ray stepped through, 0 for none
    QSpinBox* rayStepLegBox_ = nullptr;
    QLabel* rayStepText_ = nullptr;
    // Last, so that they stop before what their work uses goes.
    TBackgroundTask renderTask_;  // the render job, then the reflectogram's trace
    TBackgroundTask checkTask_;   // the Trace Rays of the check panel
};

}  // namespace kelvara
