/*
 * Builds each render pass from a plain data record and checks three things: which class and flags
 * a type word yields, what value the pass writes for a traced hit and for a miss, and the scene
 * line it prints. The passes come from the make helpers, which return an owning pointer or null
 * for an unknown word. The value tests share a fixture whose contexts and shading result are
 * filled with distinct numbers before each test, and they evaluate passes against these through
 * one helper. Expected values are worked out from the same fixture fields, so changing those
 * fields also changes what some of the literal numbers below must be.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "components/ShadeResult.h"
#include "components/renderPasses/RenderPasses.h"
#include "base/Exception.h"
#include "colors/ColorSpaces.h"
#include "scene/materials/MaterialRecords.h"
#include "shading/ShadingFixture.h"

namespace Nuvela::Testing {
namespace {

using PassPtr = std::unique_ptr<Abstract::RenderPass>;

PassPtr make(const RenderPassData& d) { return PassPtr(createRenderPass(d)); }

// The tweak runs after the type and name are set, so it can replace the name too. The name "P" is
// what the creation and scene line tests expect to get back.
PassPtr make(const char* type, const std::function<void(RenderPassData&)>& tweak = {}) {
    RenderPassData d;
    d.type = type;
    d.name = "P";
    if (tweak) tweak(d);
    return make(d);
}

// The pass writes to a C stream, so its output goes through an anonymous temporary file, which the
// system removes when it is closed.
std::string sceneLine(const Abstract::RenderPass& pass) {
    std::FILE* f = std::tmpfile();
    EXPECT_NE(f, nullptr);
    pass.writeScene(f);
    // C requires a flush or a repositioning between writing and reading on the same stream;
    // without it the read below would be undefined.
    std::fflush(f);
    std::rewind(f);
    std::string text;
    // The text may be longer than the buffer: it is appended in pieces of up to 256 bytes, each
    // with its own length, so no terminator is needed.
    char buffer[256];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
    return text;
}

// Lane 3 is set to 1 before converting because the fixture's colours carry other values there: 0
// in the components and 0.25 in the shadow.
Rgb srgbOf(WideRGB c) {
    c.a = 1.0f;
    return toRgb(c);
}

// Only the first three channels are compared; the fourth lane has its own test for the passes that
// fill it. The tolerance is absolute, and a tolerance of 0 demands equality. A channel that is not
// a number fails the comparison.
void expectRgb(const Rgb& actual, const Rgb& expected, const std::string& what, float tolerance = 1e-5f) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(actual[k], expected[k], tolerance) << what << " channel " << k;
}

// --- creation ---

TEST(RenderPassCreation, TypeWordsMatchWholeTextWithoutRegardToCase) {
    struct Row {
        const char* type;
        const std::type_info* expected; // null: no pass
    };
    const Row rows[] = {
        {"Components", &typeid(ComponentsPass)},
        {"shadows", &typeid(ShadowsPass)},
        {"ALPHA", &typeid(AlphaPass)},
        {"sourcecolor", &typeid(SourceColorPass)},
        {"Albedo", &typeid(AlbedoPass)},
        {"rawCOMPONENT", &typeid(RawComponentPass)},
        {"Normals", &typeid(NormalsPass)},
        {"NormalsDotProduct", &typeid(DotProductPass)},
        {"normalsdiscrepancy", &typeid(NormalsDiscrepancyPass)},
        {"PrimitiveCoords", &typeid(PrimitiveCoordinatesPass)},
        {"MapCoords", &typeid(MapCoordsPass)},
        {"Velocity", &typeid(VelocityPass)},
        {"zdepth", &typeid(ZDepthPass)},
        {"WorldPosition", &typeid(WorldPositionPass)},
        {"TEXMAP", &typeid(MapPass)},
        {"id", &typeid(IdPass)},
        // Prefixes, extensions, class names and padding match nothing.
        {"Normal", nullptr},
        {"Normalss", nullptr},
        {"DotProduct", nullptr},
        {"PrimitiveCoordinates", nullptr},
        {"ZDepthPass", nullptr},
        {" ZDepth", nullptr},
        {"Z Depth", nullptr},
        {"", nullptr},
    };
    for (const Row& row : rows) {
        PassPtr pass = make(row.type);
        if (!row.expected) {
            // For words that must match nothing the result has to be null, not an exception, and
            // the row ends here because there is no object to inspect.
            EXPECT_EQ(pass, nullptr) << row.type;
            continue;
        }
        ASSERT_NE(pass, nullptr) << row.type;
        const Abstract::RenderPass& p = *pass;
        // Applied to a reference to a polymorphic object, typeid gives the class of the object
        // itself, so a base or sibling class does not pass.
        EXPECT_EQ(typeid(p), *row.expected) << row.type;
        EXPECT_TRUE(pass->getName() == String("P")) << row.type;
    }
}

TEST(RenderPassCreation, FlagsPerClass) {
    struct Row {
        const char* type;
        bool filtered;
        bool colorMapped;
    };
    // One row per class. The colour-mapped ones (Components, Shadows, RawComponent) are also
    // filtered, while Alpha, SourceColor and Texmap are filtered but keep their values unmapped.
    const Row rows[] = {
        {"Components", true, true},      {"Shadows", true, true},          {"Alpha", true, false},
        {"SourceColor", true, false},    {"Albedo", false, false},         {"RawComponent", true, true},
        {"Normals", false, false},       {"NormalsDotProduct", false, false}, {"NormalsDiscrepancy", false, false},
        {"PrimitiveCoords", false, false}, {"MapCoords", false, false},   {"Velocity", false, false},
        {"ZDepth", false, false},        {"WorldPosition", false, false},  {"Texmap", true, false},
        {"Id", false, false},
    };
    for (const Row& row : rows) {
        PassPtr pass = make(row.type);
        ASSERT_NE(pass, nullptr) << row.type;
        EXPECT_EQ(pass->filtered, row.filtered) << row.type;
        EXPECT_EQ(pass->colorMapped, row.colorMapped) << row.type;
        // The accessor is checked besides the field, so the two cannot drift apart.
        EXPECT_EQ(pass->isColorMapped(), row.colorMapped) << row.type;
    }
}

// The upper limits differ: source colours run to 4, which is opacity, while raw components stop at
// 3. A bad index throws on creation, unlike a bad id mode, which throws only when a hit is
// evaluated.
TEST(RenderPassCreation, ComponentIndicesOutsideTheirRangeAreRefused) {
    EXPECT_THROW(make("SourceColor", [](RenderPassData& d) { d.sourceColor = 5; }), Exception);
    EXPECT_THROW(make("RawComponent", [](RenderPassData& d) { d.rawComponent = 4; }), Exception);
    EXPECT_NE(make("SourceColor", [](RenderPassData& d) { d.sourceColor = 4; }), nullptr);
    EXPECT_NE(make("RawComponent", [](RenderPassData& d) { d.rawComponent = 3; }), nullptr);
}

// --- values ---

// A traced hit on the fixture's triangle (node 7, from (10.5, 0.5, 5) straight down) and a miss,
// with component colours and a shading result of distinct values.
class PassValues : public ::testing::Test {
protected:
    // The hits refer to objects of this scene, so it is declared first and destroyed last.
    // Changing an id in the scene after SetUp therefore shows in the hit.
    ShadingScene world;
    ShadeContext hit;
    ShadeContext miss;
    ShadeResult result;

    void SetUp() override {
        world.build();
        hit = world.triangleHit();
        // A fatal failure in SetUp keeps the test body from running, so the tests may use the
        // primitive without checking it.
        ASSERT_NE(hit.hit.primitive, nullptr);
        // The four component colours replace those of the material, with a different mix in each
        // channel. Their sums are 0.5 + 0 + 0.2 + 0.1 = 0.8, 0.25 + 0.1 + 0 + 0.1 = 0.45 and 0.125
        // + 0 + 0.4 + 0.1 = 0.625, the figures the albedo row averages.
        hit.bsdfHit.diffuse = WideRGB(0.5f, 0.25f, 0.125f, 0.0f);
        hit.bsdfHit.translucency = WideRGB(0.0f, 0.1f, 0.0f, 0.0f);
        hit.bsdfHit.reflect = WideRGB(0.2f, 0.0f, 0.4f, 0.0f);
        hit.bsdfHit.refract = WideRGB(0.1f, 0.1f, 0.1f, 0.0f);
        // The opacity source is one minus this, so it is expected as (0.75, 0.5, 0.25).
        hit.hit.transmission = WideRGB(0.25f, 0.5f, 0.75f, 0.0f);
        // Same origin as the hit, but pointing up and away from the triangle.
        miss = world.cast(Pos(10.5f, 0.5f, 5.0f, 1.0f), Dir(0.0f, 0.0f, 1.0f));
        ASSERT_EQ(miss.hit.primitive, nullptr);

        result.clear();
        // The fourth lane feeds the Alpha pass, which is expected to give 1 - 0.25 = 0.75.
        result.shadow = WideRGB(0.2f, 0.3f, 0.4f, 0.25f);
        result.emission = WideRGB(1.0f, 2.0f, 3.0f, 0.0f);
        // Slots 0 to 3 are diffuse, translucency, reflect and refract. Each is scaled by its index
        // plus one, and indirect is a tenth of direct, so a pass that picks the wrong slot gives a
        // different number. Direct plus indirect of slot i is (i + 1) times (0.11, 0.22, 0.33).
        for (int i = 0; i < 4; ++i) {
            float f = static_cast<float>(i + 1);
            result.direct[i] = WideRGB(0.1f * f, 0.2f * f, 0.3f * f, 0.0f);
            result.indirect[i] = WideRGB(0.01f * f, 0.02f * f, 0.03f * f, 0.0f);
        }
    }

    Rgb eval(const Abstract::RenderPass& pass, const ShadeContext& ctx) const {
        // Starting from not-a-number makes a channel that the pass leaves unwritten fail the
        // comparison instead of passing as black.
        Rgb out = Rgb::NOT_A_NUMBER;
        pass.evaluate(out, Vector2(3.0f, 4.0f), ctx, result);
        return out;
    }
};

TEST_F(PassValues, HitAndMissPerClass) {
    const WideRGB k(1.0886915f, 0.97938466f, 0.7464757f, 1.0f);
    const float albedoMean = (0.8f + 0.45f + 0.625f) / 3.0f;
    struct Row {
        const char* type;
        std::function<void(RenderPassData&)> tweak;
        Rgb onHit;
        Rgb onMiss;
    };
    // Components, Shadows and Alpha read the shading result, so they give the same value on a hit
    // and a miss; the other passes read the hit and give zero on a miss. RawComponent divides the
    // light by the source colour: in diffuse red, (0.1 + 0.01) / 0.5 = 0.22. Normals map each axis
    // from -1..1 to 0..1, so (0, 0, 1) becomes (0.5, 0.5, 1).
    const std::vector<Row> rows = {
        {"Components",
         [](RenderPassData& d) {
             d.components[0] = true; // direct diffuse
             // Indirect components follow the four direct ones, so indirect reflect is 4 + 2 = 6.
             d.components[6] = true; // indirect reflect
         },
         srgbOf(result.direct[0] + result.indirect[2]), srgbOf(result.direct[0] + result.indirect[2])},
        {"Components", [](RenderPassData& d) { d.components[8] = true; }, srgbOf(result.emission),
         srgbOf(result.emission)},
        {"Components", {}, Rgb::BLACK, Rgb::BLACK},
        {"Shadows", {}, srgbOf(result.shadow), srgbOf(result.shadow)},
        {"Alpha", {}, Rgb(0.75f), Rgb(0.75f)},
        {"SourceColor", [](RenderPassData& d) { d.sourceColor = 0; }, srgbOf(hit.bsdfHit.diffuse / k), Rgb::BLACK},
        {"SourceColor", [](RenderPassData& d) { d.sourceColor = 3; }, srgbOf(hit.bsdfHit.refract / k), Rgb::BLACK},
        {"SourceColor", [](RenderPassData& d) { d.sourceColor = 4; },
         srgbOf(WideRGB(0.75f, 0.5f, 0.25f, 0.0f) / k), Rgb::BLACK},
        {"Albedo", {}, Rgb(albedoMean, albedoMean, albedoMean), Rgb::BLACK},
        {"RawComponent", [](RenderPassData& d) { d.rawComponent = 0; },
         srgbOf(WideRGB(0.11f / 0.5f, 0.22f / 0.25f, 0.33f / 0.125f, 0.0f)), Rgb::BLACK},
        {"Normals", {}, Rgb(0.5f, 0.5f, 1.0f), Rgb::BLACK},
        {"NormalsDotProduct", {}, Rgb(1.0f), Rgb(0.0f)},
        {"NormalsDiscrepancy", {}, Rgb(0.0f), Rgb(0.0f)},
        {"PrimitiveCoords", {}, Rgb(hit.hit.baryU, hit.hit.baryV, 1.0f - hit.hit.baryU - hit.hit.baryV), Rgb::BLACK},
        // Channel 0 of the fixture is (x/2, y/2) over the triangle: (0.25, 0.25) at the hit.
        {"MapCoords", {}, Rgb(0.25f, 0.25f, 0.0f), Rgb::BLACK},
        {"Velocity", {}, Rgb::BLACK, Rgb::BLACK},
        // Distance 5 between 0 (white) and 100 (black).
        {"ZDepth", {}, Rgb(0.95f), Rgb(0.0f)},
        {"WorldPosition", {}, Rgb(10.5f, 0.5f, 0.0f), Rgb::BLACK},
        // Instance id 0 widened to 64 bits: FNV-1a of eight zero bytes is 0xa8c7f832281a39c5.
        {"Id", [](RenderPassData& d) { d.idMode = 2; }, Rgb(197.0f, 57.0f, 26.0f) / 255.0f, Rgb::BLACK},
    };
    for (const Row& row : rows) {
        PassPtr pass = make(row.type, row.tweak);
        ASSERT_NE(pass, nullptr) << row.type;
        expectRgb(eval(*pass, hit), row.onHit, std::string(row.type) + " hit");
        expectRgb(eval(*pass, miss), row.onMiss, std::string(row.type) + " miss");
    }
}

TEST_F(PassValues, AlphaAndZDepthFillAllFourLanes) {
    Rgb alpha = eval(*make("Alpha"), hit);
    EXPECT_FLOAT_EQ(alpha[3], 0.75f);
    Rgb depth = eval(*make("ZDepth"), hit);
    EXPECT_FLOAT_EQ(depth[3], 0.95f);
}

TEST_F(PassValues, NormalsUseTheChosenNormalAndTheirDiscrepancy) {
    // Only the shading normal changes; the geometry normal stays (0, 0, 1). Halving and shifting
    // gives (0.8, 0.5, 0.9), the cosine to the geometry normal is 0.8, and the discrepancy is 1 -
    // 0.8 = 0.2.
    hit.hit.setNormal(Dir(0.6f, 0.0f, 0.8f));
    expectRgb(eval(*make("Normals"), hit), Rgb(0.8f, 0.5f, 0.9f), "shading");
    expectRgb(eval(*make("Normals", [](RenderPassData& d) { d.normalsShading = false; }), hit),
              Rgb(0.5f, 0.5f, 1.0f), "geometry");
    expectRgb(eval(*make("NormalsDiscrepancy"), hit), Rgb(0.2f), "discrepancy");
    expectRgb(eval(*make("NormalsDotProduct"), hit), Rgb(0.8f), "facing");
    // A shading normal facing away from the viewer shows red.
    hit.hit.setNormal(Dir(0.0f, -0.6f, -0.8f));
    // The cosine is -0.8 here: its magnitude goes to red and the other two channels stay zero.
    Rgb away = eval(*make("NormalsDotProduct"), hit);
    expectRgb(away, Rgb(0.8f, 0.0f, 0.0f), "away");
}

TEST_F(PassValues, ZDepthWithEqualLimitsSwitchesAtTheMinimum) {
    struct Row {
        float limit;
        bool clamp;
        float expected;
    };
    // The hit lies 5 units from the ray origin; the inverse range is -1e4.
    const Row rows[] = {
        {5.0f, true, 1.0f},      // at the minimum
        {4.0f, true, 1.0f},      // beyond it
        {6.0f, true, 0.0f},      // nearer than the minimum
        {5.00005f, true, 0.5f},  // within 1e-4 of it
        {4.0f, false, 10001.0f}, // unclamped
        {6.0f, false, -9999.0f},
    };
    // The expected values follow 1 - (distance - minimum) x inverse range. For a limit of 4 that
    // is 1 - 1 x -10000 = 10001, which clamping cuts to 1; for 6 it is 1 - (-1) x -10000 = -9999,
    // cut to 0. For 5.00005 it is 1 - 0.5 = 0.5.
    for (const Row& row : rows) {
        PassPtr pass = make("ZDepth", [&](RenderPassData& d) {
            d.zDepthMin = d.zDepthMax = row.limit;
            d.zDepthClamp = row.clamp;
        });
        EXPECT_FLOAT_EQ(static_cast<ZDepthPass&>(*pass).inverseRange, -10000.0f);
        // The factor of 10000 magnifies float rounding: neighbouring floats near 5 lie about 5e-7
        // apart, which becomes 0.005 in the result. Hence the fixed allowance of 0.02 besides the
        // relative one.
        EXPECT_NEAR(eval(*pass, hit)[0], row.expected, std::abs(row.expected) * 1e-3f + 0.02f)
            << row.limit << " clamp " << row.clamp;
    }
    // Small ranges keep their sign; the range is at least 1e-4 in magnitude.
    auto inverse = [&](float lo, float hi) {
        PassPtr p = make("ZDepth", [&](RenderPassData& d) {
            d.zDepthMin = lo;
            d.zDepthMax = hi;
        });
        return static_cast<ZDepthPass&>(*p).inverseRange;
    };
    // The range of 1e-5 is widened to 1e-4 and keeps its sign, giving 10000 here and -10000 with
    // the limits swapped.
    EXPECT_FLOAT_EQ(inverse(1.0f, 1.00001f), 10000.0f);
    EXPECT_FLOAT_EQ(inverse(1.00001f, 1.0f), -10000.0f);
    EXPECT_FLOAT_EQ(inverse(10.0f, 0.0f), -0.1f);
    // Reversed range: near hits dark, far hits bright.
    PassPtr reversed = make("ZDepth", [](RenderPassData& d) {
        d.zDepthMin = 10.0f;
        d.zDepthMax = 0.0f;
    });
    // With an inverse range of -0.1 the value is 1 - (5 - 10) x -0.1 = 0.5.
    EXPECT_NEAR(eval(*reversed, hit)[0], 0.5f, 1e-6f);
}

TEST_F(PassValues, AlbedoAboveOneTurnsGreenAndBlueNegative) {
    // Only diffuse and reflect are non-zero in this test, so the albedo is simply their sum, 0.6 +
    // 0.55 = 1.15.
    hit.bsdfHit.diffuse = WideRGB(0.6f, 0.6f, 0.6f, 0.0f);
    hit.bsdfHit.translucency = WideRGB::BLACK;
    hit.bsdfHit.reflect = WideRGB(0.55f, 0.55f, 0.55f, 0.0f);
    hit.bsdfHit.refract = WideRGB::BLACK;
    Rgb v = eval(*make("Albedo"), hit);
    // b = 1.15: c = b (1 - 0.3 x 6.666668) < 0.
    EXPECT_NEAR(v[0], 1.15f, 1e-5f);
    // The excess over 0.85 is 0.3, and 0.3 x 6.666668 is about 2, so green and blue come out near
    // -1.15. The factor crosses zero at an albedo of about 1, and the result is not clamped.
    EXPECT_NEAR(v[1], 1.15f * (1.0f - 0.3f * 6.666668f), 1e-4f);
    EXPECT_LT(v[1], 0.0f);
    EXPECT_EQ(v[1], v[2]);
    // Between 0.85 and 1 the grey turns red; at or below 0.85 it stays grey.
    hit.bsdfHit.reflect = WideRGB(0.3f, 0.3f, 0.3f, 0.0f);
    v = eval(*make("Albedo"), hit);
    EXPECT_NEAR(v[0], 0.9f, 1e-5f);
    // An albedo of 0.9 exceeds 0.85 by 0.05, so green is about 0.9 x 2/3 = 0.6 while red stays
    // 0.9.
    EXPECT_NEAR(v[1], 0.9f * (1.0f - 0.05f * 6.666668f), 1e-4f);
    hit.bsdfHit.reflect = WideRGB(0.2f, 0.2f, 0.2f, 0.0f);
    v = eval(*make("Albedo"), hit);
    EXPECT_NEAR(v[1], v[0], 1e-6f);
}

TEST_F(PassValues, RawComponentOfABlackChannelIsZero) {
    // The green source is zero although green light of 0.66 arrives, so a plain division would
    // give infinity; the pass must give 0 in that channel.
    hit.bsdfHit.reflect = WideRGB(0.5f, 0.0f, 0.25f, 0.0f);
    PassPtr pass = make("RawComponent", [](RenderPassData& d) { d.rawComponent = 2; });
    Rgb v = eval(*pass, hit);
    for (int c = 0; c < 3; ++c) EXPECT_TRUE(std::isfinite(v[c])) << c;
    // direct + indirect reflect = (0.33, 0.66, 0.99): (0.66, 0, 3.96) in the wide space.
    expectRgb(v, srgbOf(WideRGB(0.33f / 0.5f, 0.0f, 0.99f / 0.25f, 0.0f)), "raw");
    hit.bsdfHit.reflect = WideRGB::BLACK;
    expectRgb(eval(*pass, hit), Rgb::BLACK, "all black");
}

TEST_F(PassValues, IdColoursFollowTheHashOfEachMode) {
    // A new pass is made for each call and reads the hit at that moment, so the ids set below take
    // effect without tracing again.
    auto colour = [&](int mode) { return eval(*make("Id", [&](RenderPassData& d) { d.idMode = mode; }), hit); };
    // Known answers of FNV-1a 64 over the 8 bytes of v.
    world.triangleInstance->id = -1; // widened with its sign: all bytes 0xff
    expectRgb(colour(2), Rgb(61.0f, 136.0f, 163.0f) / 255.0f, "instance -1");
    world.triangles->id = 1;
    expectRgb(colour(1), Rgb(164.0f, 239.0f, 42.0f) / 255.0f, "group 1");
    expectRgb(colour(4), Rgb(98.0f, 91.0f, 76.0f) / 255.0f, "node 7");
    // This mode hashes the address of the primitive, which varies from run to run, so the expected
    // colour is computed instead of written out.
    expectRgb(colour(0), IdPass::colorOf(reinterpret_cast<std::uintptr_t>(hit.hit.primitive)), "primitive");
    // Material name "TestMaterial": name hash 0xe2322319812bd6e0, then FNV-1a.
    expectRgb(colour(3), Rgb(87.0f, 239.0f, 126.0f) / 255.0f, "material");
    EXPECT_EQ(IdPass::nameHash(String("TestMaterial")), 0xe2322319812bd6e0ull);
    // Bytes above 0x7f count as negative values (UTF-8 of U+00E9).
    EXPECT_EQ(IdPass::nameHash(String(L"Mat\u00e9")), 0x5568092404a77f29ull);
    EXPECT_EQ(IdPass::nameHash(String()), 0xc373755068606c25ull);
    // The colour is the three lowest bytes of the hash, lowest first: 0xc5, 0x39 and 0x1a are the
    // 197, 57 and 26 of the instance row in the hit and miss test.
    EXPECT_EQ(IdPass::fnv1a(0), 0xa8c7f832281a39c5ull);
    // Deterministic: the same hit gives the same colour from another pass object.
    expectRgb(colour(0), colour(0), "again", 0.0f);
}

// A native material keeps its name compact and hashes it in place: the colour and the name it
// hands out must be those of the text given, whatever the text holds.
TEST_F(PassValues, MaterialIdOfANativeMaterialFollowsItsNameExactly) {
    NativeMtlData record;
    record.name = "first";
    std::unique_ptr<IMaterial> first(record.createMaterial());
    PassPtr pass = make("Id", [&](RenderPassData& d) { d.idMode = 3; });
    const wchar_t loneSurrogate[] = {L'a', static_cast<wchar_t>(0xD800), L'b', 0};
    // This value lies past the last Unicode code point and fits only where wchar_t is 32 bits
    // wide, as on Linux.
    const wchar_t pastUnicode[] = {static_cast<wchar_t>(0x110000), L'x', 0};
    const String names[] = {String(),
                            String("wire_B12345"),
                            String("wire_a_name_past_the_short_form_0123456789"),
                            String(L"Mat\u00e9"),
                            String(L"\u6750\u8d28_\U0001F600"),
                            String(loneSurrogate),
                            String(pastUnicode)};
    for (const String& name : names) {
        std::unique_ptr<IMaterial> twin(createRenamedMaterial(first.get(), name));
        auto* material = dynamic_cast<Abstract::Material*>(twin.get());
        ASSERT_NE(material, nullptr);
        const std::wstring text = name.toWide();
        EXPECT_EQ(material->getName().toWide(), text);
        // The hit only borrows the material, which is deleted at the end of this turn, so the
        // evaluation has to come before that; the next turn puts in its own material first.
        hit.hit.material = material;
        expectRgb(eval(*pass, hit), IdPass::colorOf(IdPass::nameHash(name)), name.toNarrow().c_str(), 0.0f);
    }
}

TEST_F(PassValues, IdModeOutsideRangeStopsAtTheFirstHit) {
    for (int mode : {5, -1}) {
        // Creation accepts the bad mode, and a miss returns black without looking at it. Only the
        // hit below reaches the choice of mode and throws.
        PassPtr pass = make("Id", [&](RenderPassData& d) { d.idMode = mode; });
        ASSERT_NE(pass, nullptr);
        expectRgb(eval(*pass, miss), Rgb::BLACK, "miss");
        try {
            eval(*pass, hit);
            ADD_FAILURE() << "no stop for mode " << mode;
        } catch (const Exception& e) {
            EXPECT_EQ(e.getCode(), 123);
            // The whole text is compared, including the place and number inside it, so rewording
            // the message breaks this test.
            EXPECT_STREQ(e.what(), "STOP@NuvelaCore\\components\\renderPasses\\RenderPasses(73)");
        }
    }
}

TEST_F(PassValues, MapPassFiltersByNodeListAndMissFlag) {
    struct Row {
        bool listed; // node 7 of the hit in the list
        bool include;
        bool onMiss;
        bool hitShowsMap;
        bool missShowsMap;
    };
    // A hit shows the map when being listed agrees with the include flag: listed and included, or
    // unlisted and excluded. A miss has no node, so onMiss alone decides.
    const Row rows[] = {
        {.listed = true, .include = true, .onMiss = false, .hitShowsMap = true, .missShowsMap = false},
        {.listed = false, .include = true, .onMiss = false, .hitShowsMap = false, .missShowsMap = false},
        {.listed = true, .include = false, .onMiss = false, .hitShowsMap = false, .missShowsMap = false},
        {.listed = false, .include = false, .onMiss = false, .hitShowsMap = true, .missShowsMap = false},
        {.listed = false, .include = false, .onMiss = true, .hitShowsMap = true, .missShowsMap = true},
        {.listed = true, .include = true, .onMiss = true, .hitShowsMap = true, .missShowsMap = true},
    };
    const Rgb mapColour(0.3f, 0.6f, 0.9f);
    for (const Row& row : rows) {
        RenderPassData d;
        d.type = "Texmap";
        // The pass takes ownership of the map, so each turn needs a new one.
        d.texmap = new CountedMap(nullptr, mapColour);
        // Node 3 is pushed twice, around node 7, so the search has to get past a first entry that
        // does not match.
        d.texmapNodes.push(3);
        if (row.listed) d.texmapNodes.push(7);
        d.texmapNodes.push(3);
        d.texmapInclude = row.include;
        d.texmapOnMiss = row.onMiss;
        PassPtr pass = make(d);
        ASSERT_NE(pass, nullptr);
        std::string what = std::string("listed ") + (row.listed ? "1" : "0") + " include " +
                           (row.include ? "1" : "0") + " onMiss " + (row.onMiss ? "1" : "0");
        expectRgb(eval(*pass, hit), row.hitShowsMap ? mapColour : Rgb::BLACK, what + " hit");
        expectRgb(eval(*pass, miss), row.missShowsMap ? mapColour : Rgb::BLACK, what + " miss");
        // Duplicates are kept: 3, 7, 3 counts as three entries and 3, 3 as two.
        EXPECT_EQ(static_cast<MapPass&>(*pass).nodes.size(), row.listed ? 3 : 2);
    }
}

TEST(MapPassOwnership, MapIsDeletedWithThePassOnly) {
    // The log is declared before the pass so that it still exists when the map reports its
    // deletion.
    DeletionLog log;
    RenderPassData d;
    d.type = "texmap";
    auto* map = new CountedMap(&log);
    d.texmap = map;
    PassPtr pass = make(d);
    ASSERT_NE(pass, nullptr);
    EXPECT_FALSE(log.deleted(map));
    pass.reset();
    // The count shows that the map was deleted exactly once. The record still holds the old
    // pointer, which is why it is given a new map before its next use.
    EXPECT_EQ(log.count(map), 1);

    // Other pass kinds leave the map to the caller.
    DeletionLog otherLog;
    auto* kept = new CountedMap(&otherLog);
    d.type = "Alpha";
    d.texmap = kept;
    make(d).reset();
    EXPECT_FALSE(otherLog.deleted(kept));
    // The Alpha pass is already gone and did not take the map, so the test must delete it itself.
    delete kept;
    EXPECT_EQ(otherLog.count(kept), 1);
}

// --- scene lines ---

TEST(RenderPassSceneLines, OptionsPerClass) {
    struct Row {
        const char* type;
        std::function<void(RenderPassData&)> tweak;
        const char* line;
    };
    // Emission comes first whatever the order of the flags, and each other component brings its
    // own leading space, hence the two spaces when emission is off. The class's own spelling is
    // written, not the one given, and a pass without options ends in a space. Texmap writes
    // nothing.
    const std::vector<Row> rows = {
        {"Components",
         [](RenderPassData& d) {
             d.components[8] = true;
             d.components[0] = true;
         },
         "renderPass Components \"P\" emission diffuse"},
        {"Components",
         [](RenderPassData& d) {
             d.components[0] = true;
             d.components[7] = true;
         },
         "renderPass Components \"P\"  diffuse refractIndirect"},
        {"components",
         [](RenderPassData& d) {
             for (bool& c : d.components) c = true;
         },
         "renderPass Components \"P\" emission diffuse diffuseIndirect translucency translucencyIndirect reflect "
         "reflectIndirect refract refractIndirect"},
        {"Components", {}, "renderPass Components \"P\" "},
        {"Shadows", {}, "renderPass Shadows \"P\" "},
        {"Alpha", {}, "renderPass Alpha \"P\" "},
        {"SourceColor", [](RenderPassData& d) { d.sourceColor = 4; }, "renderPass SourceColor \"P\" opacity"},
        {"Albedo", {}, "renderPass Albedo \"P\" "},
        {"RawComponent", [](RenderPassData& d) { d.rawComponent = 1; }, "renderPass RawComponent \"P\" translucency"},
        {"Normals", {}, "renderPass Normals \"P\" shading"},
        {"Normals", [](RenderPassData& d) { d.normalsShading = false; }, "renderPass Normals \"P\" geometry"},
        {"normalsdotproduct", {}, "renderPass NormalsDotProduct \"P\" "},
        {"NormalsDiscrepancy", {}, "renderPass NormalsDiscrepancy \"P\" "},
        {"PrimitiveCoords", {}, "renderPass PrimitiveCoords \"P\" "},
        {"MapCoords", [](RenderPassData& d) { d.mapChannel = 3; }, "renderPass MapCoords \"P\" 3"},
        {"Velocity", {}, "renderPass Velocity \"P\" "},
        {"ZDepth",
         [](RenderPassData& d) {
             d.zDepthMin = 0.5f;
             d.zDepthMax = 100.0f;
         },
         "renderPass ZDepth \"P\" 0.5 100"},
        {"ZDepth",
         [](RenderPassData& d) {
             // The line shows the range the pass works with: equal limits give an inverse range of
             // -10000, so the maximum is written as 10 - 0.0001 = 9.9999.
             d.zDepthMin = 10.0f;
             d.zDepthMax = 10.0f;
         },
         "renderPass ZDepth \"P\" 10 9.9999"},
        {"WorldPosition", {}, "renderPass WorldPosition \"P\" "},
        {"Texmap", {}, ""},
        {"Id", {}, "renderPass Id \"P\" primitive"},
        {"Id", [](RenderPassData& d) { d.idMode = 1; }, "renderPass Id \"P\" geometryGroup"},
        {"Id", [](RenderPassData& d) { d.idMode = 4; }, "renderPass Id \"P\" sourceNode"},
        {"Alpha", [](RenderPassData& d) { d.name = "Alpha pass 2"; }, "renderPass Alpha \"Alpha pass 2\" "},
    };
    for (const Row& row : rows) {
        PassPtr pass = make(row.type, row.tweak);
        ASSERT_NE(pass, nullptr) << row.type;
        EXPECT_EQ(sceneLine(*pass), row.line) << row.type;
    }
}

TEST(RenderPassSceneLines, NumbersIgnoreTheProcessLocale) {
    // A null locale only queries. The returned text may be overwritten by the next setlocale call,
    // so it is copied before switching.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    std::string saved = previous ? previous : "C";
    bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
    PassPtr pass = make("ZDepth", [](RenderPassData& d) {
        d.zDepthMin = 0.25f;
        d.zDepthMax = 2.5f;
    });
    std::string line = sceneLine(*pass);
    // The locale belongs to the whole process, so it is restored right after writing, before any
    // check, to keep later tests unaffected.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(line, "renderPass ZDepth \"P\" 0.25 2.5");
    // The comparison above has already run; the skip only records that it ran without a decimal
    // comma in force.
    if (!switched) GTEST_SKIP() << "no locale with a decimal comma installed";
}

} // namespace
} // namespace Nuvela::Testing
