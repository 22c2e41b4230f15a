#pragma once
// Set-ups, reference densities and the chi-square test shared by the BSDF tests.
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/ChiSquare.h"
#include "math/Constants.h"
#include "scene/materials/bsdf/Bsdf.h"
#include "scene/materials/bsdf/BsdfChannels.h"
#include "scene/materials/bsdf/BsdfMath.h"

namespace Nuvela::BsdfTest {

// A channel whose albedo reading is exactly c.
inline ColorOrMap albedo(const WideRGB& c) {
    ColorOrMap ch(Rgb(c.r, c.g, c.b));
    ch.albedo = c;
    return ch;
}
inline ColorOrMap albedo(float v) { return albedo(WideRGB(v, v, v, 0.0f)); }
inline ColorOrMap scalar(float v) { return ColorOrMap(Rgb(v, v, v)); }

// A shading point whose ray arrives at angle theta (radians) from the normal n, in the plane of n
// and a tangent, with the given relative index (near side 1).
inline BsdfShadingPoint pointAt(const Dir& n, float theta, float ior = 1.5f) {
    BsdfShadingPoint p;
    p.normal = normalize(n);
    p.geometricNormal = p.normal;
    BsdfMath::Basis b = BsdfMath::basisAround(p.normal);
    Dir wo = normalize(b.n * std::cos(theta) + b.u * std::sin(theta) * 0.8f + b.v * std::sin(theta) * 0.6f);
    p.rayDirection = -wo;
    p.farIor = p.farFresnelIor = ior;
    return p;
}
inline Dir outgoingOf(const BsdfShadingPoint& p) { return normalize(-p.rayDirection.xyz0()); }

using DensityFn = std::function<void(const Dir* dirs, int count, float* pdfs)>;

// Per-bin integrals over the sphere (bins uniform in world z and phi) of a density and of the
// cosine-weighted sum of the reflection-side values (diffuse, translucency, reflect) per colour
// channel. The glossy refraction lobe is left out: its value carries the 1 / eta^2 radiance
// scaling and is mirrored about the plane normal to the refracted direction.
struct SphereGrid {
    static constexpr int NZ = 40, NPHI = 80, SUB = 10;
    std::vector<double> mass;
    double reflectance[3] = {0.0, 0.0, 0.0};

    static int binOf(const Dir& w) {
        int iz = std::min(NZ - 1, std::max(0, int((w.z + 1.0f) * 0.5f * NZ)));
        float phi = std::atan2(w.y, w.x);
        if (phi < 0.0f) phi += TWO_PI;
        int ip = std::min(NPHI - 1, std::max(0, int(phi / TWO_PI * NPHI)));
        return iz * NPHI + ip;
    }

    // density fills pdfs; bsdf (optional) adds the reflectance integral with shading normal n.
    void integrate(const DensityFn& density, const Abstract::Bsdf* bsdf = nullptr, const BsdfHitRecord* record = nullptr,
                   const Dir* outgoing = nullptr) {
        mass.assign(NZ * NPHI, 0.0);
        const double dz = 2.0 / (NZ * SUB), dphi = TWO_PI / (NPHI * SUB), dw = dz * dphi;
        Dir n = record ? record->shadingFrame.column(2) : Dir::UNIT_Z;
        std::vector<Dir> dirs(SUB * SUB);
        std::vector<float> pdfs(SUB * SUB);
        std::vector<BsdfComponents> values(SUB * SUB);
        for (int iz = 0; iz < NZ; ++iz)
            for (int ip = 0; ip < NPHI; ++ip) {
                for (int a = 0; a < SUB; ++a)
                    for (int b = 0; b < SUB; ++b) {
                        double z = -1.0 + (iz * SUB + a + 0.5) * dz;
                        double phi = (ip * SUB + b + 0.5) * dphi;
                        double s = std::sqrt(std::max(0.0, 1.0 - z * z));
                        dirs[a * SUB + b] = Dir(float(s * std::cos(phi)), float(s * std::sin(phi)), float(z));
                    }
                int count = SUB * SUB;
                density(dirs.data(), count, pdfs.data());
                double m = 0.0;
                for (int k = 0; k < count; ++k) m += pdfs[k];
                mass[iz * NPHI + ip] = m * dw;
                if (bsdf) {
                    for (int k0 = 0; k0 < count; k0 += 64) {
                        int c = std::min(64, count - k0);
                        bsdf->evalBatch(*record, *outgoing, dirs.data() + k0, c, values.data() + k0, pdfs.data() + k0);
                    }
                    for (int k = 0; k < count; ++k) {
                        WideRGB t = (values[k].diffuse + values[k].translucency + values[k].reflect) * std::fabs(dot(n, dirs[k]));
                        for (int ch = 0; ch < 3; ++ch) reflectance[ch] += t[ch] * dw;
                    }
                }
            }
    }
};

} // namespace Nuvela::BsdfTest
