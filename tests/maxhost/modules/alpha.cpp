// Test module "alpha": two classes, a parameter block with an accessor, every entry point.
#include "GlowLight.h"
#include "MaxHost.h"

// C linkage keeps the names unmangled and default visibility keeps them in the symbol table, so
// they can be looked up by name.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Filled in by DllMain on process attach. The descriptors read it at each call, so they may be
// constructed before it is set.
HINSTANCE gInstance = nullptr;

class GlowLightDesc : public ClassDesc2 {
public:
    int IsPublic() override { return TRUE; }
    // Differs from the constructor's default of 1, so a light made through the descriptor can be
    // told from one made directly.
    void* Create(BOOL) override { return new TestShared::GlowLight(2.5f); }
    const MCHAR* ClassName() override { return L"GlowLight"; }
    SClass_ID SuperClassID() override { return LIGHT_CLASS_ID; }
    Class_ID ClassID() override { return TestShared::kGlowLightClassID; }
    const MCHAR* Category() override { return L"Nuvela"; }
    HINSTANCE HInstance() override { return gInstance; }
};
GlowLightDesc gGlowDesc;

class AlphaMtlDesc;
// Declared early because the descriptor creates AlphaMtl objects while their constructor needs the
// descriptor.
AlphaMtlDesc& alphaDesc();

class AlphaMtl : public Mtl {
public:
    AlphaMtl();
    Class_ID ClassID() override { return Class_ID(0x51A70002, 0xBEEF); }
    void GetClassName(MSTR& s) override { s = L"AlphaMtl"; }
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int i) override { return i == 0 ? pblock : nullptr; }
    void SetReference(int i, RefTargetHandle r) override {
        if (i == 0) {
            // A null target or one of another type leaves pblock null.
            pblock = dynamic_cast<IParamBlock2*>(r);
        }
    }
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int) override { return pblock; }
    IParamBlock2* GetParamBlockByID(short) override { return pblock; }
    IParamBlock2* pblock = nullptr;
};

class AlphaMtlDesc : public ClassDesc2 {
public:
    int IsPublic() override { return TRUE; }
    void* Create(BOOL) override { return new AlphaMtl(); }
    const MCHAR* ClassName() override { return L"AlphaMtl"; }
    SClass_ID SuperClassID() override { return MATERIAL_CLASS_ID; }
    Class_ID ClassID() override { return Class_ID(0x51A70002, 0xBEEF); }
    const MCHAR* Category() override { return L"Nuvela"; }
    HINSTANCE HInstance() override { return gInstance; }
};

// The local static is built on first use, so the block descriptor below gets a finished object
// when its initialiser asks for it.
AlphaMtlDesc& alphaDesc() {
    static AlphaMtlDesc d;
    return d;
}

ParamBlockDesc2 gAlphaPb(0, L"AlphaMtlPb", 100, &alphaDesc(), P_AUTO_CONSTRUCT | P_AUTO_UI, 0, 0);

// The null initialiser of pblock runs before this body, so it does not wipe the block that is made
// here.
AlphaMtl::AlphaMtl() { alphaDesc().MakeAutoParamBlocks(this); }

// gInit has to stay below gAlphaPb: globals in one source file are constructed in order of
// definition, and the parameters need a finished block.
struct Init {
    Init() {
        gAlphaPb.AddParam(1, L"multiplier", TYPE_FLOAT, P_ANIMATABLE, 101).Default(1.5f).Range(0.0, 10.0);
        gAlphaPb.AddParam(2, L"color", TYPE_RGBA, P_ANIMATABLE, 102).Default(Color(0.5f, 0.5f, 0.5f));
    }
} gInit;

} // namespace

EXPORT BOOL DllMain(HINSTANCE h, ULONG reason, void*) {
    if (reason == DLL_PROCESS_ATTACH) {
        gInstance = h;
        DisableThreadLibraryCalls(h);
    }
    return TRUE;
}
EXPORT const TCHAR* LibDescription() { return L"Alpha test module"; }
EXPORT int LibNumberClasses() { return 2; }
// The cast gives both branches a common pointer type. Valid indices are 0 and 1, in step with
// LibNumberClasses.
EXPORT ClassDesc* LibClassDesc(int i) { return i == 0 ? static_cast<ClassDesc*>(&gGlowDesc) : i == 1 ? &alphaDesc() : nullptr; }
EXPORT ULONG LibVersion() { return Get3DSMAXVersion(); }
EXPORT int LibInitialize() {
    // Needs the handle stored by DllMain. The IDs 100 and 101 are those given to the block and to
    // its first parameter.
    host::setString(gInstance, 100, L"Alpha block");
    host::setString(gInstance, 101, L"Multiplier");
    host::log(host::LogLevel::Info, L"alpha initialize");
    return TRUE;
}
EXPORT int LibShutdown() {
    host::log(host::LogLevel::Info, L"alpha shutdown");
    return TRUE;
}
EXPORT ULONG CanAutoDefer() { return 0; }
