#!/bin/sh
# Installs, with apt-get, the Debian packages a build or test step needs and
# this machine lacks. Usage: install-deps.sh GROUP... (see the groups below).
set -eu

group_packages() {
    case "$1" in
        build) echo "cmake make g++ libgtest-dev pkg-config python3" ;;
        m32)   echo "g++-multilib qemu-user" ;;
        cli)   echo "libcli11-dev libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev ffmpeg" ;;
        win)   echo "g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686 binutils-mingw-w64-x86-64 llvm clang" ;;
        wine)  echo "wine wine64 wine32:i386 libc6:i386 fonts-wine qemu-user-static gcc xvfb xauth python3" ;;
        fuzz)  echo "clang libclang-rt-14-dev" ;;
        pkg)   echo "dpkg-dev file lintian man-db python3" ;;
        frei0r) echo "frei0r-plugins-dev" ;;
        frei0r-hosts) echo "ffmpeg melt" ;;
        web)   echo "emscripten nodejs chromium" ;;
        npm)   echo "npm" ;;
        vapoursynth) echo "autoconf automake libtool pkg-config libzimg-dev cython3 python3-dev python3-numpy" ;;
        vapoursynth-source) echo "libffms2-5" ;;  # a source plug-in (core.ffms2), for the README's script
        avisynth) echo "cmake make g++ pkg-config" ;;
        *) echo "install-deps: unknown group '$1'" >&2; exit 2 ;;
    esac
}

missing=
for g in "$@"; do
    for p in $(group_packages "$g"); do
        dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing="$missing $p"
    done
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" != 0 ]; then
    echo "install-deps: these packages are missing:$missing" >&2
    echo "install-deps: run as root, or install them with apt-get" >&2
    exit 1
fi
case "$missing" in
    *:i386*) dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386 ;;
esac
echo "install-deps: installing:$missing"
apt-get update -q
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
