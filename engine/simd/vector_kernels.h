// The vector kernels, written once over a small vector type TVec and compiled once per instruction-set level
// (kernels_*.cpp, each with its own compiler flags). Everything here has internal linkage, so that no code
// compiled for one level can stand in for another's at link time.
//
// TVec provides kLanes, the vector type V with Load/Store/StoreStream/FenceStreams/Set/Zero and Add/Sub/Mul, and for
// the wall search also Div/Min/Max/Xor/Abs/SignOf and a lane mask type M: All(), comparisons that narrow a mask
// (LessEqual(within, a, b) keeps the lanes of `within` where a <= b) and Bits(mask), one bit per lane with lane 0
// in bit 0.
#pragma once

#include "simd/kernels.h"

namespace kv::simd {
namespace {

// Every lane computes exactly what the plain loop computes for that element, with the same operations in the
// same order; only independent elements (walls, output samples) share a vector.

// --- Nearest-wall search -------------------------------------------------------------------------------------
//
// The plain search visits each wall with t = tn / den and s = sn / den, where den = R.y dx - R.x dy,
// tn = (A.y - P.y) R.x - (A.x - P.x) R.y and sn = (A.y - P.y) dx - (A.x - P.x) dy, keeps walls with den != 0 and
// both quotients in [0, 1], and of those the first unless a later one is strictly nearer. Here two cheap tests
// without division first set aside walls whose plain test must fail; the walls left take the plain test on the
// plain quotients and the plain fold. So the tests change which work is done, never which wall is found.
// Every coordinate is bounded (|value| <= 1e100, checked by the caller), so den, tn and sn are finite and
// |den| < 2^670; u = 2^-53 below.
//
// Group test. Each run of kMaxLanes walls has a disc (centre C, radius r) holding both end points of each
// of its walls (A and A + W as stored, r inflated at build time to cover its own rounding). A wall that the
// plain test accepts has a point Q = A + t' W, t' in [0, 1], whose exact cross product with R,
// L(Q) = R.x (Q.y - P.y) - R.y (Q.x - P.x), is no larger than the rounding errors of tn and den: below
// 9.1u |R|1 (S + r), with S = |C.x - P.x| + |C.y - P.y| and |R|1 = |R.x| + |R.y|. Since |Q - C| <= r, and with the
// rounding of L(C) itself, the computed |L(C)| then stays within |R|1 (r + 2^-49 (S + r)). The group is set aside
// when it exceeds |R|1 (r + 2^-44 (S + r)), which leaves room for the rounding of this bound as well.
//
// Wall screen. With the signs folded so that den counts as positive (n = tn or sn, negated when den is
// negative), a wall is set aside when
//   n > |den|:   then n is at least the next double above |den|, so the quotient exceeds 1 + 2^-53 and rounds
//                above 1 (for den = 0 the plain test fails anyway);
//   n < -2^-50:  then |quotient| > 2^-50 / 2^670, far from rounding to -0, so the plain quotient is negative.
// In practice only walls that the ray really hits pass both tests.

// The plain test and fold, wall by wall, for the walls that pass the screens: the same operations as the plain
// loop, so the same quotients, hit points and distances; only walls the plain test rejects are never seen here.
class TNearestFold {
  public:
    TNearestFold(const TWallColumns& walls, const TRaySpan& ray) : walls_(walls), ray_(ray) {}

    // Takes wall `index` with its quotients t and s as the plain loop forms them; walls must come in table
    // order. Walls of den = 0 have quotients that are infinite or undefined, so the test rejects them too.
    void Take(int32_t index, double t, double s) {
        if (!(t >= 0.0 && t <= 1.0 && s >= 0.0 && s <= 1.0)) {
            return;
        }
        const double hitX = walls_.x1[index] + t * walls_.dx[index];
        const double hitY = walls_.y1[index] + t * walls_.dy[index];
        if (best_ >= 0) {
            if (!bestMeasured_) {
                bestDistance_ = DistanceTo(bestX_, bestY_);
                bestMeasured_ = true;
            }
            const double distance = DistanceTo(hitX, hitY);
            if (!(distance < bestDistance_)) {
                return;
            }
            bestDistance_ = distance;
        }
        best_ = index;
        bestX_ = hitX;
        bestY_ = hitY;
    }

    // Takes the walls first + l for each bit l of `walls`, lowest first, their quotients at t[l] and s[l].
    void TakeEach(uint64_t walls, int32_t first, const double* t, const double* s) {
        for (; walls != 0; walls &= walls - 1) {
            const int32_t lane = __builtin_ctzll(walls);
            Take(first + lane, t[lane], s[lane]);
        }
    }

    int32_t Result(double* hitX, double* hitY) const {
        if (best_ >= 0) {
            *hitX = bestX_;
            *hitY = bestY_;
        }
        return best_;
    }

  private:
    double DistanceTo(double hx, double hy) const {
        return __builtin_sqrt((ray_.x - hx) * (ray_.x - hx) + (ray_.y - hy) * (ray_.y - hy));
    }

    const TWallColumns& walls_;
    const TRaySpan& ray_;
    int32_t best_ = -1;
    double bestX_ = 0.0;
    double bestY_ = 0.0;
    double bestDistance_ = 0.0;
    bool bestMeasured_ = false;  // the distance is needed only once a second wall competes
};

template <class TVec>
class TWallScreen {
  public:
    using V = typename TVec::V;
    static constexpr int32_t kLanes = TVec::kLanes;

    TWallScreen(const TWallColumns& walls, const TRaySpan& ray)
        : walls_(walls),
          px_(TVec::Set(ray.x)),
          py_(TVec::Set(ray.y)),
          rx_(TVec::Set(ray.rayX)),
          ry_(TVec::Set(ray.rayY)) {}

    // Bit g set for each group of walls that the ray's line may hit, for the groups from `first` on.
    uint32_t GroupsNearTheLine(int32_t first, V rayNorm) const {
        const V offsetX = TVec::Sub(TVec::Load(walls_.groupX + first), px_);
        const V offsetY = TVec::Sub(TVec::Load(walls_.groupY + first), py_);
        const V radius = TVec::Load(walls_.groupRadius + first);
        const V cross = TVec::Sub(TVec::Mul(rx_, offsetY), TVec::Mul(ry_, offsetX));
        const V spread = TVec::Add(TVec::Add(TVec::Abs(offsetX), TVec::Abs(offsetY)), radius);
        const V bound = TVec::Mul(rayNorm, TVec::Add(radius, TVec::Mul(TVec::Set(0x1p-44), spread)));
        return TVec::Bits(TVec::LessEqual(TVec::All(), TVec::Abs(cross), bound));
    }

    // Bit l set for each of the walls first .. first + kLanes - 1 that the wall screen lets through; their
    // plain quotients go to t[0 ..] and s[0 ..], formed before the screen's outcome is known so that the
    // divisions overlap the screening.
    uint32_t Pass(int32_t first, double* t, double* s) const {
        const V x1 = TVec::Load(walls_.x1 + first);
        const V y1 = TVec::Load(walls_.y1 + first);
        const V dx = TVec::Load(walls_.dx + first);
        const V dy = TVec::Load(walls_.dy + first);
        const V den = TVec::Sub(TVec::Mul(ry_, dx), TVec::Mul(rx_, dy));
        const V offsetX = TVec::Sub(x1, px_);
        const V offsetY = TVec::Sub(y1, py_);
        const V tn = TVec::Sub(TVec::Mul(offsetY, rx_), TVec::Mul(offsetX, ry_));
        const V sn = TVec::Sub(TVec::Mul(offsetY, dx), TVec::Mul(offsetX, dy));
        const V denSign = TVec::SignOf(den);
        const V tnAligned = TVec::Xor(tn, denSign);
        const V snAligned = TVec::Xor(sn, denSign);
        TVec::Store(t, TVec::Div(tn, den));
        TVec::Store(s, TVec::Div(sn, den));
        const auto keep = TVec::GreaterEqual(TVec::All(), TVec::Min(tnAligned, snAligned), TVec::Set(-0x1p-50));
        return TVec::Bits(TVec::LessEqual(keep, TVec::Max(tnAligned, snAligned), TVec::Xor(den, denSign)));
    }

    // Pass for the kMaxLanes walls from `first` on.
    uint32_t PassGroup(int32_t first, double* t, double* s) const {
        uint32_t passed = 0;
        for (int32_t lane = 0; lane < kMaxLanes; lane += kLanes) {
            passed |= Pass(first + lane, t + lane, s + lane) << lane;
        }
        return passed;
    }

  private:
    const TWallColumns& walls_;
    V px_, py_, rx_, ry_;
};

// Below this many groups the group test costs more than it saves.
inline constexpr int32_t kGroupTestFrom = 8;

// The walls that pass the screens are taken once all are screened: the branches of the screening then only
// depend on how many groups the ray passes, not on which of their walls it hits.
template <class TVec>
int32_t NearestWall(const TWallColumns& walls, const TRaySpan& ray, int32_t excluded, double* hitX, double* hitY) {
    constexpr int32_t kLanes = TVec::kLanes;
    const TWallScreen<TVec> screen(walls, ray);
    TNearestFold fold(walls, ray);
    const int32_t groupCount = walls.paddedCount / kMaxLanes;
    if (groupCount < kGroupTestFrom) {
        static_assert(kGroupTestFrom * kMaxLanes <= 64);
        alignas(64) double t[kGroupTestFrom * kMaxLanes];
        alignas(64) double s[kGroupTestFrom * kMaxLanes];
        uint64_t passed = 0;
        for (int32_t i = 0; i < walls.paddedCount; i += kLanes) {
            passed |= static_cast<uint64_t>(screen.Pass(i, t + i, s + i)) << i;
        }
        if (excluded >= 0) {
            passed &= ~(uint64_t{1} << excluded);
        }
        fold.TakeEach(passed, 0, t, s);
        return fold.Result(hitX, hitY);
    }
    // Groups with walls left, in table order: (first wall, walls left as bits).
    constexpr int32_t kPending = 32;
    int32_t pendingFirst[kPending];
    uint32_t pendingWalls[kPending];
    alignas(64) double pendingT[kPending][kMaxLanes];
    alignas(64) double pendingS[kPending][kMaxLanes];
    int32_t pending = 0;
    const auto takePending = [&] {
        for (int32_t i = 0; i < pending; ++i) {
            fold.TakeEach(pendingWalls[i], pendingFirst[i], pendingT[i], pendingS[i]);
        }
        pending = 0;
    };
    const typename TVec::V rayNorm = TVec::Set(__builtin_fabs(ray.rayX) + __builtin_fabs(ray.rayY));
    for (int32_t g = 0; g < groupCount; g += kLanes) {
        const uint32_t present = groupCount - g >= kLanes ? ~0u : (1u << (groupCount - g)) - 1;
        for (uint32_t near = screen.GroupsNearTheLine(g, rayNorm) & present; near != 0; near &= near - 1) {
            const int32_t first = (g + __builtin_ctz(near)) * kMaxLanes;
            uint32_t passed = screen.PassGroup(first, pendingT[pending], pendingS[pending]);
            const uint32_t excludedLane = static_cast<uint32_t>(excluded - first);
            if (excludedLane < static_cast<uint32_t>(kMaxLanes)) {
                passed &= ~(1u << excludedLane);
            }
            pendingFirst[pending] = first;
            pendingWalls[pending] = passed;
            pending += passed != 0 ? 1 : 0;
        }
        if (pending > kPending - kLanes) {
            takePending();
        }
    }
    takePending();
    return fold.Result(hitX, hitY);
}

// --- Arrival rendering ---------------------------------------------------------------------------------------

// For each output sample q of the block, as the plain loop: every component c = value + r * slope, with the
// slope taken as next phase's value minus this phase's (the very subtraction that the plain table stores);
// sum = 0, then sum += ramp weight * ramp + flat weight * flat for segments 0 to 6, then sum += top weight *
// top; the sample is window * sum. The slopes of a block are formed once and shared by all arrivals of the
// phase, whose kernels go to their own rows.

// One block of the kernels of kCount arrivals together: the table's values and slopes are loaded once for
// all of them, while each arrival's arithmetic stays its own.
template <class TVec, int kCount>
void RenderBlock(const double* value, const double* slope, const TRenderJob* jobs, int32_t block, bool stream) {
    using V = typename TVec::V;
    constexpr int32_t kLanes = TVec::kLanes;
    V r[kCount];
    for (int a = 0; a < kCount; ++a) {
        r[a] = TVec::Set(jobs[a].fraction);
    }
    for (int32_t lane = 0; lane < kMaxLanes; lane += kLanes) {
        // Component `field` of every arrival.
        const auto components = [&](int32_t field, V* out) {
            const V v = TVec::Load(value + field * kMaxLanes + lane);
            const V d = TVec::Load(slope + field * kMaxLanes + lane);
            for (int a = 0; a < kCount; ++a) {
                out[a] = TVec::Add(v, TVec::Mul(r[a], d));
            }
        };
        V sum[kCount];
        V ramp[kCount];
        V flat[kCount];
        for (int a = 0; a < kCount; ++a) {
            sum[a] = TVec::Zero();
        }
        for (int32_t segment = 0; segment < kSegmentCount; ++segment) {
            components(RampField(segment), ramp);
            components(FlatField(segment), flat);
            for (int a = 0; a < kCount; ++a) {
                sum[a] = TVec::Add(sum[a], TVec::Add(TVec::Mul(TVec::Set(jobs[a].weights.ramp[segment]), ramp[a]),
                                                     TVec::Mul(TVec::Set(jobs[a].weights.flat[segment]), flat[a])));
            }
        }
        V top[kCount];
        V window[kCount];
        components(kTopField, top);
        components(kWindowField, window);
        for (int a = 0; a < kCount; ++a) {
            sum[a] = TVec::Add(sum[a], TVec::Mul(TVec::Set(jobs[a].weights.top), top[a]));
            const V sample = TVec::Mul(window[a], sum[a]);
            double* out = jobs[a].row + static_cast<int64_t>(block) * kMaxLanes + lane;
            if (stream) {
                TVec::StoreStream(out, sample);
            } else {
                TVec::Store(out, sample);
            }
        }
    }
}

template <class TVec>
void Render(const double* phase, const double* next, int32_t blockCount, const TRenderJob* jobs, int32_t jobCount,
            bool stream) {
    constexpr int32_t kLanes = TVec::kLanes;
    alignas(64) double slope[kBlockDoubles];
    for (int32_t block = 0; block < blockCount; ++block) {
        const double* value = phase + static_cast<int64_t>(block) * kBlockDoubles;
        const double* following = next + static_cast<int64_t>(block) * kBlockDoubles;
        for (int32_t d = 0; d < kBlockDoubles; d += kLanes) {
            TVec::Store(slope + d, TVec::Sub(TVec::Load(following + d), TVec::Load(value + d)));
        }
        int32_t j = 0;
        for (; j + 2 <= jobCount; j += 2) {
            RenderBlock<TVec, 2>(value, slope, jobs + j, block, stream);
        }
        if (j < jobCount) {
            RenderBlock<TVec, 1>(value, slope, jobs + j, block, stream);
        }
    }
    if (stream) {
        // Streamed stores are weakly ordered: they must be complete before another thread reads the rows.
        TVec::FenceStreams();
    }
}

// The sample of the kernel, then each output's product, as the plain loop forms them.
template <class TVec>
void AddFullBand(const double* value, const double* next, double fraction, int32_t from, int32_t to,
                 double* const* outs, const double* weights, int32_t count) {
    using V = typename TVec::V;
    constexpr int32_t kLanes = TVec::kLanes;
    const V r = TVec::Set(fraction);
    V w[kMaxFullBandOutputs];
    for (int32_t d = 0; d < count; ++d) {
        w[d] = TVec::Set(weights[d]);
    }
    int32_t q = from;
    for (; q + kLanes <= to; q += kLanes) {
        const V v = TVec::Load(value + q);
        const V sample = TVec::Add(v, TVec::Mul(r, TVec::Sub(TVec::Load(next + q), v)));
        for (int32_t d = 0; d < count; ++d) {
            TVec::Store(outs[d] + q, TVec::Add(TVec::Load(outs[d] + q), TVec::Mul(w[d], sample)));
        }
    }
    for (; q < to; ++q) {
        const double sample = value[q] + fraction * (next[q] - value[q]);
        for (int32_t d = 0; d < count; ++d) {
            outs[d][q] += weights[d] * sample;
        }
    }
}

}  // namespace
}  // namespace kv::simd
