#pragma once
// Modifiers and derived objects: an object with a stack of modifiers applied when evaluated.
#include <vector>

#include "Object.h"

typedef ULONG ChannelMask;
constexpr ChannelMask TOPO_CHANNEL = PART_TOPO;
constexpr ChannelMask GEOM_CHANNEL = PART_GEOM;
constexpr ChannelMask TEXMAP_CHANNEL = PART_TEXMAP;
constexpr ChannelMask MTL_CHANNEL = PART_MTL;
constexpr ChannelMask SELECT_CHANNEL = PART_SELECT;
constexpr ChannelMask SUBSEL_TYPE_CHANNEL = PART_SUBSEL_TYPE;
constexpr ChannelMask DISP_ATTRIB_CHANNEL = PART_DISPLAY;
constexpr ChannelMask VERTCOLOR_CHANNEL = PART_VERTCOLOR;
constexpr ChannelMask OBJ_CHANNELS = TOPO_CHANNEL | GEOM_CHANNEL | SELECT_CHANNEL | TEXMAP_CHANNEL | MTL_CHANNEL | SUBSEL_TYPE_CHANNEL | DISP_ATTRIB_CHANNEL | VERTCOLOR_CHANNEL;
constexpr ChannelMask ALL_CHANNELS = PART_ALL;

constexpr Class_ID defObjectClassID(0x0AF9, 0);
constexpr Class_ID derivObjClassID(0x00000002, 0);

// Per-application data of a modifier on one object.
class ModContext {
public:
    Matrix3* tm = nullptr;
    Box3* box = nullptr;
    void* localData = nullptr;
};

class Modifier : public ReferenceTarget {
public:
    SClass_ID SuperClassID() override { return OSM_CLASS_ID; }
    virtual void ModifyObject(TimeValue t, ModContext& mc, ObjectState* os, INode* node) = 0;
    virtual ChannelMask ChannelsUsed() { return OBJ_CHANNELS; }
    virtual ChannelMask ChannelsChanged() { return GEOM_CHANNEL; }
    virtual Class_ID InputType() { return defObjectClassID; }
    virtual Interval LocalValidity(TimeValue) { return FOREVER; }
    virtual int Display(TimeValue, INode*, ViewExp*, int, ModContext*) { return 0; }
    virtual void GetWorldBoundBox(TimeValue, INode*, ViewExp*, Box3& box, ModContext*) { box.Init(); }
    virtual BOOL IsEnabled() { return !TestAFlag(A_MOD_DISABLED); }
    virtual void DisableMod() { SetAFlag(A_MOD_DISABLED); }
    virtual void EnableMod() { ClearAFlag(A_MOD_DISABLED); }
};

// An object with modifiers: reference 0 is the object, references 1.. the modifiers, the
// first modifier being the top of the stack (applied last).
class IDerivedObject : public Object {
public:
    IDerivedObject() = default;
    ~IDerivedObject() override;
    SClass_ID SuperClassID() override { return GEN_DERIVOB_CLASS_ID; }
    Class_ID ClassID() override { return derivObjClassID; }
    void GetClassName(MSTR& s) override { s = L"Derived Object"; }

    virtual Object* GetObjRef() { return obj_; }
    virtual void ReferenceObject(Object* o) { ReplaceReference(0, o); }
    virtual int NumModifiers() { return static_cast<int>(mods_.size()); }
    virtual Modifier* GetModifier(int i) { return i >= 0 && i < NumModifiers() ? mods_[static_cast<size_t>(i)].mod : nullptr; }
    virtual ModContext* GetModContext(int i) { return i >= 0 && i < NumModifiers() ? &mods_[static_cast<size_t>(i)].mc : nullptr; }
    // Inserts the modifier at index before (0: on top).
    virtual void AddModifier(Modifier* mod, ModContext* mc = nullptr, int before = 0);
    virtual void DeleteModifier(int index = 0);

    // Applies every enabled modifier, bottom first, to a copy of the object.
    ObjectState Eval(TimeValue t) override;
    int CanConvertToType(Class_ID c) override { return obj_ ? obj_->CanConvertToType(c) : FALSE; }
    Object* ConvertToType(TimeValue t, Class_ID c) override;
    Interval ObjectValidity(TimeValue t) override;

    int NumRefs() override { return 1 + NumModifiers(); }
    RefTargetHandle GetReference(int i) override;
    void SetReference(int i, RefTargetHandle r) override;
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override;

    // The stack's size and each modifier's switch; the object and the modifiers are references.
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;
    // The files of the object and of the modifiers.
    void EnumAuxFiles(AssetEnumCallback& callback, DWORD flags) override;

    // Modifiers a stack holds at most (a loaded count beyond it is damage).
    static constexpr int kMaxModifiers = 1024;

private:
    struct Entry {
        Modifier* mod;
        ModContext mc;
    };
    Object* obj_ = nullptr;
    std::vector<Entry> mods_;
    Object* cache_ = nullptr; // evaluated copy, owned
    TimeValue cacheTime_ = TIME_NegInfinity;
    bool cacheValid_ = false;
    void dropCache();
};

IDerivedObject* CreateDerivedObject(Object* obj = nullptr);
