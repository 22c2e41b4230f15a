#pragma once
// The four emitter shapes of the area light. Each builds its mesh from the light's sizes and
// rebuilds it only when they change.
#include <memory>

#include "Light/NuvelaLight.h"

namespace Nuvela {

class SphereLightType : public Abstract::LightType {
public:
    class CreateMouseCallBack;
    explicit SphereLightType(Light& owner);
    ::CreateMouseCallBack* getCreateMouseCallBack() override;
    Mesh& getMesh(TimeValue t) override;
    Box3 drawDirectionLines(GraphicsWindow* gw, TimeValue t, float gizmoSize) override;
    Box3 getLocalBox(TimeValue t) override;

private:
    float radius_;
    int segments_;
};

class RectangleLightType : public Abstract::LightType {
public:
    class CreateMouseCallBack;
    explicit RectangleLightType(Light& owner);
    ::CreateMouseCallBack* getCreateMouseCallBack() override;
    Mesh& getMesh(TimeValue t) override;
    Box3 drawDirectionLines(GraphicsWindow* gw, TimeValue t, float gizmoSize) override;
    Box3 getLocalBox(TimeValue t) override;

private:
    float width_;
    float height_;
};

class DiskLightType : public Abstract::LightType {
public:
    class CreateMouseCallBack;
    explicit DiskLightType(Light& owner);
    ::CreateMouseCallBack* getCreateMouseCallBack() override;
    Mesh& getMesh(TimeValue t) override;
    Box3 drawDirectionLines(GraphicsWindow* gw, TimeValue t, float gizmoSize) override;
    Box3 getLocalBox(TimeValue t) override;

private:
    float radius_;
    int segments_;
};

class CylinderLightType : public Abstract::LightType {
public:
    class CreateMouseCallBack;
    explicit CylinderLightType(Light& owner);
    ::CreateMouseCallBack* getCreateMouseCallBack() override;
    Mesh& getMesh(TimeValue t) override;
    Box3 drawDirectionLines(GraphicsWindow* gw, TimeValue t, float gizmoSize) override;
    Box3 getLocalBox(TimeValue t) override;

private:
    float radius_;
    float height_;
    int segments_;
};

// Mesh builders in the light's local frame (faces emit towards -Z).
void buildRectangleLightMesh(Mesh& mesh, float width, float height);
void buildDiskLightMesh(Mesh& mesh, float radius, int segments);
void buildCylinderLightMesh(Mesh& mesh, float radius, float height, int segments);

// The shape object of a type; null for a type outside 0..3.
std::unique_ptr<Abstract::LightType> makeLightType(Light& owner, int type);

} // namespace Nuvela
