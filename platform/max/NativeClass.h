#pragma once
// Building blocks of the host-native classes: a descriptor made from a table, and a base whose
// state is one parameter block (reference 0), with map and material slots kept in the block.
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "ClassDesc.h"
#include "Mtl.h"
#include "ParamBlock2.h"

namespace host {

class NativeClassDesc : public ClassDesc2 {
public:
    // A sub-map or sub-material slot: the block parameter holding it, its slot name and the
    // parameter switching it on (-1: always on).
    struct Slot {
        ParamID id;
        const MCHAR* name;
        ParamID onId = -1;
    };
    NativeClassDesc(const MCHAR* name, SClass_ID sclass, Class_ID cid, const MCHAR* category, std::function<Animatable*()> make,
                    bool isPublic = true)
        : name_(name), sclass_(sclass), cid_(cid), category_(category), make_(std::move(make)), public_(isPublic) {}
    int IsPublic() override { return public_; }
    void* Create(BOOL) override { return make_(); }
    const MCHAR* ClassName() override { return name_.c_str(); }
    const MCHAR* InternalName() override { return name_.c_str(); }
    SClass_ID SuperClassID() override { return sclass_; }
    Class_ID ClassID() override { return cid_; }
    const MCHAR* Category() override { return category_.c_str(); }

    // The block of the class (id 0, reference 0, auto-constructed).
    ParamBlockDesc2& block() {
        if (!block_) {
            block_ = new ParamBlockDesc2(0, (name_ + L"Params").c_str(), 0, this, P_AUTO_CONSTRUCT, 0, 0);
        }
        return *block_;
    }
    std::vector<Slot> maps;
    std::vector<Slot> mtls;

private:
    std::wstring name_;
    SClass_ID sclass_;
    Class_ID cid_;
    std::wstring category_;
    std::function<Animatable*()> make_;
    bool public_;
    ParamBlockDesc2* block_ = nullptr; // lives as long as the process, like the class
};

template <class Base>
class NativeObject : public Base {
public:
    explicit NativeObject(NativeClassDesc& d) : desc_(d) { d.MakeAutoParamBlocks(this); }
    Class_ID ClassID() override { return desc_.ClassID(); }
    SClass_ID SuperClassID() override { return desc_.SuperClassID(); }
    void GetClassName(MSTR& s) override { s = desc_.ClassName(); }
    NativeClassDesc& desc() { return desc_; }

    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int i) override { return i == 0 ? pblock : nullptr; }
    void SetReference(int i, RefTargetHandle r) override {
        if (i == 0) {
            pblock = dynamic_cast<IParamBlock2*>(r);
        }
    }
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int i) override { return i == 0 ? pblock : nullptr; }
    IParamBlock2* GetParamBlockByID(short id) override { return id == 0 ? pblock : nullptr; }
    int NumSubs() override { return 1; }
    Animatable* SubAnim(int i) override { return i == 0 ? pblock : nullptr; }
    MSTR SubAnimName(int) override { return L"Parameters"; }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override { return REF_SUCCEED; }

    RefTargetHandle Clone(RemapDir& remap) override {
        auto* made = static_cast<Animatable*>(desc_.Create(FALSE));
        auto* c = dynamic_cast<NativeObject*>(made);
        if (!c) {
            if (made) {
                made->DeleteThis();
            }
            return nullptr;
        }
        c->ReplaceReference(0, remap.CloneRef(pblock));
        if constexpr (std::is_base_of_v<MtlBase, Base>) {
            static_cast<MtlBase&>(*c) = static_cast<MtlBase&>(*this);
        }
        copyState(*c);
        this->BaseClone(this, c, remap);
        return c;
    }

    IParamBlock2* pblock = nullptr;

protected:
    // Copies what the object keeps outside its block (Clone).
    virtual void copyState(NativeObject& to) {}
    NativeClassDesc& desc_;
};

// A native material or map: its sub-maps and sub-materials are the descriptor's slots.
template <class Base>
class NativeMtlBase : public NativeObject<Base> {
public:
    using NativeObject<Base>::NativeObject;
    using NativeObject<Base>::pblock;
    // Sub-maps and sub-materials named by the descriptor's slots.
    int NumSubTexmaps() override { return static_cast<int>(this->desc_.maps.size()); }
    Texmap* GetSubTexmap(int i) override { return validMap(i) ? pblock->GetTexmap(this->desc_.maps[size_t(i)].id) : nullptr; }
    void SetSubTexmap(int i, Texmap* m) override {
        if (validMap(i)) {
            pblock->SetValue(this->desc_.maps[size_t(i)].id, 0, m);
        }
    }
    int SubTexmapOn(int i) override {
        return validMap(i) && (this->desc_.maps[size_t(i)].onId < 0 || pblock->GetInt(this->desc_.maps[size_t(i)].onId) != 0);
    }
    MSTR GetSubTexmapSlotName(int i) override { return validMap(i) ? MSTR(this->desc_.maps[size_t(i)].name) : MSTR(); }


    int NumSubMtlSlots() { return static_cast<int>(this->desc_.mtls.size()); }
    Mtl* subMtlSlot(int i) { return validMtl(i) ? pblock->GetMtl(this->desc_.mtls[size_t(i)].id) : nullptr; }
    void setSubMtlSlot(int i, Mtl* m) {
        if (validMtl(i)) {
            pblock->SetValue(this->desc_.mtls[size_t(i)].id, 0, m);
        }
    }

protected:
    bool validMap(int i) const { return pblock && i >= 0 && i < static_cast<int>(this->desc_.maps.size()); }
    bool validMtl(int i) const { return pblock && i >= 0 && i < static_cast<int>(this->desc_.mtls.size()); }
};

// Registers every host-native material, map, light, geometry and the daylight system.
void registerSceneClasses();

// Class descriptors by name, for tests: the descriptor of a registered native class.
NativeClassDesc* nativeDesc(const std::wstring& className);

} // namespace host
