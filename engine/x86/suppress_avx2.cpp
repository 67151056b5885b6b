// AVX2 kernels: 16 pixels per step.
#include <immintrin.h>

#include "engine/x86/kernels_x86.h"
#include "engine/simd/suppress_template.h"

namespace sorv {

namespace {

// Operation set handed to simd::Suppress: V16 holds 16 lanes of 16 bits, and V32 is the same
// register as 8 lanes of 32 bits, so each 16-lane step splits into two 32-bit halves that narrow()
// joins back; D holds 4 doubles.
struct OpsAvx2 {
    using V16 = __m256i;
    using V32 = __m256i;
    using D = __m256d;
    static constexpr int N16 = 16;

    // Reads exactly 16 bytes at p and zero-extends each one to 16 bits.
    static V16 load_u8_u16(const uint8_t* p) {
        return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    }
    static V16 set16(int16_t v) { return _mm256_set1_epi16(v); }
    static V16 add16(V16 a, V16 b) { return _mm256_add_epi16(a, b); }
    static V16 sub16(V16 a, V16 b) { return _mm256_sub_epi16(a, b); }
    static V16 abs16(V16 a) { return _mm256_abs_epi16(a); }
    static V16 mullo16(V16 a, V16 b) { return _mm256_mullo_epi16(a, b); }
    // High half of each unsigned 16 x 16 product: 40000 and 32768 give 1310720000 >> 16 = 20000.
    static V16 mulhu16(V16 a, V16 b) { return _mm256_mulhi_epu16(a, b); }
    // In-lane interleave: pixels 0-3 and 8-11 in zip_lo, 4-7 and 12-15 in zip_hi; narrow() undoes it.
    static V32 zip_lo(V16 a, V16 b) { return _mm256_unpacklo_epi16(a, b); }
    static V32 zip_hi(V16 a, V16 b) { return _mm256_unpackhi_epi16(a, b); }
    // Multiplies 16-bit pairs and adds neighbours into 32-bit lanes, so madd(zip_lo(a, b), weights
    // zipped as w0, w1) gives a * w0 + b * w1 for each pixel.
    static V32 madd(V32 a, V32 b) { return _mm256_madd_epi16(a, b); }

    static V32 set32(int32_t v) { return _mm256_set1_epi32(v); }
    static V32 add32(V32 a, V32 b) { return _mm256_add_epi32(a, b); }
    static V32 sub32(V32 a, V32 b) { return _mm256_sub_epi32(a, b); }
    // Low 32 bits of each product, wrapping modulo 2^32 as wmul does.
    static V32 mul32(V32 a, V32 b) { return _mm256_mullo_epi32(a, b); }
    static V32 abs32(V32 a) { return _mm256_abs_epi32(a); }  // INT32_MIN stays INT32_MIN, as wabs
    static V32 gt32(V32 a, V32 b) { return _mm256_cmpgt_epi32(a, b); }
    // blendv picks bytes by their top bit; gt32 masks are all-ones or zero per lane, so whole
    // lanes take a where the mask is set and b elsewhere.
    static V32 select(V32 mask, V32 a, V32 b) { return _mm256_blendv_epi8(b, a, mask); }
    static V32 and32(V32 a, V32 b) { return _mm256_and_si256(a, b); }
    static V32 or32(V32 a, V32 b) { return _mm256_or_si256(a, b); }
    static V32 xor32(V32 a, V32 b) { return _mm256_xor_si256(a, b); }
    static V32 min32(V32 a, V32 b) { return _mm256_min_epi32(a, b); }
    static V32 max32(V32 a, V32 b) { return _mm256_max_epi32(a, b); }
    template <int n> static V32 slli(V32 a) { return _mm256_slli_epi32(a, n); }
    template <int n> static V32 srli(V32 a) { return _mm256_srli_epi32(a, n); }
    template <int n> static V32 srai(V32 a) { return _mm256_srai_epi32(a, n); }

    // Saturates each value to the int16 range, e.g. 40000 becomes 32767 and -40000 becomes -32768.
    static V16 narrow(V32 lo, V32 hi) { return _mm256_packs_epi32(lo, hi); }
    // Sign-extends pixels 0-7 in order; widen_hi does the same for pixels 8-15.
    static V32 widen_lo(V16 a) { return _mm256_cvtepi16_epi32(_mm256_castsi256_si128(a)); }
    static V32 widen_hi(V16 a) { return _mm256_cvtepi16_epi32(_mm256_extracti128_si256(a, 1)); }
    static V32 load32(const uint32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void store32(uint32_t* p, V32 v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

    // Converts lanes 0-3 to exact doubles; dhi converts lanes 4-7.
    static D dlo(V32 a) { return _mm256_cvtepi32_pd(_mm256_castsi256_si128(a)); }
    static D dhi(V32 a) { return _mm256_cvtepi32_pd(_mm256_extracti128_si256(a, 1)); }
    static D dset(double v) { return _mm256_set1_pd(v); }
    static D dadd(D a, D b) { return _mm256_add_pd(a, b); }
    static D dsub(D a, D b) { return _mm256_sub_pd(a, b); }
    static D dmul(D a, D b) { return _mm256_mul_pd(a, b); }
    // Toward zero in place; a zero may come out as -0.0, which no later step can tell from +0.0
    // (every result is truncated to an integer at the end).
    static D dtrunc(D a) { return _mm256_round_pd(a, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC); }
    // Truncates toward zero and puts lo's results in lanes 0-3 and hi's in lanes 4-7, the order in
    // which dlo and dhi split them; a value outside the int32 range becomes INT32_MIN.
    static V32 trunc_join(D lo, D hi) {
        return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm256_cvttpd_epi32(lo)), _mm256_cvttpd_epi32(hi), 1);
    }
    // Writes 8 bytes, lanes 0-7 in order, each saturated to 0..255 by the signed and then the
    // unsigned pack: -5 gives 0 and 300 gives 255.
    static void store_bytes(uint8_t* p, V32 v) {
        const __m128i w = _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(w, w));
    }
    // Reads 8 uint16 values (16 bytes) and zero-extends them.
    static V32 load_u16_u32(const uint16_t* p) {
        return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    }
    // Writes 8 uint16 values, each saturated to 0..65535: -1 gives 0 and 70000 gives 65535.
    static void store_u16(uint16_t* p, V32 v) {
        const __m128i w = _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), w);
    }
};

using Kernel = simd::Suppress<OpsAvx2>;

}  // namespace

void fill_kernels_avx2(KernelTable* table) { Kernel::fill(table, "avx2"); }

}  // namespace sorv
