/*
 * Builds one plug-in object from its JSON description and fills it in. object() looks the class up
 * by name, creates it and applies the remaining keys in a fixed order, handing parameters to
 * param(), which converts each JSON value with value() and writes it through set() or, for
 * animated ones, key by key. References to nodes are not resolved here: they are queued in
 * pendingNodes with the JSON path they came from. Errors go to fail(), which the code relies on
 * not to return, and path_ holds the position that the messages report.
 */
#include <algorithm>
#include <cwctype>
#include <cwchar>

#include "ChunkIO.h"
#include "ClassDesc.h"
#include "JsonSceneLoader.h"
#include "NativeGeom.h"
#include "NativeMtl.h"
#include "Notify.h"
#include "ObjImport.h"
#include "Scripting.h"

namespace host::jsonscene {

namespace {

// Largest table a parameter may get. It is tested before the size is narrowed to int for SetCount.
constexpr size_t kMaxTab = 1'000'000;

} // namespace

// A JSON null gives a null pointer and is no error, so callers must expect one.
ReferenceTarget* Loader::object(const json& j, SClass_ID sclass) {
    if (j.is_null()) {
        return nullptr;
    }
    requireObject(j, L"an object with a \"class\"");
    if (!j.contains("class")) {
        fail(L"the object names no \"class\"");
    }
    std::wstring cls;
    {
        // The path entry lives as long as s, so the inner block drops "class" again before the
        // other keys are read.
        auto s = path_.key("class");
        cls = string(j["class"]);
    }
    ClassDesc* cd = classDirectory().findByName(cls, sclass);
    if (!cd) {
        auto s = path_.key("class");
        fail(L"unknown class " + quotedExcerpt(cls) + (sclass ? L" of this kind" : L""));
    }
    // dynamic_cast needs a polymorphic type to start from, so the created object is first taken as
    // an Animatable.
    auto* a = static_cast<Animatable*>(cd->Create(FALSE));
    auto* t = dynamic_cast<ReferenceTarget*>(a);
    if (!t) {
        // The holder does not have the object yet, so it has to be deleted here before fail()
        // leaves.
        if (a) {
            a->DeleteThis();
        }
        fail(L"class " + quotedExcerpt(cls) + L" cannot be created");
    }
    // Handed over before the remaining keys are read, because each of them can fail and leave this
    // function early.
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
    // Both keys write straight into the mesh of the new TriObject, which is why they exclude each
    // other.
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
    // Read after the mesh, whose vertex count the error quotes: six points for a mesh of eight
    // give "a key has 6 vertices, the mesh 8". An empty list of keys is accepted here.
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
            // Slot names are compared without regard to case. The loop ends at the first match, so
            // of two slots with the same name the lower index wins.
            for (int i = 0; i < mb->NumSubTexmaps() && found < 0; ++i) {
                if (equalsNoCase(mb->GetSubTexmapSlotName(i), slot)) {
                    found = i;
                }
            }
            if (found < 0) {
                fail(L"no map slot of that name");
            }
            // A null reference stays null through the cast and is then set as the slot's map.
            auto* m = dynamic_cast<Texmap*>(reference(it.value(), TEXMAP_CLASS_ID));
            mb->SetSubTexmap(found, m);
            // SetSubTexmap reports no failure, so the slot is read back to learn whether the map
            // was taken.
            if (mb->GetSubTexmap(found) != m) {
                fail(L"the map was refused");
            }
        }
    }
    return t;
}

// Converts one JSON value to the form the parameter type needs. base_type() strips the table flag,
// so param() can call this for a single value and for each entry of a table alike.
FPValue Loader::value(const json& v, ParamType2 type, const ParamDef& pd) {
    FPValue fv;
    const ParamType2 bt = base_type(type);
    switch (pbKind(bt)) {
    case PbKind::Float:
        fv.LoadFloat(v.is_boolean() ? (v.get<bool>() ? 1.f : 0.f) : number(v));
        break;
    case PbKind::Int:
        if (v.is_boolean()) {
            // A JSON boolean is accepted for integer parameters too, as 1 or 0.
            fv.LoadInt(v.get<bool>() ? 1 : 0);
        } else if (bt == TYPE_BOOL) {
            // Reached only when v is no JSON boolean, so boolean() fails: a TYPE_BOOL parameter
            // does not take the numbers 0 and 1.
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
        // The length of the list decides what is loaded, not the parameter type: three numbers for
        // a Point4 parameter are loaded as a Point3.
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
        // File names are made relative to the base directory; other strings pass unchanged.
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
        // The expected kind comes from the type for materials and maps, and from the parameter's
        // own definition for other references.
        fv.LoadRef(reference(v, bt == TYPE_MTL ? MATERIAL_CLASS_ID : bt == TYPE_TEXMAP ? TEXMAP_CLASS_ID : pd.sclassID));
        break;
    default:
        fail(L"parameters of this type cannot be set from a scene file");
    }
    return fv;
}

// Turns a refusal by setProperty into an error at the current path. Keyed values do not come
// through here, see param().
void Loader::set(ReferenceTarget* t, const std::wstring& name, const FPValue& fv, TimeValue time, int tabIndex) {
    std::wstring err;
    if (!setProperty(t, name, fv, time, tabIndex, &err)) {
        fail(err);
    }
}

void Loader::param(ReferenceTarget* t, const std::wstring& name, const json& v) {
    IParamBlock2* pb = nullptr;
    ParamID id = 0;
    if (!findProperty(t, name, pb, id)) {
        MSTR cls;
        t->GetClassName(cls);
        fail(L"class \"" + std::wstring(cls) + L"\" has no parameter of this name");
    }
    const ParamDef& pd = pb->GetParamDef(id);
    checkAlbedo(t, name, pd.type, v);
    // Queues a node name for later linking. The path is stored as text because its entries are
    // gone by the time the name is looked up. A null is not queued, so that parameter stays empty.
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
        // The table is sized first so that the indices written below exist. An empty list sets the
        // count to 0.
        pb->SetCount(id, static_cast<int>(v.size()));
        for (size_t i = 0; i < v.size(); ++i) {
            auto s = path_.index(i);
            // Converted for node entries as well, since value() checks that they are a name or
            // null.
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
    // Tables have returned above, so a "keys" object is understood for single parameters only.
    if (v.is_object() && v.contains("keys")) {
        if (!(pd.flags & P_ANIMATABLE)) {
            auto s = path_.key("keys");
            fail(L"the parameter is not animatable");
        }
        keyList(v, [&](TimeValue tv, const json& value) {
            const FPValue fv = this->value(value, pd.type, pd);
            // Animate mode is on just for the write. The conversion, which can fail, comes before
            // it, and a refusal is reported after AnimateOff(), so an error does not leave the
            // mode switched on.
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

// Adds a warning, never an error, when a colour of a material or map exceeds 1. For [255, 128, 0]
// the highest component is 255, and the warning quotes that number.
void Loader::checkAlbedo(ReferenceTarget* t, const std::wstring& name, ParamType2 type, const json& v) {
    const ParamType2 bt = base_type(type);
    const SClass_ID sc = t ? t->SuperClassID() : 0;
    if ((bt != TYPE_RGBA && bt != TYPE_FRGBA) || (sc != MATERIAL_CLASS_ID && sc != TEXMAP_CLASS_ID)) {
        return;
    }
    // Light-emitting colours may exceed 1, so names containing "illum" or "emi" in any case, such
    // as "Emission", are exempt.
    std::wstring lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    if (lower.find(L"illum") != std::wstring::npos || lower.find(L"emi") != std::wstring::npos) {
        return;
    }
    double highest = 0;
    auto scan = [&](const json& c) {
        if (c.is_array()) {
            // A fourth component is ignored. Entries that are not numbers are skipped silently,
            // because this runs before value() has checked the JSON and reports them.
            for (size_t i = 0; i < c.size() && i < 3; ++i) {
                if (c[i].is_number()) {
                    highest = std::max(highest, c[i].get<double>());
                }
            }
        }
    };
    scan(v);
    // Animated colours are scanned key by key, so one high key is enough for the warning.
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
} // namespace host::jsonscene
