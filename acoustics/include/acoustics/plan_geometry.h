// The floor plan as geometry in metres: the walls that can take part in a render, and the closed loops of
// reflecting walls that make rooms. Shared by the room estimate and the plan checks.
#pragma once

#include "kv/design.h"

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

namespace kv::analysis {

struct TPoint {
    double x, y;
};

// A record text field as a string (up to its first zero byte).
std::string NameOf(const char (&field)[KV_TEXT_SIZE]);

// A used wall with valid ends and a used material, in metres at the design's scale.
struct TPlanWall {
    int slot;
    int a, b;  // vertex slots
    TPoint from, to;
    bool transparent;
    int material;
    double Length() const { return std::hypot(to.x - from.x, to.y - from.y); }
    TPoint Middle() const { return {0.5 * (from.x + to.x), 0.5 * (from.y + to.y)}; }
};

std::vector<TPlanWall> PlanWalls(const TDesignRecord& design);

// A closed loop of reflecting walls: the walls (indices into the plan's walls) and the polygon's corners in
// order.
struct TLoop {
    std::vector<size_t> walls;
    std::vector<TPoint> corners;
    double Area() const;
    bool Contains(TPoint p) const;  // even-odd rule
};

// The outlines of the connected groups of reflecting walls (joined at shared vertices) that enclose an area: of
// each group, the boundary a ray from outside would meet. Walls inside an outline (a partition from a corner, a
// wall standing free) leave it closed; the walls on it are those it runs along once (not a spur sticking out).
// Groups that enclose nothing (a single wall, a chain with a gap) give no loop.
std::vector<TLoop> ClosedLoops(const std::vector<TPlanWall>& walls);

// Whether `p` lies in a closed room of `loops`: inside an odd number of them, so inside a room's outline and not
// inside a pillar standing in it. The room estimate and the plan checks both call a plan closed by this.
bool Enclosed(const std::vector<TLoop>& loops, TPoint p);

}  // namespace kv::analysis
