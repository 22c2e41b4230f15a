#!/bin/sh
# Whole-process figures of the host's command-line renderer, two builds side by side,
# interleaved, CPU and wall seconds from /usr/bin/time (the machine may be shared: compare the
# two builds' figures of one run, not runs of different days).
#   bench/hostframes.sh BASE_BUILD_DIR NEW_BUILD_DIR [ROUNDS]
# frames:   50 frames at 64 x 48 of the room scene (the host's fixed cost per frame)
# room:     the room scene at 320 x 240, 8 passes, normal priority (CPU per sample)
# lowprio:  the same at the default low thread priority (wall time under the machine's load)
# size:     640 x 480 and 1280 x 960, 2 passes (CPU per pixel as the image grows)
set -eu
base=$1
new=$2
rounds=${3:-3}
scene=$(dirname "$0")/../scenes/room.json
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
run() { # label build args...
    label=$1
    dir=$2
    shift 2
    /usr/bin/time -f "$label $(basename "$dir") cpu=%U+%S wall=%e peakKB=%M" \
        "$dir/platform/max/3dsmaxcmd/3dsmaxcmd" "$scene" -o:"$out/f.png" -plugins:"$dir/maxplugins" "$@" \
        >/dev/null 2>"$out/time" || true
    tail -n 1 "$out/time"
}
i=0
while [ "$i" -lt "$rounds" ]; do
    for dir in "$base" "$new"; do
        run frames "$dir" -start:0 -end:49 -width:64 -height:48 -param:progressivemaxPasses=4 -param:lowThreadPriority=0
        run room "$dir" -param:progressivemaxPasses=8 -param:lowThreadPriority=0
        run lowprio "$dir" -param:progressivemaxPasses=8
        run size640 "$dir" -width:640 -height:480 -param:progressivemaxPasses=2 -param:lowThreadPriority=0
        run size1280 "$dir" -width:1280 -height:960 -param:progressivemaxPasses=2 -param:lowThreadPriority=0
    done
    i=$((i + 1))
done
