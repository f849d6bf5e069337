// The kernels for AVX2: four doubles per step. Compiled with -mavx2 only (no -mfma: nothing may be fused).
#include "simd/vector_kernels.h"

#include <immintrin.h>

namespace kv::simd {
namespace {

struct TAvx2 {
    static constexpr int32_t kLanes = 4;
    using V = __m256d;
    static V Load(const double* p) { return _mm256_loadu_pd(p); }
    static void Store(double* p, V v) { _mm256_storeu_pd(p, v); }
    static void StoreStream(double* p, V v) { _mm256_stream_pd(p, v); }
    static void FenceStreams() { _mm_sfence(); }
    static V Set(double x) { return _mm256_set1_pd(x); }
    static V Zero() { return _mm256_setzero_pd(); }
    static V Add(V a, V b) { return _mm256_add_pd(a, b); }
    static V Sub(V a, V b) { return _mm256_sub_pd(a, b); }
    static V Mul(V a, V b) { return _mm256_mul_pd(a, b); }
    static V Div(V a, V b) { return _mm256_div_pd(a, b); }
    static V Min(V a, V b) { return _mm256_min_pd(a, b); }
    static V Max(V a, V b) { return _mm256_max_pd(a, b); }
    static V Xor(V a, V b) { return _mm256_xor_pd(a, b); }
    static V Abs(V a) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a); }
    static V SignOf(V a) { return _mm256_and_pd(a, _mm256_set1_pd(-0.0)); }

    // Lane masks are whole lanes of ones or zeros.
    using M = __m256d;
    static M All() { return _mm256_castsi256_pd(_mm256_set1_epi64x(-1)); }
    static M GreaterEqual(M within, V a, V b) { return _mm256_and_pd(within, _mm256_cmp_pd(a, b, _CMP_GE_OQ)); }
    static M LessEqual(M within, V a, V b) { return _mm256_and_pd(within, _mm256_cmp_pd(a, b, _CMP_LE_OQ)); }
    static uint32_t Bits(M mask) { return static_cast<uint32_t>(_mm256_movemask_pd(mask)); }
};

}  // namespace

const TKernels kAvx2Kernels = {&NearestWall<TAvx2>, &Render<TAvx2>, &AddFullBand<TAvx2>};

}  // namespace kv::simd
