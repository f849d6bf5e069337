/*
 * Looks for mistakes in a design's plan and words them as problems that name the slots concerned.
 * CheckPlan works before tracing: it takes the walls from the design once and hands them to the
 * geometric checks, which compare walls pairwise, cast rays from emitters and set the estimated
 * decay against the impulse's length. CheckTracedPlan needs the counts of a finished trace
 * instead. Ray casting works with indices into the wall list, while problems carry slot numbers,
 * so an index must be translated before it is reported.
 */
#include "design/plan_checks.h"

#include "acoustics/plan_geometry.h"
#include "acoustics/room_estimate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <optional>

namespace kv::analysis {
namespace {

using EKind = TPlanObject::EKind;

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// An emitter nearer than this to the one wall its whole cone meets sends everything straight back.
constexpr double kFacingDistanceMetres = 0.1;
// Escapes up to this share of the rays are too few to change the impulse audibly.
constexpr double kEscapeShareNoted = 0.01;

std::string Printed(const char* format, auto... values) {
    // snprintf cuts a longer text at 511 characters instead of overrunning the buffer.
    char text[512];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

// Twice the signed area of the triangle o, a, b: positive when the turn from a to b around o is
// counter-clockwise (y upwards), zero when the three lie on one line.
double Cross(TPoint o, TPoint a, TPoint b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

// Orientation of c against the line a-b: -1, 0 (within `tolerance` of the line) or 1.
int Side(TPoint a, TPoint b, TPoint c, double tolerance) {
    // The cross product is the length of a-b times c's distance from its line, so `tolerance` is
    // an area, not a distance.
    const double cross = Cross(a, b, c);
    return cross > tolerance ? 1 : cross < -tolerance ? -1 : 0;
}

// Where a ray from `origin` along `angle` meets the wall, as a distance, or nothing.
std::optional<double> HitDistance(TPoint origin, double angle, const TPlanWall& wall) {
    const double dx = std::cos(angle);
    const double dy = std::sin(angle);
    const double ex = wall.to.x - wall.from.x;
    const double ey = wall.to.y - wall.from.y;
    // Solves origin + distance * (dx, dy) = from + along * (ex, ey). From (0, 0) at angle 0, the
    // wall (2, -1) to (2, 1) gives denominator 2, distance 4 / 2 = 2 and along 1 / 2, its middle.
    // As (dx, dy) has length 1, the result is in the plan's units.
    const double denominator = dx * ey - dy * ex;
    if (denominator == 0.0) {
        return std::nullopt;
    }
    const double wx = wall.from.x - origin.x;
    const double wy = wall.from.y - origin.y;
    const double distance = (wx * ey - wy * ex) / denominator;
    const double along = (wx * dy - wy * dx) / denominator;
    // Walls behind the origin or passing through it do not count. Both wall ends do, so a ray
    // aimed at a shared vertex is not let through by this test.
    if (distance <= 0.0 || along < 0.0 || along > 1.0) {
        return std::nullopt;
    }
    return distance;
}

struct THit {
    int wall = -1;  // index into the plan's walls; -1: the ray leaves the plan
    // Infinity lets the first wall found win the comparison, and marks an escaping ray as farther
    // than any limit.
    double distance = std::numeric_limits<double>::infinity();
};

THit FirstReflectingWall(const std::vector<TPlanWall>& walls, TPoint origin, double angle) {
    THit hit;
    for (size_t w = 0; w < walls.size(); ++w) {
        if (walls[w].transparent) {
            continue;
        }
        // A strict comparison: of two walls at the same distance, the one earlier in the list
        // stays.
        if (const std::optional<double> distance = HitDistance(origin, angle, walls[w]);
            distance && *distance < hit.distance) {
            hit = {static_cast<int>(w), *distance};
        }
    }
    return hit;
}

// The directions from `origin` within [start, start + width) split where the first reflecting wall can change
// (at the angles of wall ends), each stretch represented by its middle direction.
struct TStretch {
    // In radians.
    double width;
    THit hit;
};

std::vector<TStretch> Stretches(const std::vector<TPlanWall>& walls, TPoint origin, double start, double width) {
    // Cuts are offsets from `start`, not absolute angles, so a range that passes the ±pi seam of
    // atan2 needs no special case.
    std::vector<double> cuts = {0.0, width};
    for (const TPlanWall& wall : walls) {
        for (const TPoint& end : {wall.from, wall.to}) {
            // The remainder lies within -pi..pi, and a negative one is moved up a full turn. With
            // start 3.0 and a wall end at -3.0, the difference -6.0 becomes about 0.28, just past
            // the start.
            const double offset = std::remainder(std::atan2(end.y - origin.y, end.x - origin.x) - start, kTwoPi);
            const double relative = offset < 0.0 ? offset + kTwoPi : offset;
            if (relative < width) {
                cuts.push_back(relative);
            }
        }
    }
    std::sort(cuts.begin(), cuts.end());
    std::vector<TStretch> stretches;
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
        const double stretchWidth = cuts[i + 1] - cuts[i];
        // Walls joined at a vertex give the same cut twice; the empty stretch between is dropped,
        // as are slivers left by rounding. A range no wider than this yields no stretch at all.
        if (stretchWidth > 1e-12) {
            stretches.push_back(
                {stretchWidth, FirstReflectingWall(walls, origin, start + cuts[i] + 0.5 * stretchWidth)});
        }
    }
    return stretches;
}

double EscapingShare(const std::vector<TStretch>& stretches) {
    double escaping = 0.0;
    double all = 0.0;
    for (const TStretch& stretch : stretches) {
        // Shares are weighted by angle, not by the number of stretches: one escaping stretch of 1
        // radian beside two walls of 0.5 each gives 50 %.
        all += stretch.width;
        escaping += stretch.hit.wall < 0 ? stretch.width : 0.0;
    }
    return all > 0.0 ? escaping / all : 0.0;
}

void CheckWalls(const std::vector<TPlanWall>& walls, std::vector<TPlanProblem>& problems) {
    double extent = 0.0;
    for (const TPlanWall& wall : walls) {
        extent = std::max(
            {extent, std::fabs(wall.from.x), std::fabs(wall.from.y), std::fabs(wall.to.x), std::fabs(wall.to.y)});
    }
    // Side compares products of two lengths, so the tolerance grows with the square of the largest
    // coordinate: at 20 m it is 4e-10. The floor of 1 keeps it from vanishing for tiny plans.
    const double tolerance = 1e-12 * std::max(extent * extent, 1.0);
    for (const TPlanWall& wall : walls) {
        if (wall.Length() == 0.0) {
            problems.push_back({ECheck::ZeroLengthWall,
                                Printed("Wall %d has no length: both its ends lie at one point", wall.slot),
                                {{EKind::Wall, wall.slot}}});
        }
    }
    for (size_t i = 0; i < walls.size(); ++i) {
        for (size_t j = i + 1; j < walls.size(); ++j) {
            const TPlanWall& p = walls[i];
            const TPlanWall& q = walls[j];
            // Already reported above. Such a wall has no direction: every point would count as on
            // its line, and `along` would divide by zero.
            if (p.Length() == 0.0 || q.Length() == 0.0) {
                continue;
            }
            // s1 and s2 place q's ends against p's line, s3 and s4 p's ends against q's line.
            // Walls cross when both pairs have opposite signs; a corner or a T-junction gives a 0
            // and so is not reported as a crossing.
            const int s1 = Side(p.from, p.to, q.from, tolerance);
            const int s2 = Side(p.from, p.to, q.to, tolerance);
            const int s3 = Side(q.from, q.to, p.from, tolerance);
            const int s4 = Side(q.from, q.to, p.to, tolerance);
            const std::vector<TPlanObject> pair = {{EKind::Wall, p.slot}, {EKind::Wall, q.slot}};
            if (s1 == 0 && s2 == 0) {
                // Along one line: they overlap when their stretches along it share more than a point.
                const double dx = p.to.x - p.from.x;
                const double dy = p.to.y - p.from.y;
                const double length2 = dx * dx + dy * dy;
                const auto along = [&](TPoint point) {
                    return ((point.x - p.from.x) * dx + (point.y - p.from.y) * dy) / length2;
                };
                // Positions are fractions of p, 0 at its start and 1 at its end. With p from 0 to
                // 4 m and q from 3 to 6 m on one line, q spans 0.75 to 1.5, clipped to 0.75 to 1:
                // a quarter of p, or 1 m.
                const double low = std::max(0.0, std::min(along(q.from), along(q.to)));
                const double high = std::min(1.0, std::max(along(q.from), along(q.to)));
                // Walls that meet end to end give about 0 and separate ones a negative number;
                // neither is an overlap.
                if (high - low > 1e-9) {
                    problems.push_back({ECheck::OverlappingWalls,
                                        Printed("Walls %d and %d lie on top of each other along %.2f m", p.slot, q.slot,
                                                (high - low) * std::sqrt(length2)),
                                        pair});
                }
            } else if (s1 * s2 < 0 && s3 * s4 < 0) {
                problems.push_back(
                    {ECheck::CrossingWalls,
                     Printed("Walls %d and %d cross each other: a ray can pass the crossing without meeting either",
                             p.slot, q.slot),
                     pair});
            }
        }
    }
}

void CheckEmitters(const TDesignRecord& design, const std::vector<TPlanWall>& walls,
                   std::vector<TPlanProblem>& problems) {
    // Closed as the room estimate has it: the emitter stands within an outline of walls joined at their vertices.
    const std::vector<TLoop> loops = ClosedLoops(walls);
    for (int32_t e = 0; e < KV_MAX_EMITTERS; ++e) {
        const TEmitterSlot& emitter = design.emitters[e];
        // An emitter without a vertex in range has no position to check.
        if (!emitter.used || emitter.vertex < 0 || emitter.vertex >= KV_MAX_VERTICES) {
            continue;
        }
        const TVertexSlot& vertex = design.vertices[emitter.vertex];
        // Scaled to metres, which the facing distance below is given in.
        const TPoint origin = {vertex.x * design.scale, vertex.y * design.scale};
        const double coneRadians = emitter.cone;  // a copy: the record is packed
        // A cone of zero or less is handled below as a single direction, and one beyond a full
        // turn as the whole circle, so no direction is counted twice.
        const double coneWidth = std::clamp(coneRadians, 0.0, kTwoPi);
        const double coneStart = emitter.angle - 0.5 * coneWidth;
        if (!Enclosed(loops, origin)) {
            // Measured over the full circle, whatever the cone. A share of 0 means that walls
            // stand in every direction although no outline of shared vertices surrounds the
            // emitter, which chooses the second message.
            const double aroundShare = EscapingShare(Stretches(walls, origin, 0.0, kTwoPi));
            // A zero-width cone has no stretches to weigh, so its one ray counts as all or
            // nothing.
            const double coneShare = coneWidth > 0.0
                                         ? EscapingShare(Stretches(walls, origin, coneStart, coneWidth))
                                         : (FirstReflectingWall(walls, origin, emitter.angle).wall < 0 ? 1.0 : 0.0);
            problems.push_back({ECheck::EmitterNotEnclosed,
                                aroundShare > 0.0
                                    ? Printed("Emitter %d stands in no closed room: %.0f %% of the directions around "
                                              "it lead out of the plan, %.0f %% of its cone at once",
                                              e, 100.0 * aroundShare, 100.0 * coneShare)
                                    : Printed("Emitter %d stands in no closed room: the walls around it meet without "
                                              "sharing vertices, so rays slip out where they meet",
                                              e),
                                {{EKind::Emitter, e}}});
            // The facing test below is left to enclosed emitters.
            continue;
        }
        // The width 1.0 for a single ray is a placeholder; from here on only the hits are read.
        const std::vector<TStretch> cone =
            coneWidth > 0.0 ? Stretches(walls, origin, coneStart, coneWidth)
                            : std::vector<TStretch>{{1.0, FirstReflectingWall(walls, origin, emitter.angle)}};
        // -1 if the cone is empty or its first stretch escapes. Either way oneWall starts false,
        // which keeps -1 from being used as an index below.
        const int first = cone.empty() ? -1 : cone.front().hit.wall;
        double farthest = 0.0;
        bool oneWall = first >= 0;
        for (const TStretch& stretch : cone) {
            oneWall = oneWall && stretch.hit.wall == first;
            // Distances are those of each stretch's middle ray. A cone aimed squarely at a wall 5
            // cm away, with no wall end in its directions, is one stretch with farthest 0.05, and
            // is reported.
            farthest = std::max(farthest, stretch.hit.distance);
        }
        if (oneWall && farthest < kFacingDistanceMetres) {
            problems.push_back({ECheck::EmitterFacingWall,
                                Printed("Emitter %d faces wall %d from %.0f cm: its whole cone meets that wall at "
                                        "once and comes straight back",
                                        e, walls[static_cast<size_t>(first)].slot, 100.0 * farthest),
                                {{EKind::Emitter, e}, {EKind::Wall, walls[static_cast<size_t>(first)].slot}}});
        }
    }
}

void CheckGroupsAndChannels(const TDesignRecord& design, std::vector<TPlanProblem>& problems) {
    for (int32_t g = 0; g < KV_MAX_GROUPS; ++g) {
        const TGroupSlot& group = design.groups[g];
        // Unticked groups are passed over, with or without emitters.
        if (!group.used || group.ticked == 0) {
            continue;
        }
        const bool hasEmitter = std::any_of(std::begin(design.emitters), std::end(design.emitters),
                                            [&](const TEmitterSlot& e) { return e.used && e.group == g; });
        if (!hasEmitter) {
            problems.push_back({ECheck::GroupWithoutEmitters,
                                "Group " + NameOf(group.name) + " is ticked but has no emitters: its file is empty",
                                {{EKind::Group, g}}});
        }
    }
    bool heard[KV_MAX_CHANNELS] = {};
    // Stays -1 without a recepting wall, and the loop over channels then does not run.
    int32_t highest = -1;
    for (const TWallSlot& wall : design.walls) {
        if (wall.used && wall.recepting && wall.channel >= 0 && wall.channel < KV_MAX_CHANNELS) {
            heard[wall.channel] = true;
            // The braces make a copy: std::max takes references, which must not be bound to a
            // field of the packed record.
            highest = std::max(highest, int32_t{wall.channel});
        }
    }
    // Gaps matter only below the highest channel in use. With walls on channels 0 and 3, channels
    // 1 and 2 are reported, printed as 2 and 3 because the text counts from 1.
    for (int32_t c = 0; c < highest; ++c) {
        if (!heard[c]) {
            problems.push_back({ECheck::ChannelWithoutReceiver,
                                Printed("Channel %d has no recepting wall: the files carry it, silent, because "
                                        "channel %d is used",
                                        c + 1, highest + 1),
                                {{EKind::Channel, c}}});
        }
    }
}

void CheckGate(const TDesignRecord& design, const std::vector<TPlanWall>& walls, std::vector<TPlanProblem>& problems) {
    const TRoomEstimate room = EstimateRoom(design);
    // The gate must lie strictly between 0 and 1 for its logarithm to be finite and negative; the
    // negated form also turns away NaN.
    if (!room.closed || !(design.minPower > 0.0 && design.minPower < 1.0)) {
        return;
    }
    // The room's slowest octave band that materials describe (125 Hz to 4 kHz), by Eyring: a diffuse room's rays
    // fall below the gate when its energy has fallen that far.
    const TBandEstimate* slowest = nullptr;
    for (const TBandEstimate& band : room.bands) {
        // Of bands with equal times the earlier one stays.
        if (band.nominalHz >= 125 && band.nominalHz <= 4000 &&
            (slowest == nullptr || !(band.eyringSeconds <= slowest->eyringSeconds))) {
            slowest = &band;
        }
    }
    // Eyring's time is that of a 60 dB fall, so it is scaled to the gate's depth. A minPower of
    // 0.0001 is -80 dB; with 1.5 s for 60 dB, the gate is reached after 1.5 * 80 / 60 = 2 s.
    const double gateDb = 20.0 * std::log10(design.minPower);
    // Without a matching band the time is 0, which ends the check below for a maxTime of 0 or
    // more, before `slowest` is read for the text.
    const double seconds = slowest != nullptr ? slowest->eyringSeconds * -gateDb / 60.0 : 0.0;
    if (!(seconds > design.maxTime)) {
        return;
    }
    std::vector<TPlanObject> materials;
    for (const TPlanWall& wall : walls) {
        const TPlanObject material{TPlanObject::EKind::Material, wall.material};
        // Lists each used material of the reflecting walls once, however many walls share it.
        // Comparing slots is enough, as the list holds nothing but materials.
        if (!wall.transparent && design.materials[wall.material].used &&
            std::none_of(materials.begin(), materials.end(),
                         [&](const TPlanObject& known) { return known.slot == wall.material; })) {
            materials.push_back(material);
        }
    }
    const std::string why =
        std::isfinite(seconds)
            ? Printed("Rays fall below the %.0f dB gate after about %.2f s (Eyring, %g Hz)", gateDb, seconds,
                      slowest->nominalHz)
            : Printed("The room's walls absorb nothing at %g Hz: rays never fall below the %.0f dB gate",
                      slowest->nominalHz, gateDb);
    problems.push_back({ECheck::GateBeyondTimeLimit,
                        why + Printed(", past the impulse's end at %.2f s: the tail is cut", design.maxTime),
                        std::move(materials)});
}

}  // namespace

std::vector<TPlanProblem> CheckPlan(const TDesignRecord& design) {
    const std::vector<TPlanWall> walls = PlanWalls(design);
    std::vector<TPlanProblem> problems;
    // Problems come out in the order of these calls; the checks only append, and none reads what
    // another has found.
    CheckWalls(walls, problems);
    CheckEmitters(design, walls, problems);
    CheckGroupsAndChannels(design, problems);
    CheckGate(design, walls, problems);
    return problems;
}

std::vector<TPlanProblem> CheckTracedPlan(const TDesignRecord& design, const TTracedPlan& traced) {
    std::vector<TPlanProblem> problems;
    // With no rays traced the share is 0, which avoids a division by zero and reports nothing.
    const double escapedShare =
        traced.raysTraced > 0 ? static_cast<double>(traced.raysEscaped) / static_cast<double>(traced.raysTraced) : 0.0;
    // Strictly more than the limit: 150 of 10000 rays (1.5 %) are reported, 100 of 10000 (1 %) are
    // not.
    if (escapedShare > kEscapeShareNoted) {
        problems.push_back(
            {ECheck::RaysEscape,
             Printed("%.1f %% of the rays traced (%lld of %lld) left the plan with no wall ahead: through an open "
                     "side or, in a closed plan, along a wall and out at its corner after a grazing reflection "
                     "(wide reflection cones make those common)",
                     100.0 * escapedShare, static_cast<long long>(traced.raysEscaped),
                     static_cast<long long>(traced.raysTraced)),
             {}});
    }
    // The ray count stands in the loop's condition so that an empty trace does not report every
    // receiver as unreached. The reached list is searched by wall slot, not by position in a wall
    // list.
    for (int32_t w = 0; w < KV_MAX_WALLS && traced.raysTraced > 0; ++w) {
        const TWallSlot& wall = design.walls[w];
        if (wall.used && wall.recepting &&
            std::find(traced.receptingWallsReached.begin(), traced.receptingWallsReached.end(), w) ==
                traced.receptingWallsReached.end()) {
            problems.push_back({ECheck::ReceiverUnreached,
                                Printed("Recepting wall %d is reached by no ray of the ticked groups", w),
                                {{EKind::Wall, w}}});
        }
    }
    return problems;
}

const char* CheckName(ECheck check) {
    // Without a default case, compilers can warn when a new check has no name here; the return
    // after the switch serves values outside the enumeration.
    switch (check) {
        case ECheck::ZeroLengthWall:
            return "zero-length-wall";
        case ECheck::OverlappingWalls:
            return "overlapping-walls";
        case ECheck::CrossingWalls:
            return "crossing-walls";
        case ECheck::EmitterNotEnclosed:
            return "emitter-not-enclosed";
        case ECheck::EmitterFacingWall:
            return "emitter-facing-wall";
        case ECheck::GroupWithoutEmitters:
            return "group-without-emitters";
        case ECheck::ChannelWithoutReceiver:
            return "channel-without-receiver";
        case ECheck::GateBeyondTimeLimit:
            return "gate-beyond-time-limit";
        case ECheck::RaysEscape:
            return "rays-escape";
        case ECheck::ReceiverUnreached:
            return "receiver-unreached";
    }
    return "unknown";
}

}  // namespace kv::analysis
