/*
 * Gives the host its lights, a shadow map type and a daylight helper, each a thin object over a
 * parameter block, and computes how a light falls on a shaded point. The class descriptors define
 * the blocks and the factories, and the getters and setters then work by parameter id. For
 * rendering, CreateLightDesc makes a HostLightDesc that copies the settings in Update, goes to
 * camera space in UpdateViewDepParams and answers Illuminate from those copies. They must run in
 * that order, with Update again for each new time.
 */
#include "Light.h"

#include <cmath>
#include <memory>
#include <string>

#include "INode.h"
#include "Notify.h"
#include "PhotometricWeb.h"

#include "Render.h"

namespace host {

namespace {


// One row per light class; a row's index in kLights is the k that lightDesc, the factory and
// registerLightClasses share.
struct LightKind {
    const MCHAR* name;
    Class_ID cid;
    int type;
    bool photometric;
};
const LightKind kLights[] = {
    {L"Omnilight", OMNI_LIGHT_CLASS_ID, OMNI_LIGHT, false},
    {L"Targetspot", SPOT_LIGHT_CLASS_ID, TSPOT_LIGHT, false},
    {L"Directionallight", DIR_LIGHT_CLASS_ID, DIR_LIGHT, false},
    {L"Freespot", FSPOT_LIGHT_CLASS_ID, FSPOT_LIGHT, false},
    {L"TargetDirectionallight", TDIR_LIGHT_CLASS_ID, TDIR_LIGHT, false},
    {L"Target_Light", PHOTOMETRIC_TARGET_LIGHT_CLASS_ID, TSPOT_LIGHT, true},
    {L"Free_Light", PHOTOMETRIC_FREE_LIGHT_CLASS_ID, FSPOT_LIGHT, true},
};
constexpr int kNumLights = sizeof(kLights) / sizeof(kLights[0]);

// Builds the descriptor for row k on the first call and hands out the same one afterwards. It is
// never deleted, so pointers to it stay good for the whole run.
NativeClassDesc& lightDesc(int k) {
    static NativeClassDesc* descs[kNumLights] = {};
    if (!descs[k]) {
        const LightKind& lk = kLights[k];
        auto* cd = new NativeClassDesc(lk.name, LIGHT_CLASS_ID, lk.cid, lk.photometric ? L"Photometric" : L"Standard",
                                       [k] { return static_cast<Animatable*>(new HostLight(lightDesc(k), kLights[k].type, kLights[k].photometric)); });
        ParamBlockDesc2& pb = cd->block();
        pb.AddParam(kLightOn, L"enabled", TYPE_BOOL, 0, 0).Default(true);
        pb.AddParam(kLightColor, L"rgb", TYPE_RGBA, P_ANIMATABLE, 0).Default(Color(1.f, 1.f, 1.f));
        pb.AddParam(kLightMultiplier, L"multiplier", TYPE_FLOAT, P_ANIMATABLE, 0).Default(1.f).Range(-1e6, 1e6);
        // Hotspot and falloff are full cone angles in degrees; Illuminate halves them, so 43 means
        // 21.5 degrees to each side of the axis.
        pb.AddParam(kHotspot, L"hotspot", TYPE_FLOAT, P_ANIMATABLE, 0).Default(43.f).Range(0.5, 179.5);
        pb.AddParam(kFalloff, L"falloff", TYPE_FLOAT, P_ANIMATABLE, 0).Default(45.f).Range(0.5, 180.0);
        pb.AddParam(kTargetDistance, L"targetDistance", TYPE_WORLD, P_ANIMATABLE, 0).Default(240.f).Range(0.0, 1e30);
        pb.AddParam(kCastShadows, L"castShadows", TYPE_BOOL, 0, 0).Default(false);
        pb.AddParam(kUseGlobalShadows, L"useGlobalShadowSettings", TYPE_BOOL, 0, 0).Default(false);
        pb.AddParam(kShadowGenerator, L"shadowGenerator", TYPE_REFTARG, 0, 0).SClassID(SHADOW_TYPE_CLASS_ID);
        pb.AddParam(kProjectorMap, L"projectorMap", TYPE_TEXMAP, 0, 0);
        pb.AddParam(kUseFarAtten, L"useFarAtten", TYPE_BOOL, 0, 0).Default(false);
        pb.AddParam(kFarAttenStart, L"farAttenStart", TYPE_WORLD, P_ANIMATABLE, 0).Default(80.f).Range(0.0, 1e30);
        pb.AddParam(kFarAttenEnd, L"farAttenEnd", TYPE_WORLD, P_ANIMATABLE, 0).Default(200.f).Range(0.0, 1e30);
        pb.AddParam(kAffectDiffuse, L"affectDiffuse", TYPE_BOOL, 0, 0).Default(true);
        pb.AddParam(kAffectSpecular, L"affectSpecular", TYPE_BOOL, 0, 0).Default(true);
        pb.AddParam(kExclusionList, L"exclusionList", TYPE_INODE_TAB, P_VARIABLE_SIZE, 0).TabSize(0);
        pb.AddParam(kExclusionInclude, L"exclusionInclude", TYPE_BOOL, 0, 0).Default(false);
        // Both kinds have the multiplier above, but GetIntensity reads kIntensity for photometric
        // lights. Their blocks have no decay parameters, and standard blocks no web file, so code
        // must test the kind before it reads these ids.
        if (lk.photometric) {
            pb.AddParam(kIntensity, L"intensity", TYPE_FLOAT, P_ANIMATABLE, 0).Default(1500.f).Range(0.0, 1e9);
            pb.AddParam(kIesFile, L"webFile", TYPE_FILENAME, 0, 0).Default(L"");
        } else {
            pb.AddParam(kDecayType, L"decayType", TYPE_INT, 0, 0).Default(DECAY_NONE).Range(DECAY_NONE, DECAY_INVERSE_SQUARE);
            pb.AddParam(kDecayStart, L"decayStart", TYPE_WORLD, P_ANIMATABLE, 0).Default(40.f).Range(0.0, 1e30);
        }
        descs[k] = cd;
    }
    return *descs[k];
}

NativeClassDesc& shadowMapDesc() {
    static auto* d = [] {
        auto* cd = new NativeClassDesc(L"shadowMap", SHADOW_TYPE_CLASS_ID, SHADOW_MAP_CLASS_ID, L"", [] {
            return static_cast<Animatable*>(new ShadowMapType());
        });
        ParamBlockDesc2& pb = cd->block();
        pb.AddParam(0, L"mapsize", TYPE_INT, 0, 0).Default(512).Range(16, 8192);
        pb.AddParam(1, L"mapbias", TYPE_FLOAT, P_ANIMATABLE, 0).Default(1.f).Range(0.0, 1e4);
        pb.AddParam(2, L"samplerange", TYPE_FLOAT, P_ANIMATABLE, 0).Default(4.f).Range(0.0, 50.0);
        pb.AddParam(3, L"absoluteMapBias", TYPE_BOOL, 0, 0).Default(false);
        return cd;
    }();
    return *d;
}

NativeClassDesc& daylightDesc() {
    static auto* d = [] {
        auto* cd = new NativeClassDesc(L"Daylight", HELPER_CLASS_ID, DAYLIGHT_CLASS_ID, L"Systems", [] {
            return static_cast<Animatable*>(new DaylightSystem());
        });
        ParamBlockDesc2& pb = cd->block();
        pb.AddParam(kPosType, L"positionType", TYPE_INT, 0, 0).Default(1).Range(0, 2);
        // Angles are in radians: the default altitude 0.7853982 is 45 degrees, its range runs from
        // -90 to 90 degrees, and azimuth allows a full turn either way.
        pb.AddParam(kSunAltitude, L"altitude", TYPE_ANGLE, P_ANIMATABLE, 0).Default(0.7853982f).Range(-1.5707964, 1.5707964);
        pb.AddParam(kSunAzimuth, L"azimuth", TYPE_ANGLE, P_ANIMATABLE, 0).Default(0.f).Range(-6.2831854, 6.2831854);
        pb.AddParam(kSun, L"sun", TYPE_REFTARG, 0, 0).SClassID(LIGHT_CLASS_ID);
        pb.AddParam(kSky, L"sky", TYPE_REFTARG, 0, 0).SClassID(LIGHT_CLASS_ID);
        return cd;
    }();
    return *d;
}

} // namespace

HostLight::HostLight(NativeClassDesc& d, int type, bool photometric) : NativeObject<GenLight>(d), type_(type), photometric_(photometric) {}

// Empty for a standard light, a light without a block or a null name; updateWeb takes that as no
// web.
std::wstring HostLight::webFile() {
    const MCHAR* name = photometric_ && pblock ? pblock->GetStr(kIesFile) : nullptr;
    return name ? name : L"";
}

float HostLight::GetIntensity(TimeValue t, Interval& valid) {
    float v = 0.f;
    pblock->GetValue(photometric_ ? kIntensity : kLightMultiplier, t, v, valid);
    return v;
}

void HostLight::SetIntensity(TimeValue t, float f) { pblock->SetValue(photometric_ ? kIntensity : kLightMultiplier, t, f); }

Point3 HostLight::GetRGBColor(TimeValue t, Interval& valid) {
    Color c;
    pblock->GetValue(kLightColor, t, c, valid);
    return Point3(c.r, c.g, c.b);
}

float HostLight::GetHotspot(TimeValue t, Interval& valid) {
    float v = 0.f;
    pblock->GetValue(kHotspot, t, v, valid);
    return v;
}

float HostLight::GetFallsize(TimeValue t, Interval& valid) {
    float v = 0.f;
    pblock->GetValue(kFalloff, t, v, valid);
    return v;
}

// Only the far range is read: any other value of which gives 0 and leaves valid as it was, and
// SetAtten ignores it.
float HostLight::GetAtten(TimeValue t, int which, Interval& valid) {
    float v = 0.f;
    if (which == ATTEN_START || which == ATTEN_END) {
        pblock->GetValue(which == ATTEN_START ? kFarAttenStart : kFarAttenEnd, t, v, valid);
    }
    return v;
}

void HostLight::SetAtten(TimeValue t, int which, float f) {
    if (which == ATTEN_START || which == ATTEN_END) {
        pblock->SetValue(which == ATTEN_START ? kFarAttenStart : kFarAttenEnd, t, f);
    }
}

float HostLight::GetTDist(TimeValue t, Interval& valid) {
    float v = 0.f;
    pblock->GetValue(kTargetDistance, t, v, valid);
    return v;
}

// Refills one list owned by the light on each call, so the pointer stays the same but an earlier
// caller sees the new contents. Empty slots in the table are skipped.
ExclList* HostLight::GetExclList() {
    if (!exclusion_) {
        exclusion_ = std::make_unique<ExclList>();
    }
    exclusion_->RemoveAllNodes();
    for (int i = 0; i < pblock->Count(kExclusionList); ++i) {
        if (INode* n = pblock->GetINode(kExclusionList, 0, i)) {
            exclusion_->AddNode(n);
        }
    }
    exclusion_->SetFlag(NT_INCLUDE, pblock->GetInt(kExclusionInclude) != 0);
    return exclusion_.get();
}

// Null when no generator is set or the reference is of another type; Update takes null as no
// shadows.
ShadowType* HostLight::GetShadowGenerator() { return dynamic_cast<ShadowType*>(shadowTypeRef()); }
void HostLight::SetShadowGenerator(ShadowType* s) { setShadowTypeRef(s); }

namespace {

// Render-time state of a host light: Update reads the block at the frame, Illuminate answers
// in the camera space of the last UpdateViewDepParams.
class HostLightDesc : public ObjLightDesc {
public:
    HostLightDesc(HostLight& light, INode* node) : ObjLightDesc(node), light_(light) {}
    ~HostLightDesc() override {
        if (shadow_) {
            shadow_->DeleteThis();
        }
    }

    int Update(TimeValue t, const RendContext& rc, RenderGlobalContext* rgc, BOOL shadows, BOOL shadowGeomChanged) override {
        Interval valid = FOREVER;
        ls.type = light_.IsDir() ? DIRECT_LGT : light_.IsSpot() ? SPOT_LGT : OMNI_LGT;
        const Point3 c = light_.GetRGBColor(t, valid);
        ls.color = Color(c.x, c.y, c.z);
        ls.intens = light_.GetIntensity(t, valid);
        ls.hotsize = light_.GetHotspot(t, valid);
        ls.fallsize = light_.GetFallsize(t, valid);
        ls.useAtten = light_.GetUseAtten();
        ls.attenStart = light_.GetAtten(t, ATTEN_START, valid);
        ls.attenEnd = light_.GetAtten(t, ATTEN_END, valid);
        decayType_ = light_.GetDecayType();
        if (light_.photometric()) {
            updateWeb();
            // Candela over square metres.
            const double metres = GetMasterScale(UNITS_METERS);
            // GetMasterScale gives metres per scene unit, so this is the length of one metre in
            // units: 100 when a unit is 0.01 m. At 200 units with inverse square decay, an
            // intensity of 1500 then falls to 1500 * 0.5 * 0.5 = 375.
            decayRadius_ = metres > 0.0 ? static_cast<float>(1.0 / metres) : 1.f;
        } else {
            decayRadius_ = light_.GetDecayRadius(t);
        }
        ls.on = light_.GetUseLight();
        ls.shadow = shadows && light_.GetShadow();
        ls.affectDiffuse = affectDiffuse = light_.GetAffectDiffuse();
        ls.affectSpecular = affectSpecular = light_.GetAffectSpecular();
        // Set before the shadow generator is made and updated, since that is handed this object
        // and this matrix.
        lightToWorld = inode ? inode->GetObjTMAfterWSM(t) : Matrix3();
        worldToLight = Inverse(lightToWorld);
        // Update may run many times, so the generator of the last run is freed first; the pointer
        // is cleared because the light may cast no shadow this time.
        if (shadow_) {
            shadow_->DeleteThis();
            shadow_ = nullptr;
        }
        ShadowType* type = ls.shadow ? light_.GetShadowGenerator() : nullptr;
        if (type) {
            shadow_ = type->CreateShadowGenerator(&light_, this, 0);
        }
        if (shadow_) {
            shadow_->Update(t, rc, rgc, lightToWorld, 1.f, ls.fallsize, 1.0e30f);
        }
        return 1;
    }

    int UpdateViewDepParams(const Matrix3& worldToCam) override {
        // The base class goes first: it brings the light's matrices and position to camera space,
        // where Illuminate works.
        ObjLightDesc::UpdateViewDepParams(worldToCam);
        if (shadow_) {
            shadow_->UpdateViewDepParams(worldToCam);
        }
        return 1;
    }

    // Multiplies the intensity by one factor after another and returns FALSE as soon as no light
    // can arrive. color and diffuseCoef are written only on TRUE, while dir and dotNL may already
    // have changed on FALSE.
    BOOL Illuminate(ShadeContext& sc, Point3& normal, Color& color, Point3& dir, float& dotNL, float& diffuseCoef) override {
        if (!ls.on) {
            return FALSE;
        }
        // The light shines along its local -Z axis.
        const Point3 axis = Normalize(lightToCam.VectorTransform(Point3(0.f, 0.f, 1.f)));
        float distance = 0.f;
        // A directional light has one direction everywhere and keeps distance 0, so decay and
        // attenuation below must exclude it: decay would divide by zero.
        if (ls.type == DIRECT_LGT) {
            dir = axis;
        } else {
            const Point3 toLight = lightPos - sc.P();
            distance = toLight.Length();
            // Written as a negated test so that NaN also leaves here, before the division.
            if (!(distance > 0.f)) {
                return FALSE;
            }
            dir = toLight / distance;
        }
        dotNL = DotProd(normal, dir);
        if (!(dotNL > 0.f)) {
            return FALSE;
        }
        float scale = ls.intens;
        // A web replaces the cone, since its distribution already says how much goes in each
        // direction.
        if (ls.type == SPOT_LGT && !hasWeb()) {
            // Full inside the hotspot cone, falling smoothly to zero at the falloff cone.
            const float cosAngle = DotProd(-dir, -axis);
            const float cosHot = std::cos(0.5f * ls.hotsize * 3.14159265f / 180.f);
            const float cosFall = std::cos(0.5f * ls.fallsize * 3.14159265f / 180.f);
            if (cosAngle <= cosFall) {
                return FALSE;
            }
            // Cosines shrink as angles grow, so this is the band between the cones. If the hotspot
            // is as wide as the falloff or wider, no angle gets here and the division below never
            // sees a zero.
            if (cosAngle < cosHot) {
                // With cones of 43 and 45 degrees cosHot is 0.9304 and cosFall 0.9239; a cosine
                // midway between them gives x = 0.5 and a factor of 0.25 * 2 = 0.5.
                const float x = (cosAngle - cosFall) / (cosHot - cosFall);
                scale *= x * x * (3.f - 2.f * x);
            }
        }
        // A standard light keeps full strength up to decayRadius_ and weakens beyond it: with 40,
        // a point at 80 gets half, or a quarter under inverse square. A photometric light has no
        // such plateau, so with decay it exceeds its nominal value nearer than a metre.
        if (ls.type != DIRECT_LGT && decayType_ != DECAY_NONE && (light_.photometric() || distance > decayRadius_)) {
            const float ratio = decayRadius_ / distance;
            scale *= decayType_ == DECAY_INVERSE_SQUARE ? ratio * ratio : ratio;
        }
        if (ls.useAtten && ls.type != DIRECT_LGT) {
            if (distance >= ls.attenEnd) {
                return FALSE;
            }
            // Linear fade: from 80 to 200, a point at 140 gets (200 - 140) / 120 = 0.5.
            if (distance > ls.attenStart && ls.attenEnd > ls.attenStart) {
                scale *= (ls.attenEnd - distance) / (ls.attenEnd - ls.attenStart);
            }
        }
        if (hasWeb()) {
            // The web is looked up in the light's own space, so the direction from light to point
            // is turned back from camera space.
            const Point3 out = camToLight.VectorTransform(-dir);
            scale *= web_->web.relative(out.x, out.y, out.z);
        }
        color = ls.color * scale;
        if (shadow_) {
            color = color * shadow_->Sample(sc, normal, color);
        }
        // The cosine is handed back on its own; color does not contain it, so the caller has to
        // apply it.
        diffuseCoef = dotNL;
        return TRUE;
    }

    ExclList* GetExclList() override { return light_.GetExclList(); }

private:
    bool hasWeb() const { return web_ && !web_->web.empty(); }
    // Reads the light's web file when its name changes; a file that cannot be read is logged
    // once by the light's name and the light then shines evenly.
    void updateWeb() {
        if (!web_) {
            web_ = std::make_unique<Web>();
        }
        const std::wstring path = light_.webFile();
        if (path == web_->path) {
            return;
        }
        // Stored before loading, so a file that fails is not tried and logged again on each
        // Update. For the same reason a file changed under the same name is not read again by this
        // object.
        web_->path = path;
        // Drops the old distribution, so it cannot live on after a failed load or a cleared name.
        web_->web = PhotometricWeb();
        std::wstring error;
        if (!path.empty() && !web_->web.load(path, error)) {
            const std::wstring lightName = inode && inode->GetName() ? inode->GetName() : L"";
            log(LogLevel::Error, L"Photometric light \"" + lightName + L"\": web file " + error + L"; the light shines evenly");
        }
    }

    // A photometric light's distribution and the file it was read from.
    struct Web {
        PhotometricWeb web;
        std::wstring path;
    };

    HostLight& light_;
    std::unique_ptr<Web> web_; // photometric lights only
    ShadowGenerator* shadow_ = nullptr;
    int decayType_ = DECAY_NONE;
    // In scene units: the decay radius of a standard light, one metre for a photometric one.
    float decayRadius_ = 0.f;
};

} // namespace

ObjLightDesc* HostLight::CreateLightDesc(INode* n, BOOL) { return new HostLightDesc(*this, n); }

ShadowMapType::ShadowMapType() : NativeObject<ShadowType>(shadowMapDesc()) {}

// The host draws no shadow maps of its own: renderers read the block and trace their shadows.
ShadowGenerator* ShadowMapType::CreateShadowGenerator(LightObject*, ObjLightDesc*, ULONG) { return nullptr; }

DaylightSystem::DaylightSystem() : NativeObject<Object>(daylightDesc()) {}

BaseInterface* DaylightSystem::GetInterface(Interface_ID id) {
    return id == DAYLIGHT_SYSTEM_INTERFACE2 ? static_cast<IDaylightSystem2*>(this) : nullptr;
}

void DaylightSystem::GetAltAz(TimeValue t, float& alt, float& az) {
    alt = pblock->GetFloat(kSunAltitude, t);
    az = pblock->GetFloat(kSunAzimuth, t);
}

// Null when the slot is empty or holds something that is not a light, so callers must check.
LightObject* DaylightSystem::GetSun() { return dynamic_cast<LightObject*>(pblock->GetReferenceTarget(kSun)); }
LightObject* DaylightSystem::GetSky() { return dynamic_cast<LightObject*>(pblock->GetReferenceTarget(kSky)); }

void registerLightClasses() {
    for (int k = 0; k < kNumLights; ++k) {
        // Taking the address also builds the descriptor, so after this function every class here
        // has its parameter block defined.
        classDirectory().add(&lightDesc(k));
    }
    classDirectory().add(&shadowMapDesc());
    classDirectory().add(&daylightDesc());
}

} // namespace host
