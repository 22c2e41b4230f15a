#pragma once
// The sun "NuvelaSun": a directional light that is either the sun of the host's daylight
// system or stands alone, aimed by its own rotation and height. The renderer plug-in reads its
// block and asks it for its colour; everything both modules see of the class is defined in
// this header (virtual members inline), so that the renderer plug-in can cast to it without
// linking the utility module.
#include <atomic>
#include <cmath>
#include <cstdio>

#include "ClassIdTable.h"
#include "Interface.h"
#include "Light.h"
#include "MaxWin.h"
#include "PluginTemplate.h"
#include "Reporting.h"
#include "Render.h"
#include "SkyTex/SkyTex.h"
#include "colors/ColorSpaces.h"
#include "colors/ColorTransform.h"
#include "shaders/SkyShader.h"

namespace Nuvela {

namespace SunPb {

inline constexpr BlockID BLOCK_ID = 0;
inline constexpr MapID ROLLOUT_MAIN = 0;
inline constexpr MapID ROLLOUT_POSITION = 1;
inline constexpr int MAIN_DIALOG = 5950;
inline constexpr int POSITION_DIALOG = 5952;
inline constexpr int EXCLUDE_BUTTON = 5748;
inline constexpr int SEPARATE_SAMPLING_CHECK = 5548;

enum ParamId : ParamID {
    on = 100,
    intensity = 101,
    sunRotation = 102,
    height = 103,
    sizeMultiplier = 104,
    visibleDirectly = 105,
    displaySize = 106,
    colorMode = 107,
    colorDirect = 108,
    blackbodyTemperature = 109,
    isStandalone = 112,
    separateSampling = 113,
    textured = 114,
    visibleRefl = 115,
    visibleRefr = 116,
    excludeList = 117,
    includeMod = 118,
};

// colorMode values; 3 and 4 come from older scenes and mean "from sky".
enum ColorMode { COLOR_DIRECT = 0, COLOR_KELVIN = 1, COLOR_FROM_SKY = 2, COLOR_OLD_A = 3, COLOR_OLD_B = 4 };

} // namespace SunPb

// Radiance of a sun disc of size 1 whose colour is white, before the intensity.
inline constexpr float SUN_RADIANCE_SCALE = 1.95e6f;

// The natural-light interface the daylight system asks a sun for.
inline constexpr Interface_ID NATURAL_LIGHT_INTERFACE(0x75985EA5, 0x115C2791);


class SunObject;

struct SunObjectTraits {
    using Class = SunObject;
    using Base = ::GenLight;
    static ClassDescCommon& descriptor();
};

class SunObject : public PluginTemplate<SunObjectTraits> {
public:
    // An assembly part with a display size of 2 (the block's default is 10).
    SunObject();
    ~SunObject() override = default;

    // ---- What the renderer plug-in reads --------------------------------------------------

    // The sun's radiance colour before the intensity, by the colour mode. `sky` supplies the
    // sky parameters of mode 2 (defaults without one); `direction` points to the sun.
    virtual Rgb getSunColor(TimeValue t, SkyTex* sky, const Dir& direction, Interval& valid) {
        int mode = SunPb::COLOR_FROM_SKY;
        pblock->GetValue(SunPb::colorMode, t, mode, valid);
        if (mode == SunPb::COLOR_OLD_A || mode == SunPb::COLOR_OLD_B) {
            upgradeOldColorMode();
            mode = SunPb::COLOR_FROM_SKY;
        }
        switch (mode) {
        case SunPb::COLOR_DIRECT: {
            Color c(1.f, 1.f, 1.f);
            pblock->GetValue(SunPb::colorDirect, t, c, valid);
            return Rgb(c.r, c.g, c.b) * SUN_RADIANCE_SCALE;
        }
        case SunPb::COLOR_KELVIN: {
            float kelvin = 6500.f;
            pblock->GetValue(SunPb::blackbodyTemperature, t, kelvin, valid);
            return kelvinColor(kelvin) * SUN_RADIANCE_SCALE;
        }
        case SunPb::COLOR_FROM_SKY: {
            const SkyParams* skyParams = nullptr;
            if (sky) {
                sky->Update(t, valid);
                skyParams = &sky->params;
            }
            Sun probe;
            probe.direction = direction;
            probe.color = Rgb::BLACK;
            probe.sizeMultiplier = pblock->GetFloat(SunPb::sizeMultiplier, t);
            probe.on = false;
            SkyShader shader;
            shader.init(skyParams, &probe);
            return shader.avgSunColor();
        }
        default: throw makeStopException("SunObject/SunObject", 96);
        }
    }

    // Direction to a standalone sun: rotation about Z, then the height from the zenith (0) to
    // the horizon (90 degrees).
    Dir getStandaloneDirection(TimeValue t) {
        const float r = pblock->GetFloat(SunPb::sunRotation, t) * (PI / 180.f);
        const float h = pblock->GetFloat(SunPb::height, t) * (PI / 180.f);
        return Dir(std::cos(r) * std::sin(h), std::sin(r) * std::sin(h), std::fmax(std::cos(h), 0.f));
    }

    // Mean 1 colour of a black body at the temperature, in linear sRGB.
    static Rgb kelvinColor(float kelvin) {
        const XYZ xyz = blackbodyColor(kelvin);
        const Rgb rgb(XYZ2linRGBMatrix.applyPoint(XYZ(xyz.X, xyz.Y, xyz.Z, 1.f).m));
        const float mean = (rgb.r + rgb.g + rgb.b) / 3.f;
        return mean > 0.f ? rgb / mean : Rgb::WHITE;
    }

    bool isStandaloneSun() { return pblock->GetInt(SunPb::isStandalone) != 0; }

    // ---- Host light interface ---------------------------------------------------------------

    using LightObject::GetIntensity;
    using LightObject::GetRGBColor;
    BOOL GetUseLight() override { return pblock->GetInt(SunPb::on) != 0; }
    void SetUseLight(int onOff) override { pblock->SetValue(SunPb::on, 0, onOff ? 1 : 0); }
    virtual void Enable(int onOff) { SetUseLight(onOff); }
    float GetIntensity(TimeValue t, Interval& valid) override {
        if (!GetUseLight()) {
            return 0.f;
        }
        float v = 1.f;
        pblock->GetValue(SunPb::intensity, t, v, valid);
        return v;
    }
    void SetIntensity(TimeValue t, float f) override { pblock->SetValue(SunPb::intensity, t, f); }
    Point3 GetRGBColor(TimeValue t, Interval& valid) override {
        int mode = SunPb::COLOR_FROM_SKY;
        pblock->GetValue(SunPb::colorMode, t, mode, valid);
        switch (mode) {
        case SunPb::COLOR_DIRECT: {
            Color c(1.f, 1.f, 1.f);
            pblock->GetValue(SunPb::colorDirect, t, c, valid);
            return Point3(c.r, c.g, c.b);
        }
        case SunPb::COLOR_KELVIN:
        case SunPb::COLOR_FROM_SKY: return Point3(1.f, 1.f, 1.f);
        case SunPb::COLOR_OLD_A:
        case SunPb::COLOR_OLD_B: upgradeOldColorMode(); return Point3(1.f, 1.f, 1.f);
        default: throw makeStopException("SunObject/SunObject", 151);
        }
    }
    void SetRGBColor(TimeValue t, Point3& rgb) override { pblock->SetValue(SunPb::colorDirect, t, Color(rgb.x, rgb.y, rgb.z)); }
    float GetTDist(TimeValue t, Interval& valid) override {
        float v = 2.f;
        pblock->GetValue(SunPb::displaySize, t, v, valid);
        return v;
    }
    virtual void SetConeDisplay(int s, int = TRUE) { coneDisplay = s; }
    virtual BOOL GetConeDisplay() { return coneDisplay; }
    float GetHotspot(TimeValue, Interval&) override { return 0.f; }
    float GetFallsize(TimeValue, Interval&) override { return 0.f; }
    void SetHotspot(TimeValue, float) override {}
    void SetFallsize(TimeValue, float) override {}
    int Type() override { return DIR_LIGHT; }
    BOOL IsDir() override { return TRUE; }
    BOOL IsSpot() override { return FALSE; }
    int GetUseGlobal() override { return 1; }
    void SetUseGlobal(int) override {}
    int GetShadow() override { return 1; }
    void SetShadow(int) override {}
    // The host's global shadow generator.
    ShadowType* GetShadowGenerator() override { return GetCOREInterface()->GetGlobalShadowGenerator(); }
    void SetShadowGenerator(ShadowType* s) override { GetCOREInterface()->SetGlobalShadowGenerator(s); }
    Texmap* GetProjMap() override { return nullptr; }
    // Suns keep their include/exclude list in the block; the host sees one empty list.
    ExclList* GetExclList() override {
        static ExclList empty;
        return &empty;
    }
    virtual SunObject* NewLight(int) { return new SunObject(); }
    // Two label/value pairs for the host's light lister.
    virtual BOOL GetExtendedProperties(TimeValue, MSTR& prop1Label, MSTR& prop1Data, MSTR& prop2Label, MSTR& prop2Data) {
        prop1Label = L"Type:";
        prop1Data = L"Sun";
        prop2Label = L"Renderer:";
        prop2Data = L"Nuvela";
        return TRUE;
    }

    // Spot, attenuation, aspect, projector and target operations mean nothing to a sun: each
    // throws the STOP exception, with a line of its own (300 + the operation's number).
    void SetProjMap(Texmap*) override { unsupported(0); }
    void SetAtten(TimeValue, int, float) override { unsupported(1); }
    float GetAtten(TimeValue, int, Interval&) override { unsupported(2); }
    virtual void SetTDist(TimeValue, float) { unsupported(3); }
    virtual void SetAspect(TimeValue, float) { unsupported(4); }
    virtual float GetAspect(TimeValue, Interval&) { unsupported(5); }
    virtual void SetUseAtten(int) { unsupported(6); }
    BOOL GetUseAtten() override { unsupported(7); }
    virtual void SetAttenDisplay(int) { unsupported(8); }
    virtual BOOL GetAttenDisplay() { unsupported(9); }
    virtual void UpdateTargDistance(TimeValue, INode*) { unsupported(10); }
    virtual void ShallowCopy(ReferenceTarget*, ULONG) { unsupported(11); }

    // The light's evaluated state: a directional light turned by the rotation and height.
    virtual RefResult EvalLightState(TimeValue t, Interval& valid, LightState* ls) {
        Matrix3 tm(1);
        tm.RotateZ(pblock->GetFloat(SunPb::sunRotation, t) * (PI / 180.f));
        tm.RotateY(pblock->GetFloat(SunPb::height, t) * (PI / 180.f));
        ls->type = DIRECT_LGT;
        ls->tm = tm;
        const Point3 c = GetRGBColor(t, valid);
        ls->color = Color(c.x, c.y, c.z);
        ls->intens = GetIntensity(t, valid);
        ls->useNearAtten = ls->useAtten = FALSE;
        ls->shape = 1;
        ls->aspect = 1.f;
        ls->shadow = TRUE;
        ls->on = GetUseLight();
        ls->affectDiffuse = ls->affectSpecular = TRUE;
        return REF_SUCCEED;
    }

    BaseInterface* GetInterface(Interface_ID id) override {
        if (id == NATURAL_LIGHT_INTERFACE) {
            return SunObjectTraits::descriptor().GetInterface(id);
        }
        return PluginTemplate<SunObjectTraits>::GetInterface(id);
    }

    // ---- Object ------------------------------------------------------------------------------

    void InitNodeName(MSTR& s) override { s = L"NuvelaSun"; }
    const MCHAR* GetObjectName() override { return L"NuvelaSun"; }
    Interval ObjectValidity(TimeValue t) override { return Validity(t); }
    int Display(TimeValue t, INode* node, ViewExp* vpt, int flags) override { return displayGizmo(t, node, vpt, flags); }
    void GetLocalBoundBox(TimeValue t, INode* node, ViewExp*, Box3& box) override { box = localBox(t, node); }
    // The local box in the gizmo's transform (no scale; no rotation when standalone).
    void GetWorldBoundBox(TimeValue t, INode* node, ViewExp*, Box3& box) { box = localBox(t, node) * gizmoTransform(t, node); }
    // Virtual members stay inline: the renderer plug-in casts to this class and needs its type
    // information without the utility module's units.
    int HitTest(TimeValue t, INode* node, int type, int crossing, int flags, void* p, ViewExp* vpt) override {
        return hitTestGizmo(t, node, type, crossing, p, vpt);
    }
    // Asking for the creation procedure makes the sun a standalone one.
    CreateMouseCallBack* GetCreateMouseCallBack() override { return creationProcedure(); }

    IParamBlock2* paramBlock() { return pblock; }

    // (cos t, sin t) for t = i pi / 16, i = 0 .. 31: the gizmo's circles.
    float circleTable[32][2] = {};
    int coneDisplay = 0;

    // The gizmo drawn into the view's window, and its box in the node's space.
    int displayGizmo(TimeValue t, INode* node, ViewExp* vpt, int flags);
    int hitTestGizmo(TimeValue t, INode* node, int type, int crossing, void* p, ViewExp* vpt);
    CreateMouseCallBack* creationProcedure();
    Box3 localBox(TimeValue t, INode* node);
    // The node transform the gizmo is drawn in: without scale, and for a standalone sun
    // without rotation.
    Matrix3 gizmoTransform(TimeValue t, INode* node);
    // Distance from the node to its target (0 without one): the daylight gizmo's scale.
    float targetDistance(TimeValue t, INode* node);

private:
    [[noreturn]] static void unsupported(int op) { throw makeStopException("SunObject/SunObject", 300 + op); }
    // Scenes of an older format stored modes 3 and 4; they mean "from sky" now.
    void upgradeOldColorMode() {
        report({Severity::Warning, {}, L"Obsolete sun parameters detected. Please resave", {}, L"Nuvela warning", MB_OK});
        pblock->SetValue(SunPb::colorMode, 0, int(SunPb::COLOR_FROM_SKY));
    }
};

// The sun's descriptor.
ClassDescCommon& sunObjectClassDesc();

// Registers the dialog templates of the sun's rollouts for a module.
void registerSunDialogs(HINSTANCE module);

} // namespace Nuvela
