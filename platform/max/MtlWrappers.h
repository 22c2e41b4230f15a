#pragma once
// Materials that render as another material: an XRef material, which refers to a material of
// another scene file, and a scripted material that extends a delegate material.
#include "NativeClass.h"

// A material referenced from another file: it renders as its source material.
class IXRefMaterial {
public:
    virtual ~IXRefMaterial();
    // The referenced material (null when unresolved). With resolveNested, a source that is
    // itself an XRef material is followed to the first material that is not one.
    virtual Mtl* GetSourceMaterial(bool resolveNested = false) = 0;
};

// A scripted material class that extends a material: it renders as its delegate.
class MSMtlXtnd : public Mtl {
public:
    ~MSMtlXtnd() override;
    // The extended material (null when the script made none).
    virtual Mtl* GetDelegate() = 0;
};

constexpr Class_ID XREF_MTL_CLASS_ID(0x5A7E0A11, 0x2C41D3E9);
constexpr Class_ID SCRIPTED_MTL_CLASS_ID(0x5A7E0A12, 0x19B0C7A5);

namespace host {

enum XRefMtlParam : ParamID { kXRefSource = 0 };
enum ScriptedMtlParam : ParamID { kDelegate = 0 };

// The source material, as loaded from its file, is held in the block.
class XRefMaterial : public NativeMtlBase<Mtl>, public IXRefMaterial {
public:
    XRefMaterial();
    Mtl* GetSourceMaterial(bool resolveNested = false) override;
    int NumSubMtls() override { return 1; }
    Mtl* GetSubMtl(int i) override { return subMtlSlot(i); }
    void SetSubMtl(int i, Mtl* m) override { setSubMtlSlot(i, m); }
    MSTR GetSubMtlSlotName(int i) override { return i == 0 ? L"Source" : L""; }
    Color GetDiffuse(int mtlNum = 0, BOOL backFace = FALSE) override;
};

class ScriptedMaterial : public NativeMtlBase<MSMtlXtnd> {
public:
    ScriptedMaterial();
    Mtl* GetDelegate() override { return pblock ? pblock->GetMtl(kDelegate) : nullptr; }
    int NumSubMtls() override { return 1; }
    Mtl* GetSubMtl(int i) override { return subMtlSlot(i); }
    void SetSubMtl(int i, Mtl* m) override { setSubMtlSlot(i, m); }
    MSTR GetSubMtlSlotName(int i) override { return i == 0 ? L"Delegate" : L""; }
    Color GetDiffuse(int mtlNum = 0, BOOL backFace = FALSE) override;
};

void registerMtlWrapperClasses();

} // namespace host
