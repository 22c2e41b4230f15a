#pragma once
// Lights: the interfaces the renderer reads of a light object, the daylight system's
// interface, and the host's own lights, shadow-map type and daylight system.
#include <memory>

#include "NativeClass.h"
#include "Object.h"
#include "Render.h"

class ObjLightDesc;
class ShadowType;
class RendContext;
class RenderGlobalContext;
class ExclList;

constexpr Class_ID OMNI_LIGHT_CLASS_ID(0x1011, 0);
constexpr Class_ID SPOT_LIGHT_CLASS_ID(0x1012, 0);
constexpr Class_ID DIR_LIGHT_CLASS_ID(0x1013, 0);
constexpr Class_ID FSPOT_LIGHT_CLASS_ID(0x1014, 0);
constexpr Class_ID TDIR_LIGHT_CLASS_ID(0x1015, 0);
constexpr Class_ID PHOTOMETRIC_TARGET_LIGHT_CLASS_ID(0x658D4F97, 0x72CD4259);
constexpr Class_ID PHOTOMETRIC_FREE_LIGHT_CLASS_ID(0x32375FCC, 0x0B025CF0);
constexpr Class_ID SHADOW_MAP_CLASS_ID(0x0C89, 0);
constexpr Class_ID DAYLIGHT_CLASS_ID(0x4A1E6DEB, 0x31C77D57);
constexpr Interface_ID DAYLIGHT_SYSTEM_INTERFACE2(0x226E7D9A, 0x215A193F);

// Light types (GenLight::Type).
constexpr int OMNI_LIGHT = 0;
constexpr int TSPOT_LIGHT = 1;
constexpr int DIR_LIGHT = 2;
constexpr int FSPOT_LIGHT = 3;
constexpr int TDIR_LIGHT = 4;

// Attenuation kinds.
constexpr int ATTEN1_START = 0;
constexpr int ATTEN1_END = 1;
constexpr int ATTEN_START = 2;
constexpr int ATTEN_END = 3;

class LightObject : public Object {
public:
    SClass_ID SuperClassID() override { return LIGHT_CLASS_ID; }
    int IsRenderable() override { return FALSE; }
    virtual BOOL GetUseLight() = 0;
    virtual void SetUseLight(int onOff) = 0;
    virtual float GetIntensity(TimeValue t, Interval& valid) = 0;
    float GetIntensity(TimeValue t) { Interval v = FOREVER; return GetIntensity(t, v); }
    virtual void SetIntensity(TimeValue t, float f) = 0;
    virtual Point3 GetRGBColor(TimeValue t, Interval& valid) = 0;
    Point3 GetRGBColor(TimeValue t) { Interval v = FOREVER; return GetRGBColor(t, v); }
    virtual void SetRGBColor(TimeValue t, Point3& rgb) = 0;
    virtual float GetHotspot(TimeValue t, Interval& valid) { return 0.f; }
    virtual float GetFallsize(TimeValue t, Interval& valid) { return 0.f; }
    virtual float GetAtten(TimeValue t, int which, Interval& valid) { return 0.f; }
    virtual float GetTDist(TimeValue t, Interval& valid) { return 0.f; }
    virtual BOOL GetUseAtten() { return FALSE; }
    virtual ExclList* GetExclList() { return nullptr; }
    // The render-time descriptor of the light on a node (null when the light gives none).
    virtual ObjLightDesc* CreateLightDesc(INode* n, BOOL forceShadowBuf = FALSE) { return nullptr; }
    virtual ObjLightDesc* CreateLightDesc(RenderGlobalContext* rgc, INode* inode, BOOL forceShadowBuf = FALSE) {
        return CreateLightDesc(inode, forceShadowBuf);
    }
};

class GenLight : public LightObject {
public:
    virtual int Type() = 0;
    virtual BOOL IsSpot() { return FALSE; }
    virtual BOOL IsDir() { return FALSE; }
    virtual int GetShadow() = 0;
    virtual void SetShadow(int a) = 0;
    virtual int GetUseGlobal() = 0;
    virtual void SetUseGlobal(int a) = 0;
    virtual int GetShadowType() { return 0; }
    // The light's own shadow type (the generator of its shadows).
    virtual ShadowType* GetShadowGenerator() = 0;
    virtual void SetShadowGenerator(ShadowType* s) = 0;
    virtual Texmap* GetProjMap() = 0;
    virtual void SetProjMap(Texmap* pmap) = 0;
    virtual int GetProjector() { return GetProjMap() != nullptr; }
    virtual void SetHotspot(TimeValue t, float f) {}
    virtual void SetFallsize(TimeValue t, float f) {}
    virtual void SetAtten(TimeValue t, int which, float f) {}
    virtual BOOL GetAffectDiffuse() { return TRUE; }
    virtual BOOL GetAffectSpecular() { return TRUE; }
};

// The daylight system as the renderer queries it.
class IDaylightSystem2 : public BaseInterface {
public:
    Interface_ID GetID() override { return DAYLIGHT_SYSTEM_INTERFACE2; }
    // 0: date, time and location; 1: manual; 2: weather data file.
    virtual int GetPosType() = 0;
    virtual void SetPosType(int type) = 0;
    // Solar altitude and azimuth in radians at t.
    virtual void GetAltAz(TimeValue t, float& alt, float& az) = 0;
    virtual LightObject* GetSun() = 0;
    virtual LightObject* GetSky() { return nullptr; }
};

namespace host {

enum LightParam : ParamID {
    kLightOn = 0, kLightColor, kLightMultiplier, kHotspot, kFalloff, kTargetDistance, kCastShadows, kUseGlobalShadows,
    kShadowGenerator, kProjectorMap, kUseFarAtten, kFarAttenStart, kFarAttenEnd, kAffectDiffuse, kAffectSpecular,
    kIntensity, kIesFile, kDecayType, kDecayStart, kExclusionList, kExclusionInclude,
};

// Decay of a standard light's intensity with distance beyond its decay start.
constexpr int DECAY_NONE = 0;
constexpr int DECAY_INVERSE = 1;
constexpr int DECAY_INVERSE_SQUARE = 2;

// Omni, target and free spot, directional and target directional lights, and the two
// photometric lights (which add intensity in candela and a distribution file).
class HostLight : public NativeObject<GenLight> {
public:
    HostLight(NativeClassDesc& d, int type, bool photometric);
    using LightObject::GetIntensity;
    using LightObject::GetRGBColor;
    int Type() override { return type_; }
    BOOL IsSpot() override { return type_ == TSPOT_LIGHT || type_ == FSPOT_LIGHT; }
    BOOL IsDir() override { return type_ == DIR_LIGHT || type_ == TDIR_LIGHT; }
    bool photometric() const { return photometric_; }
    // The photometric light's web file (its intensity distribution); empty for none.
    std::wstring webFile();
    void InitNodeName(MSTR& s) override { s = photometric_ ? L"PhotometricLight" : L"Light"; }
    BOOL GetUseLight() override { return pblock->GetInt(kLightOn); }
    void SetUseLight(int onOff) override { pblock->SetValue(kLightOn, 0, onOff ? 1 : 0); }
    float GetIntensity(TimeValue t, Interval& valid) override;
    void SetIntensity(TimeValue t, float f) override;
    Point3 GetRGBColor(TimeValue t, Interval& valid) override;
    void SetRGBColor(TimeValue t, Point3& rgb) override { pblock->SetValue(kLightColor, t, Color(rgb)); }
    float GetHotspot(TimeValue t, Interval& valid) override;
    float GetFallsize(TimeValue t, Interval& valid) override;
    void SetHotspot(TimeValue t, float f) override { pblock->SetValue(kHotspot, t, f); }
    void SetFallsize(TimeValue t, float f) override { pblock->SetValue(kFalloff, t, f); }
    float GetAtten(TimeValue t, int which, Interval& valid) override;
    void SetAtten(TimeValue t, int which, float f) override;
    BOOL GetUseAtten() override { return pblock->GetInt(kUseFarAtten); }
    // 0 none, 1 inverse, 2 inverse square (standard lights); photometric lights always fall
    // off with the inverse square of the distance in metres.
    int GetDecayType() { return photometric_ ? DECAY_INVERSE_SQUARE : pblock->GetInt(kDecayType); }
    float GetDecayRadius(TimeValue t) { return pblock->GetFloat(kDecayStart, t); }
    // The light's include/exclude list as its block holds it (refreshed on each call).
    ExclList* GetExclList() override;
    float GetTDist(TimeValue t, Interval& valid) override;
    int GetShadow() override { return pblock->GetInt(kCastShadows); }
    void SetShadow(int a) override { pblock->SetValue(kCastShadows, 0, a ? 1 : 0); }
    int GetUseGlobal() override { return pblock->GetInt(kUseGlobalShadows); }
    void SetUseGlobal(int a) override { pblock->SetValue(kUseGlobalShadows, 0, a ? 1 : 0); }
    // The shadow type is kept as a reference in the block (shadowGenerator); shadow types of
    // the host and of plug-ins derive from ShadowType, which the render-time interfaces define.
    ShadowType* GetShadowGenerator() override;
    void SetShadowGenerator(ShadowType* s) override;
    // A simple descriptor: point, spot or directional light with far attenuation and the
    // light's shadow generator, which Illuminate asks for the shadow at the shading point.
    ObjLightDesc* CreateLightDesc(INode* n, BOOL forceShadowBuf = FALSE) override;
    using LightObject::CreateLightDesc;
    ReferenceTarget* shadowTypeRef() { return pblock->GetReferenceTarget(kShadowGenerator); }
    void setShadowTypeRef(ReferenceTarget* s) { pblock->SetValue(kShadowGenerator, 0, s); }
    Texmap* GetProjMap() override { return pblock->GetTexmap(kProjectorMap); }
    void SetProjMap(Texmap* m) override { pblock->SetValue(kProjectorMap, 0, m); }
    BOOL GetAffectDiffuse() override { return pblock->GetInt(kAffectDiffuse); }
    BOOL GetAffectSpecular() override { return pblock->GetInt(kAffectSpecular); }
    Interval ObjectValidity(TimeValue t) override { return pblock->GetValidity(t); }

private:
    int type_;
    bool photometric_;
    std::unique_ptr<ExclList> exclusion_;
};

// The shadow-map shadow type: map size, bias and sample range in its block.
class ShadowMapType : public NativeObject<ShadowType> {
public:
    ShadowMapType();
    ShadowGenerator* CreateShadowGenerator(LightObject* light, ObjLightDesc* desc, ULONG flags) override;
};

enum DaylightParam : ParamID { kPosType = 0, kSunAltitude, kSunAzimuth, kSun, kSky };

// The daylight system: the node's object; it holds a sun light (any light object) and
// answers IDaylightSystem2 with the altitude and azimuth of its block (radians).
class DaylightSystem : public NativeObject<Object>, public IDaylightSystem2 {
public:
    DaylightSystem();
    int IsRenderable() override { return FALSE; }
    BaseInterface* GetInterface(Interface_ID id) override;
    void* GetInterface(ULONG id) override { return nullptr; }
    int GetPosType() override { return pblock->GetInt(kPosType); }
    void SetPosType(int type) override { pblock->SetValue(kPosType, 0, type); }
    void GetAltAz(TimeValue t, float& alt, float& az) override;
    LightObject* GetSun() override;
    LightObject* GetSky() override;
};

void registerLightClasses();

} // namespace host
