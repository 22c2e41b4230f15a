#!/bin/sh
# Frames of an animation in which nothing but the time changes, two builds side by side,
# interleaved: the wall time of frame 1 and the mean of frames 2..N (from the moment each frame's
# image is written), and the process CPU an extra frame costs (an N-frame run against a
# one-frame run; it depends far less on the machine's load than the wall times do).
#   [SCENE=file.json] [PARAMS=...] bench/animframes.sh BASE_BUILD_DIR NEW_BUILD_DIR [ROUNDS] [FRAMES]
# Default scene: scenes/forest.json (a million scattered instances) at 64 x 36, one pass.
set -eu
base=$1
new=$2
rounds=${3:-2}
frames=${4:-10}
scene=${SCENE:-$(dirname "$0")/../scenes/forest.json}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
last=$((frames - 1))
# Prints "start written0 written1 ..." (seconds) of one run, then its CPU seconds on stderr.
run() { # build end
    rm -rf "$work/cfg"
    mkdir -p "$work/cfg"
    # shellcheck disable=SC2086 # the option list is split into words
    NUVELA_MAX_PLUGCFG="$work/cfg" /usr/bin/time -f "%U %S" -o "$work/cpu" "$1/platform/max/3dsmaxcmd/3dsmaxcmd" "$scene" \
        -o:"$work/f.png" -plugins:"$1/maxplugins" -start:0 -end:"$2" -width:64 -height:36 \
        -param:progressivemaxPasses=1 -param:lowThreadPriority=0 ${PARAMS:-} 2>/dev/null |
        while IFS= read -r line; do
            case $line in
            rendering\ frames*) printf '%s ' "$(date +%s.%N)" ;;
            frame\ *written*) printf '%s ' "$(date +%s.%N)" ;;
            esac
        done
    echo
}
i=0
while [ "$i" -lt "$rounds" ]; do
    for dir in "$base" "$new"; do
        run "$dir" 0 >/dev/null
        cpu1=$(awk '{print $1 + $2}' "$work/cpu")
        stamps=$(run "$dir" "$last")
        cpun=$(awk '{print $1 + $2}' "$work/cpu")
        echo "$stamps" | awk -v d="$dir" -v n="$frames" -v c1="$cpu1" -v cn="$cpun" '{
            first = $2 - $1
            rest = (NF > 2) ? ($NF - $2) / (NF - 2) : 0
            printf "%s frame1=%.0fms frames2..%d=%.0fms/frame ratio=%.3f cpu/extra-frame=%.0fms\n",
                d, first * 1000, n, rest * 1000, rest / first, (cn - c1) * 1000 / (n - 1)
        }'
    done
    i=$((i + 1))
done
