#include "scene/geometry/embree/EmbreeScene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <oneapi/tbb/global_control.h>

#include "api/Logger.h"
#include "api/Settings.h"
#include "base/Debug.h"
#include "base/Exception.h"
#include "settings/SettingIds.h"
#include "scene/Scene.h"
#include "scene/SceneInstance.h"
#include "scene/ShadeContext.h"
#include "scene/geometry/embree/EmbreeQuery.h"
#include "scene/primitives/Triangle.h"
#include "win/Thread.h"

namespace Nuvela {

namespace {

void topBounds(const RTCBoundsFunctionArguments* args) {
    const auto& top = *static_cast<const EmbreeSceneAcc::TopLevel*>(args->geometryUserPtr);
    Box box = top.elements[args->primID]->getBounds(top.t0, top.t1);
    // An element that can never be hit still needs a valid box.
    if (box.isEmpty()) box = Box::point(Pos::ZERO);
    RTCBounds& b = *args->bounds_o;
    b.lower_x = box.min.x;
    b.lower_y = box.min.y;
    b.lower_z = box.min.z;
    b.upper_x = box.max.x;
    b.upper_y = box.max.y;
    b.upper_z = box.max.z;
}

void topIntersect(const RTCIntersectFunctionNArguments* args) {
    const auto& top = *static_cast<const EmbreeSceneAcc::TopLevel*>(args->geometryUserPtr);
    auto& qc = *reinterpret_cast<EmbreeQueryContext*>(args->context);
    for (unsigned i = 0; i < args->N; ++i) {
        if (!args->valid[i]) continue;
        if (!top.elements[args->primID]->intersect(*qc.ctx, *qc.hits)) continue;
        RTCRayN_tfar(RTCRayHitN_RayN(args->rayhit, args->N), args->N, i) = qc.ctx->tmax;
        RTCHitN* hit = RTCRayHitN_HitN(args->rayhit, args->N);
        RTCHitN_geomID(hit, args->N, i) = args->geomID;
        RTCHitN_primID(hit, args->N, i) = args->primID;
    }
}

void topOccluded(const RTCOccludedFunctionNArguments* args) {
    const auto& top = *static_cast<const EmbreeSceneAcc::TopLevel*>(args->geometryUserPtr);
    auto& qc = *reinterpret_cast<EmbreeQueryContext*>(args->context);
    for (unsigned i = 0; i < args->N; ++i) {
        if (!args->valid[i]) continue;
        if (top.elements[args->primID]->intersect(*qc.ctx, *qc.hits))
            RTCRayN_tfar(args->ray, args->N, i) = -std::numeric_limits<float>::infinity();
    }
}

} // namespace

namespace {

std::mutex processDeviceLock;
RTCDevice processDevice = nullptr;
// Embree builds on TBB's worker threads. Without a handle TBB lets them go on their own when
// the last thread that used them ends, and they may still run TBB's code when the last module
// using these libraries is unloaded. The handle keeps them until releaseEmbreeDevice joins them.
oneapi::tbb::task_scheduler_handle builderWorkers; // guarded by processDeviceLock
// Address space a builder thread takes beside its stack.
constexpr std::size_t BUILDER_THREAD_EXTRA_BYTES = std::size_t(2) << 20;
constexpr std::size_t DEFAULT_STACK_BYTES = std::size_t(8) << 20;

// A device starts all its builder threads at once: TBB ends the process when it cannot start a
// thread on one of its own threads, so none is left to start in a build, when the scene holds
// the memory. Under an address-space limit (ulimit -v) their stacks take at most an eighth of
// it: one thread (the caller's) builds alone when the limit holds no more.
std::string deviceConfig() {
    std::size_t threads = std::max(1u, Win::logicalProcessorCount());
    rlimit space {}, stack {};
    if (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY) {
        std::size_t perThread = DEFAULT_STACK_BYTES;
        if (getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY && stack.rlim_cur > 0)
            perThread = static_cast<std::size_t>(stack.rlim_cur);
        perThread += BUILDER_THREAD_EXTRA_BYTES;
        threads = std::clamp<std::size_t>(static_cast<std::size_t>(space.rlim_cur) / 8 / perThread, 1, threads);
    }
    return "threads=" + std::to_string(threads) + ",start_threads=1";
}

// A reference to the process's device, or a new device when none was started.
RTCDevice sharedDevice() {
    std::lock_guard<std::mutex> guard(processDeviceLock);
    if (!processDevice) return rtcNewDevice(deviceConfig().c_str());
    rtcRetainDevice(processDevice);
    return processDevice;
}

// Item lists: list 0 holds every placement of the flattened groups; each shared group has a
// list of its own with the single item (group, instance 0).
void itemLists(Scene& scene, std::int64_t minSize, std::vector<EmbreeItemList>& lists,
               std::vector<bool>& sharedList) {
    lists.resize(1);
    sharedList.assign(1, false);
    for (GeometryGroup* group : scene.groupList()) {
        int v = group->getInstanceCount();
        if (v == 0) continue;
        std::int64_t copies = static_cast<std::int64_t>(v - 1) * group->getPrimitiveCount();
        bool moving = false;
        for (const SceneInstance* instance : group->instances) moving = moving || instance->hasKeys();
        if (minSize < copies || moving) {
            lists.emplace_back();
            sharedList.push_back(true);
            EmbreeItem item;
            item.group = group;
            lists.back().push(item);
        } else {
            for (int j = 0; j < v; ++j) {
                EmbreeItem item;
                item.group = group;
                item.instanceIndex = j;
                lists[0].push(item);
            }
        }
    }
}

// An owning tree and the views of its other instances, all placed in the elements.
void addTree(EmbreeSceneAcc& target, std::unique_ptr<EmbreeTree> owner, int trees) {
    if (trees <= 1) {
        target.elements.push(owner.get());
        owner.release();
        return;
    }
    auto views = std::make_unique<EmbreeTreeViews>(*owner, trees);
    views->firstElement = target.elements.size() + 1;
    // Nothing throws once the views are held and the elements have room for all.
    target.elements.reserve(target.elements.size() + trees);
    target.views.push_back(std::move(views));
    EmbreeTreeViews& block = *target.views.back();
    target.elements.push(owner.release());
    for (int j = 0; j < block.size(); ++j) target.elements.push(block.view(j));
}

// The elements of the item lists: their triangle trees (one per instance of a shared group) and
// standalone primitives. Returns the instance motion segments of the shared groups.
std::int32_t buildTrees(RTCDevice device, EmbreeBuildNames& names, EmbreeSceneAcc& target,
                        std::vector<EmbreeItemList>& lists, const std::vector<bool>& sharedList) {
    std::int32_t instanceSegments = 0;
    for (std::size_t l = 0; l < lists.size(); ++l) {
        EmbreeItemList& list = lists[l];
        bool shared = sharedList[l];
        bool anyStatic = false, anyAnimated = false;
        for (EmbreeItem& item : list) {
            GeometryGroup& group = *item.group;
            for (int i = 0; i < group.primitives.size(); ++i) {
                Abstract::Primitive* p = group.primitives[i];
                if (dynamic_cast<Triangle*>(p)) {
                    item.staticTriangles.push(i);
                } else if (auto* animated = dynamic_cast<AnimatedTriangle*>(p)) {
                    item.animatedTriangles.push(i);
                    int keys = animated->vertexIndices.keyCount();
                    names.motionSegments = keys > 1 ? keys - 1 : 0;
                } else if (shared) {
                    for (SceneInstance* instance : group.instances) {
                        target.elements.push(new EmbreeStandalonePrimitive(group, *p, *instance));
                        target.standalone.push_back(static_cast<EmbreeStandalonePrimitive*>(target.elements.last()));
                    }
                } else {
                    target.elements.push(new EmbreeStandalonePrimitive(group, *p, *group.instances[item.instanceIndex]));
                    target.standalone.push_back(static_cast<EmbreeStandalonePrimitive*>(target.elements.last()));
                }
            }
            anyStatic = anyStatic || !item.staticTriangles.empty();
            anyAnimated = anyAnimated || !item.animatedTriangles.empty();
        }
        int trees = 1;
        if (shared) {
            const GeometryGroup& group = *list[0].group;
            for (const SceneInstance* instance : group.instances) {
                if (instance->hasKeys()) {
                    instanceSegments = instance->inverseKeys.keyCount() - 1;
                    break;
                }
            }
            trees = group.getInstanceCount();
        }
        if (anyStatic) addTree(target, std::make_unique<EmbreeStaticTree>(device, names, list, target.lineage), trees);
        if (anyAnimated) addTree(target, std::make_unique<EmbreeDynamicTree>(device, names, list), trees);
    }
    return instanceSegments;
}

// One top-level user geometry per instance motion segment, one primitive per element.
void buildTopLevel(RTCDevice device, EmbreeSceneAcc& target, int n) {
    target.topLevelData.resize(n);
    for (int j = 0; j < n; ++j) {
        EmbreeSceneAcc::TopLevel& data = target.topLevelData[j];
        data.elements = target.elements.data();
        data.t0 = static_cast<float>(j) / static_cast<float>(n);
        data.t1 = static_cast<float>(j + 1) / static_cast<float>(n);
        RTCScene scene = rtcNewScene(device);
        if (!scene) failDevice(device, "top-level scene creation");
        target.topLevel.push(scene);
        rtcSetSceneBuildQuality(scene, RTC_BUILD_QUALITY_MEDIUM);
        RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_USER);
        if (!geometry) failDevice(device, "top-level geometry creation");
        rtcSetGeometryUserPrimitiveCount(geometry, static_cast<unsigned>(target.elements.size()));
        rtcSetGeometryUserData(geometry, &data);
        rtcSetGeometryBoundsFunction(geometry, topBounds, nullptr);
        rtcSetGeometryIntersectFunction(geometry, topIntersect);
        rtcSetGeometryOccludedFunction(geometry, topOccluded);
        rtcCommitGeometry(geometry);
        rtcAttachGeometry(scene, geometry);
        rtcReleaseGeometry(geometry);
        rtcCommitScene(scene);
        checkDevice(device, "top-level build");
    }
}

} // namespace

void startEmbreeDevice() {
    std::lock_guard<std::mutex> guard(processDeviceLock);
    if (processDevice) return;
    if (!builderWorkers) builderWorkers = oneapi::tbb::task_scheduler_handle{oneapi::tbb::attach{}};
    processDevice = rtcNewDevice(deviceConfig().c_str());
    if (!processDevice) throw Exception("Embree: device creation failed", Exception::CODE_STOP);
}

bool isProcessEmbreeDevice(RTCDevice device) {
    std::lock_guard<std::mutex> guard(processDeviceLock);
    return device && device == processDevice;
}

void releaseEmbreeDevice() {
    EmbreeKeptScenes::releaseAll();
    std::lock_guard<std::mutex> guard(processDeviceLock);
    if (processDevice) rtcReleaseDevice(processDevice);
    processDevice = nullptr;
    // The builder's workers end and are joined here; a later device starts new ones.
    if (builderWorkers && !oneapi::tbb::finalize(builderWorkers, std::nothrow))
        std::fprintf(stderr, "Nuvela: the acceleration builder's worker threads could not be ended (a structure "
                             "is still being built)\n");
}

EmbreeSceneAcc::~EmbreeSceneAcc() {
    clear();
    if (device_) rtcReleaseDevice(device_);
}

void EmbreeSceneAcc::clear() {
    for (RTCScene scene : topLevel) rtcReleaseScene(scene);
    topLevel.resize(0);
    topLevelData.resize(0);
    // Each block of views is one run of the elements, in the order of the blocks.
    std::size_t block = 0;
    for (int i = 0; i < elements.size();) {
        if (block < views.size() && i == views[block]->firstElement) {
            i += views[block++]->size();
            continue;
        }
        delete elements[i++];
    }
    elements.resize(0);
    views.clear();
    standalone.clear();
    instanceSegments = 0;
}

String EmbreeSceneAcc::createdText(int elementCount) {
    return String("EMBREE: Created ") + Str::fromInt(elementCount) + " elements";
}

void EmbreeSceneAcc::build(const GeometryContext& context, EmbreeSceneAcc& target) {
    const Abstract::Settings& settings = *context.settings;
    EmbreeBuildNames names = EmbreeBuildNames::fromSettings(settings);
    std::int64_t minSize = settings.get(SettingId::INSTANCE_MIN_SIZE).getInt();

    target.session = context.session;
    target.clear();
    target.names = names;
    if (!target.device_) {
        target.device_ = sharedDevice();
        if (!target.device_) throw Exception("Embree: device creation failed", Exception::CODE_STOP);
    }
    RTCDevice device = target.device_;
    // Scenes its line kept before this build that it does not take are never taken later.
    if (!target.lineage) target.lineage = EmbreeKeptScenes::newLineage();
    const std::uint64_t keptBefore = EmbreeKeptScenes::mark();

    try {
        std::vector<EmbreeItemList> lists;
        std::vector<bool> sharedList;
        itemLists(*context.scene, minSize, lists, sharedList);
        const std::int32_t instanceSegments = buildTrees(device, names, target, lists, sharedList);
        target.instanceSegments = instanceSegments;
        target.names = names;

        buildTopLevel(device, target, instanceSegments > 0 ? instanceSegments : 1);
    } catch (...) {
        target.clear();
        throw;
    }

    EmbreeKeptScenes::releaseOfferedBefore(keptBefore, target.lineage);
    target.builtMinSize = minSize;
    target.builtFrom.clear();
    for (GeometryGroup* group : context.scene->groupList())
        target.builtFrom.push_back({group, group->getInstanceCount(), group->getPrimitiveCount(),
                                    std::vector<char>(group->shadowOpaqueSlots.begin(), group->shadowOpaqueSlots.end())});

    String line = createdText(target.elements.size());
    if (context.logger) context.logger->log(line, Abstract::Logger::LOG_TIMING);
    DEBUG_PRINT(line);
}

bool EmbreeSceneAcc::takeKept(const GeometryContext& context, EmbreeSceneAcc& target, std::unique_ptr<Polymorphic>& kept) {
    std::unique_ptr<Polymorphic> held = std::move(kept);
    auto* old = dynamic_cast<EmbreeSceneAcc*>(held.get());
    if (old) target.lineage = old->lineage;
    if (!old || old->elements.size() == 0) return false;
    const Abstract::Settings& settings = *context.settings;
    const EmbreeBuildNames names = EmbreeBuildNames::fromSettings(settings);
    const EmbreeBuildNames& was = old->names;
    if (names.triangleAccel != was.triangleAccel || names.builder != was.builder || names.intersector != was.intersector ||
        names.motionIntersector != was.motionIntersector || names.topAccel != was.topAccel ||
        settings.get(SettingId::INSTANCE_MIN_SIZE).getInt() != old->builtMinSize)
        return false;
    const std::vector<GeometryGroup*>& groups = context.scene->groupList();
    if (groups.size() != old->builtFrom.size()) return false;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const GeometryGroup* group = groups[i];
        const BuiltGroup& built = old->builtFrom[i];
        if (group->dirty || group != built.group || group->getInstanceCount() != built.instances ||
            group->getPrimitiveCount() != built.primitives)
            return false;
        // New materials may block shadows where the old did not, or the other way round.
        if (group->materialsEdited &&
            !std::equal(built.shadowOpaque.begin(), built.shadowOpaque.end(), group->shadowOpaqueSlots.begin(),
                        group->shadowOpaqueSlots.end()))
            return false;
    }
    target.clear();
    std::swap(target.topLevel, old->topLevel);
    std::swap(target.topLevelData, old->topLevelData);
    std::swap(target.elements, old->elements);
    std::swap(target.views, old->views);
    std::swap(target.names, old->names);
    std::swap(target.instanceSegments, old->instanceSegments);
    std::swap(target.builtFrom, old->builtFrom);
    std::swap(target.builtMinSize, old->builtMinSize);
    std::swap(target.standalone, old->standalone);
    std::swap(target.device_, old->device_);
    for (EmbreeStandalonePrimitive* element : target.standalone)
        if (element->group->materialsEdited) element->refreshMaterials();
    target.session = context.session;
    String line = String("EMBREE: Kept ") + Str::fromInt(target.elements.size()) + " elements of the last render";
    if (context.logger) context.logger->log(line, Abstract::Logger::LOG_TIMING);
    DEBUG_PRINT(line);
    return true;
}

bool EmbreeSceneAcc::intersectTopLevel(ShadeContext& ctx, HitList& hits) const {
    if (elements.size() == 0 || topLevel.empty()) return false;
    MotionSegment segment = locateMotionSegment(topLevel.size(), ctx.time);
    if (!traceable(ctx.rayOrigin, ctx.rayDirection, ctx.tmin, segment.local, ctx.tmax)) return false;
    EmbreeQueryContext qc;
    rtcInitIntersectContext(&qc.base);
    qc.ctx = &ctx;
    qc.hits = &hits;
    RTCRayHit rh;
    RTCRay& ray = rh.ray;
    fillRay(ray, ctx.rayOrigin, ctx.rayDirection, ctx.tmin, segment.local, ctx.tmax);
    RTCScene scene = topLevel[segment.index];
    if (hits.stopAtFirst) {
        rtcOccluded1(scene, &qc.base, &ray);
        return ray.tfar < 0.0f;
    }
    rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
    rtcIntersect1(scene, &qc.base, &rh);
    return false;
}

} // namespace Nuvela
