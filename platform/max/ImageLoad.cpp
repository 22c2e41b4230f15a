// Image files for the bitmap texture: PNG (libpng), JPEG (libjpeg) and EXR (OpenEXR).
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <memory>

#include <jpeglib.h>
#include <png.h>

#include <OpenEXR/ImfArray.h>
#include <OpenEXR/ImfRgbaFile.h>

#include "NativeMtl.h"
#include "win/CodePage.h"

namespace host {

namespace {

constexpr int kMaxSide = 1 << 15;
constexpr size_t kMaxPixels = size_t(1) << 28;

std::string narrow(const std::wstring& s) { return Nuvela::Win::wideToMultiByte(s.data(), s.size()); }

std::wstring wide(const char* text) { return Nuvela::Win::multiByteToWide(text, std::strlen(text)); }

float linear(float v) {
    return gammaMgr.IsEnabled() && gammaMgr.GetFileInGamma() > 0.f ? std::pow(v, gammaMgr.GetFileInGamma()) : v;
}

bool sizeOk(long w, long h) { return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && size_t(w) * size_t(h) <= kMaxPixels; }

bool loadPng(const std::string& path, std::vector<AColor>& out, int& width, int& height, std::wstring& error) {
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        error = L"not a readable PNG file (" + wide(image.message) + L")";
        png_image_free(&image);
        return false;
    }
    if (!sizeOk(long(image.width), long(image.height))) {
        png_image_free(&image);
        error = L"PNG image size is out of range";
        return false;
    }
    image.format = PNG_FORMAT_RGBA;
    std::vector<png_byte> buf(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, buf.data(), 0, nullptr)) {
        error = L"damaged PNG file (" + wide(image.message) + L")";
        png_image_free(&image);
        return false;
    }
    width = int(image.width);
    height = int(image.height);
    out.resize(size_t(width) * size_t(height));
    for (size_t i = 0; i < out.size(); ++i) {
        const png_byte* p = &buf[i * 4];
        out[i] = AColor(linear(p[0] / 255.f), linear(p[1] / 255.f), linear(p[2] / 255.f), p[3] / 255.f);
    }
    return true;
}

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char* message; // JMSG_LENGTH_MAX characters outside the decoding frame
};

// Keeps the library's message, then leaves the decoder.
void jpegFail(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

struct JpegOut {
    std::vector<JSAMPLE> row;
    std::vector<AColor> px;
    int width = 0, height = 0;
};

// Buffers are sized outside the function that sets the jump point.
[[gnu::noinline]] void sizeJpegBuffers(JpegOut* out, int w, int h) {
    out->row.resize(size_t(w) * 3);
    out->px.resize(size_t(w) * size_t(h));
    out->width = w;
    out->height = h;
}

[[gnu::noinline]] void storeJpegRow(JpegOut* out, size_t y) {
    const size_t w = size_t(out->width);
    for (size_t x = 0; x < w; ++x) {
        out->px[y * w + x] = AColor(linear(out->row[x * 3] / 255.f), linear(out->row[x * 3 + 1] / 255.f), linear(out->row[x * 3 + 2] / 255.f), 1.f);
    }
}

// 0 read, 1 damaged (the library's message in message), 2 size out of range. Only plain
// data lives in this frame.
int decodeJpeg(FILE* f, JpegOut* out, char (&message)[JMSG_LENGTH_MAX]) {
    jpeg_decompress_struct cinfo {};
    JpegError jerr {};
    cinfo.err = jpeg_std_error(&jerr.mgr);
    jerr.mgr.error_exit = jpegFail;
    jerr.mgr.output_message = [](j_common_ptr) {};
    jerr.message = message;
    if (setjmp(jerr.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return 1;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    if (!sizeOk(long(cinfo.output_width), long(cinfo.output_height)) || cinfo.output_components != 3) {
        jpeg_destroy_decompress(&cinfo);
        return 2;
    }
    sizeJpegBuffers(out, int(cinfo.output_width), int(cinfo.output_height));
    while (cinfo.output_scanline < cinfo.output_height) {
        const size_t y = cinfo.output_scanline;
        JSAMPROW r = out->row.data();
        jpeg_read_scanlines(&cinfo, &r, 1);
        storeJpegRow(out, y);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return 0;
}

bool loadJpeg(const std::string& path, std::vector<AColor>& out, int& width, int& height, std::wstring& error) {
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!f) {
        error = L"cannot be opened (" + wide(std::strerror(errno)) + L")";
        return false;
    }
    JpegOut o;
    char message[JMSG_LENGTH_MAX] = {};
    const int r = decodeJpeg(f.get(), &o, message);
    if (r != 0) {
        error = r == 1 ? L"damaged JPEG file (" + wide(message) + L")" : L"JPEG image size is out of range";
        return false;
    }
    out = std::move(o.px);
    width = o.width;
    height = o.height;
    return true;
}

bool loadExr(const std::string& path, std::vector<AColor>& out, int& width, int& height, std::wstring& error) {
    try {
        Imf::RgbaInputFile file(path.c_str());
        const Imath::Box2i dw = file.dataWindow();
        const long w = long(dw.max.x) - dw.min.x + 1, h = long(dw.max.y) - dw.min.y + 1;
        if (!sizeOk(w, h)) {
            error = L"EXR image size is out of range";
            return false;
        }
        Imf::Array2D<Imf::Rgba> px(h, w);
        file.setFrameBuffer(&px[0][0] - dw.min.x - dw.min.y * w, 1, size_t(w));
        file.readPixels(dw.min.y, dw.max.y);
        out.resize(size_t(w) * size_t(h));
        for (long y = 0; y < h; ++y) {
            for (long x = 0; x < w; ++x) {
                const Imf::Rgba& p = px[y][x];
                out[size_t(y) * size_t(w) + size_t(x)] = AColor(float(p.r), float(p.g), float(p.b), float(p.a));
            }
        }
        width = int(w);
        height = int(h);
        return true;
    } catch (const std::exception& e) {
        error = L"damaged EXR file (" + wide(e.what()) + L")";
        return false;
    }
}

} // namespace

bool loadImageFile(const std::wstring& path, std::vector<AColor>& pixels, int& width, int& height, std::wstring& error) {
    std::wstring ext;
    const size_t dot = path.find_last_of(L'.');
    if (dot != std::wstring::npos) {
        for (wchar_t c : path.substr(dot + 1)) {
            ext += static_cast<wchar_t>(std::towlower(c));
        }
    }
    const std::string p = narrow(path);
    bool ok = false;
    if (ext == L"png") {
        ok = loadPng(p, pixels, width, height, error);
    } else if (ext == L"jpg" || ext == L"jpeg") {
        ok = loadJpeg(p, pixels, width, height, error);
    } else if (ext == L"exr") {
        ok = loadExr(p, pixels, width, height, error);
    } else {
        error = L"unsupported image type (PNG, JPEG and EXR are read)";
    }
    if (!ok) {
        error = L"\"" + path + L"\": " + error;
    }
    return ok;
}

} // namespace host
