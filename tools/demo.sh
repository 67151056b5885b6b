#!/bin/sh
# make demo: a generated noisy frame through sorv's raw mode.
# Usage: tools/demo.sh BUILD_DIR
set -eu
build=${1:-build}
sorv="$build/cli/sorv"
out=demo-output
mkdir -p "$out"

w=640 h=360
# A test pattern with strong grain, as BGRA bytes.
ffmpeg -v error -y -f lavfi -i "testsrc2=s=${w}x${h},noise=alls=24:allf=t" -frames:v 1 \
    -f rawvideo -pix_fmt bgra "$out/noisy.bgra"
"$sorv" --size "${w}x${h}" - - < "$out/noisy.bgra" > "$out/filtered.bgra"
for f in noisy filtered; do
    ffmpeg -v error -y -f rawvideo -pix_fmt bgra -s "${w}x${h}" -i "$out/$f.bgra" "$out/$f.png"
done
rm -f "$out/noisy.bgra" "$out/filtered.bgra"
echo "demo: filtered a generated ${w}x${h} noisy frame with sorv (default settings)."
echo "demo: look at $out/noisy.png (input) and $out/filtered.png (output)."
