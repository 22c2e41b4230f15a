// Stand-in of the scatter module that publishes its instances through plain functions: one
// geometry class and the four functions, answering the instances a test hands it. Built with
// STANDIN_WITHOUT_FREE it lacks the release function.
#include <vector>

#include "InstancerInterfaces.h"
#include "MaxHost.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

HINSTANCE gInstance = nullptr;
std::vector<MultiScatterInstance> gInstances;
// Calls of calculate, count, records and free, and the time calculate saw last.
int gCalls[4] = {0, 0, 0, 0};
TimeValue gTime = 0;
bool gReleased = true;

class StandInObject : public GeomObject {
public:
    Class_ID ClassID() override { return Class_ID(0x22C14099, 0x358A09FE); }
    void GetClassName(MSTR& s) override { s = L"ScatterStandIn"; }
};

class StandInDesc : public ClassDesc2 {
public:
    int IsPublic() override { return TRUE; }
    void* Create(BOOL) override { return new StandInObject(); }
    const MCHAR* ClassName() override { return L"ScatterStandIn"; }
    SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
    Class_ID ClassID() override { return Class_ID(0x22C14099, 0x358A09FE); }
    const MCHAR* Category() override { return L"Test"; }
    HINSTANCE HInstance() override { return gInstance; }
};
StandInDesc gDesc;

} // namespace

EXPORT BOOL DllMain(HINSTANCE h, ULONG reason, void*) {
    if (reason == DLL_PROCESS_ATTACH) gInstance = h;
    return TRUE;
}
EXPORT const TCHAR* LibDescription() { return L"Scatter stand-in"; }
EXPORT int LibNumberClasses() { return 1; }
EXPORT ClassDesc* LibClassDesc(int i) { return i == 0 ? &gDesc : nullptr; }
EXPORT ULONG LibVersion() { return Get3DSMAXVersion(); }
EXPORT int LibInitialize() { return TRUE; }
EXPORT int LibShutdown() { return TRUE; }
EXPORT ULONG CanAutoDefer() { return 0; }

EXPORT void calculateScatterProxy(TimeValue t) {
    ++gCalls[0];
    gTime = t;
    gReleased = false;
}
EXPORT int getScatterProxyCount() {
    ++gCalls[1];
    return static_cast<int>(gInstances.size());
}
EXPORT MultiScatterInstance* getScatterProxy() {
    ++gCalls[2];
    return gInstances.data();
}
#ifndef STANDIN_WITHOUT_FREE
EXPORT void freeScatterProxy() {
    ++gCalls[3];
    gReleased = true;
}
#endif

// Test controls.
EXPORT void standInSetInstances(const MultiScatterInstance* instances, int count) {
    gInstances.assign(instances, instances + count);
}
EXPORT const int* standInCalls() { return gCalls; }
EXPORT TimeValue standInTime() { return gTime; }
EXPORT bool standInReleased() { return gReleased; }
