#!/bin/sh
# Noise per CPU second at depth 100 on the diffuse box (scene box) or the Cornell box of
# bench/CornellBox.h (scene cornell, its small emitter in view): bench_noise (random.sampler 3;
# on the box pathtracingSamples 1, 2, 4, 8 and 16, on the Cornell box 1, 2, 4 and 16;
# progressive.adaptivity 8 with 1 and 2 on both, 2 with 1 on the Cornell box, and 8 with 2, 4
# and 8 and buckets-adaptiveThreshold 0.3 on both, all with progressive.recalculateEvery 2 and
# each step a render call in one session; on the Cornell box also adaptivity 8 with 1 and
# recalculateEvery 0, 1, 2 and 8, each step a render of its own: "one call") and, when
# blender is installed, the same box through its path tracer (bench/noise_cycles.py) as a
# yardstick, its colours multiplying in Nuvela's basis
# (bench_noise's "basis" counters). First checks that both render the same box: each side's
# converged reference is averaged over 4 x 4 regions, grey and per channel, and unless every
# region's two means agree within 1 % of the larger in each it names the first region that
# does not and stops (exit 2). Pixels of an emitter in view (and one around them) are left out
# of that check and compared by their sum (printed): there the edges' coverage outweighs the
# lighting; a region holding them is checked in grey over the rest. Then prints each side's relative RMSE and CPU per sample count,
# the fitted RMSE slopes, and at 16, 64 and 256 samples per pixel what CPU each
# Nuvela setting needs to reach the other renderer's RMSE, over that renderer's CPU (below
# 1: Nuvela gives less noise per second).
# The two renderers take turns, Nuvela then the other, ROUNDS times (A B A B ...; both
# references are rendered once, in the first round, and cached), so that a moving machine load
# falls on both; each round's ratios pair that round's two runs, and the script prints every
# round's, then the range and median over the rounds. The load is printed after each run.
#   bench/noise.sh [build dir] [rounds] [scene]        (defaults: build, 4, box)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
rounds=${2:-4}
scene=${3:-box}
case $scene in
box) index=0 refname=100 ;;
cornell) index=1 refname=cornell-100 ;;
*) echo "scene must be box or cornell, not $scene" >&2; exit 1 ;;
esac
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
load() { echo "$1 $(date -u '+%d %b %Y %H:%M UTC'), load $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"; }
load started
other=false
command -v blender > /dev/null 2>&1 && other=true
round=1
while [ "$round" -le "$rounds" ]; do
    "$build/bench/bench_noise" --benchmark_filter="BM_Noise(OneCall)?/scene:$index/" --benchmark_format=json \
        > "$out/nuvela-$round.json"
    load "round $round: Nuvela done"
    if $other; then
        basis=$(python3 -c 'import json, sys
b = json.load(open(sys.argv[1]))["benchmarks"][0]
print(",".join(repr(b["basis%d%d" % (i, j)]) for i in range(3) for j in range(3)))' "$out/nuvela-$round.json")
        [ "$round" -eq 1 ] && echo "Nuvela's basis (for noise_cycles.py's BASIS): $basis"
        # The same size, one thread; its per-sample CPU comes from a line fitted over the counts.
        blender -b --factory-startup -noaudio --python-exit-code 1 -P "$here/noise_cycles.py" -- \
            "scene=$scene" "ref=$out/other-ref.json" "$out/other-$round.json" "$basis" 64 1 4096 4 8 16 32 64 128 256 \
            > "$out/other.log" 2>&1 || {
            cat "$out/other.log"
            exit 1
        }
        load "round $round: other renderer done"
    fi
    round=$((round + 1))
done
python3 - "$out" "$rounds" "$build/noise-ref-$refname-64x64-3-4096-unclamped-rgb.bin" <<'PY'
import json, math, os, struct, sys
out, rounds, ref_path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
STEPS = [4, 8, 16, 32, 64, 128, 256]
def line_slope(xs, ys):
    # least squares
    mx, my = sum(xs) / len(xs), sum(ys) / len(ys)
    return sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sum((x - mx) ** 2 for x in xs)
def slope(ns, ys):
    return line_slope([math.log(n) for n in ns], [math.log(y) for y in ys])
def cpu_for(curve, target):
    # log-log interpolation along a (samples, rmse, cpu) curve, its slope beyond the ends
    ns, rs, cs = curve
    k = slope(ns, rs)
    if target >= rs[0]:
        return cs[0] * (rs[0] / target) ** (-1.0 / k)
    for i in range(1, len(ns)):
        if rs[i] <= target:
            t = math.log(rs[i - 1] / target) / math.log(rs[i - 1] / rs[i])
            return math.exp(math.log(cs[i - 1]) + t * math.log(cs[i] / cs[i - 1]))
    return cs[-1] * (rs[-1] / target) ** (-1.0 / k)
def key_of(name):
    # (sampler, pt, adapt, thr, one render call a step, recalculateEvery)
    field = lambda key, none: int(name.split(key + ":")[1].split("/")[0]) if key + ":" in name else none
    one_call = name.startswith("BM_NoiseOneCall/")
    return (field("sampler", 0), field("pt", 0), field("adapt", 0), field("thr", 0), int(one_call), field("re", 2))
def load_round(r):
    nuvela = {}
    for b in json.load(open(os.path.join(out, "nuvela-%d.json" % r)))["benchmarks"]:
        nuvela[key_of(b["name"])] = (STEPS, [b["rmse%d" % n] for n in STEPS], [b["cpu%d" % n] for n in STEPS])
    other = None
    path = os.path.join(out, "other-%d.json" % r)
    if os.path.exists(path):
        d = json.load(open(path))
        rows = d["rows"]
        ns = [r["samples"] for r in rows]
        # per-sample CPU: least-squares line over the counts, without its fixed part
        per = line_slope(ns, [r["cpu"] for r in rows])
        other = (ns, [r["rel_rmse"] for r in rows], [per * n for n in ns], d)
    return nuvela, other
def label(key):
    return ("sampler %d pt %d" % key[:2] + (" adaptivity %d" % key[2] if key[2] else "")
            + (" threshold %g" % (0.001 * key[3]) if key[3] else "")
            + (" recalculateEvery %d, one call" % key[5] if key[4] else ""))
nuvela, other = load_round(1)
if other:
    # The same scene or no comparison: the references' means, region by region, grey and per channel.
    d = other[3]
    d["image"] = json.load(open(os.path.join(out, "other-ref.json")))["image"]
    ours = json.load(open(os.path.join(out, "nuvela-1.json")))["benchmarks"][0]
    side = int(round(math.sqrt(len(d["regions"]))))
    print("references' means: Nuvela %.4f, other %.4f; grey by region (Nuvela / other, rows from the top):"
          % (ours["mean"], d["mean"]))
    for row in range(side):
        print("  " + "  ".join("%.4f / %.4f" % (ours["region%d%d" % (row, col)], d["regions"][row * side + col])
                               for col in range(side)))
    # Pixels of an emitter in view (either reference above EMITTER, and one pixel around them)
    # are checked by their sum only: there a fraction of a pixel of coverage at the emitter's
    # edges outweighs the lighting the check is for. The other pixels' region means are
    # compared in grey; a region holding none of them in every channel too.
    EMITTER = 2.0
    n = int(round(math.sqrt(len(d["image"]))))
    raw = open(ref_path, "rb").read()
    values = struct.unpack("%dd" % (len(raw) // 8), raw)
    mine_img = [values[(n - 1 - y) * n + x] for y in range(n) for x in range(n)]  # rows from the top
    theirs_img = d["image"]
    hot = set(i for i in range(n * n) if max(mine_img[i], theirs_img[i]) > EMITTER)
    masked = set()
    for i in hot:
        y, x = divmod(i, n)
        for yy in range(max(0, y - 1), min(n, y + 2)):
            for xx in range(max(0, x - 1), min(n, x + 2)):
                masked.add(yy * n + xx)
    if masked:
        a_sum, b_sum = sum(mine_img[i] for i in masked), sum(theirs_img[i] for i in masked)
        print("emitter in view: %d pixels (with one around) checked by their sum only: Nuvela %.2f, other %.2f "
              "(%.2f %% apart)" % (len(masked), a_sum, b_sum, 100.0 * abs(a_sum - b_sum) / max(a_sum, b_sum)))
    worst = (0.0, "")
    for plane, key in (("grey", "regions"), ("red", "red"), ("green", "green"), ("blue", "blue")):
        for i, theirs in enumerate(d[key]):
            ry, rx = divmod(i, side)
            cells = [y * n + x for y in range(ry * n // side, (ry + 1) * n // side)
                     for x in range(rx * n // side, (rx + 1) * n // side)]
            left = [c for c in cells if c not in masked]
            if len(left) < len(cells):
                if plane != "grey" or not left:
                    continue
                mine = sum(mine_img[c] for c in left) / len(left)
                theirs = sum(theirs_img[c] for c in left) / len(left)
            else:
                mine = ours["%s%d%d" % ("region" if plane == "grey" else plane, ry, rx)]
            diff = abs(mine - theirs) / max(abs(mine), abs(theirs), 1e-30)
            where = "region row %d, column %d (of %d x %d, from the top left), %s" % (ry, rx, side, side, plane)
            if len(left) < len(cells):
                where += " without the emitter's pixels"
            if diff > 0.01:
                print("not the same scene: %s, has mean %.5f in Nuvela's reference and %.5f in the other's "
                      "(%.1f %% apart, limit 1 %%); no noise comparison" % (where, mine, theirs, 100.0 * diff))
                sys.exit(2)
            worst = max(worst, (diff, where))
    print("all %d regions' means agree in grey and each channel, the largest difference %.2f %% (%s)"
          % (side * side, 100.0 * worst[0], worst[1]))
curves = {"nuvela " + label(k): c for k, c in sorted(nuvela.items())}
if other:
    curves["other renderer"] = other[:3]
width = max(34, max(len(name) for name in curves) + 2)
print("%-*s %s" % (width, "relative RMSE", " ".join("%8d" % n for n in STEPS)))
for name, (ns, rs, cs) in curves.items():
    print("%-*s %s   slope %.3f" % (width, name, " ".join("%8.4f" % r for r in rs), slope(ns, rs)))
# With an emitter in view: each side's RMSE outside its pixels and the share of the squared
# error in them (the seeds are fixed: the same in every round).
first = json.load(open(os.path.join(out, "nuvela-1.json")))["benchmarks"]
if "emitterPixels" in first[0]:
    print("emitter in view: %d pixels (Nuvela), RMSE outside them / share of the squared error in them"
          % first[0]["emitterPixels"])
    for b in first:
        shares = " ".join("%.4f/%.2f" % (b["rmseOff%d" % n], b["emitterShare%d" % n]) for n in STEPS)
        print("  %-*s %s" % (width - 2, "nuvela " + label(key_of(b["name"])), shares))
    if other and "rel_rmse_off" in other[3]["rows"][0]:
        print("  %-*s %s" % (width - 2, "other renderer (%d pixels)" % other[3]["rows"][0]["emitter_pixels"],
                              " ".join("%.4f/%.2f" % (r["rel_rmse_off"], r["emitter_share"]) for r in other[3]["rows"])))
ratios = {}
for r in range(1, rounds + 1):
    nuvela, other = load_round(r)
    print("round %d, CPU seconds %s" % (r, " ".join("%8d" % n for n in STEPS)))
    curves = {"nuvela " + label(k): c for k, c in sorted(nuvela.items())}
    if other:
        curves["other renderer"] = other[:3]
    for name, (ns, rs, cs) in curves.items():
        print("  %-*s %s" % (width - 2, name, " ".join("%8.3f" % c for c in cs)))
    if not other:
        continue
    for s, c in sorted(nuvela.items()):
        line = []
        for n in (16, 64, 256):
            i = other[0].index(n)
            ratio = cpu_for(c, other[1][i]) / other[2][i]
            ratios.setdefault((s, n), []).append(ratio)
            line.append("%d spp %.2f" % (n, ratio))
        print("  %s: CPU for the other renderer's RMSE over its CPU: %s" % (label(s), ", ".join(line)))
if ratios:
    print("over %d rounds, CPU for the other renderer's RMSE over its CPU, range (median):" % rounds)
    for s in sorted(nuvela):
        parts = []
        for n in (16, 64, 256):
            v = sorted(ratios[(s, n)])
            med = v[len(v) // 2] if len(v) % 2 else 0.5 * (v[len(v) // 2 - 1] + v[len(v) // 2])
            parts.append("%d spp %.2f-%.2f (%.2f)" % (n, v[0], v[-1], med))
        print("  %s: %s" % (label(s), ", ".join(parts)))
else:
    print("blender not installed: Nuvela side only")
PY
