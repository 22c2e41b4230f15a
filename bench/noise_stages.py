#!/usr/bin/env python3
# Where a camera sample's CPU goes: the self instructions of every function in a callgrind
# profile of bench_noise's BM_NoiseWork case, grouped by stage, per camera sample and as a
# share of the worker's total (ProgressiveRenderer::run, inclusive). The stages include the
# scene's set-up (under 1 % of these runs).
#   valgrind --tool=callgrind --callgrind-out-file=cg.out build/bench/bench_noise \
#       --benchmark_filter='BM_NoiseWork/scene:0/pt:1/'
#   bench/noise_stages.py cg.out [camera samples, default 32768 = 8 passes of 64 x 64]
import re, subprocess, sys
path = sys.argv[1]
def annotate(*options):
    return subprocess.run(["callgrind_annotate", "--threshold=100", *options, path],
                          capture_output=True, text=True).stdout
out = annotate()
incl = annotate("--inclusive=yes")
def cost(line):
    m = re.match(r"\s*([\d,]+) \([^)]*\)\s+(.*)", line)
    return (int(m.group(1).replace(",", "")), m.group(2)) if m else None
run = 0
for line in incl.splitlines():
    c = cost(line)
    if c and "thunk" not in c[1] and re.search(r"Nuvela::ProgressiveRenderer::run\(int\) \[", c[1]):
        run = max(run, c[0])
stages = [
    ("Embree (library)", r"libembree3"),
    ("frame buffer", r"FrameBuffer::|ImageFilter|BoxFilter|RowLock|SpinWait"),
    ("sampler", r"ScalableDeterministic|RandomSampler|getPixelSampler|fillFromGenerator|Random::|nextSample|Sobol"),
    ("camera", r"Camera|cameraSample\("),
    ("ray queries, our side", r"EmbreeTree::|InstancesBvh::|queryStructure|raiseMinDistance"),
    ("hit completion", r"completeRecordedHit|fillHit|prepareBsdf|Bsdf::prepare|Brdf::setup|"
                       r"getBsdfShadingPoint|perturbNormal|NativeMtl::|shadingFrame|NormalLimit|"
                       r"normalDeviation|Material::shade|readAlbedo|Map::"),
    ("light sampling (choice, light, shadow ray walk)",
     r"ChoiceSolver|PrimitiveLight|Reproject|traceTransmission|hitEmits|hitEmission|escapeEmission|"
     r"choiceProbability|portal|DirectLighting|Light::"),
    ("BSDF sampling and evaluation", r"Brdf::sampleBatch|Brdf::evalBatch|correctGrazing|Bsdf::"),
    ("path logic (shading core, estimator with roulette and MIS, media, contexts)",
     r"ShadingCore::|PathtracingGi::|ShadeContext|crossSurface|MediumWalk|defaultMedium|Medium|"
     r"ProgressiveRenderer::run|traceCameraSamples|Scheduler|Stats"),
]
sums = {name: 0 for name, _ in stages}
other = []
for line in out.splitlines():
    c = cost(line)
    if not c or "PROGRAM TOTALS" in c[1]: continue
    for name, rx in stages:
        if re.search(rx, c[1]):
            sums[name] += c[0]
            break
    else:
        other.append(c)
total = sum(sums.values())
samples = float(sys.argv[2]) if len(sys.argv) > 2 else 32768
print("run(): %d Ir, %.0f Ir per camera sample; classified %d (%.1f %% of run)"
      % (run, run / samples, total, 100.0 * total / run))
for name, _ in stages:
    print("  %-80s %6.0f Ir/sample  %5.1f %%" % (name, sums[name] / samples, 100.0 * sums[name] / run))
for c in sorted(other, reverse=True)[:8]:
    print("  unclassified %d %s" % (c[0], c[1][:110]))
