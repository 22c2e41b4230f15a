/*
 * Answers the diffuse and translucent light at a hit from a cache of irradiance records and path
 * traces whatever the cache cannot serve. The cache is filled by the precomputation: records of an
 * earlier render are read when incremental building is on, camera paths add the records that are
 * still needed, the search structure is rebuilt, and the file is written again. Rendering then
 * goes through evaluate, which looks records up without a record factory. The base methods all
 * work on one cache object, which the derived template's constructor creates for its search
 * structure.
 */
#include "components/gi/irradianceCache/IcGiSolver.h"

#include <cerrno>
#include <cmath>
#include <cstdio>

#include "api/Logger.h"
#include "api/Settings.h"
#include "components/ShadeResult.h"
#include "components/ShadingCore.h"
#include "components/frameBuffer/FrameBuffer.h"
#include "components/gi/irradianceCache/IcPrecomputation.h"
#include "components/gi/irradianceCache/IcRecordFactory.h"
#include "core/RenderSession.h"
#include "base/Exception.h"
#include "settings/SettingIds.h"
#include "io/BinaryStream.h"
#include "scene/ShadeContext.h"
#include "win/Clock.h"
#include "win/RegularFile.h"

namespace Nuvela {

namespace {

// Alpha takes no part: (0.3, 0, 0) gives 0.1 whatever its alpha.
float meanOf(const WideRGB& c) { return (c.r + c.g + c.b) * (1.0f / 3.0f); }

} // namespace

IcParams IcParams::fromSettings(const Abstract::Settings& s, float sceneDiagonal) {
    IcParams p;
    const float maxError = s.get(SettingId::GI_IC_MAX_GEOM_ERROR).getFloat();
    const float smoothing = s.get(SettingId::GI_IC_SMOOTHING).getFloat();
    p.hemisphereSubdiv = s.get(SettingId::GI_IC_HEMISPHERE_SUBDIV).getInt();
    p.sceneDiagonal = sceneDiagonal;
    // With an error of 0.6 and a smoothing of 1.8 this is 1 / 1.08, about 0.93, against about 1.67
    // for the unsmoothed scale below.
    p.smoothedWeightScale = 1.0f / (maxError * smoothing);
    p.weightScale = 1.0f / maxError;
    p.colorThreshold = s.get(SettingId::GI_IC_COLOR_THRESHOLD).getFloat();
    // Dividing by the error here saves the division at each use: a minimum of 1 pixel at an error
    // of 0.6 is stored as about 1.67.
    p.minSpacingFactor = s.get(SettingId::GI_IC_RECORD_SPACING_MIN).getFloat() / maxError;
    p.maxSpacingFactor = s.get(SettingId::GI_IC_RECORD_SPACING_MAX).getFloat() / maxError;
    p.precompAmount = s.get(SettingId::GI_IC_PRECOMP_AMOUNT).getFloat();
    p.useTranslationGradient = s.get(SettingId::GI_IC_USE_TRANSLATION_GRADIENT).getBool();
    p.useRotationGradient = s.get(SettingId::GI_IC_USE_ROTATION_GRADIENT).getBool();
    p.interpolationSchema = s.get(SettingId::GI_IC_INTERPOLATION_SCHEMA).getInt();
    p.pathtracingCorners = s.get(SettingId::GI_IC_PATHTRACING_CORNERS).getBool();
    p.vizualization = s.get(SettingId::GI_IC_VIZUALIZATION).getInt();
    p.minInterpSamples = s.get(SettingId::GI_IC_MIN_INTERP_SAMPLES).getInt();
    // The cast keeps this a float division: 16 samples give 0.1875, where integers would give 0.
    p.sampleImportance = 3.0f / static_cast<float>(s.get(SettingId::PATHTRACING_SAMPLES).getInt());
    p.relaxedInterpolation = s.get(SettingId::GI_IC_RELAXED_INTERPOLATION).getBool();
    // A resumed render shows no preview, because tracePaths clears the region after one and would
    // take the resumed image with it.
    p.drawPreview = !s.get(SettingId::RESUME_RENDERING).getBool();
    return p;
}

IcGiSolverBase::IcGiSolverBase(RenderSession& session, const IcParams& params) : session_(session), params_(params) {}

IcGiSolverBase::~IcGiSolverBase() = default;

// The context's BSDF tells the path tracer what is left to do: a component that the cache served,
// or that is too dark to matter, is blacked out for that call and put back before returning.
// Reflection and refraction are never looked up and stay in place.
bool IcGiSolverBase::evaluate(ShadeContext& context, ShadeResult& result) {
    BsdfHitRecord& bsdf = context.bsdfHit;
    // Copies, since both fields may be overwritten below.
    const WideRGB diffuse = bsdf.diffuse, translucency = bsdf.translucency;
    const StatsCounters* stats = context.services ? context.services->stats : nullptr;

    bool keepDiffuse = false, keepTranslucency = false;
    if (meanOf(diffuse) > 1e-6f) {
        WideRGB out;
        keepDiffuse = !cache_->lookup(out, context, IcSide::FRONT);
        result.indirect.diffuse += out;
    }
    if (meanOf(translucency) > 1e-6f) {
        WideRGB out;
        keepTranslucency = !cache_->lookup(out, context, IcSide::BACK);
        result.indirect.translucency += out;
    }
    if (keepDiffuse) {
        // The count is per side, so a point where both lookups fail adds two.
        if (stats) stats->add(context.threadIndex, STATS_IC_PATHTRACED);
    } else {
        bsdf.diffuse = WideRGB::BLACK;
    }
    if (keepTranslucency) {
        if (stats) stats->add(context.threadIndex, STATS_IC_PATHTRACED);
    } else {
        bsdf.translucency = WideRGB::BLACK;
    }
    // The components the cache did not serve are path traced at the same point. The estimator
    // is called directly: shading the point again would add the material's own terms and the
    // host's lights a second time. Its rays carry no path-tracing-only mark, so the hits they
    // find take their light from the solver that the integrator picks for them (the secondary
    // one past the first bounce).
    if (meanOf(bsdf.diffuse + bsdf.translucency + bsdf.reflect + bsdf.refract) > 1e-6f) {
        const ShadingCore* shading = context.services ? context.services->shadingCore : nullptr;
        if (shading && shading->pathtracing.ready()) shading->pathtracing.evaluate(context, result);
    }
    // The caller gets its BSDF back as it was, whichever components were blacked out.
    bsdf.diffuse = diffuse;
    bsdf.translucency = translucency;
    return true;
}

// Unlike evaluate, this may add records, one side at a time, and leaves the BSDF alone. A side
// with a mean of 1e-6 or less is skipped, so no record is made for it; if both are, the answer is
// black.
WideRGB IcGiSolverBase::lookupIrradiance(ShadeContext& context, IcRecordFactory& factory) {
    WideRGB sum = WideRGB::BLACK;
    if (meanOf(context.bsdfHit.diffuse) > 1e-6f) sum += cache_->lookupOrAdd(context, factory, IcSide::FRONT);
    if (meanOf(context.bsdfHit.translucency) > 1e-6f) sum += cache_->lookupOrAdd(context, factory, IcSide::BACK);
    return sum;
}

void IcGiSolverBase::rebuildStructure() { cache_->rebuildIfNeeded(); }

// The two strings are joined as they stand; no separator is put between them.
String IcGiSolverBase::incrementalPath() const {
    return session_.paths.folder + session_.settings->get(SettingId::GI_IC_INCREMENTAL_FILENAME).getString();
}

// False means there was nothing to open and the render can start without old records. A file that
// opens but fails its checks throws instead, after the cache has been emptied.
bool IcGiSolverBase::readIncrementalFile() {
    const String path = incrementalPath();
    {
        // The existence test: a missing file is skipped without a message; one that is not a
        // regular file is refused by the read below.
        std::FILE* probe = Win::fopenRegularFile(path.toNarrow());
        // errno counts only when the open failed. The two codes let through belong to paths that
        // exist but are no regular file.
        if (!probe && errno != EISDIR && errno != EINVAL) return false;
        if (probe) std::fclose(probe);
    }
    // Opening happens outside the try block, so its own error reaches the caller without the text
    // about a damaged file.
    BinaryStream stream;
    stream.openRead(path);
    try {
        stream.expectMagic(IC_FILE_MAGIC);
        cache_->loadRecords(stream, session_.camera, session_.logger);
        // The end mark catches a record block that was cut short or read to the wrong length,
        // which the first mark cannot show.
        stream.expectMagic(IC_FILE_END_MAGIC);
    } catch (const Exception& e) {
        // The file is at fault, not the renderer: the check's text, and the file and its remedy.
        cache_->setRecords({});
        throw Exception(e.getMessage(), e.getCode(),
                        String("the irradiance cache's incremental file '") + path +
                            String("' is damaged or was not written by the irradiance cache; delete it or turn off "
                                   "gi.ic.incrementalBuild"),
                        ErrorKind::Refusal);
    } catch (...) {
        // Other failures, such as running out of memory, say nothing about the file, so they pass
        // on unchanged; the cache is emptied all the same, so that no partly read set stays in
        // use.
        cache_->setRecords({});
        throw;
    }
    return true;
}

void IcGiSolverBase::writeIncrementalFile() {
    // Moved over the file once complete: a failed write leaves the records of earlier renders
    // whole.
    BinaryStream stream;
    // An exception from save skips the commit, and only the commit replaces the old file.
    stream.openReplacing(incrementalPath());
    save(stream);
    stream.commitReplacing();
}

// The old records must be in place before the paths are traced, so that points they already cover
// need no new ones. The logged time leaves out both file steps.
void IcGiSolverBase::precompute() {
    const Abstract::Settings& s = *session_.settings;
    const bool incremental = s.get(SettingId::GI_IC_INCREMENTAL_BUILD).getBool();
    if (incremental) readIncrementalFile();
    const std::int64_t start = Win::clockMs();
    tracePaths();
    if (session_.stats) {
        session_.stats->counters().set(0, STATS_HD_LOOKUPS, 0);
        session_.stats->counters().set(0, STATS_HD_REJECTED, 0);
    }
    if (session_.logger)
        session_.logger->log(String("IC/RC precomputation time: ") +
                                 Str::fromUnsigned(static_cast<std::uint64_t>(Win::clockMs() - start)) + "ms",
                             Abstract::Logger::LOG_TIMING);
    if (incremental) writeIncrementalFile();
}

void IcGiSolverBase::tracePaths() {
    Pixel start, end;
    session_.settings->getImageRegion(start, end);
    const float area = static_cast<float>((end.x - start.x) * (end.y - start.y));
    const float amount = area * params_.precompAmount;
    // The fraction is dropped: a 1920 x 1080 region at 0.5 gives 1036800 paths, while 10 x 10 at
    // 0.005 gives none. The test comes first because converting a negative float to an unsigned
    // integer is undefined.
    const std::uint64_t count = amount > 0.0f ? static_cast<std::uint64_t>(amount) : 0;
    if (count == 0) return;
    runIcPrecomputation(*this, count);
    rebuildStructure();
    // The preview stays on show until the render's first samples replace it; none of it
    // remains in the pixels' means.
    if (params_.drawPreview && session_.frameBuffer) {
        // Reached under the same two conditions as the handler's drawing, so a region without a
        // preview is not cleared.
        const int region[4] = {start.x, start.y, end.x, end.y};
        session_.frameBuffer->clearRegion(region, true);
    }
}

// The incremental file is written through here too, so a change of this layout has to be made in
// load and in readIncrementalFile as well.
void IcGiSolverBase::save(BinaryStream& stream) {
    stream.writeUint(IC_FILE_MAGIC);
    cache_->saveRecords(stream);
    stream.writeUint(IC_FILE_END_MAGIC);
}

// No camera is passed, so these records are not clamped to the view as those of the incremental
// file are. After a failure the cache is empty, and the error goes on unchanged.
void IcGiSolverBase::load(BinaryStream& stream) {
    try {
        stream.expectMagic(IC_FILE_MAGIC);
        cache_->loadRecords(stream, nullptr, session_.logger);
        stream.expectMagic(IC_FILE_END_MAGIC);
    } catch (...) {
        cache_->setRecords({});
        throw;
    }
}

std::size_t IcGiSolverBase::memoryUsage() const { return sizeof(*this) + cache_->memoryUsage(); }

// These helpers are static because the delegating constructor calls this one before any part of
// the object exists. They are defined here, where the session's full type is known.
template <class S>
IcParams IcGiSolver<IrradianceCache<S>>::paramsOf(RenderSession& session) {
    return IcParams::fromSettings(*session.settings, session.geometry.sceneDiagonal);
}
template <class S>
Pos IcGiSolver<IrradianceCache<S>>::sceneMin(RenderSession& session) {
    return session.geometry.sceneBoxMin;
}
template <class S>
Pos IcGiSolver<IrradianceCache<S>>::sceneMax(RenderSession& session) {
    return session.geometry.sceneBoxMax;
}
template <class S>
const StatsCounters* IcGiSolver<IrradianceCache<S>>::statsOf(RenderSession& session) {
    // Null when the session keeps no statistics.
    return session.stats ? &session.stats->counters() : nullptr;
}

// The member templates above are visible in this file only, so a new search structure needs its
// line here as well as in the header, or its solver will not link.
template class IcGiSolver<IrradianceCache<IcMultirefOctree>>;
template class IcGiSolver<IrradianceCache<IcMultirefKdTree>>;
template class IcGiSolver<IrradianceCache<IcBvh>>;

} // namespace Nuvela
