/*
 * Builds triangle meshes for box, sphere and plane objects from their parameter blocks, and plays
 * back a mesh whose vertices are keyed over time. Descriptors made on first use declare the
 * parameters that the mesh builders later read at the requested time. The primitives keep no mesh:
 * conversion, counting and bounds each run buildMesh on a fresh one. The deforming mesh holds a
 * mesh and a key track, and pose writes positions into that mesh or into a render copy. A key must
 * have as many vertices as the mesh, which both setKey and Load check.
 */
#include "NativeGeom.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "ChunkIO.h"

namespace host {

namespace {

// Load recognises the key data by this number, so files already saved depend on it. It must also
// differ from the mesh chunk's number, because both are met in the same loop.
constexpr USHORT kKeysChunk = 0x3100;
constexpr USHORT kTriObjectChunk = 0x3000; // the triangle object's mesh chunk
// Upper limit on the key count accepted from a file, 1,048,576, tested before memory is reserved
// for the keys.
constexpr int32_t kMaxKeys = 1 << 20;

template <class T>
Animatable* make() {
    return new T();
}

// The static pointer is filled on the first call and never freed, so the address given to the
// class directory stays valid until the process ends. Height is the one dimension here that may be
// negative.
NativeClassDesc& boxDesc() {
    static auto* d = [] {
        auto* cd = new NativeClassDesc(L"Box", GEOMOBJECT_CLASS_ID, BOXOBJ_CLASS_ID, L"Standard Primitives", make<BoxObject>);
        ParamBlockDesc2& pb = cd->block();
        pb.AddParam(kBoxLength, L"length", TYPE_WORLD, P_ANIMATABLE, 0).Default(25.f).Range(0.0, 1e30);
        pb.AddParam(kBoxWidth, L"width", TYPE_WORLD, P_ANIMATABLE, 0).Default(25.f).Range(0.0, 1e30);
        pb.AddParam(kBoxHeight, L"height", TYPE_WORLD, P_ANIMATABLE, 0).Default(25.f).Range(-1e30, 1e30);
        return cd;
    }();
    return *d;
}

// The lower limit of 4 segments matches the floor in buildSphereMesh. The segment count and the
// smooth flag are not animatable, so in an animation only the radius can vary.
NativeClassDesc& sphereDesc() {
    static auto* d = [] {
        auto* cd = new NativeClassDesc(L"Sphere", GEOMOBJECT_CLASS_ID, SPHERE_CLASS_ID, L"Standard Primitives", make<SphereObject>);
        ParamBlockDesc2& pb = cd->block();
        pb.AddParam(kSphereRadius, L"radius", TYPE_WORLD, P_ANIMATABLE, 0).Default(25.f).Range(0.0, 1e30);
        pb.AddParam(kSphereSegs, L"segs", TYPE_INT, 0, 0).Default(32).Range(4, 1000);
        pb.AddParam(kSphereSmooth, L"smooth", TYPE_BOOL, 0, 0).Default(true);
        return cd;
    }();
    return *d;
}

NativeClassDesc& planeDesc() {
    static auto* d = [] {
        auto* cd = new NativeClassDesc(L"Plane", GEOMOBJECT_CLASS_ID, PLANE_CLASS_ID, L"Standard Primitives", make<PlaneObject>);
        ParamBlockDesc2& pb = cd->block();
        pb.AddParam(kPlaneLength, L"length", TYPE_WORLD, P_ANIMATABLE, 0).Default(100.f).Range(0.0, 1e30);
        pb.AddParam(kPlaneWidth, L"width", TYPE_WORLD, P_ANIMATABLE, 0).Default(100.f).Range(0.0, 1e30);
        pb.AddParam(kPlaneLengthSegs, L"lengthsegs", TYPE_INT, 0, 0).Default(1).Range(1, 10000);
        pb.AddParam(kPlaneWidthSegs, L"widthsegs", TYPE_INT, 0, 0).Default(1).Range(1, 10000);
        return cd;
    }();
    return *d;
}

// No parameters are declared: the state of this object is its mesh and its keys, which Clone, Save
// and Load carry across themselves.
NativeClassDesc& deformingDesc() {
    static auto* d = new NativeClassDesc(L"DeformingMesh", GEOMOBJECT_CLASS_ID, DEFORMING_MESH_CLASS_ID, L"", make<DeformingMesh>, false);
    return *d;
}

} // namespace

// Primitives.

Object* Primitive::ConvertToType(TimeValue t, Class_ID obtype) {
    if (obtype != triObjectClassID) {
        return nullptr;
    }
    // A new object on each call, holding the shape as it is at t. It has its own mesh, so later
    // parameter changes do not reach it.
    TriObject* tri = CreateNewTriObject();
    buildMesh(t, tri->GetMesh());
    return tri;
}

// The counts are taken from a temporary mesh that is really built, so they agree with the
// builder's result, at the cost of a full build per call. A sphere with the default 32 segments
// reports 960 faces and 561 vertices.
BOOL Primitive::PolygonCount(TimeValue t, int& numFaces, int& numVerts) {
    Mesh m;
    buildMesh(t, m);
    numFaces = m.getNumFaces();
    numVerts = m.getNumVerts();
    return TRUE;
}

void Primitive::GetLocalBoundBox(TimeValue t, INode*, ViewExp*, Box3& box) {
    Mesh m;
    buildMesh(t, m);
    box = m.getBoundingBox();
}

BoxObject::BoxObject() : Primitive(boxDesc()) {}

void BoxObject::buildMesh(TimeValue t, Mesh& mesh) {
    // The mesh must exist before the mapping is added, because addBoxMapping sizes its texture
    // faces from the face count.
    buildBoxMesh(mesh, pblock->GetFloat(kBoxLength, t), pblock->GetFloat(kBoxWidth, t), pblock->GetFloat(kBoxHeight, t));
    addBoxMapping(mesh);
}

SphereObject::SphereObject() : Primitive(sphereDesc()) {}

void SphereObject::buildMesh(TimeValue t, Mesh& mesh) {
    buildSphereMesh(mesh, pblock->GetFloat(kSphereRadius, t), pblock->GetInt(kSphereSegs, t), pblock->GetInt(kSphereSmooth, t) != 0);
}

PlaneObject::PlaneObject() : Primitive(planeDesc()) {}

void PlaneObject::buildMesh(TimeValue t, Mesh& mesh) {
    buildPlaneMesh(mesh, pblock->GetFloat(kPlaneLength, t), pblock->GetFloat(kPlaneWidth, t), pblock->GetInt(kPlaneLengthSegs, t),
                   pblock->GetInt(kPlaneWidthSegs, t));
}

// Four texture vertices are shared by all sides. This relies on consecutive faces forming one
// side, the first running corner 0, 1, 2 and the second 2, 3, 0; another face order in the box
// builder would skew the texture.
void addBoxMapping(Mesh& mesh) {
    mesh.setNumTVFaces(mesh.getNumFaces());
    mesh.setNumTVerts(4);
    mesh.tVerts()[0] = UVVert(0.f, 0.f, 0.f);
    mesh.tVerts()[1] = UVVert(1.f, 0.f, 0.f);
    mesh.tVerts()[2] = UVVert(1.f, 1.f, 0.f);
    mesh.tVerts()[3] = UVVert(0.f, 1.f, 0.f);
    mesh.setNumTVFaces(mesh.getNumFaces());
    // Faces are taken in pairs, and the f + 1 test keeps the second index in range: 12 faces give
    // 6 sides.
    for (int f = 0; f + 1 < mesh.getNumFaces(); f += 2) {
        mesh.tvFace()[f].setTVerts(0, 1, 2);
        mesh.tvFace()[f + 1].setTVerts(2, 3, 0);
    }
}

void buildSphereMesh(Mesh& mesh, float radius, int segs, bool smooth) {
    // Repeats the parameter's floor for direct callers. With 4 segments there are 2 rings, just
    // the two pole bands, and the face count below comes to 8 + 0.
    segs = std::max(4, segs);
    const int rings = std::max(2, segs / 2); // bands between the poles
    const int ringVerts = segs + 1;          // a seam vertex per ring for the texture
    // Vertices: rings + 1 rows of segs + 1 (the poles repeated per segment for the mapping).
    const int nv = (rings + 1) * ringVerts;
    // Faces: a triangle at each pole per segment, two per quad between. (Faces first: a map
    // channel exists once the mesh has faces.)
    const int nf = segs * 2 + segs * (rings - 2) * 2;
    mesh.setNumFaces(nf);
    mesh.setNumTVFaces(nf);
    mesh.setNumVerts(nv);
    mesh.setNumTVerts(nv);
    for (int r = 0; r <= rings; ++r) {
        const float theta = kPi * static_cast<float>(r) / static_cast<float>(rings);
        for (int s = 0; s <= segs; ++s) {
            const float phi = 2.f * kPi * static_cast<float>(s) / static_cast<float>(segs);
            const int i = r * ringVerts + s;
            // The last column takes its position from segment 0, so both sides of the seam have
            // identical coordinates and no rounding gap opens. Its texture u still comes from phi
            // and reaches 1, where the first column has 0.
            const int ss = s == segs ? 0 : s;
            const float ph = 2.f * kPi * static_cast<float>(ss) / static_cast<float>(segs);
            mesh.setVert(i, radius * std::sin(theta) * std::cos(ph), radius * std::sin(theta) * std::sin(ph), radius * std::cos(theta));
            mesh.tVerts()[i] = UVVert(phi / (2.f * kPi), 1.f - static_cast<float>(r) / static_cast<float>(rings), 0.f);
        }
    }
    int f = 0;
    // Texture faces use the same indices as the geometry faces, which works because both vertex
    // arrays have the same layout. The running index f must end at nf.
    auto add = [&](int a, int b, int c) {
        mesh.faces[f].setVerts(static_cast<DWORD>(a), static_cast<DWORD>(b), static_cast<DWORD>(c));
        mesh.faces[f].setSmGroup(smooth ? 1u : 0u);
        mesh.faces[f].setMatID(0);
        mesh.tvFace()[f].setTVerts(static_cast<DWORD>(a), static_cast<DWORD>(b), static_cast<DWORD>(c));
        ++f;
    };
    for (int r = 0; r < rings; ++r) {
        for (int s = 0; s < segs; ++s) {
            // The corners of one cell: a and b on the upper row, c and d on the row below. In a
            // pole band one of these edges has no length, so a single triangle is enough.
            const int a = r * ringVerts + s, b = a + 1, c = a + ringVerts, d = c + 1;
            if (r == 0) {
                add(a, c, d);
            } else if (r == rings - 1) {
                add(a, c, b);
            } else {
                add(a, c, d);
                add(d, b, a);
                // Both triangles list the diagonal a-d as their third edge, so hiding that edge
                // shows the cell as a quad. The indices look back because add has already moved f
                // on by two.
                mesh.faces[f - 2].setEdgeVisFlags(EDGE_VIS, EDGE_VIS, EDGE_INVIS);
                mesh.faces[f - 1].setEdgeVisFlags(EDGE_VIS, EDGE_VIS, EDGE_INVIS);
            }
        }
    }
    mesh.InvalidateGeomCache();
}

void buildPlaneMesh(Mesh& mesh, float length, float width, int lengthSegs, int widthSegs) {
    // At least one segment each way, which also keeps the divisions below from dividing by zero.
    // Width runs along x and length along y: 2 by 1 segments give 6 vertices and 4 faces.
    const int nx = std::max(1, widthSegs), ny = std::max(1, lengthSegs);
    mesh.setNumFaces(nx * ny * 2);
    mesh.setNumTVFaces(nx * ny * 2);
    mesh.setNumVerts((nx + 1) * (ny + 1));
    mesh.setNumTVerts((nx + 1) * (ny + 1));
    for (int y = 0; y <= ny; ++y) {
        for (int x = 0; x <= nx; ++x) {
            const float u = static_cast<float>(x) / static_cast<float>(nx), v = static_cast<float>(y) / static_cast<float>(ny);
            const int i = y * (nx + 1) + x;
            // Subtracting a half centres the plane on the origin: with a width of 100, x runs from
            // -50 to 50.
            mesh.setVert(i, (u - 0.5f) * width, (v - 0.5f) * length, 0.f);
            mesh.tVerts()[i] = UVVert(u, v, 0.f);
        }
    }
    int f = 0;
    for (int y = 0; y < ny; ++y) {
        for (int x = 0; x < nx; ++x) {
            const DWORD a = static_cast<DWORD>(y * (nx + 1) + x), b = a + 1, c = a + static_cast<DWORD>(nx + 1), d = c + 1;
            // Both triangles run counter-clockwise seen from +z, so for positive sizes the plane
            // faces up, and both have the diagonal as their third edge, hidden below.
            mesh.faces[f].setVerts(a, b, d);
            mesh.faces[f + 1].setVerts(d, c, a);
            mesh.tvFace()[f].setTVerts(a, b, d);
            mesh.tvFace()[f + 1].setTVerts(d, c, a);
            for (int k = 0; k < 2; ++k) {
                mesh.faces[f + k].setSmGroup(1);
                mesh.faces[f + k].setMatID(0);
                mesh.faces[f + k].setEdgeVisFlags(EDGE_VIS, EDGE_VIS, EDGE_INVIS);
            }
            f += 2;
        }
    }
    mesh.InvalidateGeomCache();
}

// Deforming mesh.

bool DeformingMesh::setKey(TimeValue t, const std::vector<Point3>& verts) {
    if (static_cast<int>(verts.size()) != mesh.getNumVerts()) {
        return false;
    }
    keys_.set(t, verts);
    // Dependents hold results evaluated from the old keys; without this message they would go on
    // showing them.
    NotifyDependents(FOREVER, PART_GEOM, REFMSG_CHANGE);
    return true;
}

// Needs at least one key, since k.a is read without a test; callers check for an empty track
// first. The out array must have room for the mesh's vertex count.
void DeformingMesh::pose(TimeValue t, Point3* out) const {
    const size_t n = static_cast<size_t>(mesh.getNumVerts());
    const Keys::Bracket k = keys_.bracket(t);
    // Exactly on a key, or with no second key to move towards, the positions are copied as they
    // are.
    if (!k.b || k.a->t == t) {
        const std::vector<Point3>& v = k.a->v;
        std::copy(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(std::min(n, v.size())), out);
        return;
    }
    const std::vector<Point3>& a = k.a->v;
    const std::vector<Point3>& b = k.b->v;
    for (size_t i = 0; i < n && i < a.size() && i < b.size(); ++i) {
        // With a at 0, b at 10 and k.u at 0.25 the vertex lands at 2.5. The loop stops at the
        // shortest of the three arrays.
        out[i] = a[i] + (b[i] - a[i]) * k.u;
    }
}

ObjectState DeformingMesh::Eval(TimeValue t) {
    if (!keys_.empty()) {
        // This overwrites the object's own mesh, so it stays in the pose last evaluated. The
        // cached geometry data must then be dropped, or bounds and normals would belong to the
        // previous pose.
        pose(t, mesh.verts);
        mesh.InvalidateGeomCache();
    }
    return ObjectState(this);
}

Interval DeformingMesh::ObjectValidity(TimeValue t) { return keys_.empty() ? FOREVER : keys_.bracket(t).valid; }

Mesh* DeformingMesh::GetRenderMesh(TimeValue t, INode*, View&, BOOL& needDelete) {
    // Rendering poses a copy, so the object's own mesh keeps its evaluated time. The flag set
    // below hands the copy to the caller to delete.
    auto* m = new Mesh(mesh);
    if (!keys_.empty()) {
        pose(t, m->verts);
        m->InvalidateGeomCache();
    }
    needDelete = TRUE;
    return m;
}

RefTargetHandle DeformingMesh::Clone(RemapDir& remap) {
    auto* c = new DeformingMesh();
    c->mesh = mesh;
    c->keys_ = keys_;
    BaseClone(this, c, remap);
    return c;
}

IOResult DeformingMesh::Save(ISave* isave) {
    if (TriObject::Save(isave) != IO_OK) {
        return IO_ERROR;
    }
    isave->BeginChunk(kKeysChunk);
    isave->WriteValue(static_cast<int32_t>(keys_.size()));
    // The vertex count is stored with the keys so that Load can compare it with the mesh before
    // reading positions.
    isave->WriteValue(static_cast<int32_t>(mesh.getNumVerts()));
    for (const Key& k : keys_.keys()) {
        isave->WriteValue(static_cast<int32_t>(k.t));
        ULONG n = 0;
        isave->Write(k.v.data(), static_cast<ULONG>(k.v.size() * sizeof(Point3)), &n);
    }
    isave->EndChunk();
    return IO_OK;
}

IOResult DeformingMesh::Load(ILoad* iload) {
    // The mesh chunk first (the triangle object's), then the keys.
    IOResult r;
    // Old keys go first, so a file without a key chunk leaves a static mesh and a failed load
    // leaves no earlier keys.
    keys_.clear();
    while ((r = iload->OpenChunk()) == IO_OK) {
        if (iload->CurChunkID() == kKeysChunk) {
            auto* cr = dynamic_cast<ChunkReader*>(iload);
            int32_t count = 0, nv = 0;
            if (iload->ReadValue(count) != IO_OK || iload->ReadValue(nv) != IO_OK) {
                return IO_ERROR;
            }
            // Size of one key in the file: a 4-byte time and three floats per vertex, so 8
            // vertices take 4 + 96 = 100 bytes. A negative count is treated as 0 here and refused
            // by the comparison below.
            const size_t keyBytes = sizeof(int32_t) + static_cast<size_t>(std::max(nv, 0)) * sizeof(Point3);
            // Count and size are tested before anything is allocated. The mesh chunk must already
            // have been read, or the vertex counts will not match.
            if (count < 0 || count > kMaxKeys || nv != mesh.getNumVerts() || (cr && static_cast<size_t>(count) * keyBytes > cr->remaining())) {
                if (cr) {
                    cr->fail(L"deforming mesh: " + std::to_wstring(count) + L" keys of " + std::to_wstring(nv) + L" vertices do not fit a mesh of " +
                             std::to_wstring(mesh.getNumVerts()) + L" vertices");
                }
                return IO_ERROR;
            }
            std::vector<Key> keys(static_cast<size_t>(count));
            TimeValue last = TIME_NegInfinity;
            for (Key& k : keys) {
                int32_t t = 0;
                ULONG n = 0;
                k.v.resize(static_cast<size_t>(nv));
                if (iload->ReadValue(t) != IO_OK || iload->Read(k.v.data(), static_cast<ULONG>(k.v.size() * sizeof(Point3)), &n) != IO_OK) {
                    return IO_ERROR;
                }
                // Times must rise strictly, so duplicates are refused too. The first key is exempt
                // because its time may itself equal the starting value of last.
                if (&k != &keys.front() && t <= last) {
                    if (cr) {
                        cr->fail(L"deforming mesh: key times are not increasing");
                    }
                    return IO_ERROR;
                }
                k.t = last = t;
            }
            // The track is filled once all keys have been read, so an error halfway leaves it
            // empty.
            keys_.assign(std::move(keys));
        } else if (iload->CurChunkID() == kTriObjectChunk && loadMesh(iload, mesh) != IO_OK) {
            return IO_ERROR;
        }
        // Chunks with other numbers come straight here, so they are passed over without failing
        // the load.
        if (iload->CloseChunk() != IO_OK) {
            return IO_ERROR;
        }
    }
    // Running out of chunks is the normal end; another status that stops the loop is an error.
    return r == IO_END ? IO_OK : IO_ERROR;
}

void registerGeomClasses() {
    for (NativeClassDesc* d : {&boxDesc(), &sphereDesc(), &planeDesc(), &deformingDesc()}) {
        classDirectory().add(d);
    }
}

} // namespace host
