#!/usr/bin/env python3
"""Runs the Windows module's test suites: PE checks of both built modules,
then the test host against each module for real (64-bit under wine64, 32-bit
under 32-bit wine in qemu-i386), console and dialog runs, with frames compared
with the native engine's hashes; and the 64-bit frei0r plug-in under our
frei0r host in wine64, checked against the engine built into that host. Saves
the dialog screenshots as PNG files in the output folder. Prints one line per
check and a closing "win: N passed, M failed"; exits 1 on any failure.

Usage: run_win_tests.py NATIVE_BUILD WIN32_BUILD WIN64_BUILD OUT_DIR
"""
import os
import shutil
import struct
import subprocess
import sys
import time
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RUNNER = os.path.join(ROOT, "tools", "win32-run.sh")
PE_CHECK = os.path.join(ROOT, "tests", "win", "pe_check.py")
DLL_CHECK = os.path.join(ROOT, "tests", "frei0r", "dll_check.py")


def bmp_to_png(bmp_path, png_path):
    """A 24-bit bottom-up BMP (as the test host writes it) to an RGB PNG."""
    with open(bmp_path, "rb") as f:
        data = f.read()
    off = struct.unpack_from("<I", data, 10)[0]
    w, h, _, bpp = struct.unpack_from("<iiHH", data, 18)
    if bpp != 24 or h <= 0:
        raise ValueError("unexpected BMP format")
    stride = (w * 3 + 3) & ~3
    rows = []
    for y in range(h - 1, -1, -1):
        row = data[off + y * stride: off + y * stride + 3 * w]
        rgb = bytearray(3 * w)
        rgb[0::3], rgb[1::3], rgb[2::3] = row[2::3], row[1::3], row[0::3]
        rows.append(b"\0" + bytes(rgb))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b"")
    with open(png_path, "wb") as f:
        f.write(png)


class Suite:
    def __init__(self):
        self.passed = self.failed = 0

    def step(self, name, cmd, cwd=None, env=None):
        """Runs one test program; counts its ok/FAIL lines; a crash or a bad exit is a failure."""
        t0 = time.monotonic()
        proc = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              errors="replace", env=dict(os.environ, **(env or {})))
        passed = failed = 0
        for line in proc.stdout.splitlines():
            line = line.rstrip("\r")
            if line.startswith("ok: "):
                passed += 1
            elif line.startswith("FAIL: "):
                failed += 1
                print("%s: %s" % (name, line))
            elif line.startswith("soak: "):
                print(line)  # the figures of the soak run
        if proc.returncode != 0 and failed == 0:
            failed = 1
            print("FAIL: %s exited with %d" % (name, proc.returncode))
            sys.stdout.write(proc.stdout[-3000:])
        if proc.returncode != 0 or failed:
            stderr = [l for l in proc.stderr.splitlines() if "X connection to" not in l]
            if stderr:
                print("%s stderr:\n  %s" % (name, "\n  ".join(stderr[-20:])))
        self.passed += passed
        self.failed += failed
        print("%-28s %3d passed, %d failed  (%.1f s)" % (name, passed, failed, time.monotonic() - t0))
        sys.stdout.flush()
        return proc


def stage(out, bits, build, expected):
    """The test host, the module and the expected hashes in one folder, as a host's plug-ins would sit."""
    d = os.path.join(out, "win%d" % bits)
    os.makedirs(d, exist_ok=True)
    shutil.copy2(os.path.join(build, "tests", "win", "sorv_testhost.exe"), d)
    shutil.copy2(os.path.join(build, "module", "sorv.vdf"), d)
    shutil.copy2(expected, d)
    return os.path.join(d, "sorv_testhost.exe")


def main():
    native, win32, win64, out = (os.path.abspath(a) for a in sys.argv[1:5])
    os.makedirs(out, exist_ok=True)
    t0 = time.monotonic()
    s = Suite()
    for bits, build in ((32, win32), (64, win64)):
        s.step("pe%d checks" % bits, [sys.executable, PE_CHECK, str(bits), os.path.join(build, "module", "sorv.vdf")])
    frei0r_dll = os.path.join(win64, "frei0r", "sorvane.dll")
    s.step("frei0r dll checks", [sys.executable, DLL_CHECK, frei0r_dll])
    # The VapourSynth plug-in, wherever the build machine has the SDK to build it.
    vs_dll = os.path.join(win64, "vapoursynth", "sorvane.dll")
    if os.path.isfile(vs_dll) or subprocess.run(["pkg-config", "--exists", "vapoursynth"]).returncode == 0:
        s.step("VapourSynth dll checks", [sys.executable, DLL_CHECK, "--vapoursynth", vs_dll])
    avs_dll = os.path.join(win64, "avisynth", "sorvane.dll")
    if os.path.isfile(avs_dll) or subprocess.run(["pkg-config", "--exists", "avisynth"]).returncode == 0:
        s.step("AviSynth+ dll checks", [sys.executable, DLL_CHECK, "--avisynth", avs_dll])

    expected = os.path.join(out, "expected.txt")
    with open(expected, "w") as f:
        subprocess.run([os.path.join(native, "tests", "win", "win_expected")], stdout=f, check=True)
    exe32 = stage(out, 32, win32, expected)
    exe64 = stage(out, 64, win64, expected)

    # A hung dialog or program must not hold CI: each run gets three minutes.
    os.environ.setdefault("W32RUN_TIMEOUT", "180")
    subprocess.run([RUNNER, "--setup"], check=True)
    s.step("module, 64-bit wine", [RUNNER, "--64", exe64, "sorv.vdf", "--module", "expected.txt"])
    s.step("soak, 64-bit wine", [RUNNER, "--64", exe64, "sorv.vdf", "--soak", "3000"])
    frei0r_dir = os.path.join(out, "frei0r64")
    os.makedirs(frei0r_dir, exist_ok=True)
    shutil.copy2(os.path.join(win64, "tests", "frei0r", "frei0r_host.exe"), frei0r_dir)
    shutil.copy2(frei0r_dll, frei0r_dir)
    s.step("frei0r, 64-bit wine", [RUNNER, "--64", os.path.join(frei0r_dir, "frei0r_host.exe"), "sorvane.dll"])
    # Several threads at once are not safe under the 32-bit emulation: frames run on one.
    s.step("module, 32-bit wine", [RUNNER, exe32, "sorv.vdf", "--module", "expected.txt", "--single-thread"])
    # The classic host on a processor without AVX2: the emulated CPU model decides what the
    # module's kernel chooser sees, so this run takes the SSE2 kernels.
    s.step("module, 32-bit, SSE2 CPU", [RUNNER, exe32, "sorv.vdf", "--module", "expected.txt", "--single-thread"],
           env={"QEMU_CPU": "Nehalem"})
    for bits, exe, flags in ((64, exe64, ["--gui", "--64"]), (32, exe32, ["--gui"])):
        bmp = os.path.join(os.path.dirname(exe), "dialog.bmp")
        if os.path.exists(bmp):
            os.remove(bmp)
        s.step("dialog, %d-bit wine" % bits, [RUNNER] + flags + [exe, "sorv.vdf", "--dialog", "dialog.bmp"])
        if os.path.exists(bmp):
            png = os.path.join(out, "dialog-%d.png" % bits)
            bmp_to_png(bmp, png)
            print("screenshot: %s" % png)

    print("win tests: %.1f s" % (time.monotonic() - t0))
    print("win: %d passed, %d failed" % (s.passed, s.failed))
    return 1 if s.failed or not s.passed else 0


if __name__ == "__main__":
    sys.exit(main())
