#pragma once
// Materials and maps: the bases that material and map plug-ins derive from, texture
// coordinate generators, viewport texture handles and the gamma settings.
#include <functional>
#include <vector>

#include "Ref.h"

class BitArray;
class ShadeContext;
class ParamDlg;
class IMtlParams;
class Bitmap;
class UVGen;
class XYZGen;
class Mtl;
class Texmap;
namespace host {
class Window;
}
typedef host::Window* HWND;

// What a material or map needs of the renderer (LocalRequirements, Requirements).
constexpr ULONG MTLREQ_2SIDE = 1u << 0;
constexpr ULONG MTLREQ_WIRE = 1u << 1;
constexpr ULONG MTLREQ_WIRE_ABS = 1u << 2;
constexpr ULONG MTLREQ_TRANSP = 1u << 3;
constexpr ULONG MTLREQ_UV = 1u << 4;
constexpr ULONG MTLREQ_FACEMAP = 1u << 5;
constexpr ULONG MTLREQ_XYZ = 1u << 6;
constexpr ULONG MTLREQ_OXYZ = 1u << 7;
constexpr ULONG MTLREQ_BUMPUV = 1u << 8;
constexpr ULONG MTLREQ_BGCOL = 1u << 9;
constexpr ULONG MTLREQ_PHONG = 1u << 10;
constexpr ULONG MTLREQ_AUTOREFLECT = 1u << 11;
constexpr ULONG MTLREQ_AUTOMIRROR = 1u << 12;
constexpr ULONG MTLREQ_NOATMOS = 1u << 13;
constexpr ULONG MTLREQ_ADDITIVE_TRANSP = 1u << 14;
constexpr ULONG MTLREQ_VIEW_DEP = 1u << 15;
constexpr ULONG MTLREQ_UV2 = 1u << 16;
constexpr ULONG MTLREQ_BUMPUV2 = 1u << 17;
constexpr ULONG MTLREQ_PREPRO = 1u << 18;
constexpr ULONG MTLREQ_DONTMERGE_FRAGMENTS = 1u << 19;
constexpr ULONG MTLREQ_DISPLACEMAP = 1u << 20;
constexpr ULONG MTLREQ_SUPERSAMPLE = 1u << 21;
constexpr ULONG MTLREQ_WORLDCOORDS = 1u << 22;
constexpr ULONG MTLREQ_TRANSP_IN_VP = 1u << 23;
constexpr ULONG MTLREQ_FACETED = 1u << 24;
constexpr ULONG MTLREQ_NOEXPOSURE = 1u << 25;

// Material flags (SetMtlFlag).
constexpr ULONG MTL_IN_SCENE = 1u << 0;
constexpr ULONG MTL_TEX_DISPLAY_ENABLED = 1u << 1;
constexpr ULONG MTL_HW_TEX_ENABLED = 1u << 2;
constexpr ULONG MTL_SUB_DISPLAY_ENABLED = 1u << 3;

// Texture tiling flags (GetTextureTiling).
constexpr int U_WRAP = 1 << 0;
constexpr int V_WRAP = 1 << 1;
constexpr int U_MIRROR = 1 << 2;
constexpr int V_MIRROR = 1 << 3;

// Where a map's coordinates come from.
constexpr int UVWSRC_EXPLICIT = 0;
constexpr int UVWSRC_OBJXYZ = 1;
constexpr int UVWSRC_EXPLICIT2 = 2;
constexpr int UVWSRC_WORLDXYZ = 3;

// Standard map slots of a material (StdIDToChannel).
constexpr int ID_AM = 0;
constexpr int ID_DI = 1;
constexpr int ID_SP = 2;
constexpr int ID_SH = 3;
constexpr int ID_SS = 4;
constexpr int ID_SI = 5;
constexpr int ID_OP = 6;
constexpr int ID_FI = 7;
constexpr int ID_BU = 8;
constexpr int ID_RL = 9;
constexpr int ID_RR = 10;
constexpr int ID_DP = 11;
constexpr int NTEXMAPS = 12;

// Device-independent bitmaps for viewport textures.
struct BITMAPINFOHEADER {
    DWORD biSize = 40;
    LONG biWidth = 0;
    LONG biHeight = 0;
    WORD biPlanes = 1;
    WORD biBitCount = 32;
    DWORD biCompression = 0;
    DWORD biSizeImage = 0;
    LONG biXPelsPerMeter = 0;
    LONG biYPelsPerMeter = 0;
    DWORD biClrUsed = 0;
    DWORD biClrImportant = 0;
};
struct RGBQUAD {
    BYTE rgbBlue, rgbGreen, rgbRed, rgbReserved;
};
// A header followed by width x height pixels (bottom row first), allocated as one block.
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

class TexHandle {
public:
    virtual ~TexHandle() = default;
    virtual DWORD_PTR GetHandle() = 0;
    virtual void DeleteThis() = 0;
};

// Makes viewport texture handles out of bitmaps.
class TexHandleMaker {
public:
    virtual ~TexHandleMaker() = default;
    // Takes ownership of the DIB.
    virtual TexHandle* MakeHandle(BITMAPINFO* bminf) = 0;
    virtual TexHandle* CreateHandle(Bitmap* bm, int symflags = 0, int extraFlags = 0) { return nullptr; }
    // The bitmap's pixels as a DIB (bottom row first, 8 bits a channel); null without pixels.
    virtual BITMAPINFO* BitmapToDIB(Bitmap* bm, int symflags, int extraFlags, BOOL forceW = FALSE, int forceWidth = 0,
                                    int forceHeight = 0);
    virtual BOOL UseClosestPowerOf2() { return TRUE; }
    // Edge length of the textures the viewport wants.
    virtual int Size() = 0;
};

class MtlBase : public ReferenceTarget, public ISubMap {
public:
    MtlBase() = default;
    MtlBase(const MtlBase& o) : ReferenceTarget(o), ISubMap(), name_(o.name_), gbufID_(o.gbufID_), mtlFlags_(o.mtlFlags_) {}
    // Copies name, effects channel and flags (what Clone copies of the base).
    MtlBase& operator=(const MtlBase& o) {
        name_ = o.name_;
        gbufID_ = o.gbufID_;
        mtlFlags_ = o.mtlFlags_;
        return *this;
    }

    ReferenceTarget* GetRefTarget() override { return this; }
    MSTR& GetName() { return name_; }
    virtual MSTR GetFullName() { return name_; }
    void SetName(const MSTR& n) { name_ = n; }

    // Effects channel (G-buffer id).
    ULONG GetGBufID() const { return gbufID_; }
    void SetGBufID(ULONG id) { gbufID_ = id; }
    void SetMtlFlag(ULONG mask, BOOL on = TRUE) { mtlFlags_ = on ? (mtlFlags_ | mask) : (mtlFlags_ & ~mask); }
    void ClearMtlFlag(ULONG mask) { mtlFlags_ &= ~mask; }
    int TestMtlFlag(ULONG mask) const { return (mtlFlags_ & mask) != 0; }

    // Prepares the object for time t and narrows valid to how long that holds.
    virtual void Update(TimeValue t, Interval& valid) {}
    virtual void Reset() {}
    virtual Interval Validity(TimeValue t) { return FOREVER; }
    virtual ParamDlg* CreateParamDlg(HWND hwMtlEdit, IMtlParams* imp) { return nullptr; }
    // What this object alone needs; Requirements adds what its sub-maps need.
    virtual ULONG LocalRequirements(int subMtlNum) { return 0; }
    virtual ULONG Requirements(int subMtlNum);
    virtual void MappingsRequired(int subMtlNum, BitArray* mapreq, BitArray* bumpreq) {}
    // Viewport textures.
    virtual BOOL SupportTexDisplay() { return FALSE; }
    virtual void ActivateTexDisplay(BOOL onoff) { SetMtlFlag(MTL_TEX_DISPLAY_ENABLED, onoff); }
    virtual DWORD_PTR GetActiveTexHandle(TimeValue t, TexHandleMaker& thmaker) { return 0; }
    // Loads the files the object's maps need (bitmaps); answers 0 when one cannot be loaded.
    virtual int LoadMapFiles(TimeValue t) { return 1; }
    virtual BOOL IsMultiMtl() { return FALSE; }

    // Name, effects channel and flags.
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;

protected:
    MSTR name_;
    ULONG gbufID_ = 0;
    ULONG mtlFlags_ = 0;
};

class Mtl : public MtlBase {
public:
    SClass_ID SuperClassID() override { return MATERIAL_CLASS_ID; }
    virtual Color GetAmbient(int mtlNum = 0, BOOL backFace = FALSE) { return GetDiffuse(mtlNum, backFace); }
    virtual Color GetDiffuse(int mtlNum = 0, BOOL backFace = FALSE) { return Color(0.5f, 0.5f, 0.5f); }
    virtual Color GetSpecular(int mtlNum = 0, BOOL backFace = FALSE) { return Color(0.f, 0.f, 0.f); }
    virtual float GetShininess(int mtlNum = 0, BOOL backFace = FALSE) { return 0.f; }
    virtual float GetShinStr(int mtlNum = 0, BOOL backFace = FALSE) { return 0.f; }
    virtual float GetXParency(int mtlNum = 0, BOOL backFace = FALSE) { return 0.f; }
    virtual float GetSelfIllum(int mtlNum = 0, BOOL backFace = FALSE) { return 0.f; }
    virtual BOOL GetSelfIllumColorOn(int mtlNum = 0, BOOL backFace = FALSE) { return FALSE; }
    virtual Color GetSelfIllumColor(int mtlNum = 0, BOOL backFace = FALSE) { return Color(0.f, 0.f, 0.f); }
    virtual float WireSize(int mtlNum = 0, BOOL backFace = FALSE) { return 1.f; }
    virtual void SetAmbient(Color c, TimeValue t) {}
    virtual void SetDiffuse(Color c, TimeValue t) {}
    virtual void SetSpecular(Color c, TimeValue t) {}
    virtual void SetShininess(float v, TimeValue t) {}
    // Computes the shading point's colour into the context's output.
    virtual void Shade(ShadeContext& sc) {}
    virtual float EvalDisplacement(ShadeContext& sc) { return 0.f; }
    virtual Interval DisplacementValidity(TimeValue t) { return FOREVER; }

    virtual int NumSubMtls() { return 0; }
    virtual Mtl* GetSubMtl(int) { return nullptr; }
    virtual void SetSubMtl(int, Mtl*) {}
    virtual MSTR GetSubMtlSlotName(int) { return MSTR(); }
    virtual MSTR GetSubMtlTVName(int i) { return GetSubMtlSlotName(i); }
    virtual int VPDisplaySubMtl() { return -1; }
    virtual BOOL SupportsShaders() { return FALSE; }
    virtual BOOL SupportsRenderElements() { return FALSE; }
    ULONG Requirements(int subMtlNum) override;
};

class Texmap : public MtlBase {
public:
    SClass_ID SuperClassID() override { return TEXMAP_CLASS_ID; }
    // Colour, intensity and normal perturbation at a shading point.
    virtual AColor EvalColor(ShadeContext& sc) { return AColor(0.f, 0.f, 0.f, 0.f); }
    virtual float EvalMono(ShadeContext& sc);
    virtual Point3 EvalNormalPerturb(ShadeContext& sc) { return Point3(0.f, 0.f, 0.f); }
    virtual BOOL HandleOwnViewPerturb() { return FALSE; }
    // Texture coordinates: the generator, its channel, transform and tiling.
    virtual UVGen* GetTheUVGen() { return nullptr; }
    virtual XYZGen* GetTheXYZGen() { return nullptr; }
    virtual int GetMapChannel();
    virtual int GetUVWSource() { return UVWSRC_EXPLICIT; }
    virtual void GetUVTransform(Matrix3& uvtrans);
    virtual int GetTextureTiling();
    virtual void InitSlotType(int sType) { slotType_ = sType; }
    int GetSlotType() const { return slotType_; }
    virtual BITMAPINFO* GetVPDisplayDIB(TimeValue t, TexHandleMaker& thmaker, Interval& valid, BOOL mono = FALSE,
                                       int forceW = 0, int forceH = 0) {
        return nullptr;
    }
    virtual bool IsLocalOutputMeaningful(ShadeContext& sc) { return false; }
    // Whether this map or one below it gives output that depends on the shading point.
    virtual bool IsOutputMeaningful(ShadeContext& sc);
    ULONG Requirements(int subMtlNum) override;

private:
    int slotType_ = MAPSLOT_TEXTURE;
};

// Samples a map in texture space (the callback of UVGen::EvalUVMap).
class MapSampler {
public:
    virtual ~MapSampler() = default;
    virtual AColor Sample(ShadeContext& sc, float u, float v) = 0;
    virtual AColor SampleFilter(ShadeContext& sc, float u, float v, float du, float dv) { return Sample(sc, u, v); }
    virtual float SampleMono(ShadeContext& sc, float u, float v);
    virtual float SampleMonoFilter(ShadeContext& sc, float u, float v, float du, float dv) { return SampleMono(sc, u, v); }
};

// Texture coordinate generator of 2D maps.
class UVGen : public MtlBase {
public:
    SClass_ID SuperClassID() override { return UVGEN_CLASS_ID; }
    // The map sampled at the shading point's coordinates (filtered by the footprint).
    virtual AColor EvalUVMap(ShadeContext& sc, MapSampler* samp, BOOL filter = TRUE) = 0;
    virtual float EvalUVMapMono(ShadeContext& sc, MapSampler* samp, BOOL filter = TRUE) = 0;
    // Coordinates and footprint at the shading point.
    virtual void GetUV(ShadeContext& sc, Point2& UV, Point2& dUV) = 0;
    virtual Point2 EvalDeriv(ShadeContext& sc, MapSampler* samp, BOOL filter = TRUE) { return Point2(0.f, 0.f); }
    virtual void GetBumpDP(ShadeContext& sc, Point3& dPdu, Point3& dPdv) = 0;
    virtual void GetUVTransform(Matrix3& uvtrans) = 0;
    virtual int GetTextureTiling() = 0;
    virtual void SetTextureTiling(int t) = 0;
    virtual int GetUVWSource() { return UVWSRC_EXPLICIT; }
    virtual int GetMapChannel() = 0;
    virtual void SetMapChannel(int n) = 0;
    virtual int SymFlags() { return GetTextureTiling(); }
    // The kind of slot the owning map sits in (MAPSLOT_TEXTURE or MAPSLOT_ENVIRON).
    virtual void InitSlotType(int sType) {}
};

// The standard generator's parameters (offset, tiling, angles, channel, wrap and mirror).
class StdUVGen : public UVGen {
public:
    virtual float GetUOffs(TimeValue t) = 0;
    virtual float GetVOffs(TimeValue t) = 0;
    virtual float GetUScl(TimeValue t) = 0;
    virtual float GetVScl(TimeValue t) = 0;
    virtual float GetAng(TimeValue t) = 0;
    virtual float GetUAng(TimeValue t) = 0;
    virtual float GetVAng(TimeValue t) = 0;
    virtual float GetWAng(TimeValue t) = 0;
    virtual float GetBlur(TimeValue t) = 0;
    virtual void SetUOffs(float f, TimeValue t) = 0;
    virtual void SetVOffs(float f, TimeValue t) = 0;
    virtual void SetUScl(float f, TimeValue t) = 0;
    virtual void SetVScl(float f, TimeValue t) = 0;
    virtual void SetAng(float f, TimeValue t) = 0;
    virtual void SetWAng(float f, TimeValue t) = 0;
    virtual void SetBlur(float f, TimeValue t) = 0;
};

// A new standard generator (channel 1, no offset, tiling 1, wrapping).
StdUVGen* GetNewDefaultUVGen();

// Display and file gamma.
class GammaMgr {
public:
    BOOL enable = TRUE;
    float dispGamma = 2.2f;
    float fileInGamma = 2.2f;
    float fileOutGamma = 2.2f;
    BOOL IsEnabled() const { return enable; }
    void Enable(BOOL on) { enable = on; }
    float GetDisplayGamma() const { return dispGamma; }
    void SetDisplayGamma(float g) { dispGamma = g; }
    float GetFileInGamma() const { return fileInGamma; }
    void SetFileInGamma(float g) { fileInGamma = g; }
    float GetFileOutGamma() const { return fileOutGamma; }
    void SetFileOutGamma(float g) { fileOutGamma = g; }
    // A display value for a linear one, through the display gamma when enabled.
    float DisplayGammaCorrect(float v) const;
};
extern GammaMgr gammaMgr;

namespace host {

// What the host's own maps read of a shading point: coordinates of the map's channel with
// their footprint, the point's surface derivatives and normal, the time.
struct MapPoint {
    Point3 uvw {0.f, 0.f, 0.f};
    Point3 duvw {0.f, 0.f, 0.f};
    Point3 dPdu {1.f, 0.f, 0.f};
    Point3 dPdv {0.f, 1.f, 0.f};
    Point3 p {0.f, 0.f, 0.f};
    Point3 normal {0.f, 0.f, 1.f};
    TimeValue t = 0;
    bool inMtlEditor = false;
};

// The point as a shade context gives it for map channel `channel`; the surface derivatives
// only for a bump evaluation (bumpBasis), which is the only one that reads them.
MapPoint mapPoint(ShadeContext& sc, int channel, bool bumpBasis = false);

// Environment mappings of a world direction (Z up) to map coordinates (u, v, 0):
// spherical is the lat-long (equirectangular) panorama: u = 0.5 looks along +Y, u grows
// towards +X and wraps at -Y, v = 1 is straight up and v = 0 straight down; cylindrical has
// the same u and v = 0.5 + z / (2 r) with r the horizontal length; shrink-wrap puts straight
// up at the image's centre and straight down at its edge.
enum class EnvMapping { Spherical = 0, Cylindrical = 1, ShrinkWrap = 2, Screen = 3 };
Point3 environmentUVW(EnvMapping mapping, const Point3& direction);

// A viewport DIB of w x h pixels filled by f(u, v) with u, v in [0, 1); caller owns it (free()).
BITMAPINFO* makeDib(int w, int h, const std::function<AColor(float, float)>& f);

// A texture handle maker that keeps the DIBs it was given (for tests and headless runs).
class RecordingTexHandleMaker : public TexHandleMaker {
public:
    explicit RecordingTexHandleMaker(int size = 64) : size_(size) {}
    TexHandle* MakeHandle(BITMAPINFO* bminf) override;
    int Size() override { return size_; }
    int made = 0;

private:
    int size_;
};

} // namespace host
