#!/bin/sh
# Makes a VapourSynth SDK available for the plug-in and its tests.
# Usage: build-vapoursynth.sh [SOURCE_ARCHIVE] [PREFIX]
#
# Does nothing when pkg-config already finds one. Otherwise, when the source
# archive exists, builds it and installs it under PREFIX (default /usr/local),
# runs ldconfig and puts a .pth file in Python's site-packages so that
# `import vapoursynth` and vspipe's embedded Python find the module.
# Exits 0 in every case in which the build goes on without VapourSynth; prints
# why on stdout. Exits non-zero only when a build that was started fails.
set -eu

src=${1:-}
prefix=${2:-/usr/local}

if pkg-config --exists vapoursynth 2>/dev/null; then
    exit 0
fi
if PKG_CONFIG_PATH="$prefix/lib/pkgconfig${PKG_CONFIG_PATH:+:$PKG_CONFIG_PATH}" \
        pkg-config --exists vapoursynth 2>/dev/null; then
    exit 0
fi
if [ -z "$src" ] || [ ! -f "$src" ]; then
    echo "build-vapoursynth: no VapourSynth SDK and no source archive (${src:-none given}); not building it"
    exit 0
fi
if [ "$(id -u)" != 0 ] && [ ! -w "$prefix" ]; then
    echo "build-vapoursynth: no VapourSynth SDK; building it from $src needs write access to $prefix (run as root)" >&2
    exit 1
fi

here=$(cd "$(dirname "$0")" && pwd)
"$here/install-deps.sh" vapoursynth

# The Python that vspipe embeds and the module is built for: the system's own,
# not one a user put first on PATH.
py=$(command -v /usr/bin/python3 || command -v python3)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "build-vapoursynth: building $(basename "$src") into $prefix"
tar -xJf "$src" -C "$work"
dir=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)
(
    cd "$dir"
    ./autogen.sh >"$work/log" 2>&1
    PYTHON=$py ./configure --prefix="$prefix" >>"$work/log" 2>&1
    make -j"$(nproc)" >>"$work/log" 2>&1
    make install >>"$work/log" 2>&1
) || { tail -n 40 "$work/log" >&2; echo "build-vapoursynth: the build failed" >&2; exit 1; }

command -v ldconfig >/dev/null && ldconfig || true

# The module lands in $prefix/lib/pythonX.Y/site-packages, which Debian's Python
# does not search; point its own site directory there.
site=$(find "$prefix/lib" -maxdepth 3 -type d -path '*/python3*/site-packages' | head -n 1)
sys_site=$("$py" -c 'import site; print(site.getsitepackages()[0])')
if [ -n "$site" ] && [ "$site" != "$sys_site" ]; then
    mkdir -p "$sys_site"
    echo "$site" >"$sys_site/vapoursynth-local.pth"
fi
echo "build-vapoursynth: installed $(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --modversion vapoursynth 2>/dev/null || echo '?') in $prefix"
