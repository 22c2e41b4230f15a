/*
 * Turns a material record into a renderable surface. The first constructor copies the record into
 * a body, derives the channels from it and builds a BSDF over them; setUp then fills the base's
 * fields from the body, the one step a renamed twin repeats. At a hit, perturbNormal adjusts the
 * normal with corner probes and bump, while shade adds emission that does not act as a light.
 * prepare writes into the body, so its result reaches all twins.
 */
#include "scene/materials/NativeMtl.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "api/Settings.h"
#include "components/ShadeResult.h"
#include "settings/SettingIds.h"
#include "colors/ColorSpaces.h"
#include "scene/GeometryCore.h"
#include "scene/ShadeContext.h"
#include "scene/SceneInstance.h"
#include "scene/accel/AccStructure.h"
#include "scene/accel/GroupQuery.h"
#include "scene/lights/DirectionDistribution.h"
#include "scene/materials/bsdf/LambertBrdf.h"
#include "scene/materials/bsdf/ModularBsdf.h"
#include "scene/materials/maps/ThinGlassMap.h"

namespace Nuvela {

namespace {

constexpr float EPS = 0.000001f;
constexpr float LN2 = 0.6931472f;
constexpr float TWO_PI_F = 6.2831855f;
constexpr float QUARTER_PI = 0.7853982f;
constexpr float HALF_PI_F = 1.5707964f;

// Deviation limit used when no geometry core is at hand (0.55 x 90 degrees).
const NormalLimit DEFAULT_DEVIATION_LIMIT = NormalLimit::fromAngle(0.55f * HALF_PI_F);

// The processor's single-precision reciprocal square-root estimate.
inline float rsqrtEstimate(float x) { return _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x))); }

bool allAtLeast(const Rgb& c, float v) { return c.r >= v && c.g >= v && c.b >= v; }
bool allAtMost(const Rgb& c, float v) { return c.r <= v && c.g <= v && c.b <= v; }

template <class Lobe>
Abstract::Bsdf* makeModular(const BsdfChannels* channels) {
    // The BSDF is given the address of the channels, so they must outlive it; in Body they do,
    // since bsdf is declared last and destroyed first.
    return new ModularBsdf<Lobe>(channels);
}

// The BSDF for the channels: Lambert without reflection, refraction and translucency, else the
// modular BSDF with the lobe of the glossy model.
Abstract::Bsdf* createBsdf(const NativeMtlData& d, const BsdfChannels& channels) {
    if (!d.reflect.isPresent() && !d.refract.isPresent() && !d.translucency.isPresent())
        return new LambertBrdf(&channels);
    if (channels.anisotropic) {
        switch (d.glossyModel) {
        case 0: return makeModular<PhongLobe>(&channels);
        case 1: return makeModular<WardLobe>(&channels);
        case 2: return makeModular<AshikhminLobe>(&channels);
        case 3: return makeModular<FakeWardLobe>(&channels);
        default: NUVELA_STOP("scene/materials/NativeMtl", 188);
        }
    }
    switch (d.glossyModel) {
    case 0: return makeModular<PhongLobe>(&channels);
    case 1: return makeModular<IsoWardLobe>(&channels);
    case 2: return makeModular<IsoAshikhminLobe>(&channels);
    case 3: return makeModular<FakeIsoWardLobe>(&channels);
    default: NUVELA_STOP("scene/materials/NativeMtl", 205);
    }
}

// Concentric mapping of (a, b) in [-1, 1]^2 to polar coordinates on the unit disk.
void concentricDisk(float a, float b, float& r, float& phi) {
    // The square splits into four triangles along its diagonals, and the coordinate larger in
    // magnitude becomes the radius, so only the centre could divide by zero. With a = 0.5 and b =
    // 0.25 the first case gives r = 0.5 and phi = pi/8.
    if (a > -b) {
        if (a > b) {
            r = a;
            phi = QUARTER_PI * (b / a);
        } else {
            r = b;
            phi = QUARTER_PI * (2.0f - a / b);
        }
    } else {
        if (a < b) {
            r = -a;
            phi = QUARTER_PI * (4.0f + b / a);
        } else {
            r = -b;
            phi = b != 0.0f ? QUARTER_PI * (6.0f - a / b) : 0.0f;
        }
    }
}

} // namespace

NativeMtl::NativeMtl(const NativeMtlData& record)
    : body_(std::make_shared<Body>(Body{record, {}, nullptr})), name_(record.name) {
    NativeMtlData& data = body_->data;
    BsdfChannels& channels = body_->channels;
    const float a = TWO_PI_F * data.anisoRotation.mean;
    const float ca = std::cos(a), sa = std::sin(a);
    channels.anisoRotationTm = Matrix33(ca, sa, 0.0f, -sa, ca, 0.0f, 0.0f, 0.0f, 1.0f);

    // The floor goes in before the channels are copied below, so record and channels agree: (0,
    // 0.5, 0) becomes (0.001, 0.5, 0.001), with alpha and map kept.
    if (data.shadowCatcher) {
        const Rgb& c = data.diffuse.colour;
        data.diffuse = ColorOrMap(Rgb(std::max(c.r, 0.001f), std::max(c.g, 0.001f), std::max(c.b, 0.001f), c.a),
                                  data.diffuse.map);
    }

    channels.diffuse = data.diffuse;
    channels.translucency = data.translucency;
    channels.reflect = data.reflect;
    channels.refract = data.refract;
    channels.reflectGlossiness = data.reflectGlossiness;
    channels.refractGlossiness = data.refractGlossiness;
    channels.anisotropy = data.anisotropy;
    channels.anisoRotation = data.anisoRotation;
    channels.twosidedGlass = data.twosidedGlass;
    // A constant anisotropy of 0.5 is the neutral value: 0.5 gives the isotropic lobes, 0.6 the
    // anisotropic ones, and a map counts whatever its mean. This has to be set before createBsdf,
    // which branches on it.
    channels.anisotropic =
        data.reflect.isPresent() && (data.anisotropy.hasMap() || std::fabs(data.anisotropy.mean - 0.5f) >= 0.0001f);
    body_->bsdf.reset(createBsdf(data, channels));
    setUp();
}

NativeMtl::NativeMtl(std::shared_ptr<Body> body, const String& name)
    : body_(std::move(body)), name_(name) {
    setUp();
}

// setUp copies from the record as it stands now, so later edits through data() do not reach the
// fields already copied.
NativeMtl* NativeMtl::renamed(const String& name) const { return new NativeMtl(body_, name); }

String NativeMtl::getName() const { return name_.toString(); }

void NativeMtl::setUp() {
    const NativeMtlData& r = body_->data;
    opacity = r.opacity;
    // Held here until the material is complete, a sub-resource of the scene from then on.
    std::unique_ptr<ThinGlassMap> thinGlass;
    if (r.twosidedGlass != 0 && r.refract.isPresent()) {
        thinGlass = std::make_unique<ThinGlassMap>(r.opacity, this);
        // The map replaces the record's opacity, which it was given, so isShadowOpaque below must
        // be derived after this.
        opacity = ColorOrMap(Rgb::WHITE, thinGlass.get());
    }

    alphaMode = r.alphaMode;
    id = r.id;
    shadowCatcher = r.shadowCatcher;
    castsShadows = r.castsShadows;
    isPortal = r.portal;
    isShadowOpaque = shadowOpaqueFor(castsShadows, opacity);
    environmentOverride = r.environmentOverride;

    const bool noAttenuation = r.attenuationDist <= EPS || allAtLeast(r.attenuationColor, 0.999999f);
    const bool noVolumeEmission = allAtMost(r.volumeEmissionColor, 0.0f) || r.volumeEmissionDist <= EPS;
    // Any one of the three causes is enough for a medium. A twosidedGlass of 1 rules out solid
    // glass, while a value such as 2 gets the thin-glass map above and still counts as solid here.
    const bool noSolidGlass = r.twosidedGlass == 1 || !r.refract.isPresent();
    hasMedium = !(noAttenuation && noVolumeEmission && noSolidGlass);
    keepTransparentHits = hasMedium || isPortal || r.emission.emission.isPresent();

    ior = r.ior;
    fresnelIor = r.fresnelIor;

    if (r.attenuationDist > EPS) {
        // The floor of 0.0001 keeps the logarithm finite for black. A scaled component of 0.5 and
        // a distance of 2 give -0.693 x 0.347, about -0.24: coefficients are negative for
        // components below 1.
        WideRGB c = max(ColorOrMap::ALBEDO_SCALE * ColorOrMap::toWide(r.attenuationColor), WideRGB(0.0001f));
        const float s = LN2 / r.attenuationDist;
        mediumAttenuation = WideRGB(std::log(c.r) * s, std::log(c.g) * s, std::log(c.b) * s, 0.0f);
    }
    if (r.volumeEmissionDist > EPS) {
        WideRGB c = ColorOrMap::toWide(r.volumeEmissionColor);
        const float inv = 1.0f / r.volumeEmissionDist;
        mediumEmission = WideRGB(c.r * inv, c.g * inv, c.b * inv, 0.0f);
    }

    // Set after the steps that can throw: if construction failed with it set, ~NativeMtl would not
    // run and the base would delete the body's BSDF.
    bsdf = body_->bsdf.get();
    thinGlass.release();
    emitsLight = !r.emission.selfIllumOnly && r.emission.emission.isPresent();
}

// The BSDF is the body's: the base must not delete it.
NativeMtl::~NativeMtl() { bsdf = nullptr; }

Resource* NativeMtl::getSubResource(std::int32_t index) const {
    const NativeMtlData& data = body_->data;
    switch (index) {
    case 0: return data.diffuse.map;
    case 1: return data.reflect.map;
    case 2: return data.refract.map;
    case 3: return data.translucency.map;
    case 4: return data.reflectGlossiness.map;
    case 5: return data.anisoRotation.map;
    case 6: return data.anisotropy.map;
    case 7: return data.refractGlossiness.map;
    case 8: return data.emission.emission.map;
    case 9: return data.bump;
    case 10: return data.emission.distribution;
    default:
        if (index >= 11 && index <= 14) return getBaseSubResource(index - 11);
        NUVELA_STOP("scene/materials/AbstractMaterial", 113);
    }
}

void NativeMtl::shade(ShadeContext& context, ShadeResult& result) const {
    const NativeMtlData& data = body_->data;
    if (!data.emission.selfIllumOnly) return;
    const ColorOrMap& e = data.emission.emission;
    WideRGB add = e.wideColor;
    if (e.map) {
        float alpha = 1.0f;
        EvalCache cache;
        Rgb c = e.map->evalColor(context, &cache, alpha);
        // The map's alpha blends it over the constant colour, after negative map values are cut to
        // 0: map 2, constant 1 and alpha 0.25 give 0.5 + 0.75 = 1.25.
        add = max(ColorOrMap::toWide(c), WideRGB::BLACK) * alpha + e.wideColor * (1.0f - alpha);
        add.a = 0.0f;
    }
    result.direct[0] += add;
}

void NativeMtl::perturbNormal(ShadeContext& c) const {
    const NativeMtlData& data = body_->data;
    const Dir entry = c.hit.getNormal().xyz0();
    Dir n = entry;
    const GeometryCore* core = c.geometry();

    const float R = data.roundedCornersRadius;
    if (R > EPS && core) {
        const Pos hitPos = c.hit.getPosition();
        const Pos P(hitPos.x, hitPos.y, hitPos.z, 1.0f);
        ShadeContext probe;
        probe.spawnFrom(c, RAY_OTHER, 0.000001f);
        probe.pathRecord.mediumCount = 0;

        const Dir axis = std::fabs(n.z) > 0.999f ? Dir::UNIT_X : Dir::UNIT_Z;
        const Dir t1 = cross(n, axis).normalized();
        const Dir t2 = cross(t1, n).normalized();
        // Probes start R above the surface and aim at a disk of radius R around the hit. On a flat
        // surface the disk's rim is 1.41 R away, within the 2 R range, so probes hit and the
        // normal stays; past a convex edge they miss and tilt it outward.
        const Pos origin = P + n * R;

        Dir sum = n;
        const int samples = data.roundedCornersSamples;
        for (int i = 0; i < samples; ++i) {
            const Vector2 uv = c.getRandom2D();
            float r, phi;
            concentricDisk(2.0f * uv.x - 1.0f, 2.0f * uv.y - 1.0f, r, phi);
            const Dir offset = t2 * (R * r * std::cos(phi)) + t1 * (R * r * std::sin(phi));
            const Dir direction = ((P + offset) - origin).xyz0().normalized();

            // The probe context is reused, so the previous hit must be cleared: a leftover
            // primitive would make a miss look like a hit.
            probe.hit.primitive = nullptr;
            probe.hit.material = nullptr;
            probe.bsdfHit.bsdfReady = false;
            probe.lightEstimates.count = 0;
            probe.setRay(origin, direction, 0.0f, 2.0f * R);
            HitList hits = HitList::closestHit();
            core->intersect(probe, hits);

            if (probe.hit.primitive) {
                // The query leaves the raw surface; complete it as a hit of ray kind 0, which
                // limits its normal towards the probe origin and the geometric normal.
                const HitRecord& h = probe.hit;
                Abstract::Material* material = h.instance->getMaterial(h.primitive->materialSlot, RAY_OTHER);
                completeHitSurface(probe, *h.instance, *h.group, *h.primitive, material);
                sum = sum + probe.hit.getNormal().xyz0();
            } else {
                // A probe straight down has no tangential direction to add.
                const float l2 = offset.lengthSquared();
                // A miss adds a vector about pi/2 long towards the side without surface,
                // outweighing the unit entry normal the sum starts with.
                if (l2 > 0.0f) sum = sum + offset * (HALF_PI_F * rsqrtEstimate(l2));
            }
            // With an even count the sum is tested once, halfway: for 16 samples, after the ninth
            // probe. A mean within about 26 degrees of the entry normal ends the loop and saves
            // the remaining probes.
            if (2 * i == samples) {
                const float s2 = sum.lengthSquared();
                if (s2 > 0.0f && dot(sum * rsqrtEstimate(s2), n) > 0.9f) break;
            }
        }
        // Opposite contributions may cancel; the entry normal then stays.
        if (sum.lengthSquared() > 0.0f) n = sum.normalized();
    }

    if (data.bump) {
        EvalCache cache;
        const Dir d = data.bump->evalBump(c, &cache).xyz0();
        const Dir m = n + d;
        if (m.lengthSquared() > 0.0f) {
            // The bump is added to the rounded normal, but its deviation is limited against the
            // entry normal.
            const NormalLimit& limit = core ? core->normalDeviationLimit : DEFAULT_DEVIATION_LIMIT;
            n = limit.apply(m.normalized(), entry);
        }
    }

    if (R > EPS || data.bump) c.hit.setNormal(n);
}

void NativeMtl::prepare(Abstract::Settings& settings) {
    const int maxDepth = settings.get(SettingId::RAYCASTER_MAX_DEPTH).getInt();
    // A maximum depth of 20 gives 15; one of 8 gives 6, raised to 7. The BSDF reads the channels
    // by pointer, so it sees the new limit without being rebuilt.
    body_->channels.glossyDepthLimit = std::max(7, static_cast<int>(0.75f * static_cast<float>(maxDepth)));
}

} // namespace Nuvela
