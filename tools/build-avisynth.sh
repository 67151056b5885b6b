#!/bin/sh
# Makes an AviSynth+ SDK available for the plug-in and its tests.
# Usage: build-avisynth.sh [SOURCE_ARCHIVE] [PREFIX]
#
# Does nothing when pkg-config already finds one. Otherwise, when the source
# archive exists, builds its core (no external plug-ins) with cmake, installs
# it under PREFIX (default /usr/local) and runs ldconfig.
# Exits 0 in every case in which the build goes on without AviSynth+; prints
# why on stdout. Exits non-zero only when a build that was started fails.
set -eu

src=${1:-}
prefix=${2:-/usr/local}

if pkg-config --exists avisynth 2>/dev/null; then
    exit 0
fi
if PKG_CONFIG_PATH="$prefix/lib/pkgconfig${PKG_CONFIG_PATH:+:$PKG_CONFIG_PATH}" \
        pkg-config --exists avisynth 2>/dev/null; then
    exit 0
fi
if [ -z "$src" ] || [ ! -f "$src" ]; then
    echo "build-avisynth: no AviSynth+ SDK and no source archive (${src:-none given}); not building it"
    exit 0
fi
if [ "$(id -u)" != 0 ] && [ ! -w "$prefix" ]; then
    echo "build-avisynth: no AviSynth+ SDK; building it from $src needs write access to $prefix (run as root)" >&2
    exit 1
fi

here=$(cd "$(dirname "$0")" && pwd)
"$here/install-deps.sh" avisynth

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "build-avisynth: building $(basename "$src") into $prefix"
tar -xJf "$src" -C "$work"
dir=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)
(
    cmake -S "$dir" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DENABLE_PLUGINS=OFF \
        -DCMAKE_INSTALL_PREFIX="$prefix" >"$work/log" 2>&1
    cmake --build "$work/build" -j"$(nproc)" >>"$work/log" 2>&1
    cmake --install "$work/build" >>"$work/log" 2>&1
) || { tail -n 40 "$work/log" >&2; echo "build-avisynth: the build failed" >&2; exit 1; }

command -v ldconfig >/dev/null && ldconfig || true
echo "build-avisynth: installed $(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --modversion avisynth 2>/dev/null || echo '?') in $prefix"
