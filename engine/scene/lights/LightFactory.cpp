/*
 * Builds the light object of an emitting primitive by picking two template arguments at run time.
 * createLight first turns away slots and materials that give no light, then instantiates the
 * primitive and gathers the directional settings in an EmissionSetup. The emission map, the
 * concrete type of the instantiated shape and areaMethod choose the shape sampler, and
 * withDirection joins it with a direction sampler. Exclusions, ray flags and visibility are set
 * last, on the finished light.
 */
#include "scene/lights/LightFactory.h"

#include <cmath>
#include <memory>

#include "api/Settings.h"
#include "components/directLighting/LightingContext.h"
#include "base/Exception.h"
#include "settings/SettingIds.h"
#include "colors/ColorSpaces.h"
#include "scene/SceneInstance.h"
#include "scene/lights/PrimitiveLights.h"
#include "scene/materials/NativeMtl.h"
#include "scene/primitives/Sphere.h"
#include "scene/primitives/Triangle.h"

namespace Nuvela {

namespace {

// The emission parameters of one light, gathered from the emitting material.
struct EmissionSetup {
    const Abstract::DirectionDistribution* distribution;
    // Refers into the material's parameters, as emissionOrigin does, so a setup must not outlive
    // them.
    const AnimatedValue<AffineTm>& orientation;
    float exponent;
    const AnimatedValue<Pos>& emissionOrigin;
    bool useEmissionOrigin;
};

// A distribution takes precedence and the exponent is then ignored. The new light holds its own
// copies of both samplers and of the emission origin.
template <class S>
Abstract::Light* withDirection(const S& shape, const EmissionSetup& e) {
    if (e.distribution) {
        GonioSampler gonio(*e.distribution, e.orientation);
        return new PrimitiveLight<S, GonioSampler>(shape, gonio, e.emissionOrigin, e.useEmissionOrigin);
    }
    if (e.exponent >= 1e-5f)
        return new PrimitiveLight<S, PowerCosSampler>(shape, PowerCosSampler(e.exponent), e.emissionOrigin,
                                                      e.useEmissionOrigin);
    return new PrimitiveLight<S, CosineDirSampler>(shape, CosineDirSampler(), e.emissionOrigin, e.useEmissionOrigin);
}

// The reprojecting sampler itself falls back to area sampling when the triangle looks small from
// the receiver.
template <class T>
Abstract::Light* triangleLight(const T& triangle, const WideRGB& colour, int areaMethod, const EmissionSetup& e) {
    if (areaMethod != 0) return withDirection(ReprojectTriangleSampler<T>(triangle, colour), e);
    return withDirection(UniformAreaSampler<T>(triangle, colour), e);
}

// Deletes the instantiated primitive on every way out.
struct TransformedHolder {
    // Owned here and gone once createLight returns, so a sampler has to copy what it needs from
    // the shape.
    Abstract::TransformedPrimitive* p;
    ~TransformedHolder() { delete p; }
};

} // namespace

// A null material gives false, because dynamic_cast of null yields null.
bool LightFactory::emits(const Abstract::Material* material) {
    const NativeMtl* native = dynamic_cast<const NativeMtl*>(material);
    if (!native) return false;
    const EmissionParams& e = native->data().emission;
    return !e.selfIllumOnly && e.emission.isPresent();
}

// Unlike emits, this ignores selfIllumOnly.
bool LightFactory::glows(const Abstract::Material* material) {
    const NativeMtl* native = dynamic_cast<const NativeMtl*>(material);
    return native && native->data().emission.emission.isPresent();
}

Abstract::Light* LightFactory::createLight(Abstract::Primitive& primitive, GeometryGroup& group,
                                           SceneInstance& instance) const {
    const int slot = primitive.materialSlot;
    if (slot < 0 || slot >= instance.materialSlots.size()) return nullptr;
    const Abstract::Material* main = instance.getMaterial(slot, RAY_OTHER);
    // Past this test main is known to be a NativeMtl, which the static_cast below relies on.
    if (!emits(main)) return nullptr;
    const Abstract::Material* reflection = instance.getMaterial(slot, RAY_REFLECT);
    const Abstract::Material* refraction = instance.getMaterial(slot, RAY_REFRACT);
    const EmissionParams& params = static_cast<const NativeMtl*>(main)->data().emission;

    TransformedHolder shape{primitive.instantiate(group, instance)};
    // The tenth power makes low settings vanish: 0.1 gives about 1e-6, under the 1e-5 limit in
    // withDirection, so the cosine sampler is used; 0.5 gives about 9.8 and 1 gives 9999.
    const float e = params.emissionExponent;
    const EmissionSetup setup{params.distribution, params.distributionTm,
                              std::pow(e, 10.0f) * 9999.0f, params.distributionCenter,
                              params.distributionCenterOn};
    const WideRGB colour = toWideRGB(params.emission.colour);

    std::unique_ptr<Abstract::Light> light;
    // Spheres have no textured sampler: a sphere with an emission map emits its plain colour.
    if (params.emission.map && shape.p && TriangleTexSampler::canSample(*shape.p)) {
        TexturedEmitter emitter;
        emitter.map = params.emission.map;
        emitter.colour = colour;
        // The caller's primitive, not the instantiated shape, which is deleted on return.
        emitter.primitive = &primitive;
        emitter.material = const_cast<Abstract::Material*>(main);
        emitter.group = &group;
        emitter.instance = &instance;
        TexturedRaster raster;
        // Without a session or its settings, the raster keeps the values it was constructed with.
        if (session) {
            raster.camera = session->camera;
            raster.sampler = session->pixelSampler;
            raster.services = session->services;
            raster.session = session->session;
            if (session->settings) {
                raster.resolution = session->settings->get(SettingId::LIGHTS_TEXTURED_RESOLUTION).getFloat();
                raster.threshold = session->settings->get(SettingId::SUBDIV_ENVIRO_THRESHOLD).getFloat();
            }
        }
        // The else branch casts unchecked, so canSample may accept only these two triangle kinds.
        if (auto* tri = dynamic_cast<const TransformedTriangle*>(shape.p))
            light.reset(withDirection(TriangleTexSampler(*tri, emitter, raster), setup));
        else
            light.reset(withDirection(
                TriangleTexSampler(*static_cast<const TransformedAnimatedTriangle*>(shape.p), emitter, raster), setup));
    } else if (auto* sphere = dynamic_cast<const TransformedSphere*>(shape.p)) {
        light.reset(areaMethod != 0 ? withDirection(ProjectionSphereSampler(*sphere, colour), setup)
                                    : withDirection(UniformAreaSampler<TransformedSphere>(*sphere, colour), setup));
    } else if (auto* triangle = dynamic_cast<const TransformedTriangle*>(shape.p)) {
        light.reset(triangleLight(*triangle, colour, areaMethod, setup));
    } else if (auto* animated = dynamic_cast<const TransformedAnimatedTriangle*>(shape.p)) {
        light.reset(triangleLight(*animated, colour, areaMethod, setup));
    } else {
        // Also reached when instantiate returned null, since every cast above then fails. It must
        // not return: light is still empty and is dereferenced next.
        NUVELA_STOP("misc/LightFactory", 86);
    }

    light->excluded.assign(params.emissionExclude);
    std::uint8_t flags = 0;
    // Materials are compared by address, so a different material blocks the component even if it
    // emits too. If both differ, flags is 0xC0.
    if (reflection != main) flags |= NoReflect;
    if (refraction != main) flags |= NoRefract;
    light->rayFlags = flags;
    light->instance = &instance;
    light->directlyVisible = instance.getMaterial(slot, RAY_DIRECT) != nullptr;
    return light.release();
}

} // namespace Nuvela
