/*
 * Saves small generated images through saveImage, loads them back with loadImage and compares
 * pixels, sizes, error codes and file names. wx is started once for the whole program, before the
 * first test, and every test that touches files works in a fresh temporary folder. Test images
 * reach the writer as bitmap iterators, either over a pair of colour and alpha bitmaps or over a
 * single constant pixel. Expected failures go through codeOf, which turns an exception into a
 * number and a message. The later tests compare the folder's complete listing, so a leftover
 * temporary file fails them as surely as a wrong pixel does.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfOutputFile.h>

#include "io/FileSizeLimit.h"
#include "base/Exception.h"
#include "wx/RgbBitmapIterator.h"
#include "wx/ImageIo.h"
#include "wx/WxLibrary.h"

using namespace Nuvela;
namespace fs = std::filesystem;

namespace {

// Starts wx the library's way with no display named, so nothing may depend on one.
class WxEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // Both variables must go before initWxLibrary runs, or the start-up itself could still see
        // a display.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        // A fatal failure here makes GoogleTest skip the tests, so none runs on an uninitialised
        // wx.
        ASSERT_TRUE(initWxLibrary());
    }
    void TearDown() override { shutdownWxLibrary(); }
};

// The constant exists to make the registration run during static initialisation, ahead of
// RUN_ALL_TESTS. GoogleTest takes ownership of the environment, so nothing here deletes it.
const auto* const wxEnvironment = ::testing::AddGlobalTestEnvironment(new WxEnvironment);

// Gives each test its own empty folder and deletes it afterwards, so tests can reuse file names
// and compare complete listings without seeing each other's files.
class ImageIo : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "nuvela-imageio-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so the string must be writable and dir_ may
        // be set only after the call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // The error_code overload reports file system errors without throwing, so a failed
        // clean-up does not fail the test.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    // Only builds the path; nothing is created.
    std::string file(const std::string& name) const { return (dir_ / name).string(); }
    // Names directly inside the folder, without descending. They are sorted because
    // directory_iterator gives no fixed order and the tests compare against sorted lists.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
};

// A 6 x 4 gradient; alphas are powers of two (and one 0) so premultiplying is exact.
struct Gradient {
    Bitmap<Rgb, 1> colour{6, 4};
    Bitmap<float, 1> alpha{6, 4};
    Gradient() {
        // Chosen by (x + y) % 4, so the row y = 0 reads 1, 0.5, 0.25, 0, 1, 0.5.
        const float alphas[4] = {1.0f, 0.5f, 0.25f, 0.0f};
        for (int x = 0; x < 6; ++x) {
            for (int y = 0; y < 4; ++y) {
                // Every channel stays inside 0 to 1: red ends at 0.95, green at 0.91, and blue
                // falls to 0.14 at (5, 3). The 8-bit formats therefore have nothing to clamp.
                colour(x, y) = Rgb(0.05f + x * 0.18f, 0.1f + y * 0.27f, 0.9f - x * 0.11f - y * 0.07f);
                alpha(x, y) = alphas[(x + y) % 4];
            }
        }
    }
};

// Returns the first n bytes. The result is n long even for a short or absent file, whose unread
// positions stay zero, so a comparison then fails instead of reading out of bounds.
std::string readMagic(const std::string& path, int n) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(n, '\0');
    in.read(bytes.data(), n);
    return bytes;
}

// Runs f and returns the code of the Exception it throws, or 0 if it throws nothing, so expecting
// a nonzero code also proves that it threw. Without a throw, message keeps its previous content.
// Exceptions of other types pass through to GoogleTest.
int codeOf(const std::function<void()>& f, std::string* message = nullptr) {
    try {
        f();
    } catch (const Exception& e) {
        if (message) *message = e.getMessage().toNarrow();
        return e.getCode();
    }
    return 0;
}

// One pixel image of the given colour and alpha.
struct OnePixel : Abstract::BitmapIterator {
    Rgb c;
    float a;
    OnePixel(Rgb colour, float alpha) : c(colour), a(alpha) {}
    Pixel getSize() const override { return Pixel(1, 1); }
    // The position is ignored, as there is one pixel. The alpha is written through the pointer on
    // every call, so a caller must supply a place for it.
    Rgb getPixel(Pixel, float* alpha) const override {
        *alpha = a;
        return c;
    }
};

// The stored byte of a loaded value (loading decodes bytes with the power 2.2).
int byteOf(float loaded) { return int(std::lround(std::pow(loaded, 1 / 2.2f) * 255)); }

} // namespace

TEST(ImageFormatName, ExtensionsAnyCase) {
    struct Case {
        const char* name;
        ImageFormat format;
    } cases[] = {{"a.exr", EXR}, {"b.BMP", BMP}, {"dir.jpg/c.Png", PNG}, {"Sky.JPEG", JPEG},
                 {"x.jpg", JPEG}, {"X.EXR", EXR}};
    // The cases include a folder named "dir.jpg" holding "c.Png": the extension of the last path
    // component decides, not the first one found.
    for (const Case& c : cases) EXPECT_EQ(imageFormatFromName(c.name), c.format) << c.name;

    // "image.png.bak" must be refused although it contains a known extension, because the last one
    // counts. A name without an extension and an empty name end in the same error.
    for (const char* bad : {"C:/Maps/Sky.TGA", "noext", "image.png.bak", ""}) {
        std::string message;
        EXPECT_EQ(codeOf([&] { imageFormatFromName(bad); }, &message), 123) << bad;
        // The message quotes the whole name in lower case, so "C:/Maps/Sky.TGA" is reported as
        // "c:/maps/sky.tga".
        std::string lower(bad);
        // tolower is undefined for negative values other than EOF, hence the step through unsigned
        // char.
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(message, "Unrecognized file format in filename \"" + lower + "\"");
    }
}

TEST_F(ImageIo, EightBitRoundTripsWithinQuantisation) {
    Gradient g;
    RgbBitmapIterator<1> pixels(g.colour, &g.alpha);
    struct Case {
        const char* name;
        // Rounding to a byte is off by at most half a step, 0.5 / 255 or about 0.002. The extra
        // 1e-4 on the worst case leaves room for the float powers.
        float maxError, meanError;  // in gamma-encoded units
        bool keepsAlpha;
    } cases[] = {{"g.png", 0.5f / 255 + 1e-4f, 0.5f / 255, true},
                 {"g.bmp", 0.5f / 255 + 1e-4f, 0.5f / 255, false},
                 {"g.jpg", 0.25f, 0.08f, false}};  // lossy, chroma halved on a tiny image
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Passing false marks the colours as display-encoded already, so they are stored without
        // another gamma step.
        saveImage(String(file(c.name)), pixels, false, FROM_EXTENSION);
        Bitmap<Rgb, 1> colour;
        Bitmap<float, 1> alpha;
        loadImage(String(file(c.name)), colour, &alpha, FROM_EXTENSION);
        ASSERT_EQ(colour.getWidth(), 6);
        ASSERT_EQ(colour.getHeight(), 4);
        ASSERT_EQ(alpha.getWidth(), 6);
        float worst = 0.0f, total = 0.0f;
        for (int x = 0; x < 6; ++x) {
            for (int y = 0; y < 4; ++y) {
                const Rgb& in = g.colour(x, y);
                const Rgb& out = colour(x, y);
                // Loading raises the stored value to the power 2.2. The inverse power brings it
                // back to the encoded units of the input before the two are compared.
                for (float e : {std::pow(out.r, 1 / 2.2f) - in.r, std::pow(out.g, 1 / 2.2f) - in.g,
                                std::pow(out.b, 1 / 2.2f) - in.b}) {
                    worst = std::max(worst, std::fabs(e));
                    total += std::fabs(e);
                }
                // Alpha is stored truncated and decoded with the colours' power.
                float expected = c.keepsAlpha ? std::pow(std::floor(g.alpha(x, y) * 255) * 0.003921569f, 2.2f) : 1.0f;
                // For alpha 0.5, 127.5 is truncated to 127, which is 0.498 of full scale and
                // decodes to about 0.216. Formats that drop alpha must load as fully opaque.
                EXPECT_NEAR(alpha(x, y), expected, 1e-6f);
            }
        }
        EXPECT_LE(worst, c.maxError);
        // The sum runs over 72 values: 24 pixels of three channels each.
        EXPECT_LE(total / (6 * 4 * 3), c.meanError);
    }
    EXPECT_EQ(entries(), (std::vector<std::string>{"g.bmp", "g.jpg", "g.png"}));
}

TEST_F(ImageIo, ExrRoundTripsExactFloatsAndPremultiplies) {
    Gradient g;
    g.colour(0, 0) = Rgb(-0.5f, 3.75f, 1e-3f);  // out of the 8-bit range, kept by EXR
    RgbBitmapIterator<1> pixels(g.colour, &g.alpha);
    saveImage(String(file("g.exr")), pixels, true, FROM_EXTENSION);
    Bitmap<Rgb, 1> colour;
    Bitmap<float, 1> alpha;
    loadImage(String(file("g.exr")), colour, &alpha, FROM_EXTENSION);
    ASSERT_EQ(colour.getWidth(), 6);
    ASSERT_EQ(colour.getHeight(), 4);
    for (int x = 0; x < 6; ++x) {
        for (int y = 0; y < 4; ++y) {
            // Exact equality is possible because scaling by a power of two changes just a float's
            // exponent. It is also demanded where alpha is 0, as at (3, 0), so the colour must
            // survive there too.
            EXPECT_EQ(colour(x, y).r, g.colour(x, y).r);
            EXPECT_EQ(colour(x, y).g, g.colour(x, y).g);
            EXPECT_EQ(colour(x, y).b, g.colour(x, y).b);
            EXPECT_EQ(alpha(x, y), g.alpha(x, y));
        }
    }

    // Stored premultiplied: (0.5, 0.5, 0.5) at alpha 0.5 is read back raw through the A step.
    OnePixel half(Rgb(0.5f, 0.5f, 0.5f), 0.5f);
    saveImage(String(file("half.exr")), half, true, EXR);
    Bitmap<Rgb, 1> loaded;
    loadImage(String(file("half.exr")), loaded, nullptr, EXR);
    // The plain product of colour and alpha would be 0.25; the loader has to give 0.5 even when
    // the caller passes no alpha bitmap.
    EXPECT_EQ(loaded(0, 0).r, 0.5f);

    // Display-encoded input is linearised before writing.
    OnePixel encoded(Rgb(0.5f, 0.5f, 0.5f), 1.0f);
    saveImage(String(file("enc.exr")), encoded, false, EXR);
    loadImage(String(file("enc.exr")), loaded, nullptr, EXR);
    // 0.5 to the power 2.2 is about 0.218. The power is computed in floating point, hence a
    // tolerance instead of equality.
    EXPECT_NEAR(loaded(0, 0).r, std::pow(0.5f, 2.2f), 1e-6f);
}

TEST_F(ImageIo, ExrDataWindowAndMissingChannels) {
    // File with data window (10, 20)-(12, 22), only R, G and B; pixel value = x + 100 y.
    std::string path = file("window.exr");
    {
        // The two windows differ in size and origin, so a loader that took its dimensions from the
        // display window would give 32 x 32 instead of 3 x 3.
        Imath::Box2i display(Imath::V2i(0, 0), Imath::V2i(31, 31));
        Imath::Box2i data(Imath::V2i(10, 20), Imath::V2i(12, 22));
        Imf::Header header(display, data);
        for (const char* n : {"R", "G", "B"}) header.channels().insert(n, Imf::Channel(Imf::FLOAT));
        // Filled row by row: index 0 is file pixel (10, 20) with the value 2010, and index 5 is
        // (12, 21) with 2112.
        std::vector<float> values(9);
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) values[j * 3 + i] = float(10 + i + 100 * (20 + j));
        Imf::FrameBuffer frame;
        // Slice::Make is given the data window, so it shifts the base pointer for the origin (10,
        // 20) and values.data() can point at the first stored pixel. The three channels share one
        // buffer and so hold equal values.
        for (const char* n : {"R", "G", "B"})
            frame.insert(n, Imf::Slice::Make(Imf::FLOAT, values.data(), data, sizeof(float), 3 * sizeof(float)));
        // The enclosing block destroys this object before loadImage runs, which closes the file.
        Imf::OutputFile out(path.c_str(), header);
        out.setFrameBuffer(frame);
        out.writePixels(3);
    }
    Bitmap<Rgb, 1> colour;
    Bitmap<float, 1> alpha;
    loadImage(String(path), colour, &alpha, FROM_EXTENSION);
    ASSERT_EQ(colour.getWidth(), 3);
    ASSERT_EQ(colour.getHeight(), 3);
    // Bitmap coordinates start at the corner of the data window, so (0, 0) is file pixel (10, 20)
    // and (2, 1) is (12, 21).
    EXPECT_EQ(colour(0, 0).r, 2010.0f);
    EXPECT_EQ(colour(2, 1).g, 2112.0f);
    EXPECT_EQ(alpha(1, 1), 0.0f);  // missing A reads as 0; colour kept as read
}

TEST_F(ImageIo, EightBitEncoding) {
    // Linear 0.5 encodes to 0.7297, which times 255 gives 186; 2 and -1 clamp to 255 and 0. The
    // second case separates the two conversions: 0.999 * 255 is 254.7, which rounds to 255 as a
    // colour but truncates to 254 as alpha. In the third, 127.5 rounds up to 128, and an alpha
    // that is not a number must become 0.
    struct Case {
        Rgb colour;
        float alpha;
        bool linear;
        int red, green, blue, alphaByte;
    } cases[] = {
        {.colour = Rgb(0.5f, 2.0f, -1.0f), .alpha = 1.0f, .linear = true, .red = 186, .green = 255, .blue = 0,
         .alphaByte = 255},
        {.colour = Rgb(0.999f, 0.0f, 1.0f), .alpha = 0.999f, .linear = false, .red = 255, .green = 0, .blue = 255,
         .alphaByte = 254},
        {.colour = Rgb(0.5f, 0.5f, 0.5f), .alpha = std::nanf(""), .linear = false, .red = 128, .green = 128, .blue = 128,
         .alphaByte = 0},
    };
    for (const Case& c : cases) {
        OnePixel pixel(c.colour, c.alpha);
        std::string path = file("p.png");
        saveImage(String(path), pixel, c.linear, PNG);
        Bitmap<Rgb, 1> colour;
        Bitmap<float, 1> alpha;
        loadImage(String(path), colour, &alpha, PNG);
        EXPECT_EQ(byteOf(colour(0, 0).r), c.red);
        EXPECT_EQ(byteOf(colour(0, 0).g), c.green);
        EXPECT_EQ(byteOf(colour(0, 0).b), c.blue);
        EXPECT_EQ(byteOf(alpha(0, 0)), c.alphaByte);
    }
}

TEST_F(ImageIo, FormatChosenByExtensionAnyCase) {
    Gradient g;
    RgbBitmapIterator<1> pixels(g.colour, &g.alpha);
    struct Case {
        const char* name;
        std::string magic;
    } cases[] = {{"Sky.JPEG", "\xFF\xD8"}, {"a.JPG", "\xFF\xD8"}, {"b.Png", "\x89PNG"},
                 {"c.bmp", "BM"}, {"d.EXR", std::string("\x76\x2f\x31\x01", 4)}};
    for (const Case& c : cases) {
        saveImage(String(file(c.name)), pixels, true, FROM_EXTENSION);
        // The length of the expected signature decides how many bytes are read, from two for JPEG
        // and BMP to four for PNG and EXR.
        EXPECT_EQ(readMagic(file(c.name), int(c.magic.size())), c.magic) << c.name;
    }
    // An explicit format overrides the extension, and loading detects the content.
    saveImage(String(file("really.bmp")), pixels, true, PNG);
    EXPECT_EQ(readMagic(file("really.bmp"), 4), "\x89PNG");
    Bitmap<Rgb, 1> colour;
    Bitmap<float, 1> alpha;
    loadImage(String(file("really.bmp")), colour, &alpha, FROM_EXTENSION);
    EXPECT_EQ(alpha(0, 0), 1.0f);
    // This pixel tells the formats apart: its alpha of 0.5 comes back from byte 127, whereas a BMP
    // would load as 1. The opaque pixel at (0, 0) would look the same either way.
    EXPECT_EQ(alpha(1, 0), std::pow(127 * 0.003921569f, 2.2f));
}

TEST_F(ImageIo, ClearErrors) {
    Gradient g;
    RgbBitmapIterator<1> pixels(g.colour, &g.alpha);
    std::string message;

    EXPECT_EQ(codeOf([&] { saveImage(String(file("Sky.TGA")), pixels, true, FROM_EXTENSION); }, &message), 123);
    // Only the end of the message is matched, since the temporary folder's path comes before the
    // name. The closing quote pins the name to the end of the quoted text.
    EXPECT_NE(message.find("sky.tga\""), std::string::npos) << message;
    // The extension is a valid one, so the error must come from the explicit format value.
    EXPECT_EQ(codeOf([&] { saveImage(String(file("x.png")), pixels, true, static_cast<ImageFormat>(7)); }, &message), 123);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(message.rfind("STOP@NuvelaCore\\misc\\wx\\Wx(", 0), 0u) << message;
    // Both refusals must happen before anything is created on disk.
    EXPECT_TRUE(entries().empty());

    // Folders that cannot be written: missing, and a regular file in place of the folder.
    std::ofstream(file("plain")) << "x";
    for (const char* name : {"g.png", "g.jpg", "g.bmp", "g.exr"}) {
        for (const std::string& folder : {file("missing"), file("plain")}) {
            std::string path = folder + "/" + name;
            EXPECT_EQ(codeOf([&] { saveImage(String(path), pixels, true, FROM_EXTENSION); }, &message), 456) << path;
            EXPECT_EQ(message, "Cannot open/read/write file '" + path + "'");
        }
    }

    // Unreadable files leave the caller's bitmaps untouched.
    std::ofstream(file("junk.png")) << "not an image";
    std::ofstream(file("junk.exr")) << "not an image";
    // The size and the fill values act as markers: a loader that resized or cleared its outputs
    // before decoding succeeded would change them.
    Bitmap<Rgb, 1> colour(2, 2);
    colour.fill(Rgb(0.25f, 0.25f, 0.25f));
    Bitmap<float, 1> alpha(2, 2);
    alpha.fill(0.75f);
    // The junk files exist but cannot be decoded, while the others do not exist; both kinds must
    // give the same code and text.
    for (const char* name : {"junk.png", "junk.exr", "none.png", "none.exr", "none.jpg"}) {
        std::string path = file(name);
        EXPECT_EQ(codeOf([&] { loadImage(String(path), colour, &alpha, FROM_EXTENSION); }, &message), 456) << name;
        EXPECT_EQ(message, "Cannot open/read/write file '" + path + "'");
        EXPECT_EQ(colour.getWidth(), 2);
        EXPECT_EQ(colour(1, 1).r, 0.25f);
        EXPECT_EQ(alpha(1, 1), 0.75f);
    }
}

// The file exception keeps its fixed text; OpenEXR's own words ride along as its reason.
TEST_F(ImageIo, ExrReadFailuresCarryTheLibrarysReason) {
    Gradient g;
    RgbBitmapIterator<1> pixels(g.colour, &g.alpha);
    saveImage(String(file("whole.exr")), pixels, true, EXR);
    // readMagic serves here to read the complete file, with the file's size as the count.
    const std::string whole = readMagic(file("whole.exr"), static_cast<int>(fs::file_size(file("whole.exr"))));
    std::ofstream(file("junk.exr"), std::ios::binary) << "not an image";
    // The first half still begins like a genuine EXR file, so this failure comes from missing
    // data, unlike the junk file's wrong signature.
    std::ofstream(file("cut.exr"), std::ios::binary) << whole.substr(0, whole.size() / 2);
    for (const char* name : {"junk.exr", "cut.exr"}) {
        SCOPED_TRACE(name);
        Bitmap<Rgb, 1> colour;
        try {
            loadImage(String(file(name)), colour, nullptr, EXR);
            // Without this line a load that succeeded would skip the checks in the handler and
            // pass unnoticed.
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.getCode(), 456);
            EXPECT_EQ(e.getMessage().toNarrow(), "Cannot open/read/write file '" + file(name) + "'");
            EXPECT_FALSE(e.getReason().toNarrow().empty());
            // Copying an exception must carry the reason along, or a handler that catches by value
            // would lose it.
            EXPECT_EQ(Exception(e).getReason().toNarrow(), e.getReason().toNarrow());
        }
    }
}

TEST_F(ImageIo, WritesReplaceWholeFilesAndFailuresKeepTheOldOne) {
    Gradient g;
    RgbBitmapIterator<1> pixels(g.colour, &g.alpha);
    for (const char* name : {"out.png", "out.exr"}) {
        // The old content is not an image, so a width of 6 after loading proves that it was
        // replaced.
        std::ofstream(file(name)) << "old";
        saveImage(String(file(name)), pixels, true, FROM_EXTENSION);
        Bitmap<Rgb, 1> colour;
        loadImage(String(file(name)), colour, nullptr, FROM_EXTENSION);
        EXPECT_EQ(colour.getWidth(), 6) << name;
    }
    EXPECT_EQ(entries(), (std::vector<std::string>{"out.exr", "out.png"}));

    // The final name cannot take the file (a folder sits there): it stays as it was and no
    // temporary file is left behind.
    for (const char* name : {"taken.png", "taken.exr", "taken.bmp"}) {
        fs::create_directory(file(name));
        // The file inside shows whether the folder's contents survive as well as the folder
        // itself.
        std::ofstream(file(name) + "/keep") << "kept";
        EXPECT_EQ(codeOf([&] { saveImage(String(file(name)), pixels, true, FROM_EXTENSION); }), 456) << name;
        EXPECT_TRUE(fs::is_directory(file(name)));
        EXPECT_TRUE(fs::exists(file(name) + "/keep"));
    }
    EXPECT_EQ(entries(), (std::vector<std::string>{"out.exr", "out.png", "taken.bmp", "taken.exr", "taken.png"}));

    // Read-only folder: the existing file survives a failed write.
    if (geteuid() != 0) {
        fs::create_directory(file("ro"));
        std::string path = file("ro") + "/img.png";
        saveImage(String(path), pixels, true, PNG);
        auto size = fs::file_size(path);
        // Without write permission on the folder no entry can be created, renamed or removed in
        // it, though the image itself could still be read.
        fs::permissions(file("ro"), fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_EQ(codeOf([&] { saveImage(String(path), pixels, true, PNG); }), 456);
        // Write permission has to return before TearDown, or the folder's contents could not be
        // deleted.
        fs::permissions(file("ro"), fs::perms::owner_all);
        EXPECT_EQ(fs::file_size(path), size);
    }
}

namespace {

// Noise that no image format compresses well, so that every file is larger than a few KB.
struct Noise {
    Bitmap<Rgb, 1> colour{128, 128};
    Bitmap<float, 1> alpha{128, 128};
    Noise() {
        // The fixed seed gives the same number sequence on every run.
        unsigned state = 12345;
        auto next = [&state] {
            // Unsigned arithmetic wraps modulo 2^32 by definition, so the overflow is intended.
            // Dropping the low 8 bits leaves 24, which a float holds exactly, and the result lies
            // in [0, 1).
            state = state * 1664525u + 1013904223u;
            return float(state >> 8) / float(1u << 24);
        };
        for (int x = 0; x < 128; ++x)
            for (int y = 0; y < 128; ++y) {
                colour(x, y) = Rgb(next(), next(), next());
                alpha(x, y) = next();
            }
    }
};

// Returns the id of a process that has already ended. _exit keeps the child from running the test
// program's exit handlers or flushing its copied buffers. waitpid reaps the child; otherwise it
// would linger as a zombie and its id would still be in use.
pid_t deadProcess() {
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    int status = 0;
    waitpid(pid, &status, 0);
    return pid;
}

TEST_F(ImageIo, FullDiskFailsEveryFormatAndKeepsTheOldFile) {
    Noise noise;
    RgbBitmapIterator<1> pixels(noise.colour, &noise.alpha);
    for (const char* name : {"full.png", "full.jpg", "full.bmp", "full.exr"}) {
        std::ofstream(file(name)) << "old";
        std::string message;
        {
            // The limit object lives just for the save, so the checks below run after it is gone.
            // At three bytes a pixel, 128 x 128 needs 49152 bytes uncompressed, far above 4096.
            FileSizeLimit full(4096);
            EXPECT_EQ(codeOf([&] { saveImage(String(file(name)), pixels, true, FROM_EXTENSION); }, &message), 456)
                << name;
        }
        EXPECT_EQ(message, "Cannot open/read/write file '" + file(name) + "'");
        std::ifstream in(file(name));
        // Comparing inside EXPECT_TRUE keeps a failure from printing a whole binary image.
        EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == "old") << name << " was replaced";
    }
    EXPECT_EQ(entries(), (std::vector<std::string>{"full.bmp", "full.exr", "full.jpg", "full.png"}));
}

TEST_F(ImageIo, LongestNamesAreWrittenAndStaleTemporariesRemoved) {
    Gradient g;
    RgbBitmapIterator<1> pixels(g.colour, &g.alpha);
    for (const char* extension : {".png", ".exr"}) {
        // The longest name the file system takes: its temporary name must fit too.
        const std::string name = std::string(255 - std::strlen(extension), 'n') + extension;
        // The name has exactly 255 characters, for example 251 letters and ".png", so appending
        // any suffix to form the temporary name would exceed the limit.
        saveImage(String(file(name)), pixels, true, FROM_EXTENSION);
        Bitmap<Rgb, 1> colour;
        loadImage(String(file(name)), colour, nullptr, FROM_EXTENSION);
        EXPECT_EQ(colour.getWidth(), 6) << extension;
        // Removing the image lets the listing after the loop show whether a temporary remained.
        fs::remove(file(name));
    }
    EXPECT_TRUE(entries().empty());

    // Temporaries left by a killed process are removed by the next write of the same file; those
    // of running processes and of other files stay.
    const std::string dead = std::to_string(deadProcess());
    const std::string alive = std::to_string(getpid());
    const std::string longName = std::string(240, 'l') + ".png";
    // The pattern is the target's name, ".tmp-", a process id, a dash and a number. Both files
    // match it with a dead process, whatever the number.
    const std::vector<std::string> stale = {"out.png.tmp-" + dead + "-0", "out.png.tmp-" + dead + "-17"};
    // Each name breaks one condition: its process is still running, it belongs to another target,
    // its process id is not a number, or text follows the final number.
    const std::vector<std::string> kept = {"out.png.tmp-" + alive + "-99999", "other.png.tmp-" + dead + "-0",
                                           "out.png.tmp-x-1", "out.png.tmp-" + dead + "-1-more"};
    for (const std::string& n : stale) std::ofstream(file(n)) << "partial";
    for (const std::string& n : kept) std::ofstream(file(n)) << "partial";
    saveImage(String(file("out.png")), pixels, true, FROM_EXTENSION);
    std::vector<std::string> expected = kept;
    expected.push_back("out.png");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries(), expected);

    // The same for a name whose temporaries are shortened.
    {
        // With 244 characters the name itself is valid, but little room is left for a suffix.
        // Sixteen bytes cannot hold the image, so the write fails after its temporary may have
        // been started.
        FileSizeLimit full(16);
        EXPECT_EQ(codeOf([&] { saveImage(String(file(longName)), pixels, true, FROM_EXTENSION); }), 456);
    }
    EXPECT_EQ(entries(), expected) << "a failed write removes its own temporary";
}

} // namespace
