/*
 * Hands out meshes for rendering and stores triangle meshes as nested chunks: an object chunk
 * holds a mesh chunk, which holds sub-chunks for vertices, faces, supported map channels and
 * specified normals. saveMesh writes counts ahead of their arrays; loadMesh reads them back
 * through MeshLoad, which checks each count before sizing an array and checks the vertex indices
 * once the whole mesh is in. The writing and reading halves must keep the same field order and
 * widths.
 */
#include "Object.h"

#include "ChunkIO.h"

// The answer holds while both the object and its transform do: an object valid over 0 to 100 with
// tmValid 50 to 200 gives 50 to 100.
Interval ObjectState::Validity(TimeValue t) const { return obj ? obj->ObjectValidity(t) & tmValid : NEVER; }

// Converts to a triangle object and returns a copy of its mesh that the caller must delete. Null,
// with needDelete FALSE, means that the object cannot convert or that the conversion gave no
// TriObject.
Mesh* GeomObject::GetRenderMesh(TimeValue t, INode*, View&, BOOL& needDelete) {
    needDelete = FALSE;
    if (CanConvertToType(triObjectClassID)) {
        Object* o = ConvertToType(t, triObjectClassID);
        if (auto* tri = dynamic_cast<TriObject*>(o)) {
            auto* copy = new Mesh(tri->mesh);
            // ConvertToType may answer this very object, which must survive; a different one is a
            // temporary and goes once its mesh is copied.
            if (tri != this) {
                tri->DeleteMe();
            }
            needDelete = TRUE;
            return copy;
        }
    }
    return nullptr;
}

RefTargetHandle TriObject::Clone(RemapDir& remap) {
    auto* copy = new TriObject();
    copy->mesh = mesh;
    BaseClone(this, copy, remap);
    return copy;
}

TriObject* CreateNewTriObject() { return new TriObject(); }

namespace {
constexpr USHORT kMeshChunk = 0x3001;
constexpr USHORT kVertsChunk = 0x3002;
constexpr USHORT kFacesChunk = 0x3003;
constexpr USHORT kMapChunk = 0x3004;
constexpr USHORT kNormalsChunk = 0x3005;
constexpr USHORT kTriObjectChunk = 0x3000;
} // namespace

namespace host {

IOResult saveMesh(ISave* s, const Mesh& constMesh) {
    Mesh& mesh = const_cast<Mesh&>(constMesh);
    ULONG n = 0;
    s->BeginChunk(kMeshChunk);
    s->BeginChunk(kVertsChunk);
    s->WriteValue(static_cast<int32_t>(mesh.numVerts));
    if (mesh.numVerts) {
        // The elements go out as raw memory, so the layout of Point3, like that of Face, UVVert
        // and TVFace below, is part of the stored form.
        s->Write(mesh.verts, static_cast<ULONG>(sizeof(Point3) * static_cast<size_t>(mesh.numVerts)), &n);
    }
    s->EndChunk();
    s->BeginChunk(kFacesChunk);
    s->WriteValue(static_cast<int32_t>(mesh.numFaces));
    if (mesh.numFaces) {
        s->Write(mesh.faces, static_cast<ULONG>(sizeof(Face) * static_cast<size_t>(mesh.numFaces)), &n);
    }
    s->EndChunk();
    for (int mp = 0; mp < mesh.getNumMaps(); ++mp) {
        if (!mesh.mapSupport(mp)) {
            continue;
        }
        const MeshMap& m = mesh.Map(mp);
        s->BeginChunk(kMapChunk);
        // The channel number is stored because unsupported channels are skipped: with channels 0
        // and 2 in use, two chunks are written and each finds its place again.
        s->WriteValue(static_cast<int32_t>(mp));
        s->WriteValue(static_cast<int32_t>(m.vnum));
        s->WriteValue(static_cast<int32_t>(m.fnum));
        if (m.vnum) {
            s->Write(m.tv, static_cast<ULONG>(sizeof(UVVert) * static_cast<size_t>(m.vnum)), &n);
        }
        if (m.fnum) {
            s->Write(m.tf, static_cast<ULONG>(sizeof(TVFace) * static_cast<size_t>(m.fnum)), &n);
        }
        s->EndChunk();
    }
    if (MeshNormalSpec* given = mesh.GetSpecifiedNormals()) {
        s->BeginChunk(kNormalsChunk);
        s->WriteValue(static_cast<int32_t>(given->GetNumNormals()));
        s->WriteValue(static_cast<int32_t>(given->GetNumFaces()));
        for (int i = 0; i < given->GetNumNormals(); ++i) {
            // A normal takes 13 bytes (12 for the vector, 1 for the flag) and a face 15 (three
            // corners of 4 + 1); MeshLoad::normals checks its counts against these sizes.
            s->WriteValue(given->Normal(i));
            s->WriteValue(static_cast<uint8_t>(given->GetNormalExplicit(i)));
        }
        for (int i = 0; i < given->GetNumFaces(); ++i) {
            for (int c = 0; c < 3; ++c) {
                s->WriteValue(static_cast<int32_t>(given->Face(i).GetNormalID(c)));
                s->WriteValue(static_cast<uint8_t>(given->Face(i).GetSpecified(c)));
            }
        }
        s->EndChunk();
    }
    s->EndChunk();
    return IO_OK;
}

namespace {

// One mesh chunk read: each sub-chunk's reader, then the index checks of the whole mesh.
struct MeshLoad {
    ILoad* l;
    Mesh& mesh;
    // Null when l is another kind of ILoad: fail() then answers a bare IO_ERROR and fits() refuses
    // just negative counts.
    ChunkReader* reader = dynamic_cast<ChunkReader*>(l);
    ULONG n = 0;

    IOResult fail(const std::wstring& m) const { return reader ? reader->fail(L"mesh: " + m) : IO_ERROR; }
    // The sign is tested first, as a negative count would become a huge unsigned number. The
    // 64-bit product cannot wrap for the 32-bit counts read here: 10 elements of 12 bytes need 120
    // bytes left.
    bool fits(int64_t count, size_t each) const {
        return count >= 0 && (!reader || static_cast<uint64_t>(count) * each <= reader->remaining());
    }

    IOResult verts() {
        int32_t count = 0;
        if (l->ReadValue(count) != IO_OK) {
            return IO_ERROR;
        }
        if (!fits(count, sizeof(Point3))) {
            return fail(L"vertex count " + std::to_wstring(count) + L" does not fit its chunk");
        }
        mesh.setNumVerts(count);
        if (count && l->Read(mesh.verts, static_cast<ULONG>(sizeof(Point3) * static_cast<size_t>(count)), &n) != IO_OK) {
            return IO_ERROR;
        }
        return IO_OK;
    }

    IOResult faces() {
        int32_t count = 0;
        if (l->ReadValue(count) != IO_OK) {
            return IO_ERROR;
        }
        if (!fits(count, sizeof(Face))) {
            return fail(L"face count " + std::to_wstring(count) + L" does not fit its chunk");
        }
        mesh.setNumFaces(count);
        if (count && l->Read(mesh.faces, static_cast<ULONG>(sizeof(Face) * static_cast<size_t>(count)), &n) != IO_OK) {
            return IO_ERROR;
        }
        return IO_OK;
    }

    IOResult map() {
        int32_t mp = 0, vn = 0, fn = 0;
        if (l->ReadValue(mp) != IO_OK || l->ReadValue(vn) != IO_OK || l->ReadValue(fn) != IO_OK) {
            return IO_ERROR;
        }
        // Both arrays are checked alone, then together: with 100 bytes left, two arrays of 60 pass
        // singly but their total of 120 is refused. The sum comes last, so it is formed from
        // counts known to be non-negative.
        if (mp < 0 || mp >= MAX_MESHMAPS || !fits(vn, sizeof(UVVert)) || !fits(fn, sizeof(TVFace)) ||
            !fits(static_cast<int64_t>(vn) * static_cast<int64_t>(sizeof(UVVert)) + static_cast<int64_t>(fn) * static_cast<int64_t>(sizeof(TVFace)), 1)) {
            return fail(L"map channel " + std::to_wstring(mp) + L" has bad counts");
        }
        mesh.setMapSupport(mp, TRUE);
        MeshMap& m = mesh.Map(mp);
        m.setNumVerts(vn);
        m.setNumFaces(fn);
        if ((vn && l->Read(m.tv, static_cast<ULONG>(sizeof(UVVert) * static_cast<size_t>(vn)), &n) != IO_OK) ||
            (fn && l->Read(m.tf, static_cast<ULONG>(sizeof(TVFace) * static_cast<size_t>(fn)), &n) != IO_OK)) {
            return IO_ERROR;
        }
        return IO_OK;
    }

    IOResult normals() {
        int32_t nn = 0, nf = 0;
        if (l->ReadValue(nn) != IO_OK || l->ReadValue(nf) != IO_OK) {
            return IO_ERROR;
        }
        if (!fits(nn, 13) || !fits(nf, 15)) {
            return fail(L"specified normals have bad counts");
        }
        mesh.SpecifyNormals();
        MeshNormalSpec* given = mesh.GetSpecifiedNormals();
        given->SetNumNormals(nn);
        given->SetNumFaces(nf);
        for (int i = 0; i < nn; ++i) {
            Point3 p;
            uint8_t ex = 0;
            if (l->ReadValue(p) != IO_OK || l->ReadValue(ex) != IO_OK) {
                return IO_ERROR;
            }
            given->Normal(i) = p;
            // A normal saved with its explicit flag set goes through SetNormal as well; the others
            // get just their vector.
            if (ex) {
                given->SetNormal(i, p);
            }
        }
        for (int i = 0; i < nf; ++i) {
            for (int c = 0; c < 3; ++c) {
                int32_t nid = 0;
                uint8_t sp = 0;
                if (l->ReadValue(nid) != IO_OK || l->ReadValue(sp) != IO_OK) {
                    return IO_ERROR;
                }
                // Accepts -1 besides 0 to nn - 1, so with 4 normals the range is -1 to 3.
                if (nid < -1 || nid >= nn) {
                    return fail(L"normal index " + std::to_wstring(nid) + L" out of range");
                }
                given->Face(i).SetNormalID(c, nid);
                given->Face(i).SetSpecified(c, sp != 0);
            }
        }
        return IO_OK;
    }

    IOResult subChunk(USHORT id) {
        switch (id) {
        case kVertsChunk: return verts();
        case kFacesChunk: return faces();
        case kMapChunk: return map();
        case kNormalsChunk: return normals();
        // An unknown sub-chunk counts as read; loadMesh closes it and goes on with the next.
        default: return IO_OK;
        }
    }

    // Runs after the last sub-chunk, because the sub-chunks may come in any order and no index can
    // be judged until the counts are final.
    IOResult checkIndices() const {
        for (int i = 0; i < mesh.numFaces; ++i) {
            for (DWORD v : mesh.faces[i].v) {
                // The comparison is unsigned, so a stored -1 reads as 4294967295 and is refused
                // too.
                if (v >= static_cast<DWORD>(mesh.numVerts)) {
                    return fail(L"face " + std::to_wstring(i) + L" uses vertex " + std::to_wstring(v) + L" of " + std::to_wstring(mesh.numVerts));
                }
            }
        }
        for (int mp = 0; mp < mesh.getNumMaps(); ++mp) {
            if (!mesh.mapSupport(mp)) {
                continue;
            }
            MeshMap& m = mesh.Map(mp);
            // Face i of a map belongs to face i of the mesh, so the face counts must agree.
            if (m.fnum != mesh.numFaces) {
                return fail(L"map channel " + std::to_wstring(mp) + L" has " + std::to_wstring(m.fnum) + L" faces for " + std::to_wstring(mesh.numFaces));
            }
            for (int i = 0; i < m.fnum; ++i) {
                for (DWORD t : m.tf[i].t) {
                    if (t >= static_cast<DWORD>(m.vnum)) {
                        return fail(L"map channel " + std::to_wstring(mp) + L" face " + std::to_wstring(i) + L" uses a vertex out of range");
                    }
                }
            }
        }
        return IO_OK;
    }
};

} // namespace

// Expects the mesh chunk to come next. When a sub-chunk or the index check fails, the mesh keeps
// what was read so far and the open chunks stay open, so the caller has to give up the load.
IOResult loadMesh(ILoad* l, Mesh& mesh) {
    MeshLoad load {l, mesh};
    if (l->OpenChunk() != IO_OK || l->CurChunkID() != kMeshChunk) {
        return load.fail(L"no mesh chunk");
    }
    // Cleared after the chunk id is known, so a missing mesh chunk leaves the mesh as it was.
    mesh.FreeAll();
    IOResult r;
    while ((r = l->OpenChunk()) == IO_OK) {
        const IOResult read = load.subChunk(l->CurChunkID());
        if (read != IO_OK) {
            return read;
        }
        if (l->CloseChunk() != IO_OK) {
            return IO_ERROR;
        }
    }
    if (r != IO_END) {
        return IO_ERROR;
    }
    const IOResult checked = load.checkIndices();
    if (checked != IO_OK) {
        return checked;
    }
    return l->CloseChunk();
}

} // namespace host

IOResult TriObject::Save(ISave* isave) {
    isave->BeginChunk(kTriObjectChunk);
    const IOResult r = host::saveMesh(isave, mesh);
    isave->EndChunk();
    return r;
}

// Chunks with another id are closed without being read; running out of chunks (IO_END) is the
// successful end, even if no mesh was among them.
IOResult TriObject::Load(ILoad* iload) {
    IOResult r;
    while ((r = iload->OpenChunk()) == IO_OK) {
        if (iload->CurChunkID() == kTriObjectChunk && host::loadMesh(iload, mesh) != IO_OK) {
            return IO_ERROR;
        }
        if (iload->CloseChunk() != IO_OK) {
            return IO_ERROR;
        }
    }
    return r == IO_END ? IO_OK : IO_ERROR;
}
