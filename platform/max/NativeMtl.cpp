/*
 * Supplies the host's materials, texture maps and the coordinate generator that places a texture
 * on a surface. Each class has a descriptor, built on first use, that declares its parameters and
 * pairs its map or material slots with their on/off switches. Maps answer through colorAt, which
 * takes a MapPoint and may run without a shading context, so rendering and viewport previews share
 * it; it asks the generator for u and v and then picks a colour. Standard material getters read at
 * the time stored by Update, so Update has to come first. Bitmap pixels must likewise be loaded
 * before sampling.
 */
#include "NativeMtl.h"

#include <algorithm>
#include <cmath>

#include "Notify.h"
#include "ParamMap2.h"
#include "ShadeContext.h"

namespace host {

namespace {


template <class T>
Animatable* make() {
    return new T();
}

// Offsets, tilings, angles and blur can be animated. The switches, the map channel and the mapping
// choices cannot, so they are read and written without regard to time. With these defaults
// coordinates pass through unrotated and unscaled, repeating in both directions.
NativeClassDesc& uvGenDesc() {
    static auto* d = [] {
        auto* cd = new NativeClassDesc(L"StandardUVGen", UVGEN_CLASS_ID, STDUV_CLASS_ID, L"", make<StandardUVGen>, false);
        ParamBlockDesc2& pb = cd->block();
        pb.AddParam(kUOffset, L"U_Offset", TYPE_FLOAT, P_ANIMATABLE, 0).Default(0.f).Range(-1e6, 1e6);
        pb.AddParam(kVOffset, L"V_Offset", TYPE_FLOAT, P_ANIMATABLE, 0).Default(0.f).Range(-1e6, 1e6);
        pb.AddParam(kUTiling, L"U_Tiling", TYPE_FLOAT, P_ANIMATABLE, 0).Default(1.f).Range(-1e6, 1e6);
        pb.AddParam(kVTiling, L"V_Tiling", TYPE_FLOAT, P_ANIMATABLE, 0).Default(1.f).Range(-1e6, 1e6);
        pb.AddParam(kUAngle, L"U_Angle", TYPE_FLOAT, P_ANIMATABLE, 0).Default(0.f).Range(-1e6, 1e6);
        pb.AddParam(kVAngle, L"V_Angle", TYPE_FLOAT, P_ANIMATABLE, 0).Default(0.f).Range(-1e6, 1e6);
        pb.AddParam(kWAngle, L"W_Angle", TYPE_FLOAT, P_ANIMATABLE, 0).Default(0.f).Range(-1e6, 1e6);
        pb.AddParam(kBlur, L"Blur", TYPE_FLOAT, P_ANIMATABLE, 0).Default(1.f).Range(0.01, 100.0);
        pb.AddParam(kMapChannel, L"mapChannel", TYPE_INT, 0, 0).Default(1).Range(1, 99);
        pb.AddParam(kUTile, L"U_Tile", TYPE_BOOL, 0, 0).Default(true);
        pb.AddParam(kVTile, L"V_Tile", TYPE_BOOL, 0, 0).Default(true);
        pb.AddParam(kUMirror, L"U_Mirror", TYPE_BOOL, 0, 0).Default(false);
        pb.AddParam(kVMirror, L"V_Mirror", TYPE_BOOL, 0, 0).Default(false);
        // 0 texture (a map channel), 1 environment (the view direction through `mapping`).
        pb.AddParam(kMappingType, L"mappingType", TYPE_INT, 0, 0).Default(0).Range(0, 1);
        // Environment: 0 spherical (lat-long), 1 cylindrical, 2 shrink-wrap, 3 screen.
        pb.AddParam(kMapping, L"mapping", TYPE_INT, 0, 0).Default(0).Range(0, 3);
        addCoordinatesRollout(*cd);
        return cd;
    }();
    return *d;
}

// The position in this table is the slot number, used for the parameter IDs as well as for
// constants such as ID_OP and ID_BU. Reordering the names would attach them to the wrong slots.
const MCHAR* const kStdSlotNames[NTEXMAPS] = {L"ambientMap", L"diffuseMap", L"specularMap", L"glossinessMap",
                                             L"specularLevelMap", L"selfIllumMap", L"opacityMap", L"filterMap",
                                             L"bumpMap", L"reflectionMap", L"refractionMap", L"displacementMap"};

NativeClassDesc& stdMatDesc() {
    static auto* d = [] {
        auto* cd = new NativeClassDesc(L"Standardmaterial", MATERIAL_CLASS_ID, DMTL_CLASS_ID, L"Standard", make<StandardMaterial>);
        ParamBlockDesc2& pb = cd->block();
        pb.AddParam(kStdAmbient, L"ambient", TYPE_RGBA, P_ANIMATABLE, 0).Default(Color(0.588f, 0.588f, 0.588f));
        pb.AddParam(kStdDiffuse, L"diffuse", TYPE_RGBA, P_ANIMATABLE, 0).Default(Color(0.588f, 0.588f, 0.588f));
        pb.AddParam(kStdSpecular, L"specular", TYPE_RGBA, P_ANIMATABLE, 0).Default(Color(0.9f, 0.9f, 0.9f));
        pb.AddParam(kStdSpecularLevel, L"specularLevel", TYPE_PCNT_FRAC, P_ANIMATABLE, 0).Default(0.f).Range(0.0, 999.0);
        pb.AddParam(kStdGlossiness, L"glossiness", TYPE_PCNT_FRAC, P_ANIMATABLE, 0).Default(10.f).Range(0.0, 100.0);
        pb.AddParam(kStdOpacity, L"opacity", TYPE_PCNT_FRAC, P_ANIMATABLE, 0).Default(100.f).Range(0.0, 100.0);
        pb.AddParam(kStdSelfIllumAmount, L"selfIllumAmount", TYPE_PCNT_FRAC, P_ANIMATABLE, 0).Default(0.f).Range(0.0, 100.0);
        pb.AddParam(kStdSelfIllumColorOn, L"useSelfIllumColor", TYPE_BOOL, 0, 0).Default(false);
        pb.AddParam(kStdSelfIllumColor, L"selfIllumColor", TYPE_RGBA, P_ANIMATABLE, 0).Default(Color(0.f, 0.f, 0.f));
        pb.AddParam(kStdTwoSided, L"twoSided", TYPE_BOOL, 0, 0).Default(false);
        pb.AddParam(kStdWire, L"wire", TYPE_BOOL, 0, 0).Default(false);
        pb.AddParam(kStdFaceted, L"faceted", TYPE_BOOL, 0, 0).Default(false);
        pb.AddParam(kStdShaderType, L"shaderType", TYPE_INT, 0, 0).Default(1).Range(0, 7);
        pb.AddParam(kStdSoften, L"soften", TYPE_FLOAT, P_ANIMATABLE, 0).Default(0.1f).Range(0.0, 1.0);
        for (int k = 0; k < NTEXMAPS; ++k) {
            const std::wstring name = kStdSlotNames[k];
            // Dropping the last three letters turns "diffuseMap" into "diffuse", from which
            // "diffuseMapEnable" and "diffuseMapAmount" are made. A slot name that did not end in
            // "Map" would lose real letters here.
            const std::wstring stem = name.substr(0, name.size() - 3); // without "Map"
            pb.AddParam(ParamID(kMapBase + k), name.c_str(), TYPE_TEXMAP, 0, 0).SubTexNo(k);
            pb.AddParam(ParamID(kMapOnBase + k), (stem + L"MapEnable").c_str(), TYPE_BOOL, 0, 0).Default(true);
            // Amounts are stored in percent. Bump starts at 30 and the other slots at 100;
            // GetTexmapAmt divides by 100, so callers see 0.3 and 1.
            pb.AddParam(ParamID(kMapAmountBase + k), (stem + L"MapAmount").c_str(), TYPE_FLOAT, P_ANIMATABLE, 0)
                .Default(k == ID_BU ? 30.f : 100.f)
                .Range(-999.0, 999.0);
            // Ties the slot to its display name and its switch, in slot order.
            cd->maps.push_back({ParamID(kMapBase + k), kStdSlotNames[k], ParamID(kMapOnBase + k)});
        }
        return cd;
    }();
    return *d;
}

// Four parallel tables, where one index describes one sub-material. They start empty and SetSubMtl
// grows them together.
NativeClassDesc& multiDesc() {
    static auto* d = [] {
        auto* cd = new NativeClassDesc(L"Multimaterial", MATERIAL_CLASS_ID, MULTI_CLASS_ID, L"Standard", make<MultiMaterial>);
        ParamBlockDesc2& pb = cd->block();
        pb.AddParam(kMaterialList, L"materialList", TYPE_MTL_TAB, P_VARIABLE_SIZE, 0).TabSize(0);
        pb.AddParam(kMaterialIdList, L"materialIDList", TYPE_INT_TAB, P_VARIABLE_SIZE, 0).TabSize(0);
        pb.AddParam(kNames, L"names", TYPE_STRING_TAB, P_VARIABLE_SIZE, 0).TabSize(0);
        pb.AddParam(kMapEnabled, L"mapEnabled", TYPE_BOOL_TAB, P_VARIABLE_SIZE, 0).TabSize(0);
        return cd;
    }();
    return *d;
}

NativeClassDesc& blendDesc() {
    static auto* d = [] {
        auto* cd = new NativeClassDesc(L"Blend", MATERIAL_CLASS_ID, BLEND_CLASS_ID, L"Standard", make<BlendMaterial>);
        ParamBlockDesc2& pb = cd->block();
        pb.AddParam(kMixAmount, L"mixAmount", TYPE_PCNT_FRAC, P_ANIMATABLE, 0).Default(0.f).Range(0.0, 100.0);
        pb.AddParam(kInteractive, L"interactive", TYPE_INT, 0, 0).Default(0).Range(0, 1);
        pb.AddParam(kUseCurve, L"useCurve", TYPE_BOOL, 0, 0).Default(false);
        pb.AddParam(kLower, L"lower", TYPE_FLOAT, P_ANIMATABLE, 0).Default(0.25f).Range(0.0, 1.0);
        pb.AddParam(kUpper, L"upper", TYPE_FLOAT, P_ANIMATABLE, 0).Default(0.75f).Range(0.0, 1.0);
        pb.AddParam(kMap1, L"map1", TYPE_MTL, 0, 0).SubMtlNo(0);
        pb.AddParam(kMap2, L"map2", TYPE_MTL, 0, 0).SubMtlNo(1);
        pb.AddParam(kMask, L"mask", TYPE_TEXMAP, 0, 0).SubTexNo(0);
        pb.AddParam(kMap1On, L"map1Enabled", TYPE_BOOL, 0, 0).Default(true);
        pb.AddParam(kMap2On, L"map2Enabled", TYPE_BOOL, 0, 0).Default(true);
        pb.AddParam(kMaskOn, L"maskEnabled", TYPE_BOOL, 0, 0).Default(true);
        cd->maps.push_back({kMask, L"mask", kMaskOn});
        // The order matters: GetDiffuse takes sub-material 0 as the base and 1 as the one mixed
        // in, the same numbers given by SubMtlNo above.
        cd->mtls.push_back({kMap1, L"map1", kMap1On});
        cd->mtls.push_back({kMap2, L"map2", kMap2On});
        return cd;
    }();
    return *d;
}

NativeClassDesc& checkerDesc() {
    static auto* d = [] {
        auto* cd = new NativeClassDesc(L"Checker", TEXMAP_CLASS_ID, CHECKER_CLASS_ID, TEXMAP_CAT_2D, make<CheckerMap>);
        ParamBlockDesc2& pb = cd->block();
        pb.AddParam(kCheckSoften, L"soften", TYPE_FLOAT, P_ANIMATABLE, 0).Default(0.f).Range(0.0, 10.0);
        pb.AddParam(kColor1, L"color1", TYPE_RGBA, P_ANIMATABLE, 0).Default(Color(0.f, 0.f, 0.f));
        pb.AddParam(kColor2, L"color2", TYPE_RGBA, P_ANIMATABLE, 0).Default(Color(1.f, 1.f, 1.f));
        pb.AddParam(kCheckMap1, L"map1", TYPE_TEXMAP, 0, 0).SubTexNo(0);
        pb.AddParam(kCheckMap2, L"map2", TYPE_TEXMAP, 0, 0).SubTexNo(1);
        pb.AddParam(kCheckMap1On, L"map1Enabled", TYPE_BOOL, 0, 0).Default(true);
        pb.AddParam(kCheckMap2On, L"map2Enabled", TYPE_BOOL, 0, 0).Default(true);
        pb.AddParam(kCoords, L"coords", TYPE_REFTARG, 0, 0);
        cd->maps.push_back({kCheckMap1, L"map1", kCheckMap1On});
        cd->maps.push_back({kCheckMap2, L"map2", kCheckMap2On});
        return cd;
    }();
    return *d;
}

NativeClassDesc& bitmapDesc() {
    static auto* d = [] {
        auto* cd = new NativeClassDesc(L"Bitmaptexture", TEXMAP_CLASS_ID, BMTEX_CLASS_ID, TEXMAP_CAT_2D, make<BitmapTexture>);
        ParamBlockDesc2& pb = cd->block();
        pb.AddParam(kFileName, L"fileName", TYPE_FILENAME, 0, 0).Default(L"").FileTypes(L"Images|*.png;*.jpg;*.jpeg;*.exr");
        pb.AddParam(kBmCoords, L"coords", TYPE_REFTARG, 0, 0);
        pb.AddParam(kFiltering, L"filtering", TYPE_INT, 0, 0).Default(0).Range(0, 2);
        pb.AddParam(kAlphaSource, L"alphaSource", TYPE_INT, 0, 0).Default(0).Range(0, 2);
        pb.AddParam(kOutputAmount, L"outputAmount", TYPE_FLOAT, P_ANIMATABLE, 0).Default(1.f).Range(-1e6, 1e6);
        return cd;
    }();
    return *d;
}

NativeClassDesc& normalBumpDesc() {
    static auto* d = [] {
        auto* cd = new NativeClassDesc(L"Normal_Bump", TEXMAP_CLASS_ID, GNORMAL_CLASS_ID, TEXMAP_CAT_3D, make<NormalBumpMap>);
        ParamBlockDesc2& pb = cd->block();
        pb.AddParam(kNormalMult, L"mult_spin", TYPE_FLOAT, P_ANIMATABLE, 0).Default(1.f).Range(-1e6, 1e6);
        pb.AddParam(kBumpMult, L"bump_spin", TYPE_FLOAT, P_ANIMATABLE, 0).Default(1.f).Range(-1e6, 1e6);
        pb.AddParam(kNormalMap, L"normal_map", TYPE_TEXMAP, 0, 0).SubTexNo(0);
        pb.AddParam(kBumpMap, L"bump_map", TYPE_TEXMAP, 0, 0).SubTexNo(1);
        pb.AddParam(kNormalOn, L"map1on", TYPE_BOOL, 0, 0).Default(true);
        pb.AddParam(kBumpOn, L"map2on", TYPE_BOOL, 0, 0).Default(true);
        pb.AddParam(kMethod, L"method", TYPE_INT, 0, 0).Default(0).Range(0, 3);
        pb.AddParam(kFlipRed, L"flipred", TYPE_BOOL, 0, 0).Default(false);
        pb.AddParam(kFlipGreen, L"flipgreen", TYPE_BOOL, 0, 0).Default(false);
        pb.AddParam(kSwapRG, L"swap_rg", TYPE_BOOL, 0, 0).Default(false);
        cd->maps.push_back({kNormalMap, L"normal_map", kNormalOn});
        cd->maps.push_back({kBumpMap, L"bump_map", kBumpOn});
        return cd;
    }();
    return *d;
}

float wrap01(float x, bool mirror) {
    if (mirror) {
        const float m = std::fmod(std::fabs(x), 2.f);
        return m < 1.f ? m : 2.f - m;
    }
    return x - std::floor(x);
}

// A fresh coordinate generator in a map's coords parameter.
void giveCoords(IParamBlock2* pb, ParamID id) {
    // Fills the parameter only when it is empty, so a generator that is already there is kept
    // along with its settings.
    if (pb && !pb->GetReferenceTarget(id)) {
        pb->SetValue(id, 0, static_cast<ReferenceTarget*>(GetNewDefaultUVGen()));
    }
}

} // namespace

// A single entry point for sub-maps. The host's own maps are asked through colorAt and work
// without a shading context; other maps can answer only with one. A null map, or a foreign map
// without a context, gives transparent black.
AColor evalMap(Texmap* m, const MapPoint& mp, ShadeContext* sc) {
    if (!m) {
        return AColor(0.f, 0.f, 0.f, 0.f);
    }
    if (auto* h = dynamic_cast<HostMapEval*>(m)) {
        return h->colorAt(mp, sc);
    }
    return sc ? m->EvalColor(*sc) : AColor(0.f, 0.f, 0.f, 0.f);
}

// Coordinate generator.

StandardUVGen::StandardUVGen() : NativeObject<StdUVGen>(uvGenDesc()) {}

// Returns whether the point lies on the texture. That is false only when a direction neither
// repeats nor mirrors and the coordinate falls outside 0 to 1; uv is written either way.
bool StandardUVGen::mapUV(const Point3& uvw, TimeValue t, Point2& uv) {
    float u = uvw.x, v = uvw.y;
    // Rotate about the centre of the tile, then tile and offset.
    const float ang = GetWAng(t);
    // At angle zero the rotation is skipped, which leaves the coordinates exactly as they came.
    if (ang != 0.f) {
        const float c = std::cos(ang), s = std::sin(ang);
        const float du = u - 0.5f, dv = v - 0.5f;
        u = 0.5f + c * du - s * dv;
        v = 0.5f + s * du + c * dv;
    }
    // The offset is taken off before scaling, and scaling is about the centre. With u 0.75, offset
    // 0.25 and tiling 2 the result is (0.75 - 0.25 - 0.5) * 2 + 0.5 = 0.5. GetUVTransform must
    // follow the same order.
    u = (u - GetUOffs(t) - 0.5f) * GetUScl(t) + 0.5f;
    v = (v - GetVOffs(t) - 0.5f) * GetVScl(t) + 0.5f;
    const int tiling = GetTextureTiling();
    bool inside = true;
    // Mirroring wins when both flags are set, since wrap01 then takes its mirror branch.
    if (tiling & (U_WRAP | U_MIRROR)) {
        u = wrap01(u, (tiling & U_MIRROR) != 0);
    } else {
        // The upper bound is excluded, so a coordinate of exactly 1 counts as outside a texture
        // that does not repeat.
        inside = inside && u >= 0.f && u < 1.f;
    }
    if (tiling & (V_WRAP | V_MIRROR)) {
        v = wrap01(v, (tiling & V_MIRROR) != 0);
    } else {
        inside = inside && v >= 0.f && v < 1.f;
    }
    uv = Point2(u, v);
    return inside;
}

bool StandardUVGen::pointUV(const MapPoint& mp, ShadeContext* sc, Point2& uv) {
    // Environment mapping needs the view, which only a shading context provides. Without one, as
    // in a viewport preview, the point's own coordinates are used even for an environment map.
    if (!sc || pblock->GetInt(kMappingType) != 1) {
        return mapUV(mp.uvw, mp.t, uv);
    }
    const int mapping = pblock->GetInt(kMapping);
    if (mapping == static_cast<int>(EnvMapping::Screen)) {
        Point2 screen, dScreen;
        sc->ScreenUV(screen, dScreen);
        // Screen position stands in for the surface coordinates, and still goes through rotation,
        // offset and tiling like any others.
        return mapUV(Point3(screen.x, screen.y, 0.f), mp.t, uv);
    }
    // The view direction is turned into world space, so the environment stays fixed to the scene
    // instead of moving with the camera or the object.
    const Point3 view = sc->VectorTo(sc->V(), REF_WORLD);
    return mapUV(environmentUVW(static_cast<EnvMapping>(mapping), view), mp.t, uv);
}

AColor StandardUVGen::EvalUVMap(ShadeContext& sc, MapSampler* samp, BOOL filter) {
    const MapPoint mp = mapPoint(sc, GetMapChannel());
    Point2 uv;
    // No sampler, or a point off the texture, gives transparent black, so whatever lies under the
    // map can show through.
    if (!samp || !pointUV(mp, &sc, uv)) {
        return AColor(0.f, 0.f, 0.f, 0.f);
    }
    if (filter) {
        // The filter footprint grows with the tiling: at a tiling of 4 one pixel covers four times
        // as much texture. The sign is dropped because a negative tiling flips the image but does
        // not shrink the footprint.
        const float du = std::fabs(mp.duvw.x * GetUScl(mp.t)), dv = std::fabs(mp.duvw.y * GetVScl(mp.t));
        return samp->SampleFilter(sc, uv.x, uv.y, du, dv);
    }
    return samp->Sample(sc, uv.x, uv.y);
}

// The sampler's mono answers (a map may sample only those).
float StandardUVGen::EvalUVMapMono(ShadeContext& sc, MapSampler* samp, BOOL filter) {
    const MapPoint mp = mapPoint(sc, GetMapChannel());
    Point2 uv;
    if (!samp || !pointUV(mp, &sc, uv)) {
        return 0.f;
    }
    if (filter) {
        const float du = std::fabs(mp.duvw.x * GetUScl(mp.t)), dv = std::fabs(mp.duvw.y * GetVScl(mp.t));
        return samp->SampleMonoFilter(sc, uv.x, uv.y, du, dv);
    }
    return samp->SampleMono(sc, uv.x, uv.y);
}

void StandardUVGen::GetUV(ShadeContext& sc, Point2& UV, Point2& dUV) {
    const MapPoint mp = mapPoint(sc, GetMapChannel());
    // The inside test is ignored here: the caller receives coordinates even for points off the
    // texture.
    pointUV(mp, &sc, UV);
    dUV = Point2(std::fabs(mp.duvw.x * GetUScl(mp.t)), std::fabs(mp.duvw.y * GetVScl(mp.t)));
}

void StandardUVGen::GetBumpDP(ShadeContext& sc, Point3& dPdu, Point3& dPdv) {
    // The extra argument is passed by the callers that read the surface derivatives dPdu and dPdv;
    // colour lookups do without it.
    const MapPoint mp = mapPoint(sc, GetMapChannel(), true);
    dPdu = mp.dPdu;
    dPdv = mp.dPdv;
}

// Expresses the rotation, offset and tiling of mapUV as one matrix at the current time. The steps
// must keep that order: centre on the origin, rotate, offset, scale, move back. Repeating and
// mirroring cannot be put in a matrix and are reported by GetTextureTiling.
void StandardUVGen::GetUVTransform(Matrix3& uvtrans) {
    const TimeValue t = currentTime();
    uvtrans.IdentityMatrix();
    uvtrans.Translate(Point3(-0.5f, -0.5f, 0.f));
    uvtrans = uvtrans * RotateZMatrix(GetWAng(t));
    uvtrans.Translate(Point3(-GetUOffs(t), -GetVOffs(t), 0.f));
    uvtrans = uvtrans * ScaleMatrix(Point3(GetUScl(t), GetVScl(t), 1.f));
    uvtrans.Translate(Point3(0.5f, 0.5f, 0.f));
}

int StandardUVGen::GetTextureTiling() {
    return (pblock->GetInt(kUTile) ? U_WRAP : 0) | (pblock->GetInt(kVTile) ? V_WRAP : 0) | (pblock->GetInt(kUMirror) ? U_MIRROR : 0) |
           (pblock->GetInt(kVMirror) ? V_MIRROR : 0);
}

// The inverse of GetTextureTiling: all four switches are written, so a flag left out of t is
// turned off and not left as it was.
void StandardUVGen::SetTextureTiling(int t) {
    pblock->SetValue(kUTile, 0, (t & U_WRAP) != 0);
    pblock->SetValue(kVTile, 0, (t & V_WRAP) != 0);
    pblock->SetValue(kUMirror, 0, (t & U_MIRROR) != 0);
    pblock->SetValue(kVMirror, 0, (t & V_MIRROR) != 0);
}

ParamDlg* StandardUVGen::CreateParamDlg(HWND hwMtlEdit, IMtlParams* imp) {
    IAutoMParamDlg* dlg = desc().CreateParamDlgs(hwMtlEdit, imp, this);
    desc().RestoreRolloutState();
    return dlg;
}

// A map put into an environment slot starts out looked up by view direction; in other slots it
// uses the surface's map channel.
void StandardUVGen::InitSlotType(int sType) { pblock->SetValue(kMappingType, 0, sType == MAPSLOT_ENVIRON ? 1 : 0); }

int StandardUVGen::GetMapChannel() { return pblock->GetInt(kMapChannel); }
void StandardUVGen::SetMapChannel(int n) { pblock->SetValue(kMapChannel, 0, n); }

} // namespace host

// Defined outside the host namespace because this is a global function of the SDK. Each call makes
// a new generator, so maps do not share coordinate settings.
StdUVGen* GetNewDefaultUVGen() { return new host::StandardUVGen(); }

namespace host {

// Standard material.

namespace {
// A view of the material through the SDK's shader interface. It stores no values of its own,
// reading the material's block at the material's current time, so edits show at once. The material
// owns it, which keeps the reference valid.
class StdShader : public Shader {
public:
    explicit StdShader(StandardMaterial& m) : m_(m) {}
    float GetSpecularLevel(int, BOOL) override { return m_.pblock->GetFloat(kStdSpecularLevel, m_.now) / 100.f; }
    float GetGlossiness(int, BOOL) override { return m_.pblock->GetFloat(kStdGlossiness, m_.now) / 100.f; }
    Color GetDiffuseClr(int, BOOL) override { return m_.pblock->GetColor(kStdDiffuse, m_.now); }
    Color GetSpecularClr(int, BOOL) override { return m_.pblock->GetColor(kStdSpecular, m_.now); }

private:
    StandardMaterial& m_;
};
} // namespace

StandardMaterial::StandardMaterial() : NativeMtlBase<StdMat2>(stdMatDesc()), shader_(std::make_unique<StdShader>(*this)) {}

Color StandardMaterial::GetAmbient(int, BOOL) { return pblock->GetColor(kStdAmbient, now); }
Color StandardMaterial::GetDiffuse(int, BOOL) { return pblock->GetColor(kStdDiffuse, now); }
Color StandardMaterial::GetSpecular(int, BOOL) { return pblock->GetColor(kStdSpecular, now); }
// The block holds percentages while the interface speaks in fractions: the default glossiness of
// 10 is returned as 0.1, and SetShininess multiplies by 100 on the way back.
float StandardMaterial::GetShininess(int, BOOL) { return pblock->GetFloat(kStdGlossiness, now) / 100.f; }
float StandardMaterial::GetShinStr(int, BOOL) { return pblock->GetFloat(kStdSpecularLevel, now) / 100.f; }
// Transparency is the complement of opacity: 75 percent opaque gives 0.25.
float StandardMaterial::GetXParency(int, BOOL) { return 1.f - pblock->GetFloat(kStdOpacity, now) / 100.f; }
float StandardMaterial::GetSelfIllum(int, BOOL) { return pblock->GetFloat(kStdSelfIllumAmount, now) / 100.f; }
BOOL StandardMaterial::GetSelfIllumColorOn(int, BOOL) { return pblock->GetInt(kStdSelfIllumColorOn); }
Color StandardMaterial::GetSelfIllumColor(int, BOOL) { return pblock->GetColor(kStdSelfIllumColor, now); }
void StandardMaterial::SetAmbient(Color c, TimeValue t) { pblock->SetValue(kStdAmbient, t, c); }
void StandardMaterial::SetDiffuse(Color c, TimeValue t) { pblock->SetValue(kStdDiffuse, t, c); }
void StandardMaterial::SetSpecular(Color c, TimeValue t) { pblock->SetValue(kStdSpecular, t, c); }
void StandardMaterial::SetShininess(float v, TimeValue t) { pblock->SetValue(kStdGlossiness, t, v * 100.f); }

ULONG StandardMaterial::LocalRequirements(int) {
    ULONG req = MTLREQ_PHONG;
    if (GetTwoSided()) {
        req |= MTLREQ_2SIDE;
    }
    if (GetWire()) {
        req |= MTLREQ_WIRE;
    }
    if (GetFaceted()) {
        req |= MTLREQ_FACETED;
    }
    // An active opacity map counts as transparent even at 100 percent opacity, because single
    // points may still let light through. A map that is present but switched off does not count.
    if (pblock->GetFloat(kStdOpacity, now) < 100.f || (GetSubTexmap(ID_OP) && SubTexmapOn(ID_OP))) {
        req |= MTLREQ_TRANSP | MTLREQ_TRANSP_IN_VP;
    }
    if (GetSubTexmap(ID_BU) && SubTexmapOn(ID_BU)) {
        req |= MTLREQ_BUMPUV;
    }
    return req;
}

void StandardMaterial::Update(TimeValue t, Interval& valid) {
    // The getters without a time argument read at this moment, so it has to be set before they are
    // used for a new frame.
    now = t;
    // The interval only ever shrinks: first to where the material's own parameters hold, then
    // further by each map.
    valid &= Validity(t);
    for (int i = 0; i < NTEXMAPS; ++i) {
        // Maps are updated even when their slot is switched off. Empty slots are skipped.
        if (Texmap* m = GetSubTexmap(i)) {
            m->Update(t, valid);
        }
    }
}

Interval StandardMaterial::Validity(TimeValue t) { return pblock->GetValidity(t); }
void StandardMaterial::Reset() { desc_.Reset(this); }

float StandardMaterial::GetTexmapAmt(int id, TimeValue t) {
    // Slot numbers outside the table give 0. The check is needed because the parameter ID is
    // computed from the number and would otherwise name some other parameter.
    return id >= 0 && id < NTEXMAPS ? pblock->GetFloat(ParamID(kMapAmountBase + id), t) / 100.f : 0.f;
}
void StandardMaterial::SetTexmapAmt(int id, float amt, TimeValue t) {
    if (id >= 0 && id < NTEXMAPS) {
        pblock->SetValue(ParamID(kMapAmountBase + id), t, amt * 100.f);
    }
}
void StandardMaterial::EnableMap(int id, BOOL onoff) {
    if (id >= 0 && id < NTEXMAPS) {
        pblock->SetValue(ParamID(kMapOnBase + id), 0, onoff ? 1 : 0);
    }
}
BOOL StandardMaterial::MapEnabled(int id) { return id >= 0 && id < NTEXMAPS && pblock->GetInt(ParamID(kMapOnBase + id)); }

// Multi/sub-object.

MultiMaterial::MultiMaterial() : NativeMtlBase<Mtl>(multiDesc()) {}

int MultiMaterial::NumSubMtls() { return pblock->Count(kMaterialList); }
Mtl* MultiMaterial::GetSubMtl(int i) { return i >= 0 && i < NumSubMtls() ? pblock->GetMtl(kMaterialList, 0, i) : nullptr; }

// Setting a slot past the end enlarges the list; negative indexes and those above 9999 are
// ignored.
void MultiMaterial::SetSubMtl(int i, Mtl* m) {
    if (i < 0 || i > 9999) {
        return;
    }
    if (i >= NumSubMtls()) {
        const int old = NumSubMtls();
        // All four tables get the same length, because one index addresses them together.
        pblock->SetCount(kMaterialList, i + 1);
        pblock->SetCount(kMaterialIdList, i + 1);
        pblock->SetCount(kNames, i + 1);
        pblock->SetCount(kMapEnabled, i + 1);
        // Every added slot gets an ID and is switched on, including those skipped over. Setting
        // slot 4 of a list of 2 fills slots 2 to 4 with IDs 3 to 5, with slots 2 and 3 left
        // without a material. Existing slots keep their IDs.
        for (int k = old; k <= i; ++k) {
            pblock->SetValue(kMaterialIdList, 0, k + 1, k);
            pblock->SetValue(kMapEnabled, 0, 1, k);
        }
    }
    pblock->SetValue(kMaterialList, 0, m, i);
}

MSTR MultiMaterial::GetSubMtlSlotName(int i) {
    if (i < 0 || i >= pblock->Count(kNames)) {
        return MSTR();
    }
    const MCHAR* s = pblock->GetStr(kNames, 0, i);
    return s ? MSTR(s) : MSTR();
}

// Stored IDs count from 1 and the id asked for counts from 0, hence the subtraction. The first
// match wins if two slots share an ID.
Mtl* MultiMaterial::subMtlForID(int id) {
    const int n = pblock->Count(kMaterialIdList);
    for (int i = 0; i < n; ++i) {
        if (pblock->GetInt(kMaterialIdList, 0, i) - 1 == id) {
            return GetSubMtl(i);
        }
    }
    // Without a match the id wraps around the list, so a face still gets a slot. With stored IDs
    // 1, 2 and 5, id 4 finds slot 2, while id 3 matches nothing and takes 3 % 3 = slot 0. An empty
    // list gives null, and the test also prevents a division by zero.
    return n > 0 ? GetSubMtl(id % n) : nullptr;
}

// Blend.

BlendMaterial::BlendMaterial() : NativeMtlBase<Mtl>(blendDesc()) {}

// Mixes the two diffuse colours by the mix amount: 25 percent gives 0.75 of the first plus 0.25 of
// the second. A sub-material that is absent or switched off counts as black and keeps its share,
// so the result darkens.
Color BlendMaterial::GetDiffuse(int mtlNum, BOOL backFace) {
    Mtl* a = GetSubMtl(0);
    Mtl* b = GetSubMtl(1);
    const float k = pblock->GetFloat(kMixAmount) / 100.f;
    const Color ca = a && pblock->GetInt(kMap1On) ? a->GetDiffuse(mtlNum, backFace) : Color(0.f, 0.f, 0.f);
    const Color cb = b && pblock->GetInt(kMap2On) ? b->GetDiffuse(mtlNum, backFace) : Color(0.f, 0.f, 0.f);
    return ca * (1.f - k) + cb * k;
}

// Checker.

CheckerMap::CheckerMap() : NativeMtlBase<Texmap>(checkerDesc()) { giveCoords(pblock, kCoords); }

UVGen* CheckerMap::GetTheUVGen() { return dynamic_cast<UVGen*>(pblock->GetReferenceTarget(kCoords)); }

AColor CheckerMap::colorAt(const MapPoint& mp, ShadeContext* sc) {
    auto* uvgen = dynamic_cast<StandardUVGen*>(GetTheUVGen());
    // The raw coordinates serve as a fallback when the generator is absent or is not the host's
    // own class.
    Point2 uv(mp.uvw.x, mp.uvw.y);
    if (uvgen && !uvgen->pointUV(mp, sc, uv)) {
        return AColor(0.f, 0.f, 0.f, 0.f);
    }
    // Each unit square holds two cells each way. The point (0.75, 0.25) gives 1 + 0, an odd sum
    // and so slot 1; (0.75, 0.75) gives 1 + 1, back to slot 0. Using floor and the lowest bit
    // keeps the pattern regular below zero too.
    const int cell = (static_cast<int>(std::floor(uv.x * 2.f)) + static_cast<int>(std::floor(uv.y * 2.f))) & 1;
    const int slot = cell; // 0: color1 (the cell at the origin), 1: color2
    if (Texmap* m = GetSubTexmap(slot); m && SubTexmapOn(slot)) {
        // The sub-map gets the original point, not uv, so its own coordinate generator decides
        // where it lands.
        return evalMap(m, mp, sc);
    }
    return AColor(pblock->GetColor(slot == 0 ? kColor1 : kColor2, mp.t), 1.f);
}

AColor CheckerMap::EvalColor(ShadeContext& sc) { return colorAt(mapPoint(sc, GetMapChannel()), &sc); }

Point3 CheckerMap::EvalNormalPerturb(ShadeContext& sc) { return Point3(0.f, 0.f, 0.f); }

BITMAPINFO* CheckerMap::GetVPDisplayDIB(TimeValue t, TexHandleMaker& thmaker, Interval& valid, BOOL, int forceW, int forceH) {
    // A forced size wins; otherwise the handle maker's preferred size is used.
    const int w = forceW > 0 ? forceW : thmaker.Size();
    const int h = forceH > 0 ? forceH : thmaker.Size();
    valid &= pblock->GetValidity(t);
    return makeDib(w, h, [&](float u, float v) {
        MapPoint mp;
        mp.uvw = Point3(u, v, 0.f);
        mp.t = t;
        // There is no shading context for a preview, so sub-maps that are not the host's own come
        // out as transparent black.
        return colorAt(mp, nullptr);
    });
}

// Normal Bump.

NormalBumpMap::NormalBumpMap() : NativeMtlBase<Texmap>(normalBumpDesc()) {}

AColor NormalBumpMap::colorAt(const MapPoint& mp, ShadeContext* sc) {
    Texmap* m = GetSubTexmap(0);
    // The fallback colour encodes an undisturbed normal: 0.5 decodes to 0 and 1 to 1, which gives
    // (0, 0, 1).
    return m && SubTexmapOn(0) ? evalMap(m, mp, sc) : AColor(0.5f, 0.5f, 1.f, 1.f);
}

// Returns the change to add to the surface normal, not a new normal. A missing or disabled map
// changes nothing.
Point3 NormalBumpMap::perturbAt(const MapPoint& mp, ShadeContext* sc) {
    Texmap* m = GetSubTexmap(0);
    if (!m || !SubTexmapOn(0)) {
        return Point3(0.f, 0.f, 0.f);
    }
    const AColor c = evalMap(m, mp, sc);
    // Colour channels hold 0 to 1 and direction components -1 to 1, so 0.75 becomes 0.5.
    float x = c.r * 2.f - 1.f, y = c.g * 2.f - 1.f;
    const float z = c.b * 2.f - 1.f;
    // The swap comes before the flips, so flipping red negates the component that ends up in x,
    // whichever channel it came from.
    if (pblock->GetInt(kSwapRG)) {
        std::swap(x, y);
    }
    if (pblock->GetInt(kFlipRed)) {
        x = -x;
    }
    if (pblock->GetInt(kFlipGreen)) {
        y = -y;
    }
    Point3 n;
    if (pblock->GetInt(kMethod) == 0) {
        // Tangent space: u tangent, v bitangent, the surface normal.
        const Point3 tu = Normalize(mp.dPdu), tv = Normalize(mp.dPdv);
        n = tu * x + tv * y + mp.normal * z;
    } else {
        // The other methods take the decoded vector as it is, without turning it into the
        // surface's own frame.
        n = Point3(x, y, z);
    }
    // A vector of zero length has no direction and cannot be normalized, so it counts as no
    // change.
    if (n.Length() <= 0.f) {
        return Point3(0.f, 0.f, 0.f);
    }
    // Subtracting the surface normal makes a flat map colour give zero, and the multiplier then
    // scales only the deviation.
    return (Normalize(n) - mp.normal) * pblock->GetFloat(kNormalMult, mp.t);
}

AColor NormalBumpMap::EvalColor(ShadeContext& sc) { return colorAt(mapPoint(sc, GetMapChannel()), &sc); }
Point3 NormalBumpMap::EvalNormalPerturb(ShadeContext& sc) { return perturbAt(mapPoint(sc, GetMapChannel(), true), &sc); }

// Bitmap texture.

namespace {

// "Bitmaptexture "Wood" of material "Floor"": the map by its name and the materials that use it
// (through their parameter blocks and the maps above it), so that a problem of the map says where it is.
std::wstring mapAndUsers(MtlBase* map) {
    std::wstring text = L"Bitmaptexture";
    if (!map->GetName().empty()) {
        text += L" \"" + std::wstring(map->GetName().data()) + L"\"";
    }
    std::vector<std::wstring> materials;
    // The seen list stops the walk from visiting a user twice, whether it is reached by several
    // paths or by a loop in the references.
    std::vector<ReferenceMaker*> seen {map}, todo {map};
    while (!todo.empty()) {
        auto* target = dynamic_cast<ReferenceTarget*>(todo.back());
        todo.pop_back();
        // Only reference targets can have dependents to follow; other users end their branch here.
        if (!target) continue;
        for (ReferenceMaker* user : target->dependents()) {
            if (std::find(seen.begin(), seen.end(), user) != seen.end()) continue;
            seen.push_back(user);
            auto* mtl = dynamic_cast<MtlBase*>(user);
            if (mtl && mtl->SuperClassID() == MATERIAL_CLASS_ID) {
                // The walk stops at a material, so a material holding this one as a sub-material
                // is not listed through it.
                materials.push_back(L"\"" + std::wstring(mtl->GetName().data()) + L"\"");
            } else {
                todo.push_back(user); // a parameter block or a map between
            }
        }
    }
    // Dependents come in no meaningful order; sorting keeps the message the same from run to run.
    std::sort(materials.begin(), materials.end());
    for (size_t i = 0; i < materials.size(); ++i) {
        text += (i == 0 ? (materials.size() == 1 ? L" of material " : L" of materials ") : L", ") + materials[i];
    }
    return text;
}

} // namespace

BitmapTexture::BitmapTexture() : NativeMtlBase<Texmap>(bitmapDesc()) { giveCoords(pblock, kBmCoords); }

UVGen* BitmapTexture::GetTheUVGen() { return dynamic_cast<UVGen*>(pblock->GetReferenceTarget(kBmCoords)); }

// Returns nonzero when the map is usable, and an empty file name counts as usable. Update and the
// viewport preview may call it often, as the file is read again only after the name has changed.
int BitmapTexture::LoadMapFiles(TimeValue) {
    const MCHAR* name = pblock->GetStr(kFileName);
    const std::wstring file = name ? name : L"";
    // A recorded error counts as settled, so a missing file is neither retried nor logged again on
    // every update.
    if (file == loadedName_ && (width_ > 0 || file.empty() || !loadError_.empty())) {
        return width_ > 0 || file.empty(); // loaded, or failed already (reported once)
    }
    loadedName_ = file;
    // The old image is dropped before loading, so after a failure the map is empty and does not go
    // on showing the previous file.
    pixels_.clear();
    width_ = height_ = 0;
    loadError_.clear();
    if (file.empty()) {
        return 1;
    }
    // Loading goes into local variables, so a failed read cannot leave pixels and size out of
    // step.
    std::vector<AColor> px;
    int w = 0, h = 0;
    std::wstring error;
    if (!loadImageFile(file, px, w, h, error)) {
        loadError_ = error;
        log(LogLevel::Error, mapAndUsers(this) + L": " + error);
        return 0;
    }
    pixels_ = std::move(px);
    width_ = w;
    height_ = h;
    return 1;
}

void BitmapTexture::Update(TimeValue t, Interval& valid) {
    LoadMapFiles(t);
    valid &= pblock->GetValidity(t);
}

// Positions outside the image take the nearest edge texel. An image must be loaded: with a width
// of 0 the clamped index would be negative.
AColor BitmapTexture::texel(int x, int y) const {
    x = x < 0 ? 0 : x >= width_ ? width_ - 1 : x;
    y = y < 0 ? 0 : y >= height_ ? height_ - 1 : y;
    return pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
}

AColor BitmapTexture::lookup(float u, float v, bool filter) const {
    // v = 0 is the bottom row of the image.
    const float fx = u * static_cast<float>(width_) - (filter ? 0.5f : 0.f);
    const float fy = (1.f - v) * static_cast<float>(height_) - (filter ? 0.5f : 0.f);
    if (!filter) {
        return texel(static_cast<int>(std::floor(fx)), static_cast<int>(std::floor(fy)));
    }
    const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
    const float ax = fx - static_cast<float>(x0), ay = fy - static_cast<float>(y0);
    // Two blends along x on neighbouring rows, then one along y between them. At the border the
    // extra neighbour is clamped by texel.
    const AColor a = texel(x0, y0) * (1.f - ax) + texel(x0 + 1, y0) * ax;
    const AColor b = texel(x0, y0 + 1) * (1.f - ax) + texel(x0 + 1, y0 + 1) * ax;
    return a * (1.f - ay) + b * ay;
}

AColor BitmapTexture::colorAt(const MapPoint& mp, ShadeContext* sc) {
    // The image is loaded by Update or LoadMapFiles before rendering, never while sampling.
    if (width_ <= 0) {
        return AColor(0.f, 0.f, 0.f, 0.f);
    }
    auto* uvgen = dynamic_cast<StandardUVGen*>(GetTheUVGen());
    Point2 uv(mp.uvw.x, mp.uvw.y);
    if (uvgen && !uvgen->pointUV(mp, sc, uv)) {
        return AColor(0.f, 0.f, 0.f, 0.f);
    }
    // Filtering mode 2 takes the nearest texel; the other modes blend four.
    AColor c = lookup(uv.x, uv.y, pblock->GetInt(kFiltering) != 2);
    const float k = pblock->GetFloat(kOutputAmount, mp.t);
    // The output amount scales colour only, so brightening a map does not change its coverage.
    c.r *= k;
    c.g *= k;
    c.b *= k;
    // This source setting ignores the image's alpha and makes the covered area opaque. Points off
    // the texture have already returned transparent above.
    if (pblock->GetInt(kAlphaSource) == 2) {
        c.a = 1.f;
    }
    return c;
}

AColor BitmapTexture::EvalColor(ShadeContext& sc) { return colorAt(mapPoint(sc, GetMapChannel()), &sc); }

Point3 BitmapTexture::EvalNormalPerturb(ShadeContext& sc) {
    // Gradient of the intensity along the surface's u and v directions.
    MapPoint mp = mapPoint(sc, GetMapChannel(), true);
    // The step is one texel along the image's width. The fallback of 256 avoids dividing by zero
    // when no image is loaded; the samples are then all black and the gradient is zero.
    const float d = 1.f / static_cast<float>(width_ > 0 ? width_ : 256);
    // The shifted points go through colorAt, so the generator's tiling and rotation apply to them
    // as well.
    auto mono = [&](float du, float dv) {
        MapPoint q = mp;
        q.uvw.x += du;
        q.uvw.y += dv;
        const AColor c = colorAt(q, &sc);
        return (c.r + c.g + c.b) / 3.f;
    };
    const float c0 = mono(0.f, 0.f);
    // Forward differences: the intensity one step along u and one along v, minus that at the
    // point, over the step. A flat area gives zero.
    const float gu = (mono(d, 0.f) - c0) / d, gv = (mono(0.f, d) - c0) / d;
    // The signs are reversed so that the normal leans away from brighter, higher areas.
    return (mp.dPdu * -gu + mp.dPdv * -gv) * 0.01f;
}

BITMAPINFO* BitmapTexture::GetVPDisplayDIB(TimeValue t, TexHandleMaker& thmaker, Interval& valid, BOOL, int forceW, int forceH) {
    // A preview may be asked for before any Update, so the image is loaded here if needed. If
    // there is none, null is returned.
    LoadMapFiles(t);
    if (width_ <= 0) {
        return nullptr;
    }
    const int w = forceW > 0 ? forceW : thmaker.Size();
    const int h = forceH > 0 ? forceH : thmaker.Size();
    // The preview shows the bare image: lookup is called directly, so coordinates, output amount
    // and alpha source are not applied.
    return makeDib(w, h, [&](float u, float v) { return lookup(u, v, true); });
}

// Registration.

void registerMaterialClasses() {
    // Calling each function here builds its descriptor if that has not yet happened. The directory
    // keeps working with the same objects that the constructors use.
    for (NativeClassDesc* d : {&uvGenDesc(), &stdMatDesc(), &multiDesc(), &blendDesc(), &checkerDesc(), &bitmapDesc(), &normalBumpDesc()}) {
        classDirectory().add(d);
    }
}

} // namespace host
