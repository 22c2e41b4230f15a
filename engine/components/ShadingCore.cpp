/*
 * Follows one ray through the hits along it and gathers emission, shadow and shaded light into a
 * result. shadeHits collects and sorts the hits, walks them from near to far to attenuate light
 * through media and transparent surfaces, and then passes kept hits to shade with a weight. shade
 * lets the material add its part, then adds indirect light from a GI solver or path tracing, and
 * the host lights. init has to run first, as it reads the settings and creates the solvers;
 * precomputeGi then prepares them, the secondary before the primary that may depend on it.
 */
#include "components/ShadingCore.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "api/Logger.h"
#include "api/Settings.h"
#include "components/ShadeResult.h"
#include "components/directLighting/DirectLightingCore.h"
#include "components/gi/GiSolver.h"
#include "base/BatchArray.h"
#include "base/Exception.h"
#include "settings/SettingIds.h"
#include "colors/ColorSpaces.h"
#include "io/BinaryStream.h"
#include "math/SimdMath.h"
#include "sampling/PixelSampler.h"
#include "sampling/SampleDimensions.h"
#include "scene/GeometryCore.h"
#include "scene/GeometryCoreQuery.h"
#include "scene/LightShader.h"
#include "scene/MediumTransition.h"
#include "scene/MediumWalk.h"
#include "scene/ShadeContext.h"
#include "scene/accel/AccStructure.h"
#include "scene/materials/Material.h"
#include "win/HostUi.h"

namespace Nuvela {

namespace {

NUVELA_FORCEINLINE bool allAtMostZero(const WideRGB& c) { return c.r <= 0.0f && c.g <= 0.0f && c.b <= 0.0f; }

// A colour with its fourth lane replaced.
NUVELA_FORCEINLINE WideRGB withAlpha(const WideRGB& c, float a) { return WideRGB(Simd::withW(c.m, a)); }

// Whether a hit in front of the last one stops the ray: recorded unevaluated (never transparent)
// or a shadow-casting material with no transparency left.
bool stopsRay(const HitRecord& hit) {
    // The marker is compared first, so the fields below are read only from other materials. A hit
    // without a material does not stop the ray.
    if (hit.material == HitRecord::blockingMarker()) return true;
    return hit.material && hit.material->castsShadows && allAtMostZero(hit.transmission);
}

// result += part x weight lane by lane; weight's fourth lane is the mean of its colour.
NUVELA_FORCEINLINE void addWeighted(ShadeResult& result, const ShadeResult& part, const WideRGB& weight) {
    const WideRGB w = withAlpha(weight, weight.average());
    result.shadow += part.shadow * w;
    result.emission += part.emission * w;
    for (int c = 0; c < BsdfComponents::COUNT; ++c) {
        result.indirect[c] += part.indirect[c] * w;
        result.direct[c] += part.direct[c] * w;
    }
}

// Nearest first; insertion keeps equal distances in query order.
NUVELA_FORCEINLINE void sortNearestFirst(HitRecord* entries, int count) {
    for (int i = 1; i < count; ++i) {
        const HitRecord h = entries[i];
        int j = i - 1;
        while (j >= 0 && entries[j].distance > h.distance) {
            entries[j + 1] = entries[j];
            --j;
        }
        entries[j + 1] = h;
    }
}

// Makes a kept hit the context's surface, its BSDF and light estimates not yet prepared.
NUVELA_FORCEINLINE void loadHit(ShadeContext& ctx, const HitRecord& hit, const PathRecord& media) {
    // One context serves several hits in turn, so what was prepared for the previous hit has to be
    // invalidated here.
    ctx.hit = hit;
    ctx.pathRecord = media;
    ctx.bsdfHit.bsdfReady = false;
    ctx.lightEstimates.count = 0;
}

// Shades one of the kept hits, drawn by weight, and adds it divided by its probability.
NUVELA_FORCEINLINE void shadeDrawnHit(const ShadingCore& core, ShadeContext& ctx, ShadeResult& result,
                                      const HitRecord* entries, const PathRecord* media, const WideRGB* weights,
                                      int count) {
    float total = 0.0f;
    for (int j = 0; j < count; ++j) total += weights[j].average();
    if (!(total >= 1e-6f)) return;
    int chosen = 0;
    float p = 1.0f;
    if (count > 1) {
        float u = 0.5f;
        if (ctx.sampler) ctx.sampler->get1D(DIM_RANDOM, 1, &u);
        const float target = u * total;
        float running = 0.0f;
        // The last hit is the default in case rounding keeps the running sum from passing the
        // target. For averages 0.3 and 0.1 with u = 0.5, the target is 0.2, so hit 0 is chosen
        // with p = 0.75.
        chosen = count - 1;
        for (int j = 0; j < count; ++j) {
            running += weights[j].average();
            if (running > target) {
                chosen = j;
                break;
            }
        }
        p = weights[chosen].average() / total;
    }
    if (p > 0.0f) {
        loadHit(ctx, entries[chosen], media[chosen]);
        ShadeResult part;
        part.clear();
        core.shade(ctx, part);
        // Dividing by the probability keeps the average over many draws equal to the weighted sum
        // over the hits. In the case above the mean weight becomes 0.3 / 0.75 = 0.4, the total of
        // both.
        addWeighted(result, part, weights[chosen] * (1.0f / p));
    }
}

// Shades every kept hit with a weight, the farthest first, each at its share of the sample
// multiplier.
NUVELA_FORCEINLINE void shadeEveryHit(const ShadingCore& core, ShadeContext& ctx, ShadeResult& result,
                                      const HitRecord* entries, const PathRecord* media, const WideRGB* weights,
                                      int count) {
    const float multiplier = ctx.sampleMultiplier;
    // Going from far to near leaves the context on the nearest hit that was shaded.
    for (int j = count - 1; j >= 0; --j) {
        const float mean = weights[j].average();
        if (mean <= 1e-6f) continue;
        loadHit(ctx, entries[j], media[j]);
        // addIndirect compares this product with secondaryThreshold: at multiplier 1 and threshold
        // 0.125, a layer of weight 0.1 goes to the secondary solver, unless the path is marked for
        // path tracing only.
        ctx.sampleMultiplier = multiplier * mean;
        ShadeResult part;
        part.clear();
        core.shade(ctx, part);
        addWeighted(result, part, weights[j]);
    }
    ctx.sampleMultiplier = multiplier;
}


} // namespace

ShadingCore::ShadingCore() = default;
ShadingCore::~ShadingCore() { releaseSolvers(); }

float ShadingCore::thresholdFor(int samples) {
    // Sixteen samples give 2 / 16 = 0.125. Counts of 4 or fewer, including zero and negative ones,
    // give the upper limit of 0.5.
    const float inverse = samples > 0 ? 1.0f / static_cast<float>(samples) : std::numeric_limits<float>::infinity();
    return std::min(inverse, 0.25f) * 2.0f;
}

void ShadingCore::init(const ShadingSetup& setup) {
    settings_ = setup.settings;
    geometry = setup.geometry;
    directLighting = setup.directLighting;
    stats_ = setup.stats ? setup.stats : (geometry ? geometry->stats : nullptr);
    logger_ = setup.logger;
    stop_ = setup.stop;
    giFailed_ = false;
    failure_ = String();
    failureKind_ = ErrorKind::Fault;
    dataFolder_ = setup.dataFolder;

    const Abstract::Settings& s = *setup.settings;
    enviroDistance = s.get(SettingId::ENVIRO_DISTANCE).getFloat();
    pathtracing.init(setup, s.get(SettingId::GI_PATHTRACING_DIRECT_MODE).getInt(), *this);
    maxDepth = s.get(SettingId::RAYCASTER_MAX_DEPTH).getInt();
    const PropertyValue exit = s.get(SettingId::COLOR_EXIT);
    // A setting of another type falls back to black. The fourth lane is cleared below, and
    // shadeHits puts 1 there when it uses the colour.
    exitColor = exit.getType() == PropertyValue::TYPE_VEC3 ? toWideRGB(exit.getRgb()) : WideRGB::BLACK;
    exitColor.a = 0.0f;
    secondaryThreshold = thresholdFor(s.get(SettingId::PATHTRACING_SAMPLES).getInt());

    // Solver creation: each new solver is made before the one it replaces is deleted.
    std::unique_ptr<Abstract::PrimaryGiSolver> primary = setup.createPrimary ? setup.createPrimary(setup.owner) : nullptr;
    // A secondary solver that is not owned is the primary itself, so the pointer is dropped before
    // the next line destroys that object.
    if (!ownedSecondary_) secondarySolver = nullptr;
    ownedPrimary_ = std::move(primary);
    primarySolver = ownedPrimary_.get();
    if (!primarySolver || primarySolver->needsSecondarySolver()) {
        std::unique_ptr<Abstract::SecondaryGiSolver> secondary =
            setup.createSecondary ? setup.createSecondary(setup.owner) : nullptr;
        ownedSecondary_ = std::move(secondary);
        secondarySolver = ownedSecondary_.get();
    } else {
        ownedSecondary_.reset();
        // The primary serves in both roles: the secondary pointer is only a view of it, and the
        // empty ownedSecondary_ is the sign of that. The cast yields null when the primary does
        // not implement the secondary interface.
        secondarySolver = dynamic_cast<Abstract::SecondaryGiSolver*>(primarySolver);
    }
}

void ShadingCore::releaseSolvers() {
    secondarySolver = nullptr;
    ownedSecondary_.reset();
    primarySolver = nullptr;
    ownedPrimary_.reset();
}

void ShadingCore::adoptSecondarySolver(std::unique_ptr<Abstract::SecondaryGiSolver> solver) {
    ownedSecondary_ = std::move(solver);
    secondarySolver = ownedSecondary_.get();
}

void ShadingCore::adoptPrimarySolver(std::unique_ptr<Abstract::PrimaryGiSolver> solver) {
    // When one object fills both roles, its ownership moves to the secondary before the new
    // primary arrives. Without the release the object would have two owners and be deleted while
    // secondarySolver still points to it.
    if (!ownedSecondary_ && Abstract::sameSolver(primarySolver, secondarySolver)) {
        ownedSecondary_.reset(secondarySolver);
        (void)ownedPrimary_.release();
    }
    ownedPrimary_ = std::move(solver);
    primarySolver = ownedPrimary_.get();
}

void ShadingCore::reportSecondaryFailure(const String& message, ErrorKind kind) {
    // Where a stop flag is attached, setting it is what keeps precomputeGi from starting the
    // primary solver after this failure.
    if (stop_) stop_->store(true);
    giFailed_ = true;
    failureKind_ = kind;
    failure_ = String("Secondary GI error: ") + message;
    Win::MessageBoxRequest box;
    box.caption = L"Nuvela Warning";
    box.text = failure_.toWide();
    box.buttons = Win::MessageButtons::Ok;
    // It stops the render: an error, under the title it has always had.
    box.icon = Win::MessageIcon::Error;
    Win::hostUi().messageBox(box);
}

void ShadingCore::saveSecondary(const String& file) {
    // Written beside the file and moved over it once complete: a solver that cannot save (or a
    // short write) leaves an existing file whole. Errors name the file itself.
    BinaryStream stream;
    stream.openReplacing(file);
    secondarySolver->save(stream);
    stream.commitReplacing();
}

namespace {

// A GI file name that names no folder of its own (neither absolute nor with a drive).
bool isRelativeName(const std::string& name) {
    if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
    return !(name.size() >= 2 && name[1] == ':');
}


// The exception's text, and its reason after ": " when it carries one.
String inWords(const Exception& e) {
    const String reason = e.getReason();
    return reason.toNarrow().empty() ? e.getMessage() : e.getMessage() + ": " + reason;
}

// The file exception's text for path, leading the reason that follows it.
std::string cannotOpen(const std::string& path) { return makeFileException(String(path.c_str())).getMessage().toNarrow() + ": "; }

bool isRegularFile(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

} // namespace

std::string ShadingCore::secondaryFilePath(const std::string& name) const {
    std::string folder = dataFolder_.toNarrow();
    // Loading and saving both resolve names here, so with the same data folder a file saved by one
    // render is found by the next: folder D:/data and name gi.ngd give D:/data/gi.ngd.
    if (!isRelativeName(name) || folder.empty()) return name;
    if (folder.back() != '/') folder += '/';
    return folder + name;
}

void ShadingCore::loadSecondary(const String& name) {
    const std::string stored = name.toNarrow();
    const std::string path = secondaryFilePath(stored);
    const std::string remedy = "; render once with gi.saveSecondary on to write it, or turn off gi.loadSecondary";
    std::error_code ec;
    // Existence is tested apart from the file type so that a missing file and a folder of that
    // name get different messages. Both failures are reported and the function returns normally.
    if (!std::filesystem::exists(path, ec)) {
        const std::string text =
            cannotOpen(stored) + "the secondary GI file '" + stored + "' does not exist: looked for it '" + path + "'" + remedy;
        reportSecondaryFailure(String(text.c_str()), ErrorKind::Refusal);
        return;
    }
    if (!isRegularFile(path)) {
        const std::string text = cannotOpen(path) + "the secondary GI file '" + path + "' is not a regular file" + remedy;
        reportSecondaryFailure(String(text.c_str()), ErrorKind::Refusal);
        return;
    }
    // Whatever the file makes the solver throw, the file is at fault: the solver cannot load
    // such a file (or any), or the file is damaged.
    const std::string damaged = ": the secondary GI file '" + path + "' is damaged or was not written by this secondary GI solver" + remedy;
    try {
        BinaryStream stream;
        stream.openRead(String(path.c_str()));
        secondarySolver->load(stream);
        stream.close();
    } catch (const Exception& e) {
        // A solver's own refusal says what to change; a short read or a failed check is damage.
        if (e.isRefusal() && e.getCode() != Exception::CODE_FILE) reportSecondaryFailure(inWords(e), ErrorKind::Refusal);
        else reportSecondaryFailure(e.getMessage() + String(damaged.c_str()), ErrorKind::Refusal);
    } catch (const std::bad_alloc&) {
        // A cache file announcing more than memory holds.
        reportSecondaryFailure(String(("Out of memory" + damaged).c_str()), ErrorKind::Refusal);
    }
}

void ShadingCore::precomputeGi() {
    giFailed_ = false;
    failure_ = String();
    failureKind_ = ErrorKind::Fault;
    const bool load = settings_ && settings_->get(SettingId::GI_LOAD_SECONDARY).getBool();
    const bool save = settings_ && settings_->get(SettingId::GI_SAVE_SECONDARY).getBool();
    if (settings_) (void)settings_->get(SettingId::GI_PRIMARY_FILE).getString();
    const String file = settings_ ? settings_->get(SettingId::GI_SECONDARY_FILE).getString()
                                  : String("C:/secondaryGI.ngd");

    // A solver that fills both roles is precomputed once, as the primary below.
    const bool separate = !Abstract::sameSolver(primarySolver, secondarySolver);
    if ((!primarySolver || primarySolver->needsSecondarySolver()) && secondarySolver && separate) {
        if (load) {
            loadSecondary(file);
        } else {
            try {
                if (logger_) logger_->setStage(4);
                secondarySolver->precompute();
                // A precomputation cut short by a stop request is not saved: the file keeps
                // the complete cache of an earlier render.
                if (save && !(stop_ && stop_->load())) saveSecondary(String(secondaryFilePath(file.toNarrow()).c_str()));
            } catch (const Exception& e) {
                reportSecondaryFailure(inWords(e), e.kind());
            } catch (const std::bad_alloc&) {
                reportSecondaryFailure(String("Out of memory: the secondary GI cache does not fit in the memory this process can get; "
                                              "lower its quality settings"),
                                       ErrorKind::Refusal);
            }
        }
    }
    // The flag is read again because it may have been set during the secondary stage, by a failure
    // or a stop request. Exceptions from the primary are not caught here and reach the caller.
    const bool stopped = stop_ && stop_->load();
    if (!stopped && primarySolver) {
        if (logger_) logger_->setStage(5);
        primarySolver->precompute();
    }
}

void ShadingCore::shade(ShadeContext& context, ShadeResult& result) const { shadeHit(context, result, true); }

void ShadingCore::shadeWithoutHostLights(ShadeContext& context, ShadeResult& result) const {
    shadeHit(context, result, false);
}

void ShadingCore::shadeHit(ShadeContext& context, ShadeResult& result, bool hostLights) const {
    const Abstract::Material* m = context.hit.primitive ? context.hit.material : nullptr;
    if (!m || m == HitRecord::blockingMarker()) return;
    context.prepareBsdf();
    const bool selfShading = m->bsdf && m->bsdf->selfShading;
    m->shade(context, result);
    if (!selfShading) {
        if (hostLights) addLighting(context, result);
        else addIndirect(context, result);
    }
    // This comes last, since the steps above may add to the shadow's fourth lane, which holds 1 -
    // alpha: mode 1 forces the hit opaque and mode 2 forces alpha 0.
    if (m->alphaMode == 1) result.shadow.a = 0.0f;
    else if (m->alphaMode == 2) result.shadow.a = 1.0f;
}

void ShadingCore::addLighting(ShadeContext& context, ShadeResult& result) const {
    if (!pathtracing.ready()) return;
    addIndirect(context, result);
    addHostLights(context, result);
}

void ShadingCore::addIndirect(ShadeContext& context, ShadeResult& result) const {
    if (!pathtracing.ready()) return;
    if (context.pathFlags & (1 << ShadeContext::PATH_TRACE_ONLY_BIT)) {
        pathtracing.evaluate(context, result);
        return;
    }
    Abstract::GiSolver* solver = nullptr;
    // A contribution below the threshold, or a path marked as a secondary bounce, uses the
    // secondary solver. A null solver, or one whose evaluate returns false, falls back to path
    // tracing.
    if (secondaryThreshold > context.sampleMultiplier || (context.pathFlags & (1 << SECONDARY_BOUNCE_BIT)))
        solver = secondarySolver;
    else solver = primarySolver;
    if (!solver || !solver->evaluate(context, result)) pathtracing.evaluate(context, result);
}

void ShadingCore::addHostLights(const ShadeContext& context, ShadeResult& result) const {
    if (!directLighting || directLighting->hostLights.size() == 0) return;
    const std::uint64_t node = context.getNode();
    const WideRGB white(1.0f, 1.0f, 1.0f, 0.0f);
    for (const HostLightEntry& entry : directLighting->hostLights) {
        if (!entry.excluded.takesPart(node)) continue;
        BsdfComponents light{};
        WideRGB visibility{};
        entry.shader->illuminate(context, light, visibility);
        result.direct += light * visibility;
        // The light held back is recorded as shadow, so direct plus shadow is the unshadowed
        // light: 2 at visibility 0.25 adds 0.5 to direct and 1.5 to shadow. The fourth lane adds
        // 0, because it would otherwise change alpha.
        const WideRGB blocked = light.total() * (white - visibility);
        result.shadow += WideRGB(blocked.r, blocked.g, blocked.b, 0.0f);
    }
}

void ShadingCore::shadeHits(ShadeContext& ctx, ShadeResult& result, float* nearestHit) const {
    if (nearestHit) *nearestHit = std::numeric_limits<float>::infinity();
    // A depth equal to maxDepth is still traced. Beyond it the result is overwritten, not added
    // to, and holds the exit colour with alpha 1.
    if (ctx.depth > maxDepth) {
        result.clear();
        result.emission = withAlpha(exitColor, 1.0f);
        return;
    }
    if (stats_) stats_->add(ctx.threadIndex, STATS_TOTAL_RAYS);

    // The query range is altered below, so both later exits put these values back. The unraised
    // minimum is also where the medium before the first hit starts.
    const float savedMin = ctx.tmin, savedMax = ctx.tmax;
    if (geometry) ctx.tmin = geometry->raiseMinDistance(ctx.tmin);

    HitRecord entries[MAX_HITS];
    HitList hits = HitList::multiHit(entries, MAX_HITS, false);
    if (geometry) geometry->queryStructure(ctx, hits);
    // The untrimmed count is kept because a full list may have left out hits farther on, in which
    // case the background must not be added.
    const int found = hits.count;
    int count = found;

    // The trimming below relies on this order: with glass, wall and chair, the wall at count - 2
    // stops the ray, so the chair is dropped. It ends at two hits, and the walk deals with the
    // rest.
    sortNearestFirst(entries, count);
    if (nearestHit && count > 0) *nearestHit = entries[0].distance;
    while (count >= 3 && stopsRay(entries[count - 2])) --count;
    // Marked hits are completed only after trimming, which saves the work for dropped ones, and
    // before the walk reads their materials.
    for (int i = 0; i < count; ++i)
        if (entries[i].material == HitRecord::blockingMarker()) geometry->completeRecordedHit(ctx, entries[i], ctx.rayType);

    // Media: start from the parent's surface, entering its medium when the ray goes inside; a
    // camera root starts in the media around the camera.
    const MediumEntry fallback = geometry ? geometry->defaultMedium() : MediumEntry::vacuum();
    const bool camera = ctx.rayType == RAY_DIRECT;
    const PathRecord* cameraMedia = !ctx.parent && camera && geometry ? geometry->rootMedia.forCamera() : nullptr;
    MediumWalk walk = MediumWalk::fromParent(ctx, cameraMedia, fallback);

    // Filled for every hit kept (index < count) before it is read.
    BatchArray<PathRecord, MAX_HITS> mediaStore;
    BatchArray<WideRGB, MAX_HITS> weightStore;
    PathRecord* const media = mediaStore.data();
    WideRGB* const weights = weightStore.data();
    // A is the light left for shading weights and alpha, and each hit walked reduces it by its
    // transparency. H scales emitted light; on rays other than camera rays, a hit whose material
    // casts no shadows leaves it unchanged.
    WideRGB H = WideRGB::WHITE, A = WideRGB::WHITE;
    // Portal sampling's density for this direction: the sum over the portals the ray crosses.
    float portalSum = 0.0f;
    float d0 = savedMin;
    for (int i = 0; i < count; ++i) {
        const HitRecord& hit = entries[i];
        const Abstract::Material* m = hit.material;
        ctx.hit = hit;
        // The media before the hit: the walk keeps the previous record readable.
        const MediumEntry& nearSide = walk.medium();
        walk.pass(m, ctx, fallback, media[i]);

        WideRGB T, emitted;
        crossMedium(nearSide, hit.distance - d0, T, emitted);
        d0 = hit.distance;
        result.direct.diffuse += withAlpha(emitted * H, 0.0f);

        if (directLighting && DirectLightingCore::hitEmits(ctx)) {
            const WideRGB e = directLighting->hitEmission(ctx);
            result.emission += withAlpha(e * H * T, e.a);
        }
        portalSum += portalCrossingDensity(hit, ctx.rayOrigin, ctx.rayDirection);
        const WideRGB transparency = hit.transmission;
        // A hit takes the share of the arriving light that it does not let through. With clear
        // media and transparencies 0.5 and 0, both hits weigh 0.5 and A ends at 0.
        weights[i] = withAlpha((WideRGB::WHITE - transparency) * A * T, 0.0f);
        A = A * transparency * T;
        if ((m && m->castsShadows) || camera) H = H * transparency * T;
        // Once nothing passes, farther hits are left out of the shading. This hit still counts, as
        // its weight is already set.
        if (allAtMostZero(H)) {
            count = i + 1;
            break;
        }
    }
    // The mean of what is left becomes 1 - alpha, so a remainder of 0.25 means alpha 0.75 before
    // shading adds its share.
    result.shadow.a = (A.r + A.g + A.b) / 3.0f;

    // The ray escapes only if light still passes and the list was not full. Clearing the hit marks
    // the context as a miss before the escape emission is queried.
    if (!allAtMostZero(H) && found < MAX_HITS) {
        ctx.hit.primitive = nullptr;
        ctx.hit.material = nullptr;
        WideRGB T, emitted;
        crossMedium(walk.medium(), enviroDistance, T, emitted);
        result.direct.diffuse += withAlpha(emitted * H, 0.0f);
        if (directLighting) {
            const WideRGB e = directLighting->escapeEmission(ctx, portalSum);
            result.emission += withAlpha(e * H * T, e.a);
        }
    }

    // When shading is switched off, the context still ends on the nearest hit and its media, so
    // the caller can read them from it.
    if (count == 0 || (ctx.pathFlags & (1 << NO_SHADING_BIT))) {
        if (count > 0) {
            ctx.hit = entries[0];
            ctx.pathRecord = media[0];
        }
        ctx.tmin = savedMin;
        ctx.tmax = savedMax;
        return;
    }

    // A ray with a small share shades a single drawn hit, which keeps a stack of transparent
    // layers from multiplying the work at each bounce.
    if (secondaryThreshold >= ctx.sampleMultiplier) shadeDrawnHit(*this, ctx, result, entries, media, weights, count);
    else shadeEveryHit(*this, ctx, result, entries, media, weights, count);
    ctx.tmin = savedMin;
    ctx.tmax = savedMax;
}

} // namespace Nuvela
