// Image files for the bitmap texture: PNG (libpng), JPEG (libjpeg) and EXR (OpenEXR). A file is
// opened without blocking and read whole only when it is a regular file; its declared size is
// checked against a limit and against what a file of its length can hold before any pixel
// buffer is made.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <memory>
#include <stdexcept>

#include <jpeglib.h>
#include <png.h>

#include <OpenEXR/ImfArray.h>
#include <OpenEXR/ImfIO.h>
#include <OpenEXR/ImfRgbaFile.h>

#include "NativeMtl.h"
#include "win/CodePage.h"
#include "win/RegularFile.h"

namespace host {

namespace {

// Longest side accepted, 32768 pixels. It is tested before the sides are multiplied, so the
// product in sizeOk stays at or below 2^30.
constexpr int kMaxSide = 1 << 15;
// 2^28 pixels, such as 16384 x 16384 or 32768 x 8192. At four bytes a pixel, the PNG buffer then
// stays within 1 GiB.
constexpr size_t kMaxPixels = size_t(1) << 28;

std::string narrow(const std::wstring& s) { return Nuvela::Win::wideToMultiByte(s.data(), s.size()); }

std::wstring wideOf(const char* text) { return Nuvela::Win::multiByteToWide(text, std::strlen(text)); }

// Applies the input gamma to one colour value in 0..1 when gamma is enabled: with 2.2, 0.5 becomes
// about 0.218. Callers pass colour channels only; alpha is stored as read.
float linear(float v) {
    return gammaMgr.IsEnabled() && gammaMgr.GetFileInGamma() > 0.f ? std::pow(v, gammaMgr.GetFileInGamma()) : v;
}

// Pixels a file of `bytes` can describe at most: 1-bit pixels deflated at its best ratio (1032:1),
// which also bounds JPEG (a few bits per 8 x 8 block) and EXR.
constexpr double kMaxPixelsPerByte = 8.0 * 1032.0;
constexpr size_t kMaxFileBytes = size_t(1) << 31;


// Checks declared dimensions before memory is committed to them. A 1000-byte file may claim up to
// 8256 x 1000 + 65536 = 8321536 pixels, so 2800 x 2800 passes and 3000 x 3000 does not. The
// constant term leaves room for small images, and the comparison is in double so that it cannot
// wrap.
bool sizeOk(long w, long h, size_t fileBytes) {
    return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && size_t(w) * size_t(h) <= kMaxPixels &&
           double(w) * double(h) <= kMaxPixelsPerByte * double(fileBytes) + 65536.0;
}

// OpenEXR's input from the bytes in memory.
class MemoryStream : public Imf::IStream {
public:
    MemoryStream(const std::vector<unsigned char>& bytes, const std::string& name) : Imf::IStream(name.c_str()), bytes_(bytes) {}
    // Copies exactly n bytes or throws; loadExr turns the exception into its error text. The
    // result only says whether bytes remain, so a read that ends exactly at the end succeeds and
    // returns false.
    bool read(char c[], int n) override {
        if (n < 0 || pos_ + uint64_t(n) > bytes_.size()) {
            throw std::runtime_error("unexpected end of file");
        }
        std::memcpy(c, bytes_.data() + pos_, size_t(n));
        pos_ += uint64_t(n);
        return pos_ < bytes_.size();
    }
    uint64_t tellg() override { return pos_; }
    void seekg(uint64_t pos) override { pos_ = pos; }

private:
    // Held by reference: the vector must outlive the stream and keep its size while the stream is
    // in use.
    const std::vector<unsigned char>& bytes_;
    uint64_t pos_ = 0;
};

// Uses libpng's two-step simplified interface: the first call reads the header, which lets the
// size be checked before buf is allocated, and the second decodes the pixels. The outputs are
// written only after both succeed.
bool loadPng(const std::vector<unsigned char>& file, std::vector<AColor>& out, int& width, int& height, std::wstring& error) {
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
        error = L"not a readable PNG file (" + wideOf(image.message) + L")";
        png_image_free(&image);
        return false;
    }
    if (!sizeOk(long(image.width), long(image.height), file.size())) {
        png_image_free(&image);
        error = L"PNG image size is out of range";
        return false;
    }
    // Asks libpng to convert whatever the file holds to 8-bit RGBA, so the loop below can rely on
    // four bytes per pixel. It must be set before PNG_IMAGE_SIZE, which depends on it.
    image.format = PNG_FORMAT_RGBA;
    std::vector<png_byte> buf(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, which the i * 4 indexing needs. Success also
    // releases libpng's state, so that path has no png_image_free.
    if (!png_image_finish_read(&image, nullptr, buf.data(), 0, nullptr)) {
        error = L"damaged PNG file (" + wideOf(image.message) + L")";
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
    // Must stay the first member: jpegFail casts the library's pointer to mgr back to the whole
    // JpegError.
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

// Owned by loadJpeg, outside decodeJpeg's frame, so its vectors are still destroyed normally after
// a longjmp, which runs no destructors.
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

// Expands the one decoded RGB row into row y of px, with alpha 1 because JPEG has none.
[[gnu::noinline]] void storeJpegRow(JpegOut* out, size_t y) {
    const size_t w = size_t(out->width);
    for (size_t x = 0; x < w; ++x) {
        out->px[y * w + x] = AColor(linear(out->row[x * 3] / 255.f), linear(out->row[x * 3 + 1] / 255.f), linear(out->row[x * 3 + 2] / 255.f), 1.f);
    }
}

// 0 read, 1 damaged (the library's message in message), 2 size out of range. Only plain
// data lives in this frame.
int decodeJpeg(const std::vector<unsigned char>* file, JpegOut* out, char (&message)[JMSG_LENGTH_MAX]) {
    jpeg_decompress_struct cinfo {};
    JpegError jerr {};
    cinfo.err = jpeg_std_error(&jerr.mgr);
    // jpeg_std_error fills in the whole table, so these replacements have to follow it. The
    // default error_exit would end the process, and the default output_message would print to
    // stderr.
    jerr.mgr.error_exit = jpegFail;
    jerr.mgr.output_message = [](j_common_ptr) {};
    jerr.message = message;
    // Reached a second time when jpegFail jumps back. It is set before the decompressor is created
    // so that creation errors land here too; cinfo was zeroed, so destroying it is valid even
    // then.
    if (setjmp(jerr.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return 1;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file->data(), static_cast<unsigned long>(file->size()));
    jpeg_read_header(&cinfo, TRUE);
    if (!sizeOk(long(cinfo.image_width), long(cinfo.image_height), file->size())) {
        jpeg_destroy_decompress(&cinfo);
        return 2;
    }
    // Takes effect only between reading the header and starting decompression. A colour space the
    // library cannot convert to RGB ends in jpegFail.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    // Buffers are sized from the output dimensions, so those are checked as well. The row buffer
    // holds three samples per pixel; more components would make the library write past it.
    if (!sizeOk(long(cinfo.output_width), long(cinfo.output_height), file->size()) || cinfo.output_components != 3) {
        jpeg_destroy_decompress(&cinfo);
        return 2;
    }
    sizeJpegBuffers(out, int(cinfo.output_width), int(cinfo.output_height));
    while (cinfo.output_scanline < cinfo.output_height) {
        // Taken before the read, because jpeg_read_scanlines advances output_scanline.
        const size_t y = cinfo.output_scanline;
        JSAMPROW r = out->row.data();
        jpeg_read_scanlines(&cinfo, &r, 1);
        storeJpegRow(out, y);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return 0;
}

bool loadJpeg(const std::vector<unsigned char>& file, std::vector<AColor>& out, int& width, int& height, std::wstring& error) {
    if (file.empty()) {
        error = L"damaged JPEG file";
        return false;
    }
    JpegOut o;
    char message[JMSG_LENGTH_MAX] = {};
    const int r = decodeJpeg(&file, &o, message);
    if (r != 0) {
        error = r == 1 ? L"damaged JPEG file (" + wideOf(message) + L")" : L"JPEG image size is out of range";
        return false;
    }
    // Reached only after a full decode, so a failed load leaves the caller's pixels and dimensions
    // untouched.
    out = std::move(o.px);
    width = o.width;
    height = o.height;
    return true;
}

bool loadExr(const std::vector<unsigned char>& bytes, const std::string& name, std::vector<AColor>& out, int& width, int& height,
             std::wstring& error) {
    try {
        MemoryStream stream(bytes, name);
        Imf::RgbaInputFile file(stream);
        const Imath::Box2i dw = file.dataWindow();
        // The data window's bounds are inclusive and need not start at 0: x from 10 to 109 is 100
        // pixels wide. Widening to long first keeps extreme bounds from overflowing int.
        const long w = long(dw.max.x) - dw.min.x + 1, h = long(dw.max.y) - dw.min.y + 1;
        if (!sizeOk(w, h, bytes.size())) {
            error = L"EXR image size is out of range";
            return false;
        }
        Imf::Array2D<Imf::Rgba> px(h, w);
        // OpenEXR addresses pixel (x, y) as base + x + y * w in data window coordinates, so the
        // base is shifted back by the window's origin. With origin (10, 20) and w = 100 it moves
        // back 2010 elements, and pixel (10, 20) lands on px[0][0].
        file.setFrameBuffer(&px[0][0] - dw.min.x - dw.min.y * w, 1, size_t(w));
        file.readPixels(dw.min.y, dw.max.y);
        out.resize(size_t(w) * size_t(h));
        for (long y = 0; y < h; ++y) {
            for (long x = 0; x < w; ++x) {
                const Imf::Rgba& p = px[y][x];
                // No gamma here, unlike PNG and JPEG: EXR values are already linear.
                out[size_t(y) * size_t(w) + size_t(x)] = AColor(float(p.r), float(p.g), float(p.b), float(p.a));
            }
        }
        width = int(w);
        height = int(h);
        return true;
    } catch (const std::exception& e) {
        error = L"damaged EXR file (" + wideOf(e.what()) + L")";
        return false;
    }
}

} // namespace

// Reads the whole file into bytes, using the size reported at opening both for the limit and for
// the buffer. An empty file succeeds with no bytes. When reading fails partway, bytes keeps its
// full size with only the start filled, so callers must check the result.
bool readRegularFile(const std::string& path, std::vector<unsigned char>& bytes, std::wstring& error, size_t maxBytes) {
    std::uint64_t size = 0;
    const int fd = Nuvela::Win::openRegularFile(path, nullptr, &size);
    if (fd < 0) {
        error = errno == EINVAL || errno == EISDIR ? L"not a regular file"
                                                   : L"cannot be opened (" + wideOf(std::strerror(errno)) + L")";
        return false;
    }
    bool ok = true;
    if (size > maxBytes) {
        error = L"larger than " + std::to_wstring(maxBytes >> 20) + L" MB";
        ok = false;
    }
    if (ok) {
        bytes.resize(size_t(size));
        size_t done = 0;
        // One read may return fewer bytes than asked, so it repeats until the buffer is full; an
        // interrupted call is simply retried.
        while (ok && done < bytes.size()) {
            const ssize_t r = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (r < 0 && errno == EINTR) {
                continue;
            }
            // Zero means the file ended before its reported size, for example because it was
            // shortened meanwhile, and counts as failure.
            if (r <= 0) {
                error = L"cannot be read";
                ok = false;
            } else {
                done += size_t(r);
            }
        }
    }
    ::close(fd);
    return ok;
}


// Chooses the decoder by extension alone, ignoring case, so a JPEG named .png is handed to loadPng
// and fails there. The extension is tested before the file is opened, and a path without a dot is
// unsupported.
bool loadImageFile(const std::wstring& path, std::vector<AColor>& pixels, int& width, int& height, std::wstring& error) {
    std::wstring ext;
    const size_t dot = path.find_last_of(L'.');
    if (dot != std::wstring::npos) {
        for (wchar_t c : path.substr(dot + 1)) {
            ext += static_cast<wchar_t>(std::towlower(c));
        }
    }
    bool ok = false;
    std::vector<unsigned char> file;
    if (ext != L"png" && ext != L"jpg" && ext != L"jpeg" && ext != L"exr") {
        error = L"unsupported image type (PNG, JPEG and EXR are read)";
    } else if (!readRegularFile(narrow(path), file, error, kMaxFileBytes)) {
    } else if (ext == L"png") {
        ok = loadPng(file, pixels, width, height, error);
    } else if (ext == L"exr") {
        ok = loadExr(file, narrow(path), pixels, width, height, error);
    } else {
        ok = loadJpeg(file, pixels, width, height, error);
    }
    if (!ok) {
        // Every failure, including one from readRegularFile whose branch above is empty, passes
        // through here to have the quoted path put in front of its message.
        error = L"\"" + path + L"\": " + error;
    }
    return ok;
}

} // namespace host
