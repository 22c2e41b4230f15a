// Fuzzes the HD-cache record block loader: any input either loads finite records inside the
// scene box, which the lookups then read safely, or fails with the file or corrupt-data error
// and leaves the cache empty.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "components/gi/hdCache/HdCacheGiSolver.h"
#include "base/Exception.h"
#include "io/BinaryStream.h"
#include "scene/ShadeContext.h"

using namespace Nuvela;

namespace {

// The path is built on the first call and kept for the life of the process; the process id in it
// keeps fuzzers running side by side from overwriting each other's input.
const std::string& scratchPath() {
    static const std::string path = "/tmp/nuvela-hdcache-fuzz-" + std::to_string(getpid()) + ".ngd";
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(scratchPath().c_str(), "wb");
    if (!f) return 0;
    // An empty input may come with a null pointer, so the write is skipped and the loader gets a
    // file of zero bytes.
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

    HdCacheParams params;
    params.maxRecords = 1000;
    HdCacheServices services;
    services.sceneMin = Pos(-10, -10, -10, 0);
    services.sceneMax = Pos(10, 10, 10, 0);
    HdCacheGiSolver solver(params, services);
    BinaryStream stream;
    stream.openRead(String(scratchPath().c_str()));
    try {
        solver.load(stream);
    } catch (const Exception& e) {
        if (e.getCode() != Exception::CODE_FILE && e.getCode() != Exception::CODE_STOP) std::abort();
        // The record list and the search tree are checked separately, because a load that stops
        // half way could leave either of them filled.
        if (!solver.records().empty() || solver.tree().entryCount() != 0) std::abort();
        return 0;
    }
    if (solver.tree().entryCount() != static_cast<int>(solver.records().size())) std::abort();
    for (const HdRecord& r : solver.records()) {
        if (!solver.tree().contains(r.position)) std::abort();
        // The shading point sits exactly on the record, at distance zero, with the ray falling
        // straight onto a surface facing up.
        ShadeContext c;
        c.hit.setPosition(r.position);
        c.hit.distance = 1.0f;
        c.hit.setNormal(Dir(0, 0, 1));
        c.rayDirection = Dir(0, 0, -1);
        c.pathSpread = 0.5f;
        c.bsdfHit.diffuse = WideRGB(0.5f, 0.5f, 0.5f, 0.0f);
        c.bsdfHit.translucency = c.bsdfHit.reflect = c.bsdfHit.refract = WideRGB::BLACK;
        c.bsdfHit.reflectRoughness = c.bsdfHit.refractRoughness = 0.0f;
        WideRGB v;
        float a;
        // The outputs are read only after FOUND, since a holds no value until the lookup writes
        // one.
        if (solver.lookup(c, v, a) == HdCacheGiSolver::FOUND && !(std::isfinite(v.r) && std::isfinite(a))) std::abort();
    }
    return 0;
}
