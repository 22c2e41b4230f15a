/*
 * Turns the live node tree into one ordered JSON document and then into text or a file. A Writer
 * first counts how many nodes hold each base object, lists the nodes and rejects duplicate names,
 * and only then writes node by node. Writing a node reaches its object, modifiers, material and
 * parameters, and those calls fill shared dictionaries on the side, so the dictionaries are
 * complete only after the last node. saveJsonScene builds the whole text before it touches the
 * file.
 */
#include "JsonSceneWriter.h"

#include "Bitmap.h"

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "Bitmap.h"
#include "ChunkIO.h"
#include "ClassDesc.h"
#include "INode.h"
#include "Modifier.h"
#include "Mtl.h"
#include "NativeGeom.h"
#include "ParamBlock2.h"
#include "SceneLock.h"
#include "Scripting.h"
#include "win/CodePage.h"

namespace host {

namespace {

using json = nlohmann::ordered_json;

std::string narrow(const std::wstring& s) { return Nuvela::Win::wideToMultiByte(s.c_str(), s.size()); }

// Good for one write() only: counts, names and dictionaries gather in the members and are not
// reset, so a second run would count every holder twice.
class Writer {
public:
    json doc = json::object();

    bool write(std::wstring& error) {
        INode* root = rootNode();
        // Must finish before the first node() call, which decides by these counts whether an
        // object goes inline or into a dictionary.
        countHolders(root);
        json nodes = json::array();
        std::set<std::wstring> names;
        std::vector<INode*> order;
        walk(root, order);
        // Parents, targets and node parameters are written as plain names, so a duplicate would
        // make them ambiguous. On failure doc stays an empty object.
        for (INode* n : order) {
            if (!names.insert(n->GetName()).second) {
                error = L"two nodes are named \"" + std::wstring(n->GetName()) + L"\"";
                return false;
            }
        }
        for (INode* n : order) nodes.push_back(node(n));
        json out = json::object();
        // Taken after the nodes, whose writing filled dicts_, yet placed ahead of them in the
        // output, since ordered_json keeps insertion order. A dictionary that nothing used is left
        // out.
        for (const char* key : {"objects", "materials", "maps"})
            if (dicts_.contains(key)) out[key] = dicts_[key];
        out["nodes"] = std::move(nodes);
        doc = std::move(out);
        return true;
    }

private:
    json dicts_ = json::object();
    // Made-up name of each object already put in a dictionary; the size of this map is also the
    // running number for the next name.
    std::map<ReferenceTarget*, std::string> named_;
    std::map<Object*, int> holders_;

    static void walk(INode* parent, std::vector<INode*>& order) {
        forEachBelow(parent, [parent, &order](INode* n) {
            if (n != parent) order.push_back(n);
        });
    }
    // Takes off one derived object, so nodes with separate modifier stacks over one base are seen
    // to share it. Null comes back as null.
    static Object* baseObject(Object* o) {
        auto* stack = dynamic_cast<IDerivedObject*>(o);
        return stack ? stack->GetObjRef() : o;
    }
    // Two nodes, each with its own stack over one box, give the box a count of 2, so both write
    // its dictionary name and keep their own modifier lists. Nodes without an object add nothing.
    void countHolders(INode* parent) {
        forEachBelow(parent, [this, parent](INode* n) {
            if (n == parent) return;
            if (Object* o = baseObject(n->GetObjectRef())) ++holders_[o];
        });
    }

    static json matrix(const Matrix3& m) {
        json rows = json::array();
        for (int r = 0; r < 4; ++r) {
            const Point3 p = m.GetRow(r);
            rows.push_back({p.x, p.y, p.z});
        }
        return rows;
    }
    static json timed(TimeValue t, const char* field, json value) { return json {{"time", t}, {field, std::move(value)}}; }

    json node(INode* n) {
        json j = json::object();
        j["name"] = narrow(n->GetName());
        INode* parent = n->GetParentNode();
        // No parent entry means that the node sits directly below the root, which is itself not
        // written.
        if (parent && !parent->IsRootNode()) j["parent"] = narrow(parent->GetName());
        Object* o = n->GetObjectRef();
        if (Object* base = baseObject(o)) {
            j["object"] = holders_[base] > 1 ? json(dictName(base, "objects", "O")) : object(base);
            if (auto* stack = dynamic_cast<IDerivedObject*>(o)) {
                json mods = json::array();
                for (int i = 0; i < stack->NumModifiers(); ++i)
                    if (Modifier* m = stack->GetModifier(i)) mods.push_back(object(m));
                j["modifiers"] = std::move(mods);
            }
        }
        if (Mtl* m = n->GetMtl()) j["material"] = reference(m);
        // Without keys the transform at time 0 stands for all times; with keys the local matrix is
        // sampled at each key's own time.
        if (n->NumTMKeys() == 0) {
            j["transform"] = matrix(n->GetLocalTM(0));
        } else {
            json keys = json::array();
            for (int i = 0; i < n->NumTMKeys(); ++i) keys.push_back(timed(n->GetTMKeyTime(i), "transform", matrix(n->GetLocalTM(n->GetTMKeyTime(i)))));
            j["keys"] = std::move(keys);
        }
        const Point3 offset = n->GetObjOffsetPos(), scale = n->GetObjOffsetScale();
        const Quat rot = n->GetObjOffsetRot();
        // Left out when it changes nothing. w needs no test: a rotation quaternion with x, y and z
        // all 0 is the identity whatever the sign of w.
        if (!(offset == Point3(0.f, 0.f, 0.f) && scale == Point3(1.f, 1.f, 1.f) && rot.x == 0.f && rot.y == 0.f && rot.z == 0.f))
            j["objectOffset"] = json {{"position", {offset.x, offset.y, offset.z}},
                                      {"rotation", {rot.x, rot.y, rot.z, rot.w}},
                                      {"scale", {scale.x, scale.y, scale.z}}};
        if (INode* target = n->GetTarget()) j["target"] = narrow(target->GetName());
        // The comparison with 0 makes a JSON true or false; a bare BOOL is an int and would be
        // written as a number.
        j["hidden"] = n->IsHidden() != 0;
        j["frozen"] = n->IsFrozen() != 0;
        j["renderable"] = n->Renderable() != 0;
        j["castShadows"] = n->CastShadows() != 0;
        j["receiveShadows"] = n->RcvShadows() != 0;
        j["primaryVisibility"] = n->GetPrimaryVisibility() != 0;
        j["secondaryVisibility"] = n->GetSecondaryVisibility() != 0;
        if (n->NumVisibilityKeys() == 0) {
            j["visibility"] = n->GetVisibility(0);
        } else {
            json keys = json::array();
            for (int i = 0; i < n->NumVisibilityKeys(); ++i) {
                const TimeValue t = n->GetVisibilityKeyTime(i);
                keys.push_back(timed(t, "value", n->GetVisibility(t)));
            }
            j["visibility"] = json {{"keys", std::move(keys)}};
        }
        // Red is in the low byte: 0x00FF8040 gives [64, 128, 255].
        const DWORD wire = n->GetWireColor();
        j["wireColor"] = {wire & 0xFFu, (wire >> 8) & 0xFFu, (wire >> 16) & 0xFFu};
        j["gbufferId"] = n->GetGBufID();
        return j;
    }

    // Materials and maps by their name in the file's dictionaries; any other object inline.
    json reference(ReferenceTarget* t) {
        // Null becomes JSON null, so an empty slot in a table of references keeps its index.
        if (!t) return nullptr;
        if (dynamic_cast<Mtl*>(t)) return dictName(t, "materials", "M");
        if (dynamic_cast<Texmap*>(t)) return dictName(t, "maps", "T");
        if (auto* n = dynamic_cast<INode*>(t)) return narrow(n->GetName());
        return object(t);
    }
    // The name of t in a dictionary, written there the first time.
    std::string dictName(ReferenceTarget* t, const char* dict, const char* prefix) {
        if (auto it = named_.find(t); it != named_.end()) return it->second;
        // The number runs across the three dictionaries: a first material is M0, its map T1, the
        // next new map T2.
        const std::string name = prefix + std::to_string(named_.size());
        // Set before object(t) runs, so a material or map that reaches itself again gets its name
        // back at the top instead of recursing without end.
        named_[t] = name;
        dicts_[dict][name] = nullptr; // its place, before what it refers to
        // Since C++17 the right side of an assignment is evaluated first, so nested dictName calls
        // may add entries and move the storage before this slot is looked up.
        dicts_[dict][name] = object(t);
        return name;
    }

    json object(ReferenceTarget* t) {
        json j = json::object();
        ClassDesc* cd = classDirectory().find(t->SuperClassID(), t->ClassID());
        const MCHAR* cls = cd ? (cd->InternalName() ? cd->InternalName() : cd->ClassName()) : L"";
        j["class"] = narrow(cls);
        if (auto* mb = dynamic_cast<MtlBase*>(t)) {
            j["name"] = narrow(mb->GetName().c_str());
            if (mb->GetGBufID() != 0) j["effectsChannel"] = mb->GetGBufID();
        }
        if (auto* tri = dynamic_cast<TriObject*>(t)) j["mesh"] = mesh(tri->GetMesh());
        if (auto* dm = dynamic_cast<DeformingMesh*>(t)) j["vertexKeys"] = vertexKeys(*dm);
        json params = json::object();
        for (int r = 0; r < t->NumRefs(); ++r)
            if (auto* pb = dynamic_cast<IParamBlock2*>(t->GetReference(r))) blockParams(t, pb, params);
        if (!params.empty()) j["params"] = std::move(params);
        return j;
    }

    // materialIds, smoothingGroups and uvFaces have one entry per face, in face order; the numbers
    // in faces index verts, those in uvFaces index uvs.
    static json mesh(Mesh& m) {
        json verts = json::array(), faces = json::array(), ids = json::array(), groups = json::array();
        for (int i = 0; i < m.getNumVerts(); ++i) verts.push_back({m.verts[i].x, m.verts[i].y, m.verts[i].z});
        for (int f = 0; f < m.getNumFaces(); ++f) {
            faces.push_back({m.faces[f].v[0], m.faces[f].v[1], m.faces[f].v[2]});
            ids.push_back(m.faces[f].getMatID());
            groups.push_back(m.faces[f].getSmGroup());
        }
        json out = {{"verts", verts}, {"faces", faces}, {"materialIds", ids}, {"smoothingGroups", groups}};
        if (m.getNumTVerts() > 0 && m.tvFace()) {
            json uvs = json::array(), uvFaces = json::array();
            for (int i = 0; i < m.getNumTVerts(); ++i) uvs.push_back({m.tVerts()[i].x, m.tVerts()[i].y, m.tVerts()[i].z});
            for (int f = 0; f < m.getNumFaces(); ++f) uvFaces.push_back({m.tvFace()[f].t[0], m.tvFace()[f].t[1], m.tvFace()[f].t[2]});
            out["uvs"] = std::move(uvs);
            out["uvFaces"] = std::move(uvFaces);
        }
        return out;
    }
    static json vertexKeys(const DeformingMesh& dm) {
        json keys = json::array();
        for (const DeformingMesh::Key& k : dm.keys()) {
            json verts = json::array();
            for (const Point3& p : k.v) verts.push_back({p.x, p.y, p.z});
            keys.push_back(timed(k.t, "verts", std::move(verts)));
        }
        return keys;
    }

    // The parameters that a file can name: the first of each name over the object's blocks.
    void blockParams(ReferenceTarget* t, IParamBlock2* pb, json& params) {
        for (int i = 0; i < pb->NumParams(); ++i) {
            const ParamID id = pb->IndextoID(i);
            const ParamDef& pd = pb->GetParamDef(id);
            IParamBlock2* found = nullptr;
            ParamID foundId = 0;
            // findProperty resolves the name over the whole object, and a parameter is kept only
            // when the answer is this very block and id. If two blocks both have a "width", just
            // the one found is written, so the other cannot overwrite it.
            if (!pd.int_name || !findProperty(t, pd.int_name, found, foundId) || found != pb || foundId != id) continue;
            const PbKind kind = pbKind(pd.type);
            if (kind == PbKind::Matrix || kind == PbKind::None) continue;
            if (kind == PbKind::Bitmap) { // by its file name, when it has one
                PBBitmap* bm = nullptr;
                Interval valid = FOREVER;
                pb->GetValue(id, 0, bm, valid);
                // A bitmap without a name adds no entry at all, unlike a null string, which
                // value() writes as "".
                if (bm && bm->bi.Name()[0]) params[narrow(pd.int_name)] = narrow(bm->bi.Name());
                continue;
            }
            json v;
            // Tables are read at time 0 even when the parameter is animatable; an empty one is
            // written as [].
            if (is_tab(pd.type)) {
                v = json::array();
                for (int k = 0; k < pb->Count(id); ++k) v.push_back(value(pb, pd, 0, k));
            } else if ((pd.flags & P_ANIMATABLE) && pb->NumKeys(id) > 0) {
                json keys = json::array();
                for (int k = 0; k < pb->NumKeys(id); ++k) {
                    const TimeValue t = pb->GetKeyTime(id, k);
                    keys.push_back(timed(t, "value", value(pb, pd, t, 0)));
                }
                v = json {{"keys", std::move(keys)}};
            } else {
                v = value(pb, pd, 0, 0);
            }
            params[narrow(pd.int_name)] = std::move(v);
        }
    }

    // Not static, because a Ref goes through reference(), which may add to the dictionaries.
    json value(IParamBlock2* pb, const ParamDef& pd, TimeValue t, int tab) {
        const ParamType2 bt = base_type(pd.type);
        switch (pbKind(pd.type)) {
        case PbKind::Float: return pb->GetFloat(pd.ID, t, tab);
        case PbKind::Int:
            // Booleans share the Int kind but must come out as true or false.
            if (bt == TYPE_BOOL) return pb->GetInt(pd.ID, t, tab) != 0;
            return pb->GetInt(pd.ID, t, tab);
        case PbKind::Point3: {
            const Point3 p = pb->GetPoint3(pd.ID, t, tab);
            return {p.x, p.y, p.z};
        }
        case PbKind::Point4: {
            const Point4 p = pb->GetPoint4(pd.ID, t, tab);
            return {p.x, p.y, p.z, p.w};
        }
        case PbKind::String: {
            const MCHAR* s = pb->GetStr(pd.ID, t, tab);
            return narrow(s ? s : L"");
        }
        case PbKind::Ref: return reference(pb->GetReferenceTarget(pd.ID, t, tab));
        default: return nullptr;
        }
    }
};

} // namespace

bool writeJsonSceneText(std::string& out, std::wstring& error) {
    // Declared first, so it outlives the Writer and spans both the walk and the dump.
    SceneRead read;
    Writer w;
    if (!w.write(error)) return false;
    out = w.doc.dump(1) + "\n";
    return true;
}

bool saveJsonScene(const std::wstring& path, std::wstring& error) {
    std::string text;
    if (!writeJsonSceneText(text, error)) return false;
    return writeFileAtomically(path, std::vector<uint8_t>(text.begin(), text.end()), error);
}

} // namespace host
