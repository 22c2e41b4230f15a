#include "scene/GeometryCore.h"
#include "scene/GeometryCoreQuery.h"

#include <cmath>

#include "api/Logger.h"
#include "api/Settings.h"
#include "core/ComponentsFactory.h"
#include "base/Debug.h"
#include "base/Exception.h"
#include "scene/Displacement.h"
#include "scene/MediumTransition.h"
#include "scene/Scene.h"
#include "scene/SceneInstance.h"
#include "scene/ShadeContext.h"
#include "scene/materials/Material.h"
#include "settings/SettingIds.h"

namespace Nuvela {

namespace {

constexpr int STAGE_ACCELERATION_STRUCTURE = 2;

// Shadow opacity of every material slot of a changed group. A flag that is 0 stays 0.
void updateShadowOpaqueSlots(GeometryGroup& group) {
    Stack<char>& flags = group.shadowOpaqueSlots;
    for (const SceneInstance* instance : group.instances) {
        int slots = instance->materialSlots.size();
        for (int j = 0; j < slots; ++j) {
            if (j == flags.size()) flags.push(1);
            if (flags[j] != 1) continue;
            for (int k = 0; k < 4; ++k) {
                const Abstract::Material* m = instance->materialSlots[j].materials[k];
                if (!m || !m->isShadowOpaque) {
                    flags[j] = 0;
                    break;
                }
            }
        }
    }
}

void updateBoxes(GeometryGroup& group) {
    Box primitiveBox = Box::empty();
    for (const Abstract::Primitive* primitive : group.primitives) primitiveBox.grow(primitive->getBounds(group, 0.0f, 1.0f));
    group.primitiveBoxMin = primitiveBox.min;
    group.primitiveBoxMax = primitiveBox.max;
    Box instanceBox = Box::empty();
    if (!primitiveBox.isEmpty()) {
        for (const SceneInstance* instance : group.instances) {
            auto addCorners = [&](const AffineTm& toWorld) {
                for (int c = 0; c < 8; ++c) instanceBox.grow(toWorld.transformPoint(primitiveBox.corner(c)));
            };
            int keys = instance->inverseKeys.keyCount();
            if (keys > 0) {
                for (int k = 0; k < keys; ++k) addCorners(instance->inverseKeys.keys[k].inverse());
            } else {
                addCorners(instance->midTransform);
            }
        }
    }
    group.instanceBoxMin = instanceBox.min;
    group.instanceBoxMax = instanceBox.max;
}

} // namespace

GeometryCore::GeometryCore() : embreeStorage_(std::make_unique<EmbreeSceneAcc>()), embreeScene(*embreeStorage_) {
    instanceBvh.core = this;
}

GeometryCore::~GeometryCore() {
    // The scene keeps its Embree structure for its next render (an animation's next frame),
    // which takes it when nothing it was built from has changed.
    if (scene && useEmbree && embreeScene.elements.size() > 0) scene->keptAcceleration = std::move(embreeStorage_);
}

void GeometryCore::build(const GeometryContext& context) {
    const Abstract::Settings& settings = *context.settings;
    int structure = settings.get(SettingId::ACCELERATION_STRUCTURE).getInt();
    useEmbree = static_cast<std::uint32_t>(structure) > 1u;
    session = context.session;
    stats = context.stats;
    scene = context.scene;
    instanceBvh.core = this;
    defaultMedium_ = VACUUM_MEDIUM;
    if (scene && scene->globalMaterial) {
        const ShadeContext none{};
        defaultMedium_ = mediumOf(*scene->globalMaterial, none, nullptr);
    }

    viewNormalLimit = NormalLimit::fromAngle(1.5629424f);
    normalDeviationLimit = NormalLimit::fromAngle(settings.get(SettingId::SYSTEM_MAX_NORMAL_DEV).getFloat() * 1.5707964f);
    shadowBiasFactor = std::pow(10.0f, settings.get(SettingId::SHADOW_BIAS).getFloat());
    enviroDistance = settings.get(SettingId::ENVIRO_DISTANCE).getFloat();

    Box sceneBox = Box::empty();
    if (context.logger) context.logger->setStage(STAGE_ACCELERATION_STRUCTURE);
    DEBUG_PRINT("Input geometry groups: " + Str::fromInt(scene->getGeometryGroupCount()));
    displaceChangedGroups(*scene, settings);
    for (GeometryGroup* group : scene->groupList()) {
        if (group->dirty) {
            updateShadowOpaqueSlots(*group);
            updateBoxes(*group);
        } else if (group->materialsEdited) {
            // As a new group of these materials would have them.
            group->shadowOpaqueSlots.resize(0);
            updateShadowOpaqueSlots(*group);
        }
        sceneBox.grow(group->getInstanceBox());
    }
    if (sceneBox.isEmpty()) sceneBox = {Pos(-1.0f, -1.0f, -1.0f, 0.0f), Pos(1.0f, 1.0f, 1.0f, 0.0f)};
    geometryBoxMin = sceneBox.min;
    geometryBoxMax = sceneBox.max;
    sceneBox.grow(scene->camera.midOrigin());
    sceneBoxMin = sceneBox.min;
    sceneBoxMax = sceneBox.max;
    sceneBox.grow(Pos::ZERO);
    sceneDiagonal = sceneBox.extent().length();

    // The structures are kept across builds: only changed, new and deleted groups are touched,
    // and the instance level is rebuilt every time, so an unchanged scene still renders.
    // The Embree structure keeps pointers to instances and is rebuilt whole, unless the scene
    // kept the last render's and none of its groups changed since (the next frame).
    embreeScene.clear();
    if (!settings.get(SettingId::EXPORT_ONLY).getBool()) {
        if (useEmbree) {
            instanceBvh.clear();
            if (!EmbreeSceneAcc::takeKept(context, embreeScene, scene->keptAcceleration)) EmbreeSceneAcc::build(context, embreeScene);
        } else {
            scene->keptAcceleration.reset();
            InstancesBvhBuildState state;
            InstancesBvh::build(state, context, instanceBvh);
        }
    } else {
        // No hierarchy this time; the old one may refer to deleted instances.
        instanceBvh.entries.resize(0);
        instanceBvh.nodes.resize(0);
    }
}

bool GeometryCore::intersect(ShadeContext& ctx, HitList& hits) const {
    ctx.tmin = raiseMinDistance(ctx.tmin);
    if (stats) stats->add(ctx.threadIndex, STATS_TOTAL_RAYS);
    return queryStructure(ctx, hits);
}

bool reprojectTriangleToUnitSphere(const Pos& c0, const Dir& e1, const Dir& e2, const Pos& centre, Pos& first,
                                   Dir& edge1, Dir& edge2, Dir& normal, float& area) {
    Dir d0 = (c0 - centre).xyz0();
    Dir d1 = d0 + e1.xyz0();
    Dir d2 = d0 + e2.xyz0();
    Dir u0 = d0 / d0.length(), u1 = d1 / d1.length(), u2 = d2 / d2.length();
    first = centre + u0;
    edge1 = u1 - u0;
    edge2 = u2 - u0;
    Dir c = cross(edge1, edge2);
    float l = c.length();
    if (!(l > 1e-6f)) return false;
    area = l * 0.5f;
    normal = c / l;
    return true;
}

} // namespace Nuvela
