#!/bin/sh
# Prints the path of FRAMES noisy 1920x1080 raw BGRA frames, made once with
# ffmpeg and kept in TMPDIR, and reads them into the page cache.
# Usage: bench/raw_clip.sh FRAMES
set -eu
clip=${TMPDIR:-/tmp}/sorv-raw-speed-$1.bgra
[ -s "$clip" ] || ffmpeg -v error -f lavfi -i "testsrc2=size=1920x1080:rate=25,noise=alls=20:allf=t" \
    -frames:v "$1" -pix_fmt bgra -f rawvideo -y "$clip"
cat "$clip" > /dev/null
echo "$clip"
