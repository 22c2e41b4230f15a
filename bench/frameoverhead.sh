#!/bin/sh
# The host's cost per frame outside the core's stages, from whole-process figures and the
# plug-in's own stage log: an animation of N frames against one frame of the same scene (the
# difference removes process start and plug-in loading), less the core's logged stage times
# (preparing geometry, light and GI precomputation, rendering, cleaning up) per frame.
# Builds are interleaved, so both see the same machine load. SCENE names another scene (one that
# every build compared can read); a build given as BUILD_DIR@SCENE renders a scene of its own
# (one build against two scenes, or an old build that reads an older form of the scene).
# OPTIONS replaces the options every run gets (default: 4 passes at normal priority, as
# -param options; builds without -param need OPTIONS= and a scene that sets both, such as
# bench/room-selfillum.json); PARAMS adds options of 3dsmaxcmd (e.g. -param:numThreads=1).
#   [SCENE=file.json] bench/frameoverhead.sh BUILD_DIR[@SCENE] [BUILD_DIR[@SCENE] ...] [-- ROUNDS FRAMES]
# Prints per build and round: wall ms per extra frame, core stage ms per frame, outside ms, the
# ms per frame of the stages that grow with the frames (geometry, secondary GI, rendering), the
# process's CPU ms (user and system, all threads) per extra frame, which depends far less on the
# machine's load than the wall times do, the rays a frame casts (the work it does), and at one
# thread (PARAMS=-param:numThreads=1, where a stage's time is its CPU) what an extra frame costs
# outside rendering against the one-frame run's CPU outside rendering (loading included).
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
defaultScene=${SCENE:-$(dirname "$0")/../scenes/room.json}
options=${OPTIONS--param:progressivemaxPasses=4 -param:lowThreadPriority=0}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
last=$((frames - 1))
# Wall and CPU seconds of one run; the plug-in's log goes to a folder of its own.
run() { # build scene end
    rm -rf "$work/cfg"
    mkdir -p "$work/cfg"
    # shellcheck disable=SC2086 # the option lists are split into words
    NUVELA_MAX_PLUGCFG="$work/cfg" /usr/bin/time -f "%e %U %S" "$1/platform/max/3dsmaxcmd/3dsmaxcmd" "$2" -o:"$work/f.png" \
        -plugins:"$1/maxplugins" -start:0 -end:"$3" -width:64 -height:48 $options ${PARAMS:-} >/dev/null 2>"$work/time" || true
    tail -n 1 "$work/time"
}
# Seconds of the core's stages in the log of the last run.
stages() {
    grep -h -E "(Preparing geometry|Precomputing light distribution|Computing secondary GI|Computing primary GI|Rendering|Cleaning up) took" \
        "$work"/cfg/nuvela/NuvelaMax_log.txt | awk '{s += $(NF - 1)} END {printf "%.3f", s}'
}
# Mean rays a frame of the last run cast.
rays() {
    grep -h "Total rays:" "$work"/cfg/nuvela/NuvelaMax_log.txt | awk '{s += $NF; n++} END {printf "%.0f", n ? s / n : 0}'
}
# Seconds of one stage in the log of the last run.
stage() {
    grep -h -E "$1 took" "$work"/cfg/nuvela/NuvelaMax_log.txt | awk '{s += $(NF - 1)} END {printf "%.3f", s}'
}
i=0
while [ "$i" -lt "$rounds" ]; do
    for entry in $builds; do
        dir=${entry%%@*}
        scene=$defaultScene
        [ "$dir" != "$entry" ] && scene=${entry#*@}
        run "$dir" "$scene" 0 >"$work/one"
        read -r one user system <"$work/one"
        cpu1=$(echo "$user $system" | awk '{print $1 + $2}')
        oneStages=$(stages)
        g1=$(stage "Preparing geometry")
        s1=$(stage "Computing secondary GI")
        r1=$(stage "Rendering")
        run "$dir" "$scene" "$last" >"$work/many"
        read -r many user system <"$work/many"
        cpun=$(echo "$user $system" | awk '{print $1 + $2}')
        manyStages=$(stages)
        gn=$(stage "Preparing geometry")
        sn=$(stage "Computing secondary GI")
        rn=$(stage "Rendering")
        raysn=$(rays)
        awk -v d="$entry" -v rays="$raysn" -v one="$one" -v many="$many" -v s1="$oneStages" -v sn="$manyStages" -v n="$frames" \
            -v g1="$g1" -v gn="$gn" -v c1="$s1" -v cn="$sn" -v r1="$r1" -v rn="$rn" \
            -v cpu1="$cpu1" -v cpun="$cpun" 'BEGIN {
            first = cpu1 - r1
            k = 1000 / (n - 1)
            wall = (many - one) * k
            core = (sn - s1) * k
            printf "%s wall/frame=%.1fms core/frame=%.1fms outside/frame=%.1fms geometry=%.1fms secondaryGI=%.1fms rendering=%.1fms cpu/frame=%.1fms rays/frame=%d first-cpu-outside-rendering=%.0fms extra/first=%.3f\n",
                d, wall, core, wall - core, (gn - g1) * k, (cn - c1) * k, (rn - r1) * k, (cpun - cpu1) * k, rays,
                first * 1000, (first > 0 ? ((cpun - cpu1) * k - (rn - r1) * k) / (first * 1000) : 0)
        }'
    done
    i=$((i + 1))
done
