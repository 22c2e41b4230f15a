// The shading point as the host's own maps read it, taken from the render-time shade context.
#include "Mtl.h"

#if __has_include("ShadeContext.h")
#include "ShadeContext.h"
#define MAXHOST_HAS_SHADE_CONTEXT 1
#endif

namespace host {

MapPoint mapPoint(ShadeContext& sc, int channel) {
    MapPoint mp;
#ifdef MAXHOST_HAS_SHADE_CONTEXT
    mp.uvw = sc.UVW(channel);
    mp.duvw = sc.DUVW(channel);
    Point3 dp[3];
    sc.DPdUVW(dp, channel);
    mp.dPdu = dp[0];
    mp.dPdv = dp[1];
    mp.p = sc.P();
    mp.normal = sc.Normal();
    mp.t = sc.CurTime();
    mp.inMtlEditor = sc.InMtlEditor() != 0;
#else
    (void)sc;
    (void)channel;
#endif
    return mp;
}

} // namespace host
