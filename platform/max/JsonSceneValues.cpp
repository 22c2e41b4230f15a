/*
 * Checks JSON values and converts them to the types the scene needs, from single numbers up to
 * transforms, meshes and key lists. The larger readers are built from the small ones, so ranges
 * and types are tested in one place, and each level adds its key or index to path_ so that an
 * error names the exact spot. Key lists do not store anything themselves: they pass each time and
 * value to a callback from the caller.
 */
#include <cmath>
#include <functional>

#include "JsonSceneLoader.h"
#include "Mesh.h"
#include "KeyTrack.h"
#include "Notify.h"
#include "win/CodePage.h"

namespace host::jsonscene {

std::wstring wide(const std::string& s) { return Nuvela::Win::multiByteToWide(s.data(), s.size()); }

// The text in what completes the message: "a mesh" gives "expected a mesh (an object)".
void Loader::requireObject(const json& j, const wchar_t* what) {
    if (!j.is_object()) {
        fail(std::wstring(L"expected ") + what + L" (an object)");
    }
}

// Refuses misspelt keys instead of ignoring them. The offending key joins the path before fail(),
// so the message points at it. j must already be known to be an object.
void Loader::onlyKeys(const json& j, std::initializer_list<const char*> allowed) {
    for (auto it = j.begin(); it != j.end(); ++it) {
        bool ok = false;
        for (const char* a : allowed) {
            ok = ok || it.key() == a;
        }
        if (!ok) {
            auto s = path_.key(it.key());
            fail(L"unknown key");
        }
    }
}

float Loader::number(const json& j) {
    if (!j.is_number()) {
        fail(L"expected a number");
    }
    const double d = j.get<double>();
    // Tested as a double, with a limit just below the largest float, so the narrowing cannot
    // produce infinity.
    if (!std::isfinite(d) || std::fabs(d) > 3.4e38) {
        fail(L"number out of range");
    }
    return static_cast<float>(d);
}

// A number written with a fraction, even 3.0, is refused. The limits are long long so that a
// caller can allow the full unsigned 32-bit range.
int Loader::integer(const json& j, long long lo, long long hi) {
    if (!j.is_number_integer()) {
        fail(L"expected a whole number");
    }
    const long long v = j.get<long long>();
    if (v < lo || v > hi) {
        fail(L"value " + std::to_wstring(v) + L" outside " + std::to_wstring(lo) + L" .. " + std::to_wstring(hi));
    }
    return static_cast<int>(v);
}

// Demands exactly n entries; the caller supplies the message for a wrong shape, while a bad entry
// is reported by integer() at its index.
std::vector<int> Loader::integers(const json& j, size_t n, long long lo, long long hi, const std::wstring& expected) {
    if (!j.is_array() || j.size() != n) {
        fail(expected);
    }
    std::vector<int> v(n);
    for (size_t i = 0; i < n; ++i) {
        auto s = path_.index(i);
        v[i] = integer(j[i], lo, hi);
    }
    return v;
}

bool Loader::boolean(const json& j) {
    if (!j.is_boolean()) {
        fail(L"expected true or false");
    }
    return j.get<bool>();
}

std::wstring Loader::string(const json& j) {
    if (!j.is_string()) {
        fail(L"expected a string");
    }
    return wide(j.get<std::string>());
}

Point3 Loader::point3(const json& j) {
    if (!j.is_array() || j.size() != 3) {
        fail(L"expected three numbers");
    }
    Point3 p;
    for (size_t i = 0; i < 3; ++i) {
        auto s = path_.index(i);
        p[int(i)] = number(j[i]);
    }
    return p;
}

// Time of a key in ticks. "frame" wins when both keys are present.
TimeValue Loader::time(const json& key) {
    if (key.contains("frame")) {
        auto s = path_.key("frame");
        const float f = number(key["frame"]);
        if (std::fabs(f) > 1e6f) {
            fail(L"frame out of range");
        }
        // Fractions of a frame are allowed and rounded to the nearest tick: frame 2.5 at 160 ticks
        // a frame gives 400.
        return static_cast<TimeValue>(std::lround(f * static_cast<float>(ticksPerFrame)));
    }
    if (key.contains("time")) {
        auto s = path_.key("time");
        return integer(key["time"], -1'000'000'000, 1'000'000'000);
    }
    fail(L"a key needs a \"frame\" or a \"time\" (ticks)");
}

// Names that start with a slash are kept, as is everything when there is no base directory. With
// the base "/scenes/a", "tex/wood.png" becomes "/scenes/a/tex/wood.png".
std::wstring Loader::resolve(const std::wstring& file) {
    if (file.empty() || file[0] == L'/' || baseDir_.empty()) {
        return file;
    }
    return baseDir_ + L"/" + file;
}


// Accepts a matrix as four rows, the last being the translation, or an object of separate parts.
// Parts are applied in the order scale, rotation, position, whatever their order in the file.
Matrix3 Loader::transform(const json& j) {
    if (j.is_array()) {
        if (j.size() != 4) {
            fail(L"a matrix has four rows of three numbers");
        }
        Matrix3 m;
        for (size_t r = 0; r < 4; ++r) {
            auto s = path_.index(r);
            m.SetRow(int(r), point3(j[r]));
        }
        return m;
    }
    requireObject(j, L"a transform");
    onlyKeys(j, {"position", "rotation", "rotationDegrees", "scale"});
    // Left-out parts have no effect, which relies on a new Matrix3 being the identity.
    Matrix3 m;
    if (j.contains("scale")) {
        auto s = path_.key("scale");
        m = ScaleMatrix(point3(j["scale"]));
    }
    if (j.contains("rotation") && j.contains("rotationDegrees")) {
        fail(L"give either rotation or rotationDegrees");
    }
    if (j.contains("rotation")) {
        auto s = path_.key("rotation");
        const json& q = j["rotation"];
        if (!q.is_array() || q.size() != 4) {
            fail(L"expected a quaternion of four numbers (x, y, z, w)");
        }
        Quat quat(number(q[0]), number(q[1]), number(q[2]), number(q[3]));
        const float len = std::sqrt(quat.x * quat.x + quat.y * quat.y + quat.z * quat.z + quat.w * quat.w);
        // A quaternion of zeros has no direction and could not be normalized. Other lengths are
        // fine, since they are scaled to 1 below.
        if (!(len > 1e-6f)) {
            fail(L"the quaternion has no length");
        }
        quat.Normalize();
        Matrix3 r;
        quat.MakeMatrix(r);
        // Points are row vectors here, so the factor on the right acts last: scale first, then
        // rotation.
        m = m * r;
    }
    if (j.contains("rotationDegrees")) {
        auto s = path_.key("rotationDegrees");
        // Degrees to radians: 90 becomes about 1.5708. The turns are then applied about X, Y and Z
        // in that order.
        const Point3 d = point3(j["rotationDegrees"]) * (3.14159265358979f / 180.f);
        m = m * RotateXMatrix(d.x) * RotateYMatrix(d.y) * RotateZMatrix(d.z);
    }
    if (j.contains("position")) {
        auto s = path_.key("position");
        // Added to the translation row rather than multiplied in, so the position is neither
        // scaled nor rotated.
        m.SetTrans(m.GetTrans() + point3(j["position"]));
    }
    return m;
}

std::vector<Point3> Loader::points(const json& j) {
    // The limit of 2^28 points keeps the count within int, to which the mesh readers narrow it.
    if (!j.is_array() || j.size() > (size_t(1) << 28)) {
        fail(L"expected a list of points");
    }
    std::vector<Point3> out(j.size());
    for (size_t i = 0; i < j.size(); ++i) {
        auto s = path_.index(i);
        out[i] = point3(j[i]);
    }
    return out;
}


namespace {

// The mesh's list of faces under key: count of them (size_t(-1): any number), each three indices
// below nverts, handed to set; answers how many there were.
size_t readFaceList(Loader& ld, const json& j, const char* key, size_t count, int nverts,
                    const std::function<void(size_t, DWORD, DWORD, DWORD)>& set) {
    auto s = ld.path_.key(key);
    const json& f = j[key];
    if (!f.is_array() || (count != size_t(-1) && f.size() != count)) {
        ld.fail(count == size_t(-1) ? L"expected a list of faces" : L"expected " + std::to_wstring(count) + L" faces");
    }
    for (size_t i = 0; i < f.size(); ++i) {
        auto si = ld.path_.index(i);
        if (!f[i].is_array() || f[i].size() != 3) {
            ld.fail(L"a face has three indices");
        }
        DWORD v[3];
        for (size_t c = 0; c < 3; ++c) {
            auto sc = ld.path_.index(c);
            // With 8 vertices the range is 0 to 7. With none it is 0 to -1, which no index meets,
            // so a face cannot refer to a missing vertex.
            v[c] = static_cast<DWORD>(ld.integer(f[i][c], 0, nverts - 1LL));
        }
        set(i, v[0], v[1], v[2]);
    }
    return f.size();
}

// Smoothing groups, material ids and edge visibility: one entry per face each, when given.
void readPerFace(Loader& ld, const json& j, Mesh& m, size_t nf) {
    // An absent key leaves the faces as they are; a present one must match the face count exactly.
    auto perFace = [&](const char* key, const std::function<void(size_t, const json&)>& set) {
        if (!j.contains(key)) {
            return;
        }
        auto s = ld.path_.key(key);
        const json& v = j[key];
        if (!v.is_array() || v.size() != nf) {
            ld.fail(L"expected one entry per face (" + std::to_wstring(nf) + L")");
        }
        for (size_t i = 0; i < nf; ++i) {
            auto si = ld.path_.index(i);
            set(i, v[i]);
        }
    };
    // All 32 bits may be used. 4294967295 passes through the int result as -1, and the cast to
    // DWORD restores the bits.
    perFace("smoothingGroups", [&](size_t i, const json& v) { m.faces[i].setSmGroup(static_cast<DWORD>(ld.integer(v, 0, 0xFFFFFFFFLL))); });
    perFace("materialIds", [&](size_t i, const json& v) { m.faces[i].setMatID(static_cast<MtlID>(ld.integer(v, 0, 65535))); });
    perFace("edgeVisibility", [&](size_t i, const json& v) {
        if (!v.is_array() || v.size() != 3) {
            ld.fail(L"expected three booleans");
        }
        m.faces[i].setEdgeVisFlags(ld.boolean(v[0]), ld.boolean(v[1]), ld.boolean(v[2]));
    });
}

// Map channel 1: uvs and one uvFace per face.
void readUvs(Loader& ld, const json& j, Mesh& m, size_t nf) {
    std::vector<Point3> uvs;
    {
        auto s = ld.path_.key("uvs");
        // Missing "uvs" count as an empty list, so face indices given without them fail the range
        // check.
        uvs = ld.points(j.value("uvs", json::array()));
    }
    // The arrays are sized before they are filled: texture vertices before the copy, texture faces
    // before the callback below writes into them.
    m.setNumTVerts(static_cast<int>(uvs.size()));
    std::copy(uvs.begin(), uvs.end(), m.tVerts());
    m.setNumTVFaces(static_cast<int>(nf));
    if (!j.contains("uvFaces")) {
        auto s = ld.path_.key("uvFaces");
        ld.fail(L"missing");
    }
    readFaceList(ld, j, "uvFaces", nf, m.getNumTVerts(), [&](size_t i, DWORD a, DWORD b, DWORD c) { m.tvFace()[i].setTVerts(a, b, c); });
}

} // namespace

// Everything is read into a local mesh and assigned at the very end, so a failure on the way
// leaves out unchanged.
void Loader::mesh(const json& j, Mesh& out) {
    requireObject(j, L"a mesh");
    onlyKeys(j, {"verts", "faces", "smoothingGroups", "materialIds", "edgeVisibility", "uvs", "uvFaces"});
    Mesh m;
    std::vector<Point3> verts;
    {
        auto s = path_.key("verts");
        verts = points(j.value("verts", json::array()));
    }
    m.setNumVerts(static_cast<int>(verts.size()));
    std::copy(verts.begin(), verts.end(), m.verts);
    if (!j.contains("faces")) {
        auto s = path_.key("faces");
        fail(L"missing");
    }
    // The faces must be allocated before readFaceList() fills them, hence the early count. If
    // "faces" is no list, 0 is used and readFaceList() reports the error.
    const size_t nf = j["faces"].is_array() ? j["faces"].size() : 0;
    if (nf > (size_t(1) << 28)) {
        fail(L"too many faces");
    }
    m.setNumFaces(static_cast<int>(nf));
    readFaceList(*this, j, "faces", size_t(-1), m.getNumVerts(), [&](size_t i, DWORD a, DWORD b, DWORD c) { m.faces[i].setVerts(a, b, c); });
    readPerFace(*this, j, m, nf);
    // Either key asks for mapping, so giving "uvFaces" alone is checked as well.
    if (j.contains("uvs") || j.contains("uvFaces")) {
        readUvs(*this, j, m, nf);
    }
    // The vertices and faces were written directly, so cached geometry data is dropped before the
    // mesh is copied out.
    m.InvalidateGeomCache();
    out = m;
}

// Walks a list of keys and calls setKey with the time and the content of field, in file order.
// Keys before a faulty one have already been set when the error is raised.
void Loader::eachKey(const json& keys, const char* field, bool emptyAllowed, const std::function<void(TimeValue, const json&)>& setKey) {
    if (!keys.is_array() || (keys.empty() && !emptyAllowed)) {
        fail(L"expected a list of keys");
    }
    // Stays alive for the whole loop, so it spans all the setKey calls.
    host::KeysAsGiven asGiven;
    for (size_t k = 0; k < keys.size(); ++k) {
        auto sk = path_.index(k);
        requireObject(keys[k], L"a key");
        onlyKeys(keys[k], {"frame", "time", field});
        const TimeValue tv = time(keys[k]);
        auto sv = path_.key(field);
        if (!keys[k].contains(field)) {
            fail(L"missing");
        }
        setKey(tv, keys[k][field]);
    }
}

// v must be an object that has "keys", as param() checks first, because reading an absent key of a
// constant JSON object is undefined. Unlike vertex keys, an empty list is refused.
void Loader::keyList(const json& v, const std::function<void(TimeValue, const json&)>& setKey) {
    onlyKeys(v, {"keys"});
    auto s = path_.key("keys");
    eachKey(v["keys"], "value", false, setKey);
}


} // namespace host::jsonscene
