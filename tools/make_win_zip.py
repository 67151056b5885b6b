#!/usr/bin/env python3
"""make release-win: the Windows files in one zip that is the same bytes every
time it is made from the same files (sorted entries, fixed dates and modes).

Usage: make_win_zip.py OUTPUT.zip (run from the top of the work tree, after make win)."""
import os
import subprocess
import sys
import time
import zipfile

# Name in the zip, file in the tree, whether it must exist.
CONTENTS = [
    ("plugins32/sorv.vdf", "release/plugins32/sorv.vdf", True),
    ("plugins64/sorv.vdf", "release/plugins64/sorv.vdf", True),
    ("frei0r-1/sorvane.dll", "build-win64/frei0r/sorvane.dll", False),
    ("vapoursynth64/sorvane.dll", "build-win64/vapoursynth/sorvane.dll", False),
    ("avisynth64/sorvane.dll", "build-win64/avisynth/sorvane.dll", False),
    ("INSTALL.txt", "release/INSTALL.txt", True),
    ("licenses/sorvane.txt", "docs/licenses/sorvane.txt", True),
    ("licenses/mingw-w64.txt", "docs/licenses/mingw-w64.txt", True),
]


def entries():
    """The (name in the zip, file) pairs to pack, sorted by name."""
    chosen = []
    for name, path, required in CONTENTS:
        if os.path.isfile(path):
            chosen.append((name, path))
        elif required:
            sys.exit(f"make_win_zip: {path} is missing (run make win first)")
    return sorted(chosen)


def stamp():
    """SOURCE_DATE_EPOCH, else the time of the last commit, else 1980-01-01."""
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    if not epoch:
        try:
            epoch = subprocess.run(["git", "log", "-1", "--format=%ct"], capture_output=True, text=True,
                                   check=True).stdout.strip()
        except (OSError, subprocess.CalledProcessError):
            epoch = ""
    t = time.gmtime(int(epoch)) if epoch else None
    if not t or t.tm_year < 1980:
        return (1980, 1, 1, 0, 0, 0)
    return t[:6]


def write_zip(output):
    date_time = stamp()
    partial = output + ".part"
    with zipfile.ZipFile(partial, "w") as z:
        for name, path in entries():
            info = zipfile.ZipInfo(name, date_time)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 3  # Unix, so that the mode below is read
            info.external_attr = 0o100644 << 16
            with open(path, "rb") as f:
                z.writestr(info, f.read(), compresslevel=9)
    os.replace(partial, output)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    write_zip(sys.argv[1])
    print(f"make_win_zip: wrote {sys.argv[1]}")
