// The kernels for AVX-512 (foundation instructions only): eight doubles per step. Compiled with -mavx512f.
#include "simd/vector_kernels.h"

#include <immintrin.h>

namespace kv::simd {
namespace {

struct TAvx512 {
    static constexpr int32_t kLanes = 8;
    using V = __m512d;
    static V Load(const double* p) { return _mm512_loadu_pd(p); }
    static void Store(double* p, V v) { _mm512_storeu_pd(p, v); }
    static void StoreStream(double* p, V v) { _mm512_stream_pd(p, v); }
    static void FenceStreams() { _mm_sfence(); }
    static V Set(double x) { return _mm512_set1_pd(x); }
    static V Zero() { return _mm512_setzero_pd(); }
    static V Add(V a, V b) { return _mm512_add_pd(a, b); }
    static V Sub(V a, V b) { return _mm512_sub_pd(a, b); }
    static V Mul(V a, V b) { return _mm512_mul_pd(a, b); }
    static V Div(V a, V b) { return _mm512_div_pd(a, b); }
    // The masked forms with every lane set: GCC 12's plain _mm512_min_pd/_max_pd warn about an uninitialised
    // placeholder inside the header.
    static V Min(V a, V b) { return _mm512_mask_min_pd(a, 0xFF, a, b); }
    static V Max(V a, V b) { return _mm512_mask_max_pd(a, 0xFF, a, b); }
    // Bitwise operations on doubles need AVX512DQ; their integer forms give the same bits with AVX512F alone.
    static V Xor(V a, V b) { return Bits(_mm512_xor_si512(Bits(a), Bits(b))); }
    static V Abs(V a) { return Bits(_mm512_and_si512(Bits(a), _mm512_set1_epi64(INT64_MAX))); }
    static V SignOf(V a) { return Bits(_mm512_and_si512(Bits(a), _mm512_set1_epi64(INT64_MIN))); }

    using M = __mmask8;
    static M All() { return 0xFF; }
    static M GreaterEqual(M within, V a, V b) { return _mm512_mask_cmp_pd_mask(within, a, b, _CMP_GE_OQ); }
    static M LessEqual(M within, V a, V b) { return _mm512_mask_cmp_pd_mask(within, a, b, _CMP_LE_OQ); }
    static uint32_t Bits(M mask) { return mask; }

  private:
    static __m512i Bits(V v) { return _mm512_castpd_si512(v); }
    static V Bits(__m512i v) { return _mm512_castsi512_pd(v); }
};

}  // namespace

const TKernels kAvx512Kernels = {&NearestWall<TAvx512>, &Render<TAvx512>, &AddFullBand<TAvx512>};

}  // namespace kv::simd
