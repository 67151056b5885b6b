// The vector kernel, written once over an instruction-set "Ops" type and
// included by each ISA's translation unit (which compiles it with its own
// flags). Every row goes N16 pixels at a time. The vectors at each end of a
// row blend the taps that leave it with the centre's luma; rows too short
// for those leave their border columns to the scalar reference. Rows near the
// top and bottom need nothing special: a tap row outside the frame is the
// centre's luma for every pixel of the vector. The corrections are the same
// for every layout; only reading the source and applying them differ.
//
// Exactness against the reference:
//   - pair sums (<= 510), the centre (<= 255) and sign sums (|.| <= 1530) fit
//     16-bit lanes; pmaddwd pairs them with the 16-bit band weights into the
//     same exact 32-bit responses (|r| <= 5,332,815, no wrap);
//   - (base - slope m) x 2000 == base x 2000 - (slope x 2000) x m modulo 2^32,
//     so the two products are folded per call; every 32-bit step is a
//     wrapping lane operation, as in the reference;
//   - s = sum >> 16 lies in [-32768, 32767] and packs into 16 bits exactly;
//   - planes: s x 2^shift stays below 2^23 and samples below 2^16, so the
//     clamped subtraction never wraps;
//   - doubles take the reference's grouping, one IEEE operation per
//     intrinsic (no FMA: the flags never enable contraction).
//
// Ops provides, with V16 = N16 16-bit lanes, V32 = N16 / 2 32-bit lanes,
// D = half a V32 as doubles:
//   load_u8_u16(p)         N16 bytes -> V16
//   set16, add16, sub16, abs16, mullo16, mulhu16 (high half, unsigned)
//   zip_lo, zip_hi(a, b)   interleave 16-bit lanes of a and b into V32 lanes
//                          (a in the low half); may permute pixels, which
//                          narrow() undoes
//   madd(V32, V32)         pmaddwd
//   set32, add32, sub32, mul32 (low 32 bits), abs32 (wrapping), gt32 (signed, any mask type
//   a > b), select(mask, a, b), and32, or32, xor32 (bitwise, any lanes), min32, max32 (signed),
//   slli<n>, srli<n>, srai<n>
//   narrow(lo, hi)         two V32 of zip order -> V16 in pixel order, saturating
//   widen_lo, widen_hi     V16 in pixel order -> V32 of its first / second half
//   load32, store32        N16 / 2 pixels
//   dlo, dhi(V32) -> D     int32 to double, first / second half
//   dset, dadd, dsub, dmul, dtrunc (toward zero, as a double)
//   trunc_join(D lo, D hi) truncate toward zero and join into V32
//   store_bytes(p, V32)    N16 / 2 bytes of lanes holding 0..255
//   load_u16_u32(p)        N16 / 2 16-bit words -> V32
//   store_u16(p, V32)      N16 / 2 16-bit words of lanes holding 0..65535
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/kernel.h"
#include "engine/wrap.h"

namespace sorv {
namespace simd {

template <class Ops>
struct Suppress {
    using V16 = typename Ops::V16;
    using V32 = typename Ops::V32;
    using D = typename Ops::D;
    static constexpr int N16 = Ops::N16;
    static constexpr int N32 = N16 / 2;

    // The gate compares |r| x 10 with (base - slope m) x 2000, every step wrapping. When the
    // levels are small enough that no step can wrap (kSmall), the same comparison is
    // |r| > base x 200 - slope x 200 x m, exactly, with fewer operations.
    struct Band {
        V32 w12, w34, w56;      // weights paired as (1, 2), (3, 4), (5, 6); the centre's is in Consts
        V32 base;               // base x 2000, or base x 200 (small levels)
        V16 slope_lo, slope_hi; // the 16-bit halves of slope x 2000, or slope x 200 (small levels; high half 0)
    };

    struct Consts {
        Band band[2];
        V32 centre;     // the centre's weight, paired as (centre, 0): the same in both bands
        V32 neg_sharp;  // -(sharp x r) == (-sharp) x r modulo 2^32
        bool small;
        bool show_noise;
        V32 scale, max_sample, noise_base;  // planes: 2^shift, 2^bits - 1, 127 x 2^shift
    };

    static V32 pair(int16_t lo, int16_t hi) {
        return Ops::set32(static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16) |
                                               static_cast<uint16_t>(lo)));
    }

    // True when, for every sign sum m in 0 .. 1530, slope x m, base - slope x m and its
    // product by 2000 stay inside 32 bits, and slope x 200 fits 16 unsigned bits.
    static bool small_levels(int32_t base, int32_t slope) {
        const int64_t limit = INT32_MAX / 2000;
        return slope >= 0 && slope * int64_t{200} <= 0xFFFF && base <= limit && base - slope * int64_t{1530} >= -limit;
    }

    static Consts consts(const KernelParams& p) {
        const auto& w = kBandWeights;
        Consts k;
        k.small = small_levels(p.gate_base[0], p.gate_slope[0]) && small_levels(p.gate_base[1], p.gate_slope[1]);
        const int32_t scale = k.small ? 200 : 2000;
        for (int b = 0; b < 2; ++b) {
            k.band[b].w12 = pair(w[b][1], w[b][2]);
            k.band[b].w34 = pair(w[b][3], w[b][4]);
            k.band[b].w56 = pair(w[b][5], w[b][6]);
            k.band[b].base = Ops::set32(wmul(p.gate_base[b], scale));
            const uint32_t slope = static_cast<uint32_t>(wmul(p.gate_slope[b], scale));
            k.band[b].slope_lo = Ops::set16(static_cast<int16_t>(slope & 0xFFFF));
            k.band[b].slope_hi = Ops::set16(static_cast<int16_t>(slope >> 16));
        }
        static_assert(kBandWeights[0][0] == kBandWeights[1][0], "one centre term serves both bands");
        k.centre = pair(w[0][0], 0);
        k.neg_sharp = Ops::set32(wneg(p.sharp));
        k.show_noise = p.show_noise;
        k.scale = Ops::set32(1 << p.shift);
        k.max_sample = Ops::set32(p.max_sample);
        k.noise_base = Ops::set32(127 << p.shift);
        return k;
    }

    // One band's gated terms for one half of the zipped lanes; sm = slope x m, scaled as base.
    template <bool kSmall>
    static V32 gate(V32 r, V32 sm, const Band& b, V32 neg_sharp) {
        const V32 threshold = Ops::sub32(b.base, sm);
        const V32 ar = Ops::abs32(r);
        // |r| x 10 wraps as the reference's product does (it cannot: |r| <= 5,332,815)
        const V32 scaled = kSmall ? ar : Ops::add32(Ops::template slli<3>(ar), Ops::add32(ar, ar));
        const auto strong = Ops::gt32(scaled, threshold);  // a vector or a mask register
        const V32 sharpened = Ops::template srai<5>(Ops::mul32(neg_sharp, r));
        return Ops::select(strong, sharpened, r);
    }

    // Adds one direction's gated terms of both bands into the accumulators (zip order).
    // centre_lo / hi: the centre's term of the responses, the same in both bands and
    // every direction (weight kCentre), worked out once per vector. Every sum is exact
    // (no lane can wrap), so its order is free.
    template <bool kSmall>
    static void direction(const V16 (&d)[kReach + 1], V32 centre_lo, V32 centre_hi, const Consts& k, V32& acc_lo,
                          V32& acc_hi) {
        const V32 p12_lo = Ops::zip_lo(d[1], d[2]), p12_hi = Ops::zip_hi(d[1], d[2]);
        const V32 p34_lo = Ops::zip_lo(d[3], d[4]), p34_hi = Ops::zip_hi(d[3], d[4]);
        const V32 p56_lo = Ops::zip_lo(d[5], d[6]), p56_hi = Ops::zip_hi(d[5], d[6]);

        const V16 s23 = Ops::add16(d[2], d[3]), s56 = Ops::add16(d[5], d[6]);
        const V16 s123 = Ops::add16(d[1], s23), s234 = Ops::add16(s23, d[4]);
        const V16 s456 = Ops::add16(d[4], s56), s156 = Ops::add16(d[1], s56);
        const V16 m[2] = {Ops::abs16(Ops::sub16(s123, s456)), Ops::abs16(Ops::sub16(s156, s234))};

#pragma GCC unroll 2
        for (int b = 0; b < 2; ++b) {
            const Band& band = k.band[b];
            const V32 r_lo = Ops::add32(Ops::add32(Ops::madd(p12_lo, band.w12), Ops::madd(p34_lo, band.w34)),
                                        Ops::add32(Ops::madd(p56_lo, band.w56), centre_lo));
            const V32 r_hi = Ops::add32(Ops::add32(Ops::madd(p12_hi, band.w12), Ops::madd(p34_hi, band.w34)),
                                        Ops::add32(Ops::madd(p56_hi, band.w56), centre_hi));
            // slope x m modulo 2^32 from 16-bit products (m < 2^11): the low half of lo x m, and
            // the high half of lo x m plus the low half of hi x m (zero for small levels).
            const V16 sm_low = Ops::mullo16(m[b], band.slope_lo);
            V16 sm_high = Ops::mulhu16(m[b], band.slope_lo);
            if (!kSmall) sm_high = Ops::add16(sm_high, Ops::mullo16(m[b], band.slope_hi));
            acc_lo = Ops::add32(acc_lo, gate<kSmall>(r_lo, Ops::zip_lo(sm_low, sm_high), band, k.neg_sharp));
            acc_hi = Ops::add32(acc_hi, gate<kSmall>(r_hi, Ops::zip_hi(sm_low, sm_high), band, k.neg_sharp));
        }
    }

    static V32 channel(V32 px, int shift) {
        const V32 byte = Ops::set32(0xFF);
        switch (shift) {
            case 0: return Ops::and32(px, byte);
            case 8: return Ops::and32(Ops::template srli<8>(px), byte);
            default: return Ops::template srli<24>(Ops::template slli<8>(px));  // drops byte 3
        }
    }

    static V32 clamp_byte(V32 v) { return Ops::min32(Ops::max32(v, Ops::set32(0)), Ops::set32(255)); }

    // The colour round trip of N32 pixels with their luma corrections.
    static V32 correct(V32 px, V32 s, bool show_noise) {
        const V32 b = channel(px, 0), g = channel(px, 8), r = channel(px, 16);
        V32 out[3];  // b', g', r'
        D half[2][3];
        for (int h = 0; h < 2; ++h) {
            const D bd = h ? Ops::dhi(b) : Ops::dlo(b);
            const D gd = h ? Ops::dhi(g) : Ops::dlo(g);
            const D rd = h ? Ops::dhi(r) : Ops::dlo(r);
            const D sd = h ? Ops::dhi(s) : Ops::dlo(s);
            const D u = Ops::dtrunc(Ops::dsub(Ops::dmul(Ops::dset(0.436), bd),
                                              Ops::dadd(Ops::dmul(Ops::dset(0.289), gd),
                                                        Ops::dmul(Ops::dset(0.147), rd))));
            const D v = Ops::dtrunc(Ops::dadd(Ops::dsub(Ops::dmul(Ops::dset(0.615), rd),
                                                        Ops::dmul(Ops::dset(0.515), gd)),
                                              Ops::dmul(Ops::dset(0.1), bd)));
            const D y = Ops::dadd(Ops::dadd(Ops::dmul(Ops::dset(0.587), gd), Ops::dmul(Ops::dset(0.299), rd)),
                                  Ops::dmul(Ops::dset(0.114), bd));
            const D yc = Ops::dtrunc(Ops::dsub(y, sd));
            const D half_ = Ops::dset(0.5);
            half[h][2] = Ops::dadd(Ops::dadd(Ops::dsub(Ops::dmul(Ops::dset(0.772), yc), Ops::dmul(Ops::dset(0.4633), u)),
                                             Ops::dmul(Ops::dset(1.14), v)),
                                   half_);
            half[h][1] = Ops::dadd(Ops::dsub(Ops::dsub(Ops::dmul(Ops::dset(1.1161), yc), Ops::dmul(Ops::dset(0.1587), u)),
                                             Ops::dmul(Ops::dset(0.5806), v)),
                                   half_);
            half[h][0] = Ops::dadd(Ops::dsub(Ops::dadd(Ops::dmul(Ops::dset(2.0322), u), Ops::dmul(Ops::dset(1.0001), yc)),
                                             Ops::dmul(Ops::dset(0.0005), v)),
                                   half_);
        }
        for (int c = 0; c < 3; ++c) out[c] = clamp_byte(Ops::trunc_join(half[0][c], half[1][c]));
        if (show_noise) {
            const V32 in[3] = {b, g, r};
            for (int c = 0; c < 3; ++c) {
                const V32 d = Ops::sub32(in[c], out[c]);
                const V32 d5 = Ops::add32(Ops::template slli<2>(d), d);
                out[c] = clamp_byte(Ops::add32(Ops::set32(127), d5));
            }
        }
        return Ops::or32(Ops::or32(out[0], Ops::template slli<8>(out[1])), Ops::template slli<16>(out[2]));
    }

    // Per direction (row, column, diagonal, anti-diagonal) and distance, where the minus and
    // plus taps of pixel j lie relative to the centre's luma byte, in a block of luma rows
    // row_bytes apart (one step along the column): a tap row outside the frame is the centre
    // itself. Worked out once per row, so the vector step has no branches.
    struct Taps {
        std::ptrdiff_t minus[4][kReach + 1];
        std::ptrdiff_t plus[4][kReach + 1];
    };

    // The column step of each direction's minus tap at distance q (the plus tap's is its negation).
    static constexpr int column_step(int dir, int q) { return dir == 0 || dir == 2 ? -q : (dir == 3 ? q : 0); }

    static Taps taps_of_row(const KernelParams& p, int32_t i, std::ptrdiff_t row_bytes) {
        Taps t;
        for (int q = 1; q <= kReach; ++q) {
            t.minus[0][q] = -q;
            t.plus[0][q] = q;
            // i < height: neither side can leave the 32-bit range.
            const bool up_in = q * p.vstep <= i, down_in = q * p.vstep < p.height - i;
            for (int d = 1; d < 4; ++d) {
                t.minus[d][q] = up_in ? -q * row_bytes + column_step(d, q) : 0;
                t.plus[d][q] = down_in ? q * row_bytes - column_step(d, q) : 0;
            }
        }
        return t;
    }

    // The first and last few columns of a row, where some taps fall outside it and take the
    // centre's luma instead: their luma rows are copied into a small block with margins, and
    // each tap is blended with the centre in the lanes whose column is outside the row.
    static constexpr int kBlockStride = N16 + 2 * kReach;
    struct Border {
        uint8_t block[(2 * kReach + 1) * kBlockStride];
        V16 outside[2 * kReach + 1];  // by column step + kReach: lanes (0x00FF) outside the row
    };

    // Lanes 0 .. n-1 (n >= 0) or, with from_end, lanes N16-n .. N16-1, as 0x00FF.
    static V16 lanes(int n, bool from_end) {
        alignas(64) static const uint8_t kEdge[3 * 64] = {
            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
#define SORV_FF8 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF
            SORV_FF8, SORV_FF8, SORV_FF8, SORV_FF8, SORV_FF8, SORV_FF8, SORV_FF8, SORV_FF8,
#undef SORV_FF8
        };  // 64 zeros, 64 x 0xFF, 64 zeros
        if (n <= 0) return Ops::set16(0);
        return Ops::load_u8_u16(from_end ? kEdge + 64 - N16 + n : kEdge + 128 - n);
    }

    // The border vector of row i starting at column j0 (0, or width - N16); needs a row of at
    // least N16 + kReach columns. Returns the taps; `at` is the centre within b.block.
    static Taps border_of(const KernelParams& p, int32_t i, int32_t j0, Border& b, const uint8_t*& at) {
        const bool left = j0 == 0;
        const int32_t first = left ? 0 : j0 - kReach;  // first column copied
        for (int k = -kReach; k <= kReach; ++k) {
            uint8_t* line = b.block + (k + kReach) * kBlockStride;
            const int64_t r = int64_t{i} + k * p.vstep;  // beyond 32 bits below the largest frame
            if (r < 0 || r >= p.height) continue;  // never read: such taps are the centre
            const uint8_t* from = p.luma + static_cast<std::size_t>(r) * static_cast<std::size_t>(p.width) + first;
            for (int x = 0; x < N16 + kReach; ++x) line[(left ? kReach : 0) + x] = from[x];
            for (int x = 0; x < kReach; ++x) line[(left ? 0 : N16 + kReach) + x] = 0;
        }
        for (int cs = -kReach; cs <= kReach; ++cs)
            b.outside[cs + kReach] = left ? lanes(-cs, false) : lanes(cs, true);
        at = b.block + kReach * kBlockStride + kReach;
        return taps_of_row(p, i, kBlockStride);
    }

    // The corrections s of the N16 pixels whose centre luma is at `at`, in pixel order.
    // Without `outside`, all their taps lie inside the row.
    template <bool kSmall>
    static inline __attribute__((always_inline)) V16 correction_at(const uint8_t* at, const Taps& t,
                                                                   const V16* outside, const Consts& k) {
        const V16 c = Ops::load_u8_u16(at);
        const V16 zero = Ops::set16(0);
        const V32 centre_lo = Ops::madd(Ops::zip_lo(c, zero), k.centre), centre_hi = Ops::madd(Ops::zip_hi(c, zero), k.centre);
        V32 acc_lo = Ops::set32(0), acc_hi = Ops::set32(0);
#pragma GCC unroll 4
        for (int dir = 0; dir < 4; ++dir) {
            V16 d[kReach + 1];
#pragma GCC unroll 6
            for (int q = 1; q <= kReach; ++q) {
                V16 a = Ops::load_u8_u16(at + t.minus[dir][q]);
                V16 b = Ops::load_u8_u16(at + t.plus[dir][q]);
                if (outside) {  // luma bytes: a ^ ((a ^ c) & 0x00FF) is c
                    a = Ops::xor32(a, Ops::and32(Ops::xor32(a, c), outside[kReach + column_step(dir, q)]));
                    b = Ops::xor32(b, Ops::and32(Ops::xor32(b, c), outside[kReach - column_step(dir, q)]));
                }
                d[q] = Ops::add16(a, b);
            }
            direction<kSmall>(d, centre_lo, centre_hi, k, acc_lo, acc_hi);
        }
        return Ops::narrow(Ops::template srai<16>(acc_lo), Ops::template srai<16>(acc_hi));
    }

    // N16 output pixels or samples, as two halves of N32 lanes.
    struct Out {
        V32 lo, hi;
    };

    // A plane's samples lowered by s at their own scale and clamped to their range (|s x 2^shift|
    // <= 2^23: no wrap), or the amplified difference in show-noise mode.
    static V32 lower(V32 in, V32 s, const Consts& k) {
        const V32 zero = Ops::set32(0);
        V32 out = Ops::min32(Ops::max32(Ops::sub32(in, Ops::mul32(s, k.scale)), zero), k.max_sample);
        if (k.show_noise) {
            const V32 d = Ops::sub32(in, out);
            const V32 d5 = Ops::add32(Ops::template slli<2>(d), d);
            out = Ops::min32(Ops::max32(Ops::add32(k.noise_base, d5), zero), k.max_sample);
        }
        return out;
    }

    // The output of the N16 pixels at column j of a source row, given their corrections.
    template <Layout L>
    static inline __attribute__((always_inline)) Out apply(const uint8_t* src, int32_t j, V16 s, const Consts& k) {
        if constexpr (L == Layout::bgra) {
            const uint32_t* px = reinterpret_cast<const uint32_t*>(src) + j;
            return {correct(Ops::load32(px), Ops::widen_lo(s), k.show_noise),
                    correct(Ops::load32(px + N32), Ops::widen_hi(s), k.show_noise)};
        } else if constexpr (L == Layout::plane8) {
            const V16 in = Ops::load_u8_u16(src + j);
            return {lower(Ops::widen_lo(in), Ops::widen_lo(s), k), lower(Ops::widen_hi(in), Ops::widen_hi(s), k)};
        } else {
            const uint16_t* in = reinterpret_cast<const uint16_t*>(src) + j;
            return {lower(Ops::load_u16_u32(in), Ops::widen_lo(s), k),
                    lower(Ops::load_u16_u32(in + N32), Ops::widen_hi(s), k)};
        }
    }

    template <Layout L>
    static inline __attribute__((always_inline)) void store(uint8_t* dst, int32_t j, const Out& o) {
        if constexpr (L == Layout::bgra) {
            uint32_t* px = reinterpret_cast<uint32_t*>(dst) + j;
            Ops::store32(px, o.lo);
            Ops::store32(px + N32, o.hi);
        } else if constexpr (L == Layout::plane8) {
            Ops::store_bytes(dst + j, o.lo);
            Ops::store_bytes(dst + j + N32, o.hi);
        } else {
            uint16_t* out = reinterpret_cast<uint16_t*>(dst) + j;
            Ops::store_u16(out, o.lo);
            Ops::store_u16(out + N32, o.hi);
        }
    }

    // Columns from .. end-1 (end - from >= N16), all of whose taps lie inside the row, in steps
    // of N16. The last vector ends exactly at `end` and may overlap its neighbour: it is
    // computed first, while its source pixels are still unwritten (in place), and stored last;
    // an overlap gets the same values twice.
    template <bool kSmall, Layout L>
    static inline __attribute__((always_inline)) void interior(const uint8_t* centre, const uint8_t* src,
                                                               uint8_t* dst, const Taps& t, const Consts& k,
                                                               int32_t from, int32_t end) {
        const int32_t last = end - N16;
        const Out last_out = apply<L>(src, last, correction_at<kSmall>(centre + last, t, nullptr, k), k);
        for (int32_t j = from; j < last; j += N16)
            store<L>(dst, j, apply<L>(src, j, correction_at<kSmall>(centre + j, t, nullptr, k), k));
        store<L>(dst, last, last_out);
    }

    template <bool kSmall, Layout L>
    static void row_with(const KernelParams& p, int32_t i, const Consts& k) {
        const int32_t w = p.width;
        const uint8_t* centre = p.luma + static_cast<std::size_t>(i) * static_cast<std::size_t>(w);
        const uint8_t* src = p.src + i * p.src_stride;
        uint8_t* dst = p.dst + i * p.dst_stride;
        const Taps t = taps_of_row(p, i, std::ptrdiff_t{p.vstep} * w);

        if (w >= 2 * N16 + kReach) {
            // A border vector at each end, computed before anything is stored (in place) and
            // stored after the columns between them.
            Border b;
            const uint8_t* at;
            Taps bt = border_of(p, i, 0, b, at);
            const Out left = apply<L>(src, 0, correction_at<kSmall>(at, bt, b.outside, k), k);
            bt = border_of(p, i, w - N16, b, at);
            const Out right = apply<L>(src, w - N16, correction_at<kSmall>(at, bt, b.outside, k), k);
            interior<kSmall, L>(centre, src, dst, t, k, N16, w - N16);
            store<L>(dst, 0, left);
            store<L>(dst, w - N16, right);
            return;
        }

        // Short rows: the reference keeps the kReach border columns at each end.
        const bool vectors = w - 2 * kReach >= N16;
        const int32_t scalar_end = vectors ? kReach : w;
        for (int32_t j = 0; j < scalar_end; ++j) suppress_pixel_scalar(p, i, j);
        if (!vectors) return;
        interior<kSmall, L>(centre, src, dst, t, k, kReach, w - kReach);
        for (int32_t j = w - kReach; j < w; ++j) suppress_pixel_scalar(p, i, j);
    }

    template <Layout L>
    static void row(const KernelParams& p, int32_t i) {
        const Consts k = consts(p);
        if (k.small)
            row_with<true, L>(p, i, k);
        else
            row_with<false, L>(p, i, k);
    }

    static void luma_bgra(const void* from, uint8_t* luma, int32_t n, int32_t) {
        const uint32_t* src = static_cast<const uint32_t*>(from);
        int32_t i = 0;
        for (; i <= n - N32; i += N32) {  // not i + N32 <= n: n may be 2^31 - 1
            const V32 px = Ops::load32(src + i);
            const V32 b = channel(px, 0), g = channel(px, 8), r = channel(px, 16);
            D y[2];
            for (int h = 0; h < 2; ++h) {
                const D bd = h ? Ops::dhi(b) : Ops::dlo(b);
                const D gd = h ? Ops::dhi(g) : Ops::dlo(g);
                const D rd = h ? Ops::dhi(r) : Ops::dlo(r);
                y[h] = Ops::dadd(Ops::dadd(Ops::dmul(Ops::dset(0.587), gd), Ops::dmul(Ops::dset(0.299), rd)),
                                 Ops::dmul(Ops::dset(0.114), bd));
            }
            Ops::store_bytes(luma + i, Ops::trunc_join(y[0], y[1]));
        }
        if (i < n) luma_scalar(src + i, luma + i, n - i);
    }

    static void luma_plane8(const void* src, uint8_t* luma, int32_t n, int32_t) {
        std::memcpy(luma, src, static_cast<std::size_t>(n));
    }

    // The top 8 bits of each sample, 255 for a sample above its range.
    static void luma_plane16(const void* from, uint8_t* luma, int32_t n, int32_t shift) {
        const uint16_t* src = static_cast<const uint16_t*>(from);
        int32_t i = 0;
        const V32 top = Ops::set32(255);
        for (; i <= n - N32; i += N32) {
            const V32 v = Ops::load_u16_u32(src + i);
            V32 t;
            switch (shift) {  // shifts are immediates in the Ops
                case 0: t = v; break;
                case 1: t = Ops::template srli<1>(v); break;
                case 2: t = Ops::template srli<2>(v); break;
                case 3: t = Ops::template srli<3>(v); break;
                case 4: t = Ops::template srli<4>(v); break;
                case 5: t = Ops::template srli<5>(v); break;
                case 6: t = Ops::template srli<6>(v); break;
                case 7: t = Ops::template srli<7>(v); break;
                default: t = Ops::template srli<8>(v); break;
            }
            Ops::store_bytes(luma + i, Ops::min32(t, top));
        }
        for (; i < n; ++i) {
            const int32_t v = src[i] >> shift;
            luma[i] = static_cast<uint8_t>(v > 255 ? 255 : v);
        }
    }

    // This level's kernels for every layout.
    static void fill(KernelTable* t, const char* name) {
        t->name = name;
        t->luma[static_cast<int>(Layout::bgra)] = luma_bgra;
        t->luma[static_cast<int>(Layout::plane8)] = luma_plane8;
        t->luma[static_cast<int>(Layout::plane16)] = luma_plane16;
        t->row[static_cast<int>(Layout::bgra)] = row<Layout::bgra>;
        t->row[static_cast<int>(Layout::plane8)] = row<Layout::plane8>;
        t->row[static_cast<int>(Layout::plane16)] = row<Layout::plane16>;
    }
};

}  // namespace simd
}  // namespace sorv
