// 32-bit two's-complement arithmetic without undefined behaviour: products,
// sums and negations wrap modulo 2^32, right shifts are arithmetic.
#pragma once

#include <cstdint>

namespace sorv {

inline int32_t to_i32(uint32_t v) {
    // Defined conversion (no implementation-defined narrowing of out-of-range values).
    return v <= 0x7FFFFFFFu ? static_cast<int32_t>(v) : static_cast<int32_t>(v - 0x80000000u) - 0x7FFFFFFF - 1;
}
inline int32_t wadd(int32_t a, int32_t b) { return to_i32(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
inline int32_t wsub(int32_t a, int32_t b) { return to_i32(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
inline int32_t wmul(int32_t a, int32_t b) { return to_i32(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }
inline int32_t wneg(int32_t a) { return to_i32(0u - static_cast<uint32_t>(a)); }
inline int32_t wabs(int32_t a) { return a < 0 ? wneg(a) : a; }  // |INT32_MIN| stays INT32_MIN
// Arithmetic shift right: floor(a / 2^n).
inline int32_t asr(int32_t a, int n) { return a >= 0 ? a >> n : ~(~a >> n); }

}  // namespace sorv
