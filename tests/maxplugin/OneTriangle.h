// A host triangle object for the plug-in's tests: one face, (-1, -1), (1, -1), (0, 1) in z = 0.
#pragma once

#include "Object.h"

namespace plugtest {

class OneTriangle : public TriObject {
public:
    OneTriangle() {
        mesh.setNumVerts(3);
        mesh.setVert(0, Point3(-1.f, -1.f, 0.f));
        mesh.setVert(1, Point3(1.f, -1.f, 0.f));
        mesh.setVert(2, Point3(0.f, 1.f, 0.f));
        mesh.setNumFaces(1);
        mesh.faces[0].setVerts(0, 1, 2);
    }
};

} // namespace plugtest
