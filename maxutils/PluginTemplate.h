#pragma once
// What every class of the utility plug-in shares: one parameter block (reference 0, built by
// the class descriptor), its sub-animatable, saving and loading in one chunk, cloning, and the
// automatic rollouts. A class derives from PluginTemplate over a traits structure naming the
// concrete class (Class), its host base class (Base) and its descriptor (descriptor()).
#include <new>
#include <type_traits>

#include "ChunkIO.h"
#include "ClassDesc.h"
#include "Mtl.h"
#include "ParamBlock2.h"
#include "ParamMap2.h"
#include "base/Exception.h"

namespace Nuvela {

// The module instance handle, stored when the module is attached.
HINSTANCE moduleHandle();
void setModuleHandle(HINSTANCE module);

// Chunk holding a plug-in object's base state.
inline constexpr USHORT PLUGIN_CHUNK = 4000;

// Base of every descriptor of the plug-in.
class ClassDescCommon : public ClassDesc2 {
public:
    int IsPublic() override { return TRUE; }
    int InitialRollupPageState() override { return 0x7FFFFFFF; }
    const MCHAR* InternalName() override { return ClassName(); }
    HINSTANCE HInstance() override { return moduleHandle(); }
};

// Base of the plug-in's dialog procedures: static objects of the module, never deleted.
class MyDlgProc : public ParamMap2UserDlgProc {
public:
    void DeleteThis() override {}
};

// Allocates a class's object for its descriptor's Create; null when memory runs out.
template <class T>
T* createObject() {
    return new (std::nothrow) T();
}

// The descriptor of a class given by its names and ids; Create makes the class.
template <class T>
class PluginClassDesc : public ClassDescCommon {
public:
    PluginClassDesc(const MCHAR* name, SClass_ID superClass, Class_ID id, const MCHAR* category)
        : name_(name), superClass_(superClass), id_(id), category_(category) {}
    void* Create(BOOL) override { return createObject<T>(); }
    const MCHAR* ClassName() override { return name_; }
    SClass_ID SuperClassID() override { return superClass_; }
    Class_ID ClassID() override { return id_; }
    const MCHAR* Category() override { return category_; }

private:
    const MCHAR* name_;
    SClass_ID superClass_;
    Class_ID id_;
    const MCHAR* category_;
};

// Traits of a class over its host base with the function giving its descriptor.
template <class T, class HostBase, ClassDescCommon& (*classDesc)()>
struct PluginTraits {
    using Class = T;
    using Base = HostBase;
    static ClassDescCommon& descriptor() { return classDesc(); }
};

namespace detail {

template <class Base>
inline constexpr bool hasMtlSlots = std::is_base_of_v<MtlBase, Base>;

// Materials and maps declare Reset, CreateParamDlg, SetDlgThing and Validity themselves;
// the other bases get them here.
template <class Base, bool = hasMtlSlots<Base>>
class TemplateBase : public Base {
public:
    virtual void Reset() = 0;
    virtual ParamDlg* CreateParamDlg(HWND hwMtlEdit, IMtlParams* imp) = 0;
    virtual BOOL SetDlgThing(ParamDlg* dlg) = 0;
    virtual Interval Validity(TimeValue t) = 0;
};

template <class Base>
class TemplateBase<Base, true> : public Base {};

} // namespace detail

template <class Traits>
class PluginTemplate : public detail::TemplateBase<typename Traits::Base> {
public:
    using Base = typename Traits::Base;
    using Concrete = typename Traits::Class;

    // The block is built with its defaults and becomes reference 0.
    PluginTemplate() { Traits::descriptor().MakeAutoParamBlocks(this); }

    void DeleteThis() override { delete this; }
    void GetClassName(MSTR& s) override { s = Traits::descriptor().ClassName(); }
    Class_ID ClassID() override { return Traits::descriptor().ClassID(); }
    void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev) override {
        Traits::descriptor().BeginEditParams(ip, this, flags, prev);
    }
    void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next) override {
        Traits::descriptor().EndEditParams(ip, this, flags, next);
    }

    int NumSubs() override { return this->NumRefs(); }
    Animatable* SubAnim(int i) override { return this->GetReference(i); }
    MSTR SubAnimName(int i) override { return i == 0 ? MSTR(L"Pblock") : getExtraSubAnimName(i); }

    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int) override { return pblock; }
    IParamBlock2* GetParamBlockByID(short) override { return pblock; }

    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int i) override { return i == 0 ? pblock : getExtraReference(i); }
    void SetReference(int i, RefTargetHandle target) override {
        if (i == 0) {
            pblock = dynamic_cast<IParamBlock2*>(target);
        } else {
            setExtraReference(i, target);
        }
    }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override { return REF_SUCCEED; }

    IOResult Save(ISave* isave) override {
        isave->BeginChunk(PLUGIN_CHUNK);
        const IOResult res = Base::Save(isave);
        if (res != IO_OK) {
            return res;
        }
        isave->EndChunk();
        return IO_OK;
    }

    // Chunks other than the plug-in chunk are skipped. A damaged stream is an error.
    IOResult Load(ILoad* iload) override {
        IOResult open;
        while ((open = iload->OpenChunk()) == IO_OK) {
            IOResult res = IO_OK;
            if (iload->CurChunkID() == PLUGIN_CHUNK) {
                res = Base::Load(iload);
            }
            iload->CloseChunk();
            if (res != IO_OK) {
                return res;
            }
        }
        return open == IO_ERROR ? IO_ERROR : IO_OK;
    }

    // A new object of the concrete class whose base state and references are copies of this
    // one's; members outside the block keep their constructor values.
    RefTargetHandle Clone(RemapDir& remap) override {
        Concrete* copy = createObject<Concrete>();
        if (!copy) {
            return nullptr;
        }
        if constexpr (detail::hasMtlSlots<Base>) {
            static_cast<Base&>(*copy) = static_cast<const Base&>(*this);
        }
        for (int i = 0; i < this->NumRefs(); ++i) {
            ReferenceTarget* ref = this->GetReference(i);
            if (ref && this->IsRealDependency(ref)) {
                copy->ReplaceReference(i, remap.CloneRef(ref));
            }
        }
        this->BaseClone(this, copy, remap);
        return copy;
    }

    void Reset() override { Traits::descriptor().Reset(this, TRUE, TRUE); }
    Interval Validity(TimeValue t) override {
        Interval valid = FOREVER;
        if (pblock) {
            pblock->GetValidity(t, valid);
        }
        return valid;
    }
    ParamDlg* CreateParamDlg(HWND hwMtlEdit, IMtlParams* imp) override {
        ParamDlg* dlg = Traits::descriptor().CreateParamDlgs(hwMtlEdit, imp, this);
        Traits::descriptor().RestoreRolloutState();
        return dlg;
    }
    BOOL SetDlgThing(ParamDlg*) override { throw makeStopException("PluginTemplate", 96); }

    // Further references of classes with more than one; this template has none.
    virtual ReferenceTarget* getExtraReference(int) { throw makeStopException("PluginTemplate", 35); }
    virtual void setExtraReference(int, ReferenceTarget*) { throw makeStopException("PluginTemplate", 38); }
    virtual MSTR getExtraSubAnimName(int) { throw makeStopException("PluginTemplate", 41); }
    virtual void notifyChanged() { this->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE); }

    IParamBlock2* paramBlock() { return pblock; }

protected:
    IParamBlock2* pblock = nullptr;
};

} // namespace Nuvela
