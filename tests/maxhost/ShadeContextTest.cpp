/*
 * Checks how the host's shade context, render element manager, bump vector routine, exclusion list
 * and light descriptors behave at a shading point. A fixed context supplies the geometry and
 * lights, so the values under test come from the host's base class and can be worked out by hand.
 * The light tests go through the full chain: create a light, set its parameters, place it on a
 * node, make a descriptor, update it, then ask it to illuminate the origin. The updates come
 * before the illumination, and the scene is cleared after each light.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "MaxHost.h"
#include "common/HostShadeContext.h"

namespace {

// A shading point with fixed answers for what renderers must provide.
class FixedContext : public hosttest::PlainShadeContext {
public:
    // The view runs along -Z, against the default +Z normal, so the point starts out facing the
    // viewer.
    FixedContext() {
        view = Point3(0.f, 0.f, -1.f);
        uvw = Point3();
    }
    // An index outside the vector gives null, and a null stored in the vector is passed on as it
    // is, so callers have to cope with both.
    LightDesc* Light(int n) override { return n >= 0 && n < static_cast<int>(lights.size()) ? lights[static_cast<size_t>(n)] : nullptr; }
    Point3 BarycentricCoords() override { return {1.f, 0.f, 0.f}; }
    Point3 Normal() override { return normal; }
    void SetNormal(Point3 p) override { normal = p; }
    Point3 GNormal() override { return normal; }
    void DP(Point3& a, Point3& b) override { a = b = DP(); }
    // The length is 5 (9 + 16 = 25), which is what the RayDiam expectation rests on.
    Point3 DP() override { return {3.f, 4.f, 0.f}; }
    // Object space is world space scaled by 2.
    Point3 PointTo(const Point3& p, RefFrame) override { return p * 2.f; }
    // Has to stay the inverse of PointTo: dividing by 2 undoes the doubling.
    Point3 PointFrom(const Point3& p, RefFrame) override { return p / 2.f; }
    Point3 VectorTo(const Point3& p, RefFrame) override { return p * 2.f; }
    Point3 VectorFrom(const Point3& p, RefFrame) override { return p / 2.f; }

    // Public so that a test can turn the surface directly; the shading and the geometric normal
    // both read it.
    Point3 normal {0.f, 0.f, 1.f};
    // Borrowed pointers: the lights belong to the test and must outlive the calls that use them.
    std::vector<LightDesc*> lights;
};

// A light whose answer ignores the shading point and the normal. It fills in every output even
// when it reports that it does not reach, so a caller that overlooked the return value would show
// up in the sum.
class FixedLight : public LightDesc {
public:
    FixedLight(Color c, float coef, BOOL reaches) : c_(c), coef_(coef), reaches_(reaches) {}
    BOOL Illuminate(ShadeContext&, Point3&, Color& color, Point3& dir, float& dotNL, float& diffuseCoef) override {
        color = c_;
        dir = Point3(0.f, 0.f, 1.f);
        dotNL = diffuseCoef = coef_;
        return reaches_;
    }

private:
    Color c_;
    float coef_;
    BOOL reaches_;
};

// The least an element needs to be registered and counted; it is on and has no bitmap.
class OneElement : public IRenderElement {
public:
    void SetEnabled(BOOL) override {}
    BOOL IsEnabled() const override { return TRUE; }
    void SetFilterEnabled(BOOL) override {}
    BOOL IsFilterEnabled() const override { return TRUE; }
    void SetElementName(const MCHAR*) override {}
    const MCHAR* ElementName() const override { return L"One"; }
    void SetPBBitmap(PBBitmap*&) const override {}
    void GetPBBitmap(PBBitmap*& b) const override { b = nullptr; }
};

TEST(ShadeContext, DefaultsOfTheHost) {
    FixedContext sc;
    EXPECT_EQ(sc.ClassID(), Class_ID(0, 0));
    EXPECT_EQ(sc.ProjType(), 0);
    EXPECT_EQ(sc.NodeID(), -1);
    EXPECT_EQ(sc.GetEvalObject(), nullptr);
    sc.normal = Point3(0.f, 1.f, 0.f);
    EXPECT_EQ(sc.OrigNormal(), sc.normal);
    // This view also serves the environment map check further down, which expects to find it
    // unchanged.
    sc.view = Point3(1.f, 0.f, 0.f);
    EXPECT_EQ(sc.OrigView(), sc.view);
    EXPECT_EQ(sc.Curve(), 0.f);
    EXPECT_EQ(sc.GetIOR(), 1.f);
    EXPECT_EQ(sc.SurfacePtScreen(), Point2(0.f, 0.f));
    EXPECT_FALSE(sc.IsSuperSampleOn());
    EXPECT_FALSE(sc.IsTextureSuperSampleOn());
    EXPECT_EQ(sc.GetNSuperSample(), 0);
    EXPECT_EQ(sc.GetSampleSizeScale(), 1.f);
    EXPECT_EQ(sc.UVWNormal(), Point3(0.f, 0.f, 1.f));
    EXPECT_FLOAT_EQ(sc.RayDiam(), 5.f);
    EXPECT_EQ(sc.RayConeAngle(), 0.f);
    EXPECT_EQ(sc.CamNearRange(), 0.f);
    EXPECT_EQ(sc.CamFarRange(), 0.f);
    sc.SetGBufferID(7);
    EXPECT_EQ(sc.out.gbufId, 7);
    EXPECT_EQ(sc.DebugFile(), nullptr);
    EXPECT_EQ(sc.EvalGlobalEnvironMap(Point3(0.f, 0.f, 1.f)), AColor(0.f, 0.f, 0.f, 0.f));
    Point3 dp[2] = {Point3(1.f, 1.f, 1.f), Point3(1.f, 1.f, 1.f)};
    EXPECT_EQ(sc.BumpBasisVectors(dp, AXIS_UV), 0);
    float f = 0;
    AColor c;
    Point3 p;
    EXPECT_FALSE(sc.GetCache(nullptr, f));
    EXPECT_FALSE(sc.GetCache(nullptr, c));
    EXPECT_FALSE(sc.GetCache(nullptr, p));
    EXPECT_EQ(sc.Execute(0x983672dc), 0);
    EXPECT_EQ(sc.mode, static_cast<ULONG>(SCMODE_NORMAL));
    EXPECT_TRUE(sc.doMaps);
    EXPECT_TRUE(sc.shadow);
    EXPECT_FALSE(sc.backFace);
    EXPECT_EQ(sc.globContext, nullptr);
    // No map: black, and the view is left as it was.
    EXPECT_EQ(sc.EvalEnvironMap(nullptr, Point3(0.f, 1.f, 0.f)), AColor(0.f, 0.f, 0.f, 0.f));
    EXPECT_EQ(sc.V(), Point3(1.f, 0.f, 0.f));
    // NoScale variants keep the vector's length.
    EXPECT_EQ(sc.VectorTo(Point3(0.f, 3.f, 4.f), REF_OBJECT), Point3(0.f, 6.f, 8.f));
    // The scaled vector is (0, 6, 8) with length 10; bringing it back to the original length 5
    // gives (0, 3, 4) again.
    EXPECT_EQ(sc.VectorToNoScale(Point3(0.f, 3.f, 4.f), REF_OBJECT), Point3(0.f, 3.f, 4.f));
    EXPECT_EQ(sc.VectorFromNoScale(Point3(0.f, 3.f, 4.f), REF_OBJECT), Point3(0.f, 3.f, 4.f));
    // Colour and element count are dirtied first, so that the reset has something to undo.
    sc.out.c = Color(1.f, 1.f, 1.f);
    sc.out.nElements = 3;
    sc.ResetOutput(2);
    EXPECT_EQ(sc.out.c, Color(0.f, 0.f, 0.f));
    EXPECT_EQ(sc.out.nElements, 2);
}

// The count is 0 at each missing link of the chain: no global context, then a context without a
// manager. It becomes 1 once the manager is attached.
TEST(ShadeContext, RenderElementsComeFromTheGlobalContext) {
    FixedContext sc;
    EXPECT_EQ(sc.NRenderElements(), 0);
    EXPECT_EQ(sc.GetRenderElement(0), nullptr);
    RenderGlobalContext rgc;
    sc.globContext = &rgc;
    EXPECT_EQ(sc.NRenderElements(), 0);
    host::RenderElementManager mgr;
    // A bare new without a matching delete, because removal from the manager destroys the element.
    auto* e = new OneElement();
    ASSERT_TRUE(mgr.AddRenderElement(e));
    // Adding the same element again is refused; otherwise the count below would be 2.
    EXPECT_FALSE(mgr.AddRenderElement(e));
    rgc.SetRenderElementMgr(&mgr);
    EXPECT_EQ(sc.NRenderElements(), 1);
    EXPECT_EQ(sc.GetRenderElement(0), e);
    EXPECT_EQ(sc.GetRenderElement(1), nullptr);
    EXPECT_TRUE(mgr.RemoveRenderElement(e)); // deletes it: nothing else refers to it
    // The element is gone by now, so only the count is asked for and the old pointer is not used.
    EXPECT_EQ(sc.NRenderElements(), 0);
}

// Each light adds its colour times its diffuse coefficient: a gives (0.5, 0.25, 0) and b gives (0,
// 0, 0.5). The light with the negative coefficient would take 0.5 off each channel if it were not
// skipped; the blocked and the null one add nothing.
TEST(ShadeContext, DiffuseIllumSumsTheLightsThatReach) {
    FixedContext sc;
    FixedLight a(Color(1.f, 0.5f, 0.f), 0.5f, TRUE);
    FixedLight behind(Color(1.f, 1.f, 1.f), -0.5f, TRUE);
    FixedLight blocked(Color(1.f, 1.f, 1.f), 1.f, FALSE);
    FixedLight b(Color(0.f, 0.f, 2.f), 0.25f, TRUE);
    sc.lights = {&a, &behind, &blocked, nullptr, &b};
    // The count is kept apart from the vector and has to be set by hand; it bounds the lights that
    // are summed.
    sc.nLights = 5;
    const Color total = sc.DiffuseIllum();
    EXPECT_FLOAT_EQ(total.r, 0.5f);
    EXPECT_FLOAT_EQ(total.g, 0.25f);
    EXPECT_FLOAT_EQ(total.b, 0.5f);
    // With a count of 1 only the first light is left, so the blue from b disappears.
    sc.nLights = 1;
    EXPECT_FLOAT_EQ(sc.DiffuseIllum().b, 0.f);
}

// For a triangle mapped linearly (P = O + s A + t B over the axis's two coordinates), the
// bump vectors are the unit directions of A and B.
TEST(ShadeContext, BumpVectorsAreTheDirectionsOfTheMapCoordinates) {
    // The fixed seed repeats the same triangles on each run, so a failing trial can be reproduced.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-2.f, 2.f);
    auto rnd = [&] { return Point3(u(rng), u(rng), u(rng)); };
    for (int axis : {AXIS_UV, AXIS_VW, AXIS_WU}) {
        // Picks the pair of map coordinates for the axis: UV uses 0 and 1, VW uses 1 and 2, WU
        // wraps round to 2 and 0.
        const int a = axis == AXIS_UV ? 0 : axis == AXIS_VW ? 1 : 2;
        const int b = (a + 1) % 3;
        for (int trial = 0; trial < 50; ++trial) {
            const Point3 o = rnd(), A = rnd(), B = rnd();
            // Short or nearly parallel directions give a sliver of a triangle, where rounding
            // would swamp the tolerance.
            if (CrossProd(A, B).Length() < 0.1f) {
                continue;
            }
            Point3 tv[3], v[3];
            for (int k = 0; k < 3; ++k) {
                // All three coordinates are random, so the one outside the axis's pair must not
                // influence the result.
                tv[k] = rnd();
                v[k] = o + A * tv[k][a] + B * tv[k][b];
            }
            // Determinant of the two map-space edges. Solving for A and B divides by it, so a
            // value close to zero would magnify rounding errors.
            const float det = (tv[1][a] - tv[0][a]) * (tv[2][b] - tv[0][b]) - (tv[2][a] - tv[0][a]) * (tv[1][b] - tv[0][b]);
            if (std::fabs(det) < 0.05f) {
                continue;
            }
            Point3 bvec[2];
            ComputeBumpVec2D(axis, tv, v, bvec);
            const Point3 ea = A.Normalize(), eb = B.Normalize();
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(bvec[0][k], ea[k], 2e-3f) << "axis " << axis << " trial " << trial;
                EXPECT_NEAR(bvec[1][k], eb[k], 2e-3f) << "axis " << axis << " trial " << trial;
            }
        }
    }
    // Degenerate mapping: zero vectors.
    const Point3 tv[3] = {Point3(0.f, 0.f, 0.f), Point3(1.f, 1.f, 0.f), Point3(2.f, 2.f, 0.f)};
    // The map points (0,0), (1,1) and (2,2) lie on one line: the determinant is 1 * 2 - 2 * 1 = 0,
    // although the triangle itself is sound.
    const Point3 v[3] = {Point3(0.f, 0.f, 0.f), Point3(1.f, 0.f, 0.f), Point3(0.f, 1.f, 0.f)};
    // Starts at ones, so the zeros expected below must have been written by the call.
    Point3 bvec[2] = {Point3(1.f, 1.f, 1.f), Point3(1.f, 1.f, 1.f)};
    ComputeBumpVec2D(AXIS_UV, tv, v, bvec);
    EXPECT_EQ(bvec[0], Point3(0.f, 0.f, 0.f));
    EXPECT_EQ(bvec[1], Point3(0.f, 0.f, 0.f));
}

// A listed node fails the test while the list excludes and passes once NT_INCLUDE is set; an
// unlisted node does the reverse. Adding a node twice returns its existing index and leaves the
// count at 1.
TEST(ShadeContext, ExclusionListIncludesOrExcludes) {
    INode a, b;
    ExclList list;
    EXPECT_EQ(list.AddNode(&a), 0);
    EXPECT_EQ(list.AddNode(&a), 0);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_FALSE(list.TestNode(&a));
    EXPECT_TRUE(list.TestNode(&b));
    list.SetFlag(NT_INCLUDE);
    EXPECT_TRUE(list.TestNode(&a));
    EXPECT_FALSE(list.TestNode(&b));
    // Not set by this test: the flag is on from the start and survives the setting of NT_INCLUDE.
    EXPECT_TRUE(list.TestFlag(NT_AFFECT_ILLUM));
    list.RemoveNode(&a);
    EXPECT_EQ(list.Count(), 0);
    // Indexing the emptied list yields null instead of failing.
    EXPECT_EQ(list[0], nullptr);
}

} // namespace

namespace {

// A white level of 1, so the expected colours come from the light's own settings alone.
class UnitLevel : public RendContext {
public:
    Color GlobalLightLevel() const override { return Color(1.f, 1.f, 1.f); }
};

} // namespace

// Host lights' descriptors in world space (identity world-to-camera), lighting the origin.
TEST(ShadeContext, HostLightDescriptorsIlluminateTheShadingPoint) {
    host::registerNativeClasses();
    struct Case {
        const char* name;
        Class_ID cid;
        Point3 position;
        Point3 normal;
        bool farAtten;
        bool reaches;
        float scale;   // of the multiplier times the colour
        // Unit direction from the shading point towards the light; not compared when the light
        // does not reach.
        Point3 dir;
    };
    // Sine and cosine of 45 degrees, so (s, 0, s) has unit length.
    const float s = std::sqrt(0.5f);
    // Attenuation runs from 5 to 15: at distance 10 the factor is (15 - 10) / (15 - 5) = 0.5, and
    // 20 lies past the end. The off-axis spot sees the origin at 45 degrees, beyond the 30 degrees
    // that a 60 degree falloff leaves on either side. The directional light keeps its +Z direction
    // wherever it stands.
    const Case cases[] = {
        {"omni above", OMNI_LIGHT_CLASS_ID, {0.f, 0.f, 10.f}, {0.f, 0.f, 1.f}, false, true, 1.f, {0.f, 0.f, 1.f}},
        {"omni behind the surface", OMNI_LIGHT_CLASS_ID, {0.f, 0.f, 10.f}, {0.f, 0.f, -1.f}, false, false, 0.f, {}},
        {"omni half way through the far attenuation", OMNI_LIGHT_CLASS_ID, {0.f, 0.f, 10.f}, {0.f, 0.f, 1.f}, true, true, 0.5f, {0.f, 0.f, 1.f}},
        {"omni past the far attenuation", OMNI_LIGHT_CLASS_ID, {0.f, 0.f, 20.f}, {0.f, 0.f, 1.f}, true, false, 0.f, {}},
        {"spot on its axis", FSPOT_LIGHT_CLASS_ID, {0.f, 0.f, 10.f}, {0.f, 0.f, 1.f}, false, true, 1.f, {0.f, 0.f, 1.f}},
        {"spot outside its cone", FSPOT_LIGHT_CLASS_ID, {10.f, 0.f, 10.f}, {0.f, 0.f, 1.f}, false, false, 0.f, {}},
        {"directional", DIR_LIGHT_CLASS_ID, {5.f, 5.f, 10.f}, {s, 0.f, s}, false, true, 1.f, {0.f, 0.f, 1.f}},
    };
    UnitLevel level;
    for (const Case& c : cases) {
        auto* light = host::create<host::HostLight>(LIGHT_CLASS_ID, c.cid);
        ASSERT_NE(light, nullptr) << c.name;
        // Multiplier 2 times the colour (1, 0.5, 0.25) gives (2, 1, 0.5), hence the 2 for red and
        // 0.5 for blue below.
        light->SetIntensity(0, 2.f);
        Point3 rgb(1.f, 0.5f, 0.25f);
        light->SetRGBColor(0, rgb);
        light->SetHotspot(0, 40.f);
        light->SetFallsize(0, 60.f);
        light->pblock->SetValue(host::kUseFarAtten, 0, c.farAtten ? 1 : 0);
        light->SetAtten(0, ATTEN_START, 5.f);
        light->SetAtten(0, ATTEN_END, 15.f);
        INode* node = host::createNode(light, L"Light");
        Matrix3 tm;
        // Only the translation is set. The rotation stays identity, so spots shine down their
        // local -Z axis.
        tm.SetTrans(c.position);
        node->SetNodeTM(0, tm);
        std::unique_ptr<ObjLightDesc> desc(light->CreateLightDesc(node));
        ASSERT_NE(desc, nullptr) << c.name;
        EXPECT_EQ(desc->Update(0, level, nullptr, TRUE, TRUE), 1);
        // An identity view matrix makes camera space equal world space, so the results compare
        // directly with the table.
        EXPECT_EQ(desc->UpdateViewDepParams(Matrix3()), 1);
        FixedContext sc;
        Point3 normal = c.normal;
        Color color(0.f, 0.f, 0.f);
        Point3 dir;
        float dotNL = 0.f, coef = 0.f;
        EXPECT_EQ(desc->Illuminate(sc, normal, color, dir, dotNL, coef) != 0, c.reaches) << c.name;
        if (c.reaches) {
            EXPECT_NEAR(color.r, 2.f * c.scale, 1e-5f) << c.name;
            EXPECT_NEAR(color.b, 0.5f * c.scale, 1e-5f) << c.name;
            EXPECT_NEAR(DotProd(dir, c.dir), 1.f, 1e-5f) << c.name;
            EXPECT_NEAR(dotNL, DotProd(c.normal, c.dir), 1e-5f) << c.name;
        }
        // The descriptor was made from the node, so it goes before the scene that holds the node
        // is cleared.
        desc.reset();
        host::clearScene();
    }
}

// A photometric light with a web file shines along the file's distribution: at one distance,
// its answer towards a point over its answer straight down is the file's relative intensity.
TEST(ShadeContext, PhotometricLightFollowsItsWebFile) {
    host::registerNativeClasses();
    const std::string web = std::string(NUVELA_TEST_DATA) + "/ies/downward.ies"; // 100, 50, 8 at 0, 45, 90 degrees
    // A 45 degree offset of 10 * 0.7071 on each of two axes keeps the light 10 units from the
    // origin.
    const float s = 10.f * std::sqrt(0.5f);
    struct Case {
        const char* name;
        std::string file;
        Point3 position; // of the light, 10 units from the point at the origin
        float relative;
    };
    // The expected ratios are the file's values over its value at 0 degrees: 50 / 100 = 0.5 and 8
    // / 100 = 0.08.
    const Case cases[] = {
        {"straight above", web, {0.f, 0.f, 10.f}, 1.f},
        {"45 degrees off its axis", web, {s, 0.f, s}, 0.5f},
        {"45 degrees off its axis in another plane", web, {0.f, -s, s}, 0.5f},
        {"level with the point: outside any cone, inside the web", web, {10.f, 0.f, 0.001f}, 0.08f},
        {"missing file: the light shines evenly in its cone", "/nonexistent/web.ies", {s, 0.f, s}, 1.f},
    };
    UnitLevel level;
    // Returns the red channel at the origin, or 0 when the light does not reach it. Each call
    // builds and clears its own scene, so two results can be divided without one light affecting
    // the other.
    auto illuminate = [&](const std::string& file, const Point3& position) {
        auto* light = host::create<host::HostLight>(LIGHT_CLASS_ID, PHOTOMETRIC_FREE_LIGHT_CLASS_ID);
        EXPECT_NE(light, nullptr);
        const std::wstring name(file.begin(), file.end());
        light->pblock->SetValue(host::kIesFile, 0, name.c_str());
        // Half of 170 is 85 degrees, so 45 degrees off the axis is well inside the hotspot and
        // shows no cone falloff when the file is missing.
        light->SetHotspot(0, 170.f);
        light->SetFallsize(0, 175.f);
        INode* node = host::createNode(light, L"Downlight");
        Matrix3 tm;
        tm.SetTrans(position);
        node->SetNodeTM(0, tm);
        std::unique_ptr<ObjLightDesc> desc(light->CreateLightDesc(node));
        desc->Update(0, level, nullptr, TRUE, TRUE);
        desc->UpdateViewDepParams(Matrix3());
        FixedContext sc;
        // The surface faces the light in each case, which keeps the angle of incidence out of the
        // ratio.
        Point3 normal = Normalize(position);
        Color color(0.f, 0.f, 0.f);
        Point3 dir;
        float dotNL = 0.f, coef = 0.f;
        const bool lit = desc->Illuminate(sc, normal, color, dir, dotNL, coef) != 0;
        desc.reset();
        host::clearScene();
        return lit ? color.r : 0.f;
    };
    for (const Case& c : cases) {
        // Measured with the same file at the same distance, so intensity units and distance
        // falloff cancel out in the division.
        const float above = illuminate(c.file, {0.f, 0.f, 10.f});
        ASSERT_GT(above, 0.f) << c.name;
        EXPECT_NEAR(illuminate(c.file, c.position) / above, c.relative, 2e-3f) << c.name;
    }
}
