// The shading point as the host's own maps read it, taken from the render-time shade context.
#include <algorithm>
#include <cmath>

#include "Mtl.h"

#include "ShadeContext.h"

namespace host {

MapPoint mapPoint(ShadeContext& sc, int channel, bool bumpBasis) {
    MapPoint mp;
    mp.uvw = sc.UVW(channel);
    mp.duvw = sc.DUVW(channel);
    if (bumpBasis) {
        Point3 dp[3];
        sc.DPdUVW(dp, channel);
        mp.dPdu = dp[0];
        mp.dPdv = dp[1];
    }
    mp.p = sc.P();
    mp.normal = sc.Normal();
    mp.t = sc.CurTime();
    mp.inMtlEditor = sc.InMtlEditor() != 0;
    return mp;
}

Point3 environmentUVW(EnvMapping mapping, const Point3& direction) {
    const float length = direction.Length();
    if (!(length > 0.f)) {
        return Point3(0.5f, 0.5f, 0.f);
    }
    const Point3 d = direction / length;
    const float u = 0.5f + std::atan2(d.x, d.y) / (2.f * kPi);
    switch (mapping) {
    case EnvMapping::Cylindrical: {
        const float r = std::sqrt(d.x * d.x + d.y * d.y);
        const float v = r > 1e-6f ? 0.5f + 0.5f * d.z / r : (d.z > 0.f ? 1e6f : -1e6f);
        return Point3(u, v, 0.f);
    }
    case EnvMapping::ShrinkWrap: {
        // Angle from straight up, 0 .. pi, as the distance from the centre, 0 .. 0.5.
        const float r = 0.5f * std::acos(std::clamp(d.z, -1.f, 1.f)) / kPi;
        const float phi = std::atan2(d.x, d.y);
        return Point3(0.5f + r * std::sin(phi), 0.5f + r * std::cos(phi), 0.f);
    }
    default:
        return Point3(u, 0.5f + std::asin(std::clamp(d.z, -1.f, 1.f)) / kPi, 0.f);
    }
}

} // namespace host
