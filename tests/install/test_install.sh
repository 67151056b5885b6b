#!/bin/sh
# make install and make uninstall for real, into a temporary prefix: exactly
# the files the build's install() rules name, a sorv there that gives the build
# tree's bytes, ffmpeg finding the frei0r plug-in through FREI0R_PATH, vspipe
# loading the VapourSynth plug-in, AviSynth+ loading its plug-in, and an
# uninstall that removes what was installed and nothing else.
# Usage: test_install.sh BUILD_DIR (from the top of the work tree)
set -eu
build=$1
. "$(dirname "$0")/lib.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
expected=$(rule_files "$build" "$tmp/rules")
for f in bin/sorv share/man/man1/sorv.1.gz share/doc/sorvane/copyright; do
    echo "$expected" | grep -qx "$f" || fail "the install rules do not name $f"
done

prefix=$tmp/prefix
mkdir -p "$prefix/share/doc/other"
echo keep >"$prefix/share/doc/other/keep.txt"
make -s --no-print-directory install BUILD="$build" PREFIX="$prefix" INSTALL_RECORD="$tmp/record" >"$tmp/install.log" ||
    { cat "$tmp/install.log" >&2; fail "make install PREFIX=$prefix"; }
found=$(cd "$prefix" && find . ! -type d | sed 's|^\./||' | grep -v '^share/doc/other/' | sort)
[ "$found" = "$expected" ] || fail "installed files:
$found
expected:
$expected"
say "make install PREFIX=$prefix: $(echo "$expected" | wc -l) files as expected"

[ "$("$prefix/bin/sorv" --version)" = "$("$build/cli/sorv" --version)" ] || fail "installed sorv --version differs"
"$prefix/bin/sorv" --version
make_picture "$tmp/noisy.png"
same_as_build_tree "$prefix/bin/sorv" "$build/cli/sorv" "$tmp/noisy.png" "$tmp"
say "the installed sorv filters a picture to the build tree's bytes"
page=$(MANPATH="$prefix/share/man" man -w sorv) || fail "man -w sorv with MANPATH=$prefix/share/man"
[ "$page" = "$prefix/share/man/man1/sorv.1.gz" ] || fail "man -w sorv gave $page"

if echo "$expected" | grep -qx lib/frei0r-1/sorvane.so; then
    ffmpeg_loads_plugin "$prefix/lib/frei0r-1/sorvane.so" FREI0R_PATH="$prefix/lib/frei0r-1" HOME="$tmp"
    say "ffmpeg loads the plug-in with FREI0R_PATH=$prefix/lib/frei0r-1"
fi
if echo "$expected" | grep -qx lib/vapoursynth/libsorvane.so; then
    vspipe_loads_plugin "$prefix/lib/vapoursynth/libsorvane.so"
    say "vspipe loads and runs $prefix/lib/vapoursynth/libsorvane.so"
fi
if echo "$expected" | grep -qx lib/avisynth/libsorvane.so; then
    avs_loads_plugin "$build" "$prefix/lib/avisynth/libsorvane.so"
    say "AviSynth+ loads and runs $prefix/lib/avisynth/libsorvane.so"
fi

make -s --no-print-directory uninstall INSTALL_RECORD="$tmp/record" >/dev/null
left=$(cd "$prefix" && find . -mindepth 1 | sort | tr '\n' ' ')
[ "$left" = "./share ./share/doc ./share/doc/other ./share/doc/other/keep.txt " ] ||
    fail "after make uninstall, the prefix holds: $left"
say "make uninstall removed what it installed, and only that"

# DESTDIR: the same files under DESTDIR/PREFIX, for staging.
make -s --no-print-directory install BUILD="$build" DESTDIR="$tmp/stage" PREFIX=/opt/sorvane \
    INSTALL_RECORD="$tmp/record2" >/dev/null
found=$(cd "$tmp/stage/opt/sorvane" && find . ! -type d | sed 's|^\./||' | sort)
[ "$found" = "$expected" ] || fail "with DESTDIR, installed files: $found"
say "make install DESTDIR=... PREFIX=/opt/sorvane: the same files under DESTDIR"
# Its uninstall takes the staged files, and the folders the install created up to the
# prefix and above it; a real install at the same prefix stays.
mkdir -p "$tmp/real/bin"
echo keep >"$tmp/real/bin/sorv"
make -s --no-print-directory install BUILD="$build" DESTDIR="$tmp/stage3" PREFIX="$tmp/real" \
    INSTALL_RECORD="$tmp/record3" >/dev/null
make -s --no-print-directory uninstall INSTALL_RECORD="$tmp/record3" >/dev/null
[ ! -e "$tmp/stage3" ] || fail "after make uninstall, $tmp/stage3 (made by the install) holds: $(find "$tmp/stage3")"
[ "$(cat "$tmp/real/bin/sorv")" = keep ] || fail "make uninstall of a DESTDIR install removed $tmp/real/bin/sorv"
say "make uninstall after DESTDIR=...: the staged files and the folders made for them, nothing else"
