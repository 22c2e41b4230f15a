// The utility plug-in's wire and ambient-occlusion maps rendered through the host and the
// renderer plug-in, against the geometry they measure; and host maps that fail on a render
// thread.
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <string>
#include <vector>

#include "Interface.h"
#include "JsonScene.h"
#include "Mtl/MtlPb.h"
#include "PluginFixture.h"
#include "api/ICore.h"

namespace plugtest {
namespace {

constexpr double PI = 3.14159265358979323846;

class MapRender : public PluginHost {
protected:
    void SetUp() override {
        PluginHost::SetUp();
        Nuvela::ICore::initLib(false);
        host::registerNativeClasses();
        host::PluginProblem problem;
        ASSERT_TRUE(host::PluginManager::instance().loadFile(std::wstring(L"" NUVELA_MAXUTILS_FILE), &problem));
    }
    void TearDown() override {
        host::clearScene();
        PluginHost::TearDown();
    }

    // Renders the nodes (JSON) seen by a camera at `height` above the origin looking down;
    // answers the green channel, row by row from the top. The renderer is made by a test's
    // first render, with that render's number of passes.
    std::vector<float> render(const std::string& nodes, float height, int size, int passes, float fov = 0.47f,
                              const std::function<void(std::vector<INode*>&)>& adjust = nullptr) {
        host::clearScene();
        const std::string json = R"({"nodes": [)" + nodes +
                                 R"(, {"name": "Camera", "object": {"class": "Freecamera", "params": {"fov": )" +
                                 std::to_string(fov) + R"(}}, "transform": {"position": [0, 0, )" + std::to_string(height) +
                                 "]}}]}";
        std::wstring error;
        std::vector<INode*> top;
        EXPECT_TRUE(host::loadJsonSceneText(json.c_str(), json.size(), L"maps.json", L".", error, &top))
            << std::string(error.begin(), error.end());
        if (top.empty()) return {};
        if (adjust) adjust(top);
        GetCOREInterface()->SetBackGround(0, Point3(0.f, 0.f, 0.f));
        host::RenderResult result = renderFrame(top.back(), size, size, "int progressive.maxPasses = " + std::to_string(passes) + "\n");
        std::vector<float> image;
        if (!result.ok()) return image;
        std::vector<BMM_Color_fl> row(static_cast<size_t>(size));
        for (int y = 0; y < size; ++y) {
            result.bitmap->GetPixels(0, y, size, row.data());
            for (const BMM_Color_fl& c : row) image.push_back(c.g);
        }
        return image;
    }
};

// A black material that shows the map as its emission.
std::string emitting(const std::string& map) {
    return R"({"class": "NuvelaMtl", "params": {"colorDiffuse": [0, 0, 0], "levelSelfIllum": 1,
               "texmapOnSelfIllum": true, "texmapSelfIllum": )" +
           map + "}}";
}

// A 2 x 2 quad of two triangles around the origin whose shared diagonal is hidden.
std::string quad(const std::string& material) {
    return R"({"name": "Quad", "object": {"class": "Editable_mesh", "mesh": {
        "verts": [[-1, -1, 0], [1, -1, 0], [1, 1, 0], [-1, 1, 0]], "faces": [[0, 1, 2], [0, 2, 3]],
        "edgeVisibility": [[true, true, false], [false, true, true]]}}, "material": )" +
           material + "}";
}

// Grey (edge) pixels of the middle row, counted from the quad's left border inwards.
int edgePixelsFromLeft(const std::vector<float>& image, int size) {
    const int y = size / 2;
    int x = 0;
    while (x < size && image[static_cast<size_t>(y * size + x)] < 0.25f) ++x; // background
    int count = 0;
    while (x < size && image[static_cast<size_t>(y * size + x)] < 0.75f) {
        ++x;
        ++count;
    }
    return count;
}

TEST_F(MapRender, WireWidthsInWorldUnitsAndPixels) {
    const int size = 64;
    // The image spans 2 d tan(fov / 2) world units.
    const float d = 5.f;
    const double pixel = 2.0 * d * std::tan(0.47 / 2.0) / size;
    const std::string world = emitting(R"({"class": "NuvelaWireTex", "params": {"widthMethod": 1, "worldWidth": 0.15}})");
    const std::string pixels = emitting(R"({"class": "NuvelaWireTex", "params": {"widthMethod": 0, "screenWidth": 4}})");
    const int worldNear = edgePixelsFromLeft(render(quad(world), d, size, 4), size);
    const int pixelsNear = edgePixelsFromLeft(render(quad(pixels), d, size, 4), size);
    const int worldFar = edgePixelsFromLeft(render(quad(world), 2.f * d, size, 4), size);
    const int pixelsFar = edgePixelsFromLeft(render(quad(pixels), 2.f * d, size, 4), size);
    EXPECT_NEAR(worldNear, 0.15 / pixel, 1.01);
    EXPECT_NEAR(worldFar, 0.15 / (2.0 * pixel), 1.01);
    EXPECT_NEAR(pixelsNear, 4, 1);
    EXPECT_NEAR(pixelsFar, 4, 1);
}

TEST_F(MapRender, WireShowsHiddenDiagonalsOnlyWithAllEdges) {
    const int size = 32;
    auto centreGrey = [&](bool all) {
        const std::string map = std::string(R"({"class": "NuvelaWireTex", "params": {"worldWidth": 0.1, "allEdgesOn": )") +
                                (all ? "true" : "false") + "}}";
        const std::vector<float> image = render(quad(emitting(map)), 5.f, size, 4);
        int grey = 0;
        // The middle 12 x 12 pixels: far from the outer edges, crossed by the diagonal.
        for (int y = 10; y < 22; ++y)
            for (int x = 10; x < 22; ++x) grey += image[static_cast<size_t>(y * size + x)] < 0.75f ? 1 : 0;
        return grey;
    };
    EXPECT_GE(centreGrey(true), 12);
    EXPECT_EQ(centreGrey(false), 0);
}

TEST_F(MapRender, WireVerticesWinOverEdges) {
    const int size = 64;
    const float d = 5.f;
    const double pixel = 2.0 * d * std::tan(0.47 / 2.0) / size;
    // Base white, edges grey (0.5), vertices black; vertex width 0.3, edge width 0.1.
    const std::string map = R"({"class": "NuvelaWireTex", "params": {"worldWidth": 0.1, "verticesOn": true,
        "verticesWorldScale": 0.3}})";
    const std::vector<float> image = render(quad(emitting(map)), d, size, 4);
    ASSERT_EQ(image.size(), static_cast<size_t>(size * size));
    // The pixel of a world point (x, y) in the image, whichever way the camera's axes turn.
    auto at = [&](double x, double y, bool flipX, bool flipY) {
        const int px = static_cast<int>(std::floor(size / 2.0 + (flipX ? -x : x) / pixel));
        const int py = static_cast<int>(std::floor(size / 2.0 + (flipY ? -y : y) / pixel));
        return image[static_cast<size_t>(py * size + px)];
    };
    // Corners are symmetric, so any orientation puts (0.85, 0.95) beside a corner: within the
    // vertex width (and the edge width) it shows the vertex colour; along an edge far from the
    // corners the edge colour; inside, the base.
    for (bool fx : {false, true}) {
        for (bool fy : {false, true}) {
            EXPECT_LT(at(0.85, 0.95, fx, fy), 0.1f);
            EXPECT_NEAR(at(0.0, 0.97, fx, fy), 0.5f, 0.1f);
            EXPECT_NEAR(at(0.5, 0.3, fx, fy), 1.f, 0.1f);
        }
    }
}

TEST_F(MapRender, VisualisationShowsThePrimitiveKind) {
    // The developer map is handed out by the module in every mode (listed only in developer
    // mode): made from its descriptor and put into the emission slot.
    DllDir& dir = host::PluginManager::instance().dllDir();
    auto classDesc = reinterpret_cast<ClassDesc* (*)(int)>(dlsym(dir[dir.Count() - 1].GetHandle(), "LibClassDesc"));
    ASSERT_NE(classDesc, nullptr);
    ClassDesc* vizDesc = nullptr;
    for (int i = 0; i < 24 && !vizDesc; ++i) {
        host::clearMessageBoxes();
        ClassDesc* cd = classDesc(i);
        if (cd && std::wstring(cd->ClassName()) == L"NuvelaVizTex") vizDesc = cd;
    }
    ASSERT_NE(vizDesc, nullptr);
    auto putViz = [&](std::vector<INode*>& nodes) {
        auto* viz = static_cast<Texmap*>(vizDesc->Create(FALSE));
        nodes[0]->GetMtl()->GetParamBlock(0)->SetValue(Nuvela::MtlPb::texmapSelfIllum, 0, viz);
    };
    // Mode 0: static triangles are green.
    const std::vector<float> image =
        render(quad(emitting(R"({"class": "NuvelaSolidTex", "params": {"color": [0.3, 0.3, 0.3]}})")), 5.f, 16, 2, 0.47f, putViz);
    ASSERT_FALSE(image.empty());
    EXPECT_NEAR(image[static_cast<size_t>(8 * 16 + 8)], 1.f, 1e-3);
}

// The cosine-weighted share of the hemisphere that a centred a x a square at height h covers
// (the form factor of a parallel rectangle).
double squareFormFactor(double halfSide, double h) {
    const double x = halfSide / h;
    const double s = std::sqrt(1.0 + x * x);
    return 4.0 / (2.0 * PI) * 2.0 * (x / s) * std::atan(x / s);
}

TEST_F(MapRender, OcclusionUnderASquareMatchesItsCosineWeightedCover) {
    // Ray directionality 999^(-1/10) makes the lobe exponent 1: cosine-weighted rays.
    const double r = std::pow(999.0, -0.1);
    const std::string ao = R"({"class": "NuvelaAO", "params": {"maxDistance": 1000, "rayDirectionality": )" +
                           std::to_string(r) + "}}";
    const std::string floor = R"({"name": "Floor", "object": {"class": "Editable_mesh", "mesh": {
        "verts": [[-50, -50, 0], [50, -50, 0], [50, 50, 0], [-50, 50, 0]], "faces": [[0, 1, 2], [0, 2, 3]]}},
        "material": )" + emitting(ao) + "}";
    // An occluder of half side 1 at height 1, above the camera at 0.5.
    const std::string occluder = R"(, {"name": "Occluder", "object": {"class": "Editable_mesh", "mesh": {
        "verts": [[-1, -1, 1], [1, -1, 1], [1, 1, 1], [-1, 1, 1]], "faces": [[0, 2, 1], [0, 3, 2]]}},
        "material": {"class": "NuvelaMtl", "params": {"colorDiffuse": [0, 0, 0]}}})";
    const int size = 8;
    auto centre = [&](const std::vector<float>& image) {
        double sum = 0.0;
        for (float v : image) sum += v;
        return image.empty() ? -1.0 : sum / static_cast<double>(image.size());
    };
    // The camera sees only the floor within 0.01 of the origin, where the cover varies by
    // less than 1e-4.
    const double covered = centre(render(floor + occluder, 0.5f, size, 48, 0.04f));
    EXPECT_NEAR(covered, 1.0 - squareFormFactor(1.0, 1.0), 0.02);
    EXPECT_NEAR(squareFormFactor(1.0, 1.0), 0.5541, 1e-3);
    // Open surfaces are white.
    const double open = centre(render(floor, 0.5f, size, 4, 0.04f));
    EXPECT_NEAR(open, 1.0, 1e-3);

    // Exclude modes decide whether the occluder (another object) counts.
    struct Case {
        const char* params;
        bool occluded;
    };
    const Case cases[] = {
        {R"("excludeMode": 2)", true},                                                   // only other objects
        {R"("excludeMode": 3)", false},                                                  // only the same object
        {R"("excludeMode": 1, "excludeList": ["Occluder"])", false},                     // excluded
        {R"("excludeMode": 1, "excludeList": ["Occluder"], "includeMod": true)", true},  // the only occluder
        {R"("excludeMode": 1, "includeMod": true)", false},                              // nothing included
    };
    for (const Case& c : cases) {
        const std::string modeAo = R"({"class": "NuvelaAO", "params": {"maxDistance": 1000, "rayDirectionality": )" +
                                   std::to_string(r) + ", " + c.params + "}}";
        const std::string modeFloor = R"({"name": "Floor", "object": {"class": "Editable_mesh", "mesh": {
            "verts": [[-50, -50, 0], [50, -50, 0], [50, 50, 0], [-50, 50, 0]], "faces": [[0, 1, 2], [0, 2, 3]]}},
            "material": )" + emitting(modeAo) + "}";
        const double v = centre(render(modeFloor + occluder, 0.5f, size, 16, 0.04f));
        EXPECT_NEAR(v, c.occluded ? 1.0 - squareFormFactor(1.0, 1.0) : 1.0, c.occluded ? 0.03 : 1e-3) << c.params;
    }
}

// The renderer of a JSON scene names the file's maps and materials in its parameters, wherever
// the "scene" object stands in the file; a node's material that names the same map shares it.
TEST_F(MapRender, TheRendererNamesMapsAndMaterialsOfTheFile) {
    const std::string sceneObject = R"("scene": {"renderer": {"class": "NuvelaRenderer", "params": {"dofBokehShape": "Shape",
        "bgTexmap": "Sky", "overrideMtl": "Gray", "globalMedium": "Fog"}}})";
    const std::string rest = R"("maps": {"Shape": {"class": "Checker"}, "Sky": {"class": "Checker"}},
        "materials": {"Gray": {"class": "Standardmaterial", "params": {"diffuseMap": "Shape"}}, "Fog": {"class": "Standardmaterial"}},
        "nodes": [{"name": "Ball", "object": {"class": "Sphere"}, "material": "Gray"}])";
    for (const std::string& json : {"{" + sceneObject + ", " + rest + "}", "{" + rest + ", " + sceneObject + "}"}) {
        host::clearScene();
        std::wstring error;
        std::vector<INode*> top;
        host::SceneGlobals globals;
        ASSERT_TRUE(host::loadJsonSceneText(json.c_str(), json.size(), L"renderer.json", L".", error, &top, &globals))
            << std::string(error.begin(), error.end());
        auto* r = dynamic_cast<Renderer*>(globals.renderer);
        ASSERT_NE(r, nullptr);
        GetCOREInterface()->AssignProductionRenderer(r);
        IParamBlock2* pb = r->GetParamBlock(0);
        ASSERT_NE(pb, nullptr);
        const auto name = [](MtlBase* m) { return m ? std::wstring(m->GetName()) : std::wstring(L"(none)"); };
        const auto id = [pb](const wchar_t* parameter) { return pb->GetDesc()->IndextoID(pb->GetDesc()->NameToIndex(parameter)); };
        Texmap* shape = pb->GetTexmap(id(L"dofBokehShape"), 0);
        EXPECT_EQ(name(shape), L"Shape");
        EXPECT_EQ(name(pb->GetTexmap(id(L"bgTexmap"), 0)), L"Sky");
        EXPECT_EQ(name(pb->GetMtl(id(L"overrideMtl"), 0)), L"Gray");
        EXPECT_EQ(name(pb->GetMtl(id(L"globalMedium"), 0)), L"Fog");
        ASSERT_EQ(top.size(), 1u);
        EXPECT_EQ(pb->GetMtl(id(L"overrideMtl"), 0), top[0]->GetMtl());
        bool shared = false;
        for (int i = 0; top[0]->GetMtl() && i < top[0]->GetMtl()->NumSubTexmaps(); ++i) shared = shared || top[0]->GetMtl()->GetSubTexmap(i) == shape;
        EXPECT_TRUE(shared);
        host::resetRenderSettings();
    }
}

} // namespace
} // namespace plugtest
