#!/bin/sh
# The host's cost per frame outside the core's stages, from whole-process figures and the
# plug-in's own stage log: an animation of N frames against one frame of the same scene (the
# difference removes process start and plug-in loading), less the core's logged stage times
# (preparing geometry, light and GI precomputation, rendering, cleaning up) per frame.
# Builds are interleaved, so both see the same machine load. SCENE names another scene (one that
# every build compared can read); PARAMS adds options of 3dsmaxcmd (e.g. -param:numThreads=1).
#   [SCENE=file.json] bench/frameoverhead.sh BUILD_DIR [BUILD_DIR ...] [-- ROUNDS FRAMES]
# Prints per build and round: wall ms per extra frame, core stage ms per frame, outside ms, and
# the ms per frame of the stages that grow with the frames (geometry, secondary GI, rendering).
set -eu
builds=""
rounds=3
frames=50
while [ $# -gt 0 ]; do
    if [ "$1" = "--" ]; then
        rounds=${2:-3}
        frames=${3:-50}
        break
    fi
    builds="$builds $1"
    shift
done
scene=${SCENE:-$(dirname "$0")/../scenes/room.json}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
last=$((frames - 1))
# Wall seconds of one run; the plug-in's log goes to a folder of its own.
run() { # build end
    rm -rf "$work/cfg"
    mkdir -p "$work/cfg"
    NUVELA_MAX_PLUGCFG="$work/cfg" /usr/bin/time -f "%e" "$1/platform/max/3dsmaxcmd/3dsmaxcmd" "$scene" -o:"$work/f.png" \
        -plugins:"$1/maxplugins" -start:0 -end:"$2" -width:64 -height:48 -param:progressivemaxPasses=4 \
        -param:lowThreadPriority=0 ${PARAMS:-} >/dev/null 2>"$work/time" || true
    tail -n 1 "$work/time"
}
# Seconds of the core's stages in the log of the last run.
stages() {
    grep -h -E "(Preparing geometry|Precomputing light distribution|Computing secondary GI|Computing primary GI|Rendering|Cleaning up) took" \
        "$work"/cfg/nuvela/NuvelaMax_log.txt | awk '{s += $(NF - 1)} END {printf "%.3f", s}'
}
# Seconds of one stage in the log of the last run.
stage() {
    grep -h -E "$1 took" "$work"/cfg/nuvela/NuvelaMax_log.txt | awk '{s += $(NF - 1)} END {printf "%.3f", s}'
}
i=0
while [ "$i" -lt "$rounds" ]; do
    for dir in $builds; do
        one=$(run "$dir" 0)
        oneStages=$(stages)
        g1=$(stage "Preparing geometry")
        s1=$(stage "Computing secondary GI")
        r1=$(stage "Rendering")
        many=$(run "$dir" "$last")
        manyStages=$(stages)
        gn=$(stage "Preparing geometry")
        sn=$(stage "Computing secondary GI")
        rn=$(stage "Rendering")
        awk -v d="$dir" -v one="$one" -v many="$many" -v s1="$oneStages" -v sn="$manyStages" -v n="$frames" \
            -v g1="$g1" -v gn="$gn" -v c1="$s1" -v cn="$sn" -v r1="$r1" -v rn="$rn" 'BEGIN {
            k = 1000 / (n - 1)
            wall = (many - one) * k
            core = (sn - s1) * k
            printf "%s wall/frame=%.1fms core/frame=%.1fms outside/frame=%.1fms geometry=%.1fms secondaryGI=%.1fms rendering=%.1fms\n",
                d, wall, core, wall - core, (gn - g1) * k, (cn - c1) * k, (rn - r1) * k
        }'
    done
    i=$((i + 1))
done
