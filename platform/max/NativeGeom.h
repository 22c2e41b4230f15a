#pragma once
// The host's own geometric objects: box, sphere and plane primitives, and an editable mesh
// whose vertices follow keys (a deforming mesh).
#include <vector>

#include "KeyTrack.h"
#include "NativeClass.h"
#include "Object.h"

constexpr Class_ID BOXOBJ_CLASS_ID(0x00000010, 0);
constexpr Class_ID SPHERE_CLASS_ID(0x00000011, 0);
constexpr Class_ID PLANE_CLASS_ID(0x4E55504C, 0x414E4501);
constexpr Class_ID DEFORMING_MESH_CLASS_ID(0x4E55444D, 0x45534801);

namespace host {

enum BoxParam : ParamID { kBoxLength = 0, kBoxWidth, kBoxHeight };
enum SphereParam : ParamID { kSphereRadius = 0, kSphereSegs, kSphereSmooth };
enum PlaneParam : ParamID { kPlaneLength = 0, kPlaneWidth, kPlaneLengthSegs, kPlaneWidthSegs };

// A primitive: its mesh is built from its block at the time asked; it converts to a triangle
// object and renders the mesh it builds.
class Primitive : public NativeObject<GeomObject> {
public:
    using NativeObject<GeomObject>::NativeObject;
    // Builds the object's mesh at t.
    virtual void buildMesh(TimeValue t, Mesh& mesh) = 0;
    int CanConvertToType(Class_ID obtype) override { return obtype == triObjectClassID; }
    Object* ConvertToType(TimeValue t, Class_ID obtype) override;
    BOOL PolygonCount(TimeValue t, int& numFaces, int& numVerts) override;
    void GetLocalBoundBox(TimeValue t, INode*, ViewExp*, Box3& box) override;
    Interval ObjectValidity(TimeValue t) override { return pblock->GetValidity(t); }
};

class BoxObject : public Primitive {
public:
    BoxObject();
    void InitNodeName(MSTR& s) override { s = L"Box"; }
    void buildMesh(TimeValue t, Mesh& mesh) override;
};

class SphereObject : public Primitive {
public:
    SphereObject();
    void InitNodeName(MSTR& s) override { s = L"Sphere"; }
    void buildMesh(TimeValue t, Mesh& mesh) override;
};

class PlaneObject : public Primitive {
public:
    PlaneObject();
    void InitNodeName(MSTR& s) override { s = L"Plane"; }
    void buildMesh(TimeValue t, Mesh& mesh) override;
};

// An editable mesh with vertex keys: between keys each vertex moves linearly, outside them it
// holds the nearest key. Without keys it is a static mesh.
class DeformingMesh : public TriObject {
public:
    // Each key's vertex positions hold at its time only.
    using Keys = KeyTrack<std::vector<Point3>, false>;
    using Key = Keys::Key;
    Class_ID ClassID() override { return DEFORMING_MESH_CLASS_ID; }
    void GetClassName(MSTR& s) override { s = L"DeformingMesh"; }
    // Sets (or replaces) the key at t; false when the vertex count differs from the mesh's.
    bool setKey(TimeValue t, const std::vector<Point3>& verts);
    const std::vector<Key>& keys() const { return keys_.keys(); }
    // Moves the mesh's vertices to their positions at t.
    ObjectState Eval(TimeValue t) override;
    Interval ObjectValidity(TimeValue t) override;
    Mesh* GetRenderMesh(TimeValue t, INode* inode, View& view, BOOL& needDelete) override;
    RefTargetHandle Clone(RemapDir& remap) override;
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;

private:
    void pose(TimeValue t, Point3* out) const;
    Keys keys_;
};

// Meshes of the primitives (map channel 1 holds their texture coordinates).
void buildSphereMesh(Mesh& mesh, float radius, int segs, bool smooth);
void buildPlaneMesh(Mesh& mesh, float length, float width, int lengthSegs, int widthSegs);
// Texture coordinates of the box sides (each side the unit square).
void addBoxMapping(Mesh& mesh);

void registerGeomClasses();

} // namespace host
