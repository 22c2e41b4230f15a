// Test module "recorder": the recording renderer, registered like a renderer plug-in.
#include "MaxHost.h"
#include "RecordingRenderer.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Each Create call gives a new renderer, so calls recorded by one instance do not mix with those
// of another.
class RecordingRendererDesc : public ClassDesc2 {
public:
    int IsPublic() override { return TRUE; }
    void* Create(BOOL) override { return new TestShared::RecordingRenderer(); }
    const MCHAR* ClassName() override { return L"RecordingRenderer"; }
    SClass_ID SuperClassID() override { return RENDERER_CLASS_ID; }
    // The constant comes from the shared header, where the renderer's own ClassID returns it too.
    Class_ID ClassID() override { return TestShared::kRecordingRendererClassID; }
    const MCHAR* Category() override { return L"Test"; }
};
RecordingRendererDesc gDesc;

} // namespace

EXPORT const TCHAR* LibDescription() { return L"Recording renderer test module"; }
EXPORT int LibNumberClasses() { return 1; }
// Must cover every index below LibNumberClasses, which here is just 0.
EXPORT ClassDesc* LibClassDesc(int i) { return i == 0 ? &gDesc : nullptr; }
EXPORT ULONG LibVersion() { return Get3DSMAXVersion(); }
EXPORT int LibInitialize() { return TRUE; }
EXPORT int LibShutdown() { return TRUE; }
EXPORT ULONG CanAutoDefer() { return 0; }
