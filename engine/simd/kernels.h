// The vectorised hot loops, one set per instruction-set level. Only plain data crosses this seam: the kernel
// files are compiled with their own instruction-set flags, so they must share no inline code with the rest of
// the engine.
#pragma once

#include <cstdint>

namespace kv::simd {

// Lanes of the widest vector (AVX-512, eight doubles): tables are padded to whole multiples of it so that
// every level can walk them without a scalar tail.
inline constexpr int32_t kMaxLanes = 8;

// The wall segments as separate arrays, padded to a multiple of kMaxLanes with walls of zero direction (which
// the search rejects like walls parallel to the ray); and for each run of kMaxLanes walls (a group) a disc
// holding all their end points, padded to a multiple of kMaxLanes groups.
struct TWallColumns {
    const double* x1;
    const double* y1;
    const double* dx;
    const double* dy;
    int32_t paddedCount;
    const double* groupX;  // centre of each group's disc
    const double* groupY;
    const double* groupRadius;  // its radius, inflated to cover the rounding of centre and radius
};

// The ray as the search sees it: position P and the vector R from P to the far point, metres.
struct TRaySpan {
    double x, y;
    double rayX, rayY;
};

// Index of the nearest wall hit by the ray (-1 when none) and, when found, its hit point in *hitX, *hitY.
// `excluded` is the index of the wall to skip, or -1. Coordinates must be bounded (see TWallTable).
using TNearestWallKernel = int32_t (*)(const TWallColumns& walls, const TRaySpan& ray, int32_t excluded, double* hitX,
                                       double* hitY);

inline constexpr int32_t kSegmentCount = 7;

// Layout of a kernel-table block: kMaxLanes consecutive output samples of one phase, each component in its
// own run of kMaxLanes doubles (taps pre-reversed, so lane i is output sample i of the block).
inline constexpr int32_t kBlockFields = 2 * kSegmentCount + 2;
constexpr int32_t RampField(int32_t segment) { return 2 * segment; }
constexpr int32_t FlatField(int32_t segment) { return 2 * segment + 1; }
inline constexpr int32_t kTopField = 2 * kSegmentCount;
inline constexpr int32_t kWindowField = 2 * kSegmentCount + 1;
inline constexpr int32_t kBlockDoubles = kBlockFields * kMaxLanes;

// Weights of one arrival's basis components (amplitude and band gains folded in).
struct TArrivalWeights {
    double ramp[kSegmentCount];
    double flat[kSegmentCount];
    double top;
};

// One arrival to render: its weights, the fraction r between its phase and the next, and where its kernel goes
// (a row of blockCount * kMaxLanes doubles, written in output order).
struct TRenderJob {
    TArrivalWeights weights;
    double fraction;
    double* row;
};

// Renders the kernels of `jobCount` arrivals that share one phase. `phase` and `next` are that phase's and
// the next phase's blocks of the kernel table (TKernelBlocks layout). With `stream`, the rows (64-byte aligned)
// are written past the caches, for rows that will not be read again soon.
using TRenderKernel = void (*)(const double* phase, const double* next, int32_t blockCount, const TRenderJob* jobs,
                               int32_t jobCount, bool stream);

// Adds samples from .. to - 1 (0 <= from <= to) of one full-band kernel to each of `count` outputs:
// outs[d][q] += weights[d] * (value[q] + fraction * (next[q] - value[q])), `value` and `next` being rows of a
// phase and of the next phase of the pre-summed table.
using TAddFullBandKernel = void (*)(const double* value, const double* next, double fraction, int32_t from, int32_t to,
                                    double* const* outs, const double* weights, int32_t count);

// The most outputs a full-band kernel goes to at once (one per octave band).
inline constexpr int32_t kMaxFullBandOutputs = 8;

struct TKernels {
    TNearestWallKernel nearestWall;  // null at the scalar level: the plain search is used there
    TRenderKernel render;
    TAddFullBandKernel addFullBand;
};

extern const TKernels kScalarKernels;
extern const TKernels kAvx2Kernels;
extern const TKernels kAvx512Kernels;

}  // namespace kv::simd
