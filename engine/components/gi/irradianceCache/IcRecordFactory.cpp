/*
 * Turns one side of a shading point into a cache record by sampling the hemisphere above it.
 * createRecord sets up a frame, sends rays through the strata, adds samples where a stratum
 * contrasts with a neighbour, then reduces the strata to a mean radiance, a radius and two
 * gradients. These steps share the cells, the frame, the working context and the running nearest
 * hit, so their order matters and two threads cannot use one factory at once. A corner found while
 * tracing ends the work early and leaves the output record untouched.
 */
#include "components/gi/irradianceCache/IcRecordFactory.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "components/ShadeResult.h"
#include "components/ShadingCore.h"
#include "math/Constants.h"
#include "math/Vector2.h"
#include "sampling/PixelSampler.h"
#include "sampling/SampleDimensions.h"
#include "scene/ShadeContext.h"
#include "scene/cameras/Camera.h"

namespace Nuvela {

namespace {

float meanOf(const WideRGB& c) { return (c.r + c.g + c.b) * (1.0f / 3.0f); }

// Largest channel difference relative to the average brightness of the pair. The floor of 0.3 on
// the summed means spares dark strata: 0.02 against 0 gives 0.02 / 0.15 = 0.13, under CONTRAST,
// while 0.2 against 0.1 gives 0.67.
float contrast(const WideRGB& f, const WideRGB& g) {
    const float d = std::max({std::fabs(f.r - g.r), std::fabs(f.g - g.g), std::fabs(f.b - g.b)});
    return d / (0.5f * std::max(meanOf(f) + meanOf(g), 0.3f));
}

} // namespace


IcRecordFactory::IcRecordFactory(const IcParams& params)
    : params_(params), rows_(std::max(1, params.hemisphereSubdiv)),
      columns_(std::max(1, static_cast<int>(static_cast<float>(rows_) * 3.1415927f))),
      working_(std::make_unique<ShadeContext>()) {
    const float n = static_cast<float>(rows_), m = static_cast<float>(columns_);
    rowTable_.resize(static_cast<std::size_t>(rows_));
    for (int i = 0; i < rows_; ++i) {
        const float fi = static_cast<float>(i);
        // Rows divide the squared sine of the polar angle evenly, so each carries the same
        // cosine-weighted share. cosLo and cosHi belong to the row's two edges: with 4 rows, 1 and
        // 0.866 for row 0.
        const float cosLo = std::sqrt(1.0f - fi / n), cosHi = std::sqrt(std::max(0.0f, 1.0f - (fi + 1.0f) / n));
        const float sinLo = std::sqrt(std::max(0.0f, 1.0f - cosLo * cosLo));
        const float thetaC = std::acos(std::sqrt(1.0f - (fi + 0.5f) / n));
        const float tanC = std::tan(thetaC);
        rowTable_[static_cast<std::size_t>(i)] = {thetaC, tanC, 2.0f * PI / m * sinLo * cosLo * cosLo, (cosLo - cosHi) / tanC};
    }
    columnTable_.resize(static_cast<std::size_t>(columns_));
    for (int k = 0; k < columns_; ++k) {
        // phiC is the middle of the column and phiK its edge shared with column k - 1, across
        // which sumStrata takes differences.
        const float phiC = (static_cast<float>(k) + 0.5f) * 2.0f * PI / m;
        const float phiK = static_cast<float>(k) * 2.0f * PI / m;
        columnTable_[static_cast<std::size_t>(k)] = {Dir(-std::sin(phiC), std::cos(phiC), 0.0f),
                                                     Dir(std::cos(phiC), std::sin(phiC), 0.0f),
                                                     Dir(-std::sin(phiK), std::cos(phiK), 0.0f)};
    }
    cells_.resize(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(columns_));
}

// Defined here because ShadeContext is incomplete in the header, and the unique_ptr needs the full
// type to delete it.
IcRecordFactory::~IcRecordFactory() = default;

// Leaves its result in the cell as the latest sample; the sums change only when addCellSample
// follows, once per trace. False means a hit near the normal and closer than cornerDistance, so
// passing 0 turns the rejection off.
bool IcRecordFactory::traceCell(int row, int column, float cornerDistance) {
    Cell& c = cell(row, column);
    const ShadeContext& w = *working_;
    Vector2 xi(0.5f, 0.5f);
    if (w.sampler) w.sampler->get2D(DIM_RANDOM, 1, &xi);
    const float x = (static_cast<float>(row) + xi.x) / static_cast<float>(rows_);
    const float phi = 2.0f * PI * (static_cast<float>(column) + xi.y) / static_cast<float>(columns_);
    const float s = std::sqrt(x);
    const float lz = std::sqrt(std::max(0.0f, 1.0f - x));
    const Dir d = (frameT_ * (s * std::cos(phi)) + frameB_ * (s * std::sin(phi)) + frameN_ * lz).xyz0();
    c.direction = d;
    c.hit = false;
    c.hitDistance = 0.0f;
    c.sample = WideRGB::BLACK;
    // A shading normal tilted from the geometric one lets part of the hemisphere dip below the
    // surface. Those directions are neither traced nor counted.
    c.intoSurface = dot(d, sideGeometricNormal_) < 0.001f;
    if (c.intoSurface) return true;
    const ShadingCore* shading = w.services ? w.services->shadingCore : nullptr;
    if (!shading) return true;
    // One ray per sample: the trace that finds the hit also shades it, so that the sample's
    // radiance is known before its cell is added.
    ShadeContext child;
    child.spawnFrom(w, RAY_OTHER, params_.sampleImportance);
    // What the record's rays find is lit by the later bounces: the secondary solver's.
    child.pathFlags |= 1 << ShadingCore::SECONDARY_BOUNCE_BIT;
    child.pathSpread = std::max(dot(frameN_, d), 1e-6f) * (1.0f / PI);
    child.setRay(w.hit.getPosition(), d, 0.0f, std::numeric_limits<float>::infinity());
    ShadeResult r;
    r.clear();
    float nearest = std::numeric_limits<float>::infinity();
    shading->shadeHits(child, r, &nearest);
    WideRGB l = r.emission;
    for (int k = 0; k < BsdfComponents::COUNT; ++k) l += r.indirect[k] + r.direct[k];
    l.a = 0.0f;
    c.sample = l;
    if (nearest < std::numeric_limits<float>::infinity()) {
        c.hit = true;
        c.hitDistance = nearest;
    }
    return !(c.hit && dot(frameN_, d) > CORNER_COS && c.hitDistance < cornerDistance);
}

void IcRecordFactory::addCellSample(int row, int column) {
    Cell& c = cell(row, column);
    if (c.intoSurface) return;
    if (c.hit) {
        c.distance += c.hitDistance;
        if (dot(frameN_, c.direction) > CORNER_COS) minHitDistance_ = std::min(minHitDistance_, c.hitDistance);
    } else {
        // A miss counts as a hit at the scene diagonal, so open directions lengthen the mean
        // distance.
        c.distance += params_.sceneDiagonal;
    }
    c.radiance += c.sample;
    ++c.count;
}

void IcRecordFactory::setFrame(const ShadeContext& context, IcSide side) {
    ShadeContext& w = *working_;
    // Only this copy is changed: for the back both normals are flipped in it, and the child rays
    // are spawned from it.
    w = context;
    Dir n = context.hit.getNormal().xyz0();
    Dir g = context.hit.getGeometricNormal().xyz0();
    if (side == IcSide::BACK) {
        n = -n;
        g = -g;
        w.hit.setNormal(n);
        w.hit.setGeometricNormal(g);
    }
    frameN_ = n;
    sideGeometricNormal_ = g;
    // The helper axis must not be parallel to the normal, or the cross product would vanish. For n
    // = (0, 0, 1) it is x, which gives B = (0, 1, 0) and T = (1, 0, 0).
    const Dir h = std::fabs(n.z) > 0.999f ? Dir(1, 0, 0) : Dir(0, 0, 1);
    const Dir nh = cross(n, h);
    frameB_ = nh.normalized().xyz0();
    frameT_ = cross(nh, n).normalized().xyz0();
}

bool IcRecordFactory::traceStrata(const ShadeContext& context, float cornerDistance) {
    for (int i = 0; i < rows_; ++i)
        for (int k = 0; k < columns_; ++k) {
            Cell& c = cell(i, k);
            c.radiance = WideRGB::BLACK;
            c.distance = 0.0f;
            c.count = 0;
            if (!traceCell(i, k, cornerDistance) && params_.pathtracingCorners) {
                if (context.services && context.services->stats)
                    context.services->stats->add(context.threadIndex, STATS_IC_REJECTED);
                return false;
            }
        }
    for (int i = 0; i < rows_; ++i)
        for (int k = 0; k < columns_; ++k) addCellSample(i, k);
    return true;
}

// Strata that differ strongly from a neighbour get four more samples.
void IcRecordFactory::refineStrata() {
    refined_ = 0;
    for (int i = 0; i < rows_; ++i)
        for (int k = 0; k < columns_; ++k) {
            Cell& c = cell(i, k);
            if (c.count <= 0) continue;
            const int neighbours[4][2] = {{i - 1, k}, {i + 1, k}, {i, k + 1}, {i, k - 1}};
            for (const auto& nb : neighbours) {
                if (nb[0] < 0 || nb[0] >= rows_ || nb[1] < 0 || nb[1] >= columns_) continue;
                const Cell& o = cell(nb[0], nb[1]);
                if (o.count <= 0) continue;
                if (contrast(c.radiance, o.radiance) > CONTRAST) {
                    for (int extra = 0; extra < 4; ++extra) {
                        traceCell(i, k, 0.0f);
                        addCellSample(i, k);
                    }
                    ++refined_;
                    // Sums become means again, over 5 samples if all were valid. Unrefined cells
                    // have a count of 1, so sumStrata can read each counted cell as a mean.
                    const float inv = 1.0f / static_cast<float>(c.count);
                    c.radiance = c.radiance * inv;
                    c.distance *= inv;
                    break;
                }
            }
        }
}

IcRecordFactory::StrataSum IcRecordFactory::sumStrata(float u) const {
    StrataSum s;
    for (int i = 0; i < rows_; ++i)
        for (int k = 0; k < columns_; ++k) {
            const Cell& c = cell(i, k);
            if (c.count <= 0) continue;
            ++s.valid;
            s.sum += c.radiance;
            s.inverseDistances += 1.0f / c.distance;
            const Row& r = row(i);
            const Column& col = column(k);
            s.rotation += col.vc * (meanOf(c.radiance) * r.tanThetaC);
            // A radiance step between strata matters more the nearer the closer surface is, hence
            // the division by the smaller distance. The floor u keeps a touching surface from
            // blowing the gradient up.
            if (i > 0) {
                const Cell& up = cell(i - 1, k);
                if (up.count > 0)
                    s.translation += col.uc * (meanOf(c.radiance - up.radiance) * r.a / std::max(u, std::min(c.distance, up.distance)));
            }
            const int kp = k > 0 ? k - 1 : columns_ - 1;
            const Cell& side2 = cell(i, kp);
            if (side2.count > 0 && kp != k)
                s.translation += col.vb * (meanOf(c.radiance - side2.radiance) * r.b / std::max(u, std::min(c.distance, side2.distance)));
        }
    return s;
}

bool IcRecordFactory::createRecord(const ShadeContext& context, IcSide side, IcRecord& record) {
    setFrame(context, side);
    const Dir n = frameN_;
    const Pos p = context.hit.getPosition();
    const Abstract::Camera* camera = context.services ? context.services->camera : nullptr;
    const float p0 = camera ? camera->getPixelWorldSize(0.5f, p, &n, 3.0f) : 1.0f;
    const float u = p0 * params_.minSpacingFactor, v = p0 * params_.maxSpacingFactor;
    // Must be reset before tracing, because addCellSample only lowers it.
    minHitDistance_ = params_.sceneDiagonal;
    if (!traceStrata(context, u * 0.5f)) return false;
    refineStrata();
    StrataSum s = sumStrata(u);

    WideRGB e = WideRGB::BLACK;
    float b = u;
    if (s.valid > 0) {
        e = s.sum * (1.0f / static_cast<float>(s.valid));
        s.rotation = s.rotation * (-PI / static_cast<float>(s.valid));
        // The harmonic mean favours near surfaces: distances 1 and 3 give 2 / (1 + 1/3) = 1.5
        // rather than 2.
        const float harmonic = static_cast<float>(s.valid) / s.inverseDistances;
        b = params_.interpolationSchema != 0 ? minHitDistance_ : harmonic;
    } else {
        s.rotation = Dir(0, 0, 0, 0);
        s.translation = Dir(0, 0, 0, 0);
    }
    e.a = 0.0f;
    const Dir rotationWorld = (frameT_ * s.rotation.x + frameB_ * s.rotation.y + frameN_ * s.rotation.z).xyz0();
    const Dir translationWorld = (frameT_ * s.translation.x + frameB_ * s.translation.y + frameN_ * s.translation.z).xyz0();

    const float meanE = meanOf(e);
    const float gradientLength = translationWorld.length();
    float limit = b;
    // Past meanE / gradientLength, linear extrapolation would change the value by more than
    // itself. With u = 0.1, v = 2, b = 3, meanE = 1 and a gradient of 2, the radius is 0.5.
    if (gradientLength > 0.0f) limit = std::min(b, meanE / gradientLength);
    const float radius = std::max(u, std::min(v, limit));

    Dir storedTranslation(0, 0, 0, 0);
    if (params_.useTranslationGradient) {
        // Surfaces closer than the smallest spacing fade the gradient, b = u / 2 halving it. The
        // cap below then limits its effect over one radius to 30 percent of the mean.
        storedTranslation = translationWorld * std::min(b / u, 1.0f);
        const float len = storedTranslation.length();
        const float maxLen = 0.3f * meanE / radius;
        if (len > maxLen) storedTranslation = len > 0.0f ? storedTranslation * (maxLen / len) : Dir(0, 0, 0, 0);
    }

    record = IcRecord{};
    record.irradiance = e;
    record.position = Pos(p.x, p.y, p.z, 0.0f);
    record.normal = n;
    record.radius = radius;
    record.hitDistance = b;
    record.minSpacing = u;
    record.maxSpacing = v;
    record.rotationGradient = params_.useRotationGradient ? rotationWorld : Dir(0, 0, 0, 0);
    record.translationGradient = storedTranslation.xyz0();
    return true;
}

} // namespace Nuvela
