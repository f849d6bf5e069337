// The kernels for any x86-64 processor (or any other): one double per step. The nearest-wall search has no
// entry here; the plain search serves this level.
#include "simd/vector_kernels.h"

namespace kv::simd {
namespace {

struct TScalar {
    static constexpr int32_t kLanes = 1;
    using V = double;
    static V Load(const double* p) { return *p; }
    static void Store(double* p, V v) { *p = v; }
    static void StoreStream(double* p, V v) { *p = v; }
    static void FenceStreams() {}
    static V Set(double x) { return x; }
    static V Zero() { return 0.0; }
    static V Add(V a, V b) { return a + b; }
    static V Sub(V a, V b) { return a - b; }
    static V Mul(V a, V b) { return a * b; }
};

}  // namespace

const TKernels kScalarKernels = {nullptr, &Render<TScalar>, &AddFullBand<TScalar>};

}  // namespace kv::simd
