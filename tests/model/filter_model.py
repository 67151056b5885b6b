#!/usr/bin/env python3
"""Executable model of one filtered frame, written from the filter's description
alone, as an independent oracle for the C++ engine (pure Python, no numpy).

Integers wrap to signed 32 bits at every step the engine does in 32-bit
arithmetic; doubles keep the engine's exact grouping (Python floats are IEEE
doubles and are never contracted or widened).
"""

import sys

INT32_MIN = -(1 << 31)
INT32_MAX = (1 << 31) - 1

# Band weights by distance 0..6 (the centre weight applies once, to c).
F1_WEIGHTS = (5041, 4464, 2864, 608, -1788, -3773, -4895)
F2_WEIGHTS = (5041, 2864, -1788, -4895, -3773, 608, 4464)


def wrap32(v):
    """Two's-complement wrap of any Python int to signed 32 bits."""
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v & 0x80000000 else v


def trunc_double_to_int32(x):
    """Truncation toward zero; out-of-range values saturate (only the gate base
    can leave the range, and saturating it is the chosen behaviour there)."""
    t = int(x)
    if t > INT32_MAX:
        return INT32_MAX
    if t < INT32_MIN:
        return INT32_MIN
    return t


def luma_of(px):
    """Truncated luma byte of one 32-bit pixel, in the fixed grouping."""
    b = px & 0xFF
    g = (px >> 8) & 0xFF
    r = (px >> 16) & 0xFF
    a = 0.587 * g
    bb = 0.299 * r
    s = a + bb
    c = 0.114 * b
    y = s + c
    return int(y)


def gate_constants(level):
    """(base, slope) of one band from its level."""
    base = trunc_double_to_int32(float(level) * 10.0)
    slope = trunc_double_to_int32(float(level) * 0.333)
    return base, slope


def correction_term(r, m, base, slope, sharp):
    """Gated correction of one band response r with |sign sum| m."""
    t = wrap32(wrap32(base - wrap32(slope * m)) * 2000)
    mag10 = wrap32(wrap32(abs(r)) * 10)
    if mag10 > t:
        return wrap32(-wrap32(sharp * r)) >> 5
    return r


def clamp_byte(v):
    return 0 if v < 0 else (255 if v > 255 else v)


def convert_pixel(px, s):
    """Colour round trip with the corrected luma; returns (R', G', B') clamped."""
    b = px & 0xFF
    g = (px >> 8) & 0xFF
    r = (px >> 16) & 0xFF
    u = int(0.436 * b - (0.289 * g + 0.147 * r))
    v = int((0.615 * r - 0.515 * g) + 0.1 * b)
    y = (0.587 * g + 0.299 * r) + 0.114 * b
    yp = int(y - float(s))
    ro = int(((0.772 * yp - 0.4633 * u) + 1.14 * v) + 0.5)
    go = int(((1.1161 * yp - 0.1587 * u) - 0.5806 * v) + 0.5)
    bo = int(((2.0322 * u + 1.0001 * yp) - 0.0005 * v) + 0.5)
    return clamp_byte(ro), clamp_byte(go), clamp_byte(bo)


def luma_correction(w, h, plane, i, j, g1, g2, sharp, interlace):
    """s of pixel (i, j): the eight gated terms summed and shifted by 16."""
    c = plane[i * w + j]
    vstep = 2 if interlace else 1
    total = 0
    # (row step, column step) per distance for row, column, diagonal, anti-diagonal.
    for dr, dc in ((0, 1), (vstep, 0), (vstep, 1), (vstep, -1)):
        d = [0] * 7
        for k in range(1, 7):
            ra, ca = i - dr * k, j - dc * k
            rb, cb = i + dr * k, j + dc * k
            ta = plane[ra * w + ca] if 0 <= ra < h and 0 <= ca < w else c
            tb = plane[rb * w + cb] if 0 <= rb < h and 0 <= cb < w else c
            d[k] = ta + tb
        # Pair sums are at most 510, so responses and sign sums never wrap.
        r1 = 5041 * c + sum(F1_WEIGHTS[k] * d[k] for k in range(1, 7))
        r2 = 5041 * c + sum(F2_WEIGHTS[k] * d[k] for k in range(1, 7))
        m1 = abs((d[1] + d[2] + d[3]) - (d[4] + d[5] + d[6]))
        m2 = abs((d[1] + d[5] + d[6]) - (d[2] + d[3] + d[4]))
        total = wrap32(total + correction_term(r1, m1, g1[0], g1[1], sharp))
        total = wrap32(total + correction_term(r2, m2, g2[0], g2[1], sharp))
    return total >> 16


def kernel_frame(w, h, src, plane, level_f1, level_f2, sharp, interlace, show_noise):
    """The kernel over a whole frame with a given luma plane; returns the
    destination pixels, and the luma corrections s as a second list."""
    g1 = gate_constants(level_f1)
    g2 = gate_constants(level_f2)
    dst = [0] * (w * h)
    corr = [0] * (w * h)
    for i in range(h):
        for j in range(w):
            n = i * w + j
            s = luma_correction(w, h, plane, i, j, g1, g2, sharp, interlace)
            corr[n] = s
            px = src[n]
            ro, go, bo = convert_pixel(px, s)
            if show_noise:
                ro = clamp_byte(127 + 5 * (((px >> 16) & 0xFF) - ro))
                go = clamp_byte(127 + 5 * (((px >> 8) & 0xFF) - go))
                bo = clamp_byte(127 + 5 * ((px & 0xFF) - bo))
            dst[n] = (ro << 16) | (go << 8) | bo
    return dst, corr


def filter_frame(width, height, src, level_f1, level_f2, sharp, interlace,
                 show_noise, disable):
    """Destination pixels of one frame (list of unsigned 32-bit ints)."""
    if width <= 0 or height <= 0:
        return []
    src = [p & 0xFFFFFFFF for p in src]
    if disable:
        return list(src)
    plane = [luma_of(p) for p in src]
    return kernel_frame(width, height, src, plane, level_f1, level_f2, sharp,
                        interlace, show_noise)[0]


def filter_plane(width, height, src, bits, level_f1, level_f2, sharp, interlace,
                 show_noise, disable):
    """One plane of luma samples of `bits` bits (8 to 16): each sample lowered
    by its correction at the sample's scale, clamped to its range."""
    if width <= 0 or height <= 0:
        return []
    if disable:
        return list(src)
    shift = bits - 8
    top = (1 << bits) - 1
    plane = [min(v >> shift, 255) for v in src]
    g1 = gate_constants(level_f1)
    g2 = gate_constants(level_f2)
    out = []
    for i in range(height):
        for j in range(width):
            v = src[i * width + j]
            s = luma_correction(width, height, plane, i, j, g1, g2, sharp, interlace)
            o = max(0, min(top, v - s * (1 << shift)))
            if show_noise:
                o = max(0, min(top, (127 << shift) + 5 * (v - o)))
            out.append(o)
    return out


# ---------------------------------------------------------------------------
# Self-test against the hand-worked examples.

def rgb(r, g, b, x=0):
    return (x << 24) | (r << 16) | (g << 8) | b


def unrgb(px):
    return ((px >> 16) & 0xFF, (px >> 8) & 0xFF, px & 0xFF)


class Checker:
    def __init__(self):
        self.failed = 0
        self.count = 0

    def eq(self, what, got, want):
        self.count += 1
        if got != want:
            self.failed += 1
            print("FAIL %s: got %r, want %r" % (what, got, want))


def flat(w, h, px):
    return [px] * (w * h)


def selftest():
    ck = Checker()

    for (r, g, b), want in (((0, 0, 0), 0), ((255, 255, 255), 255), ((128, 128, 128), 127),
                            ((1, 1, 1), 0), ((2, 2, 2), 1), ((255, 0, 0), 76),
                            ((0, 255, 0), 149), ((0, 0, 255), 29), ((100, 150, 200), 140)):
        ck.eq("luma %s" % ((r, g, b),), luma_of(rgb(r, g, b)), want)
        ck.eq("luma ignores byte 3 %s" % ((r, g, b),), luma_of(rgb(r, g, b, 0xA5)), want)
    greys_low = [v for v in range(256) if luma_of(rgb(v, v, v)) == v - 1]
    ck.eq("greys whose luma is v-1", len(greys_low), 65)
    ck.eq("powers of two among them", all(p in greys_low for p in (1, 2, 4, 8, 16, 32, 64, 128)), True)

    for level, want in ((0, (0, 0)), (1, (10, 0)), (3, (30, 0)), (4, (40, 1)), (10, (100, 3)),
                        (30, (300, 9)), (50, (500, 16)), (70, (700, 23)), (100, (1000, 33)),
                        (214748364, (2147483640, 71511205)), (214748365, (INT32_MAX, 71511205)),
                        (-214748365, (INT32_MIN, -71511205)), (INT32_MIN, (INT32_MIN, -715112054))):
        ck.eq("gate constants %d" % level, gate_constants(level), want)

    # Disable: bit for bit, byte 3 included, whatever the settings.
    src = [rgb(10 * k % 256, 7 * k % 256, 3 * k % 256, k % 256) for k in range(35)]
    ck.eq("disable", filter_frame(7, 5, src, INT32_MIN, 5, -9, 1, 1, 1), src)

    # Flat greys (levels 1 and more), borders included.
    for g, want in ((0, (0, 0, 0)), (1, (0, 0, 0)), (17, (17, 17, 17)), (50, (50, 50, 50)),
                    (64, (62, 63, 63)), (100, (100, 100, 100)), (128, (127, 127, 127)),
                    (200, (200, 200, 200)), (254, (252, 253, 253)), (255, (254, 255, 255))):
        for lv in (1, 70, 100):
            out = filter_frame(9, 8, flat(9, 8, rgb(g, g, g)), lv, lv, 2, 0, 0, 0)
            ck.eq("flat grey %d level %d" % (g, lv), set(unrgb(p) for p in out), {want})
        out = filter_frame(1, 1, [rgb(g, g, g, 0xFF)], 70, 70, 6, 1, 0, 0)
        ck.eq("1x1 grey %d" % g, [unrgb(p) for p in out], [want])
        ck.eq("byte 3 cleared %d" % g, out[0] >> 24, 0)

    for (r, g, b), want in (((255, 0, 0), (254, 0, 1)), ((0, 255, 0), (0, 254, 1)),
                            ((0, 0, 255), (0, 0, 255))):
        out = filter_frame(8, 7, flat(8, 7, rgb(r, g, b)), 70, 70, 2, 0, 0, 0)
        ck.eq("flat colour %s" % ((r, g, b),), set(unrgb(p) for p in out), {want})

    # The 13 x 13 impulse, luma plane given.
    src = flat(13, 13, rgb(100, 100, 100))
    plane = [100] * 169
    plane[6 * 13 + 6] = 200
    out, corr = kernel_frame(13, 13, src, plane, 70, 70, 2, 0, 0)
    ck.eq("impulse centre s", corr[6 * 13 + 6], -4)
    ck.eq("impulse centre", unrgb(out[6 * 13 + 6]), (103, 104, 104))
    ck.eq("impulse right s", corr[6 * 13 + 7], -1)
    ck.eq("impulse right", unrgb(out[6 * 13 + 7]), (101, 101, 101))
    for n in (6 * 13 + 3, 6 * 13 + 9, 0, 12, 12 * 13, 168):
        ck.eq("impulse unchanged at %d" % n, unrgb(out[n]), (100, 100, 100))
    # The centre's eight terms, one by one.
    g70 = gate_constants(70)
    ck.eq("impulse centre term", correction_term(504200, 0, g70[0], g70[1], 2), -31513)

    # The weak ripple, luma plane given.
    ripple = (102, 102, 101, 100, 99, 99, 98, 98, 99, 99, 100, 101, 102)
    lum = [ripple[j % 13] for i in range(13) for j in range(39)]
    src = [rgb(v, v, v) for v in lum]
    out, corr = kernel_frame(39, 13, src, lum, 70, 70, 2, 0, 0)
    ck.eq("ripple s row 6", corr[6 * 39 + 13:6 * 39 + 26], [3, 2, 1, 0, -2, -3, -3, -3, -3, -2, 0, 1, 2])
    ck.eq("ripple column 13", unrgb(out[6 * 39 + 13]), (98, 98, 98))
    ck.eq("ripple column 18", unrgb(out[6 * 39 + 18]), (100, 103, 102))

    # Zero levels.
    src = [rgb(k * 37 % 256, k * 91 % 256, k * 13 % 256) for k in range(48)]
    plain = [rgb(*convert_pixel(p, 0)) for p in src]
    ck.eq("levels 0 sharp 0", filter_frame(8, 6, src, 0, 0, 0, 0, 0, 0), plain)
    ck.eq("levels 0 sharp 0 interlaced", filter_frame(8, 6, src, 0, 0, 0, 1, 0, 0), plain)
    out, corr = kernel_frame(6, 5, flat(6, 5, rgb(128, 128, 128)), [127] * 30, 0, 0, 2, 0, 0)
    ck.eq("levels 0 sharp 2 s", set(corr), {-1})
    ck.eq("levels 0 sharp 2", set(unrgb(p) for p in out), {(128, 129, 129)})
    out, corr = kernel_frame(6, 5, flat(6, 5, rgb(128, 128, 128)), [128] * 30, 0, 0, 2, 0, 0)
    ck.eq("levels 0 sharp 2 luma 128", set(unrgb(p) for p in out), {(128, 129, 129)})
    out = filter_frame(6, 5, flat(6, 5, rgb(128, 128, 128)), 0, 70, 2, 0, 0, 0)
    ck.eq("level_f1 0 level_f2 70", set(unrgb(p) for p in out), {(127, 127, 127)})
    for sh in range(1, 7):
        _, corr = kernel_frame(4, 4, flat(4, 4, rgb(90, 90, 90)), [90] * 16, 0, 0, sh, 0, 0)
        ck.eq("levels 0 sharp %d s" % sh, set(corr), {-1})
        _, corr = kernel_frame(4, 4, flat(4, 4, rgb(1, 1, 1)), [0] * 16, 0, 0, sh, 0, 0)
        ck.eq("levels 0 sharp %d c 0" % sh, set(corr), {0})

    # Show noise.
    for px, want in ((rgb(128, 128, 128), (132, 132, 132)), (rgb(255, 255, 255), (132, 127, 127)),
                     (rgb(255, 0, 0), (132, 127, 122))):
        out = filter_frame(5, 4, flat(5, 4, px), 70, 70, 2, 0, 1, 0)
        ck.eq("show noise %s" % (unrgb(px),), set(unrgb(p) for p in out), {want})
    # Clamping: levels 0 and a huge sharp make s large; channels clamp alone.
    out, corr = kernel_frame(3, 3, flat(3, 3, rgb(200, 100, 0, 0x7F)), [200] * 9, 0, 0, 1 << 20, 0, 1)
    r_, g_, b_ = convert_pixel(rgb(200, 100, 0), corr[4])
    want = tuple(clamp_byte(127 + 5 * (a - b)) for a, b in ((200, r_), (100, g_), (0, b_)))
    ck.eq("show noise clamps per channel", unrgb(out[4]), want)
    ck.eq("show noise byte 3", out[4] >> 24, 0)

    # Rounding of the sharpened term, the floor of the final shift, the threshold tie.
    ck.eq("sharp*r = 1", correction_term(1, 0, 0, 0, 1), -1)
    ck.eq("sharp*r = -1", correction_term(-1, 0, 0, 0, 1), 0)
    ck.eq("sharp*r = 33", correction_term(33, 0, 0, 0, 1), -2)
    ck.eq("sum -1", -1 >> 16, -1)
    ck.eq("sum 65535", 65535 >> 16, 0)
    ck.eq("tie passes", correction_term(200, 0, 1, 0, 5), 200)
    ck.eq("just above is sharpened", correction_term(201, 0, 1, 0, 5), wrap32(-1005) >> 5)
    ck.eq("negative threshold at m 31 (level 70)", correction_term(1, 31, 700, 23, 1), -1)
    ck.eq("non-negative threshold at m 30 (level 70)", correction_term(1, 30, 700, 23, 1), 1)
    ck.eq("negative threshold at m 31 (level 100)", correction_term(1, 31, 1000, 33, 1), -1)
    ck.eq("wrapped product", correction_term(1 << 20, 0, 0, 0, 1 << 11), wrap32(-(1 << 31)) >> 5)

    # Interlace on one or two rows: column and diagonal taps all take c.
    for h in (1, 2):
        src = [rgb(k * 53 % 256, k * 29 % 256, k * 71 % 256) for k in range(5 * h)]
        plane = [luma_of(p) for p in src]
        _, a = kernel_frame(5, h, src, plane, 70, 70, 2, 1, 0)
        # Reference: the same row alone (all other taps replaced) for each row.
        for i in range(h):
            row = src[i * 5:(i + 1) * 5]
            _, b = kernel_frame(5, 1, row, plane[i * 5:(i + 1) * 5], 70, 70, 2, 0, 0)
            ck.eq("interlaced %d rows, row %d" % (h, i), a[i * 5:(i + 1) * 5], b)

    print("selftest: %d passed, %d failed" % (ck.count - ck.failed, ck.failed))
    return 1 if ck.failed else 0


if __name__ == "__main__":
    if sys.argv[1:] == ["--selftest"]:
        sys.exit(selftest())
    print("usage: filter_model.py --selftest", file=sys.stderr)
    sys.exit(2)
