#!/bin/sh
# Time per frame of the tool's raw mode on 1920x1080 frames read from a file
# and written to /dev/null, for one and two workers (and more if asked), at a
# given kernel level: median of several runs. Reports speed; asserts nothing.
# Usage: bench/raw_speed.sh [SORV] [LEVEL] [FRAMES] [RUNS] [MAX_THREADS]
set -eu
sorv=${1:-build/cli/sorv}
level=${2:-avx2}
frames=${3:-60}
runs=${4:-5}
max_threads=${5:-2}
clip=$("$(dirname "$0")/raw_clip.sh" "$frames")

echo "sorv raw mode, 1920x1080, $frames frames from a file to /dev/null, --cpu $level, median of $runs runs"
one=
t=1
while [ "$t" -le "$max_threads" ]; do
    times=
    for _ in $(seq "$runs"); do
        start=$(date +%s.%N)
        "$sorv" --quiet --cpu "$level" --threads "$t" --size 1920x1080 - - < "$clip" > /dev/null
        end=$(date +%s.%N)
        times="$times $(awk -v a="$start" -v b="$end" -v n="$frames" 'BEGIN { print (b - a) * 1000 / n }')"
    done
    median=$(printf '%s\n' $times | sort -n | sed -n "$(( (runs + 1) / 2 ))p")
    [ -n "$one" ] || one=$median
    printf -- '--threads %d: %6.2f ms a frame  (%.2fx --threads 1)\n' "$t" "$median" \
        "$(awk -v a="$one" -v b="$median" 'BEGIN { print a / b }')"
    t=$((t + 1))
done
