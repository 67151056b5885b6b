#!/usr/bin/env python3
"""Reads a built sorv.vdf as a PE file and checks what a host and a user's
machine rely on: machine type, DLL flag, exactly the two undecorated exports,
imports from Windows system DLLs only, the asInvoker manifest, and dialog
template 1000 field by field.

Usage: pe_check.py {32|64} sorv.vdf   (prints one line per check; exit 1 on a failure)
"""
import struct
import sys
import xml.etree.ElementTree as ET

SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "msvcrt.dll", "advapi32.dll", "ntdll.dll",
               "comctl32.dll", "shell32.dll", "ole32.dll"}
EXPORTS = {"VirtualdubFilterModuleInit2", "VirtualdubFilterModuleDeinit"}
RT_DIALOG, RT_MANIFEST = 5, 24
LANG_RUSSIAN_DEFAULT = 1049

WS_CHILD_VISIBLE = 0x50000000
BUTTON, STATIC = 0x0080, 0x0082
TRACKBAR = "msctls_trackbar32"
# Template 1000's controls: id, class, caption, full style, x, y, cx, cy.
CONTROLS = [
    (1001, TRACKBAR, "", 0x50000105, 74, 12, 102, 21),
    (1002, BUTTON, "Frequency", 0x50000007, 8, 3, 178, 63),
    (1003, BUTTON, "", 0x50000007, 8, 97, 178, 25),
    (1004, BUTTON, "Show preview", 0x50010000, 8, 155, 58, 17),
    (1005, BUTTON, "Ok", 0x50010000, 88, 155, 44, 17),
    (1006, BUTTON, "Cancel", 0x50010000, 142, 155, 44, 17),
    (1007, BUTTON, "Show noise", 0x50010003, 18, 107, 50, 11),
    (1008, BUTTON, "Disable", 0x50010003, 122, 107, 36, 11),
    (1009, STATIC, "Level  f1", 0x50000000, 22, 20, 38, 11),
    (1010, BUTTON, "Multithreading", 0x50010003, 122, 132, 58, 13),
    (1011, STATIC, "1", 0x50000201, 58, 132, 14, 13),
    (1012, BUTTON, "", 0x50000007, 8, 123, 178, 25),
    (1013, STATIC, "Threads  - ", 0x50000000, 22, 134, 34, 13),
    (1014, TRACKBAR, "", 0x50000105, 74, 38, 102, 19),
    (1015, BUTTON, "", 0x50000007, 8, 68, 178, 28),
    (1016, TRACKBAR, "", 0x50000105, 74, 73, 102, 19),
    (1017, BUTTON, "Interlace", 0x50010003, 72, 107, 48, 11),
    (1018, STATIC, "Sharp", 0x50000000, 22, 81, 24, 11),
    (1019, STATIC, "Level  f2", 0x50000000, 22, 46, 34, 11),
]


class Pe:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("no MZ header")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        (self.machine, nsec, self.time_stamp, _, _, opt_size, self.characteristics) = struct.unpack_from(
            "<HHIIIHH", data, pe + 4)
        opt = pe + 24
        self.magic = struct.unpack_from("<H", data, opt)[0]
        dd = opt + (96 if self.magic == 0x10B else 112)
        self.dirs = [struct.unpack_from("<II", data, dd + 8 * i) for i in range(16)]
        self.sections = []
        for i in range(nsec):
            s = opt + opt_size + 40 * i
            vsize, va, rsize, raw = struct.unpack_from("<IIII", data, s + 8)
            self.sections.append((va, max(vsize, rsize), raw))

    def off(self, rva):
        for va, size, raw in self.sections:
            if va <= rva < va + size:
                return raw + rva - va
        raise ValueError("RVA 0x%x outside every section" % rva)

    def u16(self, rva):
        return struct.unpack_from("<H", self.data, self.off(rva))[0]

    def u32(self, rva):
        return struct.unpack_from("<I", self.data, self.off(rva))[0]

    def cstr(self, rva):
        o = self.off(rva)
        return self.data[o:self.data.index(b"\0", o)].decode("ascii")

    def exports(self):
        rva, size = self.dirs[0]
        if not rva:
            return 0, []
        nfuncs, nnames = struct.unpack_from("<II", self.data, self.off(rva) + 20)
        names_rva = self.u32(rva + 32)
        return nfuncs, [self.cstr(self.u32(names_rva + 4 * i)) for i in range(nnames)]

    def imports(self):
        rva, _ = self.dirs[1]
        dlls = []
        while rva:
            name = self.u32(rva + 12)
            if not name:
                break
            dlls.append(self.cstr(name))
            rva += 20
        return dlls

    def resources(self):
        """Every resource as (type, name, language, bytes); ids are ints, names strings."""
        base, _ = self.dirs[2]
        out = []

        def entries(rva):
            named, ids = struct.unpack_from("<HH", self.data, self.off(rva) + 12)
            for i in range(named + ids):
                key, target = struct.unpack_from("<II", self.data, self.off(rva) + 16 + 8 * i)
                if key & 0x80000000:
                    o = self.off(base + (key & 0x7FFFFFFF))
                    n = struct.unpack_from("<H", self.data, o)[0]
                    key = self.data[o + 2:o + 2 + 2 * n].decode("utf-16-le")
                yield key, target

        for rtype, t in entries(base):
            for name, n in entries(base + (t & 0x7FFFFFFF)):
                for lang, leaf in entries(base + (n & 0x7FFFFFFF)):
                    drva, dsize = struct.unpack_from("<II", self.data, self.off(base + leaf))
                    o = self.off(drva)
                    out.append((rtype, name, lang, self.data[o:o + dsize]))
        return out


def parse_dialogex(t):
    """DLGTEMPLATEEX: the header as a dict and the items as tuples."""
    pos = 0

    def take(fmt):
        nonlocal pos
        v = struct.unpack_from("<" + fmt, t, pos)
        pos += struct.calcsize("<" + fmt)
        return v if len(v) > 1 else v[0]

    def sz_or_ord():
        nonlocal pos
        first = struct.unpack_from("<H", t, pos)[0]
        if first == 0xFFFF:
            pos += 4
            return struct.unpack_from("<H", t, pos - 2)[0]
        end = pos
        while struct.unpack_from("<H", t, end)[0]:
            end += 2
        s = t[pos:end].decode("utf-16-le")
        pos = end + 2
        return s

    def align4():
        nonlocal pos
        pos = (pos + 3) & ~3

    h = {}
    h["version"], h["signature"], h["help_id"], h["ex_style"], h["style"], h["count"] = take("HHIIIH")
    h["x"], h["y"], h["cx"], h["cy"] = take("hhhh")
    h["menu"] = sz_or_ord()
    h["class"] = sz_or_ord()
    h["caption"] = sz_or_ord()
    if h["style"] & 0x40:  # DS_SETFONT
        h["point"], h["weight"], h["italic"], h["charset"] = take("HHBB")
        h["typeface"] = sz_or_ord()
    items = []
    for _ in range(h["count"]):
        align4()
        help_id, ex_style, style = take("III")
        x, y, cx, cy = take("hhhh")
        cid = take("I")
        cls = sz_or_ord()
        caption = sz_or_ord()
        extra = take("H")
        pos += extra
        items.append((cid, cls, caption, style, x, y, cx, cy, help_id, ex_style, extra))
    return h, items


def main():
    bits, path = int(sys.argv[1]), sys.argv[2]
    failures = 0

    def check(ok, what):
        nonlocal failures
        print("%s: pe%d %s" % ("ok" if ok else "FAIL", bits, what))
        failures += 0 if ok else 1

    with open(path, "rb") as f:
        pe = Pe(f.read())
    check(pe.machine == (0x14C if bits == 32 else 0x8664), "machine type 0x%x" % pe.machine)
    check(pe.magic == (0x10B if bits == 32 else 0x20B), "optional header magic 0x%x" % pe.magic)
    check(pe.characteristics & 0x2000 != 0, "DLL flag set")
    check(pe.time_stamp == 0, "no link time in the header (the same sources give the same bytes)")
    nfuncs, names = pe.exports()
    check(nfuncs == 2 and set(names) == EXPORTS and len(names) == 2, "exports exactly %s" % sorted(names))
    dlls = pe.imports()
    bad = [d for d in dlls if d.lower() not in SYSTEM_DLLS]
    check(dlls and not bad, "imports only system DLLs %s" % dlls)
    check(pe.dirs[13][0] == 0, "no delay-load imports")

    res = pe.resources()
    manifests = [r for r in res if r[0] == RT_MANIFEST]
    level = None
    if len(manifests) == 1:
        root = ET.fromstring(manifests[0][3])
        for el in root.iter():
            if el.tag.endswith("requestedExecutionLevel"):
                level = (el.get("level"), el.get("uiAccess"))
    check(len(manifests) == 1 and manifests[0][1] == 2, "one manifest resource, id 2")
    check(level == ("asInvoker", "false"), "manifest asks for asInvoker, uiAccess false: %s" % (level,))

    dialogs = [r for r in res if r[0] == RT_DIALOG]
    check(len(dialogs) == 1 and dialogs[0][1] == 1000 and dialogs[0][2] == LANG_RUSSIAN_DEFAULT,
          "only dialog resource is 1000, language 1049: %s" % [(d[1], d[2]) for d in dialogs])
    if not dialogs:
        return 1
    h, items = parse_dialogex(dialogs[0][3])
    want = dict(version=1, signature=0xFFFF, help_id=0, ex_style=0, style=0x10CC0040, count=19, x=6, y=5,
                cx=194, cy=177, menu="", caption="SORV", point=8, weight=0, italic=0, charset=1,
                typeface="MS Sans Serif")
    for k, v in want.items():
        check(h.get(k) == v, "template %s = %r (have %r)" % (k, v, h.get(k)))
    check(h.get("class") in (0, ""), "template uses the default dialog class")
    check(len(items) == len(CONTROLS), "template has %d controls" % len(items))
    for n, (got, exp) in enumerate(zip(items, CONTROLS), 1):
        cid, cls, caption, style, x, y, cx, cy, help_id, ex_style, extra = got
        ok = (cid, cls, caption, style, x, y, cx, cy) == exp and help_id == 0 and ex_style == 0 and extra == 0
        check(ok, "control %d: %r" % (n, got[:8]) + ("" if ok else " expected %r" % (exp,)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
