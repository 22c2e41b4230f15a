#pragma once
// A closed box of half size h whose walls are diffuse (albedo 0.5) and whose ceiling (y = +h)
// emits radiance 1; the faces look inwards. Shared by the cache tests and benchmarks.
#include "gi/GiFixture.h"
#include "scene/GeometryGroup.h"
#include "scene/Scene.h"
#include "scene/materials/MaterialRecords.h"
#include "scene/materials/NativeMtl.h"
#include "support/SceneDoubles.h"

namespace Nuvela::Testing {

inline void addClosedBox(Scene& scene, float h) {
    auto* walls = static_cast<GeometryGroup*>(scene.createGeometryGroup());
    auto* ceiling = static_cast<GeometryGroup*>(scene.createGeometryGroup());
    for (int axis = 0; axis < 3; ++axis) {
        for (float side : {-h, h}) {
            auto corner = [&](float u, float v) {
                float c[3];
                c[axis] = side;
                c[(axis + 1) % 3] = u;
                c[(axis + 2) % 3] = v;
                return Pos(c[0], c[1], c[2], 1.0f);
            };
            GeometryGroup& g = axis == 1 && side > 0.0f ? *ceiling : *walls;
            // Reversed winding of the outward cube: the normals face the inside.
            addTriangle(g, corner(-h, -h), corner(h, h), corner(h, -h), 0);
            addTriangle(g, corner(-h, -h), corner(-h, h), corner(h, h), 0);
        }
    }
    walls->createInstance(staticTransform(), 1, nullptr)
        ->addMaterial(materialRecord(new ShadedMaterial(1.0f, WideRGB::BLACK, 0.5f)));
    NativeMtlData light;
    light.diffuse = ColorOrMap(Rgb(0.0f, 0.0f, 0.0f));
    light.emission.emission = ColorOrMap(Rgb(1.0f, 1.0f, 1.0f));
    ceiling->createInstance(staticTransform(), 2, nullptr)->addMaterial(materialRecord(light.createMaterial()));
}

} // namespace Nuvela::Testing
