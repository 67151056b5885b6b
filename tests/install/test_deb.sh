#!/bin/sh
# The Debian package: its control fields and contents, lintian, then (as root)
# dpkg -i: man finds the page, sorv gives the build tree's bytes, ffmpeg finds
# the frei0r plug-in with no FREI0R_PATH, vspipe loads the VapourSynth
# plug-in, AviSynth+ loads its plug-in; then dpkg -r leaves none of its files.
# Usage: test_deb.sh DEB PACKAGE_BUILD_DIR BUILD_DIR (from the top of the work tree)
set -eu
deb=$1 pkg_build=$2 build=$3
. "$(dirname "$0")/lib.sh"
tmp=$(mktemp -d)
installed=
cleanup() {
    [ -z "$installed" ] || dpkg -r sorvane >/dev/null 2>&1 || true
    rm -rf "$tmp"
}
trap cleanup EXIT

dpkg-deb -I "$deb"
# Nothing to run on install or removal: no library for other programs, so no
# ldconfig, and without a postrm dpkg keeps no trace after a removal.
scripts=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -vx -e '' -e control -e md5sums || true)
[ -z "$scripts" ] || fail "the package has maintainer scripts or other control files: $scripts"
dpkg-deb -c "$deb" | tee "$tmp/contents"
field() { dpkg-deb -f "$deb" "$1"; }
version=$("$build/cli/sorv" --version | sed -n '1s/^sorv //p')
[ "$(field Package)" = sorvane ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), sorv --version says $version"
[ "$(field Section)" = video ] || fail "Section: $(field Section)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
# Found by dpkg-shlibdeps: versioned, and FFmpeg's libraries among them.
field Depends | grep -q 'libc6 (>= ' || fail "Depends: $(field Depends)"
field Depends | grep -q 'libavcodec' || fail "Depends has no libavcodec: $(field Depends)"

awk '$2 != "root/root" { print; bad = 1 } END { exit bad }' "$tmp/contents" || fail "files not owned by root"
files=$(awk '$1 !~ /^d/ { sub(/^\.\//, "/", $6); print $6 }' "$tmp/contents" | sort)
expected=$(rule_files "$pkg_build" "$tmp/rules" | sed 's|^|/usr/|')
[ "$files" = "$expected" ] || fail "package files:
$files
expected:
$expected"
dpkg-deb -x "$deb" "$tmp/root"
readelf -S "$tmp/root/usr/bin/sorv" | grep -q '\.symtab' && fail "usr/bin/sorv is not stripped"
# gzip -9n: maximum compression flag, no time stamp.
[ "$(od -An -tx1 -j4 -N5 "$tmp/root/usr/share/man/man1/sorv.1.gz" | tr -d ' ')" = 0000000002 ] ||
    fail "the man page is not gzip -9n"
say "control fields and $(echo "$files" | wc -l) files as expected"

lintian_status=0
lintian --display-info --fail-on error,warning "$deb" >"$tmp/lintian" 2>&1 || lintian_status=$?
grep -v '^running with root privileges' "$tmp/lintian" || true
[ "$lintian_status" = 0 ] || fail "lintian found errors or warnings (status $lintian_status)"
say "lintian: no errors, no warnings"

if [ "$(id -u)" != 0 ]; then
    say "dpkg -i and dpkg -r skipped: they need root"
    exit 0
fi

# Minimal images tell dpkg to leave out manual pages and documents
# (path-exclude in /etc/dpkg/dpkg.cfg.d/): include this package's again.
include=
if grep -qs '^path-exclude' /etc/dpkg/dpkg.cfg.d/*; then
    say "this machine's dpkg leaves out some paths; including the package's own:"
    grep -s '^path-exclude' /etc/dpkg/dpkg.cfg.d/* | sed 's/^/  /'
    include="--path-include=/usr/share/man/man1/sorv.1.gz --path-include=/usr/share/doc/sorvane/*"
fi
installed=yes
# shellcheck disable=SC2086
dpkg $include -i "$deb"

page=$(man -w sorv) || fail "man -w sorv found no page"
[ "$page" = /usr/share/man/man1/sorv.1.gz ] || fail "man -w sorv gave $page"
say "man -w sorv: $page"
[ "$(/usr/bin/sorv --version | head -n 1)" = "sorv $version" ] || fail "/usr/bin/sorv --version"
make_picture "$tmp/noisy.png"
same_as_build_tree /usr/bin/sorv "$build/cli/sorv" "$tmp/noisy.png" "$tmp"
say "/usr/bin/sorv filters a picture to the build tree's bytes"
if echo "$expected" | grep -qx /usr/lib/frei0r-1/sorvane.so; then
    ffmpeg_loads_plugin /usr/lib/frei0r-1/sorvane.so -u FREI0R_PATH HOME="$tmp"
    say "ffmpeg loads /usr/lib/frei0r-1/sorvane.so with no FREI0R_PATH"
    if command -v melt >/dev/null; then
        env -u FREI0R_PATH HOME="$tmp" melt -query filter=frei0r.sorvane 2>/dev/null |
            grep -q '^identifier: frei0r.sorvane' || fail "melt does not find frei0r.sorvane"
        say "melt finds frei0r.sorvane with no FREI0R_PATH"
    fi
fi
if echo "$expected" | grep -qx /usr/lib/vapoursynth/libsorvane.so; then
    vspipe_loads_plugin /usr/lib/vapoursynth/libsorvane.so
    say "vspipe loads and runs /usr/lib/vapoursynth/libsorvane.so"
fi
if echo "$expected" | grep -qx /usr/lib/avisynth/libsorvane.so; then
    avs_loads_plugin "$build" /usr/lib/avisynth/libsorvane.so
    say "AviSynth+ loads and runs /usr/lib/avisynth/libsorvane.so"
fi

dpkg -r sorvane
installed=
status=$(dpkg-query -W -f='${db:Status-Abbrev}' sorvane 2>/dev/null || true)
# Not even the configuration-files state (rc): dpkg has forgotten the package.
case "$status" in "" | un*) ;; *) fail "after dpkg -r, dpkg knows sorvane as '$status'" ;; esac
for f in $files /usr/share/doc/sorvane; do
    [ ! -e "$f" ] || fail "dpkg -r left $f"
done
say "dpkg -r removed every file of the package"
