# Noise against CPU time of another path tracer on the diffuse box, as a yardstick for
# bench_noise: run headless by noise.sh as
#   blender -b --factory-startup -noaudio --python-exit-code 1 -P bench/noise_cycles.py -- \
#       [scene=cornell] [ref=REF.json] OUT.json BASIS SIZE THREADS REF_SAMPLES SAMPLES...
# scene=cornell renders the Cornell box of bench/CornellBox.h in place of the diffuse box: the
# same walls and camera, a short and a tall white block turned on the floor and a small white
# light box under the ceiling whose lower face (in view) emits downwards.
# With ref=REF.json the converged reference is read from REF.json if it is there (made with the
# same BASIS, SIZE and REF_SAMPLES), else rendered and written there, so that repeated runs
# render only the measured sample counts.
# The box is the one of tests/support/DiffuseBox.h (walls, camera, depth 100, box filter of one
# pixel, no clamping, denoising or adaptive sampling), its panel emitting from its lower face
# only: the upper face is black, as in Nuvela's box. Light samples are never cut by their
# contribution (light_sampling_threshold 0), as Nuvela does not.
# Colours multiply in Nuvela's basis: BASIS is the 3 x 3 matrix B (nine numbers, row by row,
# from bench_noise's "basis" counters) that takes a linear sRGB colour to Nuvela's albedo.
# Every colour of the scene is given as B c (albedos clamped to [0, 1] as Nuvela clamps them)
# and every pixel read is taken back to linear sRGB by B's inverse. In linear sRGB the red
# channel along the green wall came out 3 % darker than Nuvela's (light from the red wall
# meets the green one there), and a radiosity solution of the box agreed with each renderer
# in its own basis. The reference is the mean of
# two renders of REF_SAMPLES samples with other seeds, on at least four threads; its own
# variance (from the difference of its halves) is taken off every measured mean squared error.
# Written: the reference's mean and its mean over each of 4 x 4 regions ("regions", rows from
# the top), and per sample count the RMSE relative to the reference's mean and the CPU seconds
# of the render call.
# The noise of one sample split by depth, as bench_variance measures Nuvela's:
#   ... -P bench/noise_cycles.py -- variance OUT.json BASIS SIZE THREADS SAMPLES BOUNCES ROULETTE PAIRS
# renders PAIRS pairs of SAMPLES samples with other seeds at max_bounces BOUNCES (0: direct
# light only), its Russian roulette on (ROULETTE 1) or off from the first bounce to the last
# (0), and writes the image mean and "relvar", the variance of a render times SAMPLES over the
# squared mean (from half the squared difference of each pair).
import json
import math
import os
import resource
import sys
import tempfile

import bpy

args = sys.argv[sys.argv.index("--") + 1:]
ref_cache, scene_name = None, "box"
if args and args[0].startswith("scene="):
    scene_name, args = args[0][len("scene="):], args[1:]
    if scene_name not in ("box", "cornell"):
        sys.exit("scene must be box or cornell, not %s" % scene_name)
if args and args[0].startswith("ref="):
    ref_cache, args = args[0][len("ref="):], args[1:]
variance = args[0] == "variance"
if variance:
    args = args[1:]
out_path, size, threads = args[0], int(args[2]), int(args[3])
if variance:
    samples, bounces, roulette, pairs = (int(a) for a in args[4:8])
else:
    ref_samples = int(args[4])
    counts = [int(a) for a in args[5:]]
BASIS = [float(v) for v in args[1].split(",")]
if len(BASIS) != 9:
    sys.exit("BASIS must be nine numbers, row by row")
BASIS = [BASIS[0:3], BASIS[3:6], BASIS[6:9]]

WHITE = (0.7, 0.7, 0.7)
RED = (0.63, 0.065, 0.05)
GREEN = (0.14, 0.45, 0.091)
PANEL_HALF, PANEL_Z, EMISSION = 0.3, 0.98, 12.0
# The Cornell box (bench/CornellBox.h): light box centre, half side, lower and upper heights,
# radiance; blocks as centre, half sides, height, turn about z.
LIGHT_X, LIGHT_Y, LIGHT_HALF, LIGHT_Z0, LIGHT_Z1, LIGHT_EMISSION = 0.0, 0.4, 0.15, 0.8, 0.95, 48.0
BLOCKS = [(0.35, -0.1, 0.3, 0.3, 0.6, -0.29), (-0.35, 0.4, 0.3, 0.3, 1.2, 0.29)]
FOV, EYE_Y, DEPTH = 1.2, -0.95, 100
REGIONS, REF_THREADS = 4, 4
CHANNELS = ("red", "green", "blue")


def apply(m, c):
    return tuple(sum(m[i][k] * c[k] for k in range(3)) for i in range(3))


def inverse(m):
    (a, b, c), (d, e, f), (g, h, i) = m
    det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g)
    if abs(det) < 1e-12:
        sys.exit("BASIS is singular")
    return [[(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det],
            [(f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det],
            [(d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det]]


BACK = inverse(BASIS)


def cpu_seconds():
    r = resource.getrusage(resource.RUSAGE_SELF)
    return r.ru_utime + r.ru_stime


def material(name, albedo=None, emission=0.0):
    m = bpy.data.materials.new(name)
    m.use_nodes = True
    nodes, links = m.node_tree.nodes, m.node_tree.links
    nodes.clear()
    out = nodes.new("ShaderNodeOutputMaterial")
    if emission > 0.0:
        # Emission seen from the front (the side the corners' winding faces), nothing (black)
        # from the back.
        e = nodes.new("ShaderNodeEmission")
        e.inputs["Color"].default_value = (*apply(BASIS, (1.0, 1.0, 1.0)), 1.0)
        e.inputs["Strength"].default_value = emission
        side = nodes.new("ShaderNodeNewGeometry")
        mix = nodes.new("ShaderNodeMixShader")
        links.new(side.outputs["Backfacing"], mix.inputs["Fac"])
        links.new(e.outputs["Emission"], mix.inputs[1])
        links.new(mix.outputs["Shader"], out.inputs["Surface"])
        if hasattr(m.cycles, "emission_sampling"):
            m.cycles.emission_sampling = "FRONT"
    else:
        d = nodes.new("ShaderNodeBsdfDiffuse")
        d.inputs["Color"].default_value = (*(min(1.0, max(0.0, v)) for v in apply(BASIS, albedo)), 1.0)
        d.inputs["Roughness"].default_value = 0.0
        links.new(d.outputs["BSDF"], out.inputs["Surface"])
    return m


def block(cx, cy, hx, hy, z0, z1, turn, emits):
    # A box turned by `turn` about z, each face wound so that its normal points outwards, as
    # CornellBox::addBlock does; with `emits` its lower face is the emitter (slot 3).
    c, s = math.cos(turn), math.sin(turn)
    def p(u, v, z):
        return (cx + c * u - s * v, cy + s * u + c * v, z)
    centre = (cx, cy, 0.5 * (z0 + z1))
    faces = [
        ([p(-hx, -hy, z0), p(hx, -hy, z0), p(hx, hy, z0), p(-hx, hy, z0)], 3 if emits else 0),
        ([p(-hx, -hy, z1), p(hx, -hy, z1), p(hx, hy, z1), p(-hx, hy, z1)], 0),
        ([p(-hx, -hy, z0), p(hx, -hy, z0), p(hx, -hy, z1), p(-hx, -hy, z1)], 0),
        ([p(-hx, hy, z0), p(hx, hy, z0), p(hx, hy, z1), p(-hx, hy, z1)], 0),
        ([p(-hx, -hy, z0), p(-hx, hy, z0), p(-hx, hy, z1), p(-hx, -hy, z1)], 0),
        ([p(hx, -hy, z0), p(hx, hy, z0), p(hx, hy, z1), p(hx, -hy, z1)], 0),
    ]
    out = []
    for (a, b, cc, d), slot in faces:
        u = [b[k] - a[k] for k in range(3)]
        v = [cc[k] - a[k] for k in range(3)]
        n = (u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0])
        mid = [0.5 * (a[k] + cc[k]) - centre[k] for k in range(3)]
        if sum(n[k] * mid[k] for k in range(3)) < 0.0:
            b, d = d, b
        out.append(([a, b, cc, d], slot))
    return out


def build_scene():
    bpy.ops.wm.read_factory_settings(use_empty=True)
    scene = bpy.context.scene
    quads = [  # corners counter-clockwise seen from inside, as the box's own faces
        ([(-1, -1, -1), (1, -1, -1), (1, 1, -1), (-1, 1, -1)], 0),
        ([(-1, -1, 1), (-1, 1, 1), (1, 1, 1), (1, -1, 1)], 0),
        ([(-1, 1, -1), (1, 1, -1), (1, 1, 1), (-1, 1, 1)], 0),
        ([(-1, -1, -1), (-1, -1, 1), (1, -1, 1), (1, -1, -1)], 0),
        ([(-1, -1, -1), (-1, 1, -1), (-1, 1, 1), (-1, -1, 1)], 1),
        ([(1, -1, -1), (1, -1, 1), (1, 1, 1), (1, 1, -1)], 2),
    ]
    if scene_name == "cornell":
        for x, y, hx, hy, height, turn in BLOCKS:
            quads.extend(block(x, y, hx, hy, -1.0, -1.0 + height, turn, False))
        quads.extend(block(LIGHT_X, LIGHT_Y, LIGHT_HALF, LIGHT_HALF, LIGHT_Z0, LIGHT_Z1, 0.0, True))
    else:
        h, z = PANEL_HALF, PANEL_Z
        quads.append(([(-h, -h, z), (-h, h, z), (h, h, z), (h, -h, z)], 3))
    verts, faces, slots = [], [], []
    for corners, slot in quads:
        faces.append(tuple(range(len(verts), len(verts) + 4)))
        verts.extend(corners)
        slots.append(slot)
    mesh = bpy.data.meshes.new("box")
    mesh.from_pydata(verts, [], faces)
    emission = LIGHT_EMISSION if scene_name == "cornell" else EMISSION
    for m in (material("white", WHITE), material("red", RED), material("green", GREEN), material("panel", emission=emission)):
        mesh.materials.append(m)
    for poly, slot in zip(mesh.polygons, slots):
        poly.material_index = slot
        poly.use_smooth = False
    mesh.update()
    obj = bpy.data.objects.new("box", mesh)
    scene.collection.objects.link(obj)

    cam_data = bpy.data.cameras.new("camera")
    cam_data.sensor_fit = "HORIZONTAL"
    cam_data.angle = FOV
    cam_data.clip_start = 1e-3
    cam = bpy.data.objects.new("camera", cam_data)
    cam.location = (0.0, EYE_Y, 0.0)
    cam.rotation_euler = (math.pi / 2, 0.0, 0.0)  # looks along +y, z up
    scene.collection.objects.link(cam)
    scene.camera = cam

    world = bpy.data.worlds.new("black")
    world.use_nodes = True
    world.node_tree.nodes["Background"].inputs["Strength"].default_value = 0.0
    scene.world = world

    r = scene.render
    r.engine = "CYCLES"
    r.resolution_x = r.resolution_y = size
    r.resolution_percentage = 100
    r.threads_mode = "FIXED"
    r.threads = threads
    r.image_settings.file_format = "OPEN_EXR"
    r.image_settings.color_depth = "32"
    r.image_settings.exr_codec = "NONE"
    r.use_compositing = False
    r.use_sequencer = False
    r.film_transparent = False
    scene.view_settings.view_transform = "Standard"
    scene.view_settings.look = "None"
    scene.view_settings.exposure = 0.0
    scene.view_settings.gamma = 1.0
    c = scene.cycles
    c.device = "CPU"
    c.use_adaptive_sampling = False
    c.use_denoising = False
    c.max_bounces = c.diffuse_bounces = c.glossy_bounces = c.transmission_bounces = DEPTH
    c.volume_bounces = c.transparent_max_bounces = DEPTH
    c.caustics_reflective = c.caustics_refractive = False
    c.sample_clamp_direct = c.sample_clamp_indirect = 0.0
    c.light_sampling_threshold = 0.0
    c.filter_type = "BOX"
    c.filter_width = 1.0
    c.blur_glossy = 0.0
    return scene


def render(scene, samples, seed):
    scene.cycles.samples = samples
    scene.cycles.seed = seed
    path = os.path.join(tempfile.gettempdir(), "nuvela-noise-cycles-%d.exr" % os.getpid())
    scene.render.filepath = path
    c0 = cpu_seconds()
    bpy.ops.render.render(write_still=True)
    cpu = cpu_seconds() - c0
    img = bpy.data.images.load(path)
    px = list(img.pixels)
    bpy.data.images.remove(img)
    os.remove(path)
    rgb = [apply(BACK, px[i:i + 3]) for i in range(0, len(px), 4)]
    rows = [rgb[y * size:(y + 1) * size] for y in range(size)]  # bottom row first
    rgb = [v for row in reversed(rows) for v in row]
    return [sum(c) / 3.0 for c in rgb], [[c[k] for c in rgb] for k in range(3)], cpu


def region_means(img):
    # rows from the top, columns from the left
    out = []
    for ry in range(REGIONS):
        for rx in range(REGIONS):
            vals = [img[y * size + x] for y in range(ry * size // REGIONS, (ry + 1) * size // REGIONS)
                    for x in range(rx * size // REGIONS, (rx + 1) * size // REGIONS)]
            out.append(sum(vals) / len(vals))
    return out


def split_variance(scene):
    c = scene.cycles
    c.max_bounces = c.diffuse_bounces = bounces
    if not roulette:
        c.min_light_bounces = DEPTH
    mean = var = 0.0
    for k in range(pairs):
        first, second = (render(scene, samples, 11 + 2 * k + h)[0] for h in range(2))
        mean += sum(x + y for x, y in zip(first, second)) / (2.0 * len(first)) / pairs
        var += sum((x - y) ** 2 for x, y in zip(first, second)) / (2.0 * len(first)) / pairs
    relvar = var * samples / (mean * mean)
    print("cycles %d samples, max_bounces %d, roulette %d: mean %.5f, relvar %.4f" % (samples, bounces, roulette, mean, relvar))
    with open(out_path, "w") as f:
        json.dump({"renderer": "cycles", "samples": samples, "bounces": bounces, "roulette": roulette, "mean": mean,
                   "relvar": relvar}, f, indent=1)


scene = build_scene()
if variance:
    split_variance(scene)
    sys.exit(0)
cached = None
key = {"scene": scene_name, "basis": BASIS, "size": size, "ref_samples": ref_samples}
if ref_cache and os.path.exists(ref_cache):
    with open(ref_cache) as f:
        cached = json.load(f)
    if cached.get("key") != key:
        sys.exit("%s holds another reference (%s), not %s" % (ref_cache, cached.get("key"), key))
if cached:
    ref, channels, ref_var = cached["image"], cached["channels"], cached["ref_variance"]
else:
    scene.render.threads = max(threads, REF_THREADS)
    halves = [render(scene, ref_samples, 1001 + k) for k in range(2)]
    scene.render.threads = threads
    half = [h[0] for h in halves]
    ref = [0.5 * (a + b) for a, b in zip(*half)]
    channels = {name: region_means([0.5 * (a + b) for a, b in zip(halves[0][1][k], halves[1][1][k])])
                for k, name in enumerate(CHANNELS)}
    ref_var = sum((a - b) ** 2 for a, b in zip(*half)) / len(ref) / 4.0
    if ref_cache:
        with open(ref_cache + ".tmp", "w") as f:
            json.dump({"key": key, "image": ref, "channels": channels, "ref_variance": ref_var}, f)
        os.replace(ref_cache + ".tmp", ref_cache)
mean = sum(ref) / len(ref)
# Pixels of an emitter in view (the reference above 2, with one pixel around them): each row
# also holds the RMSE over the other pixels ("rel_rmse_off", the reference's variance not taken
# off) and the share of the squared error in them ("emitter_share").
hot = set()
for i, v in enumerate(ref):
    if v > 2.0:
        y, x = divmod(i, size)
        hot.update(yy * size + xx for yy in range(max(0, y - 1), min(size, y + 2))
                   for xx in range(max(0, x - 1), min(size, x + 2)))
rows = []
for n in counts:
    img, _, cpu = render(scene, n, 7)
    e2 = [(a - b) ** 2 for a, b in zip(img, ref)]
    mse = max(sum(e2) / len(ref) - ref_var, 1e-30)
    off = sum(e for i, e in enumerate(e2) if i not in hot)
    rows.append({"samples": n, "rel_rmse": math.sqrt(mse) / mean, "cpu": cpu,
                 "rel_rmse_off": math.sqrt(off / max(len(ref) - len(hot), 1)) / mean,
                 "emitter_share": (sum(e2) - off) / sum(e2) if sum(e2) > 0 else 0.0, "emitter_pixels": len(hot)})
    print("cycles %4d samples: relative RMSE %.5f, CPU %.3f s" % (n, rows[-1]["rel_rmse"], cpu), flush=True)
with open(out_path, "w") as f:
    json.dump({"renderer": "cycles", "mean": mean, "regions": region_means(ref), **channels, "ref_variance": ref_var,
               "rows": rows}, f, indent=1)
