/*
 * Stores a triangle mesh with its mapping channels and editable normals, and derives bounds,
 * normals, a box shape and hit tests from it. Vectors own the data; verts, faces, tv and tf are
 * plain pointers into them and must be set again after each resize or copy. A new face count
 * passes from Mesh to the mapping channels in use, while the normal spec catches up when
 * CheckNormals runs. That call first drops the normals nobody specified, then groups the open
 * corners of each vertex by smoothing group and gives each set one normal.
 */
#include "Mesh.h"

#include "GraphicsWindow.h"

#include <algorithm>
#include <numeric>

// A negative count is taken as 0. With keep, the entries below n survive; without it the list is
// emptied first, so no old value remains. Resizing may move the storage, so a tv pointer taken
// earlier must not be used afterwards.
void MeshMap::setNumVerts(int n, BOOL keep) {
    n = std::max(0, n);
    if (!keep) {
        verts_.clear();
    }
    verts_.resize(static_cast<size_t>(n));
    vnum = n;
    tv = verts_.empty() ? nullptr : verts_.data();
}

void MeshMap::setNumFaces(int n, BOOL keep) {
    n = std::max(0, n);
    if (!keep) {
        faces_.clear();
    }
    faces_.resize(static_cast<size_t>(n));
    fnum = n;
    tf = faces_.empty() ? nullptr : faces_.data();
}

void MeshMap::Clear() {
    setNumVerts(0);
    setNumFaces(0);
}

MeshMap& MeshMap::operator=(const MeshMap& o) {
    verts_ = o.verts_;
    faces_ = o.faces_;
    vnum = o.vnum;
    fnum = o.fnum;
    // Pointing at this map's own vectors matters here: copying o.tv and o.tf would tie this map to
    // storage that o may free.
    tv = verts_.empty() ? nullptr : verts_.data();
    tf = faces_.empty() ? nullptr : faces_.data();
    return *this;
}

// ---- MeshNormalSpec ---------------------------------------------------------------------------

void MeshNormalSpec::SetNumFaces(int n) { faces_.resize(static_cast<size_t>(std::max(0, n))); }

void MeshNormalSpec::SetNumNormals(int n) {
    normals_.resize(static_cast<size_t>(std::max(0, n)));
    // explicit_ runs parallel to normals_, so both must have the same length. Added entries start
    // as not explicit, and the existing flags stay.
    explicit_.resize(normals_.size(), 0);
}

Point3 MeshNormalSpec::GetNormal(int face, int corner) const {
    const int id = GetNormalIndex(face, corner);
    // An index outside the list, such as the -1 of a corner without a normal, gives a zero vector.
    return id >= 0 && id < GetNumNormals() ? normals_[static_cast<size_t>(id)] : Point3(0.f, 0.f, 0.f);
}

void MeshNormalSpec::ClearNormals() {
    normals_.clear();
    explicit_.clear();
    faces_.clear();
}

namespace {

// Keeps the explicit normals and those of specified corners, renumbered in that order; a
// specified corner whose normal does not exist is no longer specified, other corners lose theirs.
void keepSpecifiedNormals(std::vector<Point3>& normals, std::vector<char>& explicitFlags,
                          std::vector<MeshNormalFace>& faces) {
    // Maps an old index to its new one, -1 until the normal is kept, so a normal shared by several
    // corners is copied once and stays shared.
    std::vector<int> remap(normals.size(), -1);
    std::vector<Point3> kept;
    std::vector<char> keptExplicit;
    auto keep = [&](int id) {
        if (id < 0 || id >= static_cast<int>(normals.size())) {
            return -1;
        }
        if (remap[static_cast<size_t>(id)] < 0) {
            remap[static_cast<size_t>(id)] = static_cast<int>(kept.size());
            kept.push_back(normals[static_cast<size_t>(id)]);
            keptExplicit.push_back(explicitFlags[static_cast<size_t>(id)]);
        }
        return remap[static_cast<size_t>(id)];
    };
    // Explicit normals go first, whether or not a corner uses them. If of normals 0 to 3 only 2 is
    // explicit and one specified corner uses 0, then 2 becomes 0, 0 becomes 1, and 1 and 3 are
    // dropped.
    for (size_t i = 0; i < normals.size(); ++i) {
        if (explicitFlags[i]) {
            keep(static_cast<int>(i));
        }
    }
    for (MeshNormalFace& f : faces) {
        for (int c = 0; c < 3; ++c) {
            if (f.GetSpecified(c)) {
                const int id = keep(f.GetNormalID(c));
                if (id < 0) {
                    f.SetSpecified(c, false);
                }
                f.SetNormalID(c, id);
            } else {
                f.SetNormalID(c, -1);
            }
        }
    }
    normals = std::move(kept);
    explicitFlags = std::move(keptExplicit);
}

// Area-weighted face normals; zero for a face with a vertex out of range.
std::vector<Point3> areaWeightedFaceNormals(const Mesh& mesh) {
    const int nv = mesh.getNumVerts();
    std::vector<Point3> fn(static_cast<size_t>(mesh.getNumFaces()));
    for (int i = 0; i < mesh.getNumFaces(); ++i) {
        const ::Face& f = mesh.faces[i];
        if (f.v[0] >= static_cast<DWORD>(nv) || f.v[1] >= static_cast<DWORD>(nv) || f.v[2] >= static_cast<DWORD>(nv)) {
            continue;
        }
        // Left unnormalized on purpose: the length of the cross product is twice the triangle's
        // area, so larger faces weigh more in a sum. Legs of 2 and 3 at a right angle give length
        // 6.
        fn[static_cast<size_t>(i)] = CrossProd(mesh.verts[f.v[1]] - mesh.verts[f.v[0]], mesh.verts[f.v[2]] - mesh.verts[f.v[0]]);
    }
    return fn;
}

// The corners (face * 3 + corner) that still need a normal, by vertex: those of vertex v are
// corners[start[v]] to corners[start[v + 1] - 1], in face order.
struct VertexCorners {
    // Holds one entry more than there are vertices, so start[v + 1] - start[v] is the corner count
    // for the last vertex too.
    std::vector<int> start;
    std::vector<int> corners;
};

// A counting sort in two passes over the faces: the first counts the corners of each vertex, the
// second puts them in place. Counts of 2, 0 and 1 give the starts 0, 2, 2, 3.
VertexCorners unspecifiedCorners(const Mesh& mesh, const std::vector<MeshNormalFace>& faces) {
    const int nf = mesh.getNumFaces();
    const int nv = mesh.getNumVerts();
    // Both passes must use this same test, or the second would write outside the places counted by
    // the first. Corners with a vertex out of range are left out and so receive no normal.
    auto needsNormal = [&](int i, int c) {
        return mesh.faces[i].v[c] < static_cast<DWORD>(nv) && !faces[static_cast<size_t>(i)].GetSpecified(c);
    };
    VertexCorners vc;
    vc.start.assign(static_cast<size_t>(nv) + 1, 0);
    for (int i = 0; i < nf; ++i) {
        for (int c = 0; c < 3; ++c) {
            if (needsNormal(i, c)) {
                // Counted one entry further on, so that the running sum turns the counts into
                // starting positions.
                ++vc.start[mesh.faces[i].v[c] + 1];
            }
        }
    }
    std::partial_sum(vc.start.begin(), vc.start.end(), vc.start.begin());
    vc.corners.resize(static_cast<size_t>(vc.start.back()));
    // A separate copy moves forward as corners are written, because start must keep the beginnings
    // for the reader.
    std::vector<int> fill(vc.start.begin(), vc.start.end() - 1);
    for (int i = 0; i < nf; ++i) {
        for (int c = 0; c < 3; ++c) {
            if (needsNormal(i, c)) {
                vc.corners[static_cast<size_t>(fill[mesh.faces[i].v[c]]++)] = i * 3 + c;
            }
        }
    }
    return vc;
}

// Union-find over the n corners of one vertex (parent holds the forest): the corners whose faces
// share a smoothing group, directly or through other corners, end in one set. It unites each
// corner with the first corner of each of its groups, linear in the corners (a face of a million
// corners puts them all on one vertex).
class SmoothingSets {
public:
    int root(int a) {
        while (parent_[static_cast<size_t>(a)] != a) {
            // Hooks a to its grandparent on the way up, which shortens the path for later
            // searches.
            a = parent_[static_cast<size_t>(a)] = parent_[static_cast<size_t>(parent_[static_cast<size_t>(a)])];
        }
        return a;
    }

    // Starts afresh for each vertex, with each corner in a set of its own; parent_ only lends its
    // storage. A face with smoothing group 0 has no bit to share, so its corner stays alone and
    // gets a flat normal.
    void group(const Mesh& mesh, const int* corners, int n) {
        parent_.resize(static_cast<size_t>(n));
        std::iota(parent_.begin(), parent_.end(), 0);
        int firstOfGroup[32];
        std::fill(std::begin(firstOfGroup), std::end(firstOfGroup), -1);
        for (int a = 0; a < n; ++a) {
            const DWORD mask = mesh.faces[corners[a] / 3].smGroup;
            for (int bit = 0; bit < 32; ++bit) {
                if (!(mask & (DWORD(1) << bit))) {
                    continue;
                }
                if (firstOfGroup[bit] < 0) {
                    firstOfGroup[bit] = a;
                    continue;
                }
                // Corners with masks 1, 2 and 3 end in one set: the third joins the first through
                // bit 0 and then the second through bit 1, although the first two share no group.
                const int x = root(a), y = root(firstOfGroup[bit]);
                // The smaller index becomes the root, so a set's root is its first corner. When
                // both roots are equal, this changes nothing.
                parent_[static_cast<size_t>(std::max(x, y))] = std::min(x, y);
            }
        }
    }

private:
    std::vector<int> parent_;
};

}  // namespace

// Does nothing without a parent mesh. Computed normals are stored as not explicit, so the next
// call drops them, unless a specified corner uses them, and works them out again from the current
// geometry.
void MeshNormalSpec::CheckNormals() {
    if (!parent_) {
        return;
    }
    const Mesh& mesh = *parent_;
    // Must come first: the steps below index faces_ by the mesh's face numbers.
    SetNumFaces(mesh.getNumFaces());
    keepSpecifiedNormals(normals_, explicit_, faces_);
    const std::vector<Point3> fn = areaWeightedFaceNormals(mesh);
    const VertexCorners vc = unspecifiedCorners(mesh, faces_);
    // One normal per smoothing set of each vertex, in the order of each set's first corner,
    // summed in corner order.
    SmoothingSets sets;
    std::vector<int> slot;
    std::vector<Point3> sums;
    for (int v = 0; v < mesh.getNumVerts(); ++v) {
        const int b = vc.start[static_cast<size_t>(v)];
        const int n = vc.start[static_cast<size_t>(v) + 1] - b;
        if (n == 0) {
            continue;
        }
        const int* corners = vc.corners.data() + b;
        sets.group(mesh, corners, n);
        // Indexed by a set's root corner; holds the position of that set's sum, -1 until the set
        // is first met.
        slot.assign(static_cast<size_t>(n), -1);
        sums.clear();
        for (int a = 0; a < n; ++a) {
            int& s = slot[static_cast<size_t>(sets.root(a))];
            if (s < 0) {
                s = static_cast<int>(sums.size());
                sums.emplace_back(0.f, 0.f, 0.f);
            }
            sums[static_cast<size_t>(s)] += fn[static_cast<size_t>(corners[a] / 3)];
        }
        // The new normals go behind those already there: with 10 present and two sets, the corners
        // receive indices 10 and 11.
        const int base = static_cast<int>(normals_.size());
        for (const Point3& sum : sums) {
            normals_.push_back(sum.Normalize());
            explicit_.push_back(0);
        }
        for (int a = 0; a < n; ++a) {
            const int normal = base + slot[static_cast<size_t>(sets.root(a))];
            // Undoes the packing face * 3 + corner: 14 is corner 2 of face 4.
            faces_[static_cast<size_t>(corners[a] / 3)].SetNormalID(corners[a] % 3, normal);
        }
    }
}

// ---- Mesh -------------------------------------------------------------------------------------

Mesh::Mesh() { setNumMaps(2); }
// Goes through the assignment, so the copy gets its own storage and a normal spec tied to itself.
Mesh::Mesh(const Mesh& o) { *this = o; }
Mesh::~Mesh() = default;

Mesh& Mesh::operator=(const Mesh& o) {
    if (this == &o) {
        return *this;
    }
    vertStore_ = o.vertStore_;
    faceStore_ = o.faceStore_;
    maps_ = o.maps_;
    faceNormals_ = o.faceNormals_;
    vertexNormals_ = o.vertexNormals_;
    numVerts = o.numVerts;
    numFaces = o.numFaces;
    bdgBox = o.bdgBox;
    if (o.normalSpec_) {
        // The spec is copied rather than shared and then given this mesh as parent; otherwise
        // CheckNormals on the copy would read the source's geometry.
        normalSpec_ = std::make_unique<MeshNormalSpec>(*o.normalSpec_);
        normalSpec_->SetParent(this);
    } else {
        normalSpec_.reset();
    }
    syncPointers();
    return *this;
}

// Has to follow each change to vertStore_ or faceStore_, since either may have moved. Empty
// storage gives null pointers.
void Mesh::syncPointers() {
    verts = vertStore_.empty() ? nullptr : vertStore_.data();
    faces = faceStore_.empty() ? nullptr : faceStore_.data();
}

BOOL Mesh::setNumVerts(int n, BOOL keep, BOOL) {
    n = std::max(0, n);
    if (!keep) {
        vertStore_.clear();
    }
    vertStore_.resize(static_cast<size_t>(n));
    numVerts = n;
    syncPointers();
    InvalidateGeomCache();
    return TRUE;
}

BOOL Mesh::setNumFaces(int n, BOOL keep, BOOL) {
    n = std::max(0, n);
    if (!keep) {
        faceStore_.clear();
    }
    faceStore_.resize(static_cast<size_t>(n));
    numFaces = n;
    // Channels in use keep one mapping face per mesh face, so they are resized along with the mesh
    // and with the same keep. The normal spec is not touched here.
    for (MeshMap& m : maps_) {
        if (m.IsUsed()) {
            m.setNumFaces(n, keep);
        }
    }
    syncPointers();
    InvalidateGeomCache();
    return TRUE;
}

BOOL Mesh::setNumTVerts(int n, BOOL keep) {
    setMapSupport(1, TRUE);
    maps_[1].setNumVerts(n, keep);
    return TRUE;
}

// Turning the channel on first gives it the mesh's face count; n then replaces that count, and
// nothing here compares it with numFaces.
BOOL Mesh::setNumTVFaces(int n, BOOL keep) {
    setMapSupport(1, TRUE);
    maps_[1].setNumFaces(n, keep);
    return TRUE;
}

void Mesh::setNumMaps(int ct, BOOL keep) {
    // The count is held between 0 and MAX_MESHMAPS. Lowering it discards the channels above, with
    // their data.
    ct = std::clamp(ct, 0, MAX_MESHMAPS);
    if (!keep) {
        maps_.clear();
    }
    maps_.resize(static_cast<size_t>(ct));
}

BOOL Mesh::mapSupport(int mp) const { return mp >= 0 && mp < getNumMaps() && maps_[static_cast<size_t>(mp)].IsUsed(); }

// Turning on a channel already in use leaves its data alone, while turning one off empties it. A
// channel beyond the current count is created along with those before it: with 2 channels, asking
// for 4 makes 5, of which 2 and 3 stay unused.
void Mesh::setMapSupport(int mp, BOOL support) {
    if (mp < 0 || mp >= MAX_MESHMAPS) {
        return;
    }
    if (mp >= getNumMaps()) {
        if (!support) {
            return;
        }
        setNumMaps(mp + 1, TRUE);
    }
    MeshMap& m = maps_[static_cast<size_t>(mp)];
    if (!support) {
        m.Clear();
    } else if (!m.IsUsed()) {
        m.setNumFaces(numFaces);
        if (numFaces == 0) {
            m.fnum = 0;
        }
    }
}

void Mesh::setNumMapVerts(int mp, int n, BOOL keep) {
    setMapSupport(mp, TRUE);
    // setMapSupport ignores a channel number out of range, so the number must be checked again
    // before indexing.
    if (mp >= 0 && mp < getNumMaps()) {
        maps_[static_cast<size_t>(mp)].setNumVerts(n, keep);
    }
}

// Gives each vertex one normal over all its faces, whatever their smoothing groups, unlike
// CheckNormals. Faces with a vertex out of range keep a zero normal and add nothing.
void Mesh::buildNormals() {
    faceNormals_.assign(static_cast<size_t>(numFaces), Point3(0.f, 0.f, 0.f));
    vertexNormals_.assign(static_cast<size_t>(numVerts), Point3(0.f, 0.f, 0.f));
    for (int i = 0; i < numFaces; ++i) {
        const Face& f = faces[i];
        if (f.v[0] >= static_cast<DWORD>(numVerts) || f.v[1] >= static_cast<DWORD>(numVerts) || f.v[2] >= static_cast<DWORD>(numVerts)) {
            continue;
        }
        const Point3 n = CrossProd(verts[f.v[1]] - verts[f.v[0]], verts[f.v[2]] - verts[f.v[0]]);
        faceNormals_[static_cast<size_t>(i)] = n.Normalize();
        for (DWORD v : f.v) {
            // Adds the unnormalized product, so larger faces count for more; the direction alone
            // is kept by the last loop.
            vertexNormals_[v] += n;
        }
    }
    for (Point3& n : vertexNormals_) {
        n = n.Normalize();
    }
}

void Mesh::buildBoundingBox() {
    bdgBox.Init();
    for (int i = 0; i < numVerts; ++i) {
        bdgBox += verts[i];
    }
}

// Without a matrix the stored box is rebuilt and returned. With one, each vertex is transformed
// before it is added, which fits closer than transforming the finished box, and bdgBox stays
// unchanged.
Box3 Mesh::getBoundingBox(Matrix3* tm) {
    if (!tm) {
        buildBoundingBox();
        return bdgBox;
    }
    Box3 b;
    for (int i = 0; i < numVerts; ++i) {
        b += verts[i] * *tm;
    }
    return b;
}

// A spec that exists already keeps its normals; only its parent is set again.
void Mesh::SpecifyNormals() {
    if (!normalSpec_) {
        normalSpec_ = std::make_unique<MeshNormalSpec>();
    }
    normalSpec_->SetParent(this);
}

void Mesh::FreeAll() {
    vertStore_.clear();
    faceStore_.clear();
    maps_.clear();
    // Back to the two empty channels a new mesh starts with.
    setNumMaps(2);
    numVerts = numFaces = 0;
    normalSpec_.reset();
    syncPointers();
    InvalidateGeomCache();
}

namespace host {

// The box is centred on the origin in x and y and stands on z = 0; width runs along x and length
// along y.
void buildBoxMesh(Mesh& mesh, float length, float width, float height) {
    const float x = width / 2, y = length / 2;
    mesh.setNumVerts(8);
    for (int i = 0; i < 8; ++i) {
        // The bits of the index choose the corner: vertex 5 (binary 101) lies at +x, -y and full
        // height. The quads table below relies on this numbering.
        mesh.setVert(i, (i & 1) ? x : -x, (i & 2) ? y : -y, (i & 4) ? height : 0.f);
    }
    // Sides: bottom, top, front (-y), right (+x), back (+y), left (-x); corners counter-clockwise
    // seen from outside.
    static const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {1, 3, 7, 5}, {3, 2, 6, 7}, {2, 0, 4, 6}};
    mesh.setNumFaces(12);
    for (int side = 0; side < 6; ++side) {
        const int* q = quads[side];
        Face& a = mesh.faces[side * 2];
        Face& b = mesh.faces[side * 2 + 1];
        // Each side is split along the diagonal from q[0] to q[2]: the top, {4, 5, 7, 6}, gives 4,
        // 5, 7 and 7, 6, 4. In both triangles the third edge is that diagonal, hence the hidden
        // edge flag.
        a.setVerts(static_cast<DWORD>(q[0]), static_cast<DWORD>(q[1]), static_cast<DWORD>(q[2]));
        b.setVerts(static_cast<DWORD>(q[2]), static_cast<DWORD>(q[3]), static_cast<DWORD>(q[0]));
        a.setEdgeVisFlags(EDGE_VIS, EDGE_VIS, EDGE_INVIS);
        b.setEdgeVisFlags(EDGE_VIS, EDGE_VIS, EDGE_INVIS);
        for (Face* f : {&a, &b}) {
            // A smoothing group for each side, from 2 for the bottom to 64 for the left, keeps the
            // box's edges hard while the two triangles of a side share theirs. Material ids run
            // from 0 to 5 in the same order.
            f->setSmGroup(1u << (side + 1));
            f->setMatID(static_cast<MtlID>(side));
        }
    }
    mesh.InvalidateGeomCache();
}

} // namespace host

// Answers at the first face that touches the region, without looking for the nearest one. A face
// is passed over whole when a vertex index is out of range or transPoint answers false for a
// corner, as screen is then not completely filled.
BOOL Mesh::select(GraphicsWindow* gw, Material*, const HitRegion* hr, int, int) {
    if (!gw || !hr) {
        return FALSE;
    }
    for (int f = 0; f < numFaces; ++f) {
        Point3 screen[3];
        bool visible = true;
        for (int k = 0; k < 3 && visible; ++k) {
            const DWORD v = faces[f].v[k];
            visible = v < static_cast<DWORD>(numVerts) && gw->transPoint(verts[v], screen[k]);
        }
        if (visible && hitRegionTouches(*hr, screen, 3, true)) {
            return TRUE;
        }
    }
    return FALSE;
}
