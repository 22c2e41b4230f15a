/*
 * Answers virtual calls from plain public fields and function objects, so a test sets up a case by
 * assignment instead of writing a new subclass. The shading point returns its fields to whoever
 * queries it, and the map runs the function set for the kind of evaluation asked for, noting what
 * host context it was handed. Tests set fields before evaluating and read the records afterwards.
 * Only the logger takes a lock; the map's records are plain fields, so one map must not be
 * evaluated from several threads at once.
 */
#pragma once
// A scripted core shading point and a host map that answers what a test gives it, for the
// tests of the shade-context bridges and the map bridge.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Mtl.h"
#include "ShadeContext.h"
#include "api/Logger.h"
#include "maxApi/RenderParams.h"
#include "scene/IShadeContext.h"

namespace bridgetest {

using namespace Nuvela;

// The fields are independent and nothing is derived from them: the default position (1, 2, 3) does
// not lie on the default ray down the Z axis. A test that needs a consistent point sets each field
// involved.
struct ScriptedPoint : IShadeContext {
    std::int32_t flags = SURFACE_CONTEXT;
    std::int32_t depth = 0;
    Dir normal {0.f, 0.f, 1.f};
    Dir geometricNormal {0.f, 0.f, 1.f};
    Nuvela::Ray ray {Pos(0.f, 0.f, 5.f), Dir(0.f, 0.f, -1.f)};
    Pos position {1.f, 2.f, 3.f};
    float ior = 1.5f;
    std::int32_t primitiveIndex = -1;
    Vector2 screen {0.f, 0.f};
    std::uint64_t node = 0;
    Abstract::InstanceData* instance = nullptr;
    float footprint = 0.f;
    AffineTm worldToObject = AffineTm::IDENTITY;
    AffineTm objectToWorld = AffineTm::IDENTITY;
    Box sceneBox {Pos(-1.f, -1.f, -1.f), Pos(1.f, 1.f, 1.f)};
    // Called without a check, so a replacement must not be an empty function.
    std::function<Vector2(const Pos&)> project = [](const Pos&) { return Vector2(0.f, 0.f); };
    bool hasBumpBasis = false;
    Pos corners[3];
    Pos cornerCoords[3];

    std::int32_t getContextFlags() const override { return flags; }
    RayType getRayType() const override { return RAY_OTHER; }
    bool isBackfaceHit() const override { return false; }
    Dir getNormal() const override { return normal; }
    Dir getGeometricNormal() const override { return geometricNormal; }
    Nuvela::Ray getRay() const override { return ray; }
    Pos getPosition() const override { return position; }
    std::int32_t getDepth() const override { return depth; }
    // Coordinates that name the channel asked for.
    Pos getMapCoords(std::int32_t channel) const override { return Pos(float(channel), 0.5f, 0.25f); }
    // The channel comes back in the last component: channel 3 gives (1, 2, 3), which shows that
    // the right one was asked for.
    Dir getUvwDerivative(std::int32_t channel) const override { return Dir(1.f, 2.f, float(channel)); }
    float getIor() const override { return ior; }
    std::int32_t getPrimitiveIndex() const override { return primitiveIndex; }
    Vector2 getScreenPos() const override { return screen; }
    Abstract::InstanceData* getInstanceInfo() const override { return instance; }
    // Scales linearly, so a footprint of 0.5 with a scale of 4 gives 2, and the default 0 stays 0.
    float getFootprint(float scale) const override { return footprint * scale; }
    AffineTm getWorldToObjectTm() const override { return worldToObject; }
    AffineTm getObjectToWorldTm() const override { return objectToWorld; }
    std::uint64_t getNode() const override { return node; }
    Box getSceneBox() const override { return sceneBox; }
    Vector2 projectToScreen(const Pos& p) const override { return project(p); }
    bool getBumpBasis(std::int32_t, Pos c[3], Pos m[3]) const override {
        // Without a basis the output arrays are left untouched, so the caller must go by the
        // return value.
        if (!hasBumpBasis) return false;
        for (int i = 0; i < 3; ++i) {
            c[i] = corners[i];
            m[i] = cornerCoords[i];
        }
        return true;
    }
};

// A host map whose answers are functions of the shade context it is given.
class ScriptedMap : public Texmap {
public:
    Class_ID ClassID() override { return Class_ID(0x7E57, 0x4D41); }
    void GetClassName(MSTR& s) override { s = L"ScriptedMap"; }
    // The context is noted before the function runs, so the function already sees the updated
    // records. An unset function gives zero in all channels.
    AColor EvalColor(::ShadeContext& sc) override {
        seen(sc);
        return color ? color(sc) : AColor(0.f, 0.f, 0.f, 0.f);
    }
    float EvalMono(::ShadeContext& sc) override {
        seen(sc);
        return mono ? mono(sc) : 0.f;
    }
    Point3 EvalNormalPerturb(::ShadeContext& sc) override {
        seen(sc);
        return bump ? bump(sc) : Point3(0.f, 0.f, 0.f);
    }

    std::function<AColor(::ShadeContext&)> color;
    std::function<float(::ShadeContext&)> mono;
    std::function<Point3(::ShadeContext&)> bump;
    // Of the last evaluation.
    BOOL filtered = FALSE;
    Class_ID contextClass;
    int evaluations = 0;

private:
    // Copies values out instead of keeping a pointer, so a test can read them after the context is
    // gone.
    void seen(::ShadeContext& sc) {
        filtered = sc.filterMaps;
        contextClass = sc.ClassID();
        ++evaluations;
    }
};

// Render threads log at once: the lines are kept under a lock (read them after the threads end).
struct CollectingLogger : Abstract::Logger {
    void setStage(int) override {}
    void log(const String& text, int kind) override {
        std::lock_guard<std::mutex> guard(mutex);
        lines.push_back({kind, text});
    }
    void progress(float) override {}
    std::mutex mutex;
    std::vector<std::pair<int, String>> lines;
};

} // namespace bridgetest
