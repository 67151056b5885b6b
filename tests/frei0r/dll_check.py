#!/usr/bin/env python3
"""Reads the built sorvane.dll as a PE file: a 64-bit DLL exporting exactly the
frei0r entry points, undecorated, and importing Windows system DLLs only.

Usage: dll_check.py sorvane.dll   (prints one line per check; exit 1 on a failure)
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "win"))
from pe_check import SYSTEM_DLLS, Pe  # noqa: E402

EXPORTS = {"f0r_init", "f0r_deinit", "f0r_get_plugin_info", "f0r_get_param_info", "f0r_construct", "f0r_destruct",
           "f0r_set_param_value", "f0r_get_param_value", "f0r_update"}


def main():
    failures = 0

    def check(ok, what):
        nonlocal failures
        print("%s: sorvane.dll %s" % ("ok" if ok else "FAIL", what))
        failures += 0 if ok else 1

    with open(sys.argv[1], "rb") as f:
        pe = Pe(f.read())
    check(pe.machine == 0x8664 and pe.magic == 0x20B, "is x86_64 (machine 0x%x, magic 0x%x)" % (pe.machine, pe.magic))
    check(pe.characteristics & 0x2000 != 0, "DLL flag set")
    nfuncs, names = pe.exports()
    check(nfuncs == len(EXPORTS) and set(names) == EXPORTS and len(names) == len(EXPORTS),
          "exports exactly the frei0r entry points %s" % sorted(names))
    dlls = pe.imports()
    bad = [d for d in dlls if d.lower() not in SYSTEM_DLLS]
    check(dlls and not bad, "imports only system DLLs %s" % dlls)
    check(pe.dirs[13][0] == 0, "no delay-load imports")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
