// The camera modifier on a scene's camera through the command-line renderer: its f-stop and
// focus decide which of two checkered panels, one near and one far, is sharp; the scene
// saved as a binary scene file and rendered again says the same.
#include <cmath>
#include <sstream>

#include "PluginFixture.h"

namespace plugtest {
namespace {

struct Luminance {
    int width = 0, height = 0;
    std::vector<float> luminance;
};

Luminance readLuminance(const fs::path& file) {
    const ExrPixels exr = readExrPixels(file);
    Luminance image;
    image.width = exr.width;
    image.height = exr.height;
    for (const ExrPixels::Rgba& p : exr.px) image.luminance.push_back((p.r + p.g + p.b) / 3.f);
    return image;
}

// Standard deviation over mean of the pixels of columns [x0, x1) and rows [y0, y1).
double regionContrast(const Luminance& image, int x0, int x1, int y0, int y1) {
    double sum = 0, sum2 = 0;
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const double v = image.luminance[static_cast<size_t>(y * image.width + x)];
            sum += v;
            sum2 += v * v;
            ++n;
        }
    const double mean = sum / n;
    return mean > 0 ? std::sqrt(std::max(0.0, sum2 / n - mean * mean)) / mean : 0.0;
}

class CameraModRender : public BothPluginsHost {
protected:
    // A camera at the origin looking down -Z with the modifier; a panel 50 units away fills the
    // image's left half, one 500 units away (ten times larger) its right half, both emitting
    // the same checker pattern.
    static std::string scene(const std::string& modifierParams) {
        const std::string checker = R"({"class": "NuvelaLightMtl", "params": {"color": [1, 1, 1], "multiplier": 1, "texmapOn": true,
            "texmap": {"class": "Checker", "params": {"color1": [1, 1, 1], "color2": [0.05, 0.05, 0.05],
                       "coords": {"class": "StandardUVGen", "params": {"U_Tiling": 8, "V_Tiling": 8}}}}}})";
        std::ostringstream s;
        s << R"({"scene": {"units": "centimeters", "background": [0, 0, 0], "width": 64, "height": 48,
                 "renderer": {"class": "NuvelaRenderer", "params": {"progressivemaxPasses": 24}}},
            "nodes": [
              {"name": "Near", "object": {"class": "Plane", "params": {"length": 40, "width": 21}},
               "transform": {"position": [-10.5, 0, -50]}, "material": )"
          << checker << R"(},
              {"name": "Far", "object": {"class": "Plane", "params": {"length": 400, "width": 210}},
               "transform": {"position": [105, 0, -500]}, "material": )"
          << checker << R"(},
              {"name": "Camera01", "object": {"class": "Freecamera", "params": {"fov": 0.8}},
               "modifiers": [{"class": "NuvelaCamMod", "params": {)"
          << modifierParams << "}}]}]}\n";
        return s.str();
    }

    // Renders the scene file into an EXR image; a failed run fails the test.
    Luminance render(const fs::path& sceneFile) {
        const fs::path out = folder / "out.exr";
        fs::remove(out);
        EXPECT_EQ(renderWithMaxCmd(folder, sceneFile, out, folder / "log.txt", 120), 0) << readFile(folder / "log.txt");
        if (!fs::exists(out)) return {};
        return readLuminance(out);
    }
};

TEST_F(CameraModRender, FStopAndFocusOfTheModifierChooseTheSharpPanelAlsoAfterABinaryRoundTrip) {
    struct Case {
        const char* params;
        bool nearSharp, farSharp;
    };
    const Case cases[] = {
        {R"("useDof": true, "fStop": 1, "overrideTargetDist": true, "targetDist": 50)", true, false},
        {R"("useDof": true, "fStop": 1, "overrideTargetDist": true, "targetDist": 500)", false, true},
        // A small aperture keeps everything sharp; so does depth of field left off.
        {R"("useDof": true, "fStop": 100, "overrideTargetDist": true, "targetDist": 500)", true, true},
        {R"("useDof": false, "fStop": 1, "overrideTargetDist": true, "targetDist": 500)", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        const fs::path json = folder / "scene.json", binary = folder / "scene.max";
        std::ofstream(json) << scene(c.params);
        // The binary file is written from the JSON scene as loaded here.
        host::clearScene();
        std::wstring error;
        ASSERT_TRUE(host::loadScene(json.wstring(), error)) << std::string(error.begin(), error.end());
        ASSERT_TRUE(host::saveScene(binary.wstring(), error)) << std::string(error.begin(), error.end());
        host::clearScene();
        host::resetRenderSettings();
        for (const fs::path& file : {json, binary}) {
            SCOPED_TRACE(file.filename().string());
            const Luminance image = render(file);
            ASSERT_EQ(image.width, 64);
            const double nearContrast = regionContrast(image, 4, 28, 8, 40), farContrast = regionContrast(image, 36, 60, 8, 40);
            // A sharp checker of 1 and 0.05 has a contrast near 0.9; blurred over several cells
            // it keeps well under half of that.
            EXPECT_EQ(nearContrast > 0.6, c.nearSharp) << nearContrast;
            EXPECT_EQ(farContrast > 0.6, c.farSharp) << farContrast;
            EXPECT_EQ(nearContrast < 0.35, !c.nearSharp) << nearContrast;
            EXPECT_EQ(farContrast < 0.35, !c.farSharp) << farContrast;
        }
    }
}

} // namespace
} // namespace plugtest
