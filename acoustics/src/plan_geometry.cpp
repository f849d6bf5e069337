#include "acoustics/plan_geometry.h"

#include <cstring>
#include <map>

namespace kv::analysis {

std::string NameOf(const char (&field)[KV_TEXT_SIZE]) { return std::string(field, strnlen(field, KV_TEXT_SIZE)); }

std::vector<TPlanWall> PlanWalls(const TDesignRecord& design) {
    std::vector<TPlanWall> walls;
    for (const TWallSlot& slot : design.walls) {
        const bool valid = slot.used && slot.vertexA >= 0 && slot.vertexA < KV_MAX_VERTICES && slot.vertexB >= 0 &&
                           slot.vertexB < KV_MAX_VERTICES && slot.material >= 0 && slot.material < KV_MAX_MATERIALS;
        if (!valid || slot.vertexA == slot.vertexB) {
            continue;
        }
        const TVertexSlot& a = design.vertices[slot.vertexA];
        const TVertexSlot& b = design.vertices[slot.vertexB];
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

double TLoop::Area() const {
    double twice = 0.0;
    for (size_t i = 0; i < corners.size(); ++i) {
        const TPoint& p = corners[i];
        const TPoint& q = corners[(i + 1) % corners.size()];
        twice += p.x * q.y - q.x * p.y;
    }
    return 0.5 * std::abs(twice);
}

bool TLoop::Contains(TPoint p) const {
    bool inside = false;
    for (size_t i = 0, j = corners.size() - 1; i < corners.size(); j = i++) {
        const TPoint& a = corners[i];
        const TPoint& b = corners[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) {
            inside = !inside;
        }
    }
    return inside;
}

std::vector<TLoop> ClosedLoops(const std::vector<TPlanWall>& walls) {
    std::map<int, std::vector<size_t>> wallsAt;
    for (size_t w = 0; w < walls.size(); ++w) {
        if (!walls[w].transparent) {
            wallsAt[walls[w].a].push_back(w);
            wallsAt[walls[w].b].push_back(w);
        }
    }
    std::vector<TLoop> loops;
    std::vector<bool> visited(walls.size(), false);
    for (size_t start = 0; start < walls.size(); ++start) {
        if (walls[start].transparent || visited[start]) {
            continue;
        }
        TLoop loop;
        bool simple = true;
        size_t wall = start;
        int vertex = walls[start].a;
        do {
            visited[wall] = true;
            loop.walls.push_back(wall);
            const TPlanWall& w = walls[wall];
            loop.corners.push_back(w.a == vertex ? w.from : w.to);
            vertex = w.a == vertex ? w.b : w.a;
            const std::vector<size_t>& next = wallsAt[vertex];
            if (next.size() != 2) {
                simple = false;
                break;
            }
            wall = next[0] == wall ? next[1] : next[0];
        } while (wall != start && !visited[wall]);
        if (simple && wall == start && loop.walls.size() >= 3) {
            loops.push_back(std::move(loop));
        }
    }
    return loops;
}

}  // namespace kv::analysis
