#pragma once
// A closed diffuse box lit by one emitting panel under its ceiling: the scene of path-cost
// benchmarks and of renders that other engines must agree with. The box spans [-1, 1]^3 (z up);
// the left wall is red, the right one green, the others white; the panel is a square of side
// 2 x PANEL_HALF at height PANEL_Z facing down. The camera sits inside near the front wall and
// looks along +y. Every face is listed as triangles for the raw reference tracers too.
#include <array>
#include <memory>
#include <vector>

#include "api/Settings.h"
#include "settings/PropertyDescriptor.h"
#include "settings/SettingIds.h"
#include "scene/CameraParams.h"
#include "scene/Scene.h"
#include "scene/materials/MaterialRecords.h"
#include "scene/primitives/Primitive.h"

namespace Nuvela::Testing {

struct DiffuseBox {
    static constexpr float PANEL_HALF = 0.3f;
    static constexpr float PANEL_Z = 0.98f;
    static constexpr float EMISSION = 12.0f;
    static constexpr float WHITE = 0.7f;
    static constexpr float FOV = 1.2f; // horizontal, radians
    static constexpr float EYE_Y = -0.95f;

    // One triangle: corners, the reflectance of its surface and the emitted radiance.
    struct Face {
        std::array<Pos, 3> corners;
        Rgb albedo;
        Rgb emission;
    };

    // Every triangle of the scene, walls first, the panel last; each faces the box's inside.
    static std::vector<Face> faces() {
        std::vector<Face> out;
        const Rgb white(WHITE, WHITE, WHITE), red(0.63f, 0.065f, 0.05f), green(0.14f, 0.45f, 0.091f);
        auto quad = [&](Pos a, Pos b, Pos c, Pos d, Rgb albedo, Rgb emission) {
            out.push_back({{a, b, c}, albedo, emission});
            out.push_back({{a, c, d}, albedo, emission});
        };
        auto P = [](float x, float y, float z) { return Pos(x, y, z, 1.0f); };
        // Corners run counter-clockwise seen from inside.
        quad(P(-1, -1, -1), P(1, -1, -1), P(1, 1, -1), P(-1, 1, -1), white, Rgb::BLACK); // floor
        quad(P(-1, -1, 1), P(-1, 1, 1), P(1, 1, 1), P(1, -1, 1), white, Rgb::BLACK);     // ceiling
        quad(P(-1, 1, -1), P(1, 1, -1), P(1, 1, 1), P(-1, 1, 1), white, Rgb::BLACK);     // back
        quad(P(-1, -1, -1), P(-1, -1, 1), P(1, -1, 1), P(1, -1, -1), white, Rgb::BLACK); // front
        quad(P(-1, -1, -1), P(-1, 1, -1), P(-1, 1, 1), P(-1, -1, 1), red, Rgb::BLACK);   // left
        quad(P(1, -1, -1), P(1, -1, 1), P(1, 1, 1), P(1, 1, -1), green, Rgb::BLACK);     // right
        const float h = PANEL_HALF, z = PANEL_Z;
        const Rgb e(EMISSION, EMISSION, EMISSION);
        quad(P(-h, -h, z), P(-h, h, z), P(h, h, z), P(h, -h, z), Rgb::BLACK, e); // panel, facing down
        return out;
    }

    static Pos eye() { return Pos(0.0f, EYE_Y, 0.0f, 1.0f); }

    // The scene: one group, one instance, one material slot per distinct surface. The panel's
    // radiance can be scaled, and the walls left out (the panel alone then lights nothing).
    static std::unique_ptr<Scene> build(float emissionScale = 1.0f, bool panelOnly = false) {
        std::vector<Face> kept;
        for (Face f : faces()) {
            if (panelOnly && f.emission.r <= 0.0f) continue;
            f.emission = Rgb(f.emission.r * emissionScale, f.emission.g * emissionScale, f.emission.b * emissionScale);
            kept.push_back(f);
        }
        return fromFaces(kept);
    }

    // A furnace: the box without its panel, every wall of reflectance `albedo` emitting
    // `emission`. Seen from anywhere inside, every surface has the radiance
    // emission / (1 - albedo); with direct light alone, emission x (1 + albedo). The box and
    // its camera may be scaled about the origin: the radiance stays.
    static std::unique_ptr<Scene> furnace(float albedo, float emission, float scale = 1.0f) {
        std::vector<Face> walls;
        for (Face f : faces())
            if (f.emission.r <= 0.0f) {
                for (Pos& c : f.corners) c = Pos(c.x * scale, c.y * scale, c.z * scale, 1.0f);
                walls.push_back({f.corners, Rgb(albedo, albedo, albedo), Rgb(emission, emission, emission)});
            }
        std::unique_ptr<Scene> scene = fromFaces(walls);
        if (scale != 1.0f)
            scene->getCamera().setLookAt(AnimatedValue<Pos>(Pos(0.0f, EYE_Y * scale, 0.0f, 1.0f)),
                                         AnimatedValue<Pos>(Pos(0.0f, scale, 0.0f, 1.0f)),
                                         AnimatedValue<Dir>(Dir(0.0f, 0.0f, 1.0f, 0.0f)), AnimatedValue<float>(FOV));
        return scene;
    }

    static std::unique_ptr<Scene> fromFaces(const std::vector<Face>& faces) {
        auto scene = std::make_unique<Scene>();
        scene->setEnvironment(ColorOrMap(Rgb::BLACK));
        scene->getCamera().setLookAt(AnimatedValue<Pos>(eye()), AnimatedValue<Pos>(Pos(0.0f, 1.0f, 0.0f, 1.0f)),
                                     AnimatedValue<Dir>(Dir(0.0f, 0.0f, 1.0f, 0.0f)), AnimatedValue<float>(FOV));
        IGeometryGroup* group = scene->createGeometryGroup();
        IInstance* instance = group->createInstance(AnimatedValue<AffineTm>(AffineTm::IDENTITY), 0, nullptr);
        std::vector<std::pair<Rgb, Rgb>> surfaces;
        auto slotOf = [&](const Face& f) {
            for (std::size_t i = 0; i < surfaces.size(); ++i)
                if (surfaces[i].first == f.albedo && surfaces[i].second == f.emission) return static_cast<int>(i);
            NativeMtlData data;
            data.diffuse = ColorOrMap(f.albedo);
            if (f.emission.r > 0.0f) data.emission.emission = ColorOrMap(f.emission);
            InstanceMaterial record;
            record.main = data.createMaterial();
            instance->addMaterial(record);
            surfaces.emplace_back(f.albedo, f.emission);
            return static_cast<int>(surfaces.size() - 1);
        };
        for (const Face& f : faces) {
            const Dir n = cross(f.corners[1] - f.corners[0], f.corners[2] - f.corners[0]).normalized();
            int corner[3];
            for (int c = 0; c < 3; ++c) {
                corner[c] = group->getVertices().size();
                group->getMapIndices().push(group->getMapCoords().size());
                group->getMapCoords().push(Pos(0.0f, 0.0f, 0.0f, 0.0f));
                group->getVertices().push(f.corners[c]);
                group->getNormals().push(n);
            }
            TriangleData t;
            t.vertexIndices.value = {{corner[0], corner[1], corner[2]}};
            t.normalIndices.value = {{corner[0], corner[1], corner[2]}};
            t.mapStarts = {{corner[0], corner[1], corner[2]}};
            t.materialSlot = slotOf(f);
            group->addPrimitive(t);
        }
        return scene;
    }

    // Path-tracing settings of the comparison: path tracing for every bounce, one BSDF and one
    // light sample per hit, box filter at the output resolution.
    // Every other built-in setting takes its default (the descriptors must be registered).
    static void configure(Abstract::Settings& settings, int width, int height) {
        for (int i = 0; i < PropertyDescriptor::descriptorsCount(); ++i) {
            const PropertyDescriptor* d = PropertyDescriptor::getNth(i);
            if (d && d->isBuiltIn) settings.set(d->id, d->defaultValue);
        }
        settings.set(SettingId::IMAGE_WIDTH, width);
        settings.set(SettingId::IMAGE_HEIGHT, height);
        settings.set(SettingId::PATHTRACING_SAMPLES, 1);
        settings.set(SettingId::GI_PRIMARY_SOLVER, 1);
        settings.set(SettingId::GI_SECONDARY_SOLVER, 1);
        settings.set(SettingId::LIGHTS_AREA_SAMPLES_MULT, 1.0f);
        settings.set(SettingId::IMAGE_FILTER, 0);
        settings.set(SettingId::FB_INTERNAL_RESOLUTION_MULT, 1);
    }
};

} // namespace Nuvela::Testing
