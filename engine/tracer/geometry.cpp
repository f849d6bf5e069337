#include "tracer/geometry.h"

#include <cmath>
#include <numbers>

namespace kv {

std::vector<TWallSegment> BuildSegmentTable(const std::vector<TWall>& walls) {
    std::vector<TWallSegment> segments;
    segments.reserve(walls.size());
    for (const TWall& wall : walls) {
        segments.push_back({wall.x1, wall.y1, wall.x2, wall.y2, wall.x2 - wall.x1, wall.y2 - wall.y1, &wall});
    }
    return segments;
}

bool FindNearestWall(double x, double y, double angle, const TWall* excluded, const TWallSegment* segments,
                     int count, THit& hit) {
    // The ray is the segment from P to the far point F = P + reach * (cos, sin); walls beyond F are never found.
    constexpr double kReach = 1.0e6;  // metres
    const double farX = x + kReach * std::cos(angle);
    const double farY = y + kReach * std::sin(angle);
    const double rayX = farX - x;
    const double rayY = farY - y;

    const TWallSegment* best = nullptr;
    double bestDistance = 0.0;
    double bestX = 0.0;
    double bestY = 0.0;
    for (const TWallSegment* segment = segments; segment != segments + count; ++segment) {
        if (segment->wall == excluded) {
            continue;
        }
        // Zero for walls parallel to the ray and for walls of zero length.
        const double den = rayY * segment->dx - rayX * segment->dy;
        if (den == 0.0) {
            continue;
        }
        const double offsetX = segment->x1 - x;
        const double offsetY = segment->y1 - y;
        // t: where along the wall, s: where along the ray segment; both ends of both count.
        const double t = (offsetY * rayX - offsetX * rayY) / den;
        if (!(t >= 0.0 && t <= 1.0)) {
            continue;
        }
        const double s = (offsetY * segment->dx - offsetX * segment->dy) / den;
        if (!(s >= 0.0 && s <= 1.0)) {
            continue;
        }
        const double hitX = segment->x1 + t * segment->dx;
        const double hitY = segment->y1 + t * segment->dy;
        const double distance = std::sqrt((x - hitX) * (x - hitX) + (y - hitY) * (y - hitY));
        // Strictly nearer only: on a tie the earlier wall stays.
        if (best == nullptr || distance < bestDistance) {
            best = segment;
            bestDistance = distance;
            bestX = hitX;
            bestY = hitY;
        }
    }
    if (best == nullptr) {
        return false;
    }
    hit = {bestX, bestY, best->wall};
    return true;
}

double ReflectAngle(double rayAngle, double wallAngle, double cone, double u, bool* reversed) {
    constexpr double kPi = std::numbers::pi;
    constexpr double kTwoPi = 2.0 * std::numbers::pi;
    // The arrival relative to the wall, reduced to [0, 2pi] (2pi only for a negative whole number of turns).
    double a = rayAngle - wallAngle;
    double turns = std::trunc(a / kTwoPi);
    if (a < 0.0) {
        turns -= 1.0;
    }
    a -= turns * kTwoPi;
    // Above pi the ray arrives from the normal's side; fold it so that a is the mirror angle in [0, pi].
    const bool fromNormalSide = a > kPi;
    if (fromNormalSide) {
        a = kTwoPi - a;
    }
    a += (u - 0.5) * cone;
    // A wide cone must not send the ray through the wall: at worst it leaves along it.
    if (a > kPi) {
        a = kPi;
    } else if (a < 0.0) {
        a = 0.0;
    }
    if (reversed != nullptr) {
        *reversed = fromNormalSide;
    }
    return fromNormalSide ? wallAngle + kTwoPi + a : wallAngle - a;
}

}  // namespace kv
