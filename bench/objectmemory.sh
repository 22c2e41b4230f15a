#!/bin/sh
# Address space and resident memory of a scene of many small objects through the host's
# command-line renderer: N boxes of their own (default 100000), one pass at 64 x 48. Prints the
# peak address space (VmPeak, what an address-space limit such as `ulimit -v` counts) and the
# peak resident memory (VmHWM) of each build, sampled from /proc while the render runs. A build
# directory may be a copy of one: its own libraries are used.
#   bench/objectmemory.sh BUILD_DIR [BUILD_DIR ...] [-n BOXES]
set -eu
count=100000
builds=""
next=""
for arg in "$@"; do
    if [ "$next" = count ]; then
        count=$arg
        next=""
    elif [ "$arg" = "-n" ]; then next=count
    else builds="$builds $arg"; fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
awk -v n="$count" 'BEGIN {
    side = int(sqrt(n)) + 1
    printf "{\"scene\": {\"background\": [0.5, 0.5, 0.5], \"width\": 64, \"height\": 48,\n"
    printf "  \"renderer\": {\"class\": \"NuvelaRenderer\", \"params\": {\"progressivemaxPasses\": 1, \"vfbtype\": 1}}},\n \"nodes\": [\n"
    for (i = 0; i < n; i++)
        printf "  {\"name\": \"Box%d\", \"object\": {\"class\": \"Box\", \"params\": {\"length\": 1, \"width\": 1, \"height\": 1}}, \"transform\": {\"position\": [%d, %d, 0]}},\n", i, (i % side) * 3, int(i / side) * 3
    printf "  {\"name\": \"Camera\", \"object\": {\"class\": \"Targetcamera\", \"params\": {\"fov\": 0.8}}, \"transform\": {\"position\": [%d, %d, %d]}, \"target\": \"Camera.Target\"},\n", side * 1.5, -side, side * 1.2
    printf "  {\"name\": \"Camera.Target\", \"object\": {\"class\": \"Target\"}, \"transform\": {\"position\": [%d, %d, 0]}}\n ]}\n", side * 1.5, side * 1.5
}' > "$work/boxes.json"
for dir in $builds; do
    NUVELA_MAX_PLUGCFG="$work" LD_LIBRARY_PATH="$dir/engine:$dir/platform/max:$dir/platform" \
        "$dir/platform/max/3dsmaxcmd/3dsmaxcmd" "$work/boxes.json" -o:"$work/b.png" -camera:Camera -plugins:"$dir/maxplugins" \
        >"$work/out" 2>&1 &
    pid=$!
    last=""
    while kill -0 "$pid" 2>/dev/null; do
        now=$(awk '/^VmPeak|^VmHWM/ {printf "%s %s ", $1, $2}' "/proc/$pid/status" 2>/dev/null || true)
        [ -n "$now" ] && last=$now
        sleep 0.2
    done
    status=0
    wait "$pid" || status=$?
    echo "$(basename "$dir") $count boxes: $last(kB), exit $status"
done
