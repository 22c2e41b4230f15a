/*
 * Defines a shadow type with its parameters and dialog, and the generator that computes its
 * shadows. Update() reads the light and the parameters into the generator's fields, so it has to
 * run before Sample(). Sample() asks the shade context for the core shading point, lets target()
 * choose where each shadow ray ends, and averages the transmissions. The result leaves through the
 * query's pointer, not through the return value.
 */
#include "Shadows/Shadows.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ClassIdTable.h"
#include "Interface.h"
#include "Shadows/ShadowBridge.h"
#include "rollouts/RolloutTable.h"
#include "scene/IShadeContext.h"

namespace Nuvela {

namespace {

constexpr float QUARTER_PI = 0.78539816f;
constexpr int SHADOWS_DIALOG = 5944;
constexpr int ROLLUP_CATEGORY = 4000;

class ShadowsCd : public ClassDescCommon {
public:
    void* Create(BOOL) override { return createObject<Shadows>(); }
    const MCHAR* ClassName() override { return L"NuvelaShadows"; }
    SClass_ID SuperClassID() override { return SHADOW_TYPE_CLASS_ID; }
    Class_ID ClassID() override { return ClassIdTable::Shadows; }
    const MCHAR* Category() override { return L"Nuvela"; }
};

ShadowsCd gShadowsCd;

ParamBlockDesc2 gShadowsPbDesc(0, L"NuvelaShadowsPb", 0, &gShadowsCd, P_AUTO_CONSTRUCT | P_AUTO_UI, 0, 0);

// The initialiser adds the parameters while the module's statics are set up. It must stay below
// gShadowsPbDesc, since statics of one source file are initialised in order.
const bool gShadowsPbBuilt = [] {
    ParamBlockDesc2& pb = gShadowsPbDesc;
    pb.AddRollout(0, SHADOWS_DIALOG, L"Nuvela Shadows");
    pb.AddParam(shadowsSourceWidth, L"sourceWidth", TYPE_WORLD, P_ANIMATABLE, 0)
        .Default(10.f)
        .Range(0.0001, std::numeric_limits<float>::infinity())
        .Spinner(EDITTYPE_UNIVERSE, 5948, 5949)
        .LocalName(L"Area source width");
    pb.AddParam(shadowsAreaShadows, L"areaShadows", TYPE_BOOL, P_ANIMATABLE, 0)
        .Default(false)
        .CheckBox(5945)
        .LocalName(L"Use area shadows")
        .Tooltip(L"Enables fake area shadows, simulating sphere emitter. They take longer to compute, but produce more "
                 L"plausible visual effect");
    pb.AddParam(shadowsSamples, L"samples", TYPE_INT, P_ANIMATABLE, 0)
        .Default(10)
        .Range(1, 999)
        .Spinner(EDITTYPE_INT, 5950, 5951)
        .LocalName(L"Area source samples")
        .Tooltip(L"How many samples to use when area shadows are turned on. Higher values take longer to result, but produce "
                 L"more clean shadows boundaries.");
    return true;
}();

// Owns the parameter map and destroys it with itself. DeleteThis() uses delete, so the dialog has
// to be created with new.
class ShadowDlg : public ShadowParamDlg {
public:
    explicit ShadowDlg(IParamMap2* m) : map(m) {}
    ~ShadowDlg() override {
        if (map) DestroyCPParamMap2(map);
    }
    void DeleteThis() override { delete this; }

    IParamMap2* map;
};

} // namespace

ClassDescCommon& ShadowsTraits::descriptor() { return gShadowsCd; }
ClassDescCommon& shadowsClassDesc() { return gShadowsCd; }

void registerShadowsDialogs(HINSTANCE module) {
    // The ids 5945, 5948 and 5950 must match those given to the parameters above, or the controls
    // lose their parameters.
    registerRollouts(module, gShadowsPbDesc, L"Nuvela Shadows PB",
                     {{0, {107, 0, {caption(5945, L"Use area (soft) shadows"), field(L"Area radius:", 5948), field(L"Area samples:", 5950)}}}});
}

// Maps the unit square to the unit disk wedge by wedge: rho is the larger magnitude of a and b,
// and their ratio gives the angle. (1, 0.5) gives a = 1, b = 0, so rho 1 and phi 0; (0.5, 1) gives
// a = 0, b = 1, so rho 1 and a quarter turn.
void squareToDisk(float u1, float u2, float& rho, float& phi) {
    const float a = 2.f * u1 - 1.f;
    const float b = 2.f * u2 - 1.f;
    if (a > -b) {
        if (a > b) {
            rho = a;
            phi = QUARTER_PI * (b / a);
        } else {
            rho = b;
            phi = QUARTER_PI * (2.f - a / b);
        }
    } else if (a >= b) {
        rho = -b;
        // b is 0 in this branch only at the square's centre, where a / b would be 0 / 0.
        phi = b == 0.f ? 0.f : QUARTER_PI * (6.f - a / b);
    } else {
        rho = -a;
        phi = QUARTER_PI * (4.f + b / a);
    }
}

ShadowParamDlg* Shadows::CreateShadowParamDlg(Interface* ip) {
    IParamMap2* map = CreateCPParamMap2(0, pblock, ip, moduleHandle(), SHADOWS_DIALOG, L"Nuvela Shadows", 0, nullptr, nullptr,
                                        ROLLUP_CATEGORY);
    return new ShadowDlg(map);
}

ShadowGenerator* Shadows::CreateShadowGenerator(LightObject*, ObjLightDesc* desc, ULONG) {
    return new NuvelaShadowsGen(pblock, desc);
}

// Stores the light's state at time t for the later Sample() calls; the contexts and the three
// trailing numbers are not used.
int NuvelaShadowsGen::Update(TimeValue t, const RendContext&, RenderGlobalContext*, Matrix3& lightToWorld, float, float, float) {
    directional = lightDesc && lightDesc->ls.type == DIRECT_LGT;
    const Point3 position = lightToWorld.GetTrans();
    Point3 axis = lightToWorld.VectorTransform(Point3(0.f, 0.f, 1.f));
    const float length = axis.Length();
    if (length > 0.f) axis = axis / length;
    for (int i = 0; i < 3; ++i) {
        lightPosition[i] = position[i];
        lightAxis[i] = axis[i];
    }
    // Cleared first, so that switching area shadows off, or a directional light, brings back the
    // single ray in Sample().
    areaRadius = 0.f;
    areaSamples = 0;
    if (!directional && pblock && pblock->GetInt(shadowsAreaShadows, t)) {
        areaRadius = pblock->GetFloat(shadowsSourceWidth, t);
        areaSamples = pblock->GetInt(shadowsSamples, t);
    }
    return 1;
}

// Returns the far end of a shadow ray from p: beyond the scene for a directional light, the
// light's position for a point light, or a random point on a disk around it for an area light.
Pos NuvelaShadowsGen::target(const Pos& p, const IShadeContext& core) const {
    if (directional) {
        const Box box = core.getSceneBox();
        const float dx = box.max.x - box.min.x, dy = box.max.y - box.min.y, dz = box.max.z - box.min.z;
        // The axis has unit length, so a step of the scene box's diagonal takes a point inside the
        // box to its boundary or beyond.
        const float diagonal = std::sqrt(dx * dx + dy * dy + dz * dz);
        return Pos(p.x + diagonal * lightAxis[0], p.y + diagonal * lightAxis[1], p.z + diagonal * lightAxis[2]);
    }
    const Pos light(lightPosition[0], lightPosition[1], lightPosition[2]);
    if (!(areaRadius > 0.f)) return light;
    float ex = light.x - p.x, ey = light.y - p.y, ez = light.z - p.z;
    const float el = std::sqrt(ex * ex + ey * ey + ez * ez);
    // A point at the light itself has no direction to turn the disk towards.
    if (!(el > 0.f)) return light;
    ex /= el;
    ey /= el;
    ez /= el;
    // A = X when E is (nearly) the Z axis, else Z; U = E x A, V = U x E.
    const bool alongZ = std::fabs(ez) > 0.999f;
    // A must not be parallel to E, or U would have length 0 and the division below would fail.
    // With |ez| up to 0.999 and A = Z, U is still about 0.045 long.
    const float ax = alongZ ? 1.f : 0.f, az = alongZ ? 0.f : 1.f;
    float ux = ey * az, uy = ez * ax - ex * az, uz = -ey * ax;
    const float ul = std::sqrt(ux * ux + uy * uy + uz * uz);
    ux /= ul;
    uy /= ul;
    uz /= ul;
    float vx = uy * ez - uz * ey, vy = uz * ex - ux * ez, vz = ux * ey - uy * ex;
    const float vl = std::sqrt(vx * vx + vy * vy + vz * vz);
    vx /= vl;
    vy /= vl;
    vz /= vl;
    const Vector2 u = core.getRandom2D();
    float rho = 0.f, phi = 0.f;
    squareToDisk(u.x, u.y, rho, phi);
    // U and V are perpendicular unit vectors, so the end point stays within areaRadius of the
    // light, on a disk that faces p.
    const float c = areaRadius * rho * std::cos(phi), s = areaRadius * rho * std::sin(phi);
    return Pos(light.x + c * vx + s * ux, light.y + c * vy + s * uy, light.z + c * vz + s * uz);
}

// Returns 1 on every path and leaves the direction and colour arguments untouched; a context that
// does not answer the query gets no shadow.
float NuvelaShadowsGen::Sample(ShadeContext& sc, Point3&, Color&) {
    LightShadowQuery query;
    if (sc.Execute(EXECUTE_LIGHT_SHADOW_QUERY, reinterpret_cast<ULONG_PTR>(&query)) != 1 || !query.core || !query.transmission)
        return 1.f;
    const IShadeContext& core = *query.core;
    const Pos p = core.getPosition();
    const RayType kind = static_cast<RayType>(0);
    if (areaSamples > 0) {
        // Truncates but keeps at least one ray: 10 samples with a multiplier of 0.25 give 2, and
        // with 0.05 they give 1 instead of a division by zero.
        const int n = std::max(1, static_cast<int>(core.getSampleMultiplier() * static_cast<float>(areaSamples)));
        WideRGB sum = WideRGB::BLACK;
        // target() draws a new random point on each pass; scaling by 1 / n afterwards makes the
        // sum a mean.
        for (int i = 0; i < n; ++i) sum += core.shadowTransmission(target(p, core), kind);
        *query.transmission = sum * (1.f / static_cast<float>(n));
    } else {
        *query.transmission = core.shadowTransmission(target(p, core), kind);
    }
    return 1.f;
}

} // namespace Nuvela
