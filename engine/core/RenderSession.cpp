/*
 * Carries one render from the host's raw inputs to the finished engine run. The constructor wires
 * the geometry, lighting and shading contexts with pointers into the session, prepare builds the
 * components that depend on the settings and the scene, and renderStages then gathers statistics,
 * prepares materials, finds the media that paths start in, and runs either the exporter or the
 * chosen renderer. Later steps read what earlier ones stored in the shared contexts, so their
 * order matters. The stop flag is polled between the long steps, and a stopped render returns
 * normally rather than throwing.
 */
#include "core/RenderSession.h"
#include "io/ObjExporter.h"

#include <cmath>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "api/Logger.h"
#include "api/Settings.h"
#include "components/frameBuffer/FrameBuffer.h"
#include "components/renderPasses/RenderPass.h"
#include "components/renderers/Renderer.h"
#include "base/Exception.h"
#include "settings/SettingIds.h"
#include "threads/Scheduler.h"
#include "sampling/PixelSampler.h"
#include "scene/GeometryGroup.h"
#include "scene/MediumEnclosure.h"
#include "scene/Scene.h"
#include "scene/SceneInstance.h"
#include "scene/cameras/Camera.h"
#include "scene/cameras/CameraFactory.h"
#include "scene/lights/Light.h"
#include "scene/lights/DirectLightingSolver.h"
#include "scene/materials/Material.h"
#include "scene/primitives/Box.h"

namespace Nuvela {

namespace {

// Logger stages of a render.
constexpr int STAGE_BEFORE_ENGINE = 3;
constexpr int STAGE_ENGINE = 6;
constexpr int STAGE_ENGINE_DONE = 7;

// Set aside while the render runs: when an allocation fails the process is at its limit, and
// the error needs memory of its own.
constexpr std::size_t MEMORY_RESERVE_BYTES = std::size_t(1) << 20;

} // namespace

// The contexts receive addresses of this object's members, so the session must stay where it was
// built for as long as anything reads them. Frame buffer, logger and stats may be null; the code
// below and the stages test for that.
RenderSession::RenderSession(Scene* scene, Abstract::Settings* settings, FrameBuffer* frameBuffer,
                             Abstract::Logger* logger, const RenderPaths& paths, Stats* stats, Scheduler* scheduler)
    : scheduler(scheduler), stats(stats), scene(scene), settings(settings), frameBuffer(frameBuffer), logger(logger),
      colorMapping(ColorMapping::identity()), paths(paths) {
    // The parameter hides the member of the same name, hence the explicit this. A folder "out"
    // becomes "out/", so that file names can be appended directly.
    const String& folder = this->paths.folder;
    if (folder.empty() || folder[folder.size() - 1] != L'/') this->paths.folder += L"/";

    // Without a frame buffer the pass list stays empty. With one, the list keeps the buffer's
    // order, and index i here is pass i there.
    if (frameBuffer) {
        // The engines evaluate every pass of the list; a pass made elsewhere cannot be.
        const Stack<IRenderPass*>& list = frameBuffer->renderPasses();
        passes.reserve(list.size());
        for (int i = 0; i < list.size(); ++i) {
            Abstract::RenderPass* pass = frameBuffer->renderPass(i);
            if (!pass)
                throw Exception(String("Render pass ") + String(std::to_string(i).c_str()) +
                                    " of the frame buffer was not created by ICore::createRenderPass",
                                Exception::CODE_STOP);
            passes.push(pass);
        }
    }

    // Stays null when the host gave no statistics object; the three contexts below all share this
    // pointer.
    const StatsCounters* counters = stats ? &stats->counters() : nullptr;

    geometryContext.scene = scene;
    geometryContext.settings = settings;
    geometryContext.stop = &stop;
    geometryContext.logger = logger;
    geometryContext.stats = counters;
    geometryContext.session = this;

    lightingContext.scene = scene;
    lightingContext.settings = settings;
    lightingContext.geometry = &geometry;
    lightingContext.stats = counters;
    lightingContext.services = &services;
    lightingContext.scheduler = scheduler;
    lightingContext.session = this;

    services.settings = settings;
    services.scene = scene;
    services.geometry = &geometry;
    services.colorMapping = &colorMapping;
    services.stats = counters;
    services.shadingCore = &shading;
}

// Each raw pointer is cleared before its owned object goes, so none dangles in between. The pixel
// sampler goes before the random sampler that created it. The passes belong to the host: just the
// list is released, not its elements.
RenderSession::~RenderSession() {
    pixelSampler = nullptr;
    ownedPixelSampler_.reset();
    randomSampler = nullptr;
    ownedRandomSampler_.reset();
    camera = nullptr;
    ownedCamera_.reset();
    passes.reallocate(0);
    // Then, with the members in reverse order: the direct-lighting core, the GI solvers (the
    // secondary unless it is the primary, then the primary) and the geometry (instance
    // hierarchy, then the Embree structure).
}

// May leave early on a stop, with the samplers in place but no geometry, camera or lighting built;
// callers must check the stop flag or the camera before using those.
void RenderSession::prepare() {
    colorMapping = ColorMapping::fromSettings(*settings);

    // The new sampler is created before the old ones are touched, so an exception from the factory
    // leaves the session's samplers as they were.
    std::unique_ptr<Abstract::RandomSampler> sampler = createRandomSampler();
    pixelSampler = nullptr;
    lightingContext.pixelSampler = nullptr;
    // The old pixel sampler must go before the assignment below deletes the random sampler it came
    // from.
    ownedPixelSampler_.reset();
    ownedRandomSampler_ = std::move(sampler);
    randomSampler = ownedRandomSampler_.get();
    ownedPixelSampler_.reset(randomSampler->createPixelSampler());
    pixelSampler = ownedPixelSampler_.get();
    lightingContext.pixelSampler = pixelSampler;

    if (stopRequested()) return;

    // Set ahead of the build, so renderStages clears the groups' dirty flags whenever the build
    // returns, even if a stop was requested meanwhile.
    geometryPrepared = true;
    geometry.build(geometryContext);

    // The box is valid from here on, since the build has just computed it; the camera factory gets
    // it by address.
    const Box bounds{geometry.geometryBoxMin, geometry.geometryBoxMax};
    // Refused before any ray is cast.
    const std::string cameraFault = cameraProblem(scene->camera);
    if (!cameraFault.empty())
        throw makeRefusal(String(("The camera cannot be rendered: " + cameraFault).c_str()));
    // Held in a local first: if creation throws, the session's camera is unchanged. The services
    // and lighting contexts carry their own copies of the pointer and must be updated along with
    // it.
    std::unique_ptr<Abstract::Camera> next(createCamera(*settings, scene->camera, false, &bounds));
    ownedCamera_ = std::move(next);
    camera = ownedCamera_.get();
    services.camera = camera;
    lightingContext.camera = camera;

    shading.init(*this);

    // These are copies, not pointers, so they have to be taken after the build and before the
    // direct lighting is prepared from the context.
    lightingContext.sceneBoxMin = geometry.sceneBoxMin;
    lightingContext.sceneBoxMax = geometry.sceneBoxMax;
    directLighting.prepare(lightingContext);
}

// make_unique zero-fills the array, so the reserve is written to and not merely requested.
// Unwinding frees it before a handler in the caller runs.
void RenderSession::render() {
    // A failed allocation in any step (on this thread or a worker's) leaves as std::bad_alloc;
    // the reserve, freed on the way out, leaves the host memory to report it.
    const std::unique_ptr<char[]> reserve = std::make_unique<char[]>(MEMORY_RESERVE_BYTES);
    renderStages();
}

// An exception from any stage passes straight through to the caller; the stop flag instead ends
// the work quietly at the next check.
void RenderSession::renderStages() {
    // Comes before prepare so that the geometry build and the statistics below work on the same
    // group list.
    scene->flushDeletedGroups();
    prepare();

    // Scene statistics and the geometry's dirty flags.
    const std::vector<GeometryGroup*>& groups = scene->groupList();
    // Instanced primitives are summed per group as primitives times instances: a group of 1000
    // with 3 instances and one of 200 with 1 instance give 3200 instanced, 1200 primitives and 4
    // instances.
    std::uint64_t instanced = 0, primitives = 0, instances = 0, vertices = 0, normals = 0, mapCoords = 0;
    for (GeometryGroup* group : groups) {
        // Widened before the multiplication, which would overflow 32 bits at, say, 100000
        // primitives with 50000 instances.
        const std::uint64_t p = static_cast<std::uint64_t>(group->primitives.size());
        const std::uint64_t n = static_cast<std::uint64_t>(group->instances.size());
        instanced += p * n;
        primitives += p;
        instances += n;
        vertices += static_cast<std::uint64_t>(group->vertices.size());
        normals += static_cast<std::uint64_t>(group->normals.size());
        mapCoords += static_cast<std::uint64_t>(group->mapCoords.size());
        // If a stop kept prepare from reaching the geometry, the flags stay set and the next
        // render still sees the edits.
        if (geometryPrepared) group->dirty = group->materialsEdited = false;
    }
    if (stats) {
        stats->set(STATS_GROUPS, groups.size());
        stats->set(STATS_SCENE_LIGHTS, static_cast<std::uint64_t>(scene->getLightCount()));
        stats->set(STATS_PRIMITIVES_INSTANCED, instanced);
        stats->set(STATS_PRIMITIVES, primitives);
        stats->set(STATS_INSTANCES, instances);
        stats->set(STATS_VERTICES, vertices);
        stats->set(STATS_NORMALS, normals);
        stats->set(STATS_MAP_COORDS, mapCoords);
    }

    // Every distinct material of the instances, prepared once (the lists go before the render).
    {
        // The vector keeps the order of first appearance and the set rejects repeats, so a
        // material shared by several groups is prepared once. Materials that are not of the
        // engine's own base class fail the cast and are skipped.
        std::vector<Abstract::Material*> materials;
        std::unordered_set<Abstract::Material*> seen;
        for (GeometryGroup* group : groups)
            for (IMaterial* m : group->instanceMaterials()) {
                auto* material = dynamic_cast<Abstract::Material*>(m);
                if (material && seen.insert(material).second) materials.push_back(material);
            }
        for (Abstract::Material* material : materials) material->prepare(*settings);
        if (stats) stats->set(STATS_MATERIALS, materials.size());
    }

    // A stop inside prepare ends here at the latest, before the renderer is created; the camera
    // may still be null at this point.
    if (stopRequested()) return;
    findRootMedia();

    if (logger) logger->setStage(STAGE_BEFORE_ENGINE);
    std::unique_ptr<Abstract::Renderer> renderer = createRenderer();

    // An export needs the prepared geometry and materials but no lighting solution, so it returns
    // before GI is precomputed and before any image is rendered.
    if (settings->get(SettingId::EXPORT_ONLY).getBool()) {
        ObjExporter exporter;
        exporter.exportScene(*this, paths.folder, "export");
        if (stats) stats->setStage(0);
        return;
    }

    // Renderers that do their own GI work, such as the VPL one, answer false and skip this block.
    // The direct solver, which may be null, is updated before the GI precomputation starts.
    if (renderer->needsPrecomputation()) {
        if (directLighting.solver) directLighting.solver->update();
        shading.precomputeGi();
        // The failure was shown and stopped the render; the caller must not see success, nor
        // tell it again.
        if (shading.giFailed()) throw Exception(shading.failure(), Exception::CODE_STOP, shading.failureKind()).markShown();
    }
    // Asked again because the precomputation can be long; a stop during it must not start the
    // engine.
    if (stopRequested()) return;
    if (logger) logger->setStage(STAGE_ENGINE);
    renderer->render(renderRegionOf(*settings));
    if (logger) logger->setStage(STAGE_ENGINE_DONE);
    if (stats) stats->setStage(0);
}

// Works in two steps: a cheap test against bounding boxes rules out most of the ray casting, then
// findEnclosingMedia decides for the points that remain. Needs the built geometry, the camera and
// the prepared direct lighting.
void RenderSession::findRootMedia() {
    RootMedia& roots = geometry.rootMedia;
    // Reset first, so that each early return below leaves the default state and nothing from an
    // earlier call.
    roots = RootMedia{};
    if (!geometryPrepared || !camera) return;
    // A point outside the boxes of every group with a medium material lies in no medium.
    std::vector<Box> boxes;
    for (GeometryGroup* group : scene->groupList()) {
        bool medium = false;
        for (IMaterial* m : group->instanceMaterials()) {
            auto* material = dynamic_cast<Abstract::Material*>(m);
            medium = medium || (material && material->hasMedium);
        }
        // A group without instances is not in the scene and adds no box.
        if (medium && !group->instances.empty()) boxes.push_back(group->getInstanceBox());
    }
    if (boxes.empty()) return;
    // Being inside a box is necessary but not sufficient for being inside the medium. The bounds
    // are inclusive, so a point exactly on a face still gets the full test.
    auto mayBeEnclosed = [&boxes](const Pos& p) {
        for (const Box& b : boxes)
            if (p.x >= b.min.x && p.x <= b.max.x && p.y >= b.min.y && p.y <= b.max.y && p.z >= b.min.z && p.z <= b.max.z)
                return true;
        return false;
    };
    // The medium assumed outside all surfaces; it is also the starting record of every light not
    // found enclosed.
    const MediumEntry outermost = geometry.defaultMedium();
    // The frame's middle, as a ray's time.
    const float time = 0.5f;
    // Shared by all the queries below; just the ray type changes between the camera and the
    // lights.
    ShadeContext base;
    base.session = this;
    base.services = &services;
    base.time = time;
    base.threadIndex = 0;
    auto warnUnclosed = [this](const EnclosingMedia& found, const char* who) {
        if (!found.unclosed || !logger) return;
        logger->log(String("The surface of the volume material \"") + found.unclosed->getName() +
                        "\" is not closed around " + who + " (rays from it cross that surface an odd number of times in "
                        "some directions only): whether its paths start in that medium was decided by two rays of three",
                    Abstract::Logger::LOG_WARNING);
    };

    // Where camera rays start: the lens centre, moved to the near clipping distance.
    const Vector2 film(0.5f * static_cast<float>(camera->imageSize.x), 0.5f * static_cast<float>(camera->imageSize.y));
    // The call requires somewhere to put the weight; nothing here uses it.
    WideRGB weight;
    RaySpan ray;
    // Generates a single ray through the middle of the image, for example film position (960, 540)
    // at 1920 x 1080, and this one ray stands for all camera rays.
    camera->generateRays(&time, &film, nullptr, 1, &weight, &ray);
    Pos eye = ray.origin;
    // With a near distance of 2, the point lies two direction lengths along the ray, so a medium
    // ending before it does not count. Zero or a non-finite distance keeps the origin.
    if (ray.minDistance > 0.0f && std::isfinite(ray.minDistance)) eye = ray.origin + ray.direction * ray.minDistance;
    if (mayBeEnclosed(eye)) {
        base.rayType = RAY_DIRECT;
        const EnclosingMedia found = findEnclosingMedia(geometry, eye, base, outermost);
        roots.cameraEnclosed = found.count > 0;
        roots.camera = found.record;
        warnUnclosed(found, "the camera");
    }

    // Light paths start at the lights' surfaces; each light is taken at its centre.
    const Stack<EmissionEntry>& emission = directLighting.emission;
    base.rayType = RAY_OTHER;
    bool anyEnclosed = false, warned = false;
    // Runs parallel to the emission list: entry i belongs to emission[i]. Each entry starts as the
    // outermost medium, so the lights skipped below need no further handling.
    std::vector<PathRecord> lights(static_cast<std::size_t>(emission.size()), PathRecord::uniform(outermost));
    for (int i = 0; i < emission.size(); ++i) {
        const Abstract::Light* light = emission[i].light;
        // Environment lights have no surface centre to test and keep the default record.
        if (!light || light->isEnviro()) continue;
        Pos centre;
        light->getCenter(centre);
        if (!mayBeEnclosed(centre)) continue;
        const EnclosingMedia found = findEnclosingMedia(geometry, centre, base, outermost);
        // One warning covers all lights, so a scene with many lamps in the same leaky volume does
        // not flood the log.
        if (!warned && found.unclosed) {
            warnUnclosed(found, "a light");
            warned = true;
        }
        if (found.count == 0) continue;
        anyEnclosed = true;
        lights[static_cast<std::size_t>(i)] = found.record;
    }
    // Stored just when at least one light is enclosed; otherwise the list stays as the reset left
    // it, and readers must not expect an entry per light.
    if (anyEnclosed) roots.lights = std::move(lights);
}

} // namespace Nuvela
