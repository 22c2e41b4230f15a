#pragma once
// Materials and maps: the bases that material and map plug-ins derive from.
#include "Ref.h"

class MtlBase : public ReferenceTarget, public ISubMap {
public:
    ReferenceTarget* GetRefTarget() override { return this; }
    MSTR& GetName() { return name_; }
    void SetName(const MSTR& n) { name_ = n; }

protected:
    MSTR name_;
};

class Mtl : public MtlBase {
public:
    SClass_ID SuperClassID() override { return MATERIAL_CLASS_ID; }
    virtual int NumSubMtls() { return 0; }
    virtual Mtl* GetSubMtl(int) { return nullptr; }
    virtual void SetSubMtl(int, Mtl*) {}
    virtual MSTR GetSubMtlSlotName(int) { return MSTR(); }
};

class Texmap : public MtlBase {
public:
    SClass_ID SuperClassID() override { return TEXMAP_CLASS_ID; }
};
