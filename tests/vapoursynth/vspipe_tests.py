#!/usr/bin/env python3
"""The VapourSynth plug-in in a real VapourSynth core, through vspipe scripts.

Every RGB24 frame must be what the `sorv` tool's raw mode gives for the same
pixels and settings, and the Y plane of every GRAY and YUV frame what the
engine gives for that plane (tests/model/engine_io), its chroma the source's,
at any core.num_threads; other formats, and arguments that are not 32-bit
integers, are refused with a message naming the conversion; frame properties
survive; making and freeing many clips keeps memory flat; the README's script
runs as written, from a video file through vspipe into ffmpeg.

Usage: vspipe_tests.py PLUGIN SORV ENGINE_IO WORKDIR
Prints one ok/FAIL line per check; exits 1 on a failure.
"""
import os
import random
import re
import shutil
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import host_checks  # noqa: E402
from host_checks import check, finish  # noqa: E402

# vspipe's embedded Python finds its standard library from the first python3 on
# PATH; VapourSynth is built for the system's (tools/build-vapoursynth.sh), so
# that one comes first even where a user's own Python is ahead of it.
# VapourSynth's configuration turns off its autoloading, so that the plug-in
# under test is the one the scripts load by path even where one is installed.
VS_ENV = dict(os.environ, PATH=os.pathsep.join(["/usr/bin", "/bin", os.environ.get("PATH", "")]))


def run(cmd, stdin=None, quiet=False):
    env = VS_ENV if cmd[0] == "vspipe" else None
    p = host_checks.run(cmd, env=env, stdin=stdin, quiet=quiet)
    # vspipe (R65) can crash as it exits, in its own frame callback while the
    # core is being freed, after every frame was written: about one run in
    # several hundred of a short clip at 4 threads. Such a run goes once more.
    if env and p.returncode < 0 and b"Output " in p.stderr:
        print("note: vspipe died of signal %d after its output, as it can at exit; run again" % -p.returncode)
        p = host_checks.run(cmd, env=env, stdin=stdin, quiet=quiet)
    return p


def no_autoload(work):
    conf = os.path.join(work, "config", "vapoursynth")
    os.makedirs(conf, exist_ok=True)
    with open(os.path.join(conf, "vapoursynth.conf"), "w") as f:
        f.write("AutoloadUserPluginDir=false\nAutoloadSystemPluginDir=false\n")
    VS_ENV["XDG_CONFIG_HOME"] = os.path.dirname(conf)


# The source clip: the planes of every frame (R, G, B for RGB24), one after
# the other, read from a file the test writes, so that the tool or the engine
# can be given the same samples.
HEAD = """
import vapoursynth as vs
import numpy as np
core = vs.core
core.num_threads = {threads}
core.std.LoadPlugin({plugin!r})
src = core.std.BlankClip(format=vs.{fmt}, width={w}, height={h}, length={n})
data = np.fromfile({planes!r}, dtype=np.uint8 if src.format.bytes_per_sample == 1 else np.uint16)
def fill(n, f):
    out = f.copy()
    at = n * (data.size // {n})
    for p in range(out.format.num_planes):
        a = np.asarray(out[p])
        a[:, :] = data[at:at + a.size].reshape(a.shape)
        at += a.size
    return out
src = core.std.ModifyFrame(src, src, fill)
"""


def make_planes(w, h, n, seed):
    """Frames like video (gradients, blocky edges, noise), as R, G, B planes; and as BGRA pixels for the tool."""
    r = random.Random(seed)
    planes, bgra = bytearray(), bytearray()
    for k in range(n):
        px = []
        for y in range(h):
            for x in range(w):
                base = (x * 180) // w + ((y // 7 + x // 9 + k) % 2) * 50
                px.append([max(0, min(255, base + 20 * (c - 1) + r.randrange(48) - 24)) for c in range(3)])
        for c in range(3):
            planes += bytes(p[c] for p in px)
        for p in px:
            bgra += bytes((p[2], p[1], p[0], 0))
    return bytes(planes), bytes(bgra)


def vspipe_gbr_to_bgra(raw, w, h):
    """vspipe writes RGB frames as planes G, B, R."""
    out = bytearray()
    size = w * h
    for k in range(len(raw) // (3 * size)):
        g, b, r = (raw[(3 * k + i) * size:(3 * k + i + 1) * size] for i in range(3))
        px = bytearray(4 * size)
        px[0::4], px[1::4], px[2::4] = b, g, r
        out += px
    return bytes(out)


def write(path, text):
    with open(path, "w") as f:
        f.write(text)
    return path


# (Denoise's arguments, the tool's options)
CASES = [
    ("", []),
    ("f1=85, f2=60, sharp=3, interlace=1", ["--f1", "85", "--f2", "60", "--sharp", "3", "--interlace"]),
    ("show_noise=1, f1=35", ["--f1", "35", "--show-noise"]),
    ("f1=250, f2=-40, sharp=-3, interlace=3, show_noise=1",
     ["--f1", "250", "--f2", "-40", "--sharp", "-3", "--interlace", "--show-noise"]),
    ("f1=2147483647, f2=-2147483648, sharp=9", ["--f1", "2147483647", "--f2", "-2147483648", "--sharp", "9"]),
]


def test_same_bytes(plugin, sorv, work):
    for w, h, n in ((1, 1, 2), (7, 3, 3), (161, 99, 3)):
        planes, bgra = make_planes(w, h, n, w * 1000 + h)
        planes_path = os.path.join(work, "planes-%dx%d.raw" % (w, h))
        with open(planes_path, "wb") as f:
            f.write(planes)
        # The source as vspipe gives it must be the pixels the tool is given.
        text = HEAD.format(threads=2, plugin=plugin, fmt="RGB24", w=w, h=h, n=n, planes=planes_path)
        script = write(os.path.join(work, "plain.vpy"), text + "src.set_output()\n")
        p = run(["vspipe", script, "-"])
        if not check(p.returncode == 0 and vspipe_gbr_to_bgra(p.stdout, w, h) == bgra,
                     "%dx%d: vspipe gives the source's pixels" % (w, h)):
            continue
        for args, options in CASES:
            want = run([sorv, "--quiet", "--threads", "1", "--size", "%dx%d" % (w, h)] + options + ["-", "-"],
                       stdin=bgra).stdout
            for threads in (1, 4):
                text = HEAD.format(threads=threads, plugin=plugin, fmt="RGB24", w=w, h=h, n=n, planes=planes_path)
                text += "core.sorvane.Denoise(src%s).set_output()\n" % (", " + args if args else "")
                script = write(os.path.join(work, "denoise.vpy"), text)
                p = run(["vspipe", script, "-"])
                got = vspipe_gbr_to_bgra(p.stdout, w, h) if p.returncode == 0 else b""
                what = "%dx%d Denoise(%s), num_threads %d" % (w, h, args, threads)
                if len(got) != len(want) or not want:
                    check(False, "%s: %d frames, %d expected" % (what, len(got) // (4 * w * h), n))
                    continue
                bad = next((i for i in range(len(want)) if got[i] != want[i]), None)
                check(bad is None, "%s: every pixel the tool's%s" % (
                    what, "" if bad is None else " (not frame %d, x %d, y %d)" % (
                        bad // (4 * w * h), bad // 4 % w, bad // 4 // w % h)))


# (format, bits, width, height, chroma subsampling w, h)
PLANAR = [("GRAY8", 8, 161, 99, None), ("YUV420P8", 8, 162, 98, (1, 1)), ("YUV422P10", 10, 98, 61, (1, 0)),
          ("YUV444P16", 16, 33, 17, (0, 0))]
# Denoise's arguments, and the engine's settings (f1, f2, sharp, interlace, show_noise).
PLANAR_CASES = [("", (70, 70, 2, 0, 0)), ("f1=85, f2=60, sharp=3, interlace=1", (85, 60, 3, 1, 0)),
                ("show_noise=1, f1=35", (35, 70, 2, 0, 1))]


def pack(samples, bits):
    return struct.pack("<%d%s" % (len(samples), "B" if bits == 8 else "H"), *samples)


def test_planes(plugin, engine_io, work):
    for fmt, bits, w, h, sub in PLANAR:
        # Two frames: Y like video (gradients, blocky edges, noise, every low bit), random chroma.
        r, top = random.Random(w * h), (1 << bits) - 1
        frames = [[[min(top, max(0, (x * 180 // w + (y // 7 + x // 9 + k) % 2 * 50 + r.randrange(-24, 25) << bits - 8)
                                  + r.randrange(1 << bits - 8))) for y in range(h) for x in range(w)]] +
                  [[r.randrange(top + 1) for _ in range((w >> sub[0]) * (h >> sub[1]))] for _ in range(2 if sub else 0)]
                  for k in range(2)]
        planes = os.path.join(work, "%s.raw" % fmt)
        with open(planes, "wb") as f:
            f.write(b"".join(pack(p, bits) for frame in frames for p in frame))
        for args, settings in PLANAR_CASES:
            want = b""
            for frame in frames:
                head = struct.pack("<10i", w, h, bits, *settings, 0, 1)  # disable 0, workers 1
                want += run([engine_io], stdin=head + pack(frame[0], bits)).stdout
                want += b"".join(pack([1 << bits - 1] * len(c) if settings[4] else c, bits) for c in frame[1:])
            for threads in (1, 4):
                text = HEAD.format(threads=threads, plugin=plugin, fmt=fmt, w=w, h=h, n=2, planes=planes)
                text += "core.sorvane.Denoise(src%s).set_output()\n" % (", " + args if args else "")
                got = run(["vspipe", write(os.path.join(work, "planes.vpy"), text), "-"]).stdout
                bad = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b), min(len(got), len(want)))
                check(got == want, "%s %dx%d Denoise(%s), num_threads %d: Y the engine's, chroma %s%s" % (
                    fmt, w, h, args, threads, "grey" if settings[4] else "the source's",
                    "" if got == want else " (%d bytes of %d, the first wrong at %d)" % (len(got), len(want), bad)))


TAKES = "takes constant-format GRAY and YUV clips"
REFUSALS = [
    ("float YUV", "core.std.BlankClip(format=vs.YUV444PS, width=64, height=48)",
     [TAKES, "given a YUV444PS clip", "core.resize.Point(clip, format=vs.YUV444P16)"]),
    ("half-float grey", "core.std.BlankClip(format=vs.GRAYH, width=64, height=48)",
     ["given a GRAYH clip", "core.resize.Point(clip, format=vs.GRAY16)"]),
    ("RGB48", "core.std.BlankClip(format=vs.RGB48, width=64, height=48)",
     ["given an RGB48 clip", "core.resize.Point(clip, format=vs.RGB24)", 'format=vs.YUV444P16, matrix_s="170m"']),
    ("float RGB", "core.std.BlankClip(format=vs.RGBS, width=1280, height=48)",
     ["given an RGBS clip", 'matrix_s="709"']),
    ("variable size", "core.std.Splice([core.std.BlankClip(format=vs.RGB24, width=64, height=48), "
                      "core.std.BlankClip(format=vs.RGB24, width=32, height=48)], mismatch=True)",
     ["given an RGB24 clip of variable size", "core.resize.Bicubic(clip, width="]),
    ("variable format", "core.std.Splice([core.std.BlankClip(format=vs.YUV420P8, width=64, height=48), "
                        "core.std.BlankClip(format=vs.RGB24, width=64, height=48)], mismatch=True)"
                        ".std.SetFrameProps(_Matrix=9)",
     ["given a clip of variable format", 'core.resize.Bicubic(clip, format=vs.YUV420P8, matrix_s="2020ncl")']),
]

# VapourSynth's Python layer passes int() of what a script gives for an int
# argument: 1.5 arrives as 1, so a non-integer that reaches the plug-in is one
# int() refuses, or a list.
BAD_ARGS = [
    ("f1='strong'", "src, f1='strong'", ["f1='strong'", "invalid literal"]),
    ("sharp=[2, 3]", "src, sharp=[2, 3]", ["sharp", "more than one value"]),
    ("f2=2**31", "src, f2=2**31", ["f2=2147483648", "32 bits"]),
    ("show_noise=-2**31-1", "src, show_noise=-2**31-1", ["show_noise=-2147483649", "32 bits"]),
]


def test_refusals(plugin, work):
    for what, clip, words in REFUSALS:
        text = "import vapoursynth as vs\ncore = vs.core\ncore.std.LoadPlugin(%r)\n" % plugin
        text += "core.sorvane.Denoise(%s).set_output()\n" % clip
        p = run(["vspipe", "--info", write(os.path.join(work, "refuse.vpy"), text), "-"], quiet=True)
        err = p.stderr.decode(errors="replace")
        missing = [w for w in words if w not in err]
        check(p.returncode != 0 and not missing, "a %s clip is refused with a message%s" % (
            what, "" if not missing else " (lacking %s in: %s)" % (missing, err.strip()[-400:])))
    for what, args, words in BAD_ARGS:
        text = "import vapoursynth as vs\ncore = vs.core\ncore.std.LoadPlugin(%r)\n" % plugin
        text += "src = core.std.BlankClip(format=vs.RGB24, width=8, height=8)\n"
        text += "core.sorvane.Denoise(%s).set_output()\n" % args
        p = run(["vspipe", "--info", write(os.path.join(work, "refuse.vpy"), text), "-"], quiet=True)
        err = p.stderr.decode(errors="replace")
        missing = [w for w in words if w not in err]
        check(p.returncode != 0 and not missing, "Denoise(%s) is refused, naming the argument%s" % (
            what, "" if not missing else " (lacking %s in: %s)" % (missing, err.strip()[-400:])))


# Registration, properties and lifetime, asserted inside the script: vspipe
# fails when an assertion does.
INSIDE = """
import gc
import os
import sys
import threading
import vapoursynth as vs
core = vs.core
core.num_threads = 4
core.std.LoadPlugin({plugin!r})
sig = core.sorvane.Denoise.signature
assert sig == "clip:vnode;f1:int:opt;f2:int:opt;sharp:int:opt;interlace:int:opt;show_noise:int:opt;", sig

src = core.std.BlankClip(format=vs.RGB24, width=40, height=30, length=3, color=[90, 120, 200])
src = core.std.SetFrameProps(src, Sorv_Tag=42, Sorv_Name="kept", _Matrix=0, _FieldBased=1)
out = core.sorvane.Denoise(src)
for n in range(3):
    f, g = src.get_frame(n), out.get_frame(n)
    assert dict(f.props) == dict(g.props), (dict(f.props), dict(g.props))
    assert g.props["Sorv_Tag"] == 42, dict(g.props)
assert out.format.id == vs.RGB24 and out.num_frames == 3 and (out.width, out.height) == (40, 30)

def rss_kb():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * (os.sysconf("SC_PAGE_SIZE") // 1024)

big = core.std.BlankClip(format=vs.RGB24, width=640, height=360, length=8)
def render(clip):
    for j in range(4):
        clip.get_frame(j)

def churn(rounds):
    for i in range(rounds):
        # Several clips rendering at once on threads that hold the only
        # reference to them; each is freed as its thread finishes.
        threads = [threading.Thread(target=render, args=(core.sorvane.Denoise(big, f1=60 + k),)) for k in range(4)]
        for t in threads:
            t.start()
        del t
        for t in threads:
            t.join()
        del threads
        gc.collect()

churn(10)
before = rss_kb()
churn(60)
after = rss_kb()
# 240 clips of 640x360: a filter's buffers alone are over 1 MB each.
assert after - before < 40 * 1024, (before, after)
print("resident %d kB after 40 clips, %d kB after 280" % (before, after), file=sys.stderr)
src.set_output()
"""


def test_inside(plugin, work):
    script = write(os.path.join(work, "inside.vpy"), INSIDE.format(plugin=plugin))
    p = run(["vspipe", "--info", script, "-"])
    err = p.stderr.decode(errors="replace")
    check(p.returncode == 0, "the signature is the settings table's; frame properties survive; "
          "240 clips made and freed keep memory flat (%s)" % (err.strip().splitlines() or ["?"])[-1])


README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")


def test_readme_script(plugin, work):
    """The README's script (the python block opening with its file name) and the command line after it, as
    written, on a short video: VapourSynth loads the plug-in from its folder, as an installed one."""
    with open(README, encoding="utf-8") as f:
        m = re.search(r"```python\n# (\S+\.vpy)\n(.*?)```\s*```sh[^\n]*\n(.*?)```", f.read(), re.S)
    if not check(m is not None, "the README has a script and a command line that runs it"):
        return
    name, script, line = m.group(1), m.group(2), m.group(3).strip()
    where = os.path.join(work, "readme")
    shutil.rmtree(where, ignore_errors=True)
    os.makedirs(os.path.join(where, "config", "vapoursynth"))
    write(os.path.join(where, "config", "vapoursynth", "vapoursynth.conf"),
          "UserPluginDir=%s\nAutoloadSystemPluginDir=false\n" % os.path.dirname(plugin))
    write(os.path.join(where, name), script)
    run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=0.4,noise=alls=20:allf=t",
         "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", os.path.join(where, "in.mp4")])
    env = dict(VS_ENV, XDG_CONFIG_HOME=os.path.join(where, "config"))
    p = subprocess.run(["bash", "-o", "pipefail", "-c", line], cwd=where, env=env, capture_output=True)
    frames = run(["ffprobe", "-v", "error", "-count_frames", "-show_entries", "stream=nb_read_frames", "-of",
                  "csv=p=0", os.path.join(where, "out.mkv")], quiet=True).stdout.strip()
    check(p.returncode == 0 and frames == b"10", "the README's %s and `%s` make out.mkv of 10 frames%s" % (
        name, line, "" if p.returncode == 0 else " (%s; its source plug-in comes with tools/install-deps.sh "
        "vapoursynth-source)" % p.stderr.decode(errors="replace").strip()[-400:]))


def main():
    plugin, sorv, engine_io, work = (os.path.abspath(a) for a in sys.argv[1:5])
    if shutil.which("vspipe") is None:
        print("FAIL: vspipe not found: run tools/build-vapoursynth.sh")
        return 1
    os.makedirs(work, exist_ok=True)
    no_autoload(work)
    test_same_bytes(plugin, sorv, work)
    test_planes(plugin, engine_io, work)
    test_refusals(plugin, work)
    test_inside(plugin, work)
    test_readme_script(plugin, work)
    return finish("vapoursynth")


if __name__ == "__main__":
    sys.exit(main())
