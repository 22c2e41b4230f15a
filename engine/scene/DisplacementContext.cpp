/*
 * Answers a displacement map's shading queries for one point of a source triangle, without a ray
 * hit. setRecord stores the group and record and caches mid-shutter corners; setBarycentrics then
 * moves the point, and position, normal and map coordinates are blended from those weights on each
 * call. Group, record and camera are held as plain pointers, so they must stay alive while queries
 * run. The random queries advance shared state even though they are const, so one context must not
 * serve two threads at once.
 */
#include "scene/DisplacementContext.h"

#include <cmath>

#include "scene/GeometryGroup.h"
#include "scene/SceneInstance.h"
#include "scene/cameras/Camera.h"

namespace Nuvela {

namespace {

const Vector2 LENS_CENTRE{0.5f, 0.5f};

// The channel clamped to the record's last one; -1 when the record has none.
int clampChannel(const DisplacedTriangleData& record, std::int32_t channel) {
    // With three channels, a request for 7 gives 2 and a request for -4 gives 0, so a result of -1
    // can only mean an empty list.
    int last = record.cornerMapCoords.size() - 1;
    if (last < 0) return -1;
    if (channel > last) return last;
    return channel < 0 ? 0 : channel;
}

} // namespace

void DisplacementContext::setRecord(const GeometryGroup* group_, const DisplacedTriangleData* record_) {
    group = group_;
    record = record_;
    // A null record leaves the cached corners and normals at their earlier values; only queries
    // that test the record turn neutral.
    if (!record) return;
    for (int i = 0; i < 3; ++i) {
        corner_[i] = midShutter(record->corners[i]);
        cornerNormal_[i] = midShutter(record->cornerNormals[i]);
    }
}

Dir DisplacementContext::getNormal() const {
    const float* b = barycentrics;
    // A weighted sum of differing unit normals is shorter than one, hence the normalisation.
    return normalize(cornerNormal_[0] * b[0] + cornerNormal_[1] * b[1] + cornerNormal_[2] * b[2]);
}

Dir DisplacementContext::getGeometricNormal() const {
    // The sign follows the corner order 0, 1, 2; swapping two corners flips the normal.
    return normalize(cross(corner_[1] - corner_[0], corner_[2] - corner_[0]));
}

Pos DisplacementContext::getPosition() const {
    const float* b = barycentrics;
    return corner_[0] * b[0] + corner_[1] * b[1] + corner_[2] * b[2];
}

Ray DisplacementContext::getRay() const { return {cameraOrigin, normalize(getPosition() - cameraOrigin)}; }

void DisplacementContext::evalBsdf(const Dir&, BsdfComponents& value, float& pdf) const {
    value = BsdfComponents{WideRGB::BLACK, WideRGB::BLACK, WideRGB::BLACK, WideRGB::BLACK};
    pdf = 0.0f;
}

// The generator starts from a fixed seed and setRecord does not reset it, so values repeat only if
// the whole sequence of draws does.
float DisplacementContext::getRandom() const { return floatFromBits(random.next()); }

Vector2 DisplacementContext::getRandom2D() const {
    // The first draw becomes the second component; changing this order changes the pairs a map
    // sees.
    float first = floatFromBits(random.next());
    float second = floatFromBits(random.next());
    return {second, first};
}

Pos DisplacementContext::getMapCoords(std::int32_t channel) const {
    const float* b = barycentrics;
    int ch = record ? clampChannel(*record, channel) : -1;
    if (ch < 0) return Pos(b[0], b[1], b[2]);
    const PosTriple& c = record->cornerMapCoords[ch];
    return c[0] * b[0] + c[1] * b[1] + c[2] * b[2];
}

std::int32_t DisplacementContext::getPrimitiveIndex() const { return record ? record->faceId : -1; }

Vector2 DisplacementContext::getScreenPos() const { return projectToScreen(getPosition()); }

Vector2 DisplacementContext::projectToScreen(const Pos& point) const {
    if (!camera) return {0.0f, 0.0f};
    return camera->projectToFilm(0.5f, point, LENS_CENTRE);
}

const SceneInstance* DisplacementContext::firstInstance() const {
    if (!group || group->instances.empty()) return nullptr;
    return group->instances[0];
}

Abstract::InstanceData* DisplacementContext::getInstanceInfo() const {
    const SceneInstance* instance = firstInstance();
    return instance ? instance->instanceData.get() : nullptr;
}

// The fallback unit vectors match getMapCoords: blending them by the weights gives back the
// weights themselves.
bool DisplacementContext::getBumpBasis(std::int32_t channel, Pos corners[3], Pos mapCoords[3]) const {
    int ch = record ? clampChannel(*record, channel) : -1;
    for (int i = 0; i < 3; ++i) {
        corners[i] = corner_[i];
        if (ch >= 0)
            mapCoords[i] = record->cornerMapCoords[ch][i];
        else
            mapCoords[i] = Pos(i == 0 ? 1.0f : 0.0f, i == 1 ? 1.0f : 0.0f, i == 2 ? 1.0f : 0.0f);
    }
    return true;
}

Matrix33 DisplacementContext::getTangentFrame(std::int32_t) const {
    return normalFrame(getNormal());
}

float DisplacementContext::getFootprint(float scale) const {
    if (!camera) return 0.0f;
    Dir n = getNormal();
    return camera->getPixelWorldSize(0.5f, getPosition(), &n, scale);
}

AffineTm DisplacementContext::getWorldToObjectTm() const {
    const SceneInstance* instance = firstInstance();
    return instance ? instance->inverseKeys.evaluate(0.5f) : AffineTm::IDENTITY;
}

AffineTm DisplacementContext::getObjectToWorldTm() const {
    const SceneInstance* instance = firstInstance();
    if (!instance) return AffineTm::IDENTITY;
    // With keys, the blended inverse from getWorldToObjectTm is itself inverted, so the two
    // transforms undo each other at mid-shutter.
    return instance->inverseKeys.hasKeys() ? instance->inverseKeys.evaluate(0.5f).inverse() : instance->midTransform;
}

Abstract::Material* DisplacementContext::getMaterial() const {
    const SceneInstance* instance = firstInstance();
    if (!instance || !record) return nullptr;
    int slot = record->materialSlot;
    // A slot outside the first instance's list yields null, so callers must handle a missing
    // material.
    if (slot < 0 || slot >= instance->materialSlots.size()) return nullptr;
    return instance->materialSlots[slot].materials[RAY_OTHER];
}

std::uint64_t DisplacementContext::getNode() const {
    const SceneInstance* instance = firstInstance();
    return instance ? instance->nodeHandle : 0;
}

// Bounds the single source triangle, not the whole group.
Box DisplacementContext::getObjectBox() const {
    if (!record) return Box::point(Pos::ZERO);
    Box box = Box::point(record->corners[0].value);
    box.grow(record->corners[1].value);
    box.grow(record->corners[2].value);
    return box;
}

Pos DisplacementContext::getBoxCoords() const {
    Box box = getObjectBox();
    Pos p = getPosition();
    Pos r;
    for (int i = 0; i < 3; ++i) {
        float extent = box.max[i] - box.min[i];
        // With bounds 2 to 6, a position of 3 gives 0.25. A triangle lying flat in an axis plane
        // has zero extent there, and the test avoids dividing by it.
        r[i] = extent > 0.0f ? (p[i] - box.min[i]) / extent : 0.0f;
    }
    r.w = 0.0f;
    return r;
}

const Sun& DisplacementContext::getSun() const { return defaultSun(); }

} // namespace Nuvela
