#!/bin/sh
# Resident memory per frame of an animation through the host's command-line renderer: a scene
# (default the room), FRAMES frames (default 120) at 64 x 48, 4 passes. Samples VmRSS from /proc
# each time a frame's image appears and prints "frame KB" lines, then the growth per frame
# between the tenth and the last frame sampled before the render closes (the first frames
# include one-time set-up; the last image's sample may fall after Close has freed the scene).
#   bench/framememory.sh BUILD_DIR [FRAMES [SCENE [EXTRA 3dsmaxcmd ARGUMENTS...]]]
set -eu
dir=$1
frames=${2:-120}
scene=${3:-$(dirname "$0")/../scenes/room.json}
[ $# -gt 3 ] && shift 3 || shift $#
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/cfg"
NUVELA_MAX_PLUGCFG="$work/cfg" "$dir/platform/max/3dsmaxcmd/3dsmaxcmd" "$scene" \
    -o:"$work/f.png" -plugins:"$dir/maxplugins" -start:0 -end:$((frames - 1)) -width:64 -height:48 \
    -param:progressivemaxPasses=4 -param:lowThreadPriority=0 "$@" >/dev/null 2>&1 &
pid=$!
last=-1
while kill -0 "$pid" 2>/dev/null; do
    done=$(find "$work" -name 'f[0-9]*.png' | wc -l)
    rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
    if [ -n "$rss" ] && [ "$done" != "$last" ]; then
        echo "$done $rss"
        last=$done
    fi
    sleep 0.2
done | awk -v n="$frames" '{print} $1 >= 10 && !first {f = $1; r = $2; first = 1} $1 < n {lf = $1; lr = $2}
    END {if (first && lf > f) printf "growth: %.1f KB per frame (frames %d to %d)\n", (lr - r) / (lf - f), f, lf}'
wait "$pid" || true
