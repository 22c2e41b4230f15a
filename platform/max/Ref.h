#pragma once
// Animatables, reference makers and targets: the dependency graph every scene object lives in.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

#include "MaxTypes.h"

class ISave;
class ILoad;
class IParamBlock2;
class IObjParam;
class ReferenceMaker;
class ReferenceTarget;
class RemapDir;
class Texmap;
class ParamDlg;
typedef ReferenceTarget* RefTargetHandle;
typedef ReferenceMaker* RefMakerHandle;

typedef int IOResult;
constexpr IOResult IO_OK = 0;
constexpr IOResult IO_END = 1;
constexpr IOResult IO_ERROR = 2;

typedef unsigned int RefMessage;
typedef int RefResult;
constexpr RefResult REF_FAIL = 0;
constexpr RefResult REF_SUCCEED = 1;
constexpr RefResult REF_DONTCARE = 2;
constexpr RefResult REF_STOP = 3;
constexpr RefResult REF_INVALID = 4;

// Reference messages.
constexpr RefMessage REFMSG_LOOPTEST = 0x10;
constexpr RefMessage REFMSG_TARGET_DELETED = 0x20;        // 32
constexpr RefMessage REFMSG_MODAPP_DELETING = 0x21;
constexpr RefMessage REFMSG_REF_DELETED = 0x23;
constexpr RefMessage REFMSG_BEGIN_EDIT = 0x30;
constexpr RefMessage REFMSG_END_EDIT = 0x31;
constexpr RefMessage REFMSG_CHANGE = 0x50;                // 80
constexpr RefMessage REFMSG_FLAGDEPENDENTS = 0x70;
constexpr RefMessage REFMSG_SUBANIM_STRUCTURE_CHANGED = 0x107;
constexpr RefMessage REFMSG_NODE_CHILD_ADDED = 246;       // a child was linked to a node
constexpr RefMessage REFMSG_NODE_DISPLAY_CHANGED = 528;   // carries a part like a change
constexpr RefMessage REFMSG_NODE_MATERIAL_CHANGED = 565;  // a node's material was replaced
constexpr RefMessage REFMSG_USER = 0x00010000;

typedef ULONG PartID;
constexpr PartID PART_TOPO = 1 << 0;
constexpr PartID PART_GEOM = 1 << 1;
constexpr PartID PART_TEXMAP = 1 << 2;
constexpr PartID PART_MTL = 1 << 3;
constexpr PartID PART_SELECT = 1 << 4;
constexpr PartID PART_SUBSEL_TYPE = 1 << 5;
constexpr PartID PART_DISPLAY = 1 << 6;
constexpr PartID PART_VERTCOLOR = 1 << 7;
constexpr PartID PART_GFX_DATA = 1 << 8;
constexpr PartID PART_DISP_APPROX = 1 << 9;
constexpr PartID PART_EXTENSION = 1 << 10;
constexpr PartID PART_TM_CHAN = 1 << 12;
constexpr PartID PART_MTL_CHAN = 1 << 13;
constexpr PartID PART_OBJECT_TYPE = 1u << 31;
constexpr PartID PART_OBJ = PART_TOPO | PART_GEOM;
constexpr PartID PART_TM = PART_TM_CHAN;
constexpr PartID PART_ALL = 0x800037FFu;
constexpr PartID PART_HIDESTATE = 1 << 14;

constexpr SClass_ID NOTIFY_ALL = 0xFFFFFFF0;

// Interfaces answered by GetInterface(Interface_ID).
class BaseInterface {
public:
    virtual ~BaseInterface() = default;
    virtual Interface_ID GetID() { return Interface_ID(0, 0); }
    virtual BaseInterface* GetInterface(Interface_ID id) { return id == GetID() ? this : nullptr; }
    virtual void DeleteInterface() {}
};

// Holds extension interfaces (render contexts and the like derive from it).
class BaseInterfaceServer {
public:
    virtual ~BaseInterfaceServer() = default;
    virtual BaseInterface* GetInterface(Interface_ID id);
    virtual int NumInterfaces() const { return interfaces.Count(); }
    virtual BaseInterface* GetInterfaceAt(int i) const { return interfaces[i]; }
    Tab<BaseInterface*> interfaces;
};

// Animatable flag bits (TestAFlag).
constexpr DWORD A_WORK1 = 0x00000001;
constexpr DWORD A_WORK2 = 0x00000002;
constexpr DWORD A_OBJECT_REDUCED = 0x00000020;
constexpr DWORD A_MOD_DISABLED = 0x00000200;
constexpr DWORD A_IS_DELETED = 0x00000400;

// Requests of EnumAuxFiles: which auxiliary files (mesh files, images) to list.
constexpr DWORD FILE_ENUM_MISSING_ONLY = 0x00000100;
constexpr DWORD FILE_ENUM_RENDER = 0x00002000;
constexpr DWORD FILE_ENUM_CHECK_AWORK1 = 0x00010000;
constexpr DWORD FILE_ENUM_ALL = FILE_ENUM_RENDER;

// Receives the auxiliary files an object names (as stored in the scene).
class AssetEnumCallback {
public:
    virtual ~AssetEnumCallback() = default;
    virtual void RecordAsset(const MCHAR* fileName) = 0;
};

class Animatable {
public:
    Animatable() = default;
    Animatable(const Animatable&) = default;
    Animatable& operator=(const Animatable&) = default;
    virtual ~Animatable() = default;

    virtual void GetClassName(MSTR& s) { s = L"Animatable"; }
    virtual Class_ID ClassID() { return Class_ID(0, 0); }
    virtual SClass_ID SuperClassID() { return 0; }
    // Deletes the object; plug-ins allocate and free with their own heap.
    virtual void DeleteThis() { delete this; }

    virtual int NumSubs() { return 0; }
    virtual Animatable* SubAnim(int) { return nullptr; }
    virtual MSTR SubAnimName(int) { return MSTR(); }

    virtual BaseInterface* GetInterface(Interface_ID) { return nullptr; }
    virtual void* GetInterface(ULONG) { return nullptr; }

    virtual int NumParamBlocks() { return 0; }
    virtual IParamBlock2* GetParamBlock(int) { return nullptr; }
    virtual IParamBlock2* GetParamBlockByID(short) { return nullptr; }

    virtual int RenderBegin(TimeValue, ULONG = 0) { return 0; }
    virtual int RenderEnd(TimeValue) { return 0; }

    virtual void BeginEditParams(IObjParam*, ULONG, Animatable* = nullptr) {}
    virtual void EndEditParams(IObjParam*, ULONG, Animatable* = nullptr) {}

    // Records the files the object needs with the callback (FILE_ENUM_* flags).
    virtual void EnumAuxFiles(AssetEnumCallback&, DWORD) {}

    void SetAFlag(DWORD mask) { aflag |= mask; }
    void ClearAFlag(DWORD mask) { aflag &= ~mask; }
    bool TestAFlag(DWORD mask) const { return (aflag & mask) != 0; }

protected:
    DWORD aflag = 0;
};

// Called on every maker of a hierarchy by EnumRefHierarchy.
constexpr int REF_ENUM_CONTINUE = 0;
constexpr int REF_ENUM_HALT = 1;
constexpr int REF_ENUM_SKIP = 2;

class RefEnumProc {
public:
    virtual ~RefEnumProc() = default;
    virtual int proc(ReferenceMaker* rm) = 0;
    virtual void BeginEnumeration() {}
    virtual void EndEnumeration() {}
};

constexpr int DEP_ENUM_CONTINUE = 0;
constexpr int DEP_ENUM_HALT = 1;
constexpr int DEP_ENUM_SKIP = 2;

class DependentEnumProc {
public:
    virtual ~DependentEnumProc() = default;
    virtual int proc(ReferenceMaker* rmaker) = 0;
};

class ReferenceMaker : public Animatable {
public:
    ReferenceMaker() = default;
    ReferenceMaker(const ReferenceMaker&) : Animatable() {} // references are never copied
    ReferenceMaker& operator=(const ReferenceMaker&) { return *this; }
    // Releases every target still held (without calling this object's virtual functions).
    ~ReferenceMaker() override;

    virtual int NumRefs() { return 0; }
    virtual RefTargetHandle GetReference(int) { return nullptr; }
    // Stores a reference; called by the reference system only (ReplaceReference).
    virtual void SetReference(int, RefTargetHandle) {}

    // Makes reference `which` point to newtarg: records the dependency, stores the reference
    // and releases the old target (deleting it when nothing refers to it any more and delOld).
    RefResult ReplaceReference(int which, RefTargetHandle newtarg, BOOL delOld = TRUE);
    RefResult DeleteReference(int i);
    RefResult DeleteAllRefsFromMe();
    int FindRef(RefTargetHandle rtarg);

    virtual RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                                       RefMessage message, BOOL propagate) {
        return REF_SUCCEED;
    }
    virtual IOResult Save(ISave*) { return IO_OK; }
    virtual IOResult Load(ILoad*) { return IO_OK; }
    virtual BOOL IsRealDependency(ReferenceTarget*) { return TRUE; }
    virtual BOOL IsRefTarget() { return FALSE; }
    virtual BOOL IsRefMaker() { return TRUE; }

    // Visits this maker and everything it references, depth first, each maker once.
    void EnumRefHierarchy(RefEnumProc& proc, bool includeCustAttribs = true, bool includeIndirectRefs = true,
                          bool includeNonPersistentRefs = true, bool preventDuplicatesViaFlag = true);

    // Drops every reference, then deletes the object through DeleteThis.
    virtual void DeleteMe();

    // Targets this maker holds a reference to (one entry per reference), as recorded by the
    // reference system.
    const std::vector<ReferenceTarget*>& heldTargets() const { return held_; }

private:
    friend class ReferenceTarget;
    void forgetHeld(ReferenceTarget* t);
    std::vector<ReferenceTarget*> held_;
    uint64_t notifyStamp_ = 0;
};

class ReferenceTarget : public ReferenceMaker {
public:
    ReferenceTarget() = default;
    ReferenceTarget(const ReferenceTarget&) : ReferenceMaker() {}
    ReferenceTarget& operator=(const ReferenceTarget&) { return *this; }
    // Clears every dependent's reference to this object (without notifying: notification
    // happens in DeleteMe, while the object is whole).
    ~ReferenceTarget() override;

    BOOL IsRefTarget() override { return TRUE; }

    // Sends a message to every dependent (each once), which passes it on to its own
    // dependents when propagate is set and it does not answer REF_STOP.
    RefResult NotifyDependents(const Interval& changeInt, PartID partID, RefMessage message,
                               SClass_ID sclass = NOTIFY_ALL, BOOL propagate = TRUE, RefTargetHandle hTarg = nullptr);

    virtual RefTargetHandle Clone(RemapDir& remap) { return nullptr; }
    virtual void BaseClone(ReferenceTarget* from, ReferenceTarget* to, RemapDir& remap);

    // Called when a maker starts or stops referring to this object.
    virtual void RefAdded(RefMakerHandle) {}
    virtual void RefDeleted() {}
    // Whether the object deletes itself when its last dependent lets go.
    virtual BOOL AutoDelete() { return TRUE; }

    // Tells every dependent that this object goes away and clears their references.
    RefResult DeleteAllRefsToMe();
    void DeleteMe() override;

    // The dependents in the order they came, one entry per reference held on this object.
    class Dependents {
    public:
        class iterator {
        public:
            using iterator_category = std::forward_iterator_tag;
            using value_type = ReferenceMaker*;
            using difference_type = std::ptrdiff_t;
            using pointer = ReferenceMaker* const*;
            using reference = ReferenceMaker* const&;
            iterator(pointer at, pointer end) : at_(at), end_(end) { skip(); }
            reference operator*() const { return *at_; }
            iterator& operator++() {
                ++at_;
                skip();
                return *this;
            }
            iterator operator++(int) {
                iterator old = *this;
                ++*this;
                return old;
            }
            bool operator==(const iterator& o) const { return at_ == o.at_; }
            bool operator!=(const iterator& o) const { return at_ != o.at_; }

        private:
            void skip() {
                while (at_ != end_ && !*at_) ++at_; // a removed dependent's place
            }
            pointer at_, end_;
        };
        Dependents(const std::vector<ReferenceMaker*>& slots, size_t count) : slots_(slots), count_(count) {}
        iterator begin() const { return {slots_.data(), slots_.data() + slots_.size()}; }
        iterator end() const { return {slots_.data() + slots_.size(), slots_.data() + slots_.size()}; }
        bool empty() const { return count_ == 0; }
        size_t size() const { return count_; }
        ReferenceMaker* front() const { return *begin(); }

    private:
        const std::vector<ReferenceMaker*>& slots_;
        size_t count_;
    };

    int DoEnumDependents(DependentEnumProc* dep);
    int NumDependents() const { return static_cast<int>(dependents_.size() - holes_); }
    Dependents dependents() const { return Dependents(dependents_, dependents_.size() - holes_); }

private:
    friend class ReferenceMaker;
    struct DependentIndex;
    struct DependentIndexDelete {
        void operator()(DependentIndex* index) const;
    };
    void addDependent(ReferenceMaker* m);
    // Removes the maker's newest dependency on this object.
    void removeDependent(ReferenceMaker* m);
    bool hasDependent(ReferenceMaker* m) const;
    void clearDependents();
    void compactDependents();
    void maybeAutoDelete();
    // In order; a long list leaves removed entries empty (holes_ of them) until it compacts,
    // and index_ finds a maker's entries in it.
    std::vector<ReferenceMaker*> dependents_;
    std::unique_ptr<DependentIndex, DependentIndexDelete> index_;
    uint32_t holes_ = 0;
    bool deleting_ = false;
};

// Maps originals to their copies during Clone, so that shared targets stay shared.
typedef void (*PostPatchProc)(void*);

class RemapDir {
public:
    virtual ~RemapDir() = default;
    virtual RefTargetHandle FindMapping(RefTargetHandle from);
    virtual void AddEntry(RefTargetHandle hfrom, RefTargetHandle hto);
    // The copy of oldTarg: the one made already in this clone, else a new Clone of it.
    virtual RefTargetHandle CloneRef(RefTargetHandle oldTarg);
    template <class T>
    T* CloneRefT(T* oldTarg) {
        return static_cast<T*>(CloneRef(static_cast<RefTargetHandle>(oldTarg)));
    }
    // Sets *patchThis to the copy of oldTarg once Backpatch runs (or now when it exists).
    virtual void PatchPointer(RefTargetHandle* patchThis, RefTargetHandle oldTarg);
    virtual void Backpatch();
    virtual void Clear();
    virtual void DeleteThis() { delete this; }

private:
    std::vector<std::pair<RefTargetHandle, RefTargetHandle>> map_;
    std::vector<std::pair<RefTargetHandle*, RefTargetHandle>> patches_;
};

RemapDir* NewRemapDir(BOOL use_A_WORK2_flag = FALSE);
// Clones a target with a fresh RemapDir.
RefTargetHandle CloneRefHierarchy(RefTargetHandle rt);

// Sub-map interface of materials and maps.
constexpr int MAPSLOT_TEXTURE = 0;
constexpr int MAPSLOT_ENVIRON = 1;
constexpr int MAPSLOT_DISPLACEMENT = 2;
constexpr int MAPSLOT_BACKGROUND = 3;

class ISubMap {
public:
    virtual ~ISubMap() = default;
    virtual int NumSubTexmaps() { return 0; }
    virtual Texmap* GetSubTexmap(int) { return nullptr; }
    virtual int MapSlotType(int) { return MAPSLOT_TEXTURE; }
    virtual void SetSubTexmap(int, Texmap*) {}
    virtual int SubTexmapOn(int) { return 1; }
    virtual MSTR GetSubTexmapSlotName(int) { return MSTR(); }
    virtual MSTR GetSubTexmapTVName(int i) { return GetSubTexmapSlotName(i); }
    virtual BOOL SetDlgThing(ParamDlg*) { return FALSE; }
    virtual ReferenceTarget* GetRefTarget() = 0;
};

namespace host {

// Holds every object given to it until released (a scene loader's or builder's objects, so
// that a failure releases exactly what was made).
class ReferenceHolder : public ReferenceMaker {
public:
    ~ReferenceHolder() override { releaseAll({}); }
    // Lets go of every object: those in keep stay alive whatever holds them, the others are
    // deleted when nothing else refers to them.
    void releaseAll(const std::vector<ReferenceTarget*>& keep) {
        // Newest first: the reference system finds the newest holds fastest.
        for (int i = NumRefs(); i-- > 0;) {
            ReferenceTarget* t = refs_[size_t(i)];
            bool kept = false;
            for (ReferenceTarget* k : keep) {
                kept = kept || (k && k == t);
            }
            if (t) {
                ReplaceReference(i, nullptr, kept ? FALSE : TRUE);
            }
        }
    }
    int NumRefs() override { return static_cast<int>(refs_.size()); }
    RefTargetHandle GetReference(int i) override { return i >= 0 && i < NumRefs() ? refs_[size_t(i)] : nullptr; }
    void SetReference(int i, RefTargetHandle r) override {
        if (i >= 0 && i < NumRefs()) {
            refs_[size_t(i)] = r;
        }
    }
    void hold(ReferenceTarget* t) {
        refs_.push_back(nullptr);
        ReplaceReference(NumRefs() - 1, t);
    }

private:
    std::vector<RefTargetHandle> refs_;
};

} // namespace host
