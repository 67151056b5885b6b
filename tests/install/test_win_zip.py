#!/usr/bin/env python3
"""The Windows zip: the expected entries, each the bytes of its file in the
tree with the right PE machine, and the same zip bytes when made again.

Usage: test_win_zip.py ZIP (from the top of the work tree, after make release-win)."""
import os
import struct
import subprocess
import sys
import tempfile
import zipfile

PE_I386, PE_AMD64 = 0x14C, 0x8664

# Name in the zip: (file in the tree, PE machine or None).
EXPECTED = {
    "INSTALL.txt": ("release/INSTALL.txt", None),
    "licenses/mingw-w64.txt": ("docs/licenses/mingw-w64.txt", None),
    "licenses/sorvane.txt": ("docs/licenses/sorvane.txt", None),
    "plugins32/sorv.vdf": ("release/plugins32/sorv.vdf", PE_I386),
    "plugins64/sorv.vdf": ("release/plugins64/sorv.vdf", PE_AMD64),
}
# Once the frei0r plug-in is in the tree, its 64-bit DLL belongs in the zip.
if os.path.isfile("frei0r/CMakeLists.txt"):
    EXPECTED["frei0r-1/sorvane.dll"] = ("build-win64/frei0r/sorvane.dll", PE_AMD64)
# The VapourSynth plug-in is built wherever the build machine has the SDK.
if os.path.isfile("vapoursynth/CMakeLists.txt") and \
        subprocess.run(["pkg-config", "--exists", "vapoursynth"]).returncode == 0:
    EXPECTED["vapoursynth64/sorvane.dll"] = ("build-win64/vapoursynth/sorvane.dll", PE_AMD64)
# The AviSynth+ plug-in likewise.
if os.path.isfile("avisynth/CMakeLists.txt") and \
        subprocess.run(["pkg-config", "--exists", "avisynth"]).returncode == 0:
    EXPECTED["avisynth64/sorvane.dll"] = ("build-win64/avisynth/sorvane.dll", PE_AMD64)

failures = []


def check(ok, message):
    if not ok:
        failures.append(message)
        print("FAIL:", message)


def pe_machine(data):
    if data[:2] != b"MZ" or len(data) < 0x40:
        return None
    at = struct.unpack_from("<I", data, 0x3C)[0]
    if data[at:at + 4] != b"PE\0\0":
        return None
    return struct.unpack_from("<H", data, at + 4)[0]


def main():
    zip_path = sys.argv[1]
    with zipfile.ZipFile(zip_path) as z:
        infos = z.infolist()
        print(f"{zip_path}: {os.path.getsize(zip_path)} bytes")
        for i in infos:
            print(f"  {i.file_size:>9} {i.compress_size:>9}  {'%04d-%02d-%02d %02d:%02d:%02d' % i.date_time}  "
                  f"{i.external_attr >> 16:o}  {i.filename}")
        names = [i.filename for i in infos]
        check(names == sorted(EXPECTED), f"entries {names}, expected {sorted(EXPECTED)}")
        check(len({i.date_time for i in infos}) == 1, "entries carry different dates")
        check(all(i.external_attr >> 16 == 0o100644 for i in infos), "an entry's mode is not 0644")
        for name, (path, machine) in sorted(EXPECTED.items()):
            if name not in names:
                continue
            data = z.read(name)
            check(os.path.isfile(path) and data == open(path, "rb").read(), f"{name} differs from {path}")
            if name == "INSTALL.txt":
                # The notes name the release the zip is named for (sorvane-VERSION-windows.zip).
                version = os.path.basename(zip_path).split("-")[1]
                check(f"Sorvane {version} MT".encode() in data, f"INSTALL.txt does not name Sorvane {version} MT")
            if machine is not None:
                check(pe_machine(data) == machine, f"{name}: PE machine {pe_machine(data)!r}, expected {machine:#x}")

    # Made twice more, a second apart: the same bytes as the zip under test.
    with tempfile.TemporaryDirectory() as tmp:
        again = []
        for n in range(2):
            out = os.path.join(tmp, f"again{n}.zip")
            subprocess.run([sys.executable, "tools/make_win_zip.py", out], check=True, stdout=subprocess.DEVNULL)
            again.append(open(out, "rb").read())
            os.utime("release/INSTALL.txt")  # a newer file time must not show in the zip
        original = open(zip_path, "rb").read()
        check(again[0] == again[1] == original, "making the zip again gave different bytes")

    if failures:
        sys.exit(f"test_win_zip: {len(failures)} failed")
    print(f"test_win_zip: {len(names)} entries as expected, the same bytes when made again")


if __name__ == "__main__":
    main()
