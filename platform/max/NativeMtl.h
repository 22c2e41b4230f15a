#pragma once
// The host's own materials and maps: standard material, multi/sub-object, blend, the standard
// coordinate generator, bitmap texture, checker and Normal Bump.
#include <memory>
#include <vector>

#include "NativeClass.h"

constexpr Class_ID STDUV_CLASS_ID(0x0000100, 0);
constexpr Class_ID DMTL_CLASS_ID(0x00000002, 0);
constexpr Class_ID MULTI_CLASS_ID(0x00000200, 0);
constexpr Class_ID BLEND_CLASS_ID(0x00000250, 0);
constexpr Class_ID CHECKER_CLASS_ID(0x00000200, 0);
constexpr Class_ID BMTEX_CLASS_ID(0x00000240, 0);
constexpr Class_ID GNORMAL_CLASS_ID(0x243E22C6, 0x63F6A014);

// The standard material's shading model, as the renderer reads it.
class Shader {
public:
    virtual ~Shader() = default;
    virtual float GetSpecularLevel(int mtlNum = 0, BOOL backFace = FALSE) = 0;
    virtual float GetGlossiness(int mtlNum = 0, BOOL backFace = FALSE) = 0;
    virtual Color GetDiffuseClr(int mtlNum = 0, BOOL backFace = FALSE) = 0;
    virtual Color GetSpecularClr(int mtlNum = 0, BOOL backFace = FALSE) = 0;
};

class StdMat2 : public Mtl {
public:
    // Map channel of a standard slot id (ID_DI...), -1 when the material has none.
    virtual int StdIDToChannel(int id) = 0;
    virtual Shader* GetShader() = 0;
    virtual BOOL GetTwoSided() = 0;
    virtual BOOL GetWire() = 0;
    virtual BOOL GetFaceted() = 0;
    virtual float GetOpacity(TimeValue t) = 0;
    virtual float GetTexmapAmt(int id, TimeValue t) = 0;
    virtual void SetTexmapAmt(int id, float amt, TimeValue t) = 0;
    virtual void EnableMap(int id, BOOL onoff) = 0;
    virtual BOOL MapEnabled(int id) = 0;
};

namespace host {

// Host maps evaluate at a map point; through a shade context, and from a parent map without one.
class HostMapEval {
public:
    virtual ~HostMapEval() = default;
    virtual AColor colorAt(const MapPoint& mp, ShadeContext* sc) = 0;
    virtual Point3 perturbAt(const MapPoint& mp, ShadeContext* sc) { return Point3(0.f, 0.f, 0.f); }
};
// A sub-map's colour: host maps at the point, others through the shade context (black without).
AColor evalMap(Texmap* m, const MapPoint& mp, ShadeContext* sc);

// Standard material block ids; map k of the ID_ slots has id kMapBase + k, its switch
// kMapOnBase + k, its amount kMapAmountBase + k.
enum StdMatParam : ParamID {
    kStdAmbient = 0, kStdDiffuse, kStdSpecular, kStdSpecularLevel, kStdGlossiness, kStdOpacity, kStdSelfIllumAmount,
    kStdSelfIllumColorOn, kStdSelfIllumColor, kStdTwoSided, kStdWire, kStdFaceted, kStdShaderType, kStdSoften,
    kMapBase = 100, kMapOnBase = 200, kMapAmountBase = 300,
};
enum UVGenParam : ParamID {
    kUOffset = 0, kVOffset, kUTiling, kVTiling, kUAngle, kVAngle, kWAngle, kBlur, kMapChannel, kUTile, kVTile, kUMirror, kVMirror,
    kMappingType, kMapping,
};
enum BlendParam : ParamID { kMixAmount = 0, kInteractive = 1, kUseCurve = 2, kLower = 3, kUpper = 4, kMap1 = 5, kMap2 = 6, kMask = 7,
                            kMap1On = 8, kMap2On = 9, kMaskOn = 10 };
enum MultiParam : ParamID { kMaterialList = 0, kMaterialIdList = 1, kNames = 2, kMapEnabled = 3 };
enum CheckerParam : ParamID { kCheckSoften = 0, kColor1 = 1, kColor2 = 2, kCheckMap1 = 3, kCheckMap2 = 4, kCheckMap1On = 5,
                              kCheckMap2On = 6, kCoords = 7 };
enum BitmapParam : ParamID { kFileName = 0, kBmCoords = 1, kFiltering = 2, kAlphaSource = 3, kOutputAmount = 4 };
enum NormalBumpParam : ParamID { kNormalMult = 0, kBumpMult = 1, kNormalMap = 2, kBumpMap = 3, kNormalOn = 4, kBumpOn = 5,
                                 kMethod = 6, kFlipRed = 7, kFlipGreen = 8, kSwapRG = 9 };

class StandardUVGen : public NativeObject<StdUVGen> {
public:
    StandardUVGen();
    AColor EvalUVMap(ShadeContext& sc, MapSampler* samp, BOOL filter = TRUE) override;
    float EvalUVMapMono(ShadeContext& sc, MapSampler* samp, BOOL filter = TRUE) override;
    void GetUV(ShadeContext& sc, Point2& UV, Point2& dUV) override;
    void GetBumpDP(ShadeContext& sc, Point3& dPdu, Point3& dPdv) override;
    void GetUVTransform(Matrix3& uvtrans) override;
    int GetTextureTiling() override;
    void SetTextureTiling(int t) override;
    int GetMapChannel() override;
    void SetMapChannel(int n) override;
    float GetUOffs(TimeValue t) override { return pblock->GetFloat(kUOffset, t); }
    float GetVOffs(TimeValue t) override { return pblock->GetFloat(kVOffset, t); }
    float GetUScl(TimeValue t) override { return pblock->GetFloat(kUTiling, t); }
    float GetVScl(TimeValue t) override { return pblock->GetFloat(kVTiling, t); }
    float GetAng(TimeValue t) override { return GetWAng(t); }
    float GetUAng(TimeValue t) override { return pblock->GetFloat(kUAngle, t); }
    float GetVAng(TimeValue t) override { return pblock->GetFloat(kVAngle, t); }
    float GetWAng(TimeValue t) override { return pblock->GetFloat(kWAngle, t); }
    float GetBlur(TimeValue t) override { return pblock->GetFloat(kBlur, t); }
    void SetUOffs(float f, TimeValue t) override { pblock->SetValue(kUOffset, t, f); }
    void SetVOffs(float f, TimeValue t) override { pblock->SetValue(kVOffset, t, f); }
    void SetUScl(float f, TimeValue t) override { pblock->SetValue(kUTiling, t, f); }
    void SetVScl(float f, TimeValue t) override { pblock->SetValue(kVTiling, t, f); }
    void SetAng(float f, TimeValue t) override { SetWAng(f, t); }
    void SetWAng(float f, TimeValue t) override { pblock->SetValue(kWAngle, t, f); }
    void SetBlur(float f, TimeValue t) override { pblock->SetValue(kBlur, t, f); }
    // The "Coordinates" rollout in the material editor.
    ParamDlg* CreateParamDlg(HWND hwMtlEdit, IMtlParams* imp) override;
    // An environment slot maps by the view direction, a texture slot by its map channel.
    void InitSlotType(int sType) override;
    // Texture coordinates after offset, tiling and rotation, then wrapped or mirrored into
    // [0, 1) per the tiling flags; false outside the image when an axis neither tiles nor mirrors.
    bool mapUV(const Point3& uvw, TimeValue t, Point2& uv);
    // Texture coordinates of the point (its channel's, or in environment mode the mapping of
    // the view direction sc gives), then offset, tiled and wrapped as mapUV.
    bool pointUV(const MapPoint& mp, ShadeContext* sc, Point2& uv);
};

// Gives the standard generator's descriptor its "Coordinates" rollout (dialog kCoordsDialog;
// each spinner's arrows are its edit's id + 1).
void addCoordinatesRollout(NativeClassDesc& cd);
enum CoordinatesControl : int {
    kCoordsDialog = 32240,
    kTextureRadio = 32241,
    kEnvironRadio = 32242,
    kMappingList = 32243,
    kChannelEdit = 32244,
    kUOffsetEdit = 32246,
    kVOffsetEdit = 32248,
    kUTilingEdit = 32250,
    kVTilingEdit = 32252,
    kUMirrorCheck = 32254,
    kVMirrorCheck = 32255,
    kUTileCheck = 32256,
    kVTileCheck = 32257,
    kUAngleEdit = 32258,
    kVAngleEdit = 32260,
    kWAngleEdit = 32262,
    kBlurEdit = 32264,
};


class StandardMaterial : public NativeMtlBase<StdMat2> {
public:
    StandardMaterial();
    Color GetAmbient(int mtlNum = 0, BOOL backFace = FALSE) override;
    Color GetDiffuse(int mtlNum = 0, BOOL backFace = FALSE) override;
    Color GetSpecular(int mtlNum = 0, BOOL backFace = FALSE) override;
    float GetShininess(int mtlNum = 0, BOOL backFace = FALSE) override;
    float GetShinStr(int mtlNum = 0, BOOL backFace = FALSE) override;
    float GetXParency(int mtlNum = 0, BOOL backFace = FALSE) override;
    float GetSelfIllum(int mtlNum = 0, BOOL backFace = FALSE) override;
    BOOL GetSelfIllumColorOn(int mtlNum = 0, BOOL backFace = FALSE) override;
    Color GetSelfIllumColor(int mtlNum = 0, BOOL backFace = FALSE) override;
    void SetAmbient(Color c, TimeValue t) override;
    void SetDiffuse(Color c, TimeValue t) override;
    void SetSpecular(Color c, TimeValue t) override;
    void SetShininess(float v, TimeValue t) override;
    ULONG LocalRequirements(int subMtlNum) override;
    void Update(TimeValue t, Interval& valid) override;
    Interval Validity(TimeValue t) override;
    void Reset() override;
    int StdIDToChannel(int id) override { return id >= 0 && id < NTEXMAPS ? id : -1; }
    Shader* GetShader() override { return shader_.get(); }
    BOOL GetTwoSided() override { return pblock->GetInt(kStdTwoSided); }
    BOOL GetWire() override { return pblock->GetInt(kStdWire); }
    BOOL GetFaceted() override { return pblock->GetInt(kStdFaceted); }
    float GetOpacity(TimeValue t) override { return pblock->GetFloat(kStdOpacity, t) / 100.f; }
    float GetTexmapAmt(int id, TimeValue t) override;
    void SetTexmapAmt(int id, float amt, TimeValue t) override;
    void EnableMap(int id, BOOL onoff) override;
    BOOL MapEnabled(int id) override;
    TimeValue now = 0; // time of the last Update (what the Get... queries read)

private:
    std::unique_ptr<Shader> shader_;
};

class MultiMaterial : public NativeMtlBase<Mtl> {
public:
    MultiMaterial();
    BOOL IsMultiMtl() override { return TRUE; }
    int NumSubMtls() override;
    Mtl* GetSubMtl(int i) override;
    void SetSubMtl(int i, Mtl* m) override;
    MSTR GetSubMtlSlotName(int i) override;
    // The sub-material a face with material id `id` uses (ids wrap around the list).
    Mtl* subMtlForID(int id);
};

class BlendMaterial : public NativeMtlBase<Mtl> {
public:
    BlendMaterial();
    int NumSubMtls() override { return 2; }
    Mtl* GetSubMtl(int i) override { return subMtlSlot(i); }
    void SetSubMtl(int i, Mtl* m) override { setSubMtlSlot(i, m); }
    MSTR GetSubMtlSlotName(int i) override { return i == 0 ? L"Material 1" : i == 1 ? L"Material 2" : L""; }
    Color GetDiffuse(int mtlNum = 0, BOOL backFace = FALSE) override;
};

class CheckerMap : public NativeMtlBase<Texmap>, public HostMapEval {
public:
    CheckerMap();
    UVGen* GetTheUVGen() override;
    AColor EvalColor(ShadeContext& sc) override;
    Point3 EvalNormalPerturb(ShadeContext& sc) override;
    AColor colorAt(const MapPoint& mp, ShadeContext* sc) override;
    bool IsLocalOutputMeaningful(ShadeContext&) override { return true; }
    ULONG LocalRequirements(int) override { return MTLREQ_UV; }
    BOOL SupportTexDisplay() override { return TRUE; }
    BITMAPINFO* GetVPDisplayDIB(TimeValue t, TexHandleMaker& thmaker, Interval& valid, BOOL mono = FALSE, int forceW = 0,
                               int forceH = 0) override;
};

class BitmapTexture : public NativeMtlBase<Texmap>, public HostMapEval {
public:
    BitmapTexture();
    UVGen* GetTheUVGen() override;
    AColor EvalColor(ShadeContext& sc) override;
    Point3 EvalNormalPerturb(ShadeContext& sc) override;
    AColor colorAt(const MapPoint& mp, ShadeContext* sc) override;
    bool IsLocalOutputMeaningful(ShadeContext&) override { return true; }
    ULONG LocalRequirements(int) override { return MTLREQ_UV; }
    void Update(TimeValue t, Interval& valid) override;
    // Loads the file named by the fileName parameter (PNG, JPEG or EXR); answers 0 and logs
    // the reason when it cannot.
    int LoadMapFiles(TimeValue t) override;
    BOOL SupportTexDisplay() override { return TRUE; }
    BITMAPINFO* GetVPDisplayDIB(TimeValue t, TexHandleMaker& thmaker, Interval& valid, BOOL mono = FALSE, int forceW = 0,
                               int forceH = 0) override;
    int imageWidth() const { return width_; }
    int imageHeight() const { return height_; }
    const std::wstring& loadError() const { return loadError_; }

private:
    AColor texel(int x, int y) const;
    AColor lookup(float u, float v, bool filter) const;
    std::vector<AColor> pixels_; // top row first, linear
    int width_ = 0, height_ = 0;
    std::wstring loadedName_;
    std::wstring loadError_;
};

class NormalBumpMap : public NativeMtlBase<Texmap>, public HostMapEval {
public:
    NormalBumpMap();
    AColor EvalColor(ShadeContext& sc) override;
    Point3 EvalNormalPerturb(ShadeContext& sc) override;
    AColor colorAt(const MapPoint& mp, ShadeContext* sc) override;
    Point3 perturbAt(const MapPoint& mp, ShadeContext* sc) override;
    ULONG LocalRequirements(int) override { return MTLREQ_BUMPUV; }
};

// Reads an image file into linear RGBA, top row first. PNG and JPEG are display-encoded and
// are linearised with the file-in gamma when the gamma settings are on; EXR is linear.
bool loadImageFile(const std::wstring& path, std::vector<AColor>& pixels, int& width, int& height, std::wstring& error);
// The whole file, read only when it is a regular file of at most `maxBytes` (a FIFO or device
// would block or never end); false with the reason in `error`.
bool readRegularFile(const std::string& path, std::vector<unsigned char>& bytes, std::wstring& error, size_t maxBytes);

} // namespace host
