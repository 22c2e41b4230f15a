/*
 * Estimates indirect light from photons shot off the lights. Settings become a parameter set,
 * precompute shoots the map and then sets the lookup radius, and evaluate adds the path traced
 * specular part, light sampling where the map leaves direct light out, and the density estimate.
 * The estimate reads the map and radius that precompute wrote, so precompute has to finish first;
 * until then the map is empty and the estimate black. Saving writes radius and photons, while
 * loading refuses.
 */
#include "components/gi/photonMap/PhotonMapGiSolver.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "api/Settings.h"
#include "components/ShadeResult.h"
#include "components/ShadingCore.h"
#include "components/frameBuffer/FrameBuffer.h"
#include "components/gi/PathtracingGi.h"
#include "components/gi/SmoothLobes.h"
#include "components/renderers/ParticlePaths.h"
#include "components/renderers/ParticleTracer.h"
#include "components/renderers/Renderer.h"
#include "core/RenderSession.h"
#include "base/Exception.h"
#include "sampling/SampleDimensions.h"
#include "settings/SettingIds.h"
#include "io/BinaryStream.h"
#include "math/Constants.h"
#include "scene/ShadeContext.h"
#include "scene/cameras/Camera.h"
#include "scene/materials/Material.h"
#include "scene/materials/bsdf/Bsdf.h"

namespace Nuvela {

namespace {

// Photons whose BSDF values are evaluated in one call.
constexpr int EVAL_BATCH = 64;

} // namespace

PhotonMapParams PhotonMapParams::fromSettings(const Abstract::Settings& s) {
    PhotonMapParams p;
    p.emitted = settingInRange(s, SettingId::GI_PHOTONS_EMITTED);
    p.lookupCount = settingInRange(s, SettingId::GI_PHOTONS_LOOKUP_COUNT);
    p.storeDirect = s.get(SettingId::GI_PHOTONS_STORE_DIRECT).getBool();
    p.depth = s.get(SettingId::GI_PHOTONS_DEPTH).getInt();
    p.filter = s.get(SettingId::GI_PHOTONS_FILTER).getInt();
    p.progressive = false;
    // With previz on, precompute clears the render region after shooting, so a resumed render goes
    // without it.
    p.doPreviz = !s.get(SettingId::RESUME_RENDERING).getBool();
    return p;
}

PhotonMapParams PhotonMapParams::progressiveFromSettings(const Abstract::Settings& s) {
    PhotonMapParams p;
    p.emitted = settingInRange(s, SettingId::PPM_PHOTONS_PER_ITER);
    p.lookupCount = 1000;
    // The map then holds the first hits from the lights too, and evaluate samples no lights in
    // this mode.
    p.storeDirect = true;
    p.depth = -1;
    p.filter = s.get(SettingId::GI_PHOTONS_FILTER).getInt();
    p.progressive = true;
    p.initialRadius = s.get(SettingId::PPM_INITIAL_RADIUS).getFloat();
    p.alpha = s.get(SettingId::PPM_ALPHA).getFloat();
    p.doPreviz = false;
    return p;
}

PhotonMapGiSolver::PhotonMapGiSolver(RenderSession& session)
    : PhotonMapGiSolver(session, PhotonMapParams::fromSettings(*session.settings)) {}

PhotonMapGiSolver::PhotonMapGiSolver(RenderSession& session, const PhotonMapParams& params)
    : params_(params), session_(session), map_(&session) {
    // The estimate's result array holds MAX_LOOKUP pairs; never ask the tree for more.
    params_.lookupCount = std::clamp(params_.lookupCount, 1, MAX_LOOKUP);
}

PhotonMapGiSolver::~PhotonMapGiSolver() = default;

// Glossy lobes count by their roughness: reflect 0.8 with roughness 0 adds nothing to g.
// PhotonHandler::trace and densityEstimate both test this value, so storing and reading stay in
// step.
float PhotonMapGiSolver::storeWeight(const BsdfHitRecord& h) {
    const float g = mean3(rgbOnly(h.diffuse + h.translucency + h.reflect * h.reflectRoughness +
                                  h.refract * h.refractRoughness));
    return PathtracingGi::remap(g);
}

// The factors are 1/pi, 3/pi, 2/pi, 3/pi and 1/(2 pi). For the cone, (1 - rho) * 2 pi rho
// integrates to pi/3 from 0 to 1, hence 3/pi. The Gaussian reaches only 1 - exp(-0.5), about 0.39.
float PhotonMapGiSolver::kernel(int filter, float rho) {
    switch (filter) {
    case CONSTANT: return 0.31830987f;
    case CONE: return (1.0f - rho) * 0.95492965f;
    case EPANECHNIKOV: return (1.0f - rho * rho) * 0.63661975f;
    case BIWEIGHT: {
        const float t = 1.0f - rho * rho;
        return t * t * 0.95492965f;
    }
    case GAUSSIAN: return std::exp(-0.5f * rho * rho) * 0.15915494f;
    default: NUVELA_STOP("components/gi/photonMap/PhotonMapGiSolver", 96);
    }
}

void PhotonMapGiSolver::precompute() {
    reportNoParticleLight(session_, "Photon map", "the indirect light is missing");
    PhotonShooting shooting;
    shooting.emitted = params_.emitted;
    // Depth 0 is direct light. This choice must match the light sampling in evaluate, or direct
    // light would count twice or go missing.
    shooting.minDepth = params_.storeDirect ? 0 : 1;
    shooting.maxDepth = params_.depth;
    shooting.doPreviz = params_.doPreviz;
    map_.shoot(shooting);
    if (session_.stats) session_.stats->set(STATS_PHOTONS, static_cast<std::uint64_t>(map_.size()));

    if (params_.progressive) {
        if (iteration_ == 0) {
            radius_ = params_.initialRadius;
            iteration_ = 1;
        } else {
            // From 2.0 pixels and alpha 0.666 the second iteration gets 2 * sqrt(1.666 / 2), about
            // 1.83, and the third about 1.72. iteration_ rises after the call, as nextRadius takes
            // the number of the iteration just done.
            radius_ = nextRadius(radius_, iteration_, params_.alpha);
            ++iteration_;
        }
    } else {
        const float power = session_.directLighting.totalPower;
        const float emitted = static_cast<float>(static_cast<std::uint32_t>(params_.emitted));
        // A world-space radius: 50 lookups, power 100 and 5000000 photons give sqrt(50 * 100 /
        // 5000000 * 50) = sqrt(0.05), about 0.22.
        radius_ = std::sqrt(static_cast<float>(params_.lookupCount) * power / emitted * 50.0f);
    }

    if (params_.doPreviz && session_.frameBuffer) {
        const RenderRegion r = renderRegionOf(*session_.settings);
        const int region[4] = {r.x0, r.y0, r.x1, r.y1};
        session_.frameBuffer->clearRegion(region, true);
    }
}

bool PhotonMapGiSolver::evaluate(ShadeContext& context, ShadeResult& result) {
    if (!hasBsdf(context)) return true;
    // The perfectly specular part is path traced.
    traceSmoothLobes(session_.shading, context, result);
    if (!params_.storeDirect && !params_.progressive)
        session_.directLighting.sampleDirect(context, static_cast<unsigned>(lightDimension(context.depth)),
                                             result);
    result.indirect += densityEstimate(context);
    return true;
}

BsdfComponents PhotonMapGiSolver::densityEstimate(const ShadeContext& context) const {
    BsdfComponents sum{};
    if (map_.size() == 0 || !hasBsdf(context) || !(storeWeight(context.bsdfHit) > 1e-6f)) return sum;

    const Pos x = context.hit.getPosition();
    const Dir n = context.hit.getNormal().xyz0();
    float r = radius_;
    if (params_.progressive) {
        const Abstract::Camera* camera = session_.camera;
        // radius_ counts pixels here and is scaled to world size at the hit. Without a camera the
        // radius is 0, the query finds nothing and the estimate stays black.
        r = camera ? camera->getPixelWorldSize(context.time, x, &n, 3.0f) * radius_ : 0.0f;
    }
    // Sized by MAX_LOOKUP, which bounds lookupCount (constructor).
    PointTreeResult found[MAX_LOOKUP];
    const int count = map_.query(x, r, found, params_.lookupCount);
    if (count == 0) return sum;
    if (params_.filter < CONSTANT || params_.filter > GAUSSIAN) NUVELA_STOP("components/gi/photonMap/PhotonMapGiSolver", 96);
    // A full result may have left out photons farther away, so the disc shrinks to the farthest
    // one kept. Dividing by the larger area would darken dense spots.
    if (count == params_.lookupCount) {
        float far2 = 0.0f;
        for (int i = 0; i < count; ++i) far2 = std::max(far2, found[i].distance2);
        r = std::min(r, std::sqrt(far2));
    }
    const float r2 = r * r;
    if (!(r2 > 0.0f)) return sum;

    const Abstract::Bsdf& bsdf = *context.hit.material->bsdf;
    const Dir wo = (-context.rayDirection).xyz0();
    const Stack<PhotonRecord>& photons = map_.photons;
    Dir incoming[EVAL_BATCH];
    BsdfComponents values[EVAL_BATCH];
    float pdfs[EVAL_BATCH];
    for (int begin = 0; begin < count; begin += EVAL_BATCH) {
        const int m = std::min(EVAL_BATCH, count - begin);
        for (int i = 0; i < m; ++i) incoming[i] = -photons[found[begin + i].index].getDirection();
        bsdf.evalBatch(context.bsdfHit, wo, incoming, m, values, pdfs);
        for (int i = 0; i < m; ++i) {
            const PhotonRecord& p = photons[found[begin + i].index];
            // The photon moved along its travel onto the hit's tangent plane.
            const Dir dir = p.getDirection();
            const Dir toHit = (x - p.position).xyz0();
            // With n = (0, 0, 1), the hit at the origin and a photon at (0, 0, 0.1) travelling
            // along (0.707, 0, -0.707), moved is (0.1, 0, 0).
            const Dir moved = (p.position - dir * (dot(n, toHit) / dot(n, -dir)) - x).xyz0();
            // The negated test also drops the NaN that a photon travelling parallel to the plane
            // can produce.
            if (!(moved.lengthSquared() <= r2)) continue;
            // The kernel takes the distance before the move. The cap keeps rho at 1 or below,
            // since the cone turns negative beyond it.
            const float d = std::min(r, std::sqrt(found[begin + i].distance2));
            const float k = kernel(params_.filter, d / r);
            for (int c = 0; c < BsdfComponents::COUNT; ++c) sum[c] += values[i][c] * p.power * k;
        }
    }
    const float emitted = static_cast<float>(static_cast<std::uint32_t>(params_.emitted));
    // Pi is already in the kernel factors, so only r2 remains of the disc's area.
    sum *= 1.0f / (r2 * emitted);
    return sum;
}

void PhotonMapGiSolver::save(BinaryStream& stream) {
    stream.writeFloat(radius_);
    stream.writeInt(map_.size());
    // Records go out as they lie in memory, so the layout asserted in PhotonRecord.h is also the
    // file format. An empty map ends after its count.
    if (map_.size() > 0)
        stream.writeBlock(map_.photons.data(), static_cast<std::size_t>(map_.size()) * sizeof(PhotonRecord));
}

void PhotonMapGiSolver::load(BinaryStream& stream) {
    // The check's STOP text, and as its reason what the user must change.
    const Exception stop = makeStopException(StopUnit("components/gi/photonMap/PhotonMapGiSolver"), 68);
    throw Exception(stop.getMessage(), Exception::CODE_STOP,
                    String("a photon map cannot be loaded from '") + stream.path() +
                        String("': photon map files are written for inspection only; turn off gi.loadSecondary to "
                               "shoot the photons again"),
                    ErrorKind::Refusal);
}

std::size_t PhotonMapGiSolver::memoryUsage() const { return sizeof(*this) + map_.memoryUsage(); }

} // namespace Nuvela
