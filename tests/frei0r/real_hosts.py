#!/usr/bin/env python3
"""The frei0r plug-in under real hosts. ffmpeg's frei0r filter and MLT's melt
load the built plug-in through FREI0R_PATH; every frame they give must be what
the `sorv` tool's raw mode gives for the same frames and settings, with the
frame's alpha carried through.

Usage: real_hosts.py {ffmpeg|melt} PLUGIN SORV WORKDIR
Prints one ok/FAIL line per check; exits 1 on a failure.
"""
import os
import random
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from host_checks import check, finish, run  # noqa: E402


def make_frames(w, h, n, seed):
    """Gradients, blocky edges and noise like video, and an alpha byte of its own per pixel; BGRA."""
    r = random.Random(seed)
    out = bytearray()
    for k in range(n):
        for y in range(h):
            for x in range(w):
                base = (x * 180) // w + ((y // 7 + x // 9 + k) % 2) * 50
                for c in range(3):
                    out.append(max(0, min(255, base + 20 * (c - 1) + r.randrange(32) - 16)))
                out.append(r.randrange(256))
    return bytes(out)


def swap_rb(frames):
    """BGRA <-> RGBA."""
    s = bytearray(frames)
    s[0::4], s[2::4] = frames[2::4], frames[0::4]
    return bytes(s)


def colour_and_alpha(got, want, alpha):
    """(first differing colour byte or None, first byte 3 that is not alpha's or None)."""
    colour = next((i for i in range(len(want)) if i % 4 != 3 and got[i] != want[i]), None)
    a = next((i for i in range(3, len(alpha), 4) if got[i] != alpha[i]), None)
    return colour, a


def sorv_frames(sorv, w, h, frames, args):
    p = run([sorv, "--quiet", "--size", "%dx%d" % (w, h)] + args + ["-", "-"], stdin=frames)
    return p.stdout if p.returncode == 0 else b""


def compare(what, w, h, got, want, alpha):
    if not check(len(got) == len(want) and len(got) > 0, "%s: %d frames, as expected" % (what, len(got) // (4 * w * h))):
        return
    colour, a = colour_and_alpha(got, want, alpha)
    where = lambda i: "frame %d, x %d, y %d" % (i // (4 * w * h), i // 4 % w, i // 4 // w % h)
    check(colour is None, "%s: every pixel the tool's%s" % (what, "" if colour is None else " (not at %s)" % where(colour)))
    check(a is None, "%s: alpha of the input%s" % (what, "" if a is None else " (not at %s)" % where(a)))


def write_clip(path, w, h, frames):
    """A lossless BGRA clip (raw video in NUT) that both hosts read."""
    p = run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgra", "-s",
             "%dx%d" % (w, h), "-r", "25", "-i", "-", "-c:v", "rawvideo", path], stdin=frames)
    return p.returncode == 0


# ffmpeg passes values by position: doubles as numbers, bools only as y or n.
FFMPEG_CASES = [
    ("", []),
    ("0.85|0.6|0.5", ["--f1", "85", "--f2", "60", "--sharp", "3"]),
    ("0.35|0.9|0.6667|y|n", ["--f1", "35", "--f2", "90", "--sharp", "4", "--interlace"]),
    ("1|0|1|n|y", ["--f1", "100", "--f2", "0", "--sharp", "6", "--show-noise"]),
    ("2.5|-0.4|-0.5|y|y", ["--f1", "250", "--f2", "-40", "--sharp", "-3", "--interlace", "--show-noise"]),
]


def test_ffmpeg(plugin_dir, sorv, work):
    # ffmpeg hands the plug-in its frame buffers as they are, whatever their
    # row padding; rows are packed when width x 4 is a multiple of its buffer
    # alignment (64 bytes with AVX-512), so the widths here are multiples of 16.
    for w, h in ((112, 61), (16, 7)):
        frames = make_frames(w, h, 6, w * h)
        clip = os.path.join(work, "clip-%dx%d.nut" % (w, h))
        if not check(write_clip(clip, w, h, frames), "ffmpeg writes the %dx%d clip" % (w, h)):
            continue
        for params, args in FFMPEG_CASES:
            out = os.path.join(work, "out.bgra")
            vf = "frei0r=sorvane" + (":" + params if params else "")
            p = run(["ffmpeg", "-hide_banner", "-v", "verbose", "-y", "-i", clip, "-vf", vf, "-f", "rawvideo",
                     "-pix_fmt", "bgra", out], env={"FREI0R_PATH": plugin_dir})
            what = "ffmpeg %dx%d -vf %s" % (w, h, vf)
            if not check(p.returncode == 0, what + " runs"):
                continue
            log = p.stderr.decode(errors="replace")
            check("Sorvane" in log and "auto-inserting" not in log, what + ": the plug-in, on BGRA with no conversion")
            with open(out, "rb") as f:
                got = f.read()
            compare(what, w, h, got, sorv_frames(sorv, w, h, frames, args), frames)


# melt takes parameters by name or by index; bools as 0 or 1.
MELT_CASES = [
    ([], []),
    (["f1=0.85", "f2=0.6", "sharp=0.5", "interlace=1"], ["--f1", "85", "--f2", "60", "--sharp", "3", "--interlace"]),
    (["0=0.35", "1=0.9", "2=1", "4=1"], ["--f1", "35", "--f2", "90", "--sharp", "6", "--show-noise"]),
    (["f1=2.5", "2=-0.5", "show-noise=1", "3=1"],
     ["--f1", "250", "--sharp", "-3", "--interlace", "--show-noise"]),
]


def melt_render(clip, out, filter_args, plugin_dir, extra=()):
    cmd = ["melt", "-silent", clip] + (["-filter", "frei0r.sorvane"] + filter_args if filter_args is not None else [])
    cmd += ["-consumer", "avformat:" + out, "f=rawvideo", "pix_fmt=rgba"] + list(extra)
    p = run(cmd, env={"FREI0R_PATH": plugin_dir})
    if p.returncode != 0 or not os.path.exists(out):
        return None
    with open(out, "rb") as f:
        return f.read()


def test_melt(plugin_dir, sorv, work):
    w, h, n = 112, 61, 6
    frames = make_frames(w, h, n, 3)
    clip = os.path.join(work, "clip.nut")
    if not check(write_clip(clip, w, h, frames), "ffmpeg writes the clip"):
        return
    # The frames as melt delivers them without the filter: they must be the clip's,
    # in RGBA order, so that the filtered render can be checked against the tool.
    plain = melt_render(clip, os.path.join(work, "plain.rgba"), None, plugin_dir)
    if not check(plain, "melt renders the clip to raw RGBA"):
        return
    size = 4 * w * h
    count = len(plain) // size
    check(0 < count <= n and plain == swap_rb(frames[:count * size]),
          "melt gives %d of the clip's %d frames, unchanged, alpha kept" % (count, n))
    plain_bgra = swap_rb(plain)
    for i, (props, args) in enumerate(MELT_CASES):
        # Two render threads on the last case: the filter's instance is shared between them.
        extra = ["real_time=-2"] if i == len(MELT_CASES) - 1 else []
        what = "melt -filter frei0r.sorvane %s%s" % (" ".join(props), " " + " ".join(extra) if extra else "")
        got = melt_render(clip, os.path.join(work, "filtered.rgba"), props, plugin_dir, extra)
        if not check(got is not None, what + " runs"):
            continue
        want = swap_rb(sorv_frames(sorv, w, h, plain_bgra, args))
        compare(what, w, h, got, want, plain)


def main():
    host, plugin, sorv, work = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3]), sys.argv[4]
    if shutil.which(host) is None or shutil.which("ffmpeg") is None:
        print("FAIL: %s not found: run tools/install-deps.sh frei0r-hosts" % host)
        return 1
    os.makedirs(work, exist_ok=True)
    {"ffmpeg": test_ffmpeg, "melt": test_melt}[host](os.path.dirname(plugin), sorv, work)
    return finish(host)


if __name__ == "__main__":
    sys.exit(main())
