#pragma once
// The scatter object's records, shared with the renderer plug-in, which reads the instance
// array, the object table and the parameter snapshot and places every instance with
// scatterInstanceTransform. An instance keeps unit random numbers, not a transform: the
// ranges of the snapshot are applied whenever a transform is needed.
#include <cmath>

#include "math/AffineTm.h"

class INode;

namespace Nuvela {

inline constexpr int SCATTER_ON_SURFACES = 0x42;
inline constexpr int SCATTER_IN_BOX = 0x43;

struct ScatterParams {
    int count = 10;
    int randomType = 1;
    int seed = 1;
    int type = SCATTER_ON_SURFACES;
    float previzFraction = 1.f;
    int previzType = 3;
    float translationMin[3] = {0.f, 0.f, 0.f}, translationRange[3] = {0.f, 0.f, 0.f};
    float rotationMin[3] = {0.f, 0.f, 0.f}, rotationRange[3] = {0.f, 0.f, 0.f}; // radians
    float scaleMin[3] = {1.f, 1.f, 1.f}, scaleRange[3] = {0.f, 0.f, 0.f};
    float uniformScaleMin = 1.f, uniformScaleRange = 0.f;
    bool alignNormals = true;
};

struct ScatterInstance {
    int objectIndex = 0;
    float position[3] = {0.f, 0.f, 0.f}; // world
    float normal[3] = {0.f, 0.f, 1.f};   // unit, world
    float previzKey = 0.f;
    float uniformScaleNumber = 0.f;
    float translationNumbers[3] = {0.f, 0.f, 0.f};
    float rotationNumbers[3] = {0.f, 0.f, 0.f};
    float scaleNumbers[3] = {0.f, 0.f, 0.f};
};

struct ScatterObjectRecord {
    float boxMin[3] = {0.f, 0.f, 0.f}, boxMax[3] = {0.f, 0.f, 0.f}; // the object's local box
    // Rotation and scale of the node transform, and the object's offset from the pivot.
    AffineTm placement = AffineTm::IDENTITY;
    INode* node = nullptr;
    float frequency = 0.f;
    float cumulativeFrequency = 0.f;
};

// The transform of one instance (points as columns, p' = A (p, 1)).
inline AffineTm scatterInstanceTransform(const ScatterInstance& inst, const ScatterParams& p, const ScatterObjectRecord& record) {
    AffineTm a = record.placement;
    const float u = p.uniformScaleMin + p.uniformScaleRange * inst.uniformScaleNumber;
    for (int k = 0; k < 3; ++k) {
        const float s = u * (p.scaleMin[k] + p.scaleRange[k] * inst.scaleNumbers[k]);
        for (int j = 0; j < 4; ++j) a.m[k][j] *= s;
    }
    float angle[3];
    for (int k = 0; k < 3; ++k) angle[k] = p.rotationMin[k] + p.rotationRange[k] * inst.rotationNumbers[k];
    // A = R A for R = Rx, then Ry, then Rz.
    auto leftMultiply = [&a](const float r[3][3]) {
        AffineTm out = a;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 4; ++j) out.m[i][j] = r[i][0] * a.m[0][j] + r[i][1] * a.m[1][j] + r[i][2] * a.m[2][j];
        a = out;
    };
    const float ca = std::cos(angle[0]), sa = std::sin(angle[0]);
    const float cb = std::cos(angle[1]), sb = std::sin(angle[1]);
    const float cc = std::cos(angle[2]), sc = std::sin(angle[2]);
    const float rx[3][3] = {{1.f, 0.f, 0.f}, {0.f, ca, sa}, {0.f, -sa, ca}};
    const float ry[3][3] = {{cb, 0.f, -sb}, {0.f, 1.f, 0.f}, {sb, 0.f, cb}};
    const float rz[3][3] = {{cc, sc, 0.f}, {-sc, cc, 0.f}, {0.f, 0.f, 1.f}};
    leftMultiply(rx);
    leftMultiply(ry);
    leftMultiply(rz);
    for (int k = 0; k < 3; ++k) a.m[k][3] += p.translationMin[k] + p.translationRange[k] * inst.translationNumbers[k];
    if (p.alignNormals) {
        const float* n = inst.normal;
        const float h[3] = {std::fabs(n[2]) > 0.999f ? 1.f : 0.f, 0.f, std::fabs(n[2]) > 0.999f ? 0.f : 1.f};
        auto cross = [](const float* x, const float* y, float* out) {
            out[0] = x[1] * y[2] - x[2] * y[1];
            out[1] = x[2] * y[0] - x[0] * y[2];
            out[2] = x[0] * y[1] - x[1] * y[0];
        };
        auto normalise = [](float* v) {
            const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            if (l > 0.f)
                for (int k = 0; k < 3; ++k) v[k] /= l;
        };
        float y[3], x[3];
        cross(n, h, y);
        cross(y, n, x);
        normalise(y);
        normalise(x);
        // F has the columns X, Y, n.
        const float f[3][3] = {{x[0], y[0], n[0]}, {x[1], y[1], n[1]}, {x[2], y[2], n[2]}};
        leftMultiply(f);
    }
    for (int k = 0; k < 3; ++k) a.m[k][3] += inst.position[k];
    return a;
}

} // namespace Nuvela
