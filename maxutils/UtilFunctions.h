#pragma once
// Functions several classes of the utility plug-in share.
#include "Mesh.h"
#include "Object.h"

class INode;

namespace Nuvela {

// The triangle mesh of a node at time t: its object when that is a triangle object already,
// else its conversion (mustDelete: the caller deletes the answer). Null for an object that
// cannot become triangles.
TriObject* getTriObjectFromNode(INode* node, bool& mustDelete, TimeValue t);

// A latitude-longitude sphere centred at the origin: the two poles, then `rings` rings of
// `segments` vertices from the north pole down; 2 x segments x rings faces, smoothing group 1.
// Without a segment or a ring the mesh is left empty.
void buildSphereMesh(Mesh& mesh, float radius, int segments, int rings);

} // namespace Nuvela
