#pragma once
// Small meshes and mesh nodes for the utility plug-in's scatter and proxy tests.
#include "INode.h"
#include "MaxHost.h"
#include "Mesh.h"
#include "Object.h"

namespace utilstest {

// A flat square of side `size` in z = 0 (two triangles, normals up, smoothing group 1).
inline Mesh squareMesh(float size) {
    Mesh m;
    m.setNumVerts(4);
    m.setVert(0, 0.f, 0.f, 0.f);
    m.setVert(1, size, 0.f, 0.f);
    m.setVert(2, size, size, 0.f);
    m.setVert(3, 0.f, size, 0.f);
    m.setNumFaces(2);
    m.faces[0].setVerts(0, 1, 2);
    m.faces[1].setVerts(0, 2, 3);
    m.faces[0].setSmGroup(1);
    m.faces[1].setSmGroup(1);
    return m;
}

// A new top-level node of a triangle object holding the mesh.
inline INode* meshNode(const Mesh& mesh, const wchar_t* name) {
    TriObject* tri = CreateNewTriObject();
    tri->mesh = mesh;
    return host::createNode(tri, name);
}

} // namespace utilstest
