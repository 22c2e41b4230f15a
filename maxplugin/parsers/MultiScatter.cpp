// The scatter module's instances as records of the walk: each a copy of its source node's
// record with the instance's transform, colour and number.
#include "parsers/MultiScatter.h"

#include <ctime>
#include <map>
#include <string>

#include "ClassDesc.h"
#include "INode.h"
#include "InstancerInterfaces.h"
#include "Interface.h"
#include "PluginLoader.h"
#include "maxApi/RenderParams.h"
#include "base/Debug.h"
#include "parsers/SceneParser.h"
#include "parsers/SkipReport.h"

namespace Nuvela {

namespace {

// The four entry points of the scatter module. bound is true only when all of them were found, so
// callers test that one flag instead of each pointer.
struct Binding {
    multiscatter::CalculateFn calculateScatterProxy = nullptr;
    multiscatter::FreeFn freeScatterProxy = nullptr;
    multiscatter::CountFn getScatterProxyCount = nullptr;
    multiscatter::RecordsFn getScatterProxy = nullptr;
    bool bound = false;
};

Binding gBinding;

// Milliseconds of processor time since start.
std::string msSince(std::clock_t start) { return std::to_string((std::clock() - start) * 1000 / CLOCKS_PER_SEC); }

// Gives null when the module doesn't export the name; F must match the real signature, since the
// cast checks nothing.
template <class F>
F symbol(HINSTANCE module, const char* name) {
    return reinterpret_cast<F>(GetProcAddress(module, name));
}

} // namespace

// Clears the old binding first, so a failed attempt leaves the module unbound rather than half
// bound. The throwaway object only tests whether the scatter class can be created; the functions
// are then looked up in the plug-in module with the matching file name.
void bindMultiScatter() {
    gBinding = Binding();
    auto* probe = static_cast<Animatable*>(CreateInstance(GEOMOBJECT_CLASS_ID, MULTISCATTER_CLASS));
    if (!probe) return;
    probe->DeleteThis();
    Interface* ip = GetCOREInterface();
    if (!ip) return;
    DllDir& dir = ip->GetDllDir();
    for (int i = 0; i < dir.Count(); ++i) {
        DllDesc& desc = dir[i];
        if (!host::equalsNoCase(desc.GetFileName(), multiscatter::MODULE_FILE)) continue;
        HINSTANCE module = desc.GetHandle();
        Binding b;
        b.calculateScatterProxy = symbol<multiscatter::CalculateFn>(module, multiscatter::CALCULATE);
        b.freeScatterProxy = symbol<multiscatter::FreeFn>(module, multiscatter::FREE);
        b.getScatterProxyCount = symbol<multiscatter::CountFn>(module, multiscatter::COUNT);
        b.getScatterProxy = symbol<multiscatter::RecordsFn>(module, multiscatter::RECORDS);
        b.bound = b.calculateScatterProxy && b.freeScatterProxy && b.getScatterProxyCount && b.getScatterProxy;
        if (b.bound) gBinding = b;
        // The search ends at the first module with that file name, even if some of its functions
        // were missing.
        return;
    }
}

bool multiScatterBound() { return gBinding.bound; }

// The calculate call must come before the count and the records are read, and the records are
// valid only until the free call.
void SceneParser::translateMultiScatter(Stack<NodeRecord>& records) {
    if (!gBinding.bound) return;
    const TimeValue t = params_.time;
    const std::clock_t t0 = std::clock();
    gBinding.calculateScatterProxy(t);
    const int n = gBinding.getScatterProxyCount();
    const MultiScatterInstance* instances = gBinding.getScatterProxy();
    DEBUG_PRINT(String("Multiscatter initialization took: ") + String(msSince(t0).c_str()) + "ms.");
    // Everything is copied before the module releases its records, also on the way out.
    struct Release {
        ~Release() {
            const std::clock_t t1 = std::clock();
            gBinding.freeScatterProxy();
            DEBUG_PRINT(String("Multiscatter cleanup took: ") + String(msSince(t1).c_str()) + "ms.");
        }
    } release;
    if (!instances) return;
    // Guards against a negative count, which the loop below also ignores.
    if (n > 0) records.reserve(records.size() + n);
    // Each source node is turned into a record once: 1000 instances of 3 sources need 3 calls of
    // makeNodeRecord.
    std::map<INode*, NodeRecord> prototypes;
    int unusable = 0;
    for (int i = 0; i < n; ++i) {
        const MultiScatterInstance& e = instances[i];
        if (!e.source) continue;
        auto found = prototypes.find(e.source);
        if (found == prototypes.end()) {
            // The entry stays even when the source yields no object, so its other instances are
            // skipped without trying again.
            found = prototypes.emplace(e.source, NodeRecord()).first;
            makeNodeRecord(e.source, t, found->second);
        }
        if (!found->second.object) continue;
        // A copy, because the transform, colour and number set below belong to this instance alone
        // while the prototype serves the next ones.
        NodeRecord record = found->second;
        record.transform = AnimatedValue<AffineTm>(toAffineTm(e.tm));
        record.color[0] = e.color[0];
        record.color[1] = e.color[1];
        record.color[2] = e.color[2];
        record.instanceIndex = e.id;
        // Unusable transforms are counted rather than reported one by one, giving a single warning
        // after the loop.
        if (transformUsable(record.transform.value))
            records.push(record);
        else
            ++unusable;
    }
    if (unusable > 0)
        reportRenderWarning(L"MultiScatter: " + std::to_wstring(unusable) +
                            L" instances with a transform that is not finite or scales to nothing are left out");
}

} // namespace Nuvela
