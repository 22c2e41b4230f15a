/*
 * Registers a material with four sub-material slots kept in one parameter block. The SLOTS table
 * drives the block's parameters, the slot names and the rollout's buttons, so slot i, parameter
 * baseMtl + i and table row i must describe the same thing. Colour queries go to the material in
 * slot 0, while Update visits the filled slots and then the block itself.
 */
#include "RaySwitchMtl/RaySwitchMtl.h"

#include "ClassIdTable.h"
#include "RaySwitchMtl/RaySwitchMtlPb.h"
#include "rollouts/RolloutTable.h"

namespace Nuvela {

namespace {

using namespace RaySwitchMtlPb;

constexpr int DIALOG = 5932;

PluginClassDesc<RaySwitchMtl> gRaySwitchMtlCd(L"NuvelaRaySwitchMtl", MATERIAL_CLASS_ID, ClassIdTable::RaySwitchMtl, L"Nuvela");

struct Slot {
    ParamID id;
    const wchar_t* name;
    const wchar_t* slotName;
    const wchar_t* localName;
    int button;
};

// Rows stand in id order, because GetSubMtl and SetSubMtl compute the id as baseMtl + i and do not
// look it up here. Swapping two rows would put names on the wrong materials.
constexpr Slot SLOTS[SLOT_COUNT] = {
    {baseMtl, L"baseMtl", L"Base/GI", L"Base mtl", 5522},
    {reflectMtl, L"reflectMtl", L"Reflect", L"Reflect override mtl", 5526},
    {refractMtl, L"refractMtl", L"Refract", L"Refract override mtl", 5528},
    {directMtl, L"directMtl", L"Direct", L"Direct override mtl", 5524},
};

void buildBlock(ParamBlockDesc2& pb) {
    pb.AddRollout(0, DIALOG, L"Nuvela ray switcher mtl");
    for (int i = 0; i < SLOT_COUNT; ++i) {
        pb.AddParam(SLOTS[i].id, SLOTS[i].name, TYPE_MTL, 0, 0).SubMtlNo(i).MtlButton(SLOTS[i].button).LocalName(SLOTS[i].localName);
    }
}

ParamBlockDesc2 gRaySwitchMtlPbDesc(0, L"RaySwitchMtlPb", 0, &gRaySwitchMtlCd, P_AUTO_CONSTRUCT | P_AUTO_UI, 0, 0);
// The constant exists to run buildBlock during static initialization. It must stay below the
// descriptor, since objects of one source file are initialized in the order of their definitions.
const bool gRaySwitchMtlPbBuilt = (buildBlock(gRaySwitchMtlPbDesc), true);

} // namespace

ClassDescCommon& raySwitchMtlClassDesc() { return gRaySwitchMtlCd; }

::Mtl* RaySwitchMtl::GetSubMtl(int i) {
    return pblock && i >= 0 && i < SLOT_COUNT ? pblock->GetMtl(static_cast<ParamID>(baseMtl + i), 0) : nullptr;
}

void RaySwitchMtl::SetSubMtl(int i, ::Mtl* m) {
    if (!pblock || i < 0 || i >= SLOT_COUNT) {
        return;
    }
    pblock->SetValue(static_cast<ParamID>(baseMtl + i), 0, m);
    // Makes an open rollout show the new material on its button.
    gRaySwitchMtlCd.InvalidateUI(pblock->GetDesc());
}

MSTR RaySwitchMtl::GetSubMtlSlotName(int i) { return i >= 0 && i < SLOT_COUNT ? MSTR(SLOTS[i].slotName) : MSTR(); }

// Asks the material in slot 0 and answers black when that slot is empty; the seven queries below
// work alike, with 0 for the scalar ones.
Color RaySwitchMtl::GetAmbient(int n, BOOL b) { return base() ? base()->GetAmbient(n, b) : Color(0.f, 0.f, 0.f); }
Color RaySwitchMtl::GetDiffuse(int n, BOOL b) { return base() ? base()->GetDiffuse(n, b) : Color(0.f, 0.f, 0.f); }
Color RaySwitchMtl::GetSpecular(int n, BOOL b) { return base() ? base()->GetSpecular(n, b) : Color(0.f, 0.f, 0.f); }
float RaySwitchMtl::GetShininess(int n, BOOL b) { return base() ? base()->GetShininess(n, b) : 0.f; }
float RaySwitchMtl::GetShinStr(int n, BOOL b) { return base() ? base()->GetShinStr(n, b) : 0.f; }
float RaySwitchMtl::GetXParency(int n, BOOL b) { return base() ? base()->GetXParency(n, b) : 0.f; }
float RaySwitchMtl::GetSelfIllum(int n, BOOL b) { return base() ? base()->GetSelfIllum(n, b) : 0.f; }
Color RaySwitchMtl::GetSelfIllumColor(int n, BOOL b) { return base() ? base()->GetSelfIllumColor(n, b) : Color(0.f, 0.f, 0.f); }

void RaySwitchMtl::Update(TimeValue t, Interval& valid) {
    for (int i = 0; i < SLOT_COUNT; ++i) {
        if (::Mtl* m = GetSubMtl(i)) {
            m->Update(t, valid);
        }
    }
    // The block's own validity is needed too: an animated parameter would otherwise not shorten
    // the interval.
    if (pblock) {
        pblock->GetValidity(t, valid);
    }
}

void registerRaySwitchMtlDialogs(HINSTANCE module) {
    // Each label is a static of its own id.
    const wchar_t* const labels[SLOT_COUNT] = {L"Global illumination:", L"Reflection:", L"Refraction:", L"Directly visible:"};
    RolloutTable table {215, 60, {}};
    // The button ids come from the same table as the block's MtlButton ids, so each row drives its
    // own slot; the labels take ids 1001 to 1004.
    for (int i = 0; i < SLOT_COUNT; ++i) table.cells.push_back(field(labels[i], {{SLOTS[i].button, host::ControlKind::Window, L""}}, 1001 + i));
    registerRollouts(module, gRaySwitchMtlPbDesc, L"Rayswitchermtlpb", {{0, table}});
}

} // namespace Nuvela
