#pragma once
// A stand-in for the utility module's main material (its class id and a block with its
// parameter ids and defaults), a map of any class id with a fixed answer, and clean-up of the
// core materials and records the factory makes.
#include <set>

#include "MaxHost.h"
#include "Mtl/MtlPb.h"
#include "scene/materials/MaterialRecords.h"
#include "scene/materials/Material.h"

namespace mtltest {

// A material of the main material's class id carrying a block with its parameters.
class MainMtlStandIn : public Mtl {
public:
    MainMtlStandIn();
    Class_ID ClassID() override { return Class_ID(Nuvela::MTL_CLASS_ID_A, Nuvela::MTL_CLASS_ID_B); }
    void GetClassName(MSTR& s) override { s = L"NuvelaMtl"; }
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int i) override { return i == 0 ? pblock : nullptr; }
    void SetReference(int i, RefTargetHandle r) override {
        if (i == 0) pblock = dynamic_cast<IParamBlock2*>(r);
    }
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int) override { return pblock; }
    IParamBlock2* GetParamBlockByID(short id) override { return id == 0 ? pblock : nullptr; }
    int NumSubTexmaps() override { return 18; }
    Texmap* GetSubTexmap(int i) override;
    void SetSubTexmap(int i, Texmap* m) override;

    IParamBlock2* pblock = nullptr;
};

// A material with the main material's class id but no parameter block.
class BlocklessMainMtl : public Mtl {
public:
    Class_ID ClassID() override { return Class_ID(Nuvela::MTL_CLASS_ID_A, Nuvela::MTL_CLASS_ID_B); }
    void GetClassName(MSTR& s) override { s = L"NuvelaMtl"; }
};

// Answers one colour everywhere, under whatever class id it is given.
class ConstantMap : public Texmap {
public:
    ConstantMap(Class_ID id, AColor c) : colour(c), id_(id) {}
    Class_ID ClassID() override { return id_; }
    void GetClassName(MSTR& s) override { s = L"ConstantMap"; }
    AColor EvalColor(ShadeContext&) override { return colour; }
    AColor colour;

private:
    Class_ID id_;
};

// Deletes a core material with every map it reaches.
void destroyMaterial(Nuvela::IMaterial* material);
// Deletes the maps of a record's channels.
void releaseMaps(Nuvela::NativeMtlData& data);

} // namespace mtltest
