#pragma once
// Triangle meshes: vertices, faces with smoothing groups, edge visibility and material ids,
// map channels and specified normals.
#include <memory>
#include <vector>

#include "MaxTypes.h"

typedef Point3 UVVert;
typedef unsigned short MtlID;

// Face flag bits; the material id lives in the upper 16 bits.
constexpr DWORD EDGE_A = 1;
constexpr DWORD EDGE_B = 2;
constexpr DWORD EDGE_C = 4;
constexpr DWORD EDGE_ALL = EDGE_A | EDGE_B | EDGE_C;
constexpr DWORD FACE_HIDDEN = 8;
constexpr int EDGE_INVIS = 0;
constexpr int EDGE_VIS = 1;
constexpr int MAX_MESHMAPS = 100;
constexpr int NUM_HIDDENMAPS = 2;

class Face {
public:
    DWORD v[3] = {0, 0, 0};
    DWORD smGroup = 0;
    DWORD flags = EDGE_ALL;

    void setVerts(DWORD a, DWORD b, DWORD c) { v[0] = a; v[1] = b; v[2] = c; }
    void setVerts(const DWORD* vrt) { setVerts(vrt[0], vrt[1], vrt[2]); }
    DWORD getVert(int i) const { return v[i]; }
    DWORD* getAllVerts() { return v; }
    void setSmGroup(DWORD g) { smGroup = g; }
    DWORD getSmGroup() const { return smGroup; }
    MtlID getMatID() const { return static_cast<MtlID>(flags >> 16); }
    void setMatID(MtlID id) { flags = (flags & 0xFFFFu) | (static_cast<DWORD>(id) << 16); }
    void setEdgeVis(int edge, int visFlag) {
        const DWORD bit = 1u << edge;
        flags = visFlag ? (flags | bit) : (flags & ~bit);
    }
    void setEdgeVisFlags(int va, int vb, int vc) {
        setEdgeVis(0, va);
        setEdgeVis(1, vb);
        setEdgeVis(2, vc);
    }
    int getEdgeVis(int edge) const { return (flags >> edge) & 1; }
    void Hide() { flags |= FACE_HIDDEN; }
    void Show() { flags &= ~FACE_HIDDEN; }
    BOOL Hidden() const { return (flags & FACE_HIDDEN) != 0; }
};

class TVFace {
public:
    DWORD t[3] = {0, 0, 0};
    TVFace() = default;
    TVFace(DWORD a, DWORD b, DWORD c) : t{a, b, c} {}
    void setTVerts(DWORD a, DWORD b, DWORD c) { t[0] = a; t[1] = b; t[2] = c; }
    DWORD getTVert(int i) const { return t[i]; }
};

// One map channel: map vertices and one map face per mesh face.
class MeshMap {
public:
    int vnum = 0;
    int fnum = 0;
    UVVert* tv = nullptr;
    TVFace* tf = nullptr;
    void setNumVerts(int n, BOOL keep = FALSE);
    void setNumFaces(int n, BOOL keep = FALSE);
    bool IsUsed() const { return fnum > 0; }
    void Clear();
    MeshMap() = default;
    MeshMap(const MeshMap& o) { *this = o; }
    MeshMap& operator=(const MeshMap& o);

private:
    std::vector<UVVert> verts_;
    std::vector<TVFace> faces_;
};

class Mesh;

// Per face corner normal ids; a corner is specified (explicit) or built from smoothing groups.
class MeshNormalFace {
public:
    int GetNormalID(int corner) const { return id_[corner]; }
    void SetNormalID(int corner, int id) { id_[corner] = id; }
    bool GetSpecified(int corner) const { return specified_[corner]; }
    void SetSpecified(int corner, bool s = true) { specified_[corner] = s; }
    void SpecifyAll(bool s = true) { specified_[0] = specified_[1] = specified_[2] = s; }

private:
    int id_[3] = {-1, -1, -1};
    bool specified_[3] = {false, false, false};
};

class MeshNormalSpec {
public:
    void SetParent(Mesh* m) { parent_ = m; }
    Mesh* GetParent() { return parent_; }
    int GetNumFaces() const { return static_cast<int>(faces_.size()); }
    void SetNumFaces(int n);
    int GetNumNormals() const { return static_cast<int>(normals_.size()); }
    void SetNumNormals(int n);
    Point3& Normal(int i) { return normals_[static_cast<size_t>(i)]; }
    const Point3& Normal(int i) const { return normals_[static_cast<size_t>(i)]; }
    // Sets a normal and marks it explicit (kept by CheckNormals).
    void SetNormal(int i, const Point3& n) { normals_[static_cast<size_t>(i)] = n; explicit_[static_cast<size_t>(i)] = 1; }
    bool GetNormalExplicit(int i) const { return explicit_[static_cast<size_t>(i)] != 0; }
    MeshNormalFace& Face(int i) { return faces_[static_cast<size_t>(i)]; }
    int GetNormalIndex(int face, int corner) const { return faces_[static_cast<size_t>(face)].GetNormalID(corner); }
    Point3 GetNormal(int face, int corner) const;
    Point3* GetNormalArray() { return normals_.data(); }
    void ClearNormals();
    // Fills in the normals: every corner that is not specified gets the normal built
    // from the smoothing groups of the faces around its vertex (area weighted); faces with
    // smoothing group 0 are flat. Specified corners and explicit normals are kept.
    void CheckNormals();
    void BuildNormals() { CheckNormals(); }

private:
    Mesh* parent_ = nullptr;
    std::vector<Point3> normals_;
    std::vector<char> explicit_;
    std::vector<MeshNormalFace> faces_;
};

class GraphicsWindow;
class Material;
struct HitRegion;

class Mesh {
public:
    Mesh();
    Mesh(const Mesh& o);
    Mesh& operator=(const Mesh& o);
    virtual ~Mesh();
    virtual void DeleteThis() { delete this; }

    BOOL setNumVerts(int n, BOOL keep = FALSE, BOOL synchSel = TRUE);
    int getNumVerts() const { return numVerts; }
    BOOL setNumFaces(int n, BOOL keep = FALSE, BOOL synchSel = TRUE);
    int getNumFaces() const { return numFaces; }
    // Picking: whether a face of the mesh, in the window's current transform, lies in the hit
    // region (faces are tested filled). abortOnHit stops at the first hit; the window's hit code
    // is left as it was.
    BOOL select(GraphicsWindow* gw, Material* ma, const HitRegion* hr, int abortOnHit = FALSE, int numMat = 1);
    void setVert(int i, const Point3& p) { verts[i] = p; }
    void setVert(int i, float x, float y, float z) { verts[i] = Point3(x, y, z); }
    Point3& getVert(int i) { return verts[i]; }
    Point3* getVertPtr(int i) { return verts + i; }

    // Texture vertices and faces: map channel 1.
    BOOL setNumTVerts(int n, BOOL keep = FALSE);
    int getNumTVerts() const { return maps_.size() > 1 ? maps_[1].vnum : 0; }
    BOOL setNumTVFaces(int n, BOOL keep = FALSE);
    UVVert* tVerts() { return mapVerts(1); }
    TVFace* tvFace() { return mapFaces(1); }

    int getNumMaps() const { return static_cast<int>(maps_.size()); }
    void setNumMaps(int ct, BOOL keep = FALSE);
    BOOL mapSupport(int mp) const;
    void setMapSupport(int mp, BOOL support = TRUE);
    int getNumMapVerts(int mp) const { return mapSupport(mp) ? maps_[static_cast<size_t>(mp)].vnum : 0; }
    void setNumMapVerts(int mp, int n, BOOL keep = FALSE);
    UVVert* mapVerts(int mp) { return mapSupport(mp) ? maps_[static_cast<size_t>(mp)].tv : nullptr; }
    TVFace* mapFaces(int mp) { return mapSupport(mp) ? maps_[static_cast<size_t>(mp)].tf : nullptr; }
    MeshMap& Map(int mp) { return maps_.at(static_cast<size_t>(mp)); }

    // Face normals and one normal per vertex (average of the faces around it).
    void buildNormals();
    void buildRenderNormals() { buildNormals(); }
    Point3& getFaceNormal(int i) { return faceNormals_.at(static_cast<size_t>(i)); }
    Point3& getNormal(int i) { return vertexNormals_.at(static_cast<size_t>(i)); }
    void buildBoundingBox();
    Box3 getBoundingBox(Matrix3* tm = nullptr);

    // Specified normals: created empty by SpecifyNormals, completed by CheckNormals.
    void SpecifyNormals();
    MeshNormalSpec* GetSpecifiedNormals() { return normalSpec_.get(); }
    void ClearSpecifiedNormals() { normalSpec_.reset(); }

    void InvalidateGeomCache() { faceNormals_.clear(); vertexNormals_.clear(); bdgBox.Init(); }
    void FreeAll();

    int numVerts = 0;
    int numFaces = 0;
    Point3* verts = nullptr;
    Face* faces = nullptr;
    Box3 bdgBox;

private:
    void syncPointers();
    std::vector<Point3> vertStore_;
    std::vector<Face> faceStore_;
    std::vector<MeshMap> maps_;
    std::vector<Point3> faceNormals_;
    std::vector<Point3> vertexNormals_;
    std::unique_ptr<MeshNormalSpec> normalSpec_;
};

namespace host {
// An axis-aligned box centred on the origin in x and y, standing on z = 0: 8 vertices and 12
// faces; each side has its own smoothing group (bit side + 1) and material id (side), and
// the diagonal of each side is an invisible edge.
void buildBoxMesh(Mesh& mesh, float length, float width, float height);
} // namespace host
