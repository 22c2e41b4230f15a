/*
 * Reads Wavefront OBJ text into a single Mesh. importObj loads the bytes, parseObj cuts them into
 * lines, and ObjReader gathers the statements into flat arrays; after the last line, buildMesh
 * copies these arrays into the mesh. Face corners are checked against the elements read so far, so
 * the building steps use the stored indices without testing their upper bound. The first line that
 * cannot be read ends the import with its number and the reason, and the caller's mesh is replaced
 * only after everything has been read and built.
 */
#include "ObjImport.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "ChunkIO.h"
#include "Mesh.h"
#include "win/CodePage.h"

namespace host {

namespace {

// A quarter of the int range, so three corners per triangle still count within int: with 32 bits,
// 3 * 536870911 = 1610612733.
constexpr size_t kMaxElements = size_t(std::numeric_limits<int>::max() / 4);

// Zero-based indices into verts, uvs and normals, with -1 for none. A stored corner has v set,
// because readCorner fails without it.
struct Corner {
    int v = -1, vt = -1, vn = -1;
};

// A cursor over one line, without its newline. The text is neither copied nor zero-terminated, so
// every read is bounded by end. A '\r' counts as blank, which lets CRLF files read like LF ones.
struct Line {
    const char* start;
    const char* end;
    const char* p = start;
    void skipSpace() {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\r')) {
            ++p;
        }
    }
    bool atEnd() {
        skipSpace();
        return p >= end;
    }
    std::string word() {
        skipSpace();
        const char* s = p;
        while (p < end && *p != ' ' && *p != '\t' && *p != '\r') {
            ++p;
        }
        return std::string(s, p);
    }
    bool number(float& f) {
        skipSpace();
        const auto r = std::from_chars(p, end, f);
        // The number must stop at a blank or at the end of the line, so "1.5x" fails as a whole.
        if (r.ec != std::errc() || (r.ptr < end && *r.ptr != ' ' && *r.ptr != '\t' && *r.ptr != '\r')) {
            return false;
        }
        p = r.ptr;
        // from_chars also accepts "inf" and "nan", which must not reach the mesh.
        return std::isfinite(f);
    }
};

// An index of a corner ("3", "-1"); 0 and values beyond count are errors.
bool index(const char*& p, const char* end, size_t count, int& out) {
    long long v = 0;
    const auto r = std::from_chars(p, end, v);
    if (r.ec != std::errc()) {
        return false;
    }
    p = r.ptr;
    const long long n = static_cast<long long>(count);
    // Positive indices count from 1, negative ones back from the latest element. With count 8, "3"
    // gives 2, "-1" gives 7 and "-8" gives 0, while "0", "9" and "-9" fail.
    if (v > 0 && v <= n) {
        out = static_cast<int>(v - 1);
    } else if (v < 0 && v >= -n) { // compared without negating: -LLONG_MIN overflows
        out = static_cast<int>(n + v);
    } else {
        return false;
    }
    return true;
}

// The statements of the format that this reader skips.
bool isObjStatement(const std::string& kw) {
    static const char* const kSkipped[] = {"o",     "g",     "l",     "p",    "vp",    "mtllib",   "maplib",   "usemap",     "mg",
                                           "lod",   "cstype", "deg",  "bmat", "step",  "curv",     "curv2",    "surf",       "parm",
                                           "trim",  "hole",  "scrv",  "sp",   "end",   "con",      "bevel",    "c_interp",   "d_interp",
                                           "ctech", "stech", "call",  "csh",  "shadow_obj", "trace_obj"};
    return std::any_of(std::begin(kSkipped), std::end(kSkipped), [&kw](const char* s) { return kw == s; });
}

// The opening of a line as printable ASCII, other bytes as '?'.
std::string shown(const char* begin, const char* end) {
    std::string text;
    for (const char* c = begin; c < end && text.size() < 40; ++c) {
        // Where char is signed, bytes from 128 up are negative and fail the first test; where it
        // is unsigned, they fail the second.
        text += *c >= 32 && *c < 127 ? *c : '?';
    }
    if (end - begin > 40) {
        text += "...";
    }
    return text;
}

// The statements read so far: one reader per kind of line.
class ObjReader {
public:
    // Reads one line; false with `what` set when it cannot be read.
    bool readLine(Line line) {
        ++lineNo;
        const std::string kw = line.word();
        if (kw.empty() || kw[0] == '#') {
            return true;
        }
        if (kw == "v" || kw == "vt" || kw == "vn") {
            return readVector(kw, line);
        }
        if (kw == "f") {
            return readFace(line);
        }
        if (kw == "s") {
            return readSmoothing(line);
        }
        if (kw == "usemtl") {
            return readMaterial(line);
        }
        // Other statements (o, g, mtllib, l, p...) carry nothing for a single mesh.
        if (firstOther == 0 && !isObjStatement(kw)) {
            // Kept for parseObj's message when no face turns up. The text is taken from
            // line.start, since word has already moved p past the keyword.
            firstOther = lineNo;
            firstOtherText = shown(line.start, line.end);
        }
        return true;
    }
    bool hasFaces() const { return !corners.empty(); }
    void buildMesh(Mesh& m) const;

    std::vector<std::string> mtlNames;
    size_t lineNo = 0;
    std::string what;
    // The first line that is no OBJ statement, and its opening as printable text.
    size_t firstOther = 0;
    std::string firstOtherText;

private:
    bool fail(std::string text) {
        what = std::move(text);
        return false;
    }
    bool readVector(const std::string& kw, Line& line);
    bool readCorner(const std::string& w, Corner& c);
    bool readFace(Line& line);
    bool readSmoothing(Line& line);
    bool readMaterial(Line& line);
    void buildTextureFaces(Mesh& m, int nf) const;
    void buildNormals(Mesh& m, int nf) const;

    std::vector<Point3> verts, uvs, normals;
    std::vector<Corner> corners; // three per triangle
    // These run parallel to the triangles: triangle f owns corners 3f to 3f + 2 and entry f of
    // smooth, edges and matIds, so readFace must extend all four together.
    std::vector<DWORD> smooth, edges;
    std::vector<int> matIds;
    // The smoothing group and material in force, which each later face takes over until another
    // "s" or "usemtl" line changes them.
    DWORD group = 0;
    int mtl = 0;
};

// "v x y z", "vn x y z", "vt u [v [w]]".
bool ObjReader::readVector(const std::string& kw, Line& line) {
    Point3 v(0.f, 0.f, 0.f);
    const int need = kw == "vt" ? 1 : 3;
    int got = 0;
    // Stops after three values, so extra ones on the line, such as a w, are left unread. Missing
    // ones stay 0: "vt 0.5" gives (0.5, 0, 0).
    while (got < 3 && !line.atEnd()) {
        if (!line.number(v[got])) {
            return fail("\"" + kw + "\" has a value that is not a number");
        }
        ++got;
    }
    if (got < need) {
        return fail("\"" + kw + "\" needs " + std::to_string(need) + " numbers");
    }
    auto& list = kw == "v" ? verts : kw == "vt" ? uvs : normals;
    if (list.size() >= kMaxElements) {
        return fail("too many elements");
    }
    list.push_back(v);
    return true;
}

// One corner of a face: "v", "v/t", "v//n" or "v/t/n".
bool ObjReader::readCorner(const std::string& w, Corner& c) {
    const char* q = w.data();
    const char* we = w.data() + w.size();
    // The size is the count at this line, so a face can name only vertices that stand above it,
    // and "-1" is the latest of them.
    if (!index(q, we, verts.size(), c.v)) {
        return fail("face vertex \"" + w + "\" is not one of the " + std::to_string(verts.size()) + " vertices");
    }
    if (q < we && *q == '/') {
        ++q;
        // In "5//2" the second slash follows at once and vt stays -1. "5/" passes too, as a corner
        // without a texture vertex.
        if (q < we && *q != '/' && !index(q, we, uvs.size(), c.vt)) {
            return fail("face texture vertex in \"" + w + "\" is not one of the " + std::to_string(uvs.size()));
        }
        if (q < we && *q == '/') {
            ++q;
            if (!index(q, we, normals.size(), c.vn)) {
                return fail("face normal in \"" + w + "\" is not one of the " + std::to_string(normals.size()));
            }
        }
    }
    // Catches what the indices left over, as in "7x" or "1/2/3/4".
    if (q != we) {
        return fail("face corner \"" + w + "\" cannot be read");
    }
    return true;
}

// "f c1 c2 c3 ...": a polygon, kept as a triangle fan.
bool ObjReader::readFace(Line& line) {
    // The polygon is collected first, so a bad corner fails the line before any of the parallel
    // arrays has grown.
    std::vector<Corner> poly;
    while (!line.atEnd()) {
        Corner c;
        if (!readCorner(line.word(), c)) {
            return false;
        }
        poly.push_back(c);
    }
    if (poly.size() < 3) {
        return fail("a face needs at least three corners");
    }
    // A polygon of n corners adds n - 2 triangles; testing with n errs slightly on the strict
    // side.
    if (corners.size() / 3 + poly.size() >= kMaxElements) {
        return fail("too many faces");
    }
    // Every triangle starts at the first corner: a quad c0 c1 c2 c3 becomes (c0, c1, c2) and (c0,
    // c2, c3).
    for (size_t k = 1; k + 1 < poly.size(); ++k) {
        corners.push_back(poly[0]);
        corners.push_back(poly[k]);
        corners.push_back(poly[k + 1]);
        smooth.push_back(group);
        matIds.push_back(mtl);
        // Only the polygon's own edges are visible.
        edges.push_back((k == 1 ? EDGE_A : 0) | EDGE_B | (k + 2 == poly.size() ? EDGE_C : 0));
    }
    return true;
}

// "s off", "s 0" or "s N".
bool ObjReader::readSmoothing(Line& line) {
    const std::string w = line.word();
    if (w == "off" || w == "0") {
        group = 0;
        return true;
    }
    long long n = 0;
    const auto r = std::from_chars(w.data(), w.data() + w.size(), n);
    if (r.ec != std::errc() || r.ptr != w.data() + w.size() || n < 0) {
        return fail("smoothing group \"" + w + "\" is not a number");
    }
    // Groups are bits of a DWORD: 1 sets bit 0, 32 sets bit 31, and 33 wraps round to bit 0.
    group = 1u << static_cast<unsigned>((n - 1) % 32);
    return true;
}

// "usemtl NAME": the material id of the faces that follow, in order of first use.
bool ObjReader::readMaterial(Line& line) {
    line.skipSpace();
    // The name is the whole rest of the line, so spaces inside it are kept.
    std::string name(line.p, line.end);
    while (!name.empty() && (name.back() == '\r' || name.back() == ' ')) {
        name.pop_back();
    }
    size_t i = 0;
    while (i < mtlNames.size() && mtlNames[i] != name) {
        ++i;
    }
    if (i == mtlNames.size()) {
        // Ids end at 65534, which fits a 16-bit material id.
        if (mtlNames.size() >= 65535) {
            return fail("too many materials");
        }
        mtlNames.push_back(name);
    }
    // The position in mtlNames is the id, so returning to an earlier name reuses its id. Faces
    // before the first "usemtl" carry 0.
    mtl = static_cast<int>(i);
    return true;
}

// Each array of the mesh is sized before it is filled, and the reader itself stays unchanged.
void ObjReader::buildMesh(Mesh& m) const {
    const int nf = static_cast<int>(corners.size() / 3);
    m.setNumVerts(static_cast<int>(verts.size()));
    for (size_t i = 0; i < verts.size(); ++i) {
        m.verts[i] = verts[i];
    }
    m.setNumFaces(nf);
    for (int f = 0; f < nf; ++f) {
        const Corner* c = &corners[static_cast<size_t>(f) * 3];
        m.faces[f].setVerts(static_cast<DWORD>(c[0].v), static_cast<DWORD>(c[1].v), static_cast<DWORD>(c[2].v));
        m.faces[f].setSmGroup(smooth[static_cast<size_t>(f)]);
        // Assigned whole, so it comes before setMatID: in the 3ds Max Face layout the id sits in
        // the upper bits of the same word.
        m.faces[f].flags = edges[static_cast<size_t>(f)];
        m.faces[f].setMatID(static_cast<MtlID>(matIds[static_cast<size_t>(f)]));
    }
    buildTextureFaces(m, nf);
    buildNormals(m, nf);
    // Geometry was written directly into the arrays, so anything cached from it has to be dropped.
    m.InvalidateGeomCache();
}

// Map channel 1 when any corner names a texture vertex.
void ObjReader::buildTextureFaces(Mesh& m, int nf) const {
    const bool anyUV = std::any_of(corners.begin(), corners.end(), [](const Corner& c) { return c.vt >= 0; });
    if (!anyUV) {
        return;
    }
    // uvs cannot be empty here, because an accepted vt index names an element already read. That
    // makes 0 a valid index for the corners without one.
    m.setNumTVerts(static_cast<int>(uvs.size()));
    for (size_t i = 0; i < uvs.size(); ++i) {
        m.tVerts()[i] = uvs[i];
    }
    m.setNumTVFaces(nf);
    for (int f = 0; f < nf; ++f) {
        const Corner* c = &corners[static_cast<size_t>(f) * 3];
        // Corners without coordinates use the first one.
        m.tvFace()[f].setTVerts(static_cast<DWORD>(c[0].vt < 0 ? 0 : c[0].vt), static_cast<DWORD>(c[1].vt < 0 ? 0 : c[1].vt),
                                static_cast<DWORD>(c[2].vt < 0 ? 0 : c[2].vt));
    }
}

// Specified normals when any corner names a normal.
void ObjReader::buildNormals(Mesh& m, int nf) const {
    const bool anyNormal = std::any_of(corners.begin(), corners.end(), [](const Corner& c) { return c.vn >= 0; });
    if (!anyNormal) {
        return;
    }
    m.SpecifyNormals();
    MeshNormalSpec* given = m.GetSpecifiedNormals();
    given->SetNumFaces(nf);
    given->SetNumNormals(static_cast<int>(normals.size()));
    for (size_t i = 0; i < normals.size(); ++i) {
        given->SetNormal(static_cast<int>(i), Normalize(normals[i]));
    }
    for (int f = 0; f < nf; ++f) {
        for (int k = 0; k < 3; ++k) {
            const Corner& c = corners[static_cast<size_t>(f) * 3 + static_cast<size_t>(k)];
            // Corners without a normal stay unspecified, which leaves their normals to be computed
            // by CheckNormals.
            if (c.vn >= 0) {
                given->Face(f).SetNormalID(k, c.vn);
                given->Face(f).SetSpecified(k);
            }
        }
    }
    given->CheckNormals();
}

} // namespace

bool parseObj(const char* text, size_t size, Mesh& mesh, std::wstring& error, std::vector<std::wstring>* materialNames) {
    ObjReader reader;
    const char* p = text;
    const char* end = text + size;
    while (p < end) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        const Line line {p, nl ? nl : end};
        // The last line may lack its newline; p then lands on end and the loop stops.
        p = nl ? nl + 1 : end;
        if (!reader.readLine(line)) {
            error = L"line " + std::to_wstring(reader.lineNo) + L": " + Nuvela::Win::multiByteToWide(reader.what.data(), reader.what.size());
            return false;
        }
    }
    if (!reader.hasFaces()) {
        // Unknown statements are skipped, so a file of anything else reads as an empty mesh.
        std::string why = "holds no readable geometry: no face (\"f\" line) among its " + std::to_string(reader.lineNo) + " lines";
        if (reader.firstOther != 0) {
            why += "; line " + std::to_string(reader.firstOther) + " is not an OBJ statement: \"" + reader.firstOtherText + "\"";
        }
        error = Nuvela::Win::multiByteToWide(why.data(), why.size());
        return false;
    }
    // Built aside, so a failure above leaves the caller's mesh and material names as they were.
    Mesh m;
    reader.buildMesh(m);
    mesh = m;
    if (materialNames) {
        // Entry i names the faces with material id i. The list is empty when the text has no
        // "usemtl".
        materialNames->clear();
        for (const std::string& n : reader.mtlNames) {
            materialNames->push_back(Nuvela::Win::multiByteToWide(n.data(), n.size()));
        }
    }
    return true;
}

bool importObj(const std::wstring& path, Mesh& mesh, std::wstring& error, std::vector<std::wstring>* materialNames) {
    std::vector<uint8_t> bytes;
    if (!readFile(path, bytes, error, size_t(1) << 31)) {
        return false;
    }
    if (!parseObj(reinterpret_cast<const char*>(bytes.data()), bytes.size(), mesh, error, materialNames)) {
        // parseObj knows only the line, so the path is put in front of its message here.
        error = L"\"" + path + L"\": " + error;
        return false;
    }
    return true;
}

} // namespace host
