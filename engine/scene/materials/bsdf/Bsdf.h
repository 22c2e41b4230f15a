#pragma once
// The batch BSDF interface: set up once per shading point into a BsdfHitRecord, then sample,
// evaluate or produce the perfectly specular directions on arrays of directions.
#include <cstdint>

#include "base/Object.h"
#include "math/BsdfComponents.h"
#include "math/Dir.h"
#include "math/Vector2.h"
#include "math/WideRGB.h"
#include "scene/materials/bsdf/BsdfHitRecord.h"
#include "scene/materials/maps/RayType.h"

namespace Nuvela {

class IShadeContext;
namespace Abstract {
class PixelSampler;
}

// What a BSDF set-up reads of a shading point; the shade context fills it.
struct BsdfShadingPoint {
    // Unit shading normal.
    Dir normal;
    Dir geometricNormal;
    // Direction of the ray that reached the point (any length).
    Dir rayDirection;
    std::int32_t depth = 0;
    RayType rayType = RAY_OTHER;
    // Bit PARTICLE_PATH_BIT marks a path traced from a light.
    std::int32_t pathFlags = 0;
    // Indices of refraction of the surface's far-side and near-side media: the first for
    // refraction, the second for the Fresnel term of reflections.
    float farIor = 1.0f;
    float farFresnelIor = 1.0f;
    float nearIor = 1.0f;
    float nearFresnelIor = 1.0f;
    // Where mapped channels are read; without one only the channels' constants are read.
    const IShadeContext* context = nullptr;

    static constexpr int PARTICLE_PATH_BIT = 29;
};

namespace Abstract {

// Read-only during rendering and shared by all threads; all per-point state lives in the record.
// Directions drawn carry a side mark in their fourth component: +1 reflection side, -1
// transmission side. Values are per unit solid angle without the cosine factor; densities
// include the choice among components.
class Bsdf : public Polymorphic {
public:
    // Limit angle of the grazing correction (89.55 degrees).
    static constexpr float GRAZING_LIMIT_ANGLE = 1.5629424f;

    float grazingCosMin;
    float grazingSin;
    float grazingCos;
    float grazingCosThreshold;
    // The material computes its whole shading itself.
    bool selfShading = false;

    Bsdf();

    // Fills the record for this shading point (all fields but geometricNormal, particlePath
    // and bsdfReady).
    virtual void setup(const BsdfShadingPoint& point, BsdfHitRecord& record) const = 0;
    // Draws count directions from the pairs in randoms ([0, 1)^2) and writes for each the
    // values and density that evalBatch gives it. sampler is not used by the BSDFs here.
    virtual void sampleBatch(const BsdfHitRecord& record, const Dir& outgoing, PixelSampler* sampler,
                             const Vector2* randoms, int count, Dir* directions, BsdfComponents* values,
                             float* pdfs) const = 0;
    // Overwrites values[i] and pdfs[i] for the count unit directions given.
    virtual void evalBatch(const BsdfHitRecord& record, const Dir& outgoing, const Dir* directions, int count,
                           BsdfComponents* values, float* pdfs) const = 0;
    // Writes the 0, 1 or 2 directions of the perfectly smooth components, reflection first, with
    // their weights (colour over the probability of the direction). mode 1 asks for at most one,
    // chosen by random[0]; any other mode for all. Returns the number written.
    virtual int sampleSpecular(const BsdfHitRecord& record, const Dir& outgoing, const float* random, int mode,
                               Dir* directions, WideRGB* weights) const = 0;

    // The preparation of a shading point: setup, then the geometric normal, the particle-path
    // flag and bsdfReady. A throwing setup leaves bsdfReady clear.
    void prepare(const BsdfShadingPoint& point, BsdfHitRecord& record) const;

    // Bends a direction of side +1 or -1 that lies too close to the geometric plane or on the
    // wrong side of the shading plane; the fourth component is kept.
    Dir correctGrazing(const Dir& w, float side, const Dir& geometricNormal, const Dir& normal) const {
        const Dir g = geometricNormal.xyz0() * side;
        const Dir s = normal.xyz0() * side;
        // Returned through one vector load: a member-wise copy moves the lanes in two 8-byte
        // halves, and the next full load of the copy stalls on store forwarding.
        if (dot(w, g) > grazingCosThreshold && dot(w, s) > 0.0f) return Dir(w.m);
        return bendGrazing(w, side, geometricNormal, normal);
    }

private:
    // correctGrazing for a direction that needs bending.
    Dir bendGrazing(const Dir& w, float side, const Dir& geometricNormal, const Dir& normal) const;
};

} // namespace Abstract

// The shading frame around a unit vector n: columns u, v, n with u x v = n.
void shadingBasis(const Dir& n, Dir& u, Dir& v);
Matrix33 shadingFrame(const Dir& n);

// exponent(x) = 1 + K |ln(max(x, 1e-7))|^3.2, K = 1e7 / |ln(1e-7)|^3.2, four values at a time.
__m128 glossyExponent4(__m128 x);
float glossyExponent(float x);

} // namespace Nuvela
