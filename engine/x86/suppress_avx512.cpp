// AVX-512 (F, BW) kernels: 32 pixels per step.
#include <immintrin.h>

#include "engine/x86/kernels_x86.h"
#include "engine/simd/suppress_template.h"

namespace sorv {

namespace {

// The same operation set on 512-bit registers, with 32 lanes of 16 bits, 16 lanes of 32 bits and 8
// doubles; comparisons give a __mmask16 with one bit per lane instead of an all-ones vector, and
// select takes that mask.
struct OpsAvx512 {
    using V16 = __m512i;
    using V32 = __m512i;
    using D = __m512d;
    static constexpr int N16 = 32;

    // Reads exactly 32 bytes at p and zero-extends each one to 16 bits.
    static V16 load_u8_u16(const uint8_t* p) {
        return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
    }
    static V16 set16(int16_t v) { return _mm512_set1_epi16(v); }
    static V16 add16(V16 a, V16 b) { return _mm512_add_epi16(a, b); }
    static V16 sub16(V16 a, V16 b) { return _mm512_sub_epi16(a, b); }
    static V16 abs16(V16 a) { return _mm512_abs_epi16(a); }
    static V16 mullo16(V16 a, V16 b) { return _mm512_mullo_epi16(a, b); }
    // High half of each unsigned 16 x 16 product.
    static V16 mulhu16(V16 a, V16 b) { return _mm512_mulhi_epu16(a, b); }
    // In-lane interleave per 128 bits; narrow() undoes it.
    static V32 zip_lo(V16 a, V16 b) { return _mm512_unpacklo_epi16(a, b); }
    static V32 zip_hi(V16 a, V16 b) { return _mm512_unpackhi_epi16(a, b); }
    // Sums adjacent 16-bit products into 32-bit lanes, as the AVX2 set does.
    static V32 madd(V32 a, V32 b) { return _mm512_madd_epi16(a, b); }

    static V32 set32(int32_t v) { return _mm512_set1_epi32(v); }
    static V32 add32(V32 a, V32 b) { return _mm512_add_epi32(a, b); }
    static V32 sub32(V32 a, V32 b) { return _mm512_sub_epi32(a, b); }
    static V32 mul32(V32 a, V32 b) { return _mm512_mullo_epi32(a, b); }
    static V32 abs32(V32 a) { return _mm512_abs_epi32(a); }
    static __mmask16 gt32(V32 a, V32 b) { return _mm512_cmpgt_epi32_mask(a, b); }
    // mask_blend takes its second source where a bit is set, so lanes whose gt32 bit is set get a
    // and the rest get b.
    static V32 select(__mmask16 mask, V32 a, V32 b) { return _mm512_mask_blend_epi32(mask, b, a); }
    static V32 and32(V32 a, V32 b) { return _mm512_and_si512(a, b); }
    static V32 or32(V32 a, V32 b) { return _mm512_or_si512(a, b); }
    static V32 xor32(V32 a, V32 b) { return _mm512_xor_si512(a, b); }
    static V32 min32(V32 a, V32 b) { return _mm512_min_epi32(a, b); }
    static V32 max32(V32 a, V32 b) { return _mm512_max_epi32(a, b); }
    template <int n> static V32 slli(V32 a) { return _mm512_slli_epi32(a, n); }
    template <int n> static V32 srli(V32 a) { return _mm512_srli_epi32(a, n); }
    template <int n> static V32 srai(V32 a) { return _mm512_srai_epi32(a, n); }

    // Saturates to the int16 range within each 128-bit lane.
    static V16 narrow(V32 lo, V32 hi) { return _mm512_packs_epi32(lo, hi); }
    static V32 widen_lo(V16 a) { return _mm512_cvtepi16_epi32(_mm512_castsi512_si256(a)); }
    // Sign-extends pixels 16-31; widen_lo does the same for pixels 0-15.
    static V32 widen_hi(V16 a) { return _mm512_cvtepi16_epi32(_mm512_extracti64x4_epi64(a, 1)); }
    static V32 load32(const uint32_t* p) { return _mm512_loadu_si512(p); }
    static void store32(uint32_t* p, V32 v) { _mm512_storeu_si512(p, v); }

    // Converts lanes 0-7 to exact doubles; dhi converts lanes 8-15.
    static D dlo(V32 a) { return _mm512_cvtepi32_pd(_mm512_castsi512_si256(a)); }
    static D dhi(V32 a) { return _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(a, 1)); }
    static D dset(double v) { return _mm512_set1_pd(v); }
    static D dadd(D a, D b) { return _mm512_add_pd(a, b); }
    static D dsub(D a, D b) { return _mm512_sub_pd(a, b); }
    static D dmul(D a, D b) { return _mm512_mul_pd(a, b); }
    // Toward zero in place; a zero may come out as -0.0, which no later step can tell from +0.0.
    static D dtrunc(D a) { return _mm512_roundscale_pd(a, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC); }
    // Truncates toward zero, putting lo's results in lanes 0-7 and hi's in lanes 8-15; values
    // outside the int32 range become INT32_MIN.
    static V32 trunc_join(D lo, D hi) {
        return _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvttpd_epi32(lo)), _mm512_cvttpd_epi32(hi), 1);
    }
    // Writes 16 bytes, keeping the low 8 bits of each lane without saturation: 255 stays 255 and
    // 256 becomes 0.
    static void store_bytes(uint8_t* p, V32 v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm512_cvtepi32_epi8(v));
    }
    // Reads 16 uint16 values (32 bytes) and zero-extends them.
    static V32 load_u16_u32(const uint16_t* p) {
        return _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
    }
    // Writes 16 uint16 values, keeping the low 16 bits of each lane: 65536 becomes 0.
    static void store_u16(uint16_t* p, V32 v) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm512_cvtepi32_epi16(v));
    }
};

using Kernel = simd::Suppress<OpsAvx512>;

}  // namespace

void fill_kernels_avx512(KernelTable* table) { Kernel::fill(table, "avx512"); }

}  // namespace sorv
