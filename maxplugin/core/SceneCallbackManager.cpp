#include "core/SceneCallbackManager.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <numeric>
#include <unordered_set>
#include <utility>
#include <vector>

#include "INode.h"
#include "Interface.h"
#include "Mtl.h"
#include "Render.h"
#include "SceneLock.h"
#include "settings/MaxSettings.h"

namespace Nuvela {

namespace {

// Calls RenderBegin or RenderEnd on every maker it reaches, each once across all the walks it
// is used for (one enumeration).
class OnceEnum : public RefEnumProc {
public:
    OnceEnum(TimeValue t, bool begin) : time_(t), begin_(begin) {}
    int proc(ReferenceMaker* maker) override {
        if (!visited_.insert(maker).second) return REF_ENUM_SKIP;
        if (begin_) {
            maker->RenderBegin(time_, 0);
        } else {
            maker->RenderEnd(time_);
        }
        return REF_ENUM_CONTINUE;
    }

private:
    TimeValue time_;
    bool begin_;
    std::unordered_set<ReferenceMaker*> visited_;
};

// Loads the map files of every map below object (sub-maps whose slot is on, sub-materials of
// materials), the object's own when it is a map.
void loadMapFiles(MtlBase* object, TimeValue t) {
    if (object->SuperClassID() == TEXMAP_CLASS_ID) object->LoadMapFiles(t);
    for (int i = 0; i < object->NumSubTexmaps(); ++i) {
        if (!object->SubTexmapOn(i)) continue;
        if (Texmap* map = object->GetSubTexmap(i)) loadMapFiles(map, t);
    }
    if (object->SuperClassID() != MATERIAL_CLASS_ID) return;
    auto* material = static_cast<Mtl*>(object);
    for (int i = 0; i < material->NumSubMtls(); ++i) {
        if (Mtl* sub = material->GetSubMtl(i)) loadMapFiles(sub, t);
    }
}

} // namespace

SceneCallbackManager::~SceneCallbackManager() {
    if (rawPointers) targets_.clear(); // plain pointers are no references to release
}

int SceneCallbackManager::count() const {
    return static_cast<int>(std::count_if(registry_.begin(), registry_.end(), [](const Registration& r) { return r.registered; }));
}

RefTargetHandle SceneCallbackManager::GetReference(int i) {
    return i >= 0 && i < NumRefs() ? targets_[static_cast<size_t>(i)] : nullptr;
}

void SceneCallbackManager::SetReference(int i, RefTargetHandle target) {
    if (i < 0 || i >= NumRefs()) return;
    ReferenceTarget*& slot = targets_[static_cast<size_t>(i)];
    // The object let go leaves the registry (it begins again if it comes back).
    if (slot) {
        auto it = placeOf(slot);
        if (it != registry_.end() && it->target == slot) registry_.erase(it);
    }
    slot = target;
}

void SceneCallbackManager::add(ReferenceTarget* target) {
    if (!target) return;
    if (auto* node = dynamic_cast<INode*>(target)) {
        addNodeTree(node);
        return;
    }
    addOne(target);
}

void SceneCallbackManager::addNodeTree(INode* root) {
    // Children before their parent, each object in the order met.
    std::vector<ReferenceTarget*> met;
    host::forEachBelow(root, [this, &met](INode* done) {
        if (!done->Renderable() || (done->IsHidden(0, TRUE) && !includeHidden)) return;
        met.push_back(done);
        if (Mtl* material = done->GetMtl()) met.push_back(material);
    }, host::NodeOrder::childrenFirst);
    // The first meeting of each object not registered yet, found by object.
    std::vector<std::uint32_t> byObject(met.size());
    std::iota(byObject.begin(), byObject.end(), 0u);
    const auto less = std::less<ReferenceTarget*>();
    std::stable_sort(byObject.begin(), byObject.end(), [&](std::uint32_t a, std::uint32_t b) { return less(met[a], met[b]); });
    std::vector<char> first(met.size(), 0);
    for (std::size_t k = 0; k < byObject.size(); ++k) {
        ReferenceTarget* target = met[byObject[k]];
        if (k > 0 && met[byObject[k - 1]] == target) continue;
        const Registration* r = entryOf(target);
        if (!r || !r->registered) first[byObject[k]] = 1;
    }
    byObject = {};
    // Held in the order met; the registrations are made at once, after the walk.
    std::vector<Registration> made;
    std::size_t from = 0;
    for (std::size_t i = 0; i < met.size(); ++i) {
        if (first[i] && hold(met[i], from)) made.push_back({met[i], true, false});
    }
    met = {};
    first = {};
    auto before = [less](const Registration& a, const Registration& b) { return less(a.target, b.target); };
    std::sort(made.begin(), made.end(), before);
    // An object that began in a slot the host gave it keeps its entry, registered now; the
    // others are merged in.
    std::size_t fresh = 0;
    for (Registration& r : made) {
        if (Registration* begun = entryOf(r.target)) {
            begun->registered = true;
        } else {
            made[fresh++] = r;
        }
    }
    made.resize(fresh);
    const auto middle = static_cast<std::ptrdiff_t>(registry_.size());
    registry_.reserve(registry_.size() + made.size());
    registry_.insert(registry_.end(), made.begin(), made.end());
    made = {};
    std::inplace_merge(registry_.begin(), registry_.begin() + middle, registry_.end(), before);
}

void SceneCallbackManager::addOne(ReferenceTarget* target) {
    Registration* r = entryOf(target);
    if (r && r->registered) return;
    std::size_t from = 0;
    if (!hold(target, from)) return;
    if (r) {
        r->registered = true;
    } else {
        registry_.insert(placeOf(target), {target, true, false});
    }
}

bool SceneCallbackManager::hold(ReferenceTarget* target, std::size_t& from) {
    from = static_cast<std::size_t>(std::find(targets_.begin() + static_cast<std::ptrdiff_t>(from), targets_.end(), nullptr) - targets_.begin());
    if (from == targets_.size()) targets_.push_back(nullptr);
    const int slot = static_cast<int>(from);
    if (rawPointers) {
        targets_[from] = target;
        return true;
    }
    return ReplaceReference(slot, target, FALSE) == REF_SUCCEED;
}

std::vector<SceneCallbackManager::Registration>::iterator SceneCallbackManager::placeOf(ReferenceTarget* target, std::size_t near) {
    const auto less = std::less<ReferenceTarget*>();
    if (near < registry_.size() && registry_[near].target == target) return registry_.begin() + static_cast<std::ptrdiff_t>(near);
    return std::lower_bound(registry_.begin(), registry_.end(), target, [less](const Registration& r, ReferenceTarget* t) { return less(r.target, t); });
}

SceneCallbackManager::Registration* SceneCallbackManager::entryOf(ReferenceTarget* target) {
    auto it = placeOf(target);
    return it != registry_.end() && it->target == target ? &*it : nullptr;
}

bool SceneCallbackManager::markBegun(ReferenceTarget* target, std::size_t& near) {
    auto it = placeOf(target, near);
    if (it == registry_.end() || it->target != target) {
        // In a slot the host gave it.
        it = registry_.insert(it, {target, false, true});
        near = static_cast<std::size_t>(it - registry_.begin()) + 1;
        return false;
    }
    near = static_cast<std::size_t>(it - registry_.begin()) + 1;
    return std::exchange(it->begun, true);
}

void SceneCallbackManager::collectForActiveShade(MaxSettings& settings, const RendParams& rp) {
    rawPointers = false;
    includeHidden = rp.rendHidden != FALSE;
    // The scene lock comes before the settings lock.
    host::SceneEdit edit;
    add(rp.envMap);
    for (int id : {MaxSettings::BG_TEXMAP, MaxSettings::BG_OVERRIDE_DIRECT_TEXMAP, MaxSettings::BG_OVERRIDE_REFLECT_TEXMAP,
                   MaxSettings::BG_OVERRIDE_REFRACT_TEXMAP, MaxSettings::BOKEH_SHAPE_TEXMAP})
        add(settings.getTexmap(id));
    CriticalSectionGuard guard(&settings.lock());
    for (int id : {MaxSettings::OVERRIDE_MTL, MaxSettings::GLOBAL_MEDIUM})
        if (settings.isBlockParameter(id)) add(settings.getReference(id));
}

void SceneCallbackManager::onRender(TimeValue t, const std::set<ReferenceTarget*>& extra) {
    for (ReferenceTarget* target : extra) add(target);
    OnceEnum begin(t, true);
    // Slots mostly follow the order of their objects: each lookup tries the entry after the last.
    std::size_t near = 0;
    // Indexes, not iterators: a RenderBegin or Update may change the registry.
    for (int i = 0; i < NumRefs(); ++i) {
        ReferenceTarget* target = targets_[static_cast<size_t>(i)];
        if (!target) continue;
        if (!markBegun(target, near)) target->EnumRefHierarchy(begin);
        if (auto* object = dynamic_cast<MtlBase*>(target)) {
            loadMapFiles(object, t);
            Interval valid = NEVER;
            object->Update(t, valid);
        }
    }
}

void SceneCallbackManager::releaseAll() {
    Interface* ip = GetCOREInterface();
    const TimeValue time = ip ? ip->GetTime() : 0;
    // Each target's hierarchy is an enumeration of its own: a maker two targets reach ends twice.
    for (int i = 0; i < NumRefs(); ++i) {
        if (ReferenceTarget* target = targets_[static_cast<size_t>(i)]) {
            OnceEnum end(time, false);
            target->EnumRefHierarchy(end);
        }
    }
    // Forgotten first: the references let go below find no entries.
    registry_ = {};
    if (!rawPointers) {
        // Newest first: the reference system finds the newest holds at once.
        for (int i = NumRefs(); i-- > 0;) {
            if (targets_[static_cast<size_t>(i)]) ReplaceReference(i, nullptr, FALSE);
        }
    }
    targets_.clear();
}

} // namespace Nuvela
