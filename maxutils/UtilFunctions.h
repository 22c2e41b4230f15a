#pragma once
// Functions several classes of the utility plug-in share.
#include "CreateMouse.h"
#include "Mesh.h"
#include "Object.h"
#include "ParamType.h"

class INode;
class IParamBlock2;
class GraphicsWindow;

namespace Nuvela {

struct Box;

// The triangle mesh of a node at time t: its object when that is a triangle object already,
// else its conversion (mustDelete: the caller deletes the answer). Null for an object that
// cannot become triangles.
TriObject* getTriObjectFromNode(INode* node, bool& mustDelete, TimeValue t);

// A latitude-longitude sphere centred at the origin: the two poles, then `rings` rings of
// `segments` vertices from the north pole down; 2 x segments x rings faces, smoothing group 1.
// Without a segment or a ring the mesh is left empty.
void buildSphereMesh(Mesh& mesh, float radius, int segments, int rings);

// Lets the user edit a node list held in the block: the node table `nodes` and the include
// flag `include`. The host's include/exclude dialog shows the table's nodes once each; only
// when the user confirms do the table (the chosen nodes in order) and the flag (at the
// current time) change.
void editExclusionList(IParamBlock2* block, ParamID nodes, ParamID include);

// The twelve edges of the box, in the window's current transform and line colour.
void drawWireBox(GraphicsWindow* window, const Box& box);

// The edges of each face of the mesh, in the window's current transform and line colour: the
// edges the faces mark visible, or every edge with allEdges (the recording window draws no
// shaded meshes).
void drawMeshEdges(GraphicsWindow* window, const Mesh& mesh, bool allEdges);

// The viewport line colour of a node: the host's selection colour when selected (or without a
// node), its freeze colour when frozen, else the node's wire colour.
Point3 nodeLineColour(INode* node);
// The same for a light, whose lines are yellow when it is on and black when it is off.
Point3 lightLineColour(INode* node, bool on);

// Creation by mouse of an object placed at its first click (identity rotation) and sized by the
// distance dragged to the second: that distance, at least minSize, goes to the block's float
// `size`; a startSize of 0 or more is set at the first click.
class PlaceAndSizeCreateCallBack : public CreateMouseCallBack {
public:
    CreateMouseCallBack* bind(IParamBlock2* block, ParamID size, float minSize, float startSize = -1.0f);
    int proc(ViewExp* vpt, int msg, int point, int flags, IPoint2 m, Matrix3& mat) override;

private:
    IParamBlock2* block_ = nullptr;
    ParamID size_ = 0;
    float minSize_ = 0.0f;
    float startSize_ = -1.0f;
    Point3 first_;
};

} // namespace Nuvela
