// The geometry canvas without pixels: the mapping between design units and canvas pixels, the selection and
// gesture state that the drawing shows, and the picking of vertices and walls under the mouse.
#pragma once

#include "document/design_values.h"

#include "kv/design.h"

#include <cstdint>
#include <optional>

namespace kelvara {

// Pixels between the canvas's left and bottom edges and the design's axes in the first view.
inline constexpr int kCanvasMargin = 20;
// Pixels the axes' labels take beside the y axis ("-12.5" in the canvas's 11-pixel font) and below the x axis.
inline constexpr int kYLabelRoom = 32;
inline constexpr int kXLabelRoom = 16;
// Pixels per design unit at zoom 1: the canvas's first size, 483 pixels less the margin, shows 5.1 units.
inline constexpr double kBasePixelsPerUnit = (483 - kCanvasMargin) / 5.1;
inline constexpr double kMinZoom = 1.0 / 16;
inline constexpr double kMaxZoom = 64.0;
// At zoom 1 a click picks a vertex within this many units, a wall within kWallPickDistance; both are so many
// pixels at every zoom.
inline constexpr double kVertexPickRadius = 0.06;
inline constexpr double kWallPickDistance = 0.03;
// The grid's (and snapping's) step at zoom 1, in units. Zooming halves or doubles it, so grid lines stay
// between kMinGridPixels and twice that apart on the screen.
inline constexpr double kGridStep = 0.125;
inline constexpr double kMinGridPixels = 10.0;

struct TPixel {
    int x;
    int y;
    bool operator==(const TPixel&) const = default;
};

// What a left press on a vertex is doing until the button is released.
enum class TCanvasMode { Idle, Dragging, Adjusting };

// Which part of the plane the canvas shows. The origin keeps its distance from the bottom left corner when the
// canvas is resized.
struct TCanvasView {
    double zoom = 1.0;                     // kBasePixelsPerUnit × zoom pixels per unit
    int originX = kCanvasMargin;           // pixel column of the design's origin
    int originFromBottom = kCanvasMargin;  // pixel rows from the canvas's bottom edge up to the origin
    bool operator==(const TCanvasView&) const = default;
};

// An emitter's direction and cone width, radians.
struct TEmitterPose {
    double angle;
    double cone;
};

// What the canvas shows beyond the design. A gesture changes the design only when it ends, so the drawing
// takes the dragged vertex's position and the adjusted emitter's pose from here meanwhile.
struct TCanvasState {
    int32_t selectedVertex = -1;  // at most one of selectedVertex and selectedWall is not -1
    int32_t selectedWall = -1;
    TCanvasMode mode = TCanvasMode::Idle;
    TWorldPoint drag{};         // position of the selected vertex while dragging
    TEmitterPose pose{};        // pose of the selected vertex's emitter while adjusting
    bool gridOn = false;        // grid drawn and new positions snapped to it
    bool snapInverted = false;  // Shift held: snapping the other way round for now
    TCanvasView view;
};

struct TWallDistance {
    double distance;
    TWorldPoint foot;  // the wall's point nearest to the probe
};

struct THitResult {
    bool hit = false;
    int32_t vertex = -1;
    int32_t wall = -1;
    TWorldPoint foot{};  // foot point of the wall candidate (also when a vertex won)
};

// Angle of (dx, dy) in radians, in [-π/2, 2π).
double DirectionAngle(double dx, double dy);
// The crossing of segments a-b and q1-q2, ends included; none for parallel lines.
std::optional<TWorldPoint> SegmentIntersection(TWorldPoint a, TWorldPoint b, TWorldPoint q1, TWorldPoint q2);
// Distance from p to the wall a-b along the wall's perpendicular through p; none when the perpendicular misses
// the wall (p beyond its ends) or the wall has no length.
std::optional<TWallDistance> DistanceToWall(TWorldPoint p, TWorldPoint a, TWorldPoint b);

class TCanvasGeometry {
  public:
    TCanvasGeometry(const TDesignRecord& design, const TCanvasState& state, int width, int height)
        : design_(design), state_(state), width_(width), height_(height) {}

    const TDesignRecord& Design() const { return design_; }
    const TCanvasState& State() const { return state_; }
    int Width() const { return width_; }
    int Height() const { return height_; }

    // Pixels per design unit.
    double PixelScale() const { return kBasePixelsPerUnit * state_.view.zoom; }
    // The grid's step at the current zoom: kGridStep halved or doubled until its lines lie kMinGridPixels to
    // twice that apart.
    double GridStep() const;
    // Whether new positions snap to the grid: while it is on, unless Shift turns it round.
    bool Snapping() const { return state_.gridOn != state_.snapInverted; }
    TPixel WorldToScreen(TWorldPoint point) const;
    // Snapping rounds to the grid's step, and only while Snapping().
    TWorldPoint ScreenToWorld(TPixel pixel, bool snap) const;
    // The drag position for the vertex being dragged, else its stored one.
    TWorldPoint VertexPosition(int32_t vertex) const;
    // The pose of the emitter standing on `vertex`: the adjusted one while it is adjusted, else its stored one.
    TEmitterPose EmitterPose(int32_t vertex) const;
    TPixel VertexToScreen(int32_t vertex) const { return WorldToScreen(VertexPosition(vertex)); }

    // Picks a vertex (other than excludeVertex) or a wall at the pixel by the stored positions; a wall beats
    // a vertex only when it is nearer by more than the wall pick distance (at this zoom).
    THitResult HitTest(TPixel pixel, bool snap, int32_t excludeVertex) const;
    struct TNearestWall {
        int32_t wall;
        TWallDistance where;
    };
    // The nearest used wall within the wall pick distance at this zoom; the earlier slot on equal distances.
    std::optional<TNearestWall> NearestWall(TWorldPoint point) const;
    // Whether both ends of the used wall are vertex slots, which drawing and picking require.
    bool HasEnds(const TWallSlot& wall) const;

  private:
    TWorldPoint StoredPosition(int32_t vertex) const;

    const TDesignRecord& design_;
    const TCanvasState& state_;
    int width_;
    int height_;
};

}  // namespace kelvara
