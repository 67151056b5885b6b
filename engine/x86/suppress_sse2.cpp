// SSE2 kernels: 8 pixels per step. The baseline of every x86 processor the
// 32-bit host runs on; SSE4.1 and SSSE3 operations are built from SSE2 ones.
#include <emmintrin.h>

#include "engine/x86/kernels_x86.h"
#include "engine/simd/suppress_template.h"

namespace sorv {

namespace {

// The operation set on 128-bit registers, with 8 lanes of 16 bits, 4 lanes of 32 bits and 2
// doubles.
struct OpsSse2 {
    using V16 = __m128i;
    using V32 = __m128i;
    using D = __m128d;
    static constexpr int N16 = 8;

    // Reads 8 bytes and interleaves them with zeros, which zero-extends each one to 16 bits.
    static V16 load_u8_u16(const uint8_t* p) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
    }
    static V16 set16(int16_t v) { return _mm_set1_epi16(v); }
    static V16 add16(V16 a, V16 b) { return _mm_add_epi16(a, b); }
    static V16 sub16(V16 a, V16 b) { return _mm_sub_epi16(a, b); }
    // max(a, 0 - a): for a = -7, the negation 7 wins.
    static V16 abs16(V16 a) { return _mm_max_epi16(a, _mm_sub_epi16(_mm_setzero_si128(), a)); }  // |a| <= 1530
    static V16 mullo16(V16 a, V16 b) { return _mm_mullo_epi16(a, b); }
    static V16 mulhu16(V16 a, V16 b) { return _mm_mulhi_epu16(a, b); }
    static V32 zip_lo(V16 a, V16 b) { return _mm_unpacklo_epi16(a, b); }
    static V32 zip_hi(V16 a, V16 b) { return _mm_unpackhi_epi16(a, b); }
    static V32 madd(V32 a, V32 b) { return _mm_madd_epi16(a, b); }

    static V32 set32(int32_t v) { return _mm_set1_epi32(v); }
    static V32 add32(V32 a, V32 b) { return _mm_add_epi32(a, b); }
    static V32 sub32(V32 a, V32 b) { return _mm_sub_epi32(a, b); }
    // _mm_mul_epu32 multiplies only lanes 0 and 2 into 64-bit products, so lanes 1 and 3 are
    // shifted down for a second multiply; the shuffles keep each product's low 32 bits and the
    // unpack restores lane order. Signed and unsigned products share their low bits, so the result
    // wraps like wmul.
    static V32 mul32(V32 a, V32 b) {
        const __m128i even = _mm_mul_epu32(a, b);
        const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
        return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                                  _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
    }
    // sign is -1 or 0, and (a ^ sign) - sign negates only negative lanes: -5 gives 4 - (-1) = 5.
    // INT32_MIN stays INT32_MIN.
    static V32 abs32(V32 a) {
        const __m128i sign = _mm_srai_epi32(a, 31);
        return _mm_sub_epi32(_mm_xor_si128(a, sign), sign);
    }
    static V32 gt32(V32 a, V32 b) { return _mm_cmpgt_epi32(a, b); }
    // Needs mask lanes that are all-ones or all-zero, as gt32 gives.
    static V32 select(V32 mask, V32 a, V32 b) { return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b)); }
    static V32 and32(V32 a, V32 b) { return _mm_and_si128(a, b); }
    static V32 or32(V32 a, V32 b) { return _mm_or_si128(a, b); }
    static V32 xor32(V32 a, V32 b) { return _mm_xor_si128(a, b); }
    // Where a > b the lane takes b, else a; max32 makes the opposite choice.
    static V32 min32(V32 a, V32 b) { return select(_mm_cmpgt_epi32(a, b), b, a); }
    static V32 max32(V32 a, V32 b) { return select(_mm_cmpgt_epi32(a, b), a, b); }
    template <int n> static V32 slli(V32 a) { return _mm_slli_epi32(a, n); }
    template <int n> static V32 srli(V32 a) { return _mm_srli_epi32(a, n); }
    template <int n> static V32 srai(V32 a) { return _mm_srai_epi32(a, n); }

    static V16 narrow(V32 lo, V32 hi) { return _mm_packs_epi32(lo, hi); }
    // Each value fills both halves of a 32-bit lane, and the arithmetic shift leaves it
    // sign-extended: -2 (0xFFFE) becomes 0xFFFEFFFE, then -2.
    static V32 widen_lo(V16 a) { return _mm_srai_epi32(_mm_unpacklo_epi16(a, a), 16); }
    static V32 widen_hi(V16 a) { return _mm_srai_epi32(_mm_unpackhi_epi16(a, a), 16); }
    static V32 load32(const uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void store32(uint32_t* p, V32 v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

    static D dlo(V32 a) { return _mm_cvtepi32_pd(a); }
    // cvtepi32_pd reads only the low two lanes, so lanes 2-3 are moved down first.
    static D dhi(V32 a) { return _mm_cvtepi32_pd(_mm_unpackhi_epi64(a, a)); }
    static D dset(double v) { return _mm_set1_pd(v); }
    static D dadd(D a, D b) { return _mm_add_pd(a, b); }
    static D dsub(D a, D b) { return _mm_sub_pd(a, b); }
    static D dmul(D a, D b) { return _mm_mul_pd(a, b); }
    // Rounds toward zero by going through int32, which is exact inside that range and gives +0.0
    // for any zero.
    static D dtrunc(D a) { return _mm_cvtepi32_pd(_mm_cvttpd_epi32(a)); }
    // Each conversion fills the low two lanes; the unpack joins them as lanes 0-3.
    static V32 trunc_join(D lo, D hi) { return _mm_unpacklo_epi64(_mm_cvttpd_epi32(lo), _mm_cvttpd_epi32(hi)); }
    // Writes 4 bytes, lanes 0-3 saturated to 0..255 (-5 gives 0 and 300 gives 255); the memcpy
    // makes the 4-byte store need no alignment.
    static void store_bytes(uint8_t* p, V32 v) {
        const __m128i w = _mm_packs_epi32(v, v);
        const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(w, w));
        __builtin_memcpy(p, &bytes, 4);
    }
    static V32 load_u16_u32(const uint16_t* p) {
        return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
    }
    // Writes 4 uint16 values (8 bytes), keeping each lane's low 16 bits: 65535 turns into -1 and
    // packs back to 0xFFFF, while 65536 gives 0.
    static void store_u16(uint16_t* p, V32 v) {
        // Sign-extending the low halves keeps their bits through the signed pack.
        const __m128i w = _mm_srai_epi32(_mm_slli_epi32(v, 16), 16);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packs_epi32(w, w));
    }
};

using Kernel = simd::Suppress<OpsSse2>;

}  // namespace

void fill_kernels_sse2(KernelTable* table) { Kernel::fill(table, "sse2"); }

}  // namespace sorv
