// The main window: puts together the control panel, the plan's canvas, the ray bar, the result docks, the menus
// and tool bar, and the design's file commands, each a class of its own, and runs a render off the GUI thread with
// its progress window. It forwards the canvas's mouse and keys to the canvas editor, says in its status bar where
// the cursor is and why a click did nothing, and marks unsaved work in its title. Its size is kept across runs.
#pragma once

#include "canvas/canvas_editor.h"
#include "document/design_document.h"
#include "document/generation.h"
#include "platform/background_task.h"
#include "platform/platform.h"

#include "kv/kv.h"

#include <QMainWindow>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

namespace kelvara {

class TAnalysisWindow;
class TCanvasWidget;
class TControlPanel;
class TDesignFiles;
class TDialogs;
class TMainMenus;
class TProgressWindow;
class TRayBar;
class TResultDocks;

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

    // What a plain click on the canvas does; the status bar says how the tool works.
    void SetTool(TCanvasTool tool);

  protected:
    // Closing during a render asks whether to stop it, and closes once it has stopped; closing offers to save
    // unsaved changes first, and stops a trace of the check panel.
    void closeEvent(QCloseEvent* event) override;
    // Shift pressed or released turns snapping round while placing or dragging.
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

  private:
    QWidget* BuildCanvasBox();
    void ConnectMenus();
    // What the panel, the file commands, the ray bar, the docks, the canvas and the document tell each other.
    void ConnectParts();
    // The emitter slot the ray view follows (the selected vertex's emitter, else -1 for the current group's) and
    // its group.
    std::pair<int32_t, int32_t> RaySubject() const;
    // Brings every control, the title and the canvas in line with the document.
    void ShowDocument();
    // What a design just shown starts with: nothing selected on the canvas, the panel's first choices.
    void ResetView();
    void ShowTitle();
    // How `tool` works, in the status bar; for Draw Walls, the material new walls are made of.
    void ShowToolHint(TCanvasTool tool);
    void ShowActions();
    // Disables the controls and commands while the engine renders the design.
    void SetGenerating(bool running);
    void OnGenerateClicked();
    // The file the output name writes (see OutputPath).
    QString OutputFile() const;
    // Asks once whether the impulses of `groups` that exist may be replaced, unless told not to ask again.
    bool ConfirmReplacing(const std::vector<TGroupJob>& groups);
    // View > Reset Layout: tool bars and docks as they were at first.
    void ResetLayout();
    // Shows what the render job wrote and, when it traced them, the arrivals of its first group.
    void FinishRender(const TGenerationResult& result, std::optional<std::vector<TRayArrival>> arrivals);
    // What a render wrote, for the status bar.
    QString RenderReport(const TGenerationResult& result, const TDesignRecord& design) const;
    // Shows the ray of a reflectogram's arrival on the plan, stepped through from its first leg.
    void ShowArrivalRay(const TRayArrival& arrival, int32_t group);
    // The analysis window, made on first use, shown and raised.
    TAnalysisWindow& ShowAnalysisWindow();
    void OnOptionsClicked();
    void OnAboutClicked();
    void DeleteSelection();
    // A note in the status bar that stays until the next one.
    void Note(const QString& text);

    // TCanvasHost
    void Refuse(const char* reason) override;
    void ReportError(const char* text) override;
    void OpenPopupMenu() override;
    void HideCursor() override;
    void RestoreCursor() override;
    bool CursorIsAt(TPixel pixel) override;
    void MoveCursor(TPixel pixel) override;
    int32_t CurrentMaterial() const override;

    // The canvas's mouse
    void OnCanvasPressed(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, bool doubleClick, QPoint pixel);
    void OnCanvasMoved(QPoint pixel, Qt::KeyboardModifiers modifiers);
    void OnCanvasReleased(Qt::MouseButton button, QPoint pixel);
    void OnCanvasResized(QSize size);
    void OnCanvasMenuAboutToShow();

    TDialogs& dialogs_;
    TPlatform& platform_;
    TDesignDocument document_;
    TProcessSettings runSettings_{sizeof(TProcessSettings), 0, KV_SIMD_BEST, 0, 0, nullptr};
    std::unique_ptr<TCanvasEditor> canvas_;
    TPlatform::TFileRequest impulseRequest_;
    bool generating_ = false;
    bool closeAfterRender_ = false;              // the user chose to stop the render and close
    std::unique_ptr<TGenerationJob> renderJob_;  // while a render runs
    std::unique_ptr<TProgressWindow> progress_;  // likewise

    TControlPanel* controls_ = nullptr;  // disabled during a render
    TCanvasWidget* canvasWidget_ = nullptr;
    QPushButton* gridButton_ = nullptr;
    QLabel* cursorPosition_ = nullptr;
    QLabel* roomLine_ = nullptr;  // the reverberation time theory expects of the plan
    QToolButton* openFolderButton_ = nullptr;
    QString outputFolder_;      // of the impulses last rendered, ending with "/"; empty before the first
    QByteArray initialLayout_;  // tool bars and docks as built, for Reset Layout
    QMenu* canvasMenu_ = nullptr;
    QAction* editPropertiesAction_ = nullptr;
    QAction* deleteObjectAction_ = nullptr;
    TMainMenus* menus_ = nullptr;
    TRayBar* rayBar_ = nullptr;
    TResultDocks* docks_ = nullptr;
    TDesignFiles* files_ = nullptr;
    TAnalysisWindow* analysisWindow_ = nullptr;  // made when first needed
    // Last, so that it stops before what its work uses goes.
    TBackgroundTask renderTask_;  // the render job, then the reflectogram's trace
};

}  // namespace kelvara
