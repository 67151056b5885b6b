#!/usr/bin/env python3
"""Compares the engine (through engine_io) with the independent Python model on
random frames and settings, including values far outside the dialog ranges.

Usage: crosscheck.py --engine PATH [--seed N] [--cases N] [--show N]
The seed is printed on every run; give it back with --seed to repeat a run.
"""

import argparse
import os
import random
import struct
import subprocess
import sys

sys.dont_write_bytecode = True  # keep the source tree clean under ctest
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import filter_model  # noqa: E402

INT32_MIN = filter_model.INT32_MIN
INT32_MAX = filter_model.INT32_MAX

# Values where the arithmetic changes character: the dialog ranges, the limits
# below which nothing wraps (levels +-2150, sharp +-402), the level whose base
# x 10 just leaves the 32-bit range, and the ends of the range.
EDGE_VALUES = (0, 1, -1, 2, 3, 4, 6, 7, 10, 70, 100, 101, -100,
               401, 402, 403, -401, -402, -403, 2149, 2150, 2151, -2149, -2150, -2151,
               214748363, 214748364, 214748365, -214748363, -214748364, -214748365,
               INT32_MAX, INT32_MAX - 1, INT32_MIN, INT32_MIN + 1, 1 << 30, -(1 << 30))

WIDTHS = (1, 2, 3, 5, 6, 7, 8, 12, 13, 14, 19, 20, 25, 26, 27, 40)
HEIGHTS = (1, 2, 3, 4, 12, 13, 14, 24, 25, 26, 30)


def pick_setting(rng, dialog_max):
    roll = rng.random()
    if roll < 0.35:
        return rng.randint(0, dialog_max)
    if roll < 0.65:
        return rng.choice(EDGE_VALUES)
    if roll < 0.8:
        return rng.randint(-3000, 3000)
    if roll < 0.9:
        return rng.randint(-(1 << 24), 1 << 24)
    return rng.randint(INT32_MIN, INT32_MAX)


def pick_flag(rng):
    roll = rng.random()
    if roll < 0.5:
        return 0
    if roll < 0.85:
        return 1
    return rng.choice((-1, 2, INT32_MIN, INT32_MAX, 256))


def make_pixels(rng, w, h, kind):
    n = w * h
    top = [rng.getrandbits(8) << 24 for _ in range(n)]  # byte 3: never read
    if kind == "flat":
        if rng.random() < 0.5:
            g = rng.choice((0, 1, 2, 64, 127, 128, 254, 255, rng.randint(0, 255)))
            px = g * 0x010101
        else:
            px = rng.getrandbits(24)
        return [t | px for t in top]
    if kind == "checker":
        cell = rng.choice((1, 1, 2, 3))
        lo, hi = (0x000000, 0xFFFFFF) if rng.random() < 0.7 else (rng.getrandbits(24), rng.getrandbits(24))
        return [top[i * w + j] | (hi if ((i // cell) + (j // cell)) % 2 else lo)
                for i in range(h) for j in range(w)]
    if kind == "random":
        return [t | rng.getrandbits(24) for t in top]
    # Noisy gradient: each channel a slope plus noise, clamped.
    out = []
    noise = rng.choice((0, 1, 3, 8, 30))
    chans = [(rng.uniform(-12, 12), rng.uniform(-12, 12), rng.randint(0, 255)) for _ in range(3)]
    for i in range(h):
        for j in range(w):
            px = 0
            for shift, (di, dj, base) in zip((16, 8, 0), chans):
                v = int(base + di * i + dj * j + rng.randint(-noise, noise))
                px |= max(0, min(255, v)) << shift
            out.append(top[i * w + j] | px)
    return out


TIE_GATES = [(lv,) + filter_model.gate_constants(lv) for lv in range(-3000, 3001)]


def make_tie_case(rng):
    """A one-row grey frame and a level chosen so that one response of the
    centre pixel's row direction lies exactly on its gate threshold (such ties
    are too rare to meet at random). Taps of other directions all take c."""
    w = rng.choice((13, 14, 20))
    while True:
        row = [rng.randint(0, 255) * 0x010101 | rng.getrandbits(8) << 24 for _ in range(w)]
        luma = [filter_model.luma_of(p) for p in row]
        c = luma[6]
        d = [0] + [luma[6 - k] + (luma[6 + k] if 6 + k < w else c) for k in range(1, 7)]
        band = rng.randint(0, 1)
        weights = filter_model.F2_WEIGHTS if band else filter_model.F1_WEIGHTS
        r = 5041 * c + sum(weights[k] * d[k] for k in range(1, 7))
        if band:
            m = abs((d[1] + d[5] + d[6]) - (d[2] + d[3] + d[4]))
        else:
            m = abs((d[1] + d[2] + d[3]) - (d[4] + d[5] + d[6]))
        if r == 0 or abs(r) % 200:
            continue
        target = abs(r) // 200
        found = [lv for lv, base, slope in TIE_GATES if base - slope * m == target]
        if not found:
            continue
        level = rng.choice(found)
        other = rng.choice((0, 70, level))
        return {
            "w": w, "h": 1, "kind": "tie",
            "level_f1": other if band else level,
            "level_f2": level if band else other,
            "sharp": rng.choice((1, 2, 6, -3, 402)),
            "interlace": pick_flag(rng), "show_noise": pick_flag(rng), "disable": 0,
            "workers": rng.randint(1, 4), "src": row,
        }


def random_settings(rng):
    """Settings and a worker count, far outside the dialog ranges now and then."""
    return {
        "level_f1": pick_setting(rng, 100),
        "level_f2": pick_setting(rng, 100),
        "sharp": pick_setting(rng, 6),
        "interlace": pick_flag(rng),
        "show_noise": pick_flag(rng),
        "disable": pick_flag(rng) if rng.random() < 0.08 else 0,
        "workers": rng.randint(1, 4),
    }


def make_plane_case(rng):
    """One plane of samples of 8 to 16 bits: the luma plane is their top bits."""
    bits = rng.choice((8, 9, 10, 12, 14, 16))
    w = rng.choice(WIDTHS) if rng.random() < 0.6 else rng.randint(1, 40)
    h = rng.choice(HEIGHTS) if rng.random() < 0.6 else rng.randint(1, 30)
    kind = rng.choice(("flat", "checker", "random", "gradient"))
    top = (1 << bits) - 1
    # The pixel maker's green byte as the top bits, random low bits; now and
    # then a word above the range (a host's garbage bits).
    px = make_pixels(rng, w, h, kind)
    src = [(((p >> 8) & 0xFF) << (bits - 8)) | rng.getrandbits(bits - 8) for p in px]
    if kind == "random" and 8 < bits < 16:
        src = [rng.getrandbits(16) if rng.random() < 0.05 else v & top for v in src]
    return dict(random_settings(rng), w=w, h=h, kind="%d-bit %s" % (bits, kind), bits=bits, src=src)


def make_case(rng):
    if rng.random() < 0.04:
        return make_tie_case(rng)
    if rng.random() < 0.3:
        return make_plane_case(rng)
    w = rng.choice(WIDTHS) if rng.random() < 0.6 else rng.randint(1, 40)
    h = rng.choice(HEIGHTS) if rng.random() < 0.6 else rng.randint(1, 30)
    kind = rng.choice(("flat", "checker", "random", "gradient"))
    return dict(random_settings(rng), w=w, h=h, kind=kind, src=make_pixels(rng, w, h, kind))


SETTING_KEYS = ("level_f1", "level_f2", "sharp", "interlace", "show_noise", "disable", "workers")


def sample_format(case):
    bits = case.get("bits", 0)
    return "I" if bits == 0 else ("B" if bits == 8 else "H")


def encode(case):
    head = struct.pack("<10i", case["w"], case["h"], case.get("bits", 0), *(case[k] for k in SETTING_KEYS))
    return head + struct.pack("<%d%s" % (len(case["src"]), sample_format(case)), *case["src"])


def describe(case):
    return "%dx%d %s, " % (case["w"], case["h"], case["kind"]) + ", ".join(
        "%s=%d" % (k, case[k]) for k in SETTING_KEYS)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--engine", required=True, help="path of the engine_io program")
    ap.add_argument("--seed", type=int, default=None, help="repeat the run of this seed")
    ap.add_argument("--cases", type=int, default=1000, help="number of random cases (default 1000)")
    ap.add_argument("--show", type=int, default=5, help="mismatching cases to detail (default 5)")
    args = ap.parse_args()

    seed = args.seed if args.seed is not None else int.from_bytes(os.urandom(4), "little")
    print("crosscheck: seed %d, %d cases (repeat with --seed %d)" % (seed, args.cases, seed), flush=True)
    rng = random.Random(seed)
    cases = [make_case(rng) for _ in range(args.cases)]

    try:
        proc = subprocess.run([args.engine], input=b"".join(encode(c) for c in cases),
                              stdout=subprocess.PIPE, check=False)
    except OSError as e:
        print("crosscheck: cannot run the engine program %s: %s; build engine_io and pass its path"
              % (args.engine, e), file=sys.stderr)
        return 2
    if proc.returncode != 0:
        print("crosscheck: %s exited with %d; see its message above" % (args.engine, proc.returncode),
              file=sys.stderr)
        return 2
    expected_bytes = sum(struct.calcsize("<" + sample_format(c)) * len(c["src"]) for c in cases)
    if len(proc.stdout) != expected_bytes:
        print("crosscheck: the engine wrote %d bytes, %d expected" % (len(proc.stdout), expected_bytes),
              file=sys.stderr)
        return 2

    passed = failed = 0
    offset = 0
    for index, case in enumerate(cases):
        n = len(case["src"])
        fmt = "<%d%s" % (n, sample_format(case))
        got = struct.unpack_from(fmt, proc.stdout, offset)
        offset += struct.calcsize(fmt)
        args = (case["level_f1"], case["level_f2"], case["sharp"], case["interlace"], case["show_noise"],
                case["disable"])
        if "bits" in case:
            want = filter_model.filter_plane(case["w"], case["h"], case["src"], case["bits"], *args)
        else:
            want = filter_model.filter_frame(case["w"], case["h"], case["src"], *args)
        if list(got) == want:
            passed += 1
            continue
        failed += 1
        if failed <= args.show:
            k = next(i for i in range(n) if got[i] != want[i])
            print("MISMATCH seed %d case %d: %s" % (seed, index, describe(case)))
            print("  first differing sample row %d column %d: expected 0x%08x, got 0x%08x (%d differ)"
                  % (k // case["w"], k % case["w"], want[k], got[k],
                     sum(1 for i in range(n) if got[i] != want[i])))
            if n <= 64:
                print("  source: " + " ".join("%08x" % p for p in case["src"]))
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
