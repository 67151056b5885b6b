#!/bin/sh
# Wall time per 1920x1080 frame: ffmpeg with the frei0r plug-in, ffmpeg with
# its own hqdn3d denoiser, and sorv's raw mode, on the same raw BGRA frames
# (read from a file, output discarded); median of several runs each, the
# three taking turns. Reports speed; asserts nothing.
# Usage: bench/frei0r_speed.sh [BUILD] [FRAMES] [RUNS]
set -eu
build=${1:-build}
frames=${2:-100}
runs=${3:-5}
clip=$("$(dirname "$0")/raw_clip.sh" "$frames")
export FREI0R_PATH="$PWD/$build/frei0r"
raw="-v error -f rawvideo -pix_fmt bgra -s 1920x1080 -r 25 -i $clip"

# shellcheck disable=SC2086
time_of() {
    start=$(date +%s.%N)
    case $1 in
        frei0r) ffmpeg $raw -vf frei0r=sorvane -f null - ;;
        hqdn3d) ffmpeg $raw -vf hqdn3d -f null - ;;
        hqdn3d-yuv) ffmpeg $raw -vf format=yuv420p,hqdn3d -f null - ;;
        none) ffmpeg $raw -f null - ;;
        sorv) "$build/cli/sorv" --quiet --size 1920x1080 - - < "$clip" > /dev/null ;;
    esac
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" -v n="$frames" 'BEGIN { printf "%.2f\n", (b - a) * 1000 / n }'
}

echo "1920x1080, $frames raw BGRA frames from a file, output discarded; ms a frame, median of $runs runs"
kinds="none frei0r hqdn3d hqdn3d-yuv sorv"
for k in $kinds; do : > "${TMPDIR:-/tmp}/sorv-speed-$k"; done
for _ in $(seq "$runs"); do
    for k in $kinds; do time_of "$k" >> "${TMPDIR:-/tmp}/sorv-speed-$k"; done
done
for k in $kinds; do
    printf '%-40s %6.2f ms\n' "$(case $k in
        none) echo "ffmpeg, no filter" ;;
        frei0r) echo "ffmpeg -vf frei0r=sorvane" ;;
        hqdn3d) echo "ffmpeg -vf hqdn3d (converts from BGRA)" ;;
        hqdn3d-yuv) echo "ffmpeg -vf format=yuv420p,hqdn3d" ;;
        sorv) echo "sorv --size 1920x1080 - -" ;;
    esac)" "$(sort -n "${TMPDIR:-/tmp}/sorv-speed-$k" | sed -n "$(( (runs + 1) / 2 ))p")"
    rm -f "${TMPDIR:-/tmp}/sorv-speed-$k"
done
