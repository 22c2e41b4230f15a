/*
 * Checks bitmaps made by TheManager: which sizes and types are accepted, how pixel rows convert
 * between float, 16-bit and 8-bit values, and what reaches PNG, EXR and JPEG files. A successful
 * output fills a bitmap, names the file in a BitmapInfo and calls OpenOutput, Write and Close in
 * that order; the file is then read back with libpng, OpenEXR or the host's own loader. Further
 * tests cover error reports, the recorded frame window and the manager's folder and file dialog.
 * Bitmaps are released through DeleteThis, and files go into a folder emptied beforehand.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <png.h>

#include <ImfArray.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImathBox.h>

#include <cmath>
#include <cwchar>
#include <filesystem>
#include <fstream>

#include "MaxHost.h"
#include "win/RecordingHostUi.h"

namespace fs = std::filesystem;

namespace {

// Widens char by char without decoding UTF-8, so the result is the same text only for ASCII input.
std::wstring wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// The process id keeps test processes running side by side apart, and name keeps the tests of one
// process apart. Clearing the folder first matters because a leftover file would upset checks that
// a file does not exist.
fs::path tempDir(const std::string& name) {
    const fs::path dir = fs::path(::testing::TempDir()) / ("maxhost_bitmap_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Returns null when the manager refuses the size or type. Otherwise the caller owns the bitmap and
// must release it with DeleteThis.
Bitmap* makeBitmap(int w, int h, int type, bool alpha = true) {
    BitmapInfo bi;
    bi.SetWidth(w);
    bi.SetHeight(h);
    bi.SetType(type);
    if (alpha) {
        bi.SetFlags(MAP_HAS_ALPHA);
    }
    return TheManager->Create(&bi);
}

// Pixels are packed four bytes each, row after row, so pixel (x, y) starts at 4 * (y * width + x).
struct PngImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

// Uses libpng's simplified API, which converts whatever the file holds to 8-bit RGBA and fills in
// opaque alpha where the file has none. The result therefore cannot tell whether the file stored
// alpha; pngColorType answers that.
bool readPng(const fs::path& path, PngImage& out) {
    png_image image {};
    // libpng refuses the structure unless the version is set before the first call.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        return false;
    }
    image.format = PNG_FORMAT_RGBA;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    // The size macro depends on the format, so the format has to be set first. A 4 x 2 image needs
    // 4 * 2 * 4 = 32 bytes. The row stride of 0 passed below means tightly packed rows.
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr) != 0;
}

// A 4 x 2 image: pixel (x, y) = (x / 4, y, 0.5, 0.25 + x / 8).
Bitmap* pattern(int type) {
    // The caller owns the bitmap and releases it with DeleteThis.
    Bitmap* bm = makeBitmap(4, 2, type);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            // Red runs 0, 0.25, 0.5, 0.75 and alpha 0.25, 0.375, 0.5, 0.625 across a row. These
            // are exact in binary floating point, so a float file can be compared without a
            // tolerance.
            BMM_Color_fl c(static_cast<float>(x) / 4.f, static_cast<float>(y), 0.5f, 0.25f + static_cast<float>(x) / 8.f);
            bm->PutPixels(x, y, 1, &c);
        }
    }
    return bm;
}

TEST(Bitmap, ManagerCreatesOnlyValidSizesAndTypes) {
    struct Case {
        int w, h, type;
        bool made;
    };
    // The refused cases are a zero width, a negative height, a width of 65537, the "no type" value
    // and a type number of 99.
    const Case cases[] = {
        {4, 3, BMM_TRUE_32, true},      {4, 3, BMM_FLOAT_RGBA_32, true}, {4, 3, BMM_TRUE_64, true}, {1, 1, BMM_TRUE_24, true},
        {0, 3, BMM_TRUE_32, false},     {4, -1, BMM_TRUE_32, false},     {65537, 1, BMM_TRUE_32, false},
        {4, 3, BMM_NO_TYPE, false},     {4, 3, 99, false},
    };
    for (const Case& c : cases) {
        Bitmap* bm = makeBitmap(c.w, c.h, c.type);
        EXPECT_EQ(bm != nullptr, c.made) << c.w << " x " << c.h << " type " << c.type;
        if (bm) {
            EXPECT_EQ(bm->Width(), c.w);
            EXPECT_EQ(bm->Height(), c.h);
            EXPECT_NE(bm->Storage(), nullptr);
            EXPECT_TRUE(bm->HasAlpha());
            bm->DeleteThis();
        }
    }
    // A null description is answered with null, like a bad size.
    EXPECT_EQ(TheManager->Create(nullptr), nullptr);
}

TEST(Bitmap, PixelsKeepTheirTypesPrecisionAndStayInside) {
    // The custom deleter is needed because a bitmap is released by its own DeleteThis. It also
    // runs when a failed ASSERT leaves the test early.
    std::unique_ptr<Bitmap, void (*)(Bitmap*)> fl(makeBitmap(3, 2, BMM_FLOAT_RGBA_32), [](Bitmap* b) { b->DeleteThis(); });
    std::unique_ptr<Bitmap, void (*)(Bitmap*)> b32(makeBitmap(3, 2, BMM_TRUE_32), [](Bitmap* b) { b->DeleteThis(); });
    // The first pixel has a green above 1 and a blue below 0: a float bitmap must keep them, an
    // 8-bit one must clamp them.
    const BMM_Color_fl in[3] = {{0.1234f, 2.5f, -1.f, 1.f}, {0.5f, 0.25f, 0.75f, 0.f}, {1.f, 1.f, 1.f, 1.f}};
    ASSERT_TRUE(fl->PutPixels(0, 1, 3, in));
    ASSERT_TRUE(b32->PutPixels(0, 1, 3, in));
    BMM_Color_fl out[3];
    ASSERT_TRUE(fl->GetPixels(0, 1, 3, out));
    EXPECT_EQ(out[0].r, 0.1234f);
    EXPECT_EQ(out[0].g, 2.5f);
    EXPECT_EQ(out[0].b, -1.f);
    ASSERT_TRUE(b32->GetPixels(0, 1, 3, out));
    // 0.1234 * 255 = 31.47 is stored as 31, so it reads back as 31/255. Green 2.5 is clamped to 1
    // and blue -1 to 0.
    EXPECT_FLOAT_EQ(out[0].r, 31.f / 255.f);
    EXPECT_EQ(out[0].g, 1.f);
    EXPECT_EQ(out[0].b, 0.f);
    // 16-bit rows.
    BMM_Color_64 wide16[3];
    ASSERT_TRUE(fl->GetPixels(0, 1, 3, wide16));
    // 0.5 * 65535 = 32767.5 rounds up to 32768. The out-of-range channels of pixel 0 are clamped
    // to 65535 and 0, even though the bitmap itself holds floats.
    EXPECT_EQ(wide16[1].r, 32768);
    EXPECT_EQ(wide16[0].g, 65535);
    EXPECT_EQ(wide16[0].b, 0);
    // Sends the 16-bit row back into the float bitmap. Blue 0.75 became 49151 of 65535, about
    // 0.749996, hence the small tolerance below.
    ASSERT_TRUE(fl->PutPixels(0, 0, 3, wide16));
    ASSERT_TRUE(fl->GetPixels(0, 0, 3, out));
    EXPECT_NEAR(out[1].b, 0.75f, 1e-4f);
    // Rows that do not fit write and read nothing.
    EXPECT_FALSE(fl->PutPixels(1, 0, 3, in));
    // Rows are 0 and 1, so row 2 is one past the end. A negative x, a negative y and four pixels
    // from a width of three are refused too.
    EXPECT_FALSE(fl->PutPixels(0, 2, 1, in));
    EXPECT_FALSE(fl->PutPixels(-1, 0, 1, in));
    EXPECT_FALSE(fl->GetPixels(0, -1, 1, out));
    EXPECT_FALSE(fl->GetPixels(0, 0, 4, out));
    // Row 0 still holds what came through 16 bits: 8087 / 65535, about 0.1234.
    ASSERT_TRUE(fl->GetPixels(0, 0, 1, out));
    EXPECT_NEAR(out[0].r, 0.1234f, 1e-4f);
}

// Reads the colour type of a PNG file's header: 2 RGB, 6 RGBA.
int pngColorType(const fs::path& path) {
    // The colour type is byte 25: 8 bytes of signature, 8 of chunk length and name, 4 each of
    // width and height, then the bit depth at 24. If the file is missing or shorter, the byte
    // stays 0, which matches neither expected type.
    std::ifstream in(path, std::ios::binary);
    char header[26] = {};
    in.read(header, sizeof header);
    return static_cast<unsigned char>(header[25]);
}

TEST(Bitmap, PngOutputWritesEightBitsWithTheGammaOfTheOutput) {
    const fs::path dir = tempDir("png");
    std::unique_ptr<Bitmap, void (*)(Bitmap*)> bm(pattern(BMM_FLOAT_RGBA_32), [](Bitmap* b) { b->DeleteThis(); });
    // The same bitmap is opened, written and closed twice, so one output must not alter the pixels
    // or block the next.
    for (float gamma : {1.f, 2.2f}) {
        const fs::path file = dir / (gamma == 1.f ? "linear.png" : "gamma.png");
        BitmapInfo bi(wide(file.string()).c_str());
        bi.SetGamma(gamma);
        bi.SetFlags(MAP_HAS_ALPHA);
        ASSERT_EQ(bm->OpenOutput(&bi), BMMRES_SUCCESS);
        ASSERT_EQ(bm->Write(&bi), BMMRES_SUCCESS) << std::string(bm->outputError().begin(), bm->outputError().end());
        EXPECT_EQ(bm->Close(&bi), BMMRES_SUCCESS);
        PngImage img;
        ASSERT_TRUE(readPng(file, img));
        ASSERT_EQ(img.width, 4);
        ASSERT_EQ(img.height, 2);
        for (int x = 0; x < 4; ++x) {
            // Skips the four pixels of row 0; x = 2 gives offset 4 * (4 + 2) = 24. Row 1 has green
            // 1, which is 255 at either gamma.
            const uint8_t* p = &img.rgba[static_cast<size_t>(4 * (4 + x))]; // row 1
            // Encoding raises a value to 1 / gamma. For x = 1, 0.25 gives 64 at gamma 1 and about
            // 136 at gamma 2.2. The tolerance of 1 leaves room for rounding either way.
            const float expectRed = std::pow(static_cast<float>(x) / 4.f, 1.f / gamma);
            EXPECT_NEAR(p[0], std::lround(expectRed * 255.f), 1) << "gamma " << gamma << " x " << x;
            EXPECT_EQ(p[1], 255);
            EXPECT_NEAR(p[2], std::lround(std::pow(0.5f, 1.f / gamma) * 255.f), 1);
            // Alpha is never gamma-corrected.
            EXPECT_NEAR(p[3], std::lround((0.25f + static_cast<float>(x) / 8.f) * 255.f), 1);
        }
    }
}

TEST(Bitmap, PngHasAlphaOnlyWhenTheOutputAsksForIt) {
    const fs::path dir = tempDir("png_alpha");
    std::unique_ptr<Bitmap, void (*)(Bitmap*)> bm(pattern(BMM_FLOAT_RGBA_32), [](Bitmap* b) { b->DeleteThis(); });
    for (bool asked : {false, true}) {
        const fs::path file = dir / (asked ? "alpha.png" : "plain.png");
        BitmapInfo bi(wide(file.string()).c_str());
        // The bitmap has alpha in both rounds; just the flag on the output description changes.
        if (asked) {
            bi.SetFlags(MAP_HAS_ALPHA);
        }
        ASSERT_EQ(bm->OpenOutput(&bi), BMMRES_SUCCESS);
        ASSERT_EQ(bm->Write(&bi), BMMRES_SUCCESS);
        bm->Close(&bi);
        // Looks at the raw header because readPng delivers four channels in both cases. With
        // alpha, pixel 0 then reads back as 0.25 * 255, rounded to 64.
        EXPECT_EQ(pngColorType(file), asked ? 6 : 2) << file;
        PngImage img;
        ASSERT_TRUE(readPng(file, img));
        // Without alpha every pixel reads back opaque, whatever the bitmap's alpha.
        EXPECT_EQ(img.rgba[3], asked ? std::lround(0.25f * 255.f) : 255);
    }
}

TEST(Bitmap, ExrOutputKeepsFloatValues) {
    const fs::path file = tempDir("exr") / "image.exr";
    std::unique_ptr<Bitmap, void (*)(Bitmap*)> bm(pattern(BMM_FLOAT_RGBA_32), [](Bitmap* b) { b->DeleteThis(); });
    // A value above 1, a negative one and a small one: an output that clamped or quantised to 8
    // bits would lose them.
    BMM_Color_fl bright(7.5f, -0.25f, 1e-3f, 1.f);
    bm->PutPixels(3, 0, 1, &bright);
    BitmapInfo bi(wide(file.string()).c_str());
    ASSERT_EQ(bm->OpenOutput(&bi), BMMRES_SUCCESS);
    ASSERT_EQ(bm->Write(&bi), BMMRES_SUCCESS);
    bm->Close(&bi);

    Imf::InputFile in(file.c_str());
    // Complete means that no scan lines are missing from the file.
    EXPECT_TRUE(in.isComplete());
    const Imath::Box2i dw = in.header().dataWindow();
    // The data window's bounds are inclusive, so a width of 4 is max - min + 1.
    ASSERT_EQ(dw.max.x - dw.min.x + 1, 4);
    ASSERT_EQ(dw.max.y - dw.min.y + 1, 2);
    ASSERT_NE(in.header().channels().findChannel("A"), nullptr);
    EXPECT_EQ(in.header().channels().findChannel("R")->type, Imf::FLOAT);
    // Array2D takes the rows first: 2 high, 4 wide, indexed as [y][x].
    Imf::Array2D<float> r(2, 4), a(2, 4);
    Imf::FrameBuffer fb;
    // The strides are 4 bytes to the next pixel and 16 to the next row. OpenEXR treats the base
    // address as pixel (0, 0), so this layout fits a data window that starts at the origin.
    fb.insert("R", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(&r[0][0]), sizeof(float), 4 * sizeof(float)));
    fb.insert("A", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(&a[0][0]), sizeof(float), 4 * sizeof(float)));
    in.setFrameBuffer(fb);
    in.readPixels(dw.min.y, dw.max.y);
    // 7.5 is the bright pixel put at (3, 0). The other two come from the pattern: red at (1, 1) is
    // 1/4, alpha at (2, 1) is 0.25 + 2/8 = 0.5.
    EXPECT_EQ(r[0][3], 7.5f);
    EXPECT_EQ(r[1][1], 0.25f);
    EXPECT_EQ(a[1][2], 0.5f);
}

TEST(Bitmap, JpegOutputHasTheColoursOfTheImageWithTheOutputGamma) {
    // Two flat 16 x 16 halves (whole JPEG blocks, so only quantisation moves their values).
    const BMM_Color_fl left(0.2f, 0.5f, 0.8f, 0.f), right(0.9f, 0.1f, 0.05f, 1.f);
    std::unique_ptr<Bitmap, void (*)(Bitmap*)> bm(makeBitmap(32, 16, BMM_FLOAT_RGBA_32), [](Bitmap* b) { b->DeleteThis(); });
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 32; ++x) {
            bm->PutPixels(x, y, 1, x < 16 ? &left : &right);
        }
    }
    const fs::path dir = tempDir("jpeg");
    // Both spellings of the extension must select JPEG, in lower and upper case.
    for (const char* name : {"image.jpg", "IMAGE.JPEG"}) {
        const fs::path file = dir / name;
        BitmapInfo bi(wide(file.string()).c_str());
        bi.SetGamma(2.2f);
        bi.SetFlags(MAP_HAS_ALPHA); // JPEG has no alpha channel: asked or not, none is written
        ASSERT_EQ(bm->OpenOutput(&bi), BMMRES_SUCCESS) << name;
        ASSERT_EQ(bm->Write(&bi), BMMRES_SUCCESS) << std::string(bm->outputError().begin(), bm->outputError().end());
        bm->Close(&bi);
        std::ifstream in(file, std::ios::binary);
        unsigned char magic[2] = {};
        in.read(reinterpret_cast<char*>(magic), 2);
        // A JPEG stream starts with the marker FF D8, so this proves the format without relying on
        // the host's reader.
        EXPECT_EQ(magic[0], 0xFF);
        EXPECT_EQ(magic[1], 0xD8);
        // The host's reader takes the file gamma off again: the linear colours come back.
        std::vector<AColor> px;
        int w = 0, h = 0;
        std::wstring error;
        ASSERT_TRUE(host::loadImageFile(wide(file.string()), px, w, h, error)) << std::string(error.begin(), error.end());
        ASSERT_EQ(w, 32);
        ASSERT_EQ(h, 16);
        // Samples row 8 at x = 8 and x = 24, the middle of each half and away from the edge
        // between them. The index for the left one is 8 * 32 + 8 = 264. Alpha must be 1 even on
        // the left, where the bitmap had 0.
        for (const auto& [x, c] : {std::pair {8, left}, std::pair {24, right}}) {
            const AColor& got = px[static_cast<size_t>(8 * 32 + x)];
            EXPECT_NEAR(got.r, c.r, 0.02f) << name << " x " << x;
            EXPECT_NEAR(got.g, c.g, 0.02f) << name << " x " << x;
            EXPECT_NEAR(got.b, c.b, 0.02f) << name << " x " << x;
            EXPECT_EQ(got.a, 1.f);
        }
    }
}

TEST(Bitmap, OutputErrorsAreReportedAndKeepExistingFiles) {
    const fs::path dir = tempDir("errors");
    std::unique_ptr<Bitmap, void (*)(Bitmap*)> bm(pattern(BMM_TRUE_32), [](Bitmap* b) { b->DeleteThis(); });
    BitmapInfo tiff(wide((dir / "image.tif").string()).c_str());
    // An unsupported extension is already refused when the output is opened.
    EXPECT_EQ(bm->OpenOutput(&tiff), BMMRES_INVALIDFORMAT);
    BitmapInfo notOpen(wide((dir / "image.png").string()).c_str());
    // Write needs an earlier successful OpenOutput; without one it must not create the file
    // either.
    EXPECT_EQ(bm->Write(&notOpen), BMMRES_NOTOPEN);
    EXPECT_FALSE(fs::exists(dir / "image.png"));
    BitmapInfo missingDir(wide((dir / "no" / "such" / "image.png").string()).c_str());
    // Opening succeeds although the folder does not exist, because the disk problem is reported by
    // Write. The message must then name the file.
    ASSERT_EQ(bm->OpenOutput(&missingDir), BMMRES_SUCCESS);
    EXPECT_EQ(bm->Write(&missingDir), BMMRES_IOERROR);
    EXPECT_NE(bm->outputError().find(L"image.png"), std::wstring::npos);
    // A directory in the way: the write fails and the directory is untouched.
    fs::create_directories(dir / "taken.png" / "inside");
    BitmapInfo taken(wide((dir / "taken.png").string()).c_str());
    // The check rests on Write, so the result of opening is not tested here.
    bm->OpenOutput(&taken);
    EXPECT_EQ(bm->Write(&taken), BMMRES_IOERROR);
    EXPECT_TRUE(fs::is_directory(dir / "taken.png" / "inside"));
}

// A file that cannot be read names itself, what failed and the image library's own reason.
TEST(Bitmap, ReadErrorsNameTheFileAndTheLibrarysReason) {
    // The JPEG text is built with an explicit length of 10 because its fifth byte is zero, where a
    // plain C string would end. Its first segment announces 16 bytes, but the file stops after
    // "JFIF".
    const fs::path dir = tempDir("read_errors");
    // A JPEG that ends inside its header; a PNG and an EXR that are text.
    std::ofstream(dir / "cut.jpg", std::ios::binary) << std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10);
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the loader runs.
    std::ofstream(dir / "text.png") << "not an image";
    std::ofstream(dir / "text.exr") << "not an image";
    const struct {
        const char* name;
        const wchar_t* what;
    } cases[] = {
        {"missing.jpg", L"cannot be opened ("},
        {"missing.png", L"cannot be opened ("},
        {"text.png", L"not a readable PNG file ("},
        {"cut.jpg", L"damaged JPEG file ("},
        {"text.exr", L"damaged EXR file ("},
    };
    for (const auto& c : cases) {
        const std::wstring path = wide((dir / c.name).string());
        std::vector<AColor> pixels;
        int w = 0, h = 0;
        std::wstring error;
        EXPECT_FALSE(host::loadImageFile(path, pixels, w, h, error)) << c.name;
        const std::string text(error.begin(), error.end());
        // Searching backwards from position 0 tests for a prefix. The message is the quoted path,
        // a colon, a space and the text in what. Two quotes, colon and space are the 4 added
        // below, and the extra 1 is the closing bracket; anything longer means there is a reason.
        EXPECT_EQ(error.rfind(L"\"" + path + L"\": " + c.what, 0), 0u) << text;
        // The reason in brackets is the library's, never empty.
        EXPECT_GT(error.size(), path.size() + 4 + std::wcslen(c.what) + 1) << text;
    }
}

TEST(Bitmap, FrameWindowCallsAreRecorded) {
    std::unique_ptr<Bitmap, void (*)(Bitmap*)> bm(makeBitmap(2, 2, BMM_FLOAT_RGBA_32), [](Bitmap* b) { b->DeleteThis(); });
    EXPECT_FALSE(bm->IsDisplayed());
    bm->Display(L"Copy of Nuvela VFB", 5, FALSE, TRUE);
    bm->RefreshWindow();
    bm->RefreshWindow();
    EXPECT_TRUE(bm->IsDisplayed());
    // Taken by reference; the record remains readable after UnDisplay, which adds to its own
    // counter.
    const Bitmap::WindowRecord& w = bm->windowRecord();
    EXPECT_EQ(w.title, L"Copy of Nuvela VFB");
    EXPECT_EQ(w.position, 5);
    EXPECT_FALSE(w.autonomous);
    EXPECT_TRUE(w.saveButton);
    EXPECT_EQ(w.refreshes, 2);
    bm->UnDisplay();
    EXPECT_FALSE(bm->IsDisplayed());
    EXPECT_EQ(bm->windowRecord().undisplays, 1);
}

TEST(Bitmap, ManagerDirectoryAndOutputDialog) {
    // tempDir creates just the parent, so finding "cfg" as a directory below shows that the host
    // made it.
    const fs::path dir = tempDir("plugcfg") / "cfg";
    host::setPlugCfgDir(wide(dir.string()));
    EXPECT_EQ(std::wstring(TheManager->GetDir(APP_PLUGCFG_DIR)), wide(dir.string()));
    EXPECT_TRUE(fs::is_directory(dir));
    // A folder number without a setting gives an empty string, not null.
    EXPECT_EQ(std::wstring(TheManager->GetDir(3)), L"");
    host::setPlugCfgDir(L"");

    Nuvela::Win::RecordingHostUi ui;
    // Routes dialogs to the recorder while in scope. The queued answers are used in order: first a
    // chosen path, then no value, which stands for a cancelled dialog.
    Nuvela::Win::ScopedHostUi scope(ui);
    ui.queueFileAnswer(std::wstring(L"/tmp/chosen.exr"));
    ui.queueFileAnswer(std::nullopt);
    BitmapInfo bi;
    EXPECT_TRUE(TheManager->SelectFileOutput(&bi, GetCOREInterface()->GetMAXHWnd()));
    EXPECT_EQ(std::wstring(bi.Name()), L"/tmp/chosen.exr");
    // Cancelling returns false and leaves the name chosen before in place.
    EXPECT_FALSE(TheManager->SelectFileOutput(&bi, nullptr));
    EXPECT_EQ(std::wstring(bi.Name()), L"/tmp/chosen.exr");
    ASSERT_EQ(ui.fileDialogs().size(), 2u);
    EXPECT_TRUE(ui.fileDialogs()[0].save);
}

} // namespace
