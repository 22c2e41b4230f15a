#pragma once
// Helpers of the native-material tests: owned materials, STOP capture, a shading point on a
// surface, a sampler with a fixed low-discrepancy sequence and a map with a chosen bump.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Exception.h"
#include "sampling/PixelSampler.h"
#include "scene/ShadeContext.h"
#include "scene/materials/MaterialRecords.h"
#include "scene/materials/NativeMtl.h"
#include "support/SceneDoubles.h"

namespace Nuvela::Testing {

struct MaterialDeleter {
    void operator()(IMaterial* m) const { delete m; }
};
using MaterialPtr = std::unique_ptr<IMaterial, MaterialDeleter>;

inline NativeMtl* native(const MaterialPtr& m) { return dynamic_cast<NativeMtl*>(m.get()); }

// The message of the exception f throws ("" when it returns), with the STOP code checked.
inline std::string stopMessage(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        EXPECT_EQ(e.getCode(), Exception::CODE_STOP);
        return e.what();
    }
    return "";
}

// A low-discrepancy sequence of pairs whose consecutive samples are mirrored in the second
// coordinate (v, then 1 - v), so that shapes symmetric about the first axis average out;
// records the dimensions asked.
class SequenceSampler : public Abstract::PixelSampler {
public:
    std::vector<int> dimensions;
    int index = 0;

    void get1D(int dimension, int count, float* out) override {
        for (int i = 0; i < count; ++i) out[i] = next().x;
        dimensions.push_back(dimension);
    }
    void get2D(int dimension, int count, Vector2* out) override {
        for (int i = 0; i < count; ++i) out[i] = next();
        dimensions.push_back(dimension);
    }
    void nextSample() override {}

private:
    Vector2 next() {
        unsigned k = static_cast<unsigned>(index++ % 128);
        unsigned j = k / 2;
        float radical = 0.0f, f = 0.5f;
        for (unsigned b = j; b; b >>= 1, f *= 0.5f)
            if (b & 1u) radical += f;
        float v = radical + 1.0f / 128.0f;
        return Vector2((static_cast<float>((j * 37u) % 64u) + 0.5f) / 64.0f, (k & 1u) ? 1.0f - v : v);
    }
};

// A map with a chosen bump vector and colour.
class BumpMap : public CountedMap {
public:
    Dir bump;
    explicit BumpMap(const Dir& b, DeletionLog* log_ = nullptr) : CountedMap(log_), bump(b) {}
    Dir evalBump(const IShadeContext&, EvalCache*) const override { return bump; }
};

// A shading point on a surface at position p with shading and geometric normal n, reached by a
// ray along direction d, of ray kind type.
inline ShadeContext surfacePoint(const Pos& p, const Dir& n, const Dir& d, RayType type = RAY_REFLECT,
                                 const ShadeServices* services = nullptr, Abstract::PixelSampler* sampler = nullptr) {
    ShadeContext c;
    c.startPath(services, sampler, 0.0f, 0, type);
    c.hit = HitRecord{};
    c.hit.primitive = nullptr;
    c.hit.setPosition(p);
    c.hit.setNormal(n);
    c.hit.setGeometricNormal(n);
    c.setRay(p - d, d, 0.0f, 2.0f);
    return c;
}

} // namespace Nuvela::Testing
