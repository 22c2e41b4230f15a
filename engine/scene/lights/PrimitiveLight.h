#pragma once
// A light bound to one emitting primitive: a shape sampler S (where points lie, how densely
// they are drawn, the colour they emit) joined with a direction sampler D (the emission's
// shaping by direction).
//
// A shape sampler provides, all const and free of allocation:
//   Pos getCenter()                       centre at shutter time 0.5
//   float getPower()                      mean emitted luminance x area at t = 0.5
//   float estimate(centre, t, q, m)       cheap contribution guide for receiver q, normal m
//   void sample(t, receiver, random, count, points, values, normals)
//                                         points with (colour, solid-angle density at receiver)
//   WideRGB evalHit(t, x, viewer, normal&)
//                                         (colour, density) of x seen from viewer; its normal
//   WideRGB emitPoint(t, u, x&, normal&, areaPdf&)
//                                         a point drawn for emission; returns its colour
//   WideRGB evalEmissionPoint(t, x, normal&, areaPdf&)
//                                         colour, normal and area density at a point of the light
// A direction sampler provides evalDirection(t, w, n) and sampleDirection(t, u, n, w&), each
// giving the factor in the colour lanes and the direction density per steradian in lane 3.
#include "base/BatchArray.h"
#include "scene/AnimatedValue.h"
#include "scene/lights/EmissionDirSamplers.h"
#include "scene/lights/Light.h"
#include "scene/lights/LightSampling.h"

namespace Nuvela {

template <class S, class D>
class PrimitiveLight final : public Abstract::Light {
public:
    S shape;
    D direction;
    Pos centre;
    AnimatedValue<Pos> emissionOrigin;
    bool useEmissionOrigin;

    PrimitiveLight(const S& shapeSampler, const D& directionSampler, const AnimatedValue<Pos>& origin, bool useOrigin)
        : shape(shapeSampler), direction(directionSampler), centre(shape.getCenter()), emissionOrigin(origin),
          useEmissionOrigin(useOrigin) {}

    PrimitiveLight(const PrimitiveLight&) = delete;
    PrimitiveLight& operator=(const PrimitiveLight&) = delete;

    float getPower() const override { return shape.getPower(); }

    void getCenter(Pos& out) const override { out = centre; }

    float estimateAt(float time, const Pos& p, const Dir& n) const override {
        return shape.estimate(centre, time, p, n);
    }

    void evalHit(WideRGB& out, float time, const Pos& onLight, const Pos* viewer) const override {
        evalHitSeen(out, time, onLight, viewer, 0);
    }

    void evalHitSeen(WideRGB& out, float time, const Pos& onLight, const Pos* viewer, int rayType) const override {
        if (!viewer) {
            out = WideRGB::BLACK;
            return;
        }
        Dir n;
        WideRGB value;
        if constexpr (requires { shape.evalHit(time, onLight, *viewer, n, rayType); })
            value = shape.evalHit(time, onLight, *viewer, n, rayType);
        else
            value = shape.evalHit(time, onLight, *viewer, n);
        const Pos from = useEmissionOrigin ? emissionOrigin.evaluate(time) : onLight;
        const Dir w = normalize(*viewer - from);
        out = LightMath::applyFactor(value, direction.evalDirection(time, w, n));
    }

    void sampleBatch(LightSampleBatch& batch, int count) const override {
        for (int first = 0; first < count; first += MAX_LIGHT_BATCH) {
            const int n = count - first < MAX_LIGHT_BATCH ? count - first : MAX_LIGHT_BATCH;
            sampleRun(batch, first, n);
        }
    }

private:
    // Samples first .. first + count - 1 of the batch, count at most MAX_LIGHT_BATCH.
    NUVELA_FORCEINLINE void sampleRun(LightSampleBatch& batch, int first, int count) const {
        BatchArray<Dir, MAX_LIGHT_BATCH> normalStore;
        Dir* const normals = normalStore.data();
        const float t = batch.time;
        Pos* points = batch.samplePos + first;
        WideRGB* values = batch.radiance + first;
        constexpr bool SIDE_ONLY = requires { requires D::UNIT_FACTOR; };
        if constexpr (SIDE_ONLY && requires { shape.template sample<true>(t, batch.position, batch.random, count,
                                                                          points, values, normals); }) {
            if (!useEmissionOrigin) {
                // The shape blackens the back side itself, where it knows the side without the point.
                shape.template sample<true>(t, batch.position, batch.random + first, count, points, values, normals);
                for (int i = 0; i < count; ++i) batch.flags[first + i] = rayFlags;
                return;
            }
        }
        shape.sample(t, batch.position, batch.random + first, count, points, values, normals);
        if (useEmissionOrigin) {
            const Dir w = normalize(batch.position - emissionOrigin.evaluate(t));
            for (int i = 0; i < count; ++i)
                values[i] = LightMath::applyFactor(values[i], direction.evalDirection(t, w, normals[i]));
        } else if constexpr (SIDE_ONLY) {
            // Only the side matters: no unit direction needed.
            for (int i = 0; i < count; ++i)
                if (!D::emitsToward(batch.position - points[i], normals[i]))
                    values[i] = LightMath::lightValue(WideRGB::BLACK, values[i].a);
        } else {
            for (int i = 0; i < count; ++i) {
                const Dir w = normalize(batch.position - points[i]);
                values[i] = LightMath::applyFactor(values[i], direction.evalDirection(t, w, normals[i]));
            }
        }
        for (int i = 0; i < count; ++i) batch.flags[first + i] = rayFlags;
    }

public:
    void emit(float time, Vector2 uPos, Vector2 uDir, EmissionSample& out) const override {
        Pos x;
        Dir n;
        float areaPdf;
        const WideRGB colour = shape.emitPoint(time, uPos, x, n, areaPdf);
        Dir w;
        const WideRGB factor = direction.sampleDirection(time, uDir, n, w);
        out.position = x;
        out.direction = w;
        out.radiance = LightMath::lightValue(colour * factor, areaPdf * factor.a);
        out.normal = n;
        out.pdfDirect = areaPdf;
        out.pdfEmit = factor.a;
    }

    void evalEmission(WideRGB& out, float time, const Ray& r, float& pdfDirect, float& pdfEmit) const override {
        Dir n;
        float areaPdf;
        const WideRGB colour = shape.evalEmissionPoint(time, r.origin, n, areaPdf);
        const WideRGB factor = direction.evalDirection(time, normalize(r.direction), n);
        pdfDirect = areaPdf;
        pdfEmit = factor.a;
        out = LightMath::lightValue(colour * factor, areaPdf * factor.a);
    }
};

} // namespace Nuvela
