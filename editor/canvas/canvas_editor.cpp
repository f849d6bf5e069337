#include "canvas/canvas_editor.h"

#include "document/design_document.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace kelvara {
namespace {

// The emitter cone stays within this many radians of closed and of a full circle.
constexpr double kConeMargin = 0.18;

// A view's origin pixel; a plan far off (a damaged file) is held to a range that integer pixels can take.
int OriginPixel(double value) {
    constexpr double kLimit = 1.0e6;
    return static_cast<int>(std::lround(std::clamp(value, -kLimit, kLimit)));
}

struct TBounds {
    TWorldPoint low{};
    TWorldPoint high{};
};

std::optional<TBounds> PlanBounds(const TDesignRecord& design) {
    std::optional<TBounds> bounds;
    for (const TVertexSlot& vertex : design.vertices) {
        if (!vertex.used || !std::isfinite(vertex.x) || !std::isfinite(vertex.y)) {
            continue;
        }
        if (!bounds) {
            bounds = TBounds{{vertex.x, vertex.y}, {vertex.x, vertex.y}};
        }
        const double x = vertex.x;  // copies: the record is packed
        const double y = vertex.y;
        bounds->low = {std::min(bounds->low.x, x), std::min(bounds->low.y, y)};
        bounds->high = {std::max(bounds->high.x, x), std::max(bounds->high.y, y)};
    }
    return bounds;
}

}  // namespace

TCanvasEditor::TCanvasEditor(TDesignDocument& document, TDialogs& dialogs, TCanvasHost& host, int width, int height)
    : document_(document), dialogs_(dialogs), host_(host), width_(width), height_(height) {}

TCanvasGeometry TCanvasEditor::Geometry() const { return {document_.Record(), canvas_, width_, height_}; }

bool TCanvasEditor::CarriesEmitter(int32_t vertex) const {
    return IsSlot(document_.Record().vertices[vertex].emitter, KV_MAX_EMITTERS);
}

void TCanvasEditor::ToggleGrid() {
    canvas_.gridOn = !canvas_.gridOn;
    host_.RedrawCanvas();
}

void TCanvasEditor::SetSnapInverted(bool inverted) { canvas_.snapInverted = inverted; }

void TCanvasEditor::Resize(int width, int height) {
    width_ = width;
    height_ = height;
    if (followsPlan_ && PlanBounds(document_.Record())) {
        FitPlan();
        return;
    }
    host_.RedrawCanvas();
}

void TCanvasEditor::SetZoom(double zoom, TPixel pixel) {
    followsPlan_ = false;
    const TWorldPoint held = Geometry().ScreenToWorld(pixel, false);
    TCanvasView& view = canvas_.view;
    view.zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    const double scale = Geometry().PixelScale();
    view.originX = OriginPixel(pixel.x - held.x * scale);
    view.originFromBottom = OriginPixel(height_ - pixel.y - held.y * scale);
    host_.RedrawCanvas();
}

void TCanvasEditor::ZoomAt(TPixel pixel, double factor) { SetZoom(canvas_.view.zoom * factor, pixel); }

void TCanvasEditor::ZoomBy(double factor) { ZoomAt({width_ / 2, height_ / 2}, factor); }

void TCanvasEditor::PanBy(int dx, int dy) {
    followsPlan_ = false;
    canvas_.view.originX = OriginPixel(static_cast<double>(canvas_.view.originX) + dx);
    canvas_.view.originFromBottom = OriginPixel(static_cast<double>(canvas_.view.originFromBottom) - dy);
    host_.RedrawCanvas();
}

void TCanvasEditor::FitPlan() {
    const std::optional<TBounds> bounds = PlanBounds(document_.Record());
    followsPlan_ = true;
    if (!bounds) {
        canvas_.view = TCanvasView{};
        host_.RedrawCanvas();
        return;
    }
    // The origin stays in sight with the plan, as the axes start there.
    const TWorldPoint low{std::min(bounds->low.x, 0.0), std::min(bounds->low.y, 0.0)};
    const TWorldPoint high{std::max(bounds->high.x, 0.0), std::max(bounds->high.y, 0.0)};
    const double width = std::max(high.x - low.x, kGridStep);
    const double height = std::max(high.y - low.y, kGridStep);
    // The y axis's labels stand left of it and the x axis's below it: they get room of their own besides the
    // margin, so that none is cut at the canvas's edge.
    const double zoom = std::min((width_ - 2.0 * kCanvasMargin - kYLabelRoom) / (width * kBasePixelsPerUnit),
                                 (height_ - 2.0 * kCanvasMargin - kXLabelRoom) / (height * kBasePixelsPerUnit));
    TCanvasView& view = canvas_.view;
    view.zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    const double scale = Geometry().PixelScale();
    view.originX = OriginPixel((width_ + kYLabelRoom) / 2.0 - (low.x + high.x) / 2 * scale);
    view.originFromBottom = OriginPixel((height_ + kXLabelRoom) / 2.0 - (low.y + high.y) / 2 * scale);
    host_.RedrawCanvas();
}

bool TCanvasEditor::PlanVisible() const {
    const TCanvasGeometry geometry = Geometry();
    const TDesignRecord& design = document_.Record();
    for (int32_t slot = 0; slot < KV_MAX_VERTICES; ++slot) {
        if (design.vertices[slot].used) {
            const TPixel at = geometry.VertexToScreen(slot);
            if (at.x < 0 || at.y < 0 || at.x >= width_ || at.y >= height_) {
                return false;
            }
        }
    }
    return true;
}

void TCanvasEditor::BringSelectionIntoView() {
    const TCanvasGeometry geometry = Geometry();
    const TDesignRecord& design = document_.Record();
    std::vector<TPixel> ends;
    if (canvas_.selectedWall >= 0) {
        const TWallSlot& wall = design.walls[canvas_.selectedWall];
        ends = {geometry.VertexToScreen(wall.vertexA), geometry.VertexToScreen(wall.vertexB)};
    } else if (canvas_.selectedVertex >= 0) {
        ends = {geometry.VertexToScreen(canvas_.selectedVertex)};
    }
    const auto inside = [this](TPixel at) {
        return at.x >= kCanvasMargin && at.y >= kCanvasMargin && at.x < width_ - kCanvasMargin &&
               at.y < height_ - kCanvasMargin;
    };
    if (ends.empty() || std::all_of(ends.begin(), ends.end(), inside)) {
        return;
    }
    // The object's middle to the canvas's centre.
    int x = 0;
    int y = 0;
    for (const TPixel at : ends) {
        x += at.x;
        y += at.y;
    }
    const int count = static_cast<int>(ends.size());
    PanBy(width_ / 2 - x / count, height_ / 2 - y / count);
}

void TCanvasEditor::ClearSelection() {
    EndGesture();
    chainEnd_ = -1;
    canvas_.selectedVertex = -1;
    canvas_.selectedWall = -1;
}

void TCanvasEditor::DesignChanged() {
    const TDesignRecord& design = document_.Record();
    if (canvas_.selectedWall >= 0 && !design.walls[canvas_.selectedWall].used) {
        canvas_.selectedWall = -1;
    }
    const int32_t vertex = canvas_.selectedVertex;
    if (vertex >= 0 && !design.vertices[vertex].used) {
        EndGesture();
        canvas_.selectedVertex = -1;
    } else if (canvas_.mode == TCanvasMode::Adjusting && !CarriesEmitter(vertex)) {
        EndGesture();
    }
}

void TCanvasEditor::EndGesture() {
    canvas_.mode = TCanvasMode::Idle;
    warpPending_ = false;
    if (cursorHidden_) {
        host_.RestoreCursor();
        cursorHidden_ = false;
    }
}

void TCanvasEditor::SelectVertex(int32_t vertex) {
    if (vertex == canvas_.selectedVertex) {
        return;
    }
    canvas_.selectedWall = -1;
    canvas_.selectedVertex = vertex;
    host_.RedrawCanvas();
}

void TCanvasEditor::SelectWall(int32_t wall) {
    if (wall == canvas_.selectedWall) {
        return;
    }
    canvas_.selectedVertex = -1;
    canvas_.selectedWall = wall;
    host_.RedrawCanvas();
}

void TCanvasEditor::SplitWall(int32_t wall, TWorldPoint foot) {
    const TPixel at = Geometry().WorldToScreen(foot);
    if (Geometry().HitTest(at, true, -1).vertex >= 0) {
        host_.Refuse(refusal::kVertexThere);
        return;
    }
    const TVertexAndWall split = document_.SplitWall(wall, Geometry().ScreenToWorld(at, true));
    if (split.vertex < 0) {
        host_.ReportError(kTooManyVertices);
    } else if (split.wall.outcome != TWallResult::Outcome::Added) {
        host_.ReportError(kTooManyWalls);  // the new vertex stays on its own
    } else {
        SelectVertex(split.vertex);
    }
}

void TCanvasEditor::MouseDown(TMouseButton button, TShiftState shift, TPixel pixel) {
    if (canvas_.mode != TCanvasMode::Idle) {
        return;
    }
    const THitResult hit = Geometry().HitTest(pixel, false, -1);
    const bool left = button == TMouseButton::Left;
    const bool plain = left && !shift.ctrl && !shift.alt && !shift.doubleClick;
    if (left && shift.doubleClick) {
        OpenByDoubleClick(hit);
    } else if (left && shift.ctrl) {
        CtrlClick(hit, pixel, canvas_.selectedVertex);
    } else if (plain && tool_ == TCanvasTool::DrawWalls) {
        // The tool goes on only from the chain it drew; its first click starts where the user clicks.
        CtrlClick(hit, pixel, canvas_.selectedVertex == chainEnd_ ? chainEnd_ : -1);
    } else if ((left && shift.alt) || (plain && tool_ == TCanvasTool::PlaceEmitter)) {
        AltClick(hit, pixel);
    } else if (plain && tool_ == TCanvasTool::SplitWall) {
        SplitClick(hit);
    } else {
        Pick(button, shift, hit, pixel);
    }
}

void TCanvasEditor::OpenByDoubleClick(const THitResult& hit) {
    if (hit.wall >= 0) {
        SelectWall(hit.wall);
        EditProperties();
    } else if (hit.vertex >= 0) {
        SelectVertex(hit.vertex);
        if (CarriesEmitter(hit.vertex)) {
            EditProperties();
        }
    }
}

void TCanvasEditor::CtrlClick(const THitResult& hit, TPixel pixel, int32_t from) {
    if (from < 0) {
        if (!hit.hit) {
            if (const std::optional<int32_t> vertex = document_.AddVertex(Geometry().ScreenToWorld(pixel, true))) {
                SelectVertex(*vertex);
                chainEnd_ = *vertex;
            } else {
                host_.ReportError(kTooManyVertices);
            }
        } else if (hit.wall >= 0) {
            SplitWall(hit.wall, hit.foot);
            chainEnd_ = canvas_.selectedVertex;
        } else if (tool_ == TCanvasTool::DrawWalls && !CarriesEmitter(hit.vertex)) {
            SelectVertex(hit.vertex);  // the tool starts a chain at an existing vertex
            chainEnd_ = hit.vertex;
        } else {
            host_.Refuse(refusal::kVertexThere);
        }
        return;
    }
    // Building a chain of walls from the selected vertex.
    const int32_t material = host_.CurrentMaterial();
    if (material < 0) {
        host_.Refuse(refusal::kNoMaterial);
        return;
    }
    if (CarriesEmitter(from)) {
        host_.Refuse(refusal::kFromEmitter);
        return;
    }
    TWallResult wall{};
    int32_t target = hit.vertex;
    if (!hit.hit) {
        const TVertexAndWall added =
            document_.AddWallToNewVertex(from, Geometry().ScreenToWorld(pixel, true), material);
        if (added.vertex < 0) {
            host_.ReportError(kTooManyVertices);
            return;
        }
        wall = added.wall;
        target = added.vertex;
    } else if (hit.wall >= 0) {
        host_.Refuse(refusal::kOntoWall);
        return;
    } else if (CarriesEmitter(hit.vertex)) {
        host_.Refuse(refusal::kOntoEmitter);
        return;
    } else if (hit.vertex == from) {
        // A wall from the vertex to itself would have no length: refused like a duplicate.
        host_.Refuse(refusal::kOntoItself);
        return;
    } else {
        wall = document_.AddWall(from, target, material);
    }
    switch (wall.outcome) {
        case TWallResult::Outcome::Added:
            break;
        case TWallResult::Outcome::Exists:
            host_.Refuse(refusal::kWallExists);
            break;  // the selection moves on all the same
        case TWallResult::Outcome::NoFreeSlot:
            host_.ReportError(kTooManyWalls);
            return;
        case TWallResult::Outcome::Refused:
            host_.Refuse(refusal::kNoMaterial);
            return;
    }
    canvas_.selectedVertex = target;
    chainEnd_ = target;
    host_.RedrawCanvas();
}

void TCanvasEditor::SplitClick(const THitResult& hit) {
    if (hit.wall < 0) {
        host_.Refuse(refusal::kNoWallToSplit);
        return;
    }
    SplitWall(hit.wall, hit.foot);
}

void TCanvasEditor::AltClick(const THitResult& hit, TPixel pixel) {
    if (hit.hit) {
        host_.Refuse(refusal::kEmitterOnObject);
        return;
    }
    const TEmitterResult added = document_.AddEmitter(Geometry().ScreenToWorld(pixel, true));
    switch (added.outcome) {
        case TEmitterResult::Outcome::Added:
            SelectVertex(added.vertex);
            break;
        case TEmitterResult::Outcome::NoFreeEmitter:
            host_.ReportError(kTooManyEmitters);
            break;
        case TEmitterResult::Outcome::NoFreeVertex:
            host_.ReportError(kTooManyVertices);
            break;
    }
}

void TCanvasEditor::Pick(TMouseButton button, TShiftState shift, const THitResult& hit, TPixel pixel) {
    if (!hit.hit) {
        ClearSelection();
        host_.RedrawCanvas();
    } else if (hit.wall >= 0) {
        SelectWall(hit.wall);
    } else {
        SelectVertex(hit.vertex);
        if (button == TMouseButton::Left) {
            if (shift.shift && CarriesEmitter(hit.vertex)) {
                canvas_.mode = TCanvasMode::Adjusting;
                canvas_.pose = Geometry().EmitterPose(hit.vertex);
                lastMouse_ = pixel;
            } else {
                canvas_.mode = TCanvasMode::Dragging;
                const TVertexSlot& vertex = document_.Record().vertices[hit.vertex];
                canvas_.drag = {vertex.x, vertex.y};
            }
        }
    }
    if (button == TMouseButton::Right && (canvas_.selectedVertex >= 0 || canvas_.selectedWall >= 0)) {
        host_.OpenPopupMenu();
    }
}

void TCanvasEditor::MouseMove(TPixel pixel) {
    if (warpPending_) {
        lastMouse_ = pixel;
        warpPending_ = false;
        return;
    }
    switch (canvas_.mode) {
        case TCanvasMode::Idle:
            return;
        case TCanvasMode::Dragging: {
            // The dragged vertex stays on the canvas and keeps x >= 0 and y >= 0.
            const TPixel held{std::clamp(pixel.x, 0, width_ - 1), std::clamp(pixel.y, 0, height_ - 1)};
            const TWorldPoint point = Geometry().ScreenToWorld(held, true);
            canvas_.drag = {std::max(point.x, 0.0), std::max(point.y, 0.0)};
            host_.RedrawCanvas();
            return;
        }
        case TCanvasMode::Adjusting:
            Adjust(pixel);
            return;
    }
}

void TCanvasEditor::Adjust(TPixel pixel) {
    TEmitterPose& pose = canvas_.pose;
    if (!cursorHidden_) {
        host_.HideCursor();
        cursorHidden_ = true;
    }
    // The cursor goes back onto the vertex after every step, so each movement is measured from there.
    const TPixel home = Geometry().VertexToScreen(canvas_.selectedVertex);
    if (!host_.CursorIsAt(home)) {
        warpPending_ = true;
        host_.MoveCursor(home);
    }
    // 3 degrees per 10 pixels, counterclockwise to the left; about 0.61 degrees of cone per pixel upward.
    const double angleStep = std::nearbyint((lastMouse_.x - pixel.x) * 0.1) * M_PI / 60;
    double coneStep = (lastMouse_.y - pixel.y) * 0.5 / (15 * M_PI);
    if (pose.cone + coneStep < kConeMargin) {
        coneStep = kConeMargin - pose.cone;
    }
    if (pose.cone + coneStep > 2 * M_PI - kConeMargin) {
        coneStep = 2 * M_PI - pose.cone - kConeMargin;
    }
    pose.angle += angleStep;
    pose.cone += coneStep;
    host_.RedrawCanvas();
}

void TCanvasEditor::MouseUp(TMouseButton button, TPixel pixel) {
    if (button != TMouseButton::Left || canvas_.mode == TCanvasMode::Idle) {
        return;
    }
    if (canvas_.mode == TCanvasMode::Dragging) {
        Drop(pixel);
    } else {
        FinishAdjusting();
    }
    host_.RedrawCanvas();
}

void TCanvasEditor::Drop(TPixel pixel) {
    canvas_.mode = TCanvasMode::Idle;
    // Another vertex at the drop point refuses the drop; a wall there does not.
    if (Geometry().HitTest(pixel, true, canvas_.selectedVertex).vertex >= 0) {
        host_.Refuse(refusal::kVertexThere);
        return;
    }
    document_.MoveVertex(canvas_.selectedVertex, canvas_.drag);
}

void TCanvasEditor::FinishAdjusting() {
    EndGesture();
    TEmitterPose pose = canvas_.pose;
    double turns = std::trunc(pose.angle / (2 * M_PI));
    if (pose.angle < 0.0) {
        turns -= 1.0;
    }
    pose.angle -= 2 * M_PI * turns;
    const int32_t vertex = canvas_.selectedVertex;
    document_.TurnEmitter(document_.Record().vertices[vertex].emitter, pose.angle, pose.cone);
}

TPopupCaptions TCanvasEditor::PopupCaptions() const {
    if (canvas_.selectedVertex >= 0) {
        if (CarriesEmitter(canvas_.selectedVertex)) {
            return {"Delete emitter", "Edit emitter's properties"};
        }
        return {"Delete vertex", nullptr};
    }
    if (canvas_.selectedWall >= 0) {
        return {"Delete wall", "Edit wall's properties"};
    }
    return {};
}

std::string TCanvasEditor::DeleteObject() {
    std::string note;
    if (canvas_.selectedVertex >= 0) {
        const int32_t vertex = canvas_.selectedVertex;
        const TDesignRecord& design = document_.Record();
        int walls = 0;
        for (const TWallSlot& wall : design.walls) {
            walls += wall.used && (wall.vertexA == vertex || wall.vertexB == vertex) ? 1 : 0;
        }
        note = CarriesEmitter(vertex) ? "Deleted the emitter" : "Deleted the vertex";
        if (walls > 0) {
            note += " and " + std::to_string(walls) + (walls == 1 ? " wall" : " walls");
        }
        document_.DeleteVertex(vertex);
        canvas_.selectedVertex = -1;
    } else if (canvas_.selectedWall >= 0) {
        document_.DeleteWall(canvas_.selectedWall);
        canvas_.selectedWall = -1;
        note = "Deleted the wall";
    }
    host_.RedrawCanvas();
    return note;
}

void TCanvasEditor::EditProperties() {
    if (canvas_.selectedWall >= 0) {
        const int32_t wall = canvas_.selectedWall;
        if (const auto edited = dialogs_.EditWall(document_.WallProperties(wall), document_.Materials())) {
            document_.SetWallProperties(wall, *edited);
        }
        host_.RedrawCanvas();
    } else if (canvas_.selectedVertex >= 0 && CarriesEmitter(canvas_.selectedVertex)) {
        const int32_t emitter = document_.Record().vertices[canvas_.selectedVertex].emitter;
        if (const auto edited = dialogs_.EditEmitter(document_.EmitterProperties(emitter), document_.Groups())) {
            document_.SetEmitterProperties(emitter, *edited);
        }
    }
}

}  // namespace kelvara
