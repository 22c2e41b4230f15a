#pragma once
// Bitmaps: images that renderers write into, their descriptions, the bitmap manager that
// creates them and writes them to files (PNG, EXR), and the frame windows they are shown in
// (recorded, since the host has no screen).
#include <memory>
#include <string>
#include <vector>

#include "MaxTypes.h"

struct RECT;
namespace host {
class Window;
}
typedef host::Window* HWND;

// Pixel types.
struct BMM_Color_fl {
    float r = 0, g = 0, b = 0, a = 0;
    BMM_Color_fl() = default;
    constexpr BMM_Color_fl(float r_, float g_, float b_, float a_) : r(r_), g(g_), b(b_), a(a_) {}
    BMM_Color_fl(const AColor& c) : r(c.r), g(c.g), b(c.b), a(c.a) {}
    operator AColor() const { return {r, g, b, a}; }
};
struct BMM_Color_64 {
    WORD r = 0, g = 0, b = 0, a = 0;
};
struct BMM_Color_32 {
    BYTE r = 0, g = 0, b = 0, a = 0;
};

// Bitmap types.
constexpr int BMM_NO_TYPE = 0;
constexpr int BMM_TRUE_24 = 5;
constexpr int BMM_TRUE_32 = 6;
constexpr int BMM_TRUE_64 = 7;
constexpr int BMM_FLOAT_RGBA_32 = 17;

// BitmapInfo flags.
constexpr DWORD MAP_HAS_ALPHA = 1 << 1;

// Results of bitmap operations.
typedef int BMMRES;
constexpr BMMRES BMMRES_SUCCESS = 0;
constexpr BMMRES BMMRES_ERRORTAKENCARE = 1;
constexpr BMMRES BMMRES_FILENOTFOUND = 2;
constexpr BMMRES BMMRES_IOERROR = 6;
constexpr BMMRES BMMRES_INVALIDFORMAT = 7;
constexpr BMMRES BMMRES_NOTOPEN = 8;
constexpr BMMRES BMMRES_BADSIZE = 9;

// Frame argument of Write for a single image.
constexpr int BMM_SINGLEFRAME = -2000000;
constexpr int BMM_CLOSE_COMPLETE = 0;
constexpr int BMM_CLOSE_ABANDON = 1;

// Directory indices of BitmapManager::GetDir.
constexpr int APP_PLUGCFG_DIR = 9;

class BitmapInfo {
public:
    BitmapInfo() = default;
    explicit BitmapInfo(const MCHAR* name) : name_(name ? name : L"") {}
    int Type() const { return type_; }
    void SetType(int t) { type_ = t; }
    int Width() const { return width_; }
    void SetWidth(int w) { width_ = w; }
    int Height() const { return height_; }
    void SetHeight(int h) { height_ = h; }
    float Aspect() const { return aspect_; }
    void SetAspect(float a) { aspect_ = a; }
    // Gamma of the values as stored in a file: PNG output raises linear values to 1 / gamma.
    float Gamma() const { return gamma_; }
    void SetGamma(float g) { gamma_ = g; }
    DWORD Flags() const { return flags_; }
    void SetFlags(DWORD f) { flags_ |= f; }
    void ResetFlags(DWORD f) { flags_ &= ~f; }
    const MCHAR* Name() const { return name_.c_str(); }
    void SetName(const MCHAR* n) { name_ = n ? n : L""; }
    int CurrentFrame() const { return frame_; }
    void SetCurrentFrame(int f) { frame_ = f; }

private:
    int type_ = BMM_TRUE_32;
    int width_ = 640, height_ = 480;
    float aspect_ = 1.f, gamma_ = 1.f;
    DWORD flags_ = 0;
    std::wstring name_;
    int frame_ = 0;
};

// The pixel store of a bitmap (present when the bitmap has a size).
class BitmapStorage {
public:
    virtual ~BitmapStorage() = default;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual int Type() const = 0;
};

class Bitmap;
namespace host {
// A new bitmap with the size, type, gamma, alpha and pixels of source (no window, no outputs).
Bitmap* copyBitmap(const Bitmap& source);
} // namespace host

class Bitmap {
public:
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;
    virtual ~Bitmap();

    int Width() const { return width_; }
    int Height() const { return height_; }
    int Type() const { return type_; }
    float Aspect() const { return aspect_; }
    float Gamma() const { return gamma_; }
    BOOL HasAlpha() const { return hasAlpha_; }
    BitmapStorage* Storage() { return width_ > 0 && height_ > 0 ? storage_.get() : nullptr; }

    // Rows of n pixels from (x, y); answer 1 when all fit, 0 otherwise (nothing is written).
    // 32-bit bitmaps keep 8 bits a channel: floats are clamped and rounded.
    int PutPixels(int x, int y, int n, const BMM_Color_fl* px);
    int GetPixels(int x, int y, int n, BMM_Color_fl* px) const;
    int PutPixels(int x, int y, int n, const BMM_Color_64* px);
    int GetPixels(int x, int y, int n, BMM_Color_64* px) const;
    void Fill(const BMM_Color_fl& c);

    // Frame window of the bitmap: recorded (title, position code, autonomous, save button).
    int Display(const MCHAR* title = nullptr, int position = 5, BOOL autonomous = FALSE, BOOL saveButton = TRUE,
                void* cropCallback = nullptr, Bitmap* cloneMyVfb = nullptr);
    int UnDisplay();
    void RefreshWindow(RECT* rect = nullptr);
    bool IsDisplayed() const { return displayed_; }
    struct WindowRecord {
        std::wstring title;
        int position = 0;
        bool autonomous = false, saveButton = false;
        int displays = 0, undisplays = 0, refreshes = 0;
    };
    const WindowRecord& windowRecord() const { return window_; }

    // Output: OpenOutput takes the file name, type and gamma of bi; Write writes the pixels
    // (PNG 8 bits a channel, EXR 32-bit float) atomically; Close ends the output. EXR keeps
    // the bitmap's alpha; PNG has alpha only when bi asks for it (MAP_HAS_ALPHA).
    BMMRES OpenOutput(BitmapInfo* bi);
    BMMRES Write(BitmapInfo* bi, int frame = BMM_SINGLEFRAME);
    BMMRES Close(BitmapInfo* bi, int flag = BMM_CLOSE_COMPLETE);
    // Message of the last failed output operation.
    const std::wstring& outputError() const { return outputError_; }

    void DeleteThis() { delete this; }

private:
    friend class BitmapManager;
    friend Bitmap* host::copyBitmap(const Bitmap& source);
    explicit Bitmap(const BitmapInfo& bi);
    struct Output {
        std::wstring name;
        float gamma;
        bool alpha;
    };
    int width_, height_, type_;
    float aspect_, gamma_;
    BOOL hasAlpha_;
    std::vector<float> pixels_; // RGBA
    std::unique_ptr<BitmapStorage> storage_;
    bool displayed_ = false;
    WindowRecord window_;
    std::vector<Output> outputs_;
    std::wstring outputError_;
};

// A bitmap parameter value: its description and, once loaded, the bitmap.
class PBBitmap {
public:
    PBBitmap() = default;
    explicit PBBitmap(const BitmapInfo& info) : bi(info) {}
    ~PBBitmap() {
        if (bm) {
            bm->DeleteThis();
        }
    }
    PBBitmap(const PBBitmap&) = delete;
    PBBitmap& operator=(const PBBitmap&) = delete;
    BitmapInfo bi;
    Bitmap* bm = nullptr;
};

class BitmapManager {
public:
    // A new bitmap of the description's size and type; null for a size below 1 or above
    // 65536 a side, or an unsupported type.
    Bitmap* Create(BitmapInfo* bi);
    // The image-output file dialog (through the host's dialogs); false when cancelled. A chosen
    // file gets the automatic output gamma: the file output gamma with gamma correction on, else 1.
    BOOL SelectFileOutput(BitmapInfo* bi, HWND owner, const MCHAR* title = nullptr);
    // Directory 9 is the plug-in configuration folder (created on first use): the folder
    // set with host::setPlugCfgDir, else $NUVELA_MAX_PLUGCFG, else ~/.config/nuvela/max/plugcfg.
    const MCHAR* GetDir(int which);
};

extern BitmapManager* TheManager;

namespace host {
void setPlugCfgDir(const std::wstring& dir);
// Whether a file name ends in an extension the bitmap output writes (.png, .exr).
bool isBitmapOutputName(const std::wstring& name);
// The bitmaps whose frame windows are open (Display without a later UnDisplay), oldest first.
// Deleting a bitmap closes its window.
std::vector<Bitmap*> displayedBitmaps();
} // namespace host
