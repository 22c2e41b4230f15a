/*
 * Moves the render settings between the running scene and one chunk of a scene file, with objects
 * stored as indices into the file's object table. For saving, renderSettingsTargets() names the
 * objects the table needs and writeRenderSettings() stores their indices. For loading,
 * readRenderSettings() fills a record without touching the scene, checkRenderSettings() verifies
 * the object classes, and applyRenderSettings() then changes the scene. Writer and reader must
 * keep the same field order.
 */
#include "RenderSettingsFile.h"

#include <algorithm>

#include "ChunkIO.h"
#include "Interface.h"
#include "Mtl.h"
#include "Render.h"

namespace host {

namespace {
// Also written to the file as the slot count, so a slot's position in SceneGlobal is part of the
// file format.
constexpr int32_t kSlots = static_cast<int32_t>(SceneGlobal::Count);
constexpr int32_t kMaxElements = 10000;
constexpr int kMaxSide = 65536;

// The class each slot demands. A slot without a case here accepts nothing, so a new SceneGlobal
// value needs one, and a name in slotName() as well.
bool slotAccepts(int slot, ReferenceTarget* t) {
    switch (static_cast<SceneGlobal>(slot)) {
    case SceneGlobal::ProductionRenderer:
    case SceneGlobal::ActiveShadeRenderer:
        return dynamic_cast<Renderer*>(t) != nullptr;
    case SceneGlobal::EnvironmentMap:
        return dynamic_cast<Texmap*>(t) != nullptr;
    case SceneGlobal::GlobalShadowType:
        return dynamic_cast<ShadowType*>(t) != nullptr;
    default:
        return false;
    }
}
const wchar_t* slotName(int slot) {
    static const wchar_t* names[] = {L"production renderer", L"ActiveShade renderer", L"environment map", L"global shadow type"};
    return slot >= 0 && slot < kSlots ? names[slot] : L"setting";
}
} // namespace

// Empty slots and null elements are left out, so a position in this list says nothing about the
// slot it came from.
std::vector<ReferenceTarget*> renderSettingsTargets() {
    std::vector<ReferenceTarget*> out;
    for (int i = 0; i < kSlots; ++i) {
        if (ReferenceTarget* t = sceneGlobal(static_cast<SceneGlobal>(i))) {
            out.push_back(t);
        }
    }
    IRenderElementMgr* mgr = GetCOREInterface()->GetCurRenderElementMgr();
    for (int i = 0; mgr && i < mgr->NumRenderElements(); ++i) {
        if (IRenderElement* e = mgr->GetRenderElement(i)) {
            out.push_back(e);
        }
    }
    return out;
}

void writeRenderSettings(ChunkWriter& w, const std::function<int(ReferenceTarget*)>& index) {
    Interface* ip = GetCOREInterface();
    w.BeginChunk(kRenderSettingsChunk);
    w.WriteValue(kSlots);
    for (int i = 0; i < kSlots; ++i) {
        ReferenceTarget* t = sceneGlobal(static_cast<SceneGlobal>(i));
        // An empty slot is written as -1, which keeps later slots in their places.
        w.WriteValue(static_cast<int32_t>(t ? index(t) : -1));
    }
    IRenderElementMgr* mgr = ip->GetCurRenderElementMgr();
    // Collected first because the count precedes the indices in the file, and null elements must
    // not be counted.
    std::vector<int32_t> elements;
    for (int i = 0; mgr && i < mgr->NumRenderElements(); ++i) {
        if (IRenderElement* e = mgr->GetRenderElement(i)) {
            elements.push_back(index(e));
        }
    }
    w.WriteValue(static_cast<int32_t>(elements.size()));
    for (int32_t e : elements) {
        w.WriteValue(e);
    }
    Interval valid = FOREVER;
    const Point3 bg = ip->GetBackGround(0, valid);
    w.WriteValue(bg.x);
    w.WriteValue(bg.y);
    w.WriteValue(bg.z);
    w.WriteValue(static_cast<int32_t>(ip->GetUseEnvironmentMap() ? 1 : 0));
    w.WriteValue(static_cast<int32_t>(ip->GetRendDisplacement() ? 1 : 0));
    w.WriteValue(static_cast<int32_t>(ip->GetRendWidth()));
    w.WriteValue(static_cast<int32_t>(ip->GetRendHeight()));
    w.WriteValue(static_cast<int32_t>(mgr && mgr->GetElementsActive() ? 1 : 0));
    w.WriteValue(static_cast<int32_t>(mgr && mgr->GetDisplayElements() ? 1 : 0));
    w.EndChunk();
}

// Returns false with a message at the first bad field; the record may then be partly filled and
// should not be used.
bool readRenderSettings(ChunkReader& r, int32_t objectCount, RenderSettingsRecord& out, std::wstring& error) {
    auto bad = [&error](const std::wstring& m) {
        error = L"render settings: " + m;
        return false;
    };
    int32_t slots = 0;
    if (r.ReadValue(slots) != IO_OK) {
        return bad(L"truncated");
    }
    // Each index takes 4 bytes, so the count is held against what is left in the chunk before
    // memory is reserved: with 40 bytes remaining, more than 10 slots is refused.
    if (slots < 0 || slots > 64 || static_cast<size_t>(slots) > r.remaining() / 4) {
        return bad(L"bad slot count " + std::to_wstring(slots));
    }
    auto readIndex = [&](int32_t& v) {
        if (r.ReadValue(v) != IO_OK) {
            return bad(L"truncated");
        }
        // With 5 objects in the table, -1 to 4 are accepted, where -1 means none.
        if (v < -1 || v >= objectCount) {
            return bad(L"object " + std::to_wstring(v) + L" of " + std::to_wstring(objectCount) + L" does not exist");
        }
        return true;
    };
    // Sized by the file's count, not kSlots. Surplus slots must still be read to reach the element
    // count behind them.
    out.globals.assign(static_cast<size_t>(slots), -1);
    for (int32_t& g : out.globals) {
        if (!readIndex(g)) {
            return false;
        }
    }
    int32_t n = 0;
    if (r.ReadValue(n) != IO_OK) {
        return bad(L"truncated");
    }
    if (n < 0 || n > kMaxElements || static_cast<size_t>(n) > r.remaining() / 4) {
        return bad(L"bad render element count " + std::to_wstring(n));
    }
    out.elements.assign(static_cast<size_t>(n), -1);
    for (int32_t& e : out.elements) {
        if (!readIndex(e)) {
            return false;
        }
    }
    // The same order as in writeRenderSettings(): colour, environment map switch, displacement,
    // width, height, and the two element switches.
    if (r.ReadValue(out.background[0]) != IO_OK || r.ReadValue(out.background[1]) != IO_OK || r.ReadValue(out.background[2]) != IO_OK ||
        r.ReadValue(out.useEnvMap) != IO_OK || r.ReadValue(out.displacement) != IO_OK || r.ReadValue(out.width) != IO_OK ||
        r.ReadValue(out.height) != IO_OK || r.ReadValue(out.elementsActive) != IO_OK || r.ReadValue(out.displayElements) != IO_OK) {
        return bad(L"truncated");
    }
    if (out.width < 1 || out.height < 1 || out.width > kMaxSide || out.height > kMaxSide) {
        return bad(L"bad output size " + std::to_wstring(out.width) + L" x " + std::to_wstring(out.height));
    }
    return true;
}

bool checkRenderSettings(const RenderSettingsRecord& rec, const std::function<ReferenceTarget*(int)>& target, std::wstring& error) {
    // Stops at the shorter of the two counts, so slots unknown to this build are passed over. An
    // index whose object is null passes here and later clears its slot.
    for (size_t i = 0; i < rec.globals.size() && i < static_cast<size_t>(kSlots); ++i) {
        ReferenceTarget* t = rec.globals[i] >= 0 ? target(rec.globals[i]) : nullptr;
        if (t && !slotAccepts(static_cast<int>(i), t)) {
            error = L"render settings: object " + std::to_wstring(rec.globals[i]) + L" is no " + slotName(static_cast<int>(i));
            return false;
        }
    }
    for (int32_t e : rec.elements) {
        // Unlike a global slot, an element index of 0 or more must lead to an actual render
        // element; null is a mismatch.
        if (e >= 0 && !dynamic_cast<IRenderElement*>(target(e))) {
            error = L"render settings: object " + std::to_wstring(e) + L" is no render element";
            return false;
        }
    }
    return true;
}

// Expects a record that passed checkRenderSettings(), as the classes are not tested again here.
void applyRenderSettings(const RenderSettingsRecord& rec, const std::function<ReferenceTarget*(int)>& target) {
    Interface* ip = GetCOREInterface();
    // Slots the file did not contain keep their present value, while a stored -1 clears its slot.
    for (size_t i = 0; i < rec.globals.size() && i < static_cast<size_t>(kSlots); ++i) {
        setSceneGlobal(static_cast<SceneGlobal>(i), rec.globals[i] >= 0 ? target(rec.globals[i]) : nullptr);
    }
    IRenderElementMgr* mgr = ip->GetCurRenderElementMgr();
    // The scene's present elements are dropped first, so the file's list replaces them, in the
    // file's order.
    mgr->RemoveAllRenderElements();
    for (int32_t e : rec.elements) {
        if (e >= 0) {
            mgr->AddRenderElement(dynamic_cast<IRenderElement*>(target(e)));
        }
    }
    mgr->SetElementsActive(rec.elementsActive != 0);
    mgr->SetDisplayElements(rec.displayElements != 0);
    ip->SetBackGround(0, Point3(rec.background[0], rec.background[1], rec.background[2]));
    ip->SetUseEnvironmentMap(rec.useEnvMap != 0);
    ip->SetRendDisplacement(rec.displacement != 0);
    ip->SetRendWidth(rec.width);
    ip->SetRendHeight(rec.height);
}

// Meant for real table indices: -1 would match the empty entries. Surplus slots that
// applyRenderSettings() passes over count as held too.
bool recordHolds(const RenderSettingsRecord& rec, int index) {
    return std::find(rec.globals.begin(), rec.globals.end(), index) != rec.globals.end() ||
           std::find(rec.elements.begin(), rec.elements.end(), index) != rec.elements.end();
}

} // namespace host
