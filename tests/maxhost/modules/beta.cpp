// Test module "beta": reads the alpha module's GlowLight through the shared header, and
// publishes a static interface.
#include "GlowLight.h"
#include "MaxHost.h"

// Unmangled and visible, so that each entry point can be found by its plain name.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

class BetaHelper : public ReferenceTarget {
public:
    Class_ID ClassID() override { return Class_ID(0x5BE7A001, 1); }
    SClass_ID SuperClassID() override { return REF_TARGET_CLASS_ID; }
};

class BetaHelperDesc : public ClassDesc2 {
public:
    int IsPublic() override { return FALSE; }
    void* Create(BOOL) override { return new BetaHelper(); }
    const MCHAR* ClassName() override { return L"BetaHelper"; }
    SClass_ID SuperClassID() override { return REF_TARGET_CLASS_ID; }
    Class_ID ClassID() override { return Class_ID(0x5BE7A001, 1); }
    const MCHAR* Category() override { return L""; }
};
// Defined above gOps, whose constructor takes its address, so it is constructed first.
BetaHelperDesc gHelperDesc;

constexpr Interface_ID kBetaOps(0x5BE7A0F0, 0x00000001);

// Publishes functions by number: the IDs given to AppendFunction are the ones _dispatch_fn
// switches on, so both must change together. ID 2 has no case and ends in the default branch.
class BetaOps : public FPStaticInterface {
public:
    BetaOps() : FPStaticInterface(kBetaOps, L"BetaOps", 0, &gHelperDesc, 0) {
        AppendFunction(0, L"glow", 0, TYPE_FLOAT, {{L"light", 0, TYPE_REFTARG}});
        AppendFunction(1, L"add", 0, TYPE_INT, {{L"a", 0, TYPE_INT}, {L"b", 0, TYPE_INT}});
        AppendFunction(2, L"internalOnly", 0, TYPE_INT);
    }

protected:
    // Reads its arguments by position without looking at the count, so a caller must pass one
    // reference for 0 and two integers for 1.
    FPStatus _dispatch_fn(FunctionID fid, TimeValue, FPValue& result, FPParams* p) override {
        switch (fid) {
        case 0: {
            // The cast across modules: GlowLight objects are made by alpha.
            auto* light = dynamic_cast<TestShared::GlowLight*>(p->params[0].r);
            // A null reference or an object of another class gives -1 instead of an error status.
            // A light made by alpha's descriptor and left unchanged gives 2.5.
            result.LoadFloat(light ? light->brightness() : -1.0f);
            return FPS_OK;
        }
        case 1:
            result.LoadInt(p->params[0].i + p->params[1].i);
            return FPS_OK;
        default:
            return FPS_NO_SUCH_FUNCTION;
        }
    }
};
BetaOps gOps;

} // namespace

EXPORT const TCHAR* LibDescription() { return L"Beta test module"; }
EXPORT int LibNumberClasses() { return 1; }
// Index 0 is the only valid one, matching the count above.
EXPORT ClassDesc* LibClassDesc(int i) { return i == 0 ? &gHelperDesc : nullptr; }
EXPORT ULONG LibVersion() { return Get3DSMAXVersion(); }
EXPORT int LibInitialize() { return TRUE; }
EXPORT int LibShutdown() {
    host::log(host::LogLevel::Info, L"beta shutdown");
    return TRUE;
}
EXPORT ULONG CanAutoDefer() { return 0; }
