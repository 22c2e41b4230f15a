#!/bin/sh
# Memory per pixel of a render through the host's command-line renderer: peak resident memory
# (/usr/bin/time) of the room scene at two sizes, one pass, secondary GI off (the GI caches do
# not grow with the image); the slope is the bytes each pixel costs. -s WxH sets the larger size
# (default 1920x1440). A build directory may be a copy of one: its own libraries are used. With
# heaptrack installed, -a also lists the allocations that grow with the image at the larger size
# (what is allocated: zero pages never written count there but not in the peak).
#   bench/pixelmemory.sh BUILD_DIR [BUILD_DIR ...] [-a] [-s WxH]
set -eu
attribute=0
builds=""
width=1920
height=1440
next=""
for arg in "$@"; do
    if [ "$next" = size ]; then
        width=${arg%x*}
        height=${arg#*x}
        next=""
    elif [ "$arg" = "-a" ]; then attribute=1
    elif [ "$arg" = "-s" ]; then next=size
    else builds="$builds $arg"; fi
done
scene=$(dirname "$0")/../scenes/room.json
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
peak() { # build width height
    LD_LIBRARY_PATH="$1/engine:$1/platform/max:$1/platform" /usr/bin/time -f "%M" "$1/platform/max/3dsmaxcmd/3dsmaxcmd" "$scene" -o:"$work/m.png" -plugins:"$1/maxplugins" \
        -width:"$2" -height:"$3" -param:progressivemaxPasses=1 -param:gisecondarySolver=0 -param:lowThreadPriority=0 \
        >/dev/null 2>"$work/time" || true
    tail -n 1 "$work/time"
}
for dir in $builds; do
    small=$(peak "$dir" 640 480)
    large=$(peak "$dir" "$width" "$height")
    awk -v d="$(basename "$dir")" -v s="$small" -v l="$large" -v w="$width" -v h="$height" 'BEGIN {
        printf "%s peak 640x480 %d KB, %dx%d %d KB: %.1f bytes per pixel\n", d, s, w, h, l, (l - s) * 1024 / (w * h - 640 * 480)
    }'
    if [ "$attribute" = 1 ] && command -v heaptrack >/dev/null; then
        LD_LIBRARY_PATH="$dir/engine:$dir/platform/max:$dir/platform" \
            heaptrack -o "$work/ht" "$dir/platform/max/3dsmaxcmd/3dsmaxcmd" "$scene" -o:"$work/m.png" -plugins:"$dir/maxplugins" \
            -width:"$width" -height:"$height" -param:progressivemaxPasses=1 -param:gisecondarySolver=0 -param:lowThreadPriority=0 \
            >/dev/null 2>&1 || true
        heaptrack_print -f "$work"/ht.* --print-peaks 1 --print-allocators 0 --print-leaks 0 --print-temporary 0 \
            --peak-limit 8 2>/dev/null | grep -E "consumed over [0-9]+ calls from:$" -A1 | grep -v -- "^--" |
            awk -v px=$((width * height)) '/consumed over/ {
                v = $1; u = substr(v, length(v)); n = v + 0
                if (u == "K") n *= 1e3; else if (u == "M") n *= 1e6; else if (u == "G") n *= 1e9
                size = n; next
            }
            size >= px { printf "  %6.1f B/px  %s\n", size / px, $1 } { size = 0 }'
    fi
done
