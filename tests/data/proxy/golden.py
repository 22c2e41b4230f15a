#!/usr/bin/env python3
"""Writes the golden proxy mesh files byte by byte, independently of the writers under test.

The mesh: a quad of two triangles with two explicit normals, texture coordinates in map
channel 1 (channel 0 unused), material ids 3 and 65535, edge bits 0b101 and 0b111.
"""
import struct

V = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0.5)]
N = [(0, 0, 1), (0, -0.6, 0.8)]
T = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]
F = [((0, 1, 2), (0, 0, 0), (0, 1, 2), 3, 5), ((0, 2, 3), (1, 1, 1), (0, 2, 3), 65535, 7)]

def vec(v):
    return struct.pack("<3f", *v)

nmesh = struct.pack("<I4i", 0xABCDEF00, len(V), len(N), 2, len(F))
nmesh += b"".join(vec(v) for v in V) + struct.pack("<I", 0x42CC42CC) + b"".join(vec(n) for n in N)
nmesh += struct.pack("<I", 0xB00B00B0) + struct.pack("<i", 0) + struct.pack("<i", len(T)) + b"".join(vec(t) for t in T)
nmesh += struct.pack("<I", 0xCAAC00CA)
for v, n, t, mtl, edges in F:
    nmesh += struct.pack("<3i3i3iHB", *v, *n, *t, mtl, edges)
nmesh += struct.pack("<I", 0xFEDCBA11)
open("quad.nmesh", "wb").write(nmesh)

nbin = struct.pack("<2i", 0, len(V)) + b"".join(vec(v) for v in V)
nbin += struct.pack("<2i", 1, len(N)) + b"".join(vec(n) for n in N)
nbin += struct.pack("<2i", 2, len(T)) + b"".join(vec(t) for t in T)
nbin += struct.pack("<2i", 3, len(F))
for v, n, t, mtl, edges in F:
    nbin += struct.pack("<3i3i3iHxx", *v, *t, *n, mtl)
open("quad.nbin", "wb").write(nbin)

def g(x):
    return "%g" % x

obj = "#Nuvela Proxy mesh"
obj += "\r\n" + "".join("v %s %s %s\r\n" % tuple(map(g, v)) for v in V)
obj += "\r\n" + "".join("vn %s %s %s\r\n" % tuple(map(g, n)) for n in N)
obj += "\r\n" + "".join("vt %s %s %s\r\n" % tuple(map(g, t)) for t in T)
obj += "\r\n"
last = 65535
for v, n, t, mtl, edges in F:
    if mtl != last:
        obj += "\r\nusemtl %d\r\n\r\n" % mtl
        last = mtl
    obj += "f " + "".join("%d/%d/%d " % (v[k] + 1, t[k] + 1, n[k] + 1) for k in range(3)) + "\r\n"
open("quad.obj", "wb").write(obj.encode())
