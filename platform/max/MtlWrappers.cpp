/*
 * Two materials that take their diffuse colour from another material, held in their parameter
 * block, and the descriptors that create them. Each descriptor is built on first use and lists the
 * held material as both a block parameter and a sub-material slot, so slot access and direct block
 * reads reach the same reference.
 */
#include "MtlWrappers.h"

IXRefMaterial::~IXRefMaterial() = default;
MSMtlXtnd::~MSMtlXtnd() = default;

namespace host {

namespace {

NativeClassDesc& xrefDesc() {
    // Never freed, because each object made from it keeps a reference to it.
    static auto* d = [] {
        auto* cd = new NativeClassDesc(L"XRef_Material", MATERIAL_CLASS_ID, XREF_MTL_CLASS_ID, L"Standard",
                                       [] { return static_cast<Animatable*>(new XRefMaterial()); });
        ParamBlockDesc2& pb = cd->block();
        pb.AddParam(kXRefSource, L"sourceMaterial", TYPE_MTL, 0, 0).SubMtlNo(0);
        // The id must match the parameter added above, since subMtlSlot reads the block through
        // it.
        cd->mtls.push_back({kXRefSource, L"sourceMaterial"});
        return cd;
    }();
    return *d;
}

NativeClassDesc& scriptedDesc() {
    static auto* d = [] {
        auto* cd = new NativeClassDesc(L"ScriptedMaterial", MATERIAL_CLASS_ID, SCRIPTED_MTL_CLASS_ID, L"Scripted",
                                       [] { return static_cast<Animatable*>(new ScriptedMaterial()); });
        ParamBlockDesc2& pb = cd->block();
        pb.AddParam(kDelegate, L"delegate", TYPE_MTL, 0, 0).SubMtlNo(0);
        cd->mtls.push_back({kDelegate, L"delegate"});
        return cd;
    }();
    return *d;
}

// Without a material, gives the same mid grey as Mtl::GetDiffuse.
Color diffuseOf(Mtl* m, int mtlNum, BOOL backFace) { return m ? m->GetDiffuse(mtlNum, backFace) : Color(0.5f, 0.5f, 0.5f); }

} // namespace

XRefMaterial::XRefMaterial() : NativeMtlBase<Mtl>(xrefDesc()) {}

Mtl* XRefMaterial::GetSourceMaterial(bool resolveNested) {
    Mtl* source = pblock ? pblock->GetMtl(kXRefSource) : nullptr;
    // References never form a loop, so the chain ends.
    while (resolveNested && source) {
        // IXRefMaterial does not derive from Mtl, so this needs a run-time cross-cast.
        auto* nested = dynamic_cast<IXRefMaterial*>(source);
        if (!nested) break;
        // Moves one link per pass: from XRef A to XRef B to plain C, it returns C, or null if B is
        // empty.
        source = nested->GetSourceMaterial(false);
    }
    return source;
}

Color XRefMaterial::GetDiffuse(int mtlNum, BOOL backFace) { return diffuseOf(GetSourceMaterial(true), mtlNum, backFace); }

ScriptedMaterial::ScriptedMaterial() : NativeMtlBase<MSMtlXtnd>(scriptedDesc()) {}

Color ScriptedMaterial::GetDiffuse(int mtlNum, BOOL backFace) { return diffuseOf(GetDelegate(), mtlNum, backFace); }

void registerMtlWrapperClasses() {
    for (NativeClassDesc* d : {&xrefDesc(), &scriptedDesc()}) classDirectory().add(d);
}

} // namespace host
