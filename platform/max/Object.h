#pragma once
// Scene objects: the object a node evaluates to, geometric objects and triangle objects.
#include "Mesh.h"
#include "Ref.h"
#include "View.h"

class INode;
class ViewExp;
class CreateMouseCallBack;
class Object;

constexpr ULONG TRIOBJ_CLASS_ID = 0x0009;
constexpr Class_ID triObjectClassID(TRIOBJ_CLASS_ID, 0);
constexpr Class_ID targetClassID(0x1020, 0);

// What a node evaluates to at a time.
class ObjectState {
public:
    ObjectState() = default;
    explicit ObjectState(Object* o) : obj(o) {}
    Interval Validity(TimeValue t) const;
    Object* obj = nullptr;
    Matrix3* tm = nullptr;
    Interval tmValid = FOREVER;
};

class Object : public ReferenceTarget {
public:
    virtual ObjectState Eval(TimeValue) { return ObjectState(this); }
    virtual int IsRenderable() { return TRUE; }
    virtual int CanConvertToType(Class_ID) { return FALSE; }
    // The object converted to another class; answers this object when it is one already.
    virtual Object* ConvertToType(TimeValue, Class_ID) { return nullptr; }
    virtual Interval ObjectValidity(TimeValue) { return FOREVER; }
    virtual BOOL PolygonCount(TimeValue, int& numFaces, int& numVerts) {
        numFaces = numVerts = 0;
        return FALSE;
    }
    virtual void InitNodeName(MSTR& s) { GetClassName(s); }
    virtual const MCHAR* GetObjectName() { return L"Object"; }
    virtual void GetLocalBoundBox(TimeValue, INode*, ViewExp*, Box3& box) { box.Init(); }
    virtual int Display(TimeValue, INode*, ViewExp*, int) { return 0; }
    virtual int HitTest(TimeValue, INode*, int, int, int, void*, ViewExp*) { return 0; }
    virtual CreateMouseCallBack* GetCreateMouseCallBack() { return nullptr; }
    virtual BOOL IsWorldSpaceObject() { return FALSE; }
};

class GeomObject : public Object {
public:
    SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
    // The mesh to render at t; needDelete tells the caller to delete it when done.
    virtual Mesh* GetRenderMesh(TimeValue t, INode* inode, View& view, BOOL& needDelete);
};

// A triangle mesh object: the class every geometric object converts to.
class TriObject : public GeomObject {
public:
    TriObject() = default;
    Class_ID ClassID() override { return triObjectClassID; }
    void GetClassName(MSTR& s) override { s = L"Editable Mesh"; }
    const MCHAR* GetObjectName() override { return L"Mesh"; }
    Mesh& GetMesh() { return mesh; }
    int CanConvertToType(Class_ID obtype) override { return obtype == triObjectClassID; }
    Object* ConvertToType(TimeValue, Class_ID obtype) override { return obtype == triObjectClassID ? this : nullptr; }
    Mesh* GetRenderMesh(TimeValue t, INode* inode, View& view, BOOL& needDelete) override {
        needDelete = FALSE;
        return &mesh;
    }
    BOOL PolygonCount(TimeValue, int& numFaces, int& numVerts) override {
        numFaces = mesh.getNumFaces();
        numVerts = mesh.getNumVerts();
        return TRUE;
    }
    void GetLocalBoundBox(TimeValue, INode*, ViewExp*, Box3& box) override { box = mesh.getBoundingBox(); }
    RefTargetHandle Clone(RemapDir& remap) override;
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;

    Mesh mesh;
};

TriObject* CreateNewTriObject();

namespace host {
// Chunk form of a mesh (vertices, faces, map channels, specified normals), used by objects
// that save meshes. Every count is checked against the bytes left.
IOResult saveMesh(ISave* isave, const Mesh& mesh);
IOResult loadMesh(ILoad* iload, Mesh& mesh);
} // namespace host
