#!/usr/bin/env python3
"""Writes the forest scene's proxy meshes (.nmesh) next to this script: a pine (trunk and
three stacked cones), a round-crowned tree and a bush, each standing on z = 0, in centimetres.
Material ids: 0 trunk, 1 foliage."""
import math
import os
import struct


class MeshBuilder:
    def __init__(self):
        self.verts, self.normals, self.faces = [], [], []

    def vertex(self, p, n):
        self.verts.append(p)
        length = math.sqrt(sum(c * c for c in n)) or 1.0
        self.normals.append(tuple(c / length for c in n))
        return len(self.verts) - 1

    def face(self, a, b, c, mtl):
        self.faces.append((a, b, c, mtl))

    def cone(self, z0, z1, r0, r1, segments, mtl):
        """A frustum from radius r0 at z0 to r1 at z1, open at both ends, smooth sides."""
        slope = (r0 - r1) / (z1 - z0)
        ring = []
        for i in range(segments):
            a = 2 * math.pi * i / segments
            c, s = math.cos(a), math.sin(a)
            n = (c, s, slope)
            ring.append((self.vertex((r0 * c, r0 * s, z0), n), self.vertex((r1 * c, r1 * s, z1), n)))
        for i in range(segments):
            (a0, a1), (b0, b1) = ring[i], ring[(i + 1) % segments]
            self.face(a0, b0, b1, mtl)
            self.face(a0, b1, a1, mtl)

    def sphere(self, centre, radius, segments, rings, mtl, squash=1.0):
        cx, cy, cz = centre
        rows = []
        for j in range(rings + 1):
            t = math.pi * j / rings
            row = []
            for i in range(segments):
                a = 2 * math.pi * i / segments
                n = (math.sin(t) * math.cos(a), math.sin(t) * math.sin(a), math.cos(t))
                p = (cx + radius * n[0], cy + radius * n[1], cz + radius * squash * n[2])
                row.append(self.vertex(p, (n[0], n[1], n[2] / squash)))
            rows.append(row)
        for j in range(rings):
            for i in range(segments):
                a, b = rows[j][i], rows[j][(i + 1) % segments]
                c, d = rows[j + 1][i], rows[j + 1][(i + 1) % segments]
                if j > 0:
                    self.face(a, c, b, mtl)
                if j < rings - 1:
                    self.face(b, c, d, mtl)

    def write(self, path):
        out = struct.pack("<I4i", 0xABCDEF00, len(self.verts), len(self.normals), 0, len(self.faces))
        out += b"".join(struct.pack("<3f", *v) for v in self.verts)
        out += struct.pack("<I", 0x42CC42CC) + b"".join(struct.pack("<3f", *n) for n in self.normals)
        out += struct.pack("<I", 0xB00B00B0) + struct.pack("<I", 0xCAAC00CA)
        # Vertex i carries normal i.
        out += b"".join(struct.pack("<3i3iHB", a, b, c, a, b, c, mtl, 7) for a, b, c, mtl in self.faces)
        out += struct.pack("<I", 0xFEDCBA11)
        with open(path, "wb") as f:
            f.write(out)


here = os.path.dirname(os.path.abspath(__file__))

pine = MeshBuilder()
pine.cone(0, 120, 12, 8, 8, 0)
for z0, z1, r in ((80, 320, 110), (220, 440, 85), (340, 560, 60)):
    pine.cone(z0, z1, r, 0.5, 10, 1)
pine.write(os.path.join(here, "pine.nmesh"))

broadleaf = MeshBuilder()
broadleaf.cone(0, 220, 14, 9, 8, 0)
broadleaf.sphere((0, 0, 330), 150, 12, 8, 1, squash=0.85)
broadleaf.write(os.path.join(here, "broadleaf.nmesh"))

bush = MeshBuilder()
bush.sphere((0, 0, 35), 60, 10, 6, 1, squash=0.6)
bush.write(os.path.join(here, "bush.nmesh"))


def terrain(size, cells):
    """A rolling heightfield of cells x cells quads centred on the origin."""
    verts, faces = [], []
    for j in range(cells + 1):
        for i in range(cells + 1):
            x = size * (i / cells - 0.5)
            y = size * (j / cells - 0.5)
            z = 900 * math.sin(x / 23000) * math.cos(y / 17000) + 400 * math.sin((x + y) / 9000)
            verts.append([round(x, 1), round(y, 1), round(z, 1)])
    for j in range(cells):
        for i in range(cells):
            a = j * (cells + 1) + i
            b, c, d = a + 1, a + cells + 1, a + cells + 2
            faces += [[a, b, d], [a, d, c]]
    return {"verts": verts, "faces": faces, "smoothingGroups": [1] * len(faces)}


def scene():
    """scenes/forest.json: the three proxies scattered a million times over the terrain."""
    import json
    green = lambda r, g, b: {"class": "NuvelaMtl", "params": {"colorDiffuse": [r, g, b]}}
    proxy = lambda name, file, mtl: {"name": name, "hidden": True, "material": mtl,
                                     "object": {"class": "NuvelaProxy", "params": {"filename": "forest/" + file}}}
    doc = {
        "scene": {
            "width": 320, "height": 180,
            "environment": {"class": "NuvelaSky", "params": {"skyModel": 2, "turbidity": 3, "groundColor": [0.2, 0.2, 0.15]}},
            "renderer": {"class": "NuvelaRenderer", "params": {"progressivemaxPasses": 4, "progressivetimeLimit": 0, "vfbtype": 1,
                                                               "colorMappingexponent": -5.5, "colorMappinggamma": 2.2}},
        },
        "materials": {"Soil": green(0.32, 0.27, 0.18), "Pine": green(0.08, 0.22, 0.08), "Leaves": green(0.18, 0.35, 0.08),
                      "Bush": green(0.25, 0.32, 0.1)},
        "nodes": [
            {"name": "Terrain", "object": {"class": "Editable_mesh", "mesh": terrain(200000, 40)}, "material": "Soil"},
            proxy("Pine", "pine.nmesh", "Pine"),
            proxy("Broadleaf", "broadleaf.nmesh", "Leaves"),
            proxy("Bush", "bush.nmesh", "Bush"),
            {"name": "Forest", "object": {"class": "NScatter", "params": {
                "distributionObject": ["Terrain"], "distributionObjectDensity": [1],
                "scatteredObject": ["Pine", "Broadleaf", "Bush"], "scatteredObjectFrequency": [5, 3, 2],
                "count": 1000000, "seed": 7, "randomType": 1, "alignNormals": False,
                "rotationMaxZ": 360, "scaleMinUniform": 70, "scaleMaxUniform": 130, "previzType": 0}}},
            {"name": "Sun", "object": {"class": "NuvelaSun", "params": {"isStandalone": True, "height": 35, "sunRotation": 200,
                                                                       "intensity": 1, "sizeMultiplier": 3}},
             "transform": {"position": [0, 0, 30000]}},
            {"name": "Camera", "object": {"class": "Targetcamera", "params": {"fov": 0.9}},
             "transform": {"position": [-2000, -30000, 4500]}, "target": "Camera.Target"},
            {"name": "Camera.Target", "object": {"class": "Target"}, "transform": {"position": [0, 0, 0]}},
        ],
    }
    with open(os.path.join(here, "..", "forest.json"), "w") as f:
        json.dump(doc, f, separators=(",", ":"))
        f.write("\n")


scene()
