#include "JsonScene.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <cwctype>
#include <functional>
#include <map>
#include <new>
#include <nlohmann/json.hpp>

#include "Camera.h"
#include "ChunkIO.h"
#include "ClassDesc.h"
#include "INode.h"
#include "Modifier.h"
#include "NativeGeom.h"
#include "NativeMtl.h"
#include "Notify.h"
#include "ObjImport.h"
#include "SceneLock.h"
#include "Scripting.h"
#include "win/CodePage.h"

namespace host {

namespace {

using json = nlohmann::json;

// Deepest nesting of arrays and objects a scene may have, and of maps and materials that name
// each other: the loader follows them recursively, and a chain of thousands would overflow the
// stack.
constexpr int kMaxNesting = 256;

constexpr size_t kMaxJsonBytes = size_t(1) << 30;
constexpr size_t kMaxTab = 1'000'000;

std::wstring wide(const std::string& s) { return Nuvela::Win::multiByteToWide(s.data(), s.size()); }

struct JsonError {
    std::wstring where;
    std::wstring what;
};

// A place in the document, for messages.
class Path {
public:
    std::wstring str() const { return parts_.empty() ? L"(top)" : parts_; }
    struct Scope {
        Path& p;
        size_t len;
        ~Scope() { p.parts_.resize(len); }
    };
    Scope key(const std::string& k) {
        const size_t len = parts_.size();
        parts_ += (parts_.empty() ? L"" : L".") + wide(k);
        return Scope {*this, len};
    }
    Scope index(size_t i) {
        const size_t len = parts_.size();
        parts_ += L"[" + std::to_wstring(i) + L"]";
        return Scope {*this, len};
    }

private:
    std::wstring parts_;
};

class Loader {
public:
    Loader(const std::wstring& baseDir) : baseDir_(baseDir) {}

    [[noreturn]] void fail(const std::wstring& what) { throw JsonError {path_.str(), what}; }

    void requireObject(const json& j, const wchar_t* what) {
        if (!j.is_object()) {
            fail(std::wstring(L"expected ") + what + L" (an object)");
        }
    }
    // Every key of j must be one of the allowed ones (catches misspelt keys).
    void onlyKeys(const json& j, std::initializer_list<const char*> allowed) {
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
    float number(const json& j) {
        if (!j.is_number()) {
            fail(L"expected a number");
        }
        const double d = j.get<double>();
        if (!std::isfinite(d) || std::fabs(d) > 3.4e38) {
            fail(L"number out of range");
        }
        return static_cast<float>(d);
    }
    int integer(const json& j, long long lo, long long hi) {
        if (!j.is_number_integer()) {
            fail(L"expected a whole number");
        }
        const long long v = j.get<long long>();
        if (v < lo || v > hi) {
            fail(L"value " + std::to_wstring(v) + L" outside " + std::to_wstring(lo) + L" .. " + std::to_wstring(hi));
        }
        return static_cast<int>(v);
    }
    // A list of exactly n whole numbers in lo .. hi; anything else fails with `expected`.
    std::vector<int> integers(const json& j, size_t n, long long lo, long long hi, const std::wstring& expected) {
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
    bool boolean(const json& j) {
        if (!j.is_boolean()) {
            fail(L"expected true or false");
        }
        return j.get<bool>();
    }
    std::wstring string(const json& j) {
        if (!j.is_string()) {
            fail(L"expected a string");
        }
        return wide(j.get<std::string>());
    }
    Point3 point3(const json& j) {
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
    TimeValue time(const json& key) {
        if (key.contains("frame")) {
            auto s = path_.key("frame");
            const float f = number(key["frame"]);
            if (std::fabs(f) > 1e6f) {
                fail(L"frame out of range");
            }
            return static_cast<TimeValue>(std::lround(f * static_cast<float>(ticksPerFrame)));
        }
        if (key.contains("time")) {
            auto s = path_.key("time");
            return integer(key["time"], -1'000'000'000, 1'000'000'000);
        }
        fail(L"a key needs a \"frame\" or a \"time\" (ticks)");
    }
    std::wstring resolve(const std::wstring& file) {
        if (file.empty() || file[0] == L'/' || baseDir_.empty()) {
            return file;
        }
        return baseDir_ + L"/" + file;
    }

    // Transforms: 4 rows of 3 numbers, or position / rotation (quaternion x, y, z, w) or
    // rotationDegrees (x, y, z, applied in that order) / scale.
    Matrix3 transform(const json& j) {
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
            if (!(len > 1e-6f)) {
                fail(L"the quaternion has no length");
            }
            quat.Normalize();
            Matrix3 r;
            quat.MakeMatrix(r);
            m = m * r;
        }
        if (j.contains("rotationDegrees")) {
            auto s = path_.key("rotationDegrees");
            const Point3 d = point3(j["rotationDegrees"]) * (3.14159265358979f / 180.f);
            m = m * RotateXMatrix(d.x) * RotateYMatrix(d.y) * RotateZMatrix(d.z);
        }
        if (j.contains("position")) {
            auto s = path_.key("position");
            m.SetTrans(m.GetTrans() + point3(j["position"]));
        }
        return m;
    }

    // An object of class j["class"] of the given super class (0: any).
    ReferenceTarget* object(const json& j, SClass_ID sclass) {
        if (j.is_null()) {
            return nullptr;
        }
        requireObject(j, L"an object with a \"class\"");
        if (!j.contains("class")) {
            fail(L"the object names no \"class\"");
        }
        std::wstring cls;
        {
            auto s = path_.key("class");
            cls = string(j["class"]);
        }
        ClassDesc* cd = classDirectory().findByName(cls, sclass);
        if (!cd) {
            auto s = path_.key("class");
            fail(L"unknown class \"" + cls + L"\"" + (sclass ? L" of this kind" : L""));
        }
        auto* a = static_cast<Animatable*>(cd->Create(FALSE));
        auto* t = dynamic_cast<ReferenceTarget*>(a);
        if (!t) {
            if (a) {
                a->DeleteThis();
            }
            fail(L"class \"" + cls + L"\" cannot be created");
        }
        holder.hold(t);
        onlyKeys(j, {"class", "name", "params", "maps", "mesh", "file", "vertexKeys", "effectsChannel"});
        if (j.contains("name")) {
            auto s = path_.key("name");
            const std::wstring n = string(j["name"]);
            if (auto* mb = dynamic_cast<MtlBase*>(t)) {
                mb->SetName(n);
            }
        }
        if (j.contains("effectsChannel")) {
            auto s = path_.key("effectsChannel");
            auto* mb = dynamic_cast<MtlBase*>(t);
            if (!mb) {
                fail(L"only materials and maps have an effects channel");
            }
            mb->SetGBufID(static_cast<ULONG>(integer(j["effectsChannel"], 0, 65535)));
        }
        if (j.contains("file") || j.contains("mesh")) {
            auto* tri = dynamic_cast<TriObject*>(t);
            if (!tri) {
                fail(L"only editable meshes take a \"mesh\" or a \"file\"");
            }
            if (j.contains("file") && j.contains("mesh")) {
                fail(L"give either \"mesh\" or \"file\"");
            }
            if (j.contains("file")) {
                auto s = path_.key("file");
                std::wstring err;
                if (!importObj(resolve(string(j["file"])), tri->GetMesh(), err)) {
                    fail(err);
                }
            } else {
                auto s = path_.key("mesh");
                mesh(j["mesh"], tri->GetMesh());
            }
        }
        if (j.contains("vertexKeys")) {
            auto s = path_.key("vertexKeys");
            auto* dm = dynamic_cast<DeformingMesh*>(t);
            if (!dm) {
                fail(L"only a DeformingMesh takes vertex keys");
            }
            eachKey(j["vertexKeys"], "verts", true, [&](TimeValue tv, const json& verts) {
                const std::vector<Point3> v = points(verts);
                if (!dm->setKey(tv, v)) {
                    fail(L"a key has " + std::to_wstring(v.size()) + L" vertices, the mesh " + std::to_wstring(dm->GetMesh().getNumVerts()));
                }
            });
        }
        if (j.contains("params")) {
            auto s = path_.key("params");
            requireObject(j["params"], L"parameters");
            for (auto it = j["params"].begin(); it != j["params"].end(); ++it) {
                auto sp = path_.key(it.key());
                param(t, wide(it.key()), it.value());
            }
        }
        if (j.contains("maps")) {
            auto s = path_.key("maps");
            requireObject(j["maps"], L"maps by slot name");
            auto* mb = dynamic_cast<MtlBase*>(t);
            if (!mb) {
                fail(L"only materials and maps have map slots");
            }
            for (auto it = j["maps"].begin(); it != j["maps"].end(); ++it) {
                auto sp = path_.key(it.key());
                const std::wstring slot = wide(it.key());
                int found = -1;
                for (int i = 0; i < mb->NumSubTexmaps() && found < 0; ++i) {
                    if (equalsNoCase(mb->GetSubTexmapSlotName(i), slot)) {
                        found = i;
                    }
                }
                if (found < 0) {
                    fail(L"no map slot of that name");
                }
                auto* m = dynamic_cast<Texmap*>(reference(it.value(), TEXMAP_CLASS_ID));
                mb->SetSubTexmap(found, m);
                if (mb->GetSubTexmap(found) != m) {
                    fail(L"the map was refused");
                }
            }
        }
        return t;
    }

    std::vector<Point3> points(const json& j) {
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

    // Triangles: verts, faces (vertex indices), and per face optional smoothingGroups,
    // materialIds and edgeVisibility (three booleans); uvs with uvFaces for map channel 1.
    void mesh(const json& j, Mesh& out) {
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
        auto faceList = [&](const char* key, size_t count, int nverts, const std::function<void(size_t, DWORD, DWORD, DWORD)>& set) {
            auto s = path_.key(key);
            const json& f = j[key];
            if (!f.is_array() || (count != size_t(-1) && f.size() != count)) {
                fail(count == size_t(-1) ? L"expected a list of faces" : L"expected " + std::to_wstring(count) + L" faces");
            }
            for (size_t i = 0; i < f.size(); ++i) {
                auto si = path_.index(i);
                if (!f[i].is_array() || f[i].size() != 3) {
                    fail(L"a face has three indices");
                }
                DWORD v[3];
                for (size_t c = 0; c < 3; ++c) {
                    auto sc = path_.index(c);
                    v[c] = static_cast<DWORD>(integer(f[i][c], 0, nverts - 1LL));
                }
                set(i, v[0], v[1], v[2]);
            }
            return f.size();
        };
        if (!j.contains("faces")) {
            auto s = path_.key("faces");
            fail(L"missing");
        }
        const size_t nf = j["faces"].is_array() ? j["faces"].size() : 0;
        if (nf > (size_t(1) << 28)) {
            fail(L"too many faces");
        }
        m.setNumFaces(static_cast<int>(nf));
        faceList("faces", size_t(-1), m.getNumVerts(), [&](size_t i, DWORD a, DWORD b, DWORD c) { m.faces[i].setVerts(a, b, c); });
        auto perFace = [&](const char* key, const std::function<void(size_t, const json&)>& set) {
            if (!j.contains(key)) {
                return;
            }
            auto s = path_.key(key);
            const json& v = j[key];
            if (!v.is_array() || v.size() != nf) {
                fail(L"expected one entry per face (" + std::to_wstring(nf) + L")");
            }
            for (size_t i = 0; i < nf; ++i) {
                auto si = path_.index(i);
                set(i, v[i]);
            }
        };
        perFace("smoothingGroups", [&](size_t i, const json& v) { m.faces[i].setSmGroup(static_cast<DWORD>(integer(v, 0, 0xFFFFFFFFLL))); });
        perFace("materialIds", [&](size_t i, const json& v) { m.faces[i].setMatID(static_cast<MtlID>(integer(v, 0, 65535))); });
        perFace("edgeVisibility", [&](size_t i, const json& v) {
            if (!v.is_array() || v.size() != 3) {
                fail(L"expected three booleans");
            }
            m.faces[i].setEdgeVisFlags(boolean(v[0]), boolean(v[1]), boolean(v[2]));
        });
        if (j.contains("uvs") || j.contains("uvFaces")) {
            std::vector<Point3> uvs;
            {
                auto s = path_.key("uvs");
                uvs = points(j.value("uvs", json::array()));
            }
            m.setNumTVerts(static_cast<int>(uvs.size()));
            std::copy(uvs.begin(), uvs.end(), m.tVerts());
            m.setNumTVFaces(static_cast<int>(nf));
            if (!j.contains("uvFaces")) {
                auto s = path_.key("uvFaces");
                fail(L"missing");
            }
            faceList("uvFaces", nf, m.getNumTVerts(), [&](size_t i, DWORD a, DWORD b, DWORD c) { m.tvFace()[i].setTVerts(a, b, c); });
        }
        m.InvalidateGeomCache();
        out = m;
    }

    // A reference value: null, an inline object, or the name of a material or map of the
    // file's "materials" and "maps".
    ReferenceTarget* reference(const json& v, SClass_ID sclass) {
        if (v.is_string()) {
            const std::string key = v.get<std::string>();
            const bool isMtl = sclass == MATERIAL_CLASS_ID;
            if (isMtl || sclass == TEXMAP_CLASS_ID) {
                if (ReferenceTarget* t = named(key, isMtl ? Dict::Materials : Dict::Maps)) {
                    return t;
                }
            }
            fail(L"no " + std::wstring(isMtl ? L"material" : L"map") + L" named \"" + wide(key) + L"\"");
        }
        return object(v, sclass);
    }

    // A list of keys `[{"frame" or "time", <field>}, ...]`: each key's time and field to set, in
    // the file's order. Keys are taken as given: before the first key its value holds.
    void eachKey(const json& keys, const char* field, bool emptyAllowed, const std::function<void(TimeValue, const json&)>& setKey) {
        if (!keys.is_array() || (keys.empty() && !emptyAllowed)) {
            fail(L"expected a list of keys");
        }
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
    // An animated value `{"keys": [{"frame" or "time", "value"}, ...]}`.
    void keyList(const json& v, const std::function<void(TimeValue, const json&)>& setKey) {
        onlyKeys(v, {"keys"});
        auto s = path_.key("keys");
        eachKey(v["keys"], "value", false, setKey);
    }

    // Converts one JSON value for a parameter of type `type` (a table's element type).
    FPValue value(const json& v, ParamType2 type, const ParamDef& pd) {
        FPValue fv;
        const ParamType2 bt = base_type(type);
        switch (pbKind(bt)) {
        case PbKind::Float:
            fv.LoadFloat(v.is_boolean() ? (v.get<bool>() ? 1.f : 0.f) : number(v));
            break;
        case PbKind::Int:
            if (v.is_boolean()) {
                fv.LoadInt(v.get<bool>() ? 1 : 0);
            } else if (bt == TYPE_BOOL) {
                fv.LoadInt(boolean(v) ? 1 : 0);
            } else {
                fv.LoadInt(integer(v, INT32_MIN, INT32_MAX));
            }
            break;
        case PbKind::Point3:
        case PbKind::Point4:
            if (!v.is_array() || (v.size() != 3 && v.size() != 4)) {
                fail(L"expected three or four numbers");
            }
            if (v.size() == 3) {
                fv.LoadPoint3(point3(v));
            } else {
                Point4 p;
                for (size_t i = 0; i < 4; ++i) {
                    auto s = path_.index(i);
                    p[int(i)] = number(v[i]);
                }
                fv.LoadPoint4(p);
            }
            break;
        case PbKind::String:
        case PbKind::Bitmap: { // a bitmap by its file name
            std::wstring s = string(v);
            if (bt == TYPE_FILENAME || (bt == TYPE_BITMAP && !s.empty())) {
                s = resolve(s);
            }
            fv.LoadString(s.c_str());
            break;
        }
        case PbKind::Ref:
            if (bt == TYPE_INODE) {
                if (!v.is_null() && !v.is_string()) {
                    fail(L"expected the name of a node");
                }
                // Nodes are linked once every node exists.
                fv.LoadRef(nullptr);
                break;
            }
            fv.LoadRef(reference(v, bt == TYPE_MTL ? MATERIAL_CLASS_ID : bt == TYPE_TEXMAP ? TEXMAP_CLASS_ID : pd.sclassID));
            break;
        default:
            fail(L"parameters of this type cannot be set from a scene file");
        }
        return fv;
    }

    void set(ReferenceTarget* t, const std::wstring& name, const FPValue& fv, TimeValue time, int tabIndex) {
        std::wstring err;
        if (!setProperty(t, name, fv, time, tabIndex, &err)) {
            fail(err);
        }
    }

    void param(ReferenceTarget* t, const std::wstring& name, const json& v) {
        IParamBlock2* pb = nullptr;
        ParamID id = 0;
        if (!findProperty(t, name, pb, id)) {
            MSTR cls;
            t->GetClassName(cls);
            fail(L"class \"" + std::wstring(cls) + L"\" has no parameter of this name");
        }
        const ParamDef& pd = pb->GetParamDef(id);
        checkAlbedo(t, name, pd.type, v);
        auto nodeLater = [&](const json& n, int tabIndex) {
            if (n.is_string()) {
                pendingNodes.push_back({pb, id, tabIndex, wide(n.get<std::string>()), path_.str()});
            }
        };
        if (is_tab(pd.type)) {
            if (!v.is_array()) {
                fail(L"expected a list (the parameter is a table)");
            }
            if (v.size() > kMaxTab) {
                fail(L"too many entries");
            }
            pb->SetCount(id, static_cast<int>(v.size()));
            for (size_t i = 0; i < v.size(); ++i) {
                auto s = path_.index(i);
                const FPValue fv = value(v[i], pd.type, pd);
                if (base_type(pd.type) == TYPE_INODE) {
                    // The new entry stays empty until every node exists: a list may refuse an
                    // empty entry set on its own.
                    nodeLater(v[i], static_cast<int>(i));
                    continue;
                }
                set(t, name, fv, 0, static_cast<int>(i));
            }
            return;
        }
        if (v.is_object() && v.contains("keys")) {
            if (!(pd.flags & P_ANIMATABLE)) {
                auto s = path_.key("keys");
                fail(L"the parameter is not animatable");
            }
            keyList(v, [&](TimeValue tv, const json& value) {
                const FPValue fv = this->value(value, pd.type, pd);
                AnimateOn();
                std::wstring err;
                const bool ok = setProperty(t, name, fv, tv, 0, &err);
                AnimateOff();
                if (!ok) {
                    fail(err);
                }
            });
            return;
        }
        set(t, name, value(v, pd.type, pd), 0, 0);
        if (base_type(pd.type) == TYPE_INODE) {
            nodeLater(v, 0);
        }
    }

    // The file's dictionaries of named objects: "maps", "materials" and "objects" (objects that
    // several nodes hold).
    enum class Dict { Maps, Materials, Objects };
    static const char* dictKey(Dict d) { return d == Dict::Maps ? "maps" : d == Dict::Materials ? "materials" : "objects"; }

    // The map, material or object of that name in the file's dictionary, made on first use
    // (null when there is none).
    ReferenceTarget* named(const std::string& key, Dict d) {
        auto& made = made_[size_t(d)];
        if (const auto it = made.find(wide(key)); it != made.end()) {
            return it->second;
        }
        const json* dict = docs[size_t(d)];
        if (!dict || !dict->is_object() || !dict->contains(key)) {
            return nullptr;
        }
        const bool isMtl = d == Dict::Materials;
        const std::string where = std::string(dictKey(d)) + "." + key;
        if (std::find(making_.begin(), making_.end(), where) != making_.end()) {
            fail(L"\"" + wide(key) + L"\" uses itself");
        }
        if (making_.size() >= static_cast<size_t>(kMaxNesting)) {
            fail(L"maps and materials name each other more than " + std::to_wstring(kMaxNesting) + L" deep");
        }
        making_.push_back(where);
        Path outer = path_;
        path_ = Path();
        {
            auto s1 = path_.key(dictKey(d));
            auto s2 = path_.key(key);
            const json& j = (*dict)[key];
            ReferenceTarget* t = object(j, d == Dict::Objects ? 0 : isMtl ? MATERIAL_CLASS_ID : TEXMAP_CLASS_ID);
            if (auto* mb = dynamic_cast<MtlBase*>(t); mb && !j.contains("name")) {
                mb->SetName(wide(key));
            }
            made[wide(key)] = t;
        }
        path_ = outer;
        making_.pop_back();
        return made[wide(key)];
    }

    // The dictionaries of the document, by Dict.
    const json* docs[3] = {};
    std::vector<std::string> making_;

    struct PendingNode {
        IParamBlock2* pb;
        ParamID id;
        int tabIndex;
        std::wstring node;
        std::wstring where;
    };

    ReferenceHolder holder;
    // What the dictionaries made, by Dict and name.
    std::map<std::wstring, ReferenceTarget*> made_[3];
    std::vector<PendingNode> pendingNodes;
    // Warnings about values that load but are likely mistakes; logged when the scene loads.
    std::vector<std::wstring> warnings;

    // A reflectance colour of a material or map above 1 (most likely a 0-255 colour) makes a
    // surface give back more light than it receives: it loads, with a warning. Emission colours
    // (self-illumination) may exceed 1.
    void checkAlbedo(ReferenceTarget* t, const std::wstring& name, ParamType2 type, const json& v) {
        const ParamType2 bt = base_type(type);
        const SClass_ID sc = t ? t->SuperClassID() : 0;
        if ((bt != TYPE_RGBA && bt != TYPE_FRGBA) || (sc != MATERIAL_CLASS_ID && sc != TEXMAP_CLASS_ID)) {
            return;
        }
        std::wstring lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
        if (lower.find(L"illum") != std::wstring::npos || lower.find(L"emi") != std::wstring::npos) {
            return;
        }
        double highest = 0;
        auto scan = [&](const json& c) {
            if (c.is_array()) {
                for (size_t i = 0; i < c.size() && i < 3; ++i) {
                    if (c[i].is_number()) {
                        highest = std::max(highest, c[i].get<double>());
                    }
                }
            }
        };
        scan(v);
        if (v.is_object() && v.contains("keys") && v["keys"].is_array()) {
            for (const json& k : v["keys"]) {
                if (k.is_object() && k.contains("value")) {
                    scan(k["value"]);
                }
            }
        }
        if (highest > 1.0) {
            wchar_t number[32];
            swprintf(number, 32, L"%g", highest);
            warnings.push_back(path_.str() + L": colour value " + number +
                               L" is above 1: colours are 0..1 (divide 0-255 values by 255); a surface of this colour reflects "
                               L"more light than it receives");
        }
    }
    int ticksPerFrame = 160;
    Path path_;

private:
    std::wstring baseDir_;
};

const std::pair<const char*, int> kUnits[] = {{"inches", UNITS_INCHES},         {"feet", UNITS_FEET},     {"miles", UNITS_MILES},
                                              {"millimeters", UNITS_MILLIMETERS}, {"centimeters", UNITS_CENTIMETERS},
                                              {"meters", UNITS_METERS},           {"kilometers", UNITS_KILOMETERS}};

std::wstring lineColumn(const char* text, size_t size, size_t byte) {
    size_t line = 1, col = 1;
    for (size_t i = 0; i < byte && i < size; ++i) {
        if (text[i] == '\n') {
            ++line;
            col = 1;
        } else {
            ++col;
        }
    }
    return L"line " + std::to_wstring(line) + L", column " + std::to_wstring(col);
}

// Offset of the bracket that opens nesting level kMaxNesting + 1, or size when there is none.
size_t tooDeep(const char* text, size_t size) {
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < size; ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxNesting) {
                return i;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return size;
}

// What the "scene" object sets besides the globals.
struct SceneTiming {
    int fps = 0;
    int unitType = -1;
    double unitScale = 1.0;
    TimeValue now = 0;
    bool hasTime = false;
};

void readSceneSettings(Loader& ld, const json& sc, SceneTiming& t, SceneGlobals& g) {
    ld.requireObject(sc, L"scene settings");
    ld.onlyKeys(sc, {"frameRate", "frame", "units", "unitScale", "renderer", "environment", "useEnvironment", "background", "width",
                     "height", "region", "elements"});
    if (sc.contains("frameRate")) {
        auto k = ld.path_.key("frameRate");
        t.fps = ld.integer(sc["frameRate"], 1, TIME_TICKSPERSEC);
        if (TIME_TICKSPERSEC % t.fps != 0) {
            ld.fail(L"the frame rate must divide " + std::to_wstring(TIME_TICKSPERSEC));
        }
    }
    ld.ticksPerFrame = TIME_TICKSPERSEC / t.fps;
    if (sc.contains("frame")) {
        auto k = ld.path_.key("frame");
        t.now = ld.integer(sc["frame"], -1'000'000, 1'000'000) * ld.ticksPerFrame;
        t.hasTime = true;
    }
    if (sc.contains("units")) {
        auto k = ld.path_.key("units");
        const std::wstring u = ld.string(sc["units"]);
        for (const auto& [name, code] : kUnits) {
            if (equalsNoCase(u, wide(name))) {
                t.unitType = code;
            }
        }
        if (t.unitType < 0) {
            ld.fail(L"unknown unit \"" + u + L"\" (inches, feet, miles, millimeters, centimeters, meters, kilometers)");
        }
    }
    if (sc.contains("unitScale")) {
        auto k = ld.path_.key("unitScale");
        t.unitScale = ld.number(sc["unitScale"]);
        if (!(t.unitScale > 0) || t.unitScale > 1e12) {
            ld.fail(L"the unit scale must be positive");
        }
        if (t.unitType < 0) {
            ld.fail(L"a unit scale needs \"units\"");
        }
    }
    if (sc.contains("background")) {
        auto k = ld.path_.key("background");
        g.background = Color(ld.point3(sc["background"]));
        g.hasBackground = true;
    }
    if (sc.contains("useEnvironment")) {
        auto k = ld.path_.key("useEnvironment");
        g.useEnvironment = ld.boolean(sc["useEnvironment"]);
    }
    for (const char* key : {"width", "height"}) {
        if (sc.contains(key)) {
            auto k = ld.path_.key(key);
            (std::string(key) == "width" ? g.width : g.height) = ld.integer(sc[key], 1, 65536);
        }
    }
    if (sc.contains("environment")) {
        auto k = ld.path_.key("environment");
        g.environment = dynamic_cast<Texmap*>(ld.object(sc["environment"], TEXMAP_CLASS_ID));
    }
    if (sc.contains("renderer")) {
        auto k = ld.path_.key("renderer");
        g.renderer = ld.object(sc["renderer"], RENDERER_CLASS_ID);
    }
    if (sc.contains("region")) {
        auto k = ld.path_.key("region");
        const std::vector<int> v = ld.integers(sc["region"], 4, 0, 65536, L"expected four whole numbers: left, top, right, bottom");
        if (v[2] <= v[0] || v[3] <= v[1]) {
            ld.fail(L"the region's right and bottom must lie beyond its left and top");
        }
        g.region = Box2(v[0], v[1], v[2], v[3]);
    }
    if (sc.contains("elements")) {
        auto k = ld.path_.key("elements");
        const json& list = sc["elements"];
        if (!list.is_array()) {
            ld.fail(L"expected a list of render elements");
        }
        for (size_t i = 0; i < list.size(); ++i) {
            auto s = ld.path_.index(i);
            if (ReferenceTarget* e = ld.object(list[i], RENDER_ELEMENT_CLASS_ID)) {
                g.elements.push_back(e);
            }
        }
    }
}

// Named maps, materials and objects, each made once (on first use by another).
void readNamedObjects(Loader& ld, json& doc) {
    constexpr Loader::Dict kDicts[] = {Loader::Dict::Maps, Loader::Dict::Materials, Loader::Dict::Objects};
    for (const Loader::Dict d : kDicts) {
        const char* key = Loader::dictKey(d);
        if (!doc.contains(key)) {
            continue;
        }
        auto s = ld.path_.key(key);
        ld.requireObject(doc[key], L"objects by name");
        ld.docs[size_t(d)] = &doc[key];
    }
    for (const Loader::Dict d : kDicts) {
        if (const json* dict = ld.docs[size_t(d)]) {
            for (auto it = dict->begin(); it != dict->end(); ++it) {
                ld.named(it.key(), d);
            }
        }
    }
}

// The nodes of the file, each with its parent (nullptr: the scene's root); they join the scene
// only when the whole file has been read.
struct FileNodes {
    std::vector<INode*> nodes;
    std::vector<INode*> parents;
    void discard() {
        for (INode* n : nodes) {
            n->DeleteMe();
        }
        nodes.clear();
    }
};

using Targets = std::vector<std::pair<std::wstring, std::wstring>>; // node where, target name

// The node's modifier stack, top first: its object becomes the stack's base.
void readModifiers(Loader& ld, const json& list, INode* node) {
    if (!list.is_array()) {
        ld.fail(L"expected a list of modifiers");
    }
    if (list.size() > static_cast<size_t>(IDerivedObject::kMaxModifiers)) {
        ld.fail(L"more than " + std::to_wstring(IDerivedObject::kMaxModifiers) + L" modifiers");
    }
    Object* base = node->GetObjectRef();
    if (!base) {
        ld.fail(L"modifiers need the node's \"object\"");
    }
    IDerivedObject* stack = CreateDerivedObject(base);
    ld.holder.hold(stack);
    node->SetObjectRef(stack);
    for (size_t i = 0; i < list.size(); ++i) {
        auto s = ld.path_.index(i);
        auto* mod = dynamic_cast<Modifier*>(ld.object(list[i], OSM_CLASS_ID));
        if (!mod) {
            ld.fail(L"not a modifier");
        }
        stack->AddModifier(mod, nullptr, stack->NumModifiers());
    }
}

// One node of the list, its name made unique; its target is named in targets.
// The node's object and its name, unique in the file (an unnamed node is named after its
// object, a taken name gets a number as new nodes do).
void readNodeObjectAndName(Loader& ld, const json& jn, INode* node, std::map<std::wstring, INode*>& byName) {
    std::wstring name;
    if (jn.contains("name")) {
        auto k = ld.path_.key("name");
        name = ld.string(jn["name"]);
        if (byName.count(name)) {
            ld.fail(L"a node named \"" + name + L"\" exists already");
        }
    }
    if (jn.contains("object")) {
        auto k = ld.path_.key("object");
        // A name: the object of that name in "objects", held by every node that names it.
        ReferenceTarget* t = nullptr;
        if (jn["object"].is_string()) {
            const std::string key = jn["object"].get<std::string>();
            t = ld.named(key, Loader::Dict::Objects);
            if (!t) {
                ld.fail(L"no object named \"" + wide(key) + L"\" in \"objects\"");
            }
        } else {
            t = ld.object(jn["object"], 0);
        }
        auto* obj = dynamic_cast<Object*>(t);
        if (!obj) {
            ld.fail(dynamic_cast<Modifier*>(t) ? L"a modifier goes in the node's \"modifiers\" list"
                                               : L"not an object a node can hold (a geometry, camera, light or helper class)");
        }
        node->SetObjectRef(obj);
        if (name.empty()) {
            MSTR base;
            obj->InitNodeName(base);
            name = base;
        }
    }
    if (jn.contains("modifiers")) {
        auto k = ld.path_.key("modifiers");
        readModifiers(ld, jn["modifiers"], node);
    }
    if (name.empty()) {
        name = L"Node";
    }
    if (byName.count(name)) {
        // Unnamed nodes get a number, as new nodes do.
        for (int k = 1;; ++k) {
            wchar_t buf[16];
            swprintf(buf, 16, L"%03d", k);
            if (!byName.count(name + buf)) {
                name += buf;
                break;
            }
        }
    }
    node->SetName(name.c_str());
    byName[name] = node;
}

// Material, transform, animation keys and object offset.
void readNodePlacement(Loader& ld, const json& jn, INode* node) {
    if (jn.contains("material")) {
        auto k = ld.path_.key("material");
        node->SetMtl(dynamic_cast<Mtl*>(ld.reference(jn["material"], MATERIAL_CLASS_ID)));
    }
    if (jn.contains("transform")) {
        auto k = ld.path_.key("transform");
        node->SetNodeTM(0, ld.transform(jn["transform"]));
    }
    if (jn.contains("keys")) {
        auto k = ld.path_.key("keys");
        ld.eachKey(jn["keys"], "transform", false, [&](TimeValue tv, const json& tm) { node->SetLocalTMKey(tv, ld.transform(tm)); });
    }
    if (jn.contains("objectOffset")) {
        auto k = ld.path_.key("objectOffset");
        Point3 pos, scale;
        Quat rot;
        DecomposeMatrix(ld.transform(jn["objectOffset"]), pos, rot, scale);
        node->SetObjOffsetPos(pos);
        node->SetObjOffsetRot(rot);
        node->SetObjOffsetScale(scale);
    }
}

// Display and render flags.
void readNodeFlags(Loader& ld, const json& jn, INode* node) {
    auto flag = [&](const char* key, const std::function<void(bool)>& set) {
        if (jn.contains(key)) {
            auto k = ld.path_.key(key);
            set(ld.boolean(jn[key]));
        }
    };
    flag("hidden", [&](bool b) { node->Hide(b); });
    flag("frozen", [&](bool b) { node->Freeze(b); });
    flag("renderable", [&](bool b) { node->SetRenderable(b); });
    flag("castShadows", [&](bool b) { node->SetCastShadows(b); });
    flag("receiveShadows", [&](bool b) { node->SetRcvShadows(b); });
    flag("primaryVisibility", [&](bool b) { node->SetPrimaryVisibility(b); });
    flag("secondaryVisibility", [&](bool b) { node->SetSecondaryVisibility(b); });
    flag("selected", [&](bool b) { node->SetSelected(b); });
    if (jn.contains("visibility")) {
        auto k = ld.path_.key("visibility");
        auto visibility = [&](const json& v) {
            const float vis = ld.number(v);
            if (!(vis >= 0.f && vis <= 1.f)) {
                ld.fail(L"visibility is between 0 and 1");
            }
            return vis;
        };
        const json& v = jn["visibility"];
        if (v.is_object() && v.contains("keys")) {
            ld.keyList(v, [&](TimeValue t, const json& value) {
                const float vis = visibility(value);
                AnimateOn();
                node->SetVisibility(t, vis);
                AnimateOff();
            });
        } else {
            node->SetVisibility(0, visibility(v));
        }
    }
    if (jn.contains("wireColor")) {
        auto k = ld.path_.key("wireColor");
        const std::vector<int> rgb = ld.integers(jn["wireColor"], 3, 0, 255, L"expected three whole numbers 0 .. 255");
        node->SetWireColor(RGB(rgb[0], rgb[1], rgb[2]));
    }
    if (jn.contains("gbufferId")) {
        auto k = ld.path_.key("gbufferId");
        node->SetGBufID(static_cast<ULONG>(ld.integer(jn["gbufferId"], 0, 65535)));
    }
}

void readNode(Loader& ld, const json& jn, std::map<std::wstring, INode*>& byName, Targets& targets, FileNodes& out) {
    ld.requireObject(jn, L"a node");
    ld.onlyKeys(jn, {"name", "parent", "object", "material", "transform", "keys", "objectOffset", "target", "hidden", "frozen",
                     "renderable", "castShadows", "receiveShadows", "primaryVisibility", "secondaryVisibility", "visibility",
                     "wireColor", "gbufferId", "selected", "modifiers"});
    auto* node = new INode();
    out.nodes.push_back(node);
    out.parents.push_back(nullptr);
    readNodeObjectAndName(ld, jn, node, byName);
    readNodePlacement(ld, jn, node);
    readNodeFlags(ld, jn, node);
    if (jn.contains("target")) {
        auto k = ld.path_.key("target");
        targets.push_back({ld.path_.str(), ld.string(jn["target"])});
    }
}

// Parents and targets name nodes of the file.
void linkNodes(Loader& ld, const json& list, const std::map<std::wstring, INode*>& byName, const Targets& targets, FileNodes& out) {
    for (size_t i = 0; i < list.size(); ++i) {
        if (!list[i].contains("parent")) {
            continue;
        }
        auto si = ld.path_.index(i);
        auto k = ld.path_.key("parent");
        const std::wstring p = ld.string(list[i]["parent"]);
        const auto it = byName.find(p);
        if (it == byName.end()) {
            ld.fail(L"no node named \"" + p + L"\"");
        }
        for (INode* a = it->second; a; a = out.parents[size_t(std::find(out.nodes.begin(), out.nodes.end(), a) - out.nodes.begin())]) {
            if (a == out.nodes[i]) {
                ld.fail(L"the parents make a loop");
            }
        }
        out.parents[i] = it->second;
    }
    size_t ti = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        if (!list[i].contains("target")) {
            continue;
        }
        const auto& [where, name] = targets[ti++];
        const auto it = byName.find(name);
        if (it == byName.end() || it->second == out.nodes[i]) {
            throw JsonError {where, it == byName.end() ? L"no node named \"" + name + L"\"" : L"a node cannot target itself"};
        }
        out.nodes[i]->SetTarget(it->second);
    }
}

void readNodes(Loader& ld, const json& list, FileNodes& out) {
    if (!list.is_array()) {
        ld.fail(L"expected a list of nodes");
    }
    std::map<std::wstring, INode*> byName;
    Targets targets;
    for (size_t i = 0; i < list.size(); ++i) {
        auto si = ld.path_.index(i);
        try {
            readNode(ld, list[i], byName, targets, out);
        } catch (const std::bad_alloc&) {
            // Named here, while the node's place is known; the caller discards what was made.
            const json& node = list[i];
            const bool named = node.is_object() && node.contains("name") && node["name"].is_string();
            ld.fail(L"out of memory while loading node" + (named ? L" \"" + wide(node["name"].get<std::string>()) + L"\"" : std::wstring()));
        }
    }
    linkNodes(ld, list, byName, targets, out);
}

// Node references of parameter blocks, by name, once every node exists.
void bindPendingNodes(Loader& ld, const std::vector<INode*>& nodes) {
    for (const auto& p : ld.pendingNodes) {
        INode* n = nullptr;
        for (INode* cand : nodes) {
            if (p.node == cand->GetName()) {
                n = cand;
            }
        }
        if (!n || !p.pb->SetValue(p.id, 0, static_cast<ReferenceTarget*>(n), p.tabIndex)) {
            throw JsonError {p.where, n ? L"the node was refused" : L"no node named \"" + p.node + L"\""};
        }
    }
}

// The document, or a message with the place of the first fault.
bool parseDocument(const char* text, size_t size, const std::wstring& fileName, json& doc, std::wstring& error) {
    if (const size_t deep = tooDeep(text, size); deep < size) {
        error = L"\"" + fileName + L"\": " + lineColumn(text, size, deep) + L": nested deeper than " + std::to_wstring(kMaxNesting) +
                L" levels of arrays and objects";
        return false;
    }
    try {
        doc = json::parse(text, text + size);
    } catch (const json::parse_error& e) {
        std::string msg = e.what();
        // "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error ..." -> the part after the place.
        const size_t colon = msg.find(": ", msg.find("parse error"));
        msg = colon == std::string::npos ? msg : msg.substr(colon + 2);
        error = L"\"" + fileName + L"\": " + lineColumn(text, size, e.byte ? e.byte - 1 : 0) + L": " + wide(msg);
        return false;
    } catch (const json::exception& e) {
        // A number too large for a double, and the like.
        std::string msg = e.what();
        const size_t bracket = msg.find("] ");
        error = L"\"" + fileName + L"\": " + wide(bracket == std::string::npos ? msg : msg.substr(bracket + 2));
        return false;
    }
    return true;
}

} // namespace

bool loadJsonSceneText(const char* text, size_t size, const std::wstring& fileName, const std::wstring& baseDir, std::wstring& error,
                       std::vector<INode*>* topNodes, SceneGlobals* globals) {
    host::SceneEdit edit;
    registerNativeClasses();
    json doc;
    if (!parseDocument(text, size, fileName, doc, error)) {
        return false;
    }
    Loader ld(baseDir);
    FileNodes file;
    SceneGlobals g;
    SceneTiming timing;
    timing.fps = GetFrameRate();
    try {
        ld.requireObject(doc, L"a scene");
        ld.onlyKeys(doc, {"scene", "materials", "maps", "objects", "nodes"});
        if (doc.contains("scene")) {
            auto s = ld.path_.key("scene");
            readSceneSettings(ld, doc["scene"], timing, g);
        }
        readNamedObjects(ld, doc);
        if (doc.contains("nodes")) {
            auto s = ld.path_.key("nodes");
            readNodes(ld, doc["nodes"], file);
        }
        bindPendingNodes(ld, file.nodes);
    } catch (const JsonError& e) {
        file.discard();
        error = L"\"" + fileName + L"\": " + e.where + L": " + e.what;
        return false;
    } catch (const std::exception& e) {
        file.discard();
        error = L"\"" + fileName + L"\": " + wide(e.what());
        return false;
    }
    // Success: the globals, then the nodes join the scene.
    SetFrameRate(timing.fps);
    if (timing.unitType >= 0) {
        SetMasterScale(timing.unitType, timing.unitScale);
    }
    INode* root = rootNode();
    for (size_t i = 0; i < file.nodes.size(); ++i) {
        INode* parent = file.parents[i] ? file.parents[i] : root;
        parent->AttachChild(file.nodes[i], FALSE);
        if (!file.parents[i] && topNodes) {
            topNodes->push_back(file.nodes[i]);
        }
    }
    if (timing.hasTime) {
        setCurrentTime(timing.now);
    }
    for (const std::wstring& w : ld.warnings) {
        log(LogLevel::Warning, L"\"" + fileName + L"\": " + w);
    }
    // The caller takes the globals' objects; what else nothing uses goes with the holder.
    if (globals) {
        *globals = g;
        std::vector<ReferenceTarget*> keep = g.elements;
        keep.push_back(g.renderer);
        keep.push_back(g.environment);
        ld.holder.releaseAll(keep);
    }
    return true;
}

} // namespace host

namespace host {

bool loadJsonScene(const std::wstring& path, std::wstring& error, std::vector<INode*>* topNodes, SceneGlobals* globals) {
    std::vector<uint8_t> bytes;
    if (!readFile(path, bytes, error, kMaxJsonBytes)) {
        return false;
    }
    const size_t slash = path.find_last_of(L'/');
    const std::wstring dir = slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
    return loadJsonSceneText(reinterpret_cast<const char*>(bytes.data()), bytes.size(), path, dir, error, topNodes, globals);
}

bool importObjScene(const std::wstring& path, std::wstring& error, std::vector<INode*>* topNodes) {
    host::SceneEdit edit;
    registerNativeClasses();
    TriObject* tri = CreateNewTriObject();
    std::vector<std::wstring> names;
    if (!importObj(path, tri->GetMesh(), error, &names)) {
        tri->DeleteThis();
        return false;
    }
    const size_t slash = path.find_last_of(L'/');
    std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    if (const size_t dot = name.find_last_of(L'.'); dot != std::wstring::npos && dot > 0) {
        name.resize(dot);
    }
    INode* node = createNode(tri, name.c_str());
    auto named = [](const std::wstring& n) {
        auto* m = new StandardMaterial();
        m->SetName(n);
        return m;
    };
    if (names.size() == 1) {
        node->SetMtl(named(names[0]));
    } else if (names.size() > 1) {
        auto* multi = new MultiMaterial();
        multi->SetName(name);
        for (size_t i = 0; i < names.size(); ++i) {
            multi->SetSubMtl(static_cast<int>(i), named(names[i]));
            multi->pblock->SetValue(kNames, 0, names[i].c_str(), static_cast<int>(i));
        }
        node->SetMtl(multi);
    }
    if (topNodes) {
        topNodes->push_back(node);
    }
    return true;
}

} // namespace host
