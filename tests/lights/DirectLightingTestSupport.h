#pragma once
// Doubles for the direct-lighting tests: a Lambert BSDF, a pixel sampler that records its
// requests, and disk and point lights with known irradiance.
#include <cmath>
#include <random>
#include <vector>

#include "components/directLighting/DirectLightingCore.h"
#include "math/Constants.h"
#include "sampling/PixelSampler.h"
#include "scene/materials/bsdf/Bsdf.h"
#include "scene/materials/bsdf/BsdfHitRecord.h"

namespace Nuvela::Testing {

// Diffuse albedo / pi above the normal (+ a reflect part of the same size when asked), density
// cos / pi.
class LambertDouble : public Abstract::Bsdf {
public:
    Dir normal = Dir::UNIT_Z;
    float reflectPart = 0.0f;

    void setup(const BsdfShadingPoint&, BsdfHitRecord&) const override {}
    void sampleBatch(const BsdfHitRecord&, const Dir&, Abstract::PixelSampler*, const Vector2*, int, Dir*,
                     BsdfComponents*, float*) const override {}
    int sampleSpecular(const BsdfHitRecord&, const Dir&, const float*, int, Dir*, WideRGB*) const override { return 0; }
    void evalBatch(const BsdfHitRecord& record, const Dir&, const Dir* directions, int count, BsdfComponents* values,
                   float* pdfs) const override {
        for (int i = 0; i < count; ++i) {
            float c = dot(normal, directions[i]);
            values[i] = BsdfComponents::BLACK;
            pdfs[i] = 0.0f;
            if (c > 0.0f) {
                values[i].diffuse = record.diffuse * (1.0f / PI);
                values[i].reflect = WideRGB(reflectPart, reflectPart, reflectPart, 0.0f);
                pdfs[i] = c / PI;
            }
        }
    }
};

// Fixed-seed uniform pairs; records every request.
class RecordingSampler : public Abstract::PixelSampler {
public:
    std::mt19937 rng{2024};
    std::vector<int> counts;
    std::vector<int> dimensions;

    void get1D(int, int count, float* out) override {
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        for (int i = 0; i < count; ++i) out[i] = u(rng);
    }
    void get2D(int dimension, int count, Vector2* out) override {
        counts.push_back(count);
        dimensions.push_back(dimension);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        for (int i = 0; i < count; ++i) out[i] = Vector2(u(rng), u(rng));
    }
    void nextSample() override {}
};

// Base of the light doubles: no emission for light paths.
class LightDouble : public Abstract::Light {
public:
    void evalHit(WideRGB& out, float, const Pos&, const Pos*) const override { out = WideRGB::BLACK; }
    void emit(float, Vector2, Vector2, EmissionSample&) const override {}
    void evalEmission(WideRGB& out, float, const Ray&, float&, float&) const override { out = WideRGB::BLACK; }
    float estimateAt(float, const Pos&, const Dir&) const override { return getPower(); }
};

// A one-sided disk facing -z (centre c, radius r, radiance L), sampled uniformly by area.
class DiskLightDouble : public LightDouble {
public:
    Pos centre;
    float radius;
    float radiance;

    DiskLightDouble(const Pos& c, float r, float L) : centre(c), radius(r), radiance(L) {}
    float getPower() const override { return radiance * PI * radius * radius; }
    void getCenter(Pos& out) const override { out = centre; }
    void sampleBatch(LightSampleBatch& b, int count) const override {
        const float area = PI * radius * radius;
        for (int i = 0; i < count; ++i) {
            float rr = radius * std::sqrt(b.random[i].x);
            float phi = 2.0f * PI * b.random[i].y;
            Pos x = centre + Dir(rr * std::cos(phi), rr * std::sin(phi), 0.0f);
            Dir v = b.position - x;
            float d2 = v.lengthSquared();
            float cosL = -v.z / std::sqrt(d2);
            float density = d2 / (area * std::fabs(cosL));
            float L = cosL > 0.0f ? radiance : 0.0f;
            b.samplePos[i] = x;
            b.radiance[i] = WideRGB(L, L, L, density);
            b.flags[i] = rayFlags;
        }
    }
};

// An isotropic point light of intensity I: radiance I / d^2 with density 1.
class PointLightDouble : public LightDouble {
public:
    Pos position;
    float intensity;
    std::uint8_t extraFlags = 0;

    PointLightDouble(const Pos& p, float I) : position(p), intensity(I) {}
    float getPower() const override { return 4.0f * PI * intensity; }
    void getCenter(Pos& out) const override { out = position; }
    void sampleBatch(LightSampleBatch& b, int count) const override {
        float L = intensity / (position - b.position).lengthSquared();
        for (int i = 0; i < count; ++i) {
            b.samplePos[i] = position;
            b.radiance[i] = WideRGB(L, L, L, 1.0f);
            b.flags[i] = rayFlags | extraFlags;
        }
    }
};

// Irradiance at the foot of the axis of a parallel disk of radius r at height h, per unit radiance.
inline float diskIrradiance(float r, float h) { return PI * r * r / (r * r + h * h); }

// Irradiance below the centre of a parallel square of half side a at height h, per unit radiance.
inline float squareIrradiance(float a, float h) {
    double A = static_cast<double>(a) / h;
    double s = A / std::sqrt(1.0 + A * A);
    return static_cast<float>(4.0 * s * std::atan(s));
}

// A shading point at the origin facing +z with a white Lambert record.
struct PointFixture {
    LambertDouble bsdf;
    RecordingSampler sampler;
    BsdfHitRecord record{};
    LightEstimates estimates;
    DirectLightingPoint point;

    PointFixture() {
        record.diffuse = WideRGB(1.0f, 1.0f, 1.0f, 0.0f);
        record.translucency = record.reflect = record.refract = WideRGB::BLACK;
        estimates.count = 0;
        point.position = Pos::ZERO;
        point.normal = Dir::UNIT_Z;
        point.rayDirection = Dir(0.0f, 0.0f, -1.0f);
        point.sampler = &sampler;
        point.bsdf = &bsdf;
        point.hitRecord = &record;
        point.estimates = &estimates;
    }
};

} // namespace Nuvela::Testing
