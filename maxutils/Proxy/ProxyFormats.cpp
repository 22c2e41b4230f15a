/*
 * Writes a Mesh to a proxy file and reads one back, in a format picked by the path's ending: text
 * for .obj, chunks for .nbin, and the .nmesh layout for other paths. Writing goes through a
 * FileFormat object that fills a temporary file, and commit renames it onto the target, so commit
 * has to be the last call. Reading loads the whole file into memory, checks its counts and
 * indices, and builds a local Mesh that reaches the caller, with the bounding box of its vertices,
 * only once parsing has succeeded. Indices are 0-based in memory and in the binary formats,
 * 1-based in OBJ text.
 */
#include "Proxy/ProxyFormats.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/Exception.h"
#include "win/RegularFile.h"

namespace Nuvela {

namespace {

constexpr const char* NMESH_INVALID = "File is not valid nuvela binary mesh";
constexpr const char* NBIN_INVALID = "Error in binary mesh";
constexpr const char* OBJ_INVALID = "NuvelaProxy: Invalid OBJ file";
constexpr std::size_t VECTOR_BYTES = 12;
// Nine 4-byte indices (vertex, texture, normal, three each) and a 4-byte material field: 9 * 4 + 4
// = 40. It must match what NBinFormat::writeFace puts out.
constexpr std::size_t NBIN_FACE_BYTES = 40;

[[noreturn]] void fail(const char* message) { throw Exception(String(message), Exception::CODE_STOP); }

// A .nmesh file that ends before what its counts describe: by how many bytes, exactly where
// the counts tell the whole rest of the file, else at least.
[[noreturn]] void failShort(std::size_t missing, bool exact) {
    const std::string bytes = std::to_string(missing) + (missing == 1 ? " byte" : " bytes");
    fail((std::string(NMESH_INVALID) + ": the file ends " + (exact ? "" : "at least ") + bytes + " short of what it describes").c_str());
}

// The comparison is exact, case included, and a string shorter than the suffix does not match.
bool endsWith(const std::wstring& s, const wchar_t* suffix) {
    const std::size_t n = std::wcslen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// Starts the box inside out, so the first point passed to grow becomes both corners. With no
// points the box stays inverted, which is what callers get for a mesh without vertices.
void emptyBounds(Pos bounds[2]) {
    const float inf = std::numeric_limits<float>::infinity();
    bounds[0] = Pos(inf, inf, inf);
    bounds[1] = Pos(-inf, -inf, -inf);
}

// A NaN coordinate leaves the box as it was, because min and max keep their first argument when
// the comparison is false.
void grow(Pos bounds[2], const Point3& p) {
    bounds[0] = Pos(std::min(bounds[0].x, p.x), std::min(bounds[0].y, p.y), std::min(bounds[0].z, p.z));
    bounds[1] = Pos(std::max(bounds[1].x, p.x), std::max(bounds[1].y, p.y), std::max(bounds[1].z, p.z));
}

// The whole file; the file exception when it cannot be opened or read.
std::string slurp(const String& path) {
    const std::string narrow = path.toNarrow();
    // An empty narrow path is handled like a file that would not open.
    std::FILE* f = narrow.empty() ? nullptr : Win::fopenRegularFile(narrow);
    if (!f) throw makeFileException(path);
    std::string data;
    // The size found by seeking only reserves memory. The loop below reads until fread returns
    // nothing, so a failed seek or a wrong size does not change the result.
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long size = std::ftell(f);
        if (size > 0) data.reserve(static_cast<std::size_t>(size));
        std::rewind(f);
    }
    char buffer[1 << 16];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) data.append(buffer, n);
    // The error state has to be fetched before fclose, after which the stream may no longer be
    // used.
    const bool bad = std::ferror(f) != 0;
    std::fclose(f);
    if (bad) throw makeFileException(path);
    return data;
}

// Little-endian reads over a byte range; every read past the end fails with `message`.
class ByteCursor {
public:
    // sayShort: a read beyond the end says by how many bytes at least (.nmesh).
    ByteCursor(std::string_view data, const char* message, bool sayShort = false)
        : p_(data.data()), end_(data.data() + data.size()), message_(message), sayShort_(sayShort) {}
    // The cursor keeps pointers into the caller's bytes, so those bytes must outlive it.
    std::size_t remaining() const { return static_cast<std::size_t>(end_ - p_); }
    // The file must still hold `need` bytes from here (as far as its counts tell: exact or not).
    void require(std::size_t need, bool exact) {
        if (remaining() < need) failShort(need - remaining(), exact);
    }
    // The length is checked before anything is copied, so a failed read neither touches out nor
    // moves the cursor.
    void take(void* out, std::size_t n) {
        if (remaining() < n) {
            if (sayShort_) failShort(n - remaining(), false);
            fail(message_);
        }
        std::memcpy(out, p_, n);
        p_ += n;
    }
    std::uint32_t u32() {
        std::uint8_t b[4];
        take(b, 4);
        // Built from single bytes, so the result does not depend on the byte order of the machine:
        // bytes 01 02 00 00 give 1 + 2 * 256 = 513.
        return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 | static_cast<std::uint32_t>(b[2]) << 16 |
               static_cast<std::uint32_t>(b[3]) << 24;
    }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    std::uint16_t u16() {
        std::uint8_t b[2];
        take(b, 2);
        return static_cast<std::uint16_t>(b[0] | b[1] << 8);
    }
    std::uint8_t u8() {
        std::uint8_t b;
        take(&b, 1);
        return b;
    }
    float f32() {
        const std::uint32_t bits = u32();
        float f;
        // Copying the bits is the defined way to view an integer as a float; a pointer cast would
        // break the aliasing rules.
        std::memcpy(&f, &bits, 4);
        return f;
    }
    Point3 vec() {
        // x and y are read in their own declarators because the order in which function arguments
        // are evaluated is not fixed. Three f32() calls inside the constructor call could swap the
        // coordinates.
        const float x = f32(), y = f32();
        return Point3(x, y, f32());
    }
    // A count of elements of `size` bytes each that the rest of the file can hold.
    int count(std::size_t size) {
        const std::int32_t n = i32();
        // Dividing the remaining bytes avoids a product that might overflow. With 100 bytes left
        // and 12 per element, 100 / 12 = 8, so 8 is accepted and 9 fails. Callers can then size an
        // array by the result without exceeding what the file holds.
        if (n < 0 || static_cast<std::size_t>(n) > remaining() / size) fail(message_);
        return n;
    }

private:
    const char* p_;
    const char* end_;
    const char* message_;
    bool sayShort_ = false;
};

bool inRange(std::int32_t index, int count) { return index >= 0 && index < count; }

// Little-endian byte images of the binary writers.
void appendU32(std::string& s, std::uint32_t v) {
    // Narrowing each shifted value to char keeps its low 8 bits, lowest byte first, which is the
    // order ByteCursor::u32 expects.
    const char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
    s.append(b, 4);
}
void appendF32(std::string& s, float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    appendU32(s, bits);
}
void appendVec(std::string& s, float x, float y, float z) {
    appendF32(s, x);
    appendF32(s, y);
    appendF32(s, z);
}

} // namespace

void requireValidMeshFile(bool condition) {
    if (!condition) fail(NMESH_INVALID);
}

// ---- writers -------------------------------------------------------------------------------

namespace Abstract {

FileFormat::FileFormat(const String& path) : path_(path) {
    const std::string target = path.toNarrow();
    if (target.empty()) throw makeFileException(path);
    // The temporary file lies beside the target, so the rename in commit stays within one
    // directory, and the process ID keeps two processes from writing to the same one. For target
    // a.obj and process 42 it is a.obj.tmp42.
    tempPath_ = target + ".tmp" + std::to_string(::getpid());
    file_ = std::fopen(tempPath_.c_str(), "wb");
    if (!file_) throw makeFileException(path);
}

// file_ is still set only when commit was not reached, for example after an exception while
// writing. The partial file is then dropped and an existing target stays as it was.
FileFormat::~FileFormat() {
    if (file_) {
        std::fclose(file_);
        std::remove(tempPath_.c_str());
    }
}

// A short write counts as a failure, and so does a write after commit, which has set file_ to
// null.
void FileFormat::put(const void* data, std::size_t size) {
    if (!file_ || std::fwrite(data, 1, size, file_) != size) throw makeFileException(path_);
}

void FileFormat::commit() {
    if (!file_) throw makeFileException(path_);
    // Buffered data may hit a full disk only here, so the flush and the stream's error state are
    // both checked before the file may replace the target.
    const bool flushed = std::fflush(file_) == 0 && std::ferror(file_) == 0;
    const bool closed = std::fclose(file_) == 0;
    // Cleared before anything below can throw, so that the destructor does not close the same
    // stream a second time.
    file_ = nullptr;
    // The conditions run left to right: after a failed flush or close the rename is not tried, and
    // the old target survives. In each failing case the temporary file is removed here, since the
    // destructor no longer does it.
    if (!flushed || !closed || std::rename(tempPath_.c_str(), path_.toNarrow().c_str()) != 0) {
        std::remove(tempPath_.c_str());
        throw makeFileException(path_);
    }
}

} // namespace Abstract

// The .nmesh layout needs all counts up front and carries several map channels, which the
// element-by-element interface cannot express. These three calls therefore stop with an error, and
// writeMeshTo calls writeMesh instead.
void NMeshFormat::beginSection(int, int) { throw makeStopException("Proxy/ioFormats/NMeshFormat", 27); }
void NMeshFormat::writeVector(const Pos&) { throw makeStopException("Proxy/ioFormats/NMeshFormat", 30); }
void NMeshFormat::writeFace(const int*, const int*, const int*, unsigned short) {
    throw makeStopException("Proxy/ioFormats/NMeshFormat", 33);
}

void NMeshFormat::writeMesh(Mesh& mesh) {
    mesh.SpecifyNormals();
    MeshNormalSpec& normals = *mesh.GetSpecifiedNormals();
    normals.CheckNormals();
    // The normal count is taken after SpecifyNormals and CheckNormals, so the header agrees with
    // the normals written further down.
    const int V = mesh.getNumVerts(), N = normals.GetNumNormals(), M = mesh.getNumMaps(), F = mesh.getNumFaces();
    // A channel is carried (map vertices in the header, map-face indices in every face record)
    // exactly when it has map faces and map vertices, the reader's rule.
    std::vector<int> carried;
    std::string s;
    appendU32(s, NMESH_MAGIC);
    appendU32(s, static_cast<std::uint32_t>(V));
    appendU32(s, static_cast<std::uint32_t>(N));
    appendU32(s, static_cast<std::uint32_t>(M));
    appendU32(s, static_cast<std::uint32_t>(F));
    for (int i = 0; i < V; ++i) appendVec(s, mesh.verts[i].x, mesh.verts[i].y, mesh.verts[i].z);
    appendU32(s, NMESH_NORMALS_MARKER);
    for (int i = 0; i < N; ++i) appendVec(s, normals.Normal(i).x, normals.Normal(i).y, normals.Normal(i).z);
    appendU32(s, NMESH_MAPS_MARKER);
    for (int c = 0; c < M; ++c) {
        // A channel without map support still gets a count of 0, because the reader expects one
        // count for each of the M channels.
        const int vc = mesh.mapSupport(c) ? mesh.getNumMapVerts(c) : 0;
        appendU32(s, static_cast<std::uint32_t>(vc));
        if (vc > 0) carried.push_back(c);
        const UVVert* tv = vc > 0 ? mesh.mapVerts(c) : nullptr;
        for (int i = 0; i < vc; ++i) appendVec(s, tv[i].x, tv[i].y, tv[i].z);
    }
    // Header, vertices, normals and maps go out in one write; the buffer is then reused for the
    // faces.
    put(s);
    s.clear();
    appendU32(s, NMESH_FACES_MARKER);
    for (int f = 0; f < F; ++f) {
        const Face& face = mesh.faces[f];
        for (int k = 0; k < 3; ++k) appendU32(s, face.v[k]);
        for (int k = 0; k < 3; ++k) appendU32(s, static_cast<std::uint32_t>(normals.GetNormalIndex(f, k)));
        for (int c : carried) {
            const MeshMap& map = mesh.Map(c);
            // A channel may have fewer map faces than the mesh has faces. The missing ones get
            // index 0, which is in range because a carried channel has at least one map vertex,
            // and the record keeps its fixed size.
            for (int k = 0; k < 3; ++k) appendU32(s, f < map.fnum ? map.tf[f].t[k] : 0u);
        }
        const std::uint16_t id = face.getMatID();
        // The record's tail is two bytes of material ID, low byte first, and one byte of edge
        // flags. With six 4-byte indices that makes 27 bytes, plus 12 for each carried channel;
        // parseNMesh computes its sizes from the same numbers.
        s.push_back(static_cast<char>(id & 0xFF));
        s.push_back(static_cast<char>(id >> 8));
        s.push_back(static_cast<char>(face.flags & EDGE_ALL));
        // Flushing at 1 MiB keeps the buffer small however many faces there are. The last partial
        // batch goes out together with the end marker.
        if (s.size() >= (1u << 20)) {
            put(s);
            s.clear();
        }
    }
    appendU32(s, NMESH_END_MARKER);
    put(s);
}

// Each chunk opens with 8 bytes, kind and element count, and the elements follow through
// writeVector or writeFace. The caller must then write exactly count of them, because the reader
// finds the next chunk by that count.
void NBinFormat::beginSection(int kind, int count) {
    std::string s;
    appendU32(s, static_cast<std::uint32_t>(kind));
    appendU32(s, static_cast<std::uint32_t>(count));
    put(s);
}

void NBinFormat::writeVector(const Pos& value) {
    std::string s;
    appendVec(s, value.x, value.y, value.z);
    put(s);
}

void NBinFormat::writeFace(const int vertices[3], const int normals[3], const int textureVertices[3], unsigned short materialId) {
    std::string s;
    for (int k = 0; k < 3; ++k) appendU32(s, static_cast<std::uint32_t>(vertices[k]));
    // On disk the texture indices come before the normals, unlike the parameter order. A texture
    // index of -1, used for a mesh without texture vertices, is stored as FF FF FF FF, and the
    // reader ignores it when no texture chunk came first.
    for (int k = 0; k < 3; ++k) appendU32(s, static_cast<std::uint32_t>(textureVertices[k]));
    for (int k = 0; k < 3; ++k) appendU32(s, static_cast<std::uint32_t>(normals[k]));
    // The 16-bit ID is widened to 4 bytes; the reader takes the low two and skips the rest.
    appendU32(s, materialId);
    put(s);
}

// The header line is left open on purpose: the line end that the first beginSection writes closes
// it.
ObjFormat::ObjFormat(const String& path) : FileFormat(path) { put("#Nuvela Proxy mesh"); }

namespace {

// Line ends of a text-mode file on this platform.
constexpr std::string_view OBJ_EOL = "\r\n";

void appendG(std::string& s, float v) {
    char buf[32];
    // Six significant digits as with %g, but independent of the locale, so the decimal sign stays
    // a point. 0.1f becomes 0.1 and 1234567 becomes 1.23457e+06.
    const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(v), std::chars_format::general, 6);
    s.append(buf, r.ptr);
}

void appendInt(std::string& s, int v) {
    char buf[16];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    s.append(buf, r.ptr);
}

} // namespace

void ObjFormat::beginSection(int kind, int) {
    // Remembered because writeVector chooses its line prefix by the current section. Later
    // sections begin with a blank line, as the line before them has already been ended.
    kind_ = kind;
    put(OBJ_EOL);
}

void ObjFormat::writeVector(const Pos& value) {
    static constexpr const char* PREFIX[] = {"v ", "vn ", "vt "};
    // kind_ is about to index PREFIX, so a vector sent during a face section must be stopped here.
    if (kind_ < SECTION_VERTICES || kind_ > SECTION_TEXTURE_VERTICES) throw makeStopException("Proxy/ioFormats/ObjFormat", 22);
    std::string s = PREFIX[kind_];
    appendG(s, value.x);
    s += ' ';
    appendG(s, value.y);
    s += ' ';
    appendG(s, value.z);
    s += OBJ_EOL;
    put(s);
}

void ObjFormat::writeFace(const int vertices[3], const int normals[3], const int textureVertices[3], unsigned short materialId) {
    std::string s;
    // usemtl is written only when the ID differs from that of the previous face, so a run of faces
    // with one material shares a single line.
    if (materialId != lastMaterial_) {
        lastMaterial_ = materialId;
        s += OBJ_EOL;
        s += "usemtl ";
        appendInt(s, materialId);
        s += OBJ_EOL;
        s += OBJ_EOL;
    }
    s += "f ";
    for (int k = 0; k < 3; ++k) {
        // OBJ counts from 1. Vertex 0, texture -1 and normal 4 come out as 1/0/5, so a face
        // without texture gets index 0, which the OBJ reader accepts when the file has no vt
        // lines.
        appendInt(s, vertices[k] + 1);
        s += '/';
        appendInt(s, textureVertices[k] + 1);
        s += '/';
        appendInt(s, normals[k] + 1);
        s += ' ';
    }
    s += OBJ_EOL;
    put(s);
}

std::unique_ptr<Abstract::FileFormat> createMeshWriter(const String& path) {
    const std::wstring w = path.toWide();
    if (endsWith(w, L".obj")) return std::make_unique<ObjFormat>(path);
    if (endsWith(w, L".nbin")) return std::make_unique<NBinFormat>(path);
    // Any other ending falls back to .nmesh. readProxyMesh applies the same tests, and the two
    // must stay in step for a written file to be read by the matching parser.
    return std::make_unique<NMeshFormat>(path);
}

namespace {

// A unit normal; a vector that cannot be one becomes (1, 0, 0).
Pos normalisedNormal(const Point3& n) {
    const float l2 = n.x * n.x + n.y * n.y + n.z * n.z;
    // The finite checks are needed besides the length test, since a NaN length would compare false
    // and slip through. The limit is on the squared length, so vectors up to about 0.001 long are
    // replaced.
    if (!std::isfinite(n.x) || !std::isfinite(n.y) || !std::isfinite(n.z) || l2 <= 0.000001f) return Pos(1.f, 0.f, 0.f);
    // A normal already close to unit length is passed on unchanged, which avoids needless
    // rounding. (0, 3, 4) has squared length 25 and becomes (0, 0.6, 0.8).
    if (std::fabs(l2 - 1.f) >= 0.0001f) {
        const float l = std::sqrt(l2);
        return Pos(n.x / l, n.y / l, n.z / l);
    }
    return Pos(n.x, n.y, n.z);
}

} // namespace

void writeMeshTo(Abstract::FileFormat& writer, Mesh& mesh) {
    // Only this format takes the mesh as a whole; the others get it section by section below. Its
    // normals are written as they are, without normalisedNormal.
    if (auto* nmesh = dynamic_cast<NMeshFormat*>(&writer)) {
        nmesh->writeMesh(mesh);
        return;
    }
    mesh.SpecifyNormals();
    MeshNormalSpec& normals = *mesh.GetSpecifiedNormals();
    normals.CheckNormals();
    const int V = mesh.getNumVerts(), N = normals.GetNumNormals(), F = mesh.getNumFaces();
    const int T = mesh.tVerts() ? mesh.getNumTVerts() : 0;
    writer.beginSection(SECTION_VERTICES, V);
    for (int i = 0; i < V; ++i) writer.writeVector(Pos(mesh.verts[i].x, mesh.verts[i].y, mesh.verts[i].z));
    writer.beginSection(SECTION_NORMALS, N);
    for (int i = 0; i < N; ++i) writer.writeVector(normalisedNormal(normals.Normal(i)));
    // The texture section has to come before the faces, because the .nbin reader textures a face
    // chunk only if texture vertices preceded it. With none, the section is left out and each face
    // keeps the -1 indices.
    if (T > 0) {
        writer.beginSection(SECTION_TEXTURE_VERTICES, T);
        for (int i = 0; i < T; ++i) writer.writeVector(Pos(mesh.tVerts()[i].x, mesh.tVerts()[i].y, mesh.tVerts()[i].z));
    }
    writer.beginSection(SECTION_FACES, F);
    for (int f = 0; f < F; ++f) {
        const Face& face = mesh.faces[f];
        const int v[3] = {static_cast<int>(face.v[0]), static_cast<int>(face.v[1]), static_cast<int>(face.v[2])};
        const int n[3] = {normals.GetNormalIndex(f, 0), normals.GetNormalIndex(f, 1), normals.GetNormalIndex(f, 2)};
        int t[3] = {-1, -1, -1};
        if (T > 0)
            for (int k = 0; k < 3; ++k) t[k] = static_cast<int>(mesh.tvFace()[f].t[k]);
        writer.writeFace(v, n, t, face.getMatID());
    }
}

void writeProxyMesh(const String& path, Mesh& mesh) {
    std::unique_ptr<Abstract::FileFormat> writer = createMeshWriter(path);
    writeMeshTo(*writer, mesh);
    // If anything before this throws, the writer's destructor deletes the temporary file and the
    // target is not touched.
    writer->commit();
}

// ---- readers -------------------------------------------------------------------------------

namespace {

// The faces of an .nmesh file: vertex, normal and each carried channel's map indices, then
// material ID and edge flags.
void readNMeshFaces(ByteCursor& in, Mesh& mesh, const std::vector<int>& carried) {
    // The caller has already sized the faces, the normals and, when there are faces, the map faces
    // of each carried channel. Each index is checked before it is stored, so the mesh never holds
    // one that points outside its arrays.
    const int F = mesh.getNumFaces(), V = mesh.getNumVerts();
    MeshNormalSpec& normals = *mesh.GetSpecifiedNormals();
    const int N = normals.GetNumNormals();
    for (int f = 0; f < F; ++f) {
        Face& face = mesh.faces[f];
        for (int k = 0; k < 3; ++k) {
            const std::int32_t v = in.i32();
            requireValidMeshFile(inRange(v, V));
            face.v[k] = static_cast<DWORD>(v);
        }
        MeshNormalFace& nf = normals.Face(f);
        for (int k = 0; k < 3; ++k) {
            const std::int32_t n = in.i32();
            requireValidMeshFile(inRange(n, N));
            nf.SetNormalID(k, n);
            nf.SetSpecified(k);
        }
        for (int c : carried) {
            MeshMap& map = mesh.Map(c);
            for (int k = 0; k < 3; ++k) {
                const std::int32_t t = in.i32();
                requireValidMeshFile(inRange(t, map.vnum));
                map.tf[f].t[k] = static_cast<DWORD>(t);
            }
        }
        const std::uint16_t id = in.u16();
        const std::uint8_t edges = in.u8();
        face.smGroup = 0;
        // The flags must be assigned before setMatID: in the 3ds Max Face layout the material ID
        // sits in the upper 16 bits of flags, so the reverse order would wipe it.
        face.flags = static_cast<DWORD>(edges & EDGE_ALL);
        face.setMatID(id);
    }
}

// The chunks of an .nbin file as read, faces' indices as written (0-based).
struct NBinContents {
    std::vector<Point3> verts, norms, tverts;
    struct Record {
        std::int32_t v[3], t[3], n[3];
        std::uint16_t id;
    };
    std::vector<Record> faces;
    // True when texture vertices preceded the last face chunk. When false, the texture indices of
    // the records are neither checked nor used.
    bool texturedFaces = false;
    Pos box[2];
};

NBinContents readNBinChunks(std::string_view data) {
    ByteCursor in(data, NBIN_INVALID);
    NBinContents c;
    bool textureSeen = false;
    emptyBounds(c.box);
    // A chunk header the file ends inside ends the loop (bytes after the last chunk are ignored).
    while (in.remaining() >= 8) {
        const std::int32_t kind = in.i32();
        if (kind < SECTION_VERTICES || kind > SECTION_FACES) fail(NBIN_INVALID);
        // The count is checked against the bytes left before any resize, so a huge number in a
        // damaged file cannot trigger a huge allocation.
        const int n = in.count(kind == SECTION_FACES ? NBIN_FACE_BYTES : VECTOR_BYTES);
        switch (kind) {
        case SECTION_VERTICES:
            c.verts.resize(static_cast<std::size_t>(n));
            // A repeated vertex chunk replaces the earlier one, so the box has to start afresh as
            // well.
            emptyBounds(c.box);
            for (Point3& p : c.verts) {
                p = in.vec();
                grow(c.box, p);
            }
            break;
        case SECTION_NORMALS:
            c.norms.resize(static_cast<std::size_t>(n));
            for (Point3& p : c.norms) p = in.vec();
            break;
        case SECTION_TEXTURE_VERTICES:
            // Set even for a chunk with zero texture vertices. Faces that follow it then fail the
            // range check in parseNBin, as no index fits an empty list.
            textureSeen = true;
            c.tverts.resize(static_cast<std::size_t>(n));
            for (Point3& p : c.tverts) p = in.vec();
            break;
        default:
            // A face chunk gets texture faces only when texture vertices came before it.
            c.texturedFaces = textureSeen;
            c.faces.resize(static_cast<std::size_t>(n));
            for (NBinContents::Record& r : c.faces) {
                for (auto& x : r.v) x = in.i32();
                for (auto& x : r.t) x = in.i32();
                for (auto& x : r.n) x = in.i32();
                r.id = in.u16();
                // Skips the upper half of the 4-byte material field to stay aligned with the
                // 40-byte record.
                in.u16();
            }
            break;
        }
    }
    return c;
}

} // namespace

void parseNMesh(Mesh& out, std::string_view data, Pos bounds[2]) {
    if (data.empty()) fail((std::string(NMESH_INVALID) + ": the file is empty").c_str());
    ByteCursor in(data, NMESH_INVALID, true);
    requireValidMeshFile(in.u32() == NMESH_MAGIC);
    // Elements of a braced list are evaluated left to right, so the four reads follow the file's
    // order: vertices, normals, map channels, faces.
    const std::int32_t counts[4] = {in.i32(), in.i32(), in.i32(), in.i32()};
    for (std::int32_t c : counts) requireValidMeshFile(c >= 0);
    const int V = counts[0], N = counts[1], M = counts[2], F = counts[3];
    requireValidMeshFile(M <= MAX_MESHMAPS);
    // Each element needs its bytes in the file: no count sizes an array the file cannot fill.
    // The least rest: vertices, normals, the channels' counts, faces without map faces, markers.
    const auto sz = [](int n) { return static_cast<std::size_t>(n); };
    // For 8 vertices, 6 normals, no channels and 12 faces this asks for 12 * 14 + 27 * 12 + 16 =
    // 508 bytes, the 16 being the four markers. With channels the sum is only a lower limit, as
    // their vertex counts are not read yet.
    in.require(VECTOR_BYTES * (sz(V) + sz(N)) + 4 * sz(M) + 27 * sz(F) + 4 * 4, M == 0);

    // Everything is built in this local mesh, so a failure further down leaves the caller's mesh
    // and bounds unchanged.
    Mesh mesh;
    mesh.setNumMaps(M);
    mesh.setNumVerts(V);
    mesh.setNumFaces(F);
    mesh.SpecifyNormals();
    MeshNormalSpec& normals = *mesh.GetSpecifiedNormals();
    normals.SetNumFaces(F);
    normals.SetNumNormals(N);
    Pos box[2];
    emptyBounds(box);
    for (int i = 0; i < V; ++i) {
        mesh.verts[i] = in.vec();
        grow(box, mesh.verts[i]);
    }
    requireValidMeshFile(in.u32() == NMESH_NORMALS_MARKER);
    for (int i = 0; i < N; ++i) normals.SetNormal(i, in.vec());
    requireValidMeshFile(in.u32() == NMESH_MAPS_MARKER);
    std::vector<int> carried;
    for (int c = 0; c < M; ++c) {
        const std::int32_t vc = in.i32();
        requireValidMeshFile(vc >= 0);
        // Known from here: this channel's vertices, the later channels' counts and the faces
        // with the map faces of the channels so far; all of it after the last channel's count.
        const std::size_t faceBytes = 27 + 12 * (carried.size() + (vc > 0 ? 1 : 0));
        // With two channels, 12 faces and 4 vertices in channel 0, a record has at least 27 + 12 =
        // 39 bytes, so 48 + 4 + 468 + 8 = 528 bytes must remain. The 8 are the face and end
        // markers.
        in.require(VECTOR_BYTES * sz(vc) + 4 * sz(M - 1 - c) + faceBytes * sz(F) + 2 * 4, c == M - 1);
        if (vc == 0) continue;
        carried.push_back(c);
        std::vector<UVVert> tv(static_cast<std::size_t>(vc));
        for (UVVert& t : tv) t = in.vec();
        // Without faces the map vertices are still read, to move the cursor past them, but not
        // stored. Otherwise the channel's vertices and faces are allocated first, as the copy here
        // and readNMeshFaces write into them.
        if (F > 0) {
            mesh.setNumMapVerts(c, vc);
            mesh.Map(c).setNumFaces(F);
            std::copy(tv.begin(), tv.end(), mesh.mapVerts(c));
        }
    }
    requireValidMeshFile(in.u32() == NMESH_FACES_MARKER);
    // All counts are known here, so a shortage can be reported exactly. Bytes after the end marker
    // are not examined.
    in.require(sz(F) * (27 + 12 * carried.size()) + 4, true);
    readNMeshFaces(in, mesh, carried);
    requireValidMeshFile(in.u32() == NMESH_END_MARKER);
    out = mesh;
    bounds[0] = box[0];
    bounds[1] = box[1];
}

void parseNBin(Mesh& out, std::string_view data, Pos bounds[2]) {
    const NBinContents c = readNBinChunks(data);
    const int V = static_cast<int>(c.verts.size()), N = static_cast<int>(c.norms.size()), T = static_cast<int>(c.tverts.size());
    // The indices are checked only after all chunks are read, because a face chunk may come before
    // the vertices or normals it refers to.
    for (const NBinContents::Record& r : c.faces)
        for (int k = 0; k < 3; ++k)
            if (!inRange(r.v[k], V) || !inRange(r.n[k], N) || (c.texturedFaces && !inRange(r.t[k], T))) fail(NBIN_INVALID);

    Mesh mesh;
    const int F = static_cast<int>(c.faces.size());
    mesh.setNumVerts(V);
    std::copy(c.verts.begin(), c.verts.end(), mesh.verts);
    mesh.setNumFaces(F);
    mesh.SpecifyNormals();
    MeshNormalSpec& normals = *mesh.GetSpecifiedNormals();
    normals.SetNumNormals(N);
    for (int i = 0; i < N; ++i) normals.SetNormal(i, c.norms[static_cast<std::size_t>(i)]);
    normals.SetNumFaces(F);
    // Without faces no texture channel is created, even if the file holds texture vertices.
    if (c.texturedFaces && F > 0) {
        mesh.setNumTVerts(T);
        mesh.setNumTVFaces(F);
        std::copy(c.tverts.begin(), c.tverts.end(), mesh.tVerts());
    }
    for (int f = 0; f < F; ++f) {
        const NBinContents::Record& r = c.faces[static_cast<std::size_t>(f)];
        Face& face = mesh.faces[f];
        face.setVerts(static_cast<DWORD>(r.v[0]), static_cast<DWORD>(r.v[1]), static_cast<DWORD>(r.v[2]));
        face.smGroup = 0;
        // An .nbin record has no edge flags, so all three edges are marked visible. As in the
        // .nmesh reader, this precedes setMatID.
        face.flags = EDGE_ALL;
        face.setMatID(r.id);
        if (c.texturedFaces) mesh.tvFace()[f].setTVerts(static_cast<DWORD>(r.t[0]), static_cast<DWORD>(r.t[1]), static_cast<DWORD>(r.t[2]));
        for (int k = 0; k < 3; ++k) {
            normals.Face(f).SetNormalID(k, r.n[k]);
            normals.Face(f).SetSpecified(k);
        }
    }
    out = mesh;
    bounds[0] = c.box[0];
    bounds[1] = c.box[1];
}

namespace {

// Formatted-input matching over one OBJ line, "C" number syntax whatever the process locale.
class LineScanner {
public:
    // The scanner only points into the line, so the text it was given must stay alive while it is
    // used.
    explicit LineScanner(std::string_view line) : p_(line.data()), end_(line.data() + line.size()) {}
    void skipSpace() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\r' || *p_ == '\v' || *p_ == '\f')) ++p_;
    }
    // Matches at the current position without skipping blanks and moves on only after a full
    // match. This is why the slashes in a face corner must follow their numbers directly.
    bool literal(std::string_view text) {
        if (static_cast<std::size_t>(end_ - p_) < text.size() || std::string_view(p_, text.size()) != text) return false;
        p_ += text.size();
        return true;
    }
    // "%f": leading blanks, an optional sign, a finite number.
    bool number(float& out) {
        skipSpace();
        const char* start = p_;
        bool negative = false;
        // std::from_chars accepts no leading plus, so the sign is consumed by hand.
        if (p_ < end_ && (*p_ == '+' || *p_ == '-')) negative = *p_++ == '-';
        // Refuses a second sign. from_chars would take a minus itself, and +-5 would otherwise
        // pass as a number.
        if (p_ < end_ && (*p_ == '+' || *p_ == '-')) return false;
        float v = 0.f;
        const auto r = std::from_chars(p_, end_, v, std::chars_format::general);
        // from_chars also accepts inf and nan, which the finite test turns away. Text after the
        // number is left for the next call: 1.5/2 yields 1.5 and stops at the slash.
        if (r.ec != std::errc() || !std::isfinite(v)) {
            p_ = start;
            return false;
        }
        p_ = r.ptr;
        out = negative ? -v : v;
        return true;
    }
    // "%d": leading blanks, an optional sign, digits that fit an int.
    bool integer(int& out) {
        skipSpace();
        if (p_ < end_ && *p_ == '+') ++p_;
        if (p_ < end_ && *p_ == '+') return false;
        const auto r = std::from_chars(p_, end_, out);
        // Covers both missing digits and a value too large for int; out is left unchanged in
        // either case.
        if (r.ec != std::errc()) return false;
        p_ = r.ptr;
        return true;
    }
    bool vector(Point3& p) { return number(p.x) && number(p.y) && number(p.z); }

private:
    const char* p_;
    const char* end_;
};

} // namespace

namespace {

// The refusal of an OBJ line: the Part of the subset it breaks and the line as read.
[[noreturn]] void objFail(const std::string& file, std::size_t lineNumber, std::string_view line, const std::string& expected) {
    std::string shown;
    // Bytes outside printable ASCII are shown as question marks and the quote is cut at 60
    // characters, so the message stays readable whatever the line holds.
    for (char c : line.substr(0, 60)) shown += (c >= 32 && c < 127) ? c : '?';
    if (line.size() > 60) shown += "...";
    std::string text = OBJ_INVALID;
    if (!file.empty()) text += " '" + file + "'";
    text += ", line " + std::to_string(lineNumber) + ": " + expected;
    if (!line.empty()) text += "; the line reads \"" + shown + "\"";
    throw Exception(String(text.c_str()), Exception::CODE_STOP);
}

constexpr const char* OBJ_FACE_EXPECTED =
    "a face must be \"f v/t/n v/t/n v/t/n\" (1-based vertex, texture and normal indices, texture 0 without \"vt\" "
    "lines; \"f v\" and \"f v//n\" are not part of the proxy subset)";

// The elements of an OBJ file as read, faces' indices as written (1-based).
struct ObjContents {
    std::vector<Point3> verts, norms, tverts;
    struct Record {
        int v[3], t[3], n[3];
        int material;
        // Kept because indices are checked only after the whole file is read, and an error then
        // still has to name the line.
        std::size_t line;
    };
    std::vector<Record> faces;
    Pos box[2];
};

ObjContents::Record objFace(LineScanner& s, int material, const std::string& file, std::size_t lineNumber, std::string_view line) {
    s.literal("f");
    ObjContents::Record r {};
    for (int k = 0; k < 3; ++k) {
        // Blanks may precede each number but not a slash, so 1/0/5 matches and 1 /0/5 does not.
        // Whatever follows the third corner is not read.
        if (!s.integer(r.v[k]) || !s.literal("/") || !s.integer(r.t[k]) || !s.literal("/") || !s.integer(r.n[k]))
            objFail(file, lineNumber, line, OBJ_FACE_EXPECTED);
        // Zero passes here; whether it is allowed depends on the whole file and is decided by
        // checkObjIndices.
        if (r.v[k] < 0 || r.t[k] < 0 || r.n[k] < 0)
            objFail(file, lineNumber, line, "a face's indices must not be negative (relative indices are not part of the proxy subset)");
    }
    r.material = material;
    r.line = lineNumber;
    return r;
}

ObjContents readObjLines(std::string_view data, const std::string& file) {
    ObjContents o;
    // Holds until the first usemtl line. parseObjFile keeps the low 16 bits, so faces before any
    // usemtl get ID 65535.
    int material = -1;
    emptyBounds(o.box);
    std::size_t pos = 0, lineNumber = 0;
    while (pos < data.size()) {
        std::size_t eol = data.find('\n', pos);
        // The last line may lack a line end; it then runs to the end of the data, and pos moves
        // past the size, which ends the loop.
        if (eol == std::string_view::npos) eol = data.size();
        std::string_view line = data.substr(pos, eol - pos);
        pos = eol + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.find('\0') != std::string_view::npos)
            objFail(file, lineNumber, {}, "binary data (a NUL byte): this is not an OBJ text file");
        LineScanner s(line);
        Point3 p;
        // The longer prefixes vt and vn have to be tested before the plain v, which would match
        // them too. Lines that fit none of the branches, such as comments, groups and blank lines,
        // are skipped.
        if (line.starts_with("usemtl ")) {
            s.literal("usemtl");
            if (!s.integer(material))
                objFail(file, lineNumber, line, "\"usemtl\" must name a material ID number (names are not part of the proxy subset)");
        } else if (line.starts_with("vt")) {
            s.literal("vt");
            if (!s.vector(p)) objFail(file, lineNumber, line, "a texture vertex must be \"vt u v w\" (three numbers)");
            o.tverts.push_back(p);
        } else if (line.starts_with("vn")) {
            s.literal("vn");
            if (!s.vector(p)) objFail(file, lineNumber, line, "a normal must be \"vn x y z\" (three finite numbers)");
            o.norms.push_back(p);
        } else if (line.starts_with("v")) {
            s.literal("v");
            if (!s.vector(p)) objFail(file, lineNumber, line, "a vertex must be \"v x y z\" (three finite numbers)");
            o.verts.push_back(p);
            grow(o.box, p);
        } else if (line.starts_with("f")) {
            o.faces.push_back(objFace(s, material, file, lineNumber, line));
        }
    }
    return o;
}

// Every index names an element of the file (1-based; texture index 0 only without texture
// coordinates, where it is ignored).
void checkObjIndices(const ObjContents& o, std::string_view data, const std::string& file) {
    const bool textured = !o.tverts.empty();
    const auto V = o.verts.size(), N = o.norms.size(), T = o.tverts.size();
    // Finds a line's text again by counting line ends from the start. That is slow, but it happens
    // only once, for the message of the failure that ends the read. It must split lines just as
    // readObjLines does, or the number and the text would not agree.
    auto lineOf = [&data](std::size_t number) {
        std::size_t begin = 0;
        for (std::size_t n = 1; n < number; ++n) begin = data.find('\n', begin) + 1;
        std::string_view line = data.substr(begin, data.find('\n', begin) - begin);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return line;
    };
    auto range = [](const char* what, const char* plural, int index, std::size_t count) {
        // An empty list gets its own wording, since a range of 1 to 0 would tell the user nothing.
        if (count == 0) return std::string("a face names ") + what + " " + std::to_string(index) + " but the file has no " + plural;
        return std::string("a face's ") + what + " index must be 1 to " + std::to_string(count) + " (the " + plural +
               " the file holds), not " + std::to_string(index);
    };
    // Runs after the whole file is read, so faces may stand before the elements they name.
    // Afterwards parseObjFile can subtract 1 from each vertex and normal index without going below
    // zero.
    for (const ObjContents::Record& r : o.faces)
        for (int k = 0; k < 3; ++k) {
            if (r.v[k] < 1 || static_cast<std::size_t>(r.v[k]) > V) objFail(file, r.line, lineOf(r.line), range("vertex", "vertices", r.v[k], V));
            if (r.n[k] < 1 || static_cast<std::size_t>(r.n[k]) > N) objFail(file, r.line, lineOf(r.line), range("normal", "normals (\"vn\")", r.n[k], N));
            if (textured && (r.t[k] < 1 || static_cast<std::size_t>(r.t[k]) > T))
                objFail(file, r.line, lineOf(r.line), range("texture vertex", "texture vertices", r.t[k], T));
        }
}

void parseObjFile(Mesh& out, std::string_view data, Pos bounds[2], const std::string& file) {
    const ObjContents o = readObjLines(data, file);
    checkObjIndices(o, data, file);
    const bool textured = !o.tverts.empty();
    const auto V = o.verts.size(), N = o.norms.size(), T = o.tverts.size();

    Mesh mesh;
    const int F = static_cast<int>(o.faces.size());
    mesh.setNumFaces(F);
    mesh.setNumVerts(static_cast<int>(V));
    std::copy(o.verts.begin(), o.verts.end(), mesh.verts);
    if (textured && F > 0) {
        mesh.setNumTVFaces(F);
        mesh.setNumTVerts(static_cast<int>(T));
        std::copy(o.tverts.begin(), o.tverts.end(), mesh.tVerts());
    }
    mesh.SpecifyNormals();
    MeshNormalSpec& normals = *mesh.GetSpecifiedNormals();
    normals.SetNumNormals(static_cast<int>(N));
    for (std::size_t i = 0; i < N; ++i) normals.SetNormal(static_cast<int>(i), o.norms[i]);
    normals.SetNumFaces(F);
    for (int f = 0; f < F; ++f) {
        const ObjContents::Record& r = o.faces[static_cast<std::size_t>(f)];
        Face& face = mesh.faces[f];
        // Turns the file's 1-based indices into 0-based ones: 1, 2, 3 become 0, 1, 2.
        face.setVerts(static_cast<DWORD>(r.v[0] - 1), static_cast<DWORD>(r.v[1] - 1), static_cast<DWORD>(r.v[2] - 1));
        face.setMatID(static_cast<MtlID>(r.material & 0xFFFF));
        // Without vt lines the texture indices are dropped, and no texture channel exists to write
        // to.
        if (textured)
            mesh.tvFace()[f].setTVerts(static_cast<DWORD>(r.t[0] - 1), static_cast<DWORD>(r.t[1] - 1), static_cast<DWORD>(r.t[2] - 1));
        for (int k = 0; k < 3; ++k) {
            normals.Face(f).SetNormalID(k, r.n[k] - 1);
            normals.Face(f).SetSpecified(k);
        }
    }
    // Reached only when the whole file was accepted; until here the caller's mesh and bounds are
    // untouched.
    out = mesh;
    bounds[0] = o.box[0];
    bounds[1] = o.box[1];
}

} // namespace

// With no file name the error messages give just the line number; readObj passes the path so that
// they name the file too.
void parseObj(Mesh& out, std::string_view data, Pos bounds[2]) { parseObjFile(out, data, bounds, std::string()); }

// The string returned by slurp lives until the end of the full expression, so the view handed to
// the parser stays valid for the whole call.
void readNMesh(Mesh& mesh, const String& path, Pos bounds[2]) { parseNMesh(mesh, slurp(path), bounds); }
void readNBin(Mesh& mesh, const String& path, Pos bounds[2]) { parseNBin(mesh, slurp(path), bounds); }
void readObj(Mesh& mesh, const String& path, Pos bounds[2]) { parseObjFile(mesh, slurp(path), bounds, path.toNarrow()); }

void readProxyMesh(Mesh& mesh, const String& path, Pos bounds[2]) {
    const std::wstring w = path.toWide();
    if (endsWith(w, L".obj")) readObj(mesh, path, bounds);
    else if (endsWith(w, L".nbin")) readNBin(mesh, path, bounds);
    else readNMesh(mesh, path, bounds);
}

} // namespace Nuvela
