/*
 * Turns the wall slots of a design record into scaled walls and finds the outlines they enclose.
 * PlanWalls filters and scales the slots, ClosedLoops traces faces along the non-transparent walls
 * and keeps the outer outline of each enclosing group, and Enclosed tests a point against those
 * outlines. Wall numbers inside a loop are positions in the vector passed to ClosedLoops, not slot
 * numbers of the design.
 */
#include "acoustics/plan_geometry.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

namespace kv::analysis {

// The length is bounded by the field size, so a name that fills the field without a terminator is
// read correctly.
std::string NameOf(const char (&field)[KV_TEXT_SIZE]) { return std::string(field, strnlen(field, KV_TEXT_SIZE)); }

std::vector<TPlanWall> PlanWalls(const TDesignRecord& design) {
    std::vector<TPlanWall> walls;
    for (const TWallSlot& slot : design.walls) {
        // The range checks come before the vertex lookups below, which use these numbers as array
        // indices.
        const bool valid = slot.used && slot.vertexA >= 0 && slot.vertexA < KV_MAX_VERTICES && slot.vertexB >= 0 &&
                           slot.vertexB < KV_MAX_VERTICES && slot.material >= 0 && slot.material < KV_MAX_MATERIALS;
        if (!valid || slot.vertexA == slot.vertexB) {
            continue;
        }
        const TVertexSlot& a = design.vertices[slot.vertexA];
        const TVertexSlot& b = design.vertices[slot.vertexB];
        // The slot's own position is stored, because skipped slots make the position in the result
        // differ from it.
        walls.push_back({static_cast<int>(&slot - design.walls),
                         slot.vertexA,
                         slot.vertexB,
                         {a.x * design.scale, a.y * design.scale},
                         {b.x * design.scale, b.y * design.scale},
                         slot.transparent != 0,
                         slot.material});
    }
    return walls;
}

// Shoelace formula. Corners (0,0), (4,0), (4,3), (0,3) sum to 0 + 12 + 12 + 0 = 24, giving 12. The
// absolute value is needed because ClosedLoops yields clockwise outlines, whose sum is negative.
double TLoop::Area() const {
    double twice = 0.0;
    for (size_t i = 0; i < corners.size(); ++i) {
        const TPoint& p = corners[i];
        const TPoint& q = corners[(i + 1) % corners.size()];
        twice += p.x * q.y - q.x * p.y;
    }
    return 0.5 * std::abs(twice);
}

// Counts the edges crossed by a ray from p towards greater x; an odd count means inside.
bool TLoop::Contains(TPoint p) const {
    bool inside = false;
    for (size_t i = 0, j = corners.size() - 1; i < corners.size(); j = i++) {
        const TPoint& a = corners[i];
        const TPoint& b = corners[j];
        // The first test is true only if the edge's ends differ in y, so the division has a
        // nonzero divisor. Its one-sided comparison also counts a corner level with p consistently
        // for both edges meeting there.
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) {
            inside = !inside;
        }
    }
    return inside;
}

std::vector<TLoop> ClosedLoops(const std::vector<TPlanWall>& walls) {
    // Each reflecting wall w is two half-edges: 2w from a to b and 2w + 1 from b to a. Following, at each vertex,
    // the half-edge that leaves next clockwise from the one arrived along walks the faces of the plan with the face
    // on the left: an area enclosed runs anticlockwise (positive area), the outside of a group clockwise.
    const auto from = [&](size_t half) { return half % 2 == 0 ? walls[half / 2].a : walls[half / 2].b; };
    const auto start = [&](size_t half) { return half % 2 == 0 ? walls[half / 2].from : walls[half / 2].to; };
    const auto end = [&](size_t half) { return half % 2 == 0 ? walls[half / 2].to : walls[half / 2].from; };
    const auto angle = [&](size_t half) {
        const TPoint a = start(half), b = end(half);
        return std::atan2(b.y - a.y, b.x - a.x);
    };
    std::map<int, std::vector<size_t>> leaving;  // by vertex, in anticlockwise order
    for (size_t w = 0; w < walls.size(); ++w) {
        if (!walls[w].transparent) {
            leaving[walls[w].a].push_back(2 * w);
            leaving[walls[w].b].push_back(2 * w + 1);
        }
    }
    for (auto& [vertex, halves] : leaving) {
        std::sort(halves.begin(), halves.end(), [&](size_t p, size_t q) { return angle(p) < angle(q); });
    }
    const auto next = [&](size_t half) {
        // half ^ 1 is the same wall walked the other way, so its starting vertex is where `half`
        // arrives.
        const std::vector<size_t>& around = leaving[from(half ^ 1)];
        const size_t back = static_cast<size_t>(std::find(around.begin(), around.end(), half ^ 1) - around.begin());
        // One step back in anticlockwise order is the next clockwise; adding the size first avoids
        // wrapping below zero. At a dead end the sole entry is the way back, so the walk turns
        // round.
        return around[(back + around.size() - 1) % around.size()];
    };
    std::vector<TLoop> loops;
    std::vector<bool> walked(2 * walls.size(), false);
    for (size_t first = 0; first < 2 * walls.size(); ++first) {
        if (walls[first / 2].transparent || walked[first]) {
            continue;
        }
        std::vector<size_t> face;
        // Each half-edge has one successor and one predecessor, so the walk returns to `first` and
        // stops there.
        for (size_t half = first; !walked[half]; half = next(half)) {
            walked[half] = true;
            face.push_back(half);
        }
        double twiceArea = 0.0;
        for (const size_t half : face) {
            const TPoint a = start(half), b = end(half);
            twiceArea += a.x * b.y - b.x * a.y;
        }
        // A lone unit square gives +2 for its inner face, which is skipped, and -2 for its outer
        // one, which is kept. A single free-standing wall gives 0 and is skipped too.
        if (!(twiceArea < -1e-12)) {
            continue;  // an area enclosed, or a group that encloses none
        }
        // The outside of a group that encloses an area: its outline.
        TLoop loop;
        for (const size_t half : face) {
            loop.corners.push_back(start(half));
            // A wall walked in both directions has the outside on both sides. It is left out of
            // the loop's walls, though its corners stay; the two passes cancel in the area.
            const bool spur = std::find(face.begin(), face.end(), half ^ 1) != face.end();
            if (!spur) {
                loop.walls.push_back(half / 2);
            }
        }
        loops.push_back(std::move(loop));
    }
    return loops;
}

// Parity handles nesting: a point inside one outline is enclosed, but one that also lies inside a
// second outline within the first counts 2 and is not.
bool Enclosed(const std::vector<TLoop>& loops, TPoint p) {
    return std::count_if(loops.begin(), loops.end(), [&](const TLoop& loop) { return loop.Contains(p); }) % 2 == 1;
}

}  // namespace kv::analysis
