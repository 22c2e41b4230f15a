#pragma once
// Fixtures of the map tests: the maps registered with the host, a constant map, and a shade
// context that answers like the renderer's bridge over a scripted core point.
#include <string>
#include <vector>

#include "Maps/AoTex.h"
#include "Maps/CompositeTex.h"
#include "Maps/DevMaps.h"
#include "Maps/FractalTex.h"
#include "Maps/MapBridge.h"
#include "Maps/MapDesc.h"
#include "Maps/NormalRaySwitchTex.h"
#include "Maps/WireSolidTex.h"
#include "UtilsTestSupport.h"
#include "scene/IShadeContext.h"

namespace utilstest {

inline ClassDesc* const MAP_DESCRIPTORS[] = {
    &Nuvela::aoTexClassDesc(),     &Nuvela::fractalTexClassDesc(),   &Nuvela::wireTexClassDesc(),
    &Nuvela::mixTexClassDesc(),    &Nuvela::solidTexClassDesc(),     &Nuvela::outputTexClassDesc(),
    &Nuvela::frontBackTexClassDesc(), &Nuvela::normalTexClassDesc(), &Nuvela::raySwitchTexClassDesc(),
    &Nuvela::vizTexClassDesc(),    &Nuvela::colorMapperTexClassDesc(),
};

class LinkedMaps : public LinkedMtl {
protected:
    void SetUp() override {
        LinkedMtl::SetUp();
        for (ClassDesc* cd : MAP_DESCRIPTORS) {
            ASSERT_TRUE(host::classDirectory().add(cd));
        }
        Nuvela::registerMapDialogs(Nuvela::moduleHandle());
    }
    void TearDown() override {
        LinkedMtl::TearDown();
        for (ClassDesc* cd : MAP_DESCRIPTORS) {
            host::classDirectory().remove(cd);
        }
    }
    template <class T>
    T* make(Nuvela::ClassDescCommon& cd) {
        return static_cast<T*>(cd.Create(FALSE));
    }
};

// Answers one colour (mono: its mean unless set) and one perturbation everywhere. Owned by the
// test (never deleted when the last reference goes).
class ConstMap : public Texmap {
public:
    BOOL AutoDelete() override { return FALSE; }
    explicit ConstMap(AColor c = AColor(0.f, 0.f, 0.f, 1.f)) : color(c) {}
    Class_ID ClassID() override { return Class_ID(0x7E57, 0x3141); }
    void GetClassName(MSTR& s) override { s = L"ConstMap"; }
    AColor EvalColor(ShadeContext&) override { return color; }
    float EvalMono(ShadeContext&) override { return monoSet ? mono : (color.r + color.g + color.b) / 3.f; }
    Point3 EvalNormalPerturb(ShadeContext&) override { return perturb; }
    void Update(TimeValue, Interval&) override { ++updates; }
    void setMono(float m) {
        mono = m;
        monoSet = true;
    }

    AColor color;
    float mono = 0.f;
    bool monoSet = false;
    Point3 perturb {0.f, 0.f, 0.f};
    int updates = 0;
};

// A core shading point with the answers the maps ask for.
struct ScriptedCore : Nuvela::IShadeContext {
    Nuvela::RayType rayType = Nuvela::RAY_OTHER;
    bool backface = false;
    // inverseColorMappingContrast multiplies by this.
    float inverseScale = 2.f;

    std::int32_t getContextFlags() const override { return SURFACE_CONTEXT; }
    Nuvela::RayType getRayType() const override { return rayType; }
    bool isBackfaceHit() const override { return backface; }
    Nuvela::Dir getNormal() const override { return Nuvela::Dir::UNIT_Z; }
    Nuvela::Dir getGeometricNormal() const override { return Nuvela::Dir::UNIT_Z; }
    Nuvela::Pos getPosition() const override { return Nuvela::Pos::ZERO; }
    std::int32_t getDepth() const override { return 0; }
    Nuvela::Rgb inverseColorMappingContrast(const Nuvela::Rgb& c) const override {
        return Nuvela::Rgb(c.r * inverseScale, c.g * inverseScale, c.b * inverseScale);
    }
};

// A host context that answers the bridge's query as a renderer context of `kind` over `core`
// (kind NONE: any other renderer's context) and records fault reports.
class BridgeContext : public PlainShadeContext {
public:
    explicit BridgeContext(Nuvela::MapContextKind k = Nuvela::MapContextKind::NONE) : kind(k) { doMaps = TRUE; }

    INT_PTR Execute(int cmd, ULONG_PTR arg1, ULONG_PTR, ULONG_PTR) override {
        if (kind == Nuvela::MapContextKind::NONE) {
            return 0;
        }
        if (cmd == Nuvela::EXECUTE_MAP_CONTEXT_QUERY) {
            auto* q = reinterpret_cast<Nuvela::MapContextQuery*>(arg1);
            q->kind = kind;
            q->core = &core;
            return 1;
        }
        if (cmd == Nuvela::EXECUTE_MAP_FAULT) {
            faults.emplace_back(reinterpret_cast<const char*>(arg1));
            return 1;
        }
        return 0;
    }
    int BumpBasisVectors(Point3 dP[2], int, int) override {
        dP[0] = tangent;
        dP[1] = bitangent;
        return 1;
    }
    Point3 Normal() override { return normal; }
    Point3 DUVW(int) override { return duvw; }

    Nuvela::MapContextKind kind;
    ScriptedCore core;
    std::vector<std::string> faults;
    Point3 tangent {1.f, 0.f, 0.f}, bitangent {0.f, 1.f, 0.f}, normal {0.f, 0.f, 1.f};
    Point3 duvw {0.f, 0.f, 0.f};
};

} // namespace utilstest
