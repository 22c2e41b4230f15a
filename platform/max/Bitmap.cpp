/*
 * Keeps each image as an array of four floats per pixel and turns it into PNG, JPEG or EXR bytes
 * in memory before anything reaches the disk. An output has to be opened before it is written:
 * OpenOutput records the name, gamma and alpha choice, Write finds that record by name, encodes by
 * extension and passes the bytes to host::writeFileAtomically, and Close drops the record. Pixels
 * are rounded to 8 bits when they are stored, depending on the bitmap type, while gamma is applied
 * only during encoding. The list of displayed bitmaps and the plug-in configuration folder are
 * shared by the whole process, each behind its own mutex.
 */
#include "Bitmap.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfOutputFile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "ChunkIO.h"
#include "MaxWin.h"
#include "Mtl.h"
#include "win/CodePage.h"
#include "win/FilePath.h"
#include "win/HostUi.h"

namespace {

// With this limit a row index such as x * 4 + c stays below 262144 and fits an int. The product of
// two full sides, 65536 * 65536, does not, so pixel counts and row offsets are computed in size_t.
constexpr int kMaxSide = 65536;

// Forwards to the bitmap that owns it through storage_, so the reference cannot outlive its
// target. Bitmap is not copyable, which keeps the reference pointing at the right object.
class PixelStorage final : public BitmapStorage {
public:
    explicit PixelStorage(const Bitmap& b) : b_(b) {}
    int Width() const override { return b_.Width(); }
    int Height() const override { return b_.Height(); }
    int Type() const override { return b_.Type(); }

private:
    const Bitmap& b_;
};

// Rounds to the nearest of 256 levels but stays a float: 0.5 becomes 128 / 255, about 0.502. The
// negated comparison also catches NaN, which would pass a plain v <= 0 test.
float quantize8(float v) {
    if (!(v > 0.f)) {
        return 0.f;
    }
    return std::round(std::min(v, 1.f) * 255.f) / 255.f;
}

uint8_t toByte(float v, float invGamma) {
    if (!(v > 0.f)) {
        return 0;
    }
    v = std::min(v, 1.f);
    if (invGamma != 1.f) {
        v = std::pow(v, invGamma);
    }
    return static_cast<uint8_t>(std::lround(v * 255.f));
}

std::wstring lowerExtension(const std::wstring& name) {
    const size_t dot = name.find_last_of(L'.');
    const size_t slash = name.find_last_of(L'/');
    // A dot before the last slash belongs to a folder: "out.v2/frame" has no extension, while
    // "out.v2/frame.PNG" gives ".png".
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) {
        return L"";
    }
    std::wstring ext = name.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    return ext;
}

// The io pointer is the output vector that encodePng registers with png_set_write_fn; libpng calls
// this repeatedly and each block is appended.
void pngWrite(png_structp png, png_bytep data, png_size_t size) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}
void pngFlush(png_structp) {}
// libpng requires that an error handler does not return, so this jumps back to the setjmp in
// encodePng. The message is dropped, and the caller learns only that encoding failed.
void pngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarning(png_structp, png_const_charp) {}

bool encodePng(int w, int h, bool alpha, const std::vector<float>& px, float gamma, std::vector<uint8_t>& out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (!png) {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    const int channels = alpha ? 4 : 3;
    // Allocated before setjmp, so that a jump out of libpng does not skip the construction or
    // destruction of the vector.
    std::vector<uint8_t> row(static_cast<size_t>(w) * static_cast<size_t>(channels));
    // A null info short-circuits into the cleanup before a jump target is set. Later libpng errors
    // arrive here a second time through longjmp, with png and info unchanged since the first pass.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_set_write_fn(png, &out, pngWrite, pngFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // A gamma of zero or below means no correction, which also avoids the division by zero.
    const float invGamma = gamma > 0.f ? 1.f / gamma : 1.f;
    for (int y = 0; y < h; ++y) {
        const float* src = px.data() + static_cast<size_t>(y) * static_cast<size_t>(w) * 4;
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < 3; ++c) {
                row[static_cast<size_t>(x * channels + c)] = toByte(src[x * 4 + c], invGamma);
            }
            if (alpha) {
                // Alpha is coverage and not a colour, so it is scaled linearly whatever the output
                // gamma.
                row[static_cast<size_t>(x * channels + 3)] = toByte(src[x * 4 + 3], 1.f);
            }
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// mgr has to stay the first member: libjpeg hands back only a pointer to it, and jpegWriteFail
// casts that pointer to the whole structure.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg expects error_exit not to return. The text is formatted into the structure first,
// because encodeJpeg reads it after the jump.
void jpegWriteFail(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Baseline JPEG of the colour channels (JPEG has no alpha), quality 90, gamma as for PNG.
bool encodeJpeg(int w, int h, const std::vector<float>& px, float gamma, std::vector<uint8_t>& out, std::wstring& error) {
    jpeg_compress_struct cinfo {};
    JpegError jerr {};
    // jpeg_std_error fills in every handler, so error_exit can be replaced only after it. Both
    // must precede jpeg_create_compress, which can already report an error.
    cinfo.err = jpeg_std_error(&jerr.mgr);
    jerr.mgr.error_exit = jpegWriteFail;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
    if (setjmp(jerr.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
        error = Nuvela::Win::multiByteToWide(jerr.message, std::strlen(jerr.message));
        return false;
    }
    jpeg_create_compress(&cinfo);
    // Given a null buffer, libjpeg allocates the memory itself with malloc, which is why it is
    // released with free and not delete.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(w);
    cinfo.image_height = static_cast<JDIMENSION>(h);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so the input description comes first. Quality comes
    // after, since the defaults would overwrite it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    const float invGamma = gamma > 0.f ? 1.f / gamma : 1.f;
    // jpeg_write_scanlines advances next_scanline, which therefore serves as both the loop counter
    // and the source row.
    while (cinfo.next_scanline < cinfo.image_height) {
        const float* src = px.data() + static_cast<size_t>(cinfo.next_scanline) * static_cast<size_t>(w) * 4;
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < 3; ++c) {
                row[static_cast<size_t>(x * 3 + c)] = toByte(src[x * 4 + c], invGamma);
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    // Finishing flushes the last compressed data and settles buffer and size, so the copy into out
    // has to wait until after it.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    out.assign(buffer, buffer + size);
    std::free(buffer);
    return true;
}

// An EXR output stream into memory, so that the file can be written atomically.
class MemoryStream final : public Imf::OStream {
public:
    MemoryStream() : Imf::OStream("memory") {}
    // Writes at the current position instead of appending, because the EXR library seeks back to
    // fill in its offset table. Writing 100 bytes at position 8 into 50 existing bytes grows the
    // vector to 108; a write inside the existing range overwrites and keeps the size.
    void write(const char c[], int n) override {
        const size_t end = static_cast<size_t>(pos_) + static_cast<size_t>(n);
        if (bytes.size() < end) {
            bytes.resize(end);
        }
        std::memcpy(bytes.data() + pos_, c, static_cast<size_t>(n));
        pos_ = end;
    }
    uint64_t tellp() override { return pos_; }
    void seekp(uint64_t pos) override { pos_ = pos; }
    std::vector<uint8_t> bytes;

private:
    uint64_t pos_ = 0;
};

// Stores the floats as they are, with no gamma or clamping, so values above 1 survive. Library
// exceptions become an error text and do not leave this function.
bool encodeExr(int w, int h, bool alpha, const std::vector<float>& px, std::vector<uint8_t>& out, std::wstring& error) {
    try {
        Imf::Header header(w, h);
        const char* names[4] = {"R", "G", "B", "A"};
        const int channels = alpha ? 4 : 3;
        for (int c = 0; c < channels; ++c) {
            header.channels().insert(names[c], Imf::Channel(Imf::FLOAT));
        }
        MemoryStream stream;
        {
            // The file writes its chunk offset table when it is destroyed: the bytes are
            // complete only after this scope.
            Imf::OutputFile file(stream, header);
            Imf::FrameBuffer fb;
            const size_t xStride = 4 * sizeof(float);
            const size_t yStride = xStride * static_cast<size_t>(w);
            for (int c = 0; c < channels; ++c) {
                // Each channel's slice starts at its own float of the first pixel and steps over
                // the other three: 16 bytes per pixel, so 10240 bytes per row at a width of 640.
                // The cast is needed because Slice takes a mutable pointer; writing only reads
                // through it.
                fb.insert(names[c], Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(const_cast<float*>(px.data() + c)), xStride, yStride));
            }
            file.setFrameBuffer(fb);
            file.writePixels(h);
        }
        out = std::move(stream.bytes);
        return true;
    } catch (const std::exception& e) {
        error = Nuvela::Win::multiByteToWide(e.what(), std::strlen(e.what()));
        return false;
    }
}

// Guards both strings below.
std::mutex gDirMutex;
std::wstring gPlugCfgDir;
// Backs the pointer that GetDir returns, so it has to outlive the call.
std::wstring gPlugCfgDirAnswer;

} // namespace

// Does not check the size or type; BitmapManager::Create does that before calling. The pixels
// start as zeros, which is transparent black.
Bitmap::Bitmap(const BitmapInfo& bi)
    : width_(bi.Width()), height_(bi.Height()), type_(bi.Type()), aspect_(bi.Aspect()), gamma_(bi.Gamma()),
      hasAlpha_((bi.Flags() & MAP_HAS_ALPHA) != 0),
      pixels_(static_cast<size_t>(bi.Width()) * static_cast<size_t>(bi.Height()) * 4, 0.f), storage_(std::make_unique<PixelStorage>(*this)) {}

namespace {
std::mutex gDisplayedMutex;
// Pointers that are not owned, in the order the windows were opened.
std::vector<Bitmap*> gDisplayed;

// A bitmap is listed at most once: displaying it again keeps its original place, and removing one
// that is not listed does nothing.
void setDisplayed(Bitmap* bitmap, bool on) {
    std::lock_guard<std::mutex> lock(gDisplayedMutex);
    const auto it = std::find(gDisplayed.begin(), gDisplayed.end(), bitmap);
    if (on && it == gDisplayed.end()) {
        gDisplayed.push_back(bitmap);
    } else if (!on && it != gDisplayed.end()) {
        gDisplayed.erase(it);
    }
}
} // namespace

// Takes the bitmap off the shared list, which would otherwise keep a dangling pointer.
Bitmap::~Bitmap() { setDisplayed(this, false); }

int Bitmap::PutPixels(int x, int y, int n, const BMM_Color_fl* px) {
    // Comparing n with width_ - x avoids the overflow that x + n could cause. At width 640 and x
    // 600, 40 pixels fit and 41 are refused as a whole.
    if (!px || n < 0 || x < 0 || y < 0 || y >= height_ || n > width_ - x) {
        return 0;
    }
    float* dst = pixels_.data() + (static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)) * 4;
    // The 24-bit and 32-bit types lose precision here, on storing, so GetPixels and the encoders
    // see the rounded values. The other types keep the floats as given, including those above 1.
    const bool eight = type_ != BMM_FLOAT_RGBA_32 && type_ != BMM_TRUE_64;
    for (int i = 0; i < n; ++i) {
        const BMM_Color_fl& c = px[i];
        if (eight) {
            dst[0] = quantize8(c.r);
            dst[1] = quantize8(c.g);
            dst[2] = quantize8(c.b);
            dst[3] = quantize8(c.a);
        } else {
            dst[0] = c.r;
            dst[1] = c.g;
            dst[2] = c.b;
            dst[3] = c.a;
        }
        dst += 4;
    }
    return 1;
}

int Bitmap::GetPixels(int x, int y, int n, BMM_Color_fl* px) const {
    if (!px || n < 0 || x < 0 || y < 0 || y >= height_ || n > width_ - x) {
        return 0;
    }
    const float* src = pixels_.data() + (static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)) * 4;
    for (int i = 0; i < n; ++i, src += 4) {
        px[i] = BMM_Color_fl(src[0], src[1], src[2], src[3]);
    }
    return 1;
}

int Bitmap::PutPixels(int x, int y, int n, const BMM_Color_64* px) {
    if (!px || n < 0) {
        return 0;
    }
    // Scales 0..65535 to 0..1 and leaves the position check and any 8-bit rounding to the float
    // overload.
    std::vector<BMM_Color_fl> row(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        row[static_cast<size_t>(i)] = BMM_Color_fl(px[i].r / 65535.f, px[i].g / 65535.f, px[i].b / 65535.f, px[i].a / 65535.f);
    }
    return PutPixels(x, y, n, row.data());
}

int Bitmap::GetPixels(int x, int y, int n, BMM_Color_64* px) const {
    if (!px || n < 0) {
        return 0;
    }
    std::vector<BMM_Color_fl> row(static_cast<size_t>(n));
    if (!GetPixels(x, y, n, row.data())) {
        return 0;
    }
    // NaN is replaced first because clamp would let it through and lround has no defined result
    // for it. 0.5 becomes 32768.
    auto to16 = [](float v) { return static_cast<WORD>(std::lround(std::clamp(std::isnan(v) ? 0.f : v, 0.f, 1.f) * 65535.f)); };
    for (int i = 0; i < n; ++i) {
        const BMM_Color_fl& c = row[static_cast<size_t>(i)];
        px[i] = BMM_Color_64 {to16(c.r), to16(c.g), to16(c.b), to16(c.a)};
    }
    return 1;
}

void Bitmap::Fill(const BMM_Color_fl& c) {
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            // Going through PutPixels gives the fill colour the same rounding as any other stored
            // pixel.
            PutPixels(x, y, 1, &c);
        }
    }
}

// Repeated calls replace the recorded title and options and raise the count, but the bitmap stays
// listed once. The callback and the bitmap to clone are ignored.
int Bitmap::Display(const MCHAR* title, int position, BOOL autonomous, BOOL saveButton, void*, Bitmap*) {
    displayed_ = true;
    window_.title = title ? title : L"";
    window_.position = position;
    window_.autonomous = autonomous != FALSE;
    window_.saveButton = saveButton != FALSE;
    ++window_.displays;
    setDisplayed(this, true);
    return 1;
}

// Counts the call even if no window was open; the recorded title and options remain.
int Bitmap::UnDisplay() {
    displayed_ = false;
    ++window_.undisplays;
    setDisplayed(this, false);
    return 1;
}

void Bitmap::RefreshWindow(RECT*) { ++window_.refreshes; }

// Only records the request; no file is touched until Write. A refused name leaves the outputs
// already open as they were.
BMMRES Bitmap::OpenOutput(BitmapInfo* bi) {
    if (!bi) {
        return BMMRES_ERRORTAKENCARE;
    }
    const std::wstring name = bi->Name();
    if (!host::isBitmapOutputName(name)) {
        outputError_ = L"\"" + name + L"\": unsupported image format (use .png, .jpg or .exr)";
        return BMMRES_INVALIDFORMAT;
    }
    const bool alpha = (bi->Flags() & MAP_HAS_ALPHA) != 0;
    // Reopening a name updates its settings in place, so Write and Close find a single entry per
    // name.
    for (Output& o : outputs_) {
        if (o.name == name) {
            o.gamma = bi->Gamma();
            o.alpha = alpha;
            return BMMRES_SUCCESS;
        }
    }
    outputs_.push_back({name, bi->Gamma(), alpha});
    return BMMRES_SUCCESS;
}

// Only the name is read from bi: gamma and alpha come from the matching OpenOutput call, so later
// changes to bi have no effect until it is opened again. The frame number is ignored. A success
// does not clear an earlier outputError_.
BMMRES Bitmap::Write(BitmapInfo* bi, int) {
    if (!bi) {
        return BMMRES_ERRORTAKENCARE;
    }
    const std::wstring name = bi->Name();
    const auto it = std::find_if(outputs_.begin(), outputs_.end(), [&name](const Output& o) { return o.name == name; });
    if (it == outputs_.end()) {
        outputError_ = L"\"" + name + L"\": output not open";
        return BMMRES_NOTOPEN;
    }
    if (width_ <= 0 || height_ <= 0) {
        outputError_ = L"\"" + name + L"\": the bitmap has no pixels";
        return BMMRES_BADSIZE;
    }
    std::vector<uint8_t> bytes;
    std::wstring error;
    const std::wstring ext = lowerExtension(name);
    bool encoded = false;
    if (ext == L".exr") {
        encoded = encodeExr(width_, height_, hasAlpha_, pixels_, bytes, error);
    } else if (ext == L".png") {
        // Alpha needs both the bitmap to have it and the output to have asked for it.
        encoded = encodePng(width_, height_, hasAlpha_ && it->alpha, pixels_, it->gamma, bytes);
    } else {
        // OpenOutput admits no other extensions, so what remains here is .jpg or .jpeg.
        encoded = encodeJpeg(width_, height_, pixels_, it->gamma, bytes, error);
    }
    if (!encoded) {
        outputError_ = L"\"" + name + L"\": cannot encode the image" + (error.empty() ? L"" : L": " + error);
        return BMMRES_IOERROR;
    }
    if (!host::writeFileAtomically(name, bytes, error)) {
        outputError_ = error;
        return BMMRES_IOERROR;
    }
    return BMMRES_SUCCESS;
}

// A null description closes every output. Closing a name that is not open also succeeds, and
// written files are left alone.
BMMRES Bitmap::Close(BitmapInfo* bi, int) {
    if (!bi) {
        outputs_.clear();
        return BMMRES_SUCCESS;
    }
    const std::wstring name = bi->Name();
    outputs_.erase(std::remove_if(outputs_.begin(), outputs_.end(), [&name](const Output& o) { return o.name == name; }), outputs_.end());
    return BMMRES_SUCCESS;
}

// The caller owns the result and releases it with DeleteThis.
Bitmap* BitmapManager::Create(BitmapInfo* bi) {
    if (!bi || bi->Width() < 1 || bi->Height() < 1 || bi->Width() > kMaxSide || bi->Height() > kMaxSide) {
        return nullptr;
    }
    switch (bi->Type()) {
    case BMM_TRUE_24:
    case BMM_TRUE_32:
    case BMM_TRUE_64:
    case BMM_FLOAT_RGBA_32:
        break;
    default:
        return nullptr;
    }
    return new Bitmap(*bi);
}

BOOL BitmapManager::SelectFileOutput(BitmapInfo* bi, HWND owner, const MCHAR* title) {
    if (!bi) {
        return FALSE;
    }
    Nuvela::Win::FileDialogRequest req;
    req.caption = title ? title : L"Render Output File";
    req.fileName = bi->Name();
    req.filters = {{L"PNG image", L"*.png"}, {L"JPEG image", L"*.jpg;*.jpeg"}, {L"OpenEXR image", L"*.exr"}};
    req.save = true;
    req.owner = owner;
    std::wstring path;
    if (!Nuvela::Win::hostUi().chooseFile(req, path)) {
        return FALSE;
    }
    // Reached only after a file was chosen, so a cancelled dialog leaves bi unchanged.
    bi->SetName(path.c_str());
    // The dialog's automatic gamma: the host's file output gamma while gamma correction is on.
    bi->SetGamma(gammaMgr.IsEnabled() ? gammaMgr.GetFileOutGamma() : 1.f);
    return TRUE;
}

const MCHAR* BitmapManager::GetDir(int which) {
    if (which != APP_PLUGCFG_DIR) {
        return L"";
    }
    std::lock_guard<std::mutex> lock(gDirMutex);
    std::wstring dir = gPlugCfgDir;
    if (dir.empty()) {
        if (const char* env = std::getenv("NUVELA_MAX_PLUGCFG"); env && *env) {
            dir = Nuvela::Win::multiByteToWide(env, std::strlen(env));
        } else {
            const char* home = std::getenv("HOME");
            // Without a usable HOME the folder is placed under the current directory.
            const char* base = home && *home ? home : ".";
            dir = Nuvela::Win::multiByteToWide(base, std::strlen(base)) + L"/.config/nuvela/max/plugcfg";
        }
    }
    std::error_code ec;
    // The error code is not examined: the path is returned even if the folder could not be
    // created.
    std::filesystem::create_directories(Nuvela::Win::pathFromWide(dir), ec);
    // Assigning only on a change keeps pointers from earlier calls valid for as long as the folder
    // stays the same.
    if (gPlugCfgDirAnswer != dir) {
        gPlugCfgDirAnswer = dir;
    }
    return gPlugCfgDirAnswer.c_str();
}

namespace {
BitmapManager gManager;
}
// Points to a static object, so it must not be deleted.
BitmapManager* TheManager = &gManager;

namespace host {
// Takes effect at the next GetDir call; an empty dir brings back the environment lookup.
void setPlugCfgDir(const std::wstring& dir) {
    std::lock_guard<std::mutex> lock(gDirMutex);
    gPlugCfgDir = dir;
}

Bitmap* copyBitmap(const Bitmap& source) {
    BitmapInfo bi;
    bi.SetWidth(source.width_);
    bi.SetHeight(source.height_);
    bi.SetType(source.type_);
    bi.SetAspect(source.aspect_);
    bi.SetGamma(source.gamma_);
    if (source.hasAlpha_) {
        bi.SetFlags(MAP_HAS_ALPHA);
    }
    // Calls the constructor directly, which is possible because this function is a friend. The
    // caller owns the copy.
    auto* copy = new Bitmap(bi);
    // Copies the stored values as they are, with no second rounding.
    copy->pixels_ = source.pixels_;
    return copy;
}

// Returns a copy made under the lock, so the caller can walk it while windows open or close. The
// copy does not keep the bitmaps alive.
std::vector<Bitmap*> displayedBitmaps() {
    std::lock_guard<std::mutex> lock(gDisplayedMutex);
    return gDisplayed;
}

// Has to agree with the branches in Write: an extension added only here would be encoded as JPEG.
bool isBitmapOutputName(const std::wstring& name) {
    const std::wstring ext = lowerExtension(name);
    return ext == L".png" || ext == L".jpg" || ext == L".jpeg" || ext == L".exr";
}
} // namespace host
