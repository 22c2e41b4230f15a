#include "core/SceneCallbackManager.h"

#include <algorithm>
#include <functional>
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

RefTargetHandle SceneCallbackManager::GetReference(int i) {
    return i >= 0 && i < NumRefs() ? targets_[static_cast<size_t>(i)] : nullptr;
}

void SceneCallbackManager::SetReference(int i, RefTargetHandle target) {
    if (i < 0 || i >= NumRefs()) return;
    ReferenceTarget*& slot = targets_[static_cast<size_t>(i)];
    if (slot) {
        if (!releasing_) drop(slot);
        begunUnregistered_.erase(slot);
    }
    slot = target;
    if (target) {
        freeSlots_.erase(i);
    } else {
        freeSlots_.insert(i);
    }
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
    // Those held by now, by object: the registrations are made at once, after the walk.
    std::vector<ReferenceTarget*> distinct = met;
    std::sort(distinct.begin(), distinct.end(), std::less<ReferenceTarget*>());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    std::vector<char> held(distinct.size(), 0);
    std::vector<Registration> made;
    std::size_t place = 0;
    for (ReferenceTarget* target : met) {
        // Objects are mostly met in their order: the next place first.
        if (!(place + 1 < distinct.size() && distinct[place + 1] == target) && distinct[place] != target)
            place = static_cast<std::size_t>(
                std::lower_bound(distinct.begin(), distinct.end(), target, std::less<ReferenceTarget*>()) - distinct.begin());
        else if (distinct[place] != target)
            ++place;
        char& done = held[place];
        if (done || registrationOf(target)) {
            done = 1;
            continue;
        }
        if (!hold(target)) continue;
        done = 1;
        made.push_back(Registration {target, begunUnregistered_.erase(target) != 0, false});
    }
    met = {};
    distinct = {};
    held = {};
    // Dropped registrations of the objects come back in place; the others are merged in.
    auto before = [](const Registration& a, const Registration& b) { return std::less<ReferenceTarget*>()(a.target, b.target); };
    std::sort(made.begin(), made.end(), before);
    std::vector<Registration> fresh;
    for (const Registration& r : made) {
        auto it = std::lower_bound(registered_.begin(), registered_.end(), r, before);
        if (it != registered_.end() && it->target == r.target) {
            *it = r;
            --gone_;
        } else {
            fresh.push_back(r);
        }
    }
    made = {};
    const auto middle = static_cast<std::ptrdiff_t>(registered_.size());
    registered_.reserve(registered_.size() + fresh.size());
    registered_.insert(registered_.end(), fresh.begin(), fresh.end());
    std::inplace_merge(registered_.begin(), registered_.begin() + middle, registered_.end(), before);
}

void SceneCallbackManager::addOne(ReferenceTarget* target) {
    if (!target || registrationOf(target)) return;
    if (hold(target)) enter(target);
}

bool SceneCallbackManager::hold(ReferenceTarget* target) {
    int slot;
    if (!freeSlots_.empty()) {
        slot = *freeSlots_.begin();
        freeSlots_.erase(freeSlots_.begin());
    } else {
        slot = NumRefs();
        targets_.push_back(nullptr);
    }
    if (rawPointers) {
        targets_[static_cast<size_t>(slot)] = target;
    } else if (ReplaceReference(slot, target, FALSE) != REF_SUCCEED) {
        freeSlots_.insert(slot);
        return false;
    }
    return true;
}

std::vector<SceneCallbackManager::Registration>::iterator SceneCallbackManager::placeOf(ReferenceTarget* target) {
    return std::lower_bound(registered_.begin(), registered_.end(), target,
                            [](const Registration& r, ReferenceTarget* t) { return std::less<ReferenceTarget*>()(r.target, t); });
}

SceneCallbackManager::Registration* SceneCallbackManager::registrationOf(ReferenceTarget* target) {
    auto it = placeOf(target);
    return it != registered_.end() && it->target == target && !it->gone ? &*it : nullptr;
}

void SceneCallbackManager::enter(ReferenceTarget* target) {
    const Registration made {target, begunUnregistered_.erase(target) != 0, false};
    auto it = placeOf(target);
    if (it != registered_.end() && it->target == target) {
        *it = made;
        --gone_;
    } else {
        registered_.insert(it, made);
    }
}

void SceneCallbackManager::drop(ReferenceTarget* target) {
    Registration* r = registrationOf(target);
    if (!r) return;
    r->gone = true;
    ++gone_;
    if (gone_ > 64 && gone_ * 2 > static_cast<int>(registered_.size())) compact();
}

void SceneCallbackManager::compact() {
    registered_.erase(std::remove_if(registered_.begin(), registered_.end(), [](const Registration& r) { return r.gone; }),
                      registered_.end());
    registered_.shrink_to_fit();
    gone_ = 0;
}

bool SceneCallbackManager::markBegun(ReferenceTarget* target) {
    // Slots mostly follow the order of their objects: the entry after the last one marked first.
    Registration* r = nullptr;
    if (lastMarked_ + 1 < registered_.size() && registered_[lastMarked_ + 1].target == target) {
        r = registered_[++lastMarked_].gone ? nullptr : &registered_[lastMarked_];
    } else if ((r = registrationOf(target))) {
        lastMarked_ = static_cast<std::size_t>(r - registered_.data());
    }
    if (!r) return !begunUnregistered_.insert(target).second;
    return std::exchange(r->begun, true);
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
    // Indexes, not iterators: a RenderBegin or Update may change the registry.
    for (int i = 0; i < NumRefs(); ++i) {
        ReferenceTarget* target = targets_[static_cast<size_t>(i)];
        if (!target) continue;
        if (!markBegun(target)) target->EnumRefHierarchy(begin);
        if (auto* object = dynamic_cast<MtlBase*>(target)) {
            loadMapFiles(object, t);
            Interval valid = NEVER;
            object->Update(t, valid);
        }
    }
}

void SceneCallbackManager::releaseAll() {
    Interface* ip = GetCOREInterface();
    const TimeValue t = ip ? ip->GetTime() : 0;
    // Each target's hierarchy is an enumeration of its own: a maker two targets reach ends twice.
    for (int i = 0; i < NumRefs(); ++i) {
        if (ReferenceTarget* target = targets_[static_cast<size_t>(i)]) {
            OnceEnum end(t, false);
            target->EnumRefHierarchy(end);
        }
    }
    if (rawPointers) {
        targets_.clear();
    } else {
        // Newest first: the reference system finds the newest holds at once.
        releasing_ = true;
        for (int i = NumRefs(); i-- > 0;) {
            if (targets_[static_cast<size_t>(i)]) ReplaceReference(i, nullptr, FALSE);
        }
        releasing_ = false;
        targets_.clear();
    }
    freeSlots_.clear();
    registered_ = {};
    gone_ = 0;
    begunUnregistered_.clear();
}

} // namespace Nuvela
