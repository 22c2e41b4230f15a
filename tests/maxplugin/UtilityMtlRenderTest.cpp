// The utility module's light, volume, portal and ray-switch materials rendered through the
// renderer module, each against a figure worked out independently of the renderer.
#include <cmath>
#include <cstring>
#include <vector>

#include "JsonScene.h"
#include "PluginFixture.h"

namespace plugtest {
namespace {

constexpr double PI = 3.14159265358979;

struct Mean {
    double r = 0, g = 0, b = 0, a = 0;
};

// Mean of the pixels in [x0, x1) x [y0, y1).
Mean regionMean(Bitmap* bm, int x0, int y0, int x1, int y1) {
    Mean m;
    std::vector<BMM_Color_fl> row(static_cast<size_t>(bm->Width()));
    int n = 0;
    for (int y = y0; y < y1; ++y) {
        bm->GetPixels(0, y, bm->Width(), row.data());
        for (int x = x0; x < x1; ++x, ++n) {
            const BMM_Color_fl& p = row[static_cast<size_t>(x)];
            m.r += p.r, m.g += p.g, m.b += p.b, m.a += p.a;
        }
    }
    m.r /= n, m.g /= n, m.b /= n, m.a /= n;
    return m;
}

// Form factor from a point to a parallel a x b rectangle centred above it at height h.
double centredRectangleFormFactor(double a, double b, double h) {
    const double x = a / (2 * h), y = b / (2 * h);
    const double sx = std::sqrt(1 + x * x), sy = std::sqrt(1 + y * y);
    return 4 * (x / sx * std::atan(y / sx) + y / sy * std::atan(x / sy)) / (2 * PI);
}

class SpecialMtlRender : public PluginHost {
protected:
    void SetUp() override {
        PluginHost::SetUp();
        host::registerNativeClasses();
        host::PluginProblem problem;
        ASSERT_TRUE(host::PluginManager::instance().loadFile(std::wstring(L"" NUVELA_MAXUTILS_FILE), &problem))
            << std::string(problem.reason.begin(), problem.reason.end());
    }
    void TearDown() override {
        clearScene();
        PluginHost::TearDown();
    }
    void clearScene() {
        for (INode* n : nodes) n->DeleteMe();
        nodes.clear();
    }
    // Loads the scene and renders it from the named camera node (the scene's background is set
    // as the host's).
    auto render(const std::string& json, const wchar_t* cameraName, int size, int passes,
                                   float background = 0.f) {
        clearScene();
        std::wstring error;
        std::vector<INode*> top;
        EXPECT_TRUE(host::loadJsonSceneText(json.data(), json.size(), L"special.json", L".", error, &top))
            << std::string(error.begin(), error.end());
        INode* camera = nullptr;
        for (INode* n : top) {
            nodes.push_back(n);
            if (std::wstring(n->GetName()) == cameraName) camera = n;
        }
        EXPECT_NE(camera, nullptr);
        GetCOREInterface()->SetBackGround(0, Point3(background, background, background));
        host::RenderResult result = renderFrame(camera, size, size, "int progressive.maxPasses = " + std::to_string(passes) + "\nint raycaster.maxDepth = 16\n");
        return std::move(result.bitmap);
    }
    std::vector<INode*> nodes;
};

// A camera looking straight down from height z with the given field of view.
std::string downCamera(const char* name, double z, double fov) {
    return R"({"name": ")" + std::string(name) + R"(", "object": {"class": "Freecamera", "params": {"fov": )" +
           std::to_string(fov) + R"(}}, "transform": {"position": [0, 0, )" + std::to_string(z) + "]}}";
}

std::string lightMtl(const std::string& params) { return R"({"class": "NuvelaLightMtl", "params": {)" + params + "}}"; }

TEST_F(SpecialMtlRender, LightMaterialSeenDirectlyShowsColourTimesMultiplier) {
    const std::string scene = R"({"nodes": [
        {"name": "Panel", "object": {"class": "Plane", "params": {"length": 50, "width": 50}},
         "material": )" + lightMtl(R"("color": [0.1, 0.2, 0.35], "multiplier": 2)") + "}, " +
                              downCamera("Cam", 10, 0.5) + "]}";
    auto image = render(scene, L"Cam", 8, 4);
    const Mean m = regionMean(image.get(), 0, 0, 8, 8);
    EXPECT_NEAR(m.r, 0.2, 0.005);
    EXPECT_NEAR(m.g, 0.4, 0.005);
    EXPECT_NEAR(m.b, 0.7, 0.005);
    EXPECT_NEAR(m.a, 1.0, 1e-4);
}

// A square light material above a diffuse floor lights it as a Lambertian emitter of radiance
// colour x multiplier: floor radiance = albedo x L x form factor. Switched off it lights nothing.
TEST_F(SpecialMtlRender, EmitLightLightsTheFloorLikeAnEmitterOfTheSameRadiance) {
    const double albedo = 0.8, radiance = 1.5, side = 4, height = 2;
    for (bool emit : {true, false}) {
        SCOPED_TRACE(emit ? "emitLight on" : "emitLight off");
        const std::string scene = R"({"nodes": [
            {"name": "Floor", "object": {"class": "Plane", "params": {"length": 400, "width": 400}},
             "material": {"class": "NuvelaMtl", "params": {"colorDiffuse": [0.8, 0.8, 0.8]}}},
            {"name": "Emitter", "object": {"class": "Plane", "params": {"length": 4, "width": 4}},
             "transform": {"position": [0, 0, 2], "rotationDegrees": [180, 0, 0]},
             "material": )" + lightMtl(std::string(R"("color": [0.5, 0.5, 0.5], "multiplier": 3, "emitLight": )") +
                                       (emit ? "true" : "false")) + "}, " +
                                  downCamera("Cam", 1, 0.2) + "]}";
        auto image = render(scene, L"Cam", 8, 256);
        const Mean m = regionMean(image.get(), 0, 0, 8, 8);
        // The camera sees about 0.2 x 0.2 units around the centre, where the form factor
        // changes by less than 0.1%.
        const double expected = emit ? albedo * radiance * centredRectangleFormFactor(side, side, height) : 0.0;
        EXPECT_NEAR(m.g, expected, 0.02 * radiance) << "measured " << m.r << " " << m.g << " " << m.b;
        EXPECT_NEAR(m.r, m.b, 0.02);
    }
}

// What the camera, the alpha channel and the shadow rays of another light see of a light
// material: a panel seen from above against a black background, and the floor under the
// panel seen from below it, lit by a second light material above the panel.
TEST_F(SpecialMtlRender, VisibilitySwitchesTable) {
    struct Row {
        bool emit, onDirect, occlude, alpha;
        bool cameraSeesPanel, floorShadowed;
        double panelAlpha; // < 0: not checked
    };
    const Row rows[] = {
        {.emit = true, .onDirect = true, .occlude = true, .alpha = true, .cameraSeesPanel = true, .floorShadowed = true,
         .panelAlpha = 1.0},
        {.emit = true, .onDirect = false, .occlude = true, .alpha = true, .cameraSeesPanel = false, .floorShadowed = true,
         .panelAlpha = 0.0},
        // a transparent emitter: shadow rays pass
        {.emit = true, .onDirect = true, .occlude = false, .alpha = true, .cameraSeesPanel = true, .floorShadowed = false,
         .panelAlpha = -1.0},
        {.emit = true, .onDirect = true, .occlude = true, .alpha = false, .cameraSeesPanel = true, .floorShadowed = true,
         .panelAlpha = 0.0},
        // a back-plate casts no shadow
        {.emit = false, .onDirect = true, .occlude = true, .alpha = true, .cameraSeesPanel = true, .floorShadowed = false,
         .panelAlpha = 1.0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "emit " << r.emit << " onDirect " << r.onDirect << " occlude " << r.occlude
                                        << " affectAlpha " << r.alpha);
        auto flag = [](bool b) { return b ? std::string("true") : std::string("false"); };
        const std::string panel =
            R"({"name": "Panel", "object": {"class": "Plane", "params": {"length": 6, "width": 6}},
             "transform": {"position": [0, 0, 10]}, "material": )" +
            lightMtl(R"("color": [0.1, 0.2, 0.4], "emitLight": )" + flag(r.emit) + R"(, "onDirect": )" + flag(r.onDirect) +
                     R"(, "occludeOther": )" + flag(r.occlude) + R"(, "affectAlpha": )" + flag(r.alpha)) +
            "}";
        auto above = render(R"({"nodes": [)" + panel + ", " + downCamera("Above", 15, 0.3) + "]}", L"Above", 8, 4);
        const Mean seen = regionMean(above.get(), 2, 2, 6, 6);
        EXPECT_NEAR(seen.r, r.cameraSeesPanel ? 0.1 : 0.0, 0.005);
        EXPECT_NEAR(seen.b, r.cameraSeesPanel ? 0.4 : 0.0, 0.005);
        if (r.panelAlpha >= 0) EXPECT_NEAR(seen.a, r.panelAlpha, 0.01);

        const std::string lit = R"({"nodes": [
            {"name": "Floor", "object": {"class": "Plane", "params": {"length": 400, "width": 400}},
             "material": {"class": "NuvelaMtl", "params": {"colorDiffuse": [0.8, 0.8, 0.8]}}},
            {"name": "Lamp", "object": {"class": "Plane", "params": {"length": 10, "width": 10}},
             "transform": {"position": [0, 0, 30], "rotationDegrees": [180, 0, 0]},
             "material": )" + lightMtl(R"("multiplier": 20)") + "}, " +
                                panel + ", " + downCamera("Below", 5, 0.3) + "]}";
        auto below = render(lit, L"Below", 8, 16);
        const Mean floor = regionMean(below.get(), 0, 0, 8, 8);
        if (r.floorShadowed) {
            EXPECT_LT(floor.g, 0.01);
        } else {
            EXPECT_GT(floor.g, 0.3);
        }
    }
}

// A slab of a volume material in front of a white background: its surfaces are not seen,
// the light it passes falls exponentially with the thickness (Beer-Lambert: twice the
// thickness passes the square, also from a camera inside the slab), and its emission adds
// colour x thickness / distance.
TEST_F(SpecialMtlRender, VolumeSlabFollowsBeerLambert) {
    auto slab = [&](double thickness, const std::string& params, float background) {
        const std::string scene = R"({"nodes": [
            {"name": "Slab", "object": {"class": "Box", "params": {"length": 100, "width": 100, "height": )" +
                                  std::to_string(thickness) + R"(}}, "transform": {"position": [0, 0, -40]},
             "material": {"class": "NuvelaVolumeMtl", "params": {)" + params + "}}}, " +
                                  downCamera("Cam", 10, 0.2) + "]}";
        auto image = render(scene, L"Cam", 8, 16, background);
        return regionMean(image.get(), 0, 0, 8, 8).g;
    };
    const std::string absorbing = R"("attenuationColor": [0.4, 0.4, 0.4], "attenuationDist": 10)";
    const double t5 = slab(5, absorbing, 1.f), t10 = slab(10, absorbing, 1.f), t20 = slab(20, absorbing, 1.f);
    EXPECT_LT(t5, 0.95);
    EXPECT_GT(t5, 0.3);
    EXPECT_NEAR(t10, t5 * t5, 0.01);
    EXPECT_NEAR(t20, t10 * t10, 0.01);
    // The camera (at height 10) inside a slab from -40 to 20 looks through 50 units of it.
    EXPECT_NEAR(slab(60, absorbing, 1.f), std::pow(t10, 5.0), 0.005);
    // No distance, no effect; emission only: colour 0.2 per 10 units over 5 units.
    EXPECT_NEAR(slab(5, R"("attenuationDist": 0, "emissionDist": 0)", 1.f), 1.0, 0.005);
    EXPECT_NEAR(slab(5, R"("emissionColor": [0.2, 0.2, 0.2], "emissionDist": 10)", 0.f), 0.1, 0.005);
}

// A closed room lit only through a portal window in its ceiling under a constant environment:
// the floor gets the environment's radiance times the window's form factor, as through the
// same opening without a pane, and the pane itself is not seen.
TEST_F(SpecialMtlRender, PortalPassesEnvironmentLightWithoutBeingSeen) {
    // Room [-5, 5] x [-5, 5] x [0, 4] with a 2 x 2 opening in the ceiling, black walls and
    // ceiling, a white floor.
    const char* room = R"(
        {"name": "Floor", "object": {"class": "Plane", "params": {"length": 10, "width": 10}},
         "material": {"class": "NuvelaMtl", "params": {"colorDiffuse": [1, 1, 1]}}},
        {"name": "Shell", "object": {"class": "Editable_mesh", "mesh": {
          "verts": [[-5,-5,0],[5,-5,0],[5,5,0],[-5,5,0],[-5,-5,4],[5,-5,4],[5,5,4],[-5,5,4],
                    [-1,-1,4],[1,-1,4],[1,1,4],[-1,1,4]],
          "faces": [[0,4,5],[0,5,1],[1,5,6],[1,6,2],[2,6,7],[2,7,3],[3,7,4],[3,4,0],
                    [4,8,9],[4,9,5],[5,9,10],[5,10,6],[6,10,11],[6,11,7],[7,11,8],[7,8,4]]}},
         "material": {"class": "NuvelaMtl", "params": {"colorDiffuse": [0, 0, 0]}}})";
    const char* pane = R"(,
        {"name": "Window", "object": {"class": "Plane", "params": {"length": 2, "width": 2}},
         "transform": {"position": [0, 0, 4]}, "material": {"class": "NuvelaPortalMtl"}})";
    const double expected = centredRectangleFormFactor(2, 2, 4); // white floor, environment 1
    double floors[2];
    for (int withPortal = 0; withPortal < 2; ++withPortal) {
        SCOPED_TRACE(withPortal ? "portal pane" : "open window");
        const std::string scene = std::string(R"({"nodes": [)") + room + (withPortal ? pane : "") + ", " +
                                  downCamera("Down", 2, 0.2) + R"(, {"name": "Up", "object": {"class": "Freecamera",
            "params": {"fov": 0.2}}, "transform": {"position": [0, 0, 2], "rotationDegrees": [180, 0, 0]}}]})";
        auto floor = render(scene, L"Down", 8, 512, 1.f);
        floors[withPortal] = regionMean(floor.get(), 0, 0, 8, 8).g;
        EXPECT_NEAR(floors[withPortal], expected, 0.06 * expected);
        auto sky = render(scene, L"Up", 8, 4, 1.f);
        EXPECT_NEAR(regionMean(sky.get(), 0, 0, 8, 8).g, 1.0, 0.01);
    }
    EXPECT_NEAR(floors[1], floors[0], 0.06 * expected);
}

} // namespace
} // namespace plugtest

namespace plugtest {
namespace {

// The WireColor and Mask elements through a whole render: each quad shows its wire colour,
// the mask is white on the quad with object id 3, and both are black on the background.
TEST_F(SpecialMtlRender, WireColorAndMaskElementsFillTheirPasses) {
    const std::string scene = R"({"nodes": [
        {"name": "Left", "object": {"class": "Editable_mesh", "mesh": {"verts": [[-1, 0, -1], [1, 0, -1], [1, 0, 1], [-1, 0, 1]],
          "faces": [[0, 1, 2], [0, 2, 3]]}}, "wireColor": [200, 60, 40], "gbufferId": 3,
         "transform": {"position": [-7, 0, 0], "scale": [6, 6, 6]}},
        {"name": "Right", "object": {"class": "Editable_mesh", "mesh": {"verts": [[-1, 0, -1], [1, 0, -1], [1, 0, 1], [-1, 0, 1]],
          "faces": [[0, 1, 2], [0, 2, 3]]}}, "wireColor": [40, 90, 220],
         "transform": {"position": [8, 0, 0], "scale": [5, 5, 5]}},
        {"name": "Cam", "object": {"class": "Freecamera", "params": {"fov": 0.8}},
         "transform": {"position": [0, -40, 0], "rotationDegrees": [90, 0, 0]}}]})";
    std::wstring error;
    std::vector<INode*> top;
    ASSERT_TRUE(host::loadJsonSceneText(scene.data(), scene.size(), L"elements.json", L".", error, &top))
        << std::string(error.begin(), error.end());
    for (INode* n : top) nodes.push_back(n);
    auto* wire = host::create<IRenderElement>(RENDER_ELEMENT_CLASS_ID, Class_ID(0x65CC627C, 0x68025ED1));
    auto* mask = host::create<IRenderElement>(RENDER_ELEMENT_CLASS_ID, Class_ID(0x65AD627C, 0x68853451));
    ASSERT_TRUE(wire && mask);
    mask->GetParamBlock(0)->SetValue(205, 0, 1); // object id condition on
    mask->GetParamBlock(0)->SetValue(204, 0, 3);
    GetCOREInterface()->GetCurRenderElementMgr()->AddRenderElement(wire);
    GetCOREInterface()->GetCurRenderElementMgr()->AddRenderElement(mask);
    GetCOREInterface()->SetBackGround(0, Point3(0.5f, 0.5f, 0.5f));
    makeRenderer("int vfb.type = 1\nint progressive.maxPasses = 2\n");
    host::RenderJob job;
    job.width = 32;
    job.height = 24;
    job.camera = top.back();
    job.frames = {0};
    auto pixel = [](IRenderElement* e, int x, int y) {
        PBBitmap* pb = nullptr;
        e->GetPBBitmap(pb);
        BMM_Color_fl px(-1.f, -1.f, -1.f, -1.f);
        if (pb && pb->bm) pb->bm->GetPixels(x, y, 1, &px);
        return px;
    };
    int frames = 0;
    job.frameDone = [&](TimeValue, Bitmap*) {
        ++frames;
        struct Probe {
            int x;
            float wire[3];
            float mask;
        };
        const Probe probes[] = {
            {9, {200.f / 255.f, 60.f / 255.f, 40.f / 255.f}, 1.f}, // Left
            {24, {40.f / 255.f, 90.f / 255.f, 220.f / 255.f}, 0.f}, // Right
            {17, {0.f, 0.f, 0.f}, 0.f},                            // background
        };
        for (const Probe& p : probes) {
            const BMM_Color_fl w = pixel(wire, p.x, 12), m = pixel(mask, p.x, 12);
            EXPECT_NEAR(w.r, p.wire[0], 1e-3f) << "x " << p.x;
            EXPECT_NEAR(w.g, p.wire[1], 1e-3f) << "x " << p.x;
            EXPECT_NEAR(w.b, p.wire[2], 1e-3f) << "x " << p.x;
            EXPECT_NEAR(m.r, p.mask, 1e-3f) << "x " << p.x;
            EXPECT_NEAR(m.b, p.mask, 1e-3f) << "x " << p.x;
        }
        return true;
    };
    host::RenderResult result = host::renderProduction(renderer, job);
    ASSERT_TRUE(result.ok()) << std::string(result.error.begin(), result.error.end());
    EXPECT_EQ(frames, 1);
    host::resetRenderSettings();
}

} // namespace
} // namespace plugtest
