#!/bin/sh
# Frames of an animation in which only a material changes: scenes/forest.json with the colour of
# its ground's material `Soil` keyed over the frames (every frame another colour), two builds side
# by side through bench/animframes.sh (frame 1, the mean of frames 2..N, and the CPU of an extra
# frame). The log of a build that keeps the structure says "EMBREE: Kept" on every frame after the first.
#   bench/materialframes.sh BASE_BUILD_DIR NEW_BUILD_DIR [ROUNDS] [FRAMES]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
frames=${4:-10}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ln -s "$here/../scenes/forest" "$work/forest"
keys="{\"keys\":[{\"frame\":0,\"value\":[0.32,0.27,0.18]},{\"frame\":$((frames - 1)),\"value\":[0.6,0.2,0.1]}]}"
sed "s|\"Soil\":{\"class\":\"NuvelaMtl\",\"params\":{\"colorDiffuse\":\[0.32,0.27,0.18\]}}|\"Soil\":{\"class\":\"NuvelaMtl\",\"params\":{\"colorDiffuse\":$keys}}|" \
    "$here/../scenes/forest.json" >"$work/forest.json"
grep -q '"keys"' "$work/forest.json" || { echo "materialframes.sh: Soil not found in scenes/forest.json" >&2; exit 1; }
SCENE="$work/forest.json" "$here/animframes.sh" "$1" "$2" "${3:-2}" "$frames"
