/*
 * Converts between pixel colours and image files, choosing OpenEXR or wxWidgets by format. Saving
 * reads pixels through a BitmapIterator, converts them into flat buffers, encodes them and commits
 * the result through a ReplacingFile. Loading decodes the whole file first and resizes the
 * caller's bitmaps only after that has succeeded. EXR files hold linear floats multiplied by
 * alpha, while the wx formats hold gamma-encoded bytes, so each path has its own conversions. The
 * wx handlers must be registered before the wx formats are used.
 */
#include "wx/ImageIo.h"

#include <cmath>
#include <cstdio>
#include <cwctype>
#include <new>
#include <string>
#include <vector>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfThreading.h>
#include <wx/image.h>
#include <wx/wfstream.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include "base/Exception.h"
#include "io/ExrFileInputStream.h"
#include "io/ExrOutputStream.h"
#include "io/TemporaryFile.h"
#include "win/RegularFile.h"

namespace Nuvela {

namespace {


// NaN fails the first comparison and becomes 0, so the byte conversions in saveWx stay within 0 to
// 255 even when pow is given a negative colour.
float clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// Gathers all pixels into one float plane per channel, then writes them as a ZIP-compressed EXR.
void saveExr(const String& path, Abstract::BitmapIterator& pixels, bool linear, int w, int h) {
    std::size_t count = static_cast<std::size_t>(w) * h;
    std::vector<float> r(count), g(count), b(count), a(count);
    for (int x = 0; x < w; ++x) {
        for (int y = 0; y < h; ++y) {
            float alpha = 0.0f;
            Rgb c = pixels.getPixel(Pixel(x, y), &alpha);
            float cr = c.r, cg = c.g, cb = c.b;
            // EXR colours are stored linear, so gamma-encoded input is decoded first: 0.5 becomes
            // about 0.218.
            if (!linear) {
                cr = std::pow(cr, 2.2f);
                cg = std::pow(cg, 2.2f);
                cb = std::pow(cb, 2.2f);
            }
            // Colours are stored multiplied by alpha, as is usual for EXR. Below the threshold
            // they stay as they are, and loadExr skips its division at the same threshold, so the
            // two remain inverses: 0.5 at alpha 0.25 is stored as 0.125 and read back as 0.5.
            if (alpha > 1e-6f) {
                cr *= alpha;
                cg *= alpha;
                cb *= alpha;
            }
            // The planes are stored column by column. With h = 3, pixel (2, 1) is at 2 * 3 + 1 =
            // 7.
            std::size_t i = static_cast<std::size_t>(x) * h + y;
            r[i] = cr;
            g[i] = cg;
            b[i] = cb;
            a[i] = alpha;
        }
    }
    ReplacingFile out;
    if (!out.open(String(path).toNarrow())) throw makeFileException(path);
    ExrOutputStream stream(out, "image");
    try {
        Imf::Header header(w, h);
        header.compression() = Imf::ZIP_COMPRESSION;
        const char* names[4] = {"R", "G", "B", "A"};
        float* buffers[4] = {r.data(), g.data(), b.data(), a.data()};
        for (const char* name : names) header.channels().insert(name, Imf::Channel(Imf::FLOAT));
        Imf::FrameBuffer frame;
        for (int c = 0; c < 4; ++c) {
            // The strides must match the column order above: one step in x skips h floats, one
            // step in y skips a single float. With h = 3, pixel (2, 1) lies 2 * 12 + 4 = 28 bytes
            // in, which is float 7.
            frame.insert(names[c], Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(buffers[c]),
                                              sizeof(float) * static_cast<std::size_t>(h),
                                              sizeof(float)));
        }
        Imf::OutputFile file(stream, header, Imf::globalThreadCount());
        file.setFrameBuffer(frame);
        file.writePixels(h);
    } catch (const std::bad_alloc&) {
        // Running out of memory is passed on unchanged, so that it is not reported as a file error
        // by the handler below.
        throw;
    } catch (const std::exception& e) {
        throw makeFileException(path, String(e.what()));
    }
    // The offset table is written when the file object closes, and any error there is only
    // seen by the stream.
    if (!stream.flush() || !out.commit()) throw makeFileException(path);
}

// Converts the pixels to 8-bit rows, lets wx encode them in memory and writes the bytes out. Alpha
// is kept for PNG only; for BMP and JPEG it is dropped and the colours are not multiplied by it.
void saveWx(const String& path, Abstract::BitmapIterator& pixels, bool linear, int w, int h,
            ImageFormat format) {
    wxBitmapType type;
    switch (format) {
    case BMP: type = wxBITMAP_TYPE_BMP; break;
    case PNG: type = wxBITMAP_TYPE_PNG; break;
    case JPEG: type = wxBITMAP_TYPE_JPEG; break;
    // saveImage resolves FROM_EXTENSION and sends EXR to saveExr, so only a value outside the enum
    // arrives here.
    default: NUVELA_STOP("misc/wx/Wx", 123);
    }
    std::size_t count = static_cast<std::size_t>(w) * h;
    std::vector<unsigned char> rgb(count * 3);
    std::vector<unsigned char> alphaBytes(format == PNG ? count : 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            float alpha = 0.0f;
            Rgb c = pixels.getPixel(Pixel(x, y), &alpha);
            float v[3] = {c.r, c.g, c.b};
            // Unlike the EXR planes, wx images are stored row by row. With w = 4, pixel (2, 1) has
            // index 6 and its colour bytes are 18 to 20.
            std::size_t i = static_cast<std::size_t>(y) * w + x;
            for (int k = 0; k < 3; ++k) {
                // Linear input is gamma-encoded for the 8-bit formats: 0.5 becomes about 0.73,
                // which is stored as 186.
                float value = linear ? std::pow(v[k], 0.45454544f) : v[k];
                rgb[i * 3 + k] = static_cast<unsigned char>(std::lrint(clamp01(value) * 255.0f));
            }
            if (format == PNG) alphaBytes[i] = static_cast<unsigned char>(clamp01(alpha) * 255.0f);
        }
    }
    // The last argument tells wx that it does not own the data, so rgb and alphaBytes must outlive
    // the image.
    wxImage image(w, h, rgb.data(), true);
    if (format == PNG) image.SetAlpha(alphaBytes.data(), true);
    if (!image.IsOk()) throw makeFileException(path);
    // Encoded in memory and written by us: wx's handlers do not see write or close errors.
    wxMemoryOutputStream encoded;
    {
        wxLogNull quiet;
        if (!image.SaveFile(encoded, type) || !encoded.IsOk()) throw makeFileException(path);
    }
    const wxStreamBuffer* bytes = encoded.GetOutputStreamBuffer();
    ReplacingFile out;
    if (!out.open(String(path).toNarrow()) || !out.write(bytes->GetBufferStart(), encoded.GetLength()) ||
        !out.commit())
        throw makeFileException(path);
}

// Reads the four channels as floats and divides the colours by alpha, undoing the multiplication
// in saveExr.
void loadExr(const String& path, Bitmap<Rgb, 1>& colour, Bitmap<float, 1>* alpha) {
    std::vector<float> buffers[4];
    int width = 0, height = 0;
    try {
        ExrFileInputStream in(String(path).toNarrow());
        Imf::InputFile file(in, Imf::globalThreadCount());
        Imath::Box2i window = file.header().dataWindow();
        // The data window is inclusive at both ends and need not start at 0: x from 10 to 19 gives
        // a width of 10.
        width = window.max.x - window.min.x + 1;
        height = window.max.y - window.min.y + 1;
        std::size_t count = static_cast<std::size_t>(width) * height;
        const char* names[4] = {"R", "G", "B", "A"};
        Imf::FrameBuffer frame;
        for (int c = 0; c < 4; ++c) {
            buffers[c].assign(count, 0.0f);
            // Make shifts the base pointer so that the window's minimum corner lands on the first
            // float. A channel that the file lacks is filled with 0.
            frame.insert(names[c], Imf::Slice::Make(Imf::FLOAT, buffers[c].data(), window,
                                                    sizeof(float) * static_cast<std::size_t>(height),
                                                    sizeof(float), 1, 1, 0.0));
        }
        file.setFrameBuffer(frame);
        file.readPixels(window.min.y, window.max.y);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        throw makeFileException(path, String(e.what()));
    }
    // Decoding has finished by now, so a file that cannot be read leaves the caller's bitmaps as
    // they were.
    colour.setSize(width, height);
    if (alpha) alpha->setSize(width, height);
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < height; ++y) {
            std::size_t i = static_cast<std::size_t>(x) * height + y;
            float r = buffers[0][i], g = buffers[1][i], b = buffers[2][i], a = buffers[3][i];
            // Tiny or zero alpha would make the division blow up, so such pixels keep their stored
            // colour.
            if (a > 1e-6f) {
                r /= a;
                g /= a;
                b /= a;
            }
            colour(x, y) = Rgb(r, g, b);
            if (alpha) (*alpha)(x, y) = a;
        }
    }
}

void loadWx(const String& path, Bitmap<Rgb, 1>& colour, Bitmap<float, 1>* alpha) {
    wxImage image;
    {
        std::FILE* file = Win::fopenRegularFile(String(path).toNarrow());
        if (!file) throw makeFileException(path);
        wxFFileInputStream in(file); // owns the file
        wxLogNull quiet;
        // wx finds the type from the contents, so a PNG file named .jpg still loads. The outcome
        // is checked with IsOk before the bitmaps are resized.
        image.LoadFile(in, wxBITMAP_TYPE_ANY);
    }
    if (!image.IsOk()) throw makeFileException(path);
    int width = image.GetWidth(), height = image.GetHeight();
    const unsigned char* rgb = image.GetData();
    const unsigned char* a = image.HasAlpha() ? image.GetAlpha() : nullptr;
    const float scale = 0.003921569f;
    colour.setSize(width, height);
    if (alpha) alpha->setSize(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::size_t i = static_cast<std::size_t>(y) * width + x;
            // Decodes the gamma after scaling bytes to 0 to 1: 186 becomes about 0.73 and then
            // about 0.5 linear.
            colour(x, y) = Rgb(std::pow(rgb[i * 3] * scale, 2.2f), std::pow(rgb[i * 3 + 1] * scale, 2.2f),
                               std::pow(rgb[i * 3 + 2] * scale, 2.2f));
            if (alpha) (*alpha)(x, y) = a ? std::pow(a[i] * scale, 2.2f) : 1.0f;
        }
    }
}

} // namespace

ImageFormat imageFormatFromName(String name) {
    std::wstring lower = name.toWide();
    for (wchar_t& c : lower) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    // The size test comes first because the subtraction would wrap around for a name shorter than
    // the suffix. The dot is part of the suffix, so a file called just "png" does not match.
    auto endsWith = [&](const wchar_t* suffix) {
        std::wstring s(suffix);
        return lower.size() >= s.size() && lower.compare(lower.size() - s.size(), s.size(), s) == 0;
    };
    if (endsWith(L".exr")) return EXR;
    if (endsWith(L".bmp")) return BMP;
    if (endsWith(L".png")) return PNG;
    if (endsWith(L".jpg") || endsWith(L".jpeg")) return JPEG;
    throw Exception(String("Unrecognized file format in filename \"") + String(lower) + "\"",
                    Exception::CODE_STOP, ErrorKind::Refusal);
}

// The extension is resolved before any pixel is read, so an unknown one throws without touching
// the disk.
void saveImage(const String& path, Abstract::BitmapIterator& pixels, bool linear, ImageFormat format) {
    if (format == FROM_EXTENSION) format = imageFormatFromName(path);
    Pixel size = pixels.getSize();
    if (format == EXR)
        saveExr(path, pixels, linear, size.x, size.y);
    else
        saveWx(path, pixels, linear, size.x, size.y, format);
}

void loadImage(const String& path, Bitmap<Rgb, 1>& colour, Bitmap<float, 1>* alpha, ImageFormat format) {
    if (format == FROM_EXTENSION) format = imageFormatFromName(path);
    if (format == EXR)
        loadExr(path, colour, alpha);
    else
        loadWx(path, colour, alpha);
}

} // namespace Nuvela
