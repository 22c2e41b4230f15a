/*
 * Keeps a stack of modifiers over a base object and evaluates it into a cached, modified copy. The
 * base object and the modifiers are held through the reference system, so changes to the stack go
 * through ReplaceReference, which ends in SetReference. Changes and notifications mark the cache
 * stale, and the next evaluation that applies modifiers frees it and builds a new one. Saving
 * stores just the stack's size and switches, and loading sets the switches once the references are
 * back.
 */
#include "Modifier.h"

#include <cstdint>
#include <vector>

#include "ChunkIO.h"
#include "INode.h"

namespace {

constexpr USHORT kStackChunk = 0x2500;

} // namespace

IDerivedObject::~IDerivedObject() { dropCache(); }

// The member is cleared before DeleteMe, so a call that comes back here during the deletion finds
// nothing left to delete.
void IDerivedObject::dropCache() {
    if (cache_) {
        Object* c = cache_;
        cache_ = nullptr;
        c->DeleteMe();
    }
    cacheValid_ = false;
}

void IDerivedObject::AddModifier(Modifier* mod, ModContext* mc, int before) {
    if (!mod) {
        return;
    }
    // Out-of-range positions are pulled in: with 3 modifiers, before = 9 becomes 3, the bottom of
    // the stack.
    before = std::clamp(before, 0, NumModifiers());
    Entry e {nullptr, mc ? *mc : ModContext()};
    // The empty slot must exist first, because SetReference stores the modifier into mods_[before]
    // and ignores indices beyond the stack. A refused reference takes the slot out again.
    mods_.insert(mods_.begin() + before, e);
    if (ReplaceReference(1 + before, mod) != REF_SUCCEED) {
        mods_.erase(mods_.begin() + before);
    }
    dropCache();
    NotifyDependents(FOREVER, PART_ALL, REFMSG_SUBANIM_STRUCTURE_CHANGED);
}

void IDerivedObject::DeleteModifier(int index) {
    if (index < 0 || index >= NumModifiers()) {
        return;
    }
    // The reference is released while the slot still has its index; erasing first would make 1 +
    // index mean the next modifier.
    ReplaceReference(1 + index, nullptr);
    mods_.erase(mods_.begin() + index);
    dropCache();
    NotifyDependents(FOREVER, PART_ALL, REFMSG_SUBANIM_STRUCTURE_CHANGED);
}

ObjectState IDerivedObject::Eval(TimeValue t) {
    if (!obj_) {
        return ObjectState();
    }
    bool any = false;
    for (const Entry& e : mods_) {
        any = any || (e.mod && e.mod->IsEnabled());
    }
    // With no enabled modifier the base object's own state is passed through, without a copy or a
    // cache.
    if (!any) {
        return obj_->Eval(t);
    }
    // The cache serves one exact time only. The object returned stays owned by this class, so
    // callers must not delete it or keep it past the next evaluation or stack change.
    if (cacheValid_ && cacheTime_ == t && cache_) {
        return ObjectState(cache_);
    }
    dropCache();
    ObjectState os = obj_->Eval(t);
    if (!os.obj) {
        return os;
    }
    // The pipeline works on its own copy of the object.
    RefTargetHandle copy = CloneRefHierarchy(os.obj);
    os.obj = dynamic_cast<Object*>(copy);
    if (!os.obj) {
        if (copy) {
            copy->DeleteMe();
        }
        return ObjectState(obj_);
    }
    for (int i = NumModifiers() - 1; i >= 0; --i) {
        Entry& e = mods_[static_cast<size_t>(i)];
        if (!e.mod || !e.mod->IsEnabled()) {
            continue;
        }
        const Class_ID in = e.mod->InputType();
        // Convert only when the modifier asks for a specific type that the copy does not have. A
        // new object replaces the copy, which is then deleted; a null result leaves the copy in
        // place.
        if (in != defObjectClassID && os.obj->ClassID() != in && os.obj->CanConvertToType(in)) {
            Object* converted = os.obj->ConvertToType(t, in);
            if (converted && converted != os.obj) {
                os.obj->DeleteMe();
                os.obj = converted;
            }
        }
        INode* node = nullptr;
        // The modifier gets the first node found among the dependents, or null when there is none.
        for (ReferenceMaker* d : dependents()) {
            if ((node = dynamic_cast<INode*>(d))) {
                break;
            }
        }
        e.mod->ModifyObject(t, e.mc, &os, node);
    }
    cache_ = os.obj;
    cacheTime_ = t;
    cacheValid_ = true;
    return os;
}

Object* IDerivedObject::ConvertToType(TimeValue t, Class_ID c) {
    ObjectState os = Eval(t);
    return os.obj ? os.obj->ConvertToType(t, c) : nullptr;
}

// Intersects the validity of the object with that of each enabled modifier: [0, 100] and [50, 200]
// give [50, 100].
Interval IDerivedObject::ObjectValidity(TimeValue t) {
    Interval v = obj_ ? obj_->ObjectValidity(t) : FOREVER;
    for (const Entry& e : mods_) {
        if (e.mod && e.mod->IsEnabled()) {
            v &= e.mod->LocalValidity(t);
        }
    }
    return v;
}

RefTargetHandle IDerivedObject::GetReference(int i) {
    if (i == 0) {
        return obj_;
    }
    return i >= 1 && i <= NumModifiers() ? mods_[static_cast<size_t>(i - 1)].mod : nullptr;
}

void IDerivedObject::SetReference(int i, RefTargetHandle r) {
    if (i == 0) {
        obj_ = dynamic_cast<Object*>(r);
    } else if (i >= 1 && i <= NumModifiers()) {
        mods_[static_cast<size_t>(i - 1)].mod = dynamic_cast<Modifier*>(r);
    }
    // The old copy is only marked stale here; dropCache frees it later.
    cacheValid_ = false;
}

RefResult IDerivedObject::NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage message, BOOL) {
    if (message == REFMSG_CHANGE || message == REFMSG_TARGET_DELETED) {
        cacheValid_ = false;
    }
    return REF_SUCCEED;
}

IOResult IDerivedObject::Save(ISave* isave) {
    isave->BeginChunk(kStackChunk);
    isave->WriteValue(static_cast<int32_t>(NumModifiers()));
    for (const Entry& e : mods_) {
        isave->WriteValue(static_cast<uint8_t>(e.mod && !e.mod->IsEnabled() ? 1 : 0));
    }
    isave->EndChunk();
    return IO_OK;
}

IOResult IDerivedObject::Load(ILoad* iload) {
    IOResult open;
    while ((open = iload->OpenChunk()) == IO_OK) {
        if (iload->CurChunkID() == kStackChunk) {
            int32_t count = 0;
            // The count is checked before it sizes any allocation.
            if (iload->ReadValue(count) != IO_OK || count < 0 || count > kMaxModifiers) {
                return IO_ERROR;
            }
            std::vector<uint8_t> disabled(static_cast<size_t>(count));
            for (uint8_t& d : disabled) {
                if (iload->ReadValue(d) != IO_OK) {
                    return IO_ERROR;
                }
            }
            // Empty slots make NumRefs() answer 1 + count, so that SetReference has a place for
            // each modifier that arrives.
            mods_.assign(static_cast<size_t>(count), Entry {nullptr, ModContext()});
            // The modifiers arrive as references after every object has loaded.
            iload->AddPostLoadFunction([this, disabled] {
                for (size_t i = 0; i < disabled.size() && i < mods_.size(); ++i) {
                    if (mods_[i].mod && disabled[i]) {
                        mods_[i].mod->DisableMod();
                    }
                }
            });
        }
        iload->CloseChunk();
    }
    return open == IO_ERROR ? IO_ERROR : IO_OK;
}

void IDerivedObject::EnumAuxFiles(AssetEnumCallback& callback, DWORD flags) {
    if (obj_) {
        obj_->EnumAuxFiles(callback, flags);
    }
    for (const Entry& e : mods_) {
        if (e.mod) {
            e.mod->EnumAuxFiles(callback, flags);
        }
    }
}

IDerivedObject* CreateDerivedObject(Object* obj) {
    auto* d = new IDerivedObject();
    if (obj) {
        d->ReferenceObject(obj);
    }
    return d;
}
