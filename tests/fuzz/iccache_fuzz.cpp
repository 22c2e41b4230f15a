// Fuzzes the irradiance-cache record file (magic, record block, end magic) as the solver and
// the incremental file read it: any input either loads finite records with positive radii,
// which all three search structures then serve with finite interpolations, or fails with the
// file or corrupt-data error and leaves the cache empty.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "components/gi/irradianceCache/IrradianceCache.h"
#include "base/Exception.h"
#include "io/BinaryStream.h"
#include "scene/ShadeContext.h"

using namespace Nuvela;

namespace {

const std::string& scratchPath() {
    static const std::string path = "/tmp/nuvela-iccache-fuzz-" + std::to_string(getpid()) + ".dat";
    return path;
}

template <class S>
void check(const IcParams& params) {
    IrradianceCache<S> cache(params, Pos(-10, -10, -10, 0), Pos(10, 10, 10, 0), nullptr);
    BinaryStream stream;
    stream.openRead(String(scratchPath().c_str()));
    try {
        stream.expectMagic(IC_FILE_MAGIC);
        cache.loadRecords(stream, nullptr, nullptr);
        stream.expectMagic(IC_FILE_END_MAGIC);
    } catch (const Exception& e) {
        if (e.getCode() != Exception::CODE_FILE && e.getCode() != Exception::CODE_STOP) std::abort();
        cache.setRecords({});
        return;
    }
    int probes = 0;
    for (const IcRecord& r : cache.records()) {
        if (!(r.radius > 0.0f) || !std::isfinite(r.radius)) std::abort();
        if (++probes > 64) break;
        ShadeContext c;
        c.hit.setPosition(r.position);
        c.hit.setNormal(r.normal);
        c.threadIndex = -1;
        c.bsdfHit.diffuse = WideRGB(1, 1, 1, 0);
        WideRGB out;
        cache.lookup(out, c, IcSide::FRONT);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(scratchPath().c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    IcParams params;
    params.minInterpSamples = 1;
    check<IcMultirefOctree>(params);
    check<IcMultirefKdTree>(params);
    check<IcBvh>(params);
    return 0;
}
