#!/usr/bin/env python3
"""Reads a built sorvane.dll as a PE file: a 64-bit DLL exporting exactly the
entry points of its host's plug-in interface (frei0r's, or with --vapoursynth
VapourSynth's, with --avisynth AviSynth+'s), undecorated, and importing
Windows system DLLs only.

Usage: dll_check.py [--vapoursynth | --avisynth] sorvane.dll   (prints one line per check; exit 1 on a failure)
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "win"))
from pe_check import SYSTEM_DLLS, Pe  # noqa: E402

EXPORTS = {"f0r_init", "f0r_deinit", "f0r_get_plugin_info", "f0r_get_param_info", "f0r_construct", "f0r_destruct",
           "f0r_set_param_value", "f0r_get_param_value", "f0r_update"}
VAPOURSYNTH_EXPORTS = {"VapourSynthPluginInit2"}
AVISYNTH_EXPORTS = {"AvisynthPluginInit3"}


def main():
    failures = 0
    args = sys.argv[1:]
    kind, exports = "frei0r", EXPORTS
    if args[:1] == ["--vapoursynth"]:
        kind, exports, args = "VapourSynth", VAPOURSYNTH_EXPORTS, args[1:]
    elif args[:1] == ["--avisynth"]:
        kind, exports, args = "AviSynth+", AVISYNTH_EXPORTS, args[1:]

    def check(ok, what):
        nonlocal failures
        print("%s: %s sorvane.dll %s" % ("ok" if ok else "FAIL", kind, what))
        failures += 0 if ok else 1

    with open(args[0], "rb") as f:
        pe = Pe(f.read())
    check(pe.machine == 0x8664 and pe.magic == 0x20B, "is x86_64 (machine 0x%x, magic 0x%x)" % (pe.machine, pe.magic))
    check(pe.characteristics & 0x2000 != 0, "DLL flag set")
    nfuncs, names = pe.exports()
    check(nfuncs == len(exports) and set(names) == exports and len(names) == len(exports),
          "exports exactly the %s entry points %s" % (kind, sorted(names)))
    dlls = pe.imports()
    bad = [d for d in dlls if d.lower() not in SYSTEM_DLLS]
    check(dlls and not bad, "imports only system DLLs %s" % dlls)
    check(pe.dirs[13][0] == 0, "no delay-load imports")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
