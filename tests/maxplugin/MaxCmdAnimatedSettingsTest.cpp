// Renderer settings animated with keys take each frame's value: a film speed keyed from 100 to
// 400 over ten frames makes the exposed image of frame 10 four times as bright as frame 0's.
#include <sys/wait.h>

#include <cstdlib>

#include "PluginFixture.h"

namespace plugtest {
namespace {

double meanRed(const fs::path& file) {
    const ExrPixels image = readExrPixels(file);
    double sum = 0;
    for (const ExrPixels::Rgba& p : image.px) sum += p.r;
    return sum / double(image.px.size());
}

class AnimatedSettings : public PluginFolder {};

TEST_F(AnimatedSettings, AKeyedFilmSpeedExposesEachFrameByItsOwnValue) {
    // A self-lit panel fills the view; exposure on, the film speed keyed.
    std::ofstream(dir / "scene.json") << R"({"scene": {"background": [0, 0, 0], "width": 16, "height": 12,
      "renderer": {"class": "NuvelaRenderer", "params": {"progressivemaxPasses": 1, "vfbtype": 1, "cameraExposure": true,
        "iso": {"keys": [{"frame": 0, "value": 100}, {"frame": 10, "value": 400}]}}}},
      "nodes": [
        {"name": "Panel", "object": {"class": "Plane", "params": {"length": 400, "width": 400}},
         "transform": {"position": [0, 0, -50]},
         "material": {"class": "NuvelaLightMtl", "params": {"color": [1, 1, 1], "multiplier": 0.001}}},
        {"name": "Camera01", "object": {"class": "Freecamera", "params": {"fov": 0.8}}}]}
)";
    double red[2] = {0, 0};
    const int frames[2] = {0, 10};
    for (int i = 0; i < 2; ++i) {
        const fs::path out = dir / ("f" + std::to_string(frames[i]) + ".exr");
        const std::string command = "cd '" + dir.string() + "' && env -u DISPLAY NUVELA_MAX_PLUGCFG='" + dir.string() +
                                    "' timeout 60 '" NUVELA_MAXCMD_FILE "' scene.json -plugins:plugins -camera:Camera01 -o:'" +
                                    out.string() + "' -start:" + std::to_string(frames[i]) + " >>out.txt 2>&1";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(dir / "out.txt");
        red[i] = meanRed(out);
    }
    ASSERT_GT(red[0], 0.0) << readFile(dir / "out.txt");
    EXPECT_NEAR(red[1] / red[0], 4.0, 0.05) << red[0] << " " << red[1];
}

} // namespace
} // namespace plugtest
