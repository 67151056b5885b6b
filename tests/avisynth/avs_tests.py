#!/usr/bin/env python3
"""The AviSynth+ plug-in in a real AviSynth+ core, through scripts run by
avs_run (the core's C API).

RGB32 frames must be what the `sorv` tool's raw mode gives for the same pixels
(top row first) and settings; planar YUV and Y clips must have the luma of the
engine's plane path (plane_ref) and the source's chroma, whatever the
Prefetch count; other formats are refused with a message naming the
conversion; frame properties survive; the README's script runs; making and
freeing many clips keeps memory flat.

Usage: avs_tests.py PLUGIN SORV AVS_RUN PLANE_REF WORKDIR [--sanitized]
(--sanitized: the memory is not measured, as the sanitizer keeps what is freed.)
Prints one ok/FAIL line per check; exits 1 on a failure.
"""
import os
import random
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import host_checks  # noqa: E402
from host_checks import check, finish  # noqa: E402

# Denoise's arguments, as (script text, sorv options, plane_ref's f1 f2 sharp interlace show_noise).
CASES = [
    ("", [], (70, 70, 2, 0, 0)),
    ("f1=85, f2=60, sharp=3, interlace=true", ["--f1", "85", "--f2", "60", "--sharp", "3", "--interlace"],
     (85, 60, 3, 1, 0)),
    ("show_noise=true, f1=35", ["--f1", "35", "--show-noise"], (35, 70, 2, 0, 1)),
    ("f1=250, f2=-40, sharp=-3, interlace=true, show_noise=true",
     ["--f1", "250", "--f2", "-40", "--sharp", "-3", "--interlace", "--show-noise"], (250, -40, -3, 1, 1)),
    ("f1=2147483647, f2=-2147483648, sharp=9", ["--f1", "2147483647", "--f2", "-2147483648", "--sharp", "9"],
     (2147483647, -2147483648, 9, 0, 0)),
]

# Prefetch(1) on frames the source lets go of, which the filter takes over and
# filters in place; Prefetch(4) on frames the source holds (as a cache does),
# which the filter leaves alone, writing new ones.
VARIANTS = [([], "src.Denoise(%s).Prefetch(1)"), (["--hold"], "src.Denoise(%s).Prefetch(4)")]

# Planar formats: (pixel type, bits, log2 chroma subsampling x, y; None: no chroma), sizes.
ODD = ((1, 1, 2), (7, 3, 3), (161, 99, 8))
EVEN = ((2, 2, 2), (8, 4, 3), (162, 100, 8))
PLANAR = [
    ("Y8", 8, None, ODD),
    ("YV24", 8, (0, 0), ODD),
    ("YV12", 8, (1, 1), EVEN),
    ("YV16", 8, (1, 0), EVEN),
    ("YUV420P10", 10, (1, 1), EVEN),
    ("YUV444P16", 16, (0, 0), ODD),
    ("Y12", 12, None, ODD),
]


def texture(w, h, k, bits, r):
    """A plane like video: gradients, blocky edges, noise; an occasional sample at the extremes."""
    top = (1 << bits) - 1
    out = []
    for y in range(h):
        for x in range(w):
            v = ((x * 180) // w + ((y // 7 + x // 9 + k) % 2) * 50 + r.randrange(48)) << (bits - 8)
            if r.randrange(97) == 0:
                v = r.choice((0, top))
            out.append(max(0, min(top, v)))
    return out


def pack(samples, bits):
    if bits == 8:
        return bytes(samples)
    return b"".join(v.to_bytes(2, "little") for v in samples)


def avs(avs_run, plugin, args, script, quiet=False):
    return host_checks.run([avs_run, "--plugin", plugin] + args + [script, "-"], quiet=quiet)


def first_difference(got, want, frame_bytes):
    bad = next((i for i in range(min(len(got), len(want))) if got[i] != want[i]), None)
    if bad is None and len(got) != len(want):
        bad = min(len(got), len(want))
    return None if bad is None else "frame %d, byte %d" % (bad // frame_bytes, bad % frame_bytes)


def test_rgb32(plugin, sorv, avs_run, work):
    for w, h, n in ODD:
        r = random.Random(w * 1000 + h)
        frames = bytearray()
        for k in range(n):
            planes = [texture(w, h, k, 8, r) for _ in range(3)]
            alpha = [r.randrange(256) for _ in range(w * h)]
            for i in range(w * h):
                frames += bytes((planes[0][i], planes[1][i], planes[2][i], alpha[i]))
        path = os.path.join(work, "rgb32-%dx%d.raw" % (w, h))
        with open(path, "wb") as f:
            f.write(frames)
        source = ["--source", "RGB32", "%dx%d" % (w, h), str(n), path]
        p = avs(avs_run, plugin, source, "src")
        if not check(p.returncode == 0 and p.stdout == frames, "RGB32 %dx%d: the core gives the source's pixels" % (w, h)):
            continue
        for args, options, _ in CASES:
            want = host_checks.run([sorv, "--quiet", "--threads", "1", "--size", "%dx%d" % (w, h)] + options + ["-", "-"],
                                   stdin=bytes(frames)).stdout
            for hold, script in VARIANTS:
                script %= args
                p = avs(avs_run, plugin, hold + source, script)
                bad = first_difference(p.stdout, want, 4 * w * h) if want else "no output from sorv"
                check(p.returncode == 0 and bad is None, "RGB32 %dx%d %s%s: the tool's bytes%s" % (
                    w, h, script, " (held)" if hold else "", "" if bad is None else " (not at %s)" % bad))


def test_planar(plugin, avs_run, plane_ref, work):
    for kind, bits, sub, sizes in PLANAR:
        for w, h, n in sizes:
            r = random.Random(bits * 7 + w * 1000 + h)
            cw, ch = (w >> sub[0], h >> sub[1]) if sub else (0, 0)
            luma, chroma, frames = [], [], bytearray()
            for k in range(n):
                y = pack(texture(w, h, k, bits, r), bits)
                c = b"".join(pack(texture(cw, ch, k + p, bits, r), bits) for p in range(2)) if sub else b""
                luma.append(y)
                chroma.append(c)
                frames += y + c
            path = os.path.join(work, "%s-%dx%d.raw" % (kind, w, h))
            with open(path, "wb") as f:
                f.write(frames)
            source = ["--source", kind, "%dx%d" % (w, h), str(n), path]
            p = avs(avs_run, plugin, source, "src")
            what = "%s %dx%d" % (kind, w, h)
            if not check(p.returncode == 0 and p.stdout == frames, "%s: the core gives the source's samples" % what):
                continue
            grey = pack([1 << (bits - 1)] * (cw * ch * 2), bits)
            for args, _, values in CASES:
                ref = host_checks.run([plane_ref, str(w), str(h), str(bits)] + [str(v) for v in values],
                                      stdin=b"".join(luma)).stdout
                ysize = len(luma[0])
                want = b"".join(ref[k * ysize:(k + 1) * ysize] + (grey if values[4] else chroma[k]) for k in range(n))
                for hold, script in VARIANTS:
                    script %= args
                    p = avs(avs_run, plugin, hold + source, script)
                    bad = first_difference(p.stdout, want, len(frames) // n) if len(ref) == n * ysize else "plane_ref"
                    check(p.returncode == 0 and bad is None, "%s %s%s: the plane path's luma, %s chroma%s" % (
                        what, script, " (held)" if hold else "", "grey" if values[4] else "the source's",
                        "" if bad is None else " (not at %s)" % bad))


REFUSALS = [
    ("RGB24", ["RGB24", "ConvertToRGB32()"]),
    ("YUY2", ["YUY2", "ConvertToYV16()"]),
    ("Y32", ["Y32", "ConvertBits(16)"]),
    ("YUV420PS", ["YUV420PS", "ConvertBits(16)"]),
    ("RGB64", ["RGB64", "ConvertBits(8).ConvertToRGB32()"]),
    ("RGBP10", ["RGBP10", "ConvertToYUV444()"]),
]


def test_refusals(plugin, avs_run):
    for kind, words in REFUSALS:
        script = 'BlankClip(pixel_type="%s", width=64, height=48).Denoise()' % kind
        p = avs(avs_run, plugin, [], script, quiet=True)
        err = p.stderr.decode(errors="replace")
        missing = [w for w in words + ["Denoise"] if w not in err]
        check(p.returncode != 0 and not missing, "a %s clip is refused with a message%s" % (
            kind, "" if not missing else " (lacking %s in: %s)" % (missing, err.strip()[-400:])))
    # Arguments of the wrong kind: AviSynth's own check, from the signature.
    p = avs(avs_run, plugin, [], 'BlankClip(pixel_type="RGB32").Denoise(interlace=2)', quiet=True)
    check(p.returncode != 0 and b"Denoise" in p.stderr, "Denoise(interlace=2) is refused: a switch is a bool")
    # 64-bit script integers are not cut to their low 32 bits.
    for arg in ("f1=2147483648", "sharp=-2147483649", "f2=4294967297"):
        p = avs(avs_run, plugin, [], 'BlankClip(pixel_type="RGB32").Denoise(%s)' % arg, quiet=True)
        check(p.returncode != 0 and ("%s is beyond 32 bits" % arg).encode() in p.stderr,
              "Denoise(%s) is refused, naming the argument (%s)" % (arg, p.stderr.decode(errors="replace").strip()))


def props_lines(p):
    return [line for line in p.stderr.decode(errors="replace").splitlines() if line.startswith("props")]


def test_props(plugin, avs_run):
    for kind in ("RGB32", "YV12", "YUV420P10"):
        base = 'BlankClip(length=3, width=40, height=30, pixel_type="%s").propSet("Sorv_Tag", 42)' % kind
        base += '.propSet("Sorv_Name", "kept").propSet("_FieldBased", 1)'
        # BlankClip keeps its frame: the output is a new frame.
        a = avs(avs_run, plugin, ["--props"], base)
        b = avs(avs_run, plugin, ["--props"], base + ".Denoise()")
        la, lb = props_lines(a), props_lines(b)
        check(a.returncode == b.returncode == 0 and len(lb) == 3 and la == lb and "Sorv_Tag=42" in lb[0],
              "%s: frame properties are the source's (%s)" % (kind, lb[:1]))


def test_lifetime(plugin, avs_run, work):
    w, h, n = 960, 540, 8
    r = random.Random(5)
    path = os.path.join(work, "lifetime.raw")
    with open(path, "wb") as f:
        f.write(bytes(r.randrange(256) for _ in range(4 * w * h)))
    source = ["--source", "RGB32", "%dx%d" % (w, h), str(n), path]
    # Each clip's filters hold 1 MB (RGB32) or 0.5 MB (YV12) while it lives.
    # Without Prefetch the memory must stay flat. Prefetch's own threads leave
    # their stacks mapped in this core (a few tens of kB a clip, whatever the
    # filter): there the bound is one that a clip left behind would break.
    for script, rounds, bound_kb in (("src.Denoise(f1=60)", 200, 4 * 1024),
                                     ("src.ConvertToYV12().Denoise(sharp=4)", 200, 4 * 1024),
                                     ("src.Denoise(f1=60).Prefetch(3)", 150, 150 * 200),
                                     ("src.ConvertToYV12().Denoise(sharp=4).Prefetch(3)", 150, 150 * 200)):
        p = avs(avs_run, plugin, source + ["--rounds", str(rounds)], script)
        words = p.stdout.decode().split()
        before, after = (int(words[1]), int(words[2])) if p.returncode == 0 and len(words) == 3 else (0, 1 << 30)
        check(after - before < bound_kb, "%d clips of %s made and freed: resident %d kB after %d, %d kB after %d" % (
            rounds, script, before, rounds // 10, after, rounds))


def test_readme(plugin, avs_run, work):
    """The README's whole script, loading the plug-in under test."""
    readme = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")
    text = open(readme).read()
    start = text.find("```avisynth\n# denoise.avs\n")
    if not check(start >= 0, "the README has the script denoise.avs"):
        return
    body = text[start:].split("\n", 1)[1].split("```", 1)[0]
    body = re.sub(r'LoadPlugin\("[^"]*"\)', 'LoadPlugin("%s")' % plugin, body)
    path = os.path.join(work, "denoise.avs")
    with open(path, "w") as f:
        f.write(body)
    p = host_checks.run([avs_run, "@" + path, "-"])
    check(p.returncode == 0 and len(p.stdout) == 50 * 640 * 480 * 3 // 2,
          "the README's script renders 50 frames of 640x480 YV12 (%d bytes)" % len(p.stdout))


def main():
    plugin, sorv, avs_run, plane_ref, work = (os.path.abspath(a) for a in sys.argv[1:6])
    sanitized = sys.argv[6:] == ["--sanitized"]
    os.makedirs(work, exist_ok=True)
    test_rgb32(plugin, sorv, avs_run, work)
    test_planar(plugin, avs_run, plane_ref, work)
    test_refusals(plugin, avs_run)
    test_props(plugin, avs_run)
    test_readme(plugin, avs_run, work)
    if sanitized:
        print("skipped: the memory of many clips (a sanitized build keeps what is freed)")
    else:
        test_lifetime(plugin, avs_run, work)
    return finish("avisynth")


if __name__ == "__main__":
    sys.exit(main())
