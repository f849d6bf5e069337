// Editing the floor plan with the mouse: vertices, walls (chains and splits) and emitters are created,
// selected, dragged, adjusted (an emitter's direction and cone) and deleted here. Every finished gesture is one
// operation of the document; the editor itself keeps only what the canvas shows beyond the design, the
// selection and the gesture in progress. No widget: the window system is reached through TCanvasHost, the
// property dialogs through TDialogs.
#pragma once

#include "canvas/canvas_geometry.h"
#include "dialogs/dialogs.h"

#include <cstdint>
#include <string>

namespace kelvara {

class TDesignDocument;

#define KV_LIMIT_TEXT(count) #count
#define KV_LIMIT_WORDS(count) KV_LIMIT_TEXT(count)
// What the design's fixed number of slots means for the next object, with the limit named.
inline constexpr const char* kTooManyVertices =
    "A design holds at most " KV_LIMIT_WORDS(KV_MAX_VERTICES) " vertices: delete one to add another";
inline constexpr const char* kTooManyWalls =
    "A design holds at most " KV_LIMIT_WORDS(KV_MAX_WALLS) " walls: delete one to draw another";
inline constexpr const char* kTooManyEmitters =
    "A design holds at most " KV_LIMIT_WORDS(KV_MAX_EMITTERS) " emitters: delete one to place another";
inline constexpr const char* kTooManyMaterials =
    "A design holds at most " KV_LIMIT_WORDS(KV_MAX_MATERIALS) " materials: remove an unused one to add another";
inline constexpr const char* kTooManyGroups =
    "A design holds at most " KV_LIMIT_WORDS(KV_MAX_GROUPS) " emitter groups: remove one to add another";
#undef KV_LIMIT_WORDS
#undef KV_LIMIT_TEXT

// What canvas editing asks of the window around it.
class TCanvasHost {
  public:
    virtual ~TCanvasHost() = default;
    // Repaints the canvas from the design and the canvas state.
    virtual void RedrawCanvas() = 0;
    // The refusal of a gesture: a beep, and `reason` where the user sees why nothing happened.
    virtual void Refuse(const char* reason) = 0;
    // An error message box with the application title.
    virtual void ReportError(const char* text) = 0;
    // Shows the pop-up menu for the selection at the mouse cursor.
    virtual void OpenPopupMenu() = 0;
    virtual void HideCursor() = 0;
    virtual void RestoreCursor() = 0;
    virtual bool CursorIsAt(TPixel pixel) = 0;
    // Moves the mouse cursor onto a canvas pixel; the window system reports that as a mouse movement later.
    virtual void MoveCursor(TPixel pixel) = 0;
    // The material slot selected in the material list, which new walls take; -1 when none is selected.
    virtual int32_t CurrentMaterial() const = 0;
};

enum class TMouseButton { Left, Right, Other };

// What a plain left click does. The modifier clicks keep their meaning with every tool: CTRL draws walls (and
// splits a wall), ALT places an emitter.
enum class TCanvasTool { Select, DrawWalls, PlaceEmitter, SplitWall };

// Why a gesture did nothing.
namespace refusal {
inline constexpr const char* kNoMaterial = "Choose a material first";
inline constexpr const char* kFromEmitter = "An emitter's vertex cannot start a wall";
inline constexpr const char* kOntoWall = "A wall can only end at a vertex or on empty space";
inline constexpr const char* kOntoEmitter = "A wall cannot end at an emitter";
inline constexpr const char* kOntoItself = "A wall needs two different vertices";
inline constexpr const char* kWallExists = "These vertices are already joined by a wall";
inline constexpr const char* kVertexThere = "A vertex is already there";
inline constexpr const char* kEmitterOnObject = "Place an emitter on empty space";
inline constexpr const char* kNoWallToSplit = "Click on a wall to split it";
}  // namespace refusal

struct TShiftState {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool doubleClick = false;  // the second press of a double click
};

// Captions of the pop-up menu's two items for the current selection; nullptr hides an item.
struct TPopupCaptions {
    const char* deleteObject = nullptr;
    const char* editProperties = nullptr;
};

class TCanvasEditor {
  public:
    // `document`, `dialogs` and `host` must outlive the editor.
    TCanvasEditor(TDesignDocument& document, TDialogs& dialogs, TCanvasHost& host, int width, int height);

    const TCanvasState& State() const { return canvas_; }
    TCanvasGeometry Geometry() const;

    TCanvasTool Tool() const { return tool_; }
    // A new tool starts afresh: Draw Walls does not go on from a vertex selected before.
    void SetTool(TCanvasTool tool) {
        tool_ = tool;
        chainEnd_ = -1;
    }

    void MouseDown(TMouseButton button, TShiftState shift, TPixel pixel);
    void MouseMove(TPixel pixel);
    void MouseUp(TMouseButton button, TPixel pixel);

    // The "Grid" button: the grid and snapping to it.
    void ToggleGrid();
    // Shift held or released: snapping the other way round while it is held.
    void SetSnapInverted(bool inverted);

    // The view. Each redraws the canvas. Until the user zooms or pans, the plan is fitted again when the canvas
    // changes size.
    void Resize(int width, int height);
    // Zooms by `factor`, keeping the design's point under `pixel` where it is (to the pixel).
    void ZoomAt(TPixel pixel, double factor);
    // Zooms around the canvas's centre.
    void ZoomBy(double factor);
    void PanBy(int dx, int dy);
    // Shows every vertex of the design as large as the canvas allows; the first view for an empty design.
    void FitPlan();
    // Whether every vertex lies inside the canvas.
    bool PlanVisible() const;
    // Pans (keeping the zoom) so that the selected wall or vertex lies inside the canvas, when it does not.
    void BringSelectionIntoView();
    // Nothing selected and no gesture, as for a design just shown.
    void ClearSelection();
    // A design just shown: the view follows the plan again as the canvas changes size.
    void FollowPlan() { followsPlan_ = true; }
    // After an edit, undo or redo: a selected object that is gone is no longer selected, and a gesture on it
    // ends without an effect.
    void DesignChanged();

    TPopupCaptions PopupCaptions() const;
    // Deletes the selected vertex (with its emitter and every wall ending at it) or the selected wall. Says what
    // went, e.g. "Deleted the vertex and 2 walls"; empty when nothing was selected.
    std::string DeleteObject();
    // Opens the property dialog of the selected wall, or of the emitter on the selected vertex.
    void EditProperties();

    // Selects one vertex or wall, as a click on it does; the check panel chooses objects too.
    void SelectVertex(int32_t vertex);
    void SelectWall(int32_t wall);

  private:
    bool CarriesEmitter(int32_t vertex) const;
    void SplitWall(int32_t wall, TWorldPoint foot);
    void OpenByDoubleClick(const THitResult& hit);
    // `from`: the vertex the new wall starts at, -1 to start a chain.
    void CtrlClick(const THitResult& hit, TPixel pixel, int32_t from);
    void AltClick(const THitResult& hit, TPixel pixel);
    void SplitClick(const THitResult& hit);
    void SetZoom(double zoom, TPixel pixel);
    void Pick(TMouseButton button, TShiftState shift, const THitResult& hit, TPixel pixel);
    void Adjust(TPixel pixel);
    void Drop(TPixel pixel);
    void FinishAdjusting();
    void EndGesture();

    TDesignDocument& document_;
    TDialogs& dialogs_;
    TCanvasHost& host_;
    int width_;
    int height_;
    TCanvasState canvas_;
    TCanvasTool tool_ = TCanvasTool::Select;
    int32_t chainEnd_ = -1;     // the vertex the chain of walls being drawn ends at, -1 for none
    bool followsPlan_ = true;   // the user has not zoomed or panned since the design was shown or fitted
    TPixel lastMouse_{0, 0};    // reference pixel of the emitter adjustment
    bool warpPending_ = false;  // the next movement is the echo of moving the cursor back onto the vertex
    bool cursorHidden_ = false;
};

}  // namespace kelvara
