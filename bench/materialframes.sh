#!/bin/sh
# Frames of an animation in which only a material changes: scenes/forest.json with the colour of
# its ground's material `Soil` keyed over the frames (every frame another colour), two builds side
# by side through bench/animframes.sh (frame 1, the mean of frames 2..N, and the CPU of an extra
# frame). The log of a build that keeps the structure says "EMBREE: Kept" on every frame after the first.
# With --light: scenes/interior.json (five area lights) with the intensity of its area light
# `CeilingPanel` keyed over the frames instead; with --forest-light: scenes/forest.json with an
# area light added whose intensity is keyed. Those emitters move no vertex.
#   bench/materialframes.sh [--light | --forest-light] BASE_BUILD_DIR NEW_BUILD_DIR [ROUNDS] [FRAMES]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
light=0
case ${1:-} in
--light) light=1 && shift ;;
--forest-light) light=2 && shift ;;
esac
frames=${4:-10}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ "$light" = 1 ]; then
    ln -s "$here/../scenes/ies" "$work/ies"
    keys="{\"keys\":[{\"frame\":0,\"value\":12000},{\"frame\":$((frames - 1)),\"value\":30000}]}"
    sed "s|\"intensity\": 12000|\"intensity\": $keys|" "$here/../scenes/interior.json" >"$work/scene.json"
    grep -q '"keys"' "$work/scene.json" || { echo "materialframes.sh: CeilingPanel's intensity not found in scenes/interior.json" >&2; exit 1; }
elif [ "$light" = 2 ]; then
    ln -s "$here/../scenes/forest" "$work/forest"
    keys="{\"keys\":[{\"frame\":0,\"value\":20},{\"frame\":$((frames - 1)),\"value\":60}]}"
    lantern="{\"name\":\"Lantern\",\"object\":{\"class\":\"NuvelaLight\",\"params\":{\"type\":0,\"rectangleWidth\":300,\"intensity\":$keys}},\"transform\":{\"position\":[0,0,3000]}},"
    sed "s|\"nodes\":\[|\"nodes\":[$lantern|" "$here/../scenes/forest.json" >"$work/scene.json"
    grep -q '"Lantern"' "$work/scene.json" || { echo "materialframes.sh: no node list in scenes/forest.json" >&2; exit 1; }
else
    ln -s "$here/../scenes/forest" "$work/forest"
    keys="{\"keys\":[{\"frame\":0,\"value\":[0.32,0.27,0.18]},{\"frame\":$((frames - 1)),\"value\":[0.6,0.2,0.1]}]}"
    sed "s|\"Soil\":{\"class\":\"NuvelaMtl\",\"params\":{\"colorDiffuse\":\[0.32,0.27,0.18\]}}|\"Soil\":{\"class\":\"NuvelaMtl\",\"params\":{\"colorDiffuse\":$keys}}|" \
        "$here/../scenes/forest.json" >"$work/scene.json"
    grep -q '"keys"' "$work/scene.json" || { echo "materialframes.sh: Soil not found in scenes/forest.json" >&2; exit 1; }
fi
SCENE="$work/scene.json" "$here/animframes.sh" "$1" "$2" "${3:-2}" "$frames"
