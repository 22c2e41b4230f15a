// The shading point as the host's own maps read it, taken from the render-time shade context.
#include "Mtl.h"

#include "ShadeContext.h"

namespace host {

MapPoint mapPoint(ShadeContext& sc, int channel) {
    MapPoint mp;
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
    return mp;
}

} // namespace host
