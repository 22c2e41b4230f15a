/*
 * Builds the scene's list of lights and portals, then uses it to light shading points. prepare
 * must run first: it keeps what unchanged geometry groups already hold, rebuilds the rest, appends
 * environment and sun, and gives the finished list to a choice solver. sampleDirect draws samples
 * from that solver, while the hit and escape functions return the emission a ray runs into, with
 * the light-sampling density in alpha. The light list owns the lights; the emission table, the
 * environment and sun pointers and the instances' slots borrow from it.
 */
#include "components/directLighting/DirectLightingCore.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <set>
#include <type_traits>
#include <vector>

#include "api/Settings.h"
#include "components/ShadeResult.h"
#include "components/directLighting/ChoiceSolver.h"
#include "base/BatchArray.h"
#include "scene/lights/LightFactory.h"
#include "settings/PropertyDescriptor.h"
#include "settings/SettingIds.h"
#include "sampling/PixelSampler.h"
#include "scene/GeometryCore.h"
#include "scene/GeometryGroup.h"
#include "scene/LightShader.h"
#include "scene/PortalTriangle.h"
#include "scene/Scene.h"
#include "scene/SceneInstance.h"
#include "scene/ShadeContext.h"
#include "scene/lights/EnviroLights.h"
#include "scene/lights/SunLights.h"
#include "scene/materials/Material.h"
#include "scene/materials/NativeMtl.h"
#include "scene/materials/bsdf/Bsdf.h"
#include "scene/materials/maps/RaySwitcherMap.h"
#include "scene/primitives/Triangle.h"

namespace Nuvela {

namespace {

// The light-linking set of a host light shader, when the shader type carries one.
template <class Shader>
void assignHostLinks(ExcludeSet& set, const Shader& shader) {
    // For a shader type without this member the body compiles to nothing and the set stays as it
    // was.
    if constexpr (requires { shader.excluded; }) set.assign(shader.excluded);
}

// The cap on samples per point comes from the setting's own descriptor, with 64 as the fallback
// when there is no descriptor or its maximum is not an integer.
int maximumPathtracingSamples() {
    const PropertyDescriptor* d = PropertyDescriptor::get(SettingId::PATHTRACING_SAMPLES);
    if (d && d->maximum.getType() == PropertyValue::TYPE_INT) return d->maximum.getInt();
    return 64;
}

// The shading context keeps the estimates as 255 floats directly followed by their count.
static_assert(ShadeContext::LIGHT_ESTIMATE_CAPACITY == LightEstimates::CAPACITY);

// _mm_set_epi32 lists the highest lane first, so the zero lands in alpha. Masking keeps the three
// colour lanes and drops the density that sampled radiance carries in the fourth.
const WideRGB COLOUR_MASK = WideRGB(_mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1)));

} // namespace

DirectLightingCore::~DirectLightingCore() { release(); }

// Portals live in nuvelaMalloc memory and go back through nuvelaFree, while lights are deleted.
// Everything that borrows from the light list is cleared along with it, so no pointer to a deleted
// light stays in this object.
void DirectLightingCore::release() {
    for (LightEntry& e : lights) delete e.light;
    lights.clear();
    for (PortalEntry& p : portals) nuvelaFree(p.portal);
    portals.clear();
    hostLights.clear();
    emission.clear();
    solver.reset();
    environment = sun = nullptr;
}

bool DirectLightingCore::emits(const Abstract::Material* material) { return LightFactory::emits(material); }

// Compacts both lists in place, in order, and frees what is dropped. The environment and sun
// entries have a null group, so they fail the test too and are made anew by each prepare.
void DirectLightingCore::dropChangedGroups() {
    const auto& present = session->scene->groups;
    // A group that left the scene is dropped like a dirty one (its pointer is not dereferenced).
    auto keep = [&](GeometryGroup* g) { return g && present.count(g) && !g->dirty && !g->materialsEdited; };
    // kept is at most i, so a move cannot overwrite an entry that is still unread. With groups A,
    // B, C and B dirty, C moves to index 1 and the list shrinks to 2.
    int kept = 0;
    for (int i = 0; i < lights.size(); ++i) {
        if (keep(lights[i].group)) lights[kept++] = lights[i];
        else delete lights[i].light;
    }
    lights.resize(kept);
    kept = 0;
    for (int i = 0; i < portals.size(); ++i) {
        if (keep(portals[i].group)) portals[kept++] = portals[i];
        else nuvelaFree(portals[i].portal);
    }
    portals.resize(kept);
    environment = sun = nullptr;
}

namespace {

// The smallest node order of the group's instances: the same for a group made in this frame
// and one kept from the last, where group ids and build order are not, and the same from run
// to run, where the nodes' addresses are not.
std::uint64_t firstNode(const GeometryGroup* group) {
    // A group without instances keeps UINT64_MAX and therefore sorts last.
    std::uint64_t first = UINT64_MAX;
    for (const SceneInstance* inst : group->instances) first = std::min(first, inst->nodeOrder);
    return first;
}

// Separate bits, because one material slot can both emit and be a portal.
enum : char { EMITS = 1, PORTAL = 2 };

// Whether any instance material of the group emits or is a portal.
bool mayHoldLights(GeometryGroup& group) {
    // A cheap test before the per-slot table is made. Materials of another class fail the cast and
    // are passed over.
    bool candidate = false;
    for (IMaterial* m : group.instanceMaterials()) {
        const auto* material = dynamic_cast<const Abstract::Material*>(m);
        candidate = candidate || (material && (DirectLightingCore::emits(material) || material->isPortal));
    }
    return candidate;
}

// Per instance and material slot: whether the slot's material emits (EMITS) or is a portal
// (PORTAL); any gathers every slot's flags.
std::vector<std::vector<char>> slotFlagsOf(const GeometryGroup& group, char& any) {
    // The flags describe the material that RAY_OTHER rays see, the same one hitLight later
    // compares with the hit, so both agree on which material a light belongs to.
    std::vector<std::vector<char>> slotFlags(static_cast<std::size_t>(group.instances.size()));
    any = 0;
    for (int i = 0; i < group.instances.size(); ++i) {
        const SceneInstance* inst = group.instances[i];
        std::vector<char>& flags = slotFlags[static_cast<std::size_t>(i)];
        flags.resize(static_cast<std::size_t>(inst->materialSlots.size()), 0);
        for (int s = 0; s < inst->materialSlots.size(); ++s) {
            const Abstract::Material* m = inst->getMaterial(s, RAY_OTHER);
            char f = static_cast<char>((DirectLightingCore::emits(m) ? EMITS : 0) | (m && m->isPortal ? PORTAL : 0));
            flags[static_cast<std::size_t>(s)] = f;
            any |= f;
        }
    }
    return slotFlags;
}

// A portal triangle in world space at the instance's mid-shutter transform.
PortalTriangle* makePortal(const Triangle& tri, const GeometryGroup& group, const SceneInstance& inst) {
    // The corners are transformed as points and then subtracted, which cancels the translation in
    // both edges.
    Pos c[3];
    tri.getCorners(group, c);
    const AffineTm tm = inst.objectToWorld(0.5f);
    const Pos p0 = tm * c[0];
    const Dir e1 = tm * c[1] - p0;
    const Dir e2 = tm * c[2] - p0;
    const Dir cr = cross(e1, e2);
    // The cross product's length is twice the triangle's area. Perpendicular edges of 2 and 3 give
    // a length of 6, an area of 3 and a stored reciprocal area of 1/3.
    const float len = cr.length();
    // Constructed in raw memory, so the owner must release it with nuvelaFree and not with delete.
    auto* portal = static_cast<PortalTriangle*>(nuvelaMalloc(sizeof(PortalTriangle)));
    new (portal) PortalTriangle{p0, e1, e2, cr / len, 1.0f / (len * 0.5f), 0.0f};
    return portal;
}

// Every instance's slot list of the kind padded with nulls to count entries.
template <class T>
void padSlots(GeometryGroup& group, Stack<T*> InstanceLightSlots::*list, int count) {
    // A primitive stores one slot index for all instances of its group, so their lists must stay
    // equally long. An instance that got no light or portal for the primitive holds null there.
    for (SceneInstance* inst : group.instances) {
        Stack<T*>& slots = inst->filledLightSlots().*list;
        while (slots.size() < count) slots.push(nullptr);
    }
}

} // namespace

// Gives the list an order that does not depend on which groups were kept and which were rebuilt.
// If A and C were kept and B was rebuilt, the list arrives as A, C, B and leaves as A, B, C when
// their first nodes are 1, 2 and 3. Each entry's group is dereferenced, so this has to run before
// the environment and sun are appended with a null group.
template <class Entry>
void DirectLightingCore::orderByNode(Stack<Entry>& entries) {
    // Kept groups' entries come first and rebuilt ones after, each group's in one run: order the
    // runs by their groups' nodes, each run as it was built.
    struct Run {
        std::uint64_t node;
        std::int32_t id;
        int start, count;
    };
    std::vector<Run> runs;
    for (int i = 0; i < entries.size(); ++i) {
        if (!runs.empty() && entries[runs.back().start].group == entries[i].group) {
            ++runs.back().count;
            continue;
        }
        runs.push_back({firstNode(entries[i].group), entries[i].group->id, i, 1});
    }
    // Groups can share their smallest node order; the group id then decides.
    auto before = [](const Run& a, const Run& b) { return a.node != b.node ? a.node < b.node : a.id < b.id; };
    // A list already in order is left alone, without building a copy.
    if (std::is_sorted(runs.begin(), runs.end(), before)) return;
    std::stable_sort(runs.begin(), runs.end(), before);
    std::vector<Entry> ordered;
    ordered.reserve(static_cast<std::size_t>(entries.size()));
    for (const Run& run : runs) ordered.insert(ordered.end(), entries.begin() + run.start, entries.begin() + run.start + run.count);
    std::copy(ordered.begin(), ordered.end(), entries.begin());
}

// Makes the lights and portals of one group, trying each primitive in each instance. A slot number
// belongs to the primitive and advances once if at least one instance produced something. If the
// first emitting primitive yields a light in instance 0 but not in instance 1, its index is 0, and
// slot 0 of instance 1 holds null.
void DirectLightingCore::buildGroup(GeometryGroup& group, LightFactory& factory) {
    // Slots of an earlier preparation are void: a changed group is rebuilt from scratch.
    if (group.lightSlotsFilled) {
        for (SceneInstance* inst : group.instances) inst->lightSlots.reset();
        // Indices are cleared on all primitives, since one that emitted before may not do so now
        // and would otherwise point into lists that are gone.
        for (Abstract::Primitive* prim : group.primitives) prim->lightIndex = prim->portalIndex = -1;
        group.lightSlotsFilled = false;
    }
    // Nothing to build when none of the instances' materials emits or is a portal.
    if (!mayHoldLights(group)) return;
    char any = 0;
    const std::vector<std::vector<char>> slotFlags = slotFlagsOf(group, any);
    if (!any) return;
    // Set before the first slot is written, so that a later rebuild knows there is something to
    // reset.
    group.lightSlotsFilled = true;

    int lightSlot = 0, portalSlot = 0;
    for (Abstract::Primitive* prim : group.primitives) {
        bool gotLight = false, gotPortal = false;
        const int slot = prim->materialSlot;
        for (int i = 0; i < group.instances.size(); ++i) {
            SceneInstance* inst = group.instances[i];
            const std::vector<char>& flags = slotFlags[static_cast<std::size_t>(i)];
            // A primitive whose material slot is negative or beyond the instance's slots counts as
            // neither emitting nor portal.
            const char f = slot >= 0 && slot < static_cast<int>(flags.size()) ? flags[static_cast<std::size_t>(slot)] : 0;
            if ((f & EMITS) && prim->canEmitLight()) {
                // Room is made in both lists before the light exists, so a failed allocation here
                // cannot lose a new light. Padding has left the instance's list with lightSlot
                // entries, which puts the push below exactly at that index.
                lights.reserve(lights.size() + 1);
                Stack<Polymorphic*>& instanceLights = inst->filledLightSlots().primitiveLights;
                instanceLights.reserve(lightSlot + 1);
                // The factory may return null; the primitive then takes no slot on this instance's
                // account.
                if (Abstract::Light* light = factory.createLight(*prim, group, *inst)) {
                    prim->lightIndex = lightSlot;
                    lights.push({light, &group});
                    instanceLights.push(light);
                    gotLight = true;
                }
            }
            // Portals are made from triangles alone; the flag has no effect on other primitives.
            const Triangle* tri = f & PORTAL ? dynamic_cast<const Triangle*>(prim) : nullptr;
            if (tri) {
                portals.reserve(portals.size() + 1);
                Stack<PortalTriangle*>& instancePortals = inst->filledLightSlots().portals;
                instancePortals.reserve(portalSlot + 1);
                PortalTriangle* portal = makePortal(*tri, group, *inst);
                prim->portalIndex = portalSlot;
                portals.push({portal, &group});
                instancePortals.push(portal);
                gotPortal = true;
            }
        }
        // Padding waits until all instances have been tried, because only then is it known whether
        // this primitive uses up a slot.
        if (gotLight) padSlots(group, &InstanceLightSlots::primitiveLights, ++lightSlot);
        if (gotPortal) padSlots(group, &InstanceLightSlots::portals, ++portalSlot);
    }
}

namespace {

// What the environment and sun lights are built from; portalList holds the portals' storage.
EnviroLightSetup enviroSetup(const LightingContext& context, const Stack<PortalEntry>& portals,
                             std::vector<PortalTriangle*>& portalList) {
    // The setup points into this vector's storage, so the caller has to keep the vector alive and
    // unchanged for as long as the setup is read.
    portalList.clear();
    portalList.reserve(static_cast<std::size_t>(portals.size()));
    for (const PortalEntry& p : portals) portalList.push_back(p.portal);
    EnviroLightSetup setup;
    setup.settings = context.settings;
    setup.scheduler = context.scheduler;
    setup.sceneMin = context.sceneBoxMin;
    setup.sceneMax = context.sceneBoxMax;
    setup.environment = context.scene->environment;
    setup.portals = portalList.data();
    setup.portalCount = static_cast<int>(portalList.size());
    setup.sun = &context.scene->sun;
    return setup;
}

} // namespace

// The default that prepare uses when the context has no maker of its own. It reads the current
// portals, so the groups must have been built first.
std::unique_ptr<Abstract::EnviroLight> DirectLightingCore::createEnvironmentLight(const LightingContext& context) const {
    std::vector<PortalTriangle*> portalList;
    return createEnviroLight(enviroSetup(context, portals, portalList));
}

// Brings the core up to date with the scene. The order matters: changed groups go before new ones
// are built, portals must exist before the environment and sun lights are made from them, and the
// power table and solver need the complete list. The context is kept by pointer and must outlive
// the core's use of it.
void DirectLightingCore::prepare(const LightingContext& context) {
    session = &context;
    Scene& scene = *context.scene;
    const Abstract::Settings& settings = *context.settings;

    // Cleared first, as the last environment map may have been a switcher and this one not. Entry
    // 0 stays false because the copy starts at ray type 1.
    for (bool& o : envOverride) o = false;
    if (const auto* sw = dynamic_cast<const RaySwitcherMap*>(scene.environment.map))
        for (int t = 1; t < RAY_TYPE_COUNT; ++t) envOverride[t] = sw->overridden[t];

    const float product = static_cast<float>(settings.get(SettingId::PATHTRACING_SAMPLES).getInt()) *
                          settings.get(SettingId::LIGHTS_AREA_SAMPLES_MULT).getFloat();
    // The product is truncated and then capped: 16 samples times 0.6 is 9.6 and gives 9, while 64
    // times 2 with a maximum of 64 gives 64.
    samplesPerPoint = std::min(static_cast<int>(product), maximumPathtracingSamples());

    hostLights.clear();
    for (Abstract::LightShader* shader : scene.lights) {
        HostLightEntry entry{shader, ExcludeSet()};
        assignHostLinks(entry.excluded, *shader);
        hostLights.push(entry);
    }

    // The old solver holds raw pointers to lights that are about to be deleted. Resetting it first
    // also leaves no solver, and not a stale one, if the factory throws on an unknown setting.
    solver.reset();
    solver = createDirectSolver(settings, &context);

    dropChangedGroups();

    LightFactory factory(&context, settings.get(SettingId::LIGHTS_AREA_METHOD).getInt());
    // The instances' light slots point into this core's lights: a group whose lights this core
    // did not build (every group, for a new session) is built as a changed one is.
    std::set<const GeometryGroup*> held;
    // A group that produced no lights or portals is not in this set, so it goes through buildGroup
    // in each prepare, where the material test normally ends the work early.
    for (const LightEntry& e : lights) held.insert(e.group);
    for (const PortalEntry& p : portals) held.insert(p.group);
    for (GeometryGroup* group : scene.groupList())
        if (group->dirty || group->materialsEdited || !held.count(group)) buildGroup(*group, factory);
    // Must come before the environment and sun join the list, since ordering reads each entry's
    // group and theirs is null.
    orderByNode(lights);
    orderByNode(portals);

    std::unique_ptr<Abstract::EnviroLight> env =
        context.createEnviroLight ? context.createEnviroLight(context) : createEnvironmentLight(context);
    std::unique_ptr<Abstract::EnviroLight> sunLight;
    // A sun that is not sampled separately gets no light of its own here, and the sun pointer
    // stays null.
    if (scene.sun.on && scene.sun.separateSampling) {
        if (context.createSunLight) {
            sunLight = context.createSunLight(context, scene.sun);
            // A sun light from the context's maker gets the scene's exclusions here; the default
            // maker is handed the whole sun in its setup.
            if (sunLight) sunLight->excluded.assign(scene.sun.excluded);
        } else {
            std::vector<PortalTriangle*> portalList;
            sunLight = createSunLight(enviroSetup(context, portals, portalList));
        }
    }
    // Reserved while the unique pointers still own the lights, so neither push below needs to grow
    // the list after ownership was released.
    lights.reserve(lights.size() + 2);
    // The light list owns them from here.
    environment = env.get();
    sun = sunLight.get();
    if (env) lights.push({env.release(), nullptr});
    if (sunLight) lights.push({sunLight.release(), nullptr});

    context.setCounter(STATS_LIGHTS, static_cast<std::uint64_t>(lights.size()));
    context.setCounter(STATS_PORTALS, static_cast<std::uint64_t>(portals.size()));

    // The probability field first holds raw power and is normalised in a second pass, once the
    // total is known. Powers 30 and 10 become probabilities 0.75 and 0.25 with running sums 0.75
    // and 1. With no power at all every probability is 0. Each light's emissionIndex matches its
    // position in both lists.
    emission.clear();
    emission.reserve(lights.size());
    totalPower = 0.0f;
    for (int i = 0; i < lights.size(); ++i) {
        Abstract::Light* light = lights[i].light;
        const float p = light->getPower();
        emission.push({light, p, 0.0f});
        light->emissionIndex = i;
        totalPower += p;
    }
    float running = 0.0f;
    for (EmissionEntry& e : emission) {
        e.probability = totalPower > 0.0f ? e.probability / totalPower : 0.0f;
        running += e.probability;
        e.cumulative = running;
    }

    // A solver can decline the list by returning false; choosing among single lights then takes
    // its place.
    if (!solver->build(lights)) {
        solver = std::make_unique<CombinedDirectSolver>(&context);
        solver->build(lights);
    }
}

// Gathers the point's data from the context and forwards it. The estimates are lent from the
// context, so those filled here can be reused when a child ray hits a light and asks for the
// choice probability through its parent.
void DirectLightingCore::sampleDirect(ShadeContext& ctx, unsigned dimension, ShadeResult& result) const {
    const Abstract::Bsdf* bsdf = ctx.hit.material ? ctx.hit.material->bsdf : nullptr;
    if (!bsdf || totalPower <= 1e-6f) return;
    DirectLightingPoint point;
    point.time = ctx.time;
    point.position = ctx.getPosition();
    point.normal = ctx.getNormal();
    point.rayDirection = ctx.rayDirection;
    point.rayType = ctx.rayType;
    point.sampleMultiplier = ctx.sampleMultiplier;
    point.node = ctx.getNode();
    point.sampler = ctx.sampler;
    point.bsdf = bsdf;
    point.hitRecord = &ctx.bsdfHit;
    point.estimates = &ctx.lightEstimates;
    point.context = &ctx;
    point.media = &ctx.pathRecord;
    sampleDirect(point, dimension, result.direct, result.shadow);
}

// Spends samples according to how much the surface scatters. Reflection and refraction count in
// proportion to their roughness, so a smooth mirror adds little. An average of 0.5 gives d = 0.8 *
// 0.5 + 0.2 = 0.6, and 32 samples per point with multiplier 1 become 19. Below 1e-5 the factor
// falls linearly from about 0.2 to zero, which joins the other branch almost without a step. A
// surface that passes the cut gets at least one sample.
int DirectLightingCore::sampleCount(const BsdfHitRecord& h, float sampleMultiplier) const {
    const WideRGB sum = h.diffuse + h.translucency + h.reflect * h.reflectRoughness + h.refract * h.refractRoughness;
    const float c = sum.average();
    const float d = c >= 1e-5f ? 0.8f * c + 0.2f : 20000.0f * c;
    if (d < 1e-6f || totalPower <= 1e-6f) return 0;
    return std::max(1, static_cast<int>(static_cast<float>(samplesPerPoint) * sampleMultiplier * d));
}

// Works in batches: draw random pairs, let the solver fill positions and radiance, evaluate the
// BSDF for all directions, then trace and add up sample by sample. Results are added to direct and
// shadowRadiance, so the caller must have initialised them.
void DirectLightingCore::sampleDirect(const DirectLightingPoint& point, unsigned dimension, BsdfComponents& direct,
                                      WideRGB& shadowRadiance) const {
    const int total = sampleCount(*point.hitRecord, point.sampleMultiplier);
    if (total == 0) return;

    // One batch worth of storage, filled again by each pass of the loop whatever the total.
    BatchArray<Vector2, BATCH> randomStore;
    BatchArray<Pos, BATCH> samplePosStore;
    BatchArray<WideRGB, BATCH> radianceStore;
    BatchArray<Dir, BATCH> directionStore;
    BatchArray<BsdfComponents, BATCH> valueStore;
    Vector2* const random = randomStore.data();
    Pos* const samplePos = samplePosStore.data();
    WideRGB* const radiance = radianceStore.data();
    Dir* const directions = directionStore.data();
    BsdfComponents* const values = valueStore.data();
    std::uint8_t flags[BATCH];
    float distances[BATCH];
    float pdfs[BATCH];

    LightSampleBatch batch;
    batch.time = point.time;
    batch.position = point.position;
    batch.normal = point.normal;
    batch.node = point.node;
    batch.random = random;
    batch.samplePos = samplePos;
    batch.radiance = radiance;
    batch.flags = flags;

    const Dir outgoing = -point.rayDirection;
    // Divides by the samples of all batches, so that their sums together form one mean.
    const float invTotal = 1.0f / static_cast<float>(total);
    const GeometryCore* geometry = session ? session->geometry : nullptr;
    // Without geometry or a shading context no ray is traced, and the light arrives unshadowed.
    const bool traced = geometry && point.context;

    for (int remaining = total; remaining > 0;) {
        const int count = std::min(remaining, BATCH);
        remaining -= count;
        point.sampler->get2D(static_cast<int>(dimension), count, random);
        solver->sampleBatch(batch, count, *point.estimates);
        for (int i = 0; i < count; ++i) {
            const Dir v = samplePos[i] - point.position;
            const float d = v.length();
            distances[i] = d;
            // A sample at the point itself has no direction. The normal stands in so that the BSDF
            // gets a unit vector, and the distance test below discards the sample.
            directions[i] = d > 0.0f ? v / d : point.normal;
        }
        point.bsdf->evalBatch(*point.hitRecord, outgoing, directions, count, values, pdfs);

        for (int i = 0; i < count; ++i) {
            // The solver leaves the sample's density in alpha, already multiplied by the
            // probability of choosing that light.
            float density = radiance[i].a;
            const float cosine = std::fabs(dot(point.normal, directions[i]));
            // Drops samples that cannot contribute before the costly trace. This also removes the
            // black entries a solver writes for a rejected light or an empty list. The BSDF's pdf
            // serves only as a cut here and does not enter the weight.
            if (radiance[i].average() <= 1e-6f || pdfs[i] <= 1e-6f || cosine <= 1e-6f || !(distances[i] > 0.0f))
                continue;
            const BsdfComponents& f = values[i];
            RayType kind = RAY_OTHER;
            // The shadow ray takes the type of the strongest lobe: sums of 0.2 diffuse, 0.5
            // reflected and 0.3 refracted give RAY_REFLECT. A point reached by a RAY_OTHER ray
            // keeps RAY_OTHER.
            if (point.rayType != RAY_OTHER) {
                const float dSum = (f.diffuse + f.translucency).sum();
                const float eSum = f.reflect.sum();
                const float fSum = f.refract.sum();
                kind = dSum > eSum ? (dSum > fSum ? RAY_OTHER : RAY_REFRACT) : (eSum > fSum ? RAY_REFLECT : RAY_REFRACT);
            }
            WideRGB transmittance = WideRGB::WHITE;
            float portalPdf = 0.0f;
            if (traced) geometry->traceTransmission(transmittance, *point.context, directions[i], kind, distances[i], portalPdf,
                                                      point.media);
            // For these samples the density also depends on the portals along the ray, which are
            // known only after the trace, so it is settled here and tested again before the
            // division.
            if ((flags[i] & PortalMix) && environment)
                density = environment->pdfRay(batch, -directions[i], density, portalPdf);
            if (!(density > 0.0f)) continue;
            // Radiance times cosine over density and sample count. Radiance 2, cosine 0.5, density
            // 0.25 and 4 samples give 2 * (0.5 * 0.25 / 0.25) = 1.
            const WideRGB w = WideRGB(_mm_and_ps((radiance[i] * (cosine * invTotal / density)).m, COLOUR_MASK.m));
            const WideRGB tw = transmittance * w;
            direct.diffuse += tw * f.diffuse;
            direct.translucency += tw * f.translucency;
            // Sums just the lobes the light may affect, so that the shadow term covers the same
            // ones as the direct term.
            WideRGB total4 = f.diffuse + f.translucency;
            if (!(flags[i] & NoReflect)) {
                direct.reflect += tw * f.reflect;
                total4 += f.reflect;
            }
            if (!(flags[i] & NoRefract)) {
                direct.refract += tw * f.refract;
                total4 += f.refract;
            }
            // Collects what the occluders removed. A transmittance of 0.25 puts a quarter of the
            // light into direct and three quarters here; an open path adds nothing.
            shadowRadiance += total4 * (WideRGB::WHITE - transmittance) * w;
        }
    }
}

// Finds the light built for the primitive in the instance that was hit. The result can be null
// even for a valid index, because padded slots hold null.
const Abstract::Light* DirectLightingCore::hitLight(const ShadeContext& ctx) {
    const Abstract::Primitive* prim = ctx.hit.primitive;
    const SceneInstance* inst = ctx.hit.instance;
    if (!prim || !inst || prim->lightIndex < 0 || prim->lightIndex >= inst->primitiveLightCount()) return nullptr;
    // A hit can carry another material than the one the light was built from, for instance by ray
    // type, and then does not count as hitting that light.
    if (ctx.hit.material != inst->getMaterial(prim->materialSlot, RAY_OTHER)) return nullptr;
    return static_cast<const Abstract::Light*>(inst->primitiveLight(prim->lightIndex));
}

// The blocking marker is a sentinel compared by address, which has to happen before the material
// is read.
bool DirectLightingCore::hitEmits(const ShadeContext& ctx) {
    const Abstract::Material* m = ctx.hit.material;
    return (m && m != HitRecord::blockingMarker() && m->emitsLight) || hitLight(ctx);
}

// Emission of a surface whose material emits but which has no light in the list. Back faces give
// black.
WideRGB DirectLightingCore::unsampledEmission(const ShadeContext& ctx) {
    const Abstract::Material* m = ctx.hit.material;
    if (!m || m == HitRecord::blockingMarker() || !m->emitsLight || hitLight(ctx) || ctx.hit.backface)
        return WideRGB::BLACK;
    const EmissionParams& e = static_cast<const NativeMtl*>(m)->data().emission;
    if (ctx.parent) {
        const std::uint64_t node = ctx.parent->getNode();
        bool listed = false;
        for (std::uint64_t n : e.emissionExclude.nodes) listed = listed || n == node;
        // The list works both ways: with include false a listed node gets no light, with include
        // true an unlisted one gets none. A ray without a parent skips the test.
        if (listed != e.emissionExclude.include) return WideRGB::BLACK;
    }
    WideRGB out = e.emission.wideColor;
    if (e.emission.map) {
        float alpha = 1.0f;
        EvalCache cache;
        const Rgb c = e.emission.map->evalColor(ctx, &cache, alpha);
        // The map lies over the plain colour by its alpha: 0.25 takes a quarter from the map and
        // the rest from the colour. Negative map values are cut to zero first.
        out = max(ColorOrMap::toWide(c), WideRGB::BLACK) * alpha + e.emission.wideColor * (1.0f - alpha);
    }
    // The light's directionality, as the light built from the same material would apply it.
    const float k = std::pow(e.emissionExponent, 10.0f) * 9999.0f;
    // The tenth power makes the control gentle at low values: 0.5 gives k of about 9.8, so light
    // along the normal is scaled by about 10.8. Smaller k than the threshold leaves the emission
    // undirected.
    if (k >= 1e-5f) {
        const float c = dot(-ctx.rayDirection.xyz0().normalized(), ctx.hit.getGeometricNormal().xyz0());
        out = out * ((k + 1.0f) * std::pow(std::fmax(c, 0.0f), k));
    }
    // No light sample could have produced this emission, so its density is zero.
    out.a = 0.0f;
    return out;
}

// Emission seen by a ray that hit a surface. Alpha must equal the density sampleDirect would have
// had for the same light, so the light's own density is multiplied by its choice probability,
// taken with the parent's normal and stored estimates. A ray without a parent keeps the light's
// density unchanged.
WideRGB DirectLightingCore::hitEmission(const ShadeContext& ctx) const {
    const Abstract::Light* light = hitLight(ctx);
    if (!light) return unsampledEmission(ctx);
    ShadeContext* parent = ctx.parent;
    // A light that rejects the parent's node is black here, just as the solver's samples for that
    // node are.
    if (parent && light->rejects(parent->getNode())) return WideRGB::BLACK;
    WideRGB out;
    Pos origin = ctx.rayOrigin;
    origin.w = 1.0f;
    Pos onLight = ctx.hit.getPosition();
    onLight.w = 1.0f;
    light->evalHitSeen(out, ctx.time, onLight, &origin, ctx.rayType);
    if (parent) {
        const float choice =
            solver ? solver->pdf(ctx.time, origin, parent->getNormal(), light, parent->lightEstimates) : 1.0f;
        out.a *= choice;
    }
    return out;
}

// Light from a ray that left the scene. The environment colour comes from the parent material's
// override first, then from the scene's override for the ray type, and otherwise from the
// environment light itself; the sun is added on top.
WideRGB DirectLightingCore::escapeEmission(const ShadeContext& ctx, float portalPdf) const {
    ShadeContext* parent = ctx.parent;
    const std::uint64_t parentNode = parent ? parent->getNode() : 0;
    Pos origin = ctx.rayOrigin;
    origin.w = 1.0f;
    WideRGB out = WideRGB::BLACK;
    if (environment && !(parent && environment->rejects(parentNode))) {
        // This is 1 / (4 pi), the density of directions spread evenly over the sphere, which both
        // overrides report in alpha.
        constexpr float UNIFORM_SPHERE = 0.07957747f;
        bool done = false;
        if (ctx.rayType != RAY_OTHER) {
            const Abstract::Material* pm = parent && parent->hit.primitive ? parent->hit.material : nullptr;
            const auto* own = pm && pm != HitRecord::blockingMarker()
                                  ? dynamic_cast<const RaySwitcherMap*>(pm->environmentOverride)
                                  : nullptr;
            if (own && own->overridden[ctx.rayType]) {
                float alpha = 1.0f;
                const ColorOrMap& entry = own->entries[ctx.rayType];
                const Rgb c = entry.map ? entry.map->evalColor(ctx, nullptr, alpha) : entry.colour;
                out = ColorOrMap::toWide(c);
                out.a = UNIFORM_SPHERE;
                done = true;
            } else if (envOverride[ctx.rayType] && session && session->scene) {
                const ColorOrMap& env = session->scene->environment;
                out = env.wideColor;
                if (env.map) {
                    float alpha = 1.0f;
                    Rgb c = env.map->evalColor(ctx, nullptr, alpha);
                    c = Rgb(std::max(c.r, 0.0f), std::max(c.g, 0.0f), std::max(c.b, 0.0f));
                    out = ColorOrMap::toWide(c) * alpha + env.wideColor * (1.0f - alpha);
                }
                out.a = UNIFORM_SPHERE;
                done = true;
            }
        }
        if (!done) {
            const Ray ray{origin, -ctx.rayDirection};
            environment->evalRay(out, ctx.time, ray, portalPdf);
        }
        // Applies to overridden colours as well, since the environment light was still one of the
        // solver's choices at the parent.
        if (parent && solver) out.a *= solver->pdf(ctx.time, origin, parent->getNormal(), environment, parent->lightEstimates);
    }
    if (sun && session && session->scene) {
        const Sun& s = session->scene->sun;
        bool visible = true;
        switch (ctx.rayType) {
        case RAY_DIRECT: visible = s.visibleDirectly; break;
        case RAY_REFLECT: visible = s.visibleRefl; break;
        case RAY_REFRACT: visible = s.visibleRefr; break;
        // Ray types without a visibility switch of their own see the sun.
        default: break;
        }
        if (visible && !(parent && sun->rejects(parentNode))) {
            WideRGB add;
            sun->evalRay(add, ctx.time, Ray{origin, -ctx.rayDirection}, portalPdf);
            float density = add.a;
            if (parent && solver) density *= solver->pdf(ctx.time, origin, parent->getNormal(), sun, parent->lightEstimates);
            out.r += add.r;
            out.g += add.g;
            out.b += add.b;
            // The same direction can be drawn through either light, so their densities add once
            // each is weighted by its own choice probability.
            out.a += density;
        }
    }
    return out;
}

} // namespace Nuvela
