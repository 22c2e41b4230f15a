#pragma once
// The renderer's area light "NuvelaLight": an emitting sphere, rectangle, disk or cylinder
// placed by its node, with an intensity in one of four units, a direct or blackbody colour, an
// optional IES distribution, target and include/exclude list. The renderer plug-in reads the
// block and the shape mesh and calls the two inline operations getEmission and loadIes, which
// both modules compile from this header; everything else is the utility module's.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "Interface.h"
#include "Light.h"
#include "Light/LightPb.h"
#include "MaxWin.h"
#include "PluginTemplate.h"
#include "Reporting.h"
#include "base/Exception.h"
#include "base/String.h"
#include "colors/ColorSpaces.h"
#include "colors/ColorTransform.h"
#include "math/Rgb.h"
#include "scene/lights/IesParser.h"
#include "win/FilePath.h"
#include "win/RegularFile.h"

class GraphicsWindow;

namespace Nuvela {

class Light;

namespace Abstract {

// The emitter shape of an area light: its mesh (rebuilt when the sizes it was made from
// change), its direction lines and its box in the light's local frame. Every shape emits
// towards its local -Z.
class LightType {
public:
    explicit LightType(Light& owner) : owner(owner) {}
    virtual ~LightType() = default;
    LightType(const LightType&) = delete;
    LightType& operator=(const LightType&) = delete;

    virtual Mesh& getMesh(TimeValue t) = 0;
    // Draws the direction lines in the window's current transform; answers their box.
    virtual Box3 drawDirectionLines(GraphicsWindow* gw, TimeValue t, float gizmoSize) = 0;
    virtual Box3 getLocalBox(TimeValue t) = 0;
    // The shape's interactive creation procedure, bound to this shape's light.
    virtual ::CreateMouseCallBack* getCreateMouseCallBack() = 0;

protected:
    Light& owner;
    Mesh mesh;
};

} // namespace Abstract

// Load result of an IES file.
enum IesStatus : int { IES_NO_FILE = 0, IES_MISSING = 1, IES_INVALID = 2, IES_LOADED = 3 };

// The asset identifier that names no file.
inline constexpr const wchar_t* EMPTY_ASSET_ID = L"{00000000-0000-0000-0000-000000000000}";

// IES files larger than this are refused before they are read.
inline constexpr std::uintmax_t MAX_IES_FILE_BYTES = std::uintmax_t(16) << 20;

struct LightTraits {
    using Class = Light;
    using Base = LightObject;
    static ClassDescCommon& descriptor();
};

class Light : public PluginTemplate<LightTraits> {
public:
    Light();
    ~Light() override;

    IParamBlock2* paramBlock() { return pblock; }

    // ---- Host light interface -------------------------------------------------------------
    using LightObject::GetIntensity;
    using LightObject::GetRGBColor;
    BOOL GetUseLight() override { return pblock && pblock->GetInt(LightPb::on) == 1; }
    // Whether the light is on at t (its switch can be keyed).
    bool isOn(TimeValue t, Interval& valid) {
        int v = 0;
        if (pblock) pblock->GetValue(LightPb::on, t, v, valid);
        return v == 1;
    }
    void SetUseLight(int onOff) override;
    void Enable(int enab) { SetUseLight(enab); }
    float GetIntensity(TimeValue t, Interval& valid) override;
    void SetIntensity(TimeValue t, float f) override;
    Point3 GetRGBColor(TimeValue t, Interval& valid) override;
    void SetRGBColor(TimeValue t, Point3& rgb) override;
    int EvalLightState(TimeValue t, Interval& valid, LightState* ls);
    int GetShadowMethod() { return 0; }
    float GetHotspot(TimeValue, Interval&) override { return 0.f; }
    float GetFallsize(TimeValue, Interval&) override { return 0.f; }
    // Operations that mean nothing for an area light: each throws the STOP exception.
    float GetAtten(TimeValue t, int which, Interval& valid) override;
    float GetTDist(TimeValue t, Interval& valid) override;
    BOOL GetUseAtten() override;
    void SetHotspot(TimeValue t, float f);
    void SetFallsize(TimeValue t, float f);
    void SetAtten(TimeValue t, int which, float f);
    void SetTDist(TimeValue t, float f);
    void SetConeDisplay(int s, int notify = TRUE);
    BOOL GetConeDisplay();
    void SetAspect(TimeValue t, float f);
    float GetAspect(TimeValue t, Interval& valid);
    void SetUseAtten(int s);
    void SetAttenDisplay(int s);
    BOOL GetAttenDisplay();
    void SetProjMap(Texmap* m);
    void UpdateTargDistance(TimeValue t, INode* inode);
    ReferenceTarget* ShallowCopy();

    // ---- Object interface -----------------------------------------------------------------
    void InitNodeName(MSTR& s) override { s = L"NuvelaLight"; }
    const MCHAR* GetObjectName() override { return L"NuvelaLight"; }
    Interval ObjectValidity(TimeValue t) override { return Validity(t); }
    int Display(TimeValue t, INode* node, ViewExp* vpt, int flags) override;
    int HitTest(TimeValue t, INode* node, int type, int crossing, int flags, void* p, ViewExp* vpt) override;
    CreateMouseCallBack* GetCreateMouseCallBack() override;
    void GetLocalBoundBox(TimeValue t, INode* node, ViewExp* vpt, Box3& box) override;
    void GetWorldBoundBox(TimeValue t, INode* node, ViewExp* vpt, Box3& box);
    BOOL PolygonCount(TimeValue t, int& numFaces, int& numVerts) override;

    // ---- Template operations --------------------------------------------------------------
    IOResult Load(ILoad* iload) override;
    void Reset() override;
    RefTargetHandle Clone(RemapDir& remap) override;
    // The IES file is an asset of the scene.
    void EnumAuxFiles(AssetEnumCallback& callback, DWORD flags) override;

    // ---- Own operations -------------------------------------------------------------------
    // A new shape object for the type (0 sphere, 1 rectangle, 2 disk, 3 cylinder); any other
    // value throws STOP and keeps the shape.
    void setLightType(int type);
    // Tells, once per light name and value, that the block holds a type that is no shape (a
    // damaged block): the light keeps a shape to draw, the renderer leaves it out.
    void reportBadType(int type, const Exception& why);
    // Back to the state a new light has outside its block.
    void resetDerivedState();
    // Creates (on) or removes the target node of every node that holds this light.
    void setTargeted(bool on);
    // Loads the IES file when a load is pending and no distribution is held, and sets the
    // rollout texts by the result.
    void applyIesLoad();
    // The gizmo: the IES web or the direction lines, then the line to the target.
    void drawGizmo(GraphicsWindow* gw, INode* node, TimeValue t);
    // The shape's edges and the gizmo, in the node's transform and the display colours.
    void displayShape(TimeValue t, INode* node, GraphicsWindow* gw);
    // True unless the sizes are degenerate for the current shape.
    bool sizeUsable(TimeValue t);

    // Emitted radiance at t. perArea is set when the caller must divide by the emitting area
    // in square metres (lumen and candela); an off light (its switch at time 0) is black and
    // leaves perArea alone.
    Rgb getEmission(TimeValue t, Interval& valid, bool& perArea) {
        if (!GetUseLight()) {
            return Rgb(0.f, 0.f, 0.f);
        }
        float power = 0.f;
        int mode = 0, units = 0;
        pblock->GetValue(LightPb::intensity, t, power, valid);
        pblock->GetValue(LightPb::colorMode, t, mode, valid);
        pblock->GetValue(LightPb::intensityUnits, t, units, valid);
        Rgb colour;
        if (mode == 0) {
            Color c;
            pblock->GetValue(LightPb::color, t, c, valid);
            colour = Rgb(c.r, c.g, c.b);
        } else if (mode == 1) {
            float kelvin = 6500.f;
            pblock->GetValue(LightPb::blackbodyTemperature, t, kelvin, valid);
            const XYZ xyz = blackbodyColor(kelvin);
            const float in[4] = {xyz.X, xyz.Y, xyz.Z, 1.f};
            float out[3];
            for (int i = 0; i < 3; ++i) {
                out[i] = 0.f;
                for (int j = 0; j < 4; ++j) {
                    out[i] += XYZ2linRGBMatrix.m[i][j] * in[j];
                }
            }
            const float mean = (out[0] + out[1] + out[2]) / 3.f;
            colour = Rgb(out[0] / mean, out[1] / mean, out[2] / mean);
        } else {
            throw makeStopException("Light/Light", 124);
        }
        float factor = 1.f;
        switch (units) {
        case LightPb::UNITS_DEFAULT: factor = 1.f; perArea = false; break;
        case LightPb::UNITS_LUMEN: factor = 0.00046604668f; perArea = true; break;
        case LightPb::UNITS_CANDELA: factor = 0.0014641288f; perArea = true; break;
        case LightPb::UNITS_LUX: factor = 0.00046604668f; perArea = false; break;
        default: throw makeStopException("Light/Light", 146);
        }
        const float k = factor * power;
        return Rgb(colour.r * k, colour.g * k, colour.b * k);
    }

    // The stored IES file name resolved to a file: as stored when it exists, else beside the
    // current scene file.
    static std::filesystem::path resolveIesPath(const std::wstring& stored) {
        namespace fs = std::filesystem;
        const fs::path path = Win::pathFromWide(stored);
        std::error_code ec;
        if (fs::exists(path, ec) || path.is_absolute()) {
            return path;
        }
        if (Interface* ip = GetCOREInterface()) {
            const fs::path beside = Win::pathFromWide(ip->GetCurFilePath()).parent_path() / path;
            if (fs::exists(beside, ec)) {
                return beside;
            }
        }
        return path;
    }

    // The parser's header text (the lines before "TILT=", joined) with each line on a line of
    // its own, as the file has them; the parser's text as it is when the lines do not make it.
    static String iesHeaderLines(const std::string& file, const String& joined) {
        std::string lines, plain;
        for (std::size_t pos = 0; pos < file.size();) {
            const std::size_t eol = file.find('\n', pos);
            std::string line = file.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            if (line.compare(0, 5, "TILT=") == 0) {
                break;
            }
            lines += (pos == 0 ? "" : "\n") + line;
            plain += line;
            if (eol == std::string::npos) {
                break;
            }
            pos = eol + 1;
        }
        return String(plain.c_str()) == joined ? String(lines.c_str()) : joined;
    }

    // Reads the IES file of the block (at time 0). No name, or the empty asset id: status 0.
    // A file that does not exist or cannot be opened: status 1. A file that is not a regular
    // file, is larger than MAX_IES_FILE_BYTES or does not parse: status 2, message names the
    // file and what is wrong, and a message box shows it unless tell is false (the caller says
    // it then). Parsed: label is the resolved path, message the file's header text, status 3,
    // and the distribution is answered (the caller owns it).
    std::unique_ptr<DirectionDistributionImpl> loadIes(String& label, String& message, int& status, bool tell = true) {
        status = IES_NO_FILE;
        const MCHAR* stored = pblock ? pblock->GetStr(LightPb::iesFile, 0) : nullptr;
        if (!stored || !*stored || std::wstring(stored) == EMPTY_ASSET_ID) {
            return nullptr;
        }
        const std::filesystem::path path = resolveIesPath(stored);
        const std::wstring shown = Win::wideFromPath(path);
        // what follows the file's name, with its separator.
        auto refuse = [&](const std::wstring& what, const std::wstring& cause = {}) -> std::unique_ptr<DirectionDistributionImpl> {
            const std::wstring text = L"IES file \"" + shown + L"\"" + what;
            message = String(reportText(text, cause));
            if (tell) report({Severity::Error, {}, text, cause, L"Nuvela exception", MB_OK});
            status = IES_INVALID;
            return nullptr;
        };
        std::uint64_t size = 0;
        std::FILE* file = Win::fopenRegularFile(path.native(), nullptr, &size);
        if (!file) {
            if (errno == EINVAL || errno == EISDIR) {
                return refuse(L" is not a regular file");
            }
            status = IES_MISSING;
            return nullptr;
        }
        std::string text;
        if (size <= MAX_IES_FILE_BYTES) {
            text.resize(static_cast<std::size_t>(size));
            text.resize(std::fread(text.data(), 1, text.size(), file));
        }
        std::fclose(file);
        if (size > MAX_IES_FILE_BYTES) {
            return refuse(L" is too large (" + std::to_wstring(size) + L" bytes, at most " + std::to_wstring(MAX_IES_FILE_BYTES) + L")");
        }
        std::istringstream in(text);
        try {
            IesLight parsed = IesParser::parseIesLight(in);
            label = String(shown);
            message = iesHeaderLines(text, parsed.text);
            status = IES_LOADED;
            return std::move(parsed.distribution);
        } catch (const Exception& e) {
            return refuse(L": " + e.getMessage().toWide(), e.getReason().toWide());
        } catch (const std::exception& e) {
            return refuse(L" cannot be read", String(e.what()).toWide());
        }
    }

    // Box of the last gizmo drawing (empty before the first).
    Box3 gizmoBox;
    std::unique_ptr<Abstract::LightType> lightType;
    std::unique_ptr<DirectionDistributionImpl> iesDistribution;
    // Texts of the IES rollout: the static text and the file button.
    String iesMessage;
    String iesLabel;
    // Set: the next gizmo drawing tries to load the IES file.
    bool iesReloadPending = false;
    // The shape type the current shape object was made for.
    int lightTypeValue = -1;
};

// The area light's class descriptor.
ClassDescCommon& lightClassDesc();
// Registers the dialog templates of the light's rollouts for a module.
void registerLightDialogs(HINSTANCE module);

} // namespace Nuvela
