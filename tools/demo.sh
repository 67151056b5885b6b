#!/bin/sh
# make demo: the shipped photograph with synthetic noise, as a picture and as a
# short clip with sound, through sorv; results and a comparison in demo-output/.
# Usage: tools/demo.sh BUILD_DIR
set -eu
build=${1:-build}
sorv="$build/cli/sorv"
photo=data/astronaut.png
out=demo-output
mkdir -p "$out"

say() { printf 'demo: %s\n' "$*"; }

# Grain of the kind the filter is for: fine, strong, different in every frame.
say "adding synthetic noise to $photo"
ffmpeg -nostdin -v error -y -i "$photo" -vf "noise=alls=22:allf=u" "$out/noisy.png"
say "making a 3-second noisy clip with a tone from it"
ffmpeg -nostdin -v error -y -loop 1 -framerate 25 -i "$photo" -f lavfi -i "sine=f=330:d=3" -t 3 \
    -vf "noise=alls=22:allf=t+u,format=yuv420p" -c:v libx264 -crf 10 -c:a aac "$out/noisy-clip.mp4"

say "filtering the picture: sorv $out/noisy.png $out/filtered.png"
"$sorv" "$out/noisy.png" "$out/filtered.png"
say "filtering the clip: sorv $out/noisy-clip.mp4 $out/filtered-clip.mp4"
"$sorv" "$out/noisy-clip.mp4" "$out/filtered-clip.mp4"
say "comparison picture at 1.5 s: sorv $out/noisy-clip.mp4 --compare $out/comparison.png --at 1.5"
"$sorv" "$out/noisy-clip.mp4" --compare "$out/comparison.png" --at 1.5

echo
say "done. Look at:"
say "  $out/comparison.png      input | output | removed noise, side by side"
say "  $out/noisy.png -> $out/filtered.png"
say "  $out/noisy-clip.mp4 -> $out/filtered-clip.mp4   (75 frames at 25/s, sound kept)"
