// The WebAssembly SIMD128 operations of the vector kernel: 8 pixels per step,
// the same lane layout as SSE2. i32x4.dot_i16x8_s is pmaddwd; f64x2 takes the
// doubles, one IEEE operation per intrinsic (wasm has no fused multiply-add).
#pragma once

#include <wasm_simd128.h>

#include <cstdint>

namespace sorv {
namespace simd {

struct OpsSimd128 {
    using V16 = v128_t;
    using V32 = v128_t;
    using D = v128_t;  // f64x2
    static constexpr int N16 = 8;

    static V16 load_u8_u16(const uint8_t* p) { return wasm_u16x8_load8x8(p); }
    static V16 set16(int16_t v) { return wasm_i16x8_splat(v); }
    static V16 add16(V16 a, V16 b) { return wasm_i16x8_add(a, b); }
    static V16 sub16(V16 a, V16 b) { return wasm_i16x8_sub(a, b); }
    static V16 abs16(V16 a) { return wasm_i16x8_abs(a); }
    static V16 mullo16(V16 a, V16 b) { return wasm_i16x8_mul(a, b); }
    static V16 mulhu16(V16 a, V16 b) {
        const v128_t lo = wasm_u32x4_extmul_low_u16x8(a, b), hi = wasm_u32x4_extmul_high_u16x8(a, b);
        return wasm_i16x8_shuffle(lo, hi, 1, 3, 5, 7, 9, 11, 13, 15);
    }
    static V32 zip_lo(V16 a, V16 b) { return wasm_i16x8_shuffle(a, b, 0, 8, 1, 9, 2, 10, 3, 11); }
    static V32 zip_hi(V16 a, V16 b) { return wasm_i16x8_shuffle(a, b, 4, 12, 5, 13, 6, 14, 7, 15); }
    static V32 madd(V32 a, V32 b) { return wasm_i32x4_dot_i16x8(a, b); }

    static V32 set32(int32_t v) { return wasm_i32x4_splat(v); }
    static V32 add32(V32 a, V32 b) { return wasm_i32x4_add(a, b); }
    static V32 sub32(V32 a, V32 b) { return wasm_i32x4_sub(a, b); }
    static V32 mul32(V32 a, V32 b) { return wasm_i32x4_mul(a, b); }
    static V32 abs32(V32 a) { return wasm_i32x4_abs(a); }  // |INT32_MIN| stays INT32_MIN
    static V32 gt32(V32 a, V32 b) { return wasm_i32x4_gt(a, b); }
    static V32 select(V32 mask, V32 a, V32 b) { return wasm_v128_bitselect(a, b, mask); }
    static V32 and32(V32 a, V32 b) { return wasm_v128_and(a, b); }
    static V32 or32(V32 a, V32 b) { return wasm_v128_or(a, b); }
    static V32 xor32(V32 a, V32 b) { return wasm_v128_xor(a, b); }
    static V32 min32(V32 a, V32 b) { return wasm_i32x4_min(a, b); }
    static V32 max32(V32 a, V32 b) { return wasm_i32x4_max(a, b); }
    template <int n> static V32 slli(V32 a) { return wasm_i32x4_shl(a, n); }
    template <int n> static V32 srli(V32 a) { return wasm_u32x4_shr(a, n); }
    template <int n> static V32 srai(V32 a) { return wasm_i32x4_shr(a, n); }

    static V16 narrow(V32 lo, V32 hi) { return wasm_i16x8_narrow_i32x4(lo, hi); }
    static V32 widen_lo(V16 a) { return wasm_i32x4_extend_low_i16x8(a); }
    static V32 widen_hi(V16 a) { return wasm_i32x4_extend_high_i16x8(a); }
    static V32 load32(const uint32_t* p) { return wasm_v128_load(p); }
    static void store32(uint32_t* p, V32 v) { wasm_v128_store(p, v); }

    static D dlo(V32 a) { return wasm_f64x2_convert_low_i32x4(a); }
    static D dhi(V32 a) { return wasm_f64x2_convert_low_i32x4(wasm_i32x4_shuffle(a, a, 2, 3, 2, 3)); }
    static D dset(double v) { return wasm_f64x2_splat(v); }
    static D dadd(D a, D b) { return wasm_f64x2_add(a, b); }
    static D dsub(D a, D b) { return wasm_f64x2_sub(a, b); }
    static D dmul(D a, D b) { return wasm_f64x2_mul(a, b); }
    // The reference casts to int32 and back: the same value for every operand here (|.| < 2^31),
    // except that a negative fraction truncates to -0 instead of +0. The kernel only multiplies
    // such a value and adds it to others before adding 0.5, so the sign of a zero never reaches
    // a result.
    static D dtrunc(D a) { return wasm_f64x2_trunc(a); }
    static V32 trunc_join(D lo, D hi) {
        return wasm_i32x4_shuffle(wasm_i32x4_trunc_sat_f64x2_zero(lo), wasm_i32x4_trunc_sat_f64x2_zero(hi), 0, 1, 4, 5);
    }
    static void store_bytes(uint8_t* p, V32 v) {
        const v128_t w = wasm_i16x8_narrow_i32x4(v, v);
        wasm_v128_store32_lane(p, wasm_u8x16_narrow_i16x8(w, w), 0);
    }
    static V32 load_u16_u32(const uint16_t* p) { return wasm_u32x4_load16x4(p); }
    static void store_u16(uint16_t* p, V32 v) { wasm_v128_store64_lane(p, wasm_u16x8_narrow_i32x4(v, v), 0); }
};

}  // namespace simd
}  // namespace sorv
