#!/bin/sh
# Loading, translating and releasing scenes of many nodes through the host's command-line
# renderer: four kinds of scene at 10,000, 100,000 and 1,000,000 nodes (or the sizes given),
# each rendered as one pass of a tiny image. Prints the whole process's CPU time (user +
# system), its peak resident memory and the CPU per node, which stays flat when every step is
# linear in the nodes.
#   chain       every node the child of the one before
#   reversed    every node the child of the one after it (each parent later in the file)
#   unnamed     nodes without a name, named after their object (Sphere001, Sphere002, ...)
#   instances   named nodes sharing one object
#   references  lights each excluding a node by name
#   bench/scenescale.sh BUILD_DIR [-k KIND ...] [-n NODES ...]
#   bench/scenescale.sh -g KIND NODES > scene.json      (only writes the scene)
set -eu

# generate KIND NODES: the scene on standard output.
generate() {
    awk -v kind="$1" -v n="$2" 'BEGIN {
        printf "{\"scene\": {\"background\": [0.5, 0.5, 0.5], \"width\": 16, \"height\": 12,\n"
        printf "  \"renderer\": {\"class\": \"NuvelaRenderer\", \"params\": {\"progressivemaxPasses\": 1, \"vfbtype\": 1}}},\n"
        printf " \"objects\": {\"Ball\": {\"class\": \"Sphere\", \"params\": {\"radius\": 0.4, \"segs\": 8}},\n"
        printf "             \"Lamp\": {\"class\": \"Omnilight\", \"params\": {\"multiplier\": 0.001}}},\n \"nodes\": [\n"
        side = int(sqrt(n)) + 1
        for (i = 0; i < n; i++) {
            x = (i % side); y = int(i / side)
            if (kind == "chain")
                printf "  {\"name\": \"N%d\", \"object\": \"Ball\"%s, \"transform\": {\"position\": [1, 0, 0]}},\n", i, i ? sprintf(", \"parent\": \"N%d\"", i - 1) : ""
            else if (kind == "reversed")
                printf "  {\"name\": \"R%d\", \"object\": \"Ball\"%s, \"transform\": {\"position\": [1, 0, 0]}},\n", i, i < n - 1 ? sprintf(", \"parent\": \"R%d\"", i + 1) : ""
            else if (kind == "unnamed")
                printf "  {\"object\": \"Ball\", \"transform\": {\"position\": [%d, %d, 0]}},\n", x, y
            else if (kind == "instances")
                printf "  {\"name\": \"B%d\", \"object\": \"Ball\", \"transform\": {\"position\": [%d, %d, 0]}},\n", i, x, y
            else if (i % 2 == 0)
                printf "  {\"name\": \"B%d\", \"object\": \"Ball\", \"transform\": {\"position\": [%d, %d, 0]}},\n", i, x, y
            else
                printf "  {\"name\": \"L%d\", \"object\": {\"class\": \"Omnilight\", \"params\": {\"multiplier\": 0.001, \"exclusionList\": [\"B%d\"]}}, \"transform\": {\"position\": [%d, %d, 2]}},\n", i, i - 1, x, y
        }
        printf "  {\"name\": \"Camera\", \"object\": {\"class\": \"Targetcamera\", \"params\": {\"fov\": 0.8}}, \"transform\": {\"position\": [%d, %d, %d]}, \"target\": \"Camera.Target\"},\n", side / 2, -side, side
        printf "  {\"name\": \"Camera.Target\", \"object\": {\"class\": \"Target\"}, \"transform\": {\"position\": [%d, %d, 0]}}\n ]}\n", side / 2, side / 2
    }'
}

if [ "${1:-}" = "-g" ]; then
    generate "$2" "$3"
    exit 0
fi
dir=$1
shift
kinds=""
sizes=""
next=""
for arg in "$@"; do
    case "$next" in
    kind) kinds="$kinds $arg"; next=""; continue ;;
    size) sizes="$sizes $arg"; next=""; continue ;;
    esac
    case "$arg" in
    -k) next=kind ;;
    -n) next=size ;;
    *) echo "unknown argument $arg" >&2; exit 2 ;;
    esac
done
kinds=${kinds:-chain reversed unnamed instances references}
sizes=${sizes:-10000 100000 1000000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf "%-11s %9s %9s %9s %11s\n" kind nodes "cpu s" "peak MB" "us/node"
for kind in $kinds; do
    for n in $sizes; do
        generate "$kind" "$n" > "$work/scene.json"
        if NUVELA_MAX_PLUGCFG="$work" LD_LIBRARY_PATH="$dir/engine:$dir/platform/max:$dir/platform" /usr/bin/time -f "%U %S %M" -o "$work/time" \
            "$dir/platform/max/3dsmaxcmd/3dsmaxcmd" "$work/scene.json" -o:"$work/s.png" -camera:Camera -plugins:"$dir/maxplugins" \
            >"$work/out" 2>&1; then
            awk -v kind="$kind" -v n="$n" '{ cpu = $1 + $2; printf "%-11s %9d %9.2f %9.0f %11.2f\n", kind, n, cpu, $3 / 1024, cpu * 1e6 / n }' "$work/time"
        else
            echo "$kind $n: the render failed:" >&2
            tail -5 "$work/out" >&2
        fi
    done
done
