// The motion-blur example of docs/scenes.md rendered as written: which of the three switches
// blurs what, told by the width of an edge across the image.
#include <ImfRgbaFile.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "PluginFixture.h"

namespace plugtest {
namespace {

// The pixels of a row from x0 to x1 whose channel lies between its two levels there (a fifth
// of the way from either): one or two on a sharp edge, as many as the blur spreads it over.
int edgeWidth(const fs::path& exr, int row, int x0, int x1, int channel) {
    Imf::RgbaInputFile in(exr.c_str());
    const Imath::Box2i dw = in.dataWindow();
    const int width = dw.max.x - dw.min.x + 1, height = dw.max.y - dw.min.y + 1;
    std::vector<Imf::Rgba> px(static_cast<size_t>(width * height));
    in.setFrameBuffer(px.data() - dw.min.x - dw.min.y * width, 1, static_cast<size_t>(width));
    in.readPixels(dw.min.y, dw.max.y);
    std::vector<float> v;
    for (int x = x0; x <= x1; ++x) {
        const Imf::Rgba& p = px[static_cast<size_t>(row * width + x)];
        v.push_back(channel == 0 ? float(p.r) : channel == 1 ? float(p.g) : float(p.b));
    }
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    const float a = *lo + 0.2f * (*hi - *lo), b = *hi - 0.2f * (*hi - *lo);
    return static_cast<int>(std::count_if(v.begin(), v.end(), [&](float c) { return c > a && c < b; }));
}

class MotionBlurDocs : public PluginFolder {};

TEST_F(MotionBlurDocs, ThePanningExampleBlursWhatItsSwitchesSay) {
    const std::string scene = docExample("motion-blur-panning");
    ASSERT_FALSE(scene.empty());
    std::ofstream(dir / "panning.json") << scene;
    const struct {
        const char* image;
        const char* params;
        bool ballBlurs, postBlurs;
    } cases[] = {
        {"both.exr", "", false, true},
        {"geom.exr", "-param:mbuseCamera=false", true, false},
        {"none.exr", "-param:mbuseCamera=false -param:mbuseGeometry=false", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        const std::string command = "cd '" + dir.string() + "' && NUVELA_MAX_PLUGCFG='" + dir.string() + "' timeout 120 '" NUVELA_MAXCMD_FILE
                                    "' panning.json -o:" + c.image + " -camera:Camera " + c.params + " -plugins:'" +
                                    (dir / "plugins").string() + "' > out.txt 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << readFile(dir / "out.txt");
        // The ball's left edge against the ground (blue) and the post's against the sky (red).
        const int ball = edgeWidth(dir / c.image, 155, 90, 160, 2), post = edgeWidth(dir / c.image, 80, 150, 280, 0);
        if (c.ballBlurs) EXPECT_GT(ball, 20); else EXPECT_LT(ball, 5);
        if (c.postBlurs) EXPECT_GT(post, 20); else EXPECT_LT(post, 5);
    }
}

} // namespace
} // namespace plugtest
