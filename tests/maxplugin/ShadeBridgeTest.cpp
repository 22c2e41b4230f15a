/*
 * Checks the contexts that answer 3ds Max shading questions from a renderer's hit point:
 * MaxShadeContext for surfaces, MaxBgShadeContext for the background and LightShadeContext for
 * light evaluation. A test scripts the fields of a ScriptedPoint and the RenderParams, builds a
 * context over their addresses and compares its answers with values worked out by hand. The
 * fixture is built anew for each test, so scripted values do not carry over. Within a test, some
 * answers are expected to follow later changes to the point or its instance data. The last test
 * asks from two threads at once.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>

#include "BridgeFixtures.h"
#include "INode.h"
#include "base/Exception.h"
#include "maxApi/MaxInstanceData.h"
#include "maxApi/MaxShadeContext.h"

namespace Nuvela {
namespace {

using bridgetest::ScriptedPoint;

// Compares each component to within 1e-5. A failure is reported at the lines in here, not at the
// caller, so the text passed in is what identifies the case.
void expectNear(const Point3& a, const Point3& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-5f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-5f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-5f) << what;
}

class ShadeBridge : public ::testing::Test {
protected:
    void SetUp() override {
        // With a 100 by 50 image, one pixel is 0.01 in u and 0.02 in v, which the screen tests
        // below rely on.
        params.devWidth = 100;
        params.devHeight = 50;
        params.textureFilter = 1;
        params.time = 320;
    }
    RenderParams params;
    ScriptedPoint point;
};

TEST_F(ShadeBridge, ScreenPositionOfCameraRaysOnly) {
    // Rows are counted from the opposite edge: y = 20 becomes 50 - 1 - 20 = 29, and v = 29 / 50 =
    // 0.58. The horizontal position is not flipped, so u = 10 / 100 = 0.1.
    point.screen = Vector2(10.f, 20.f);
    MaxShadeContext camera(&point, &params, nullptr);
    // Starting duv at 7 shows that the call really writes zeros into it.
    Point2 uv, duv(7.f, 7.f);
    camera.ScreenUV(uv, duv);
    EXPECT_NEAR(uv.x, 0.1f, 1e-6f);
    EXPECT_NEAR(uv.y, 0.58f, 1e-6f);
    EXPECT_EQ(duv, Point2(0.f, 0.f));
    const IPoint2 pixel = camera.ScreenCoord();
    EXPECT_EQ(pixel.x, 10);
    EXPECT_EQ(pixel.y, 29);

    // A depth above zero marks a ray that did not come straight from the camera, so there is no
    // screen position and zeros are answered.
    point.depth = 1;
    MaxShadeContext reflected(&point, &params, nullptr);
    reflected.ScreenUV(uv, duv);
    EXPECT_EQ(uv, Point2(0.f, 0.f));
    EXPECT_EQ(reflected.ScreenCoord().x, 0);
    EXPECT_EQ(reflected.ScreenCoord().y, 0);
}

TEST_F(ShadeBridge, ReflectionAndRefractionVectors) {
    // A ray at 60 degrees from the normal.
    const float s = std::sqrt(3.f) / 2.f;
    point.ray.direction = Dir(s, 0.f, -0.5f);
    MaxShadeContext sc(&point, &params, nullptr);
    const Point3 v(s, 0.f, -0.5f);
    // Only the sign of z differs from the incoming direction, as the normal lies along z.
    const Point3 mirrored(s, 0.f, 0.5f);
    expectNear(sc.ReflectVector(), mirrored, "reflection");
    expectNear(sc.RefractVector(1.f), v, "ior 1 passes straight on");
    // eta = 2: sin of the refracted angle would be 1.73, total internal reflection.
    expectNear(sc.RefractVector(0.5f), mirrored, "total internal reflection");
    // Into glass: Snell's law holds and the vector has unit length.
    const Point3 r = sc.RefractVector(1.5f);
    EXPECT_NEAR(r.Length(), 1.f, 1e-5f);
    // The length of the xy part is the sine of the refracted angle, 0.866 / 1.5 = 0.577, so
    // multiplying by 1.5 must give the incoming sine again.
    EXPECT_NEAR(std::sqrt(r.x * r.x + r.y * r.y) * 1.5f, s, 1e-5f);
    // A negative z means the vector goes on through the surface and was not mirrored.
    EXPECT_LT(r.z, 0.f);
}

TEST_F(ShadeBridge, IorOverrideOnlyWhenPositive) {
    MaxShadeContext sc(&point, &params, nullptr);
    EXPECT_FLOAT_EQ(sc.GetIOR(), 1.5f);
    // Zero is not taken as an override, so the earlier answer of 1.5 stays.
    sc.SetIOR(0.f);
    EXPECT_FLOAT_EQ(sc.GetIOR(), 1.5f);
    sc.SetIOR(2.4f);
    EXPECT_FLOAT_EQ(sc.GetIOR(), 2.4f);
}

TEST_F(ShadeBridge, ChannelsInTheMaterialEditor) {
    struct Case {
        BOOL mtlEdit;
        int asked;
        float answered;
    };
    // The scripted point returns the channel number as the x coordinate, which reveals the channel
    // actually read. In the material editor channel 3 is read as 1, while 0 and 1 stay as they
    // are.
    for (const Case& c : {Case {FALSE, 0, 0.f}, Case {FALSE, 3, 3.f}, Case {TRUE, 0, 0.f}, Case {TRUE, 1, 1.f},
                          Case {TRUE, 3, 1.f}}) {
        params.inMtlEdit = c.mtlEdit;
        point.footprint = 0.5f;
        MaxShadeContext sc(&point, &params, nullptr);
        EXPECT_FLOAT_EQ(sc.UVW(c.asked).x, c.answered) << c.mtlEdit << " " << c.asked;
        // The scripted derivatives scale with the footprint, and z also carries the channel:
        // channel 3 outside the editor gives (0.5, 1, 1.5).
        expectNear(sc.DUVW(c.asked), Point3(0.5f, 1.f, 0.5f * c.answered), "DUVW");
    }
}

TEST_F(ShadeBridge, FaceAndMaterialFromThePrimitiveIndex) {
    struct Case {
        std::uint32_t face, material;
    };
    // 128 and 255 have the top bit of a byte set, so passing through a signed byte would turn them
    // into -128 and -1. 0xFFFFFF checks that a face number filling 24 bits survives next to a
    // material id.
    for (const Case& c : {Case {0, 0}, Case {12345, 3}, Case {0xFFFFFF, 127}, Case {7, 128}, Case {9, 255}}) {
        point.primitiveIndex = packPrimitiveIndex(c.face, c.material);
        MaxShadeContext sc(&point, &params, nullptr);
        EXPECT_EQ(sc.FaceNumber(), int(c.face));
        EXPECT_EQ(sc.mtlNum, int(c.material)) << "material ids above 127 keep their value";
    }
}

TEST_F(ShadeBridge, NodeObjectAndInstanceQueries) {
    INode* root = host::createNode(nullptr, L"Root");
    INode* hit = host::createNode(nullptr, L"Hit");
    params.scene = root;
    MaxShadeContext noNode(&point, &params, nullptr);
    // Without a node at the hit, the context falls back to the scene root from the parameters.
    EXPECT_EQ(noNode.Node(), root);
    EXPECT_EQ(noNode.GetEvalObject(), nullptr);

    // The 9s show that the query overwrites its outputs even when there is no instance data: it
    // then returns 2, with a zero colour and -1 for both numbers.
    AColor colour(9.f, 9.f, 9.f, 9.f);
    int instance = 9, face = 9;
    EXPECT_EQ(noNode.Execute(MaxShadeContext::EXECUTE_INSTANCE_QUERY_A, ULONG_PTR(&colour), ULONG_PTR(&instance),
                             ULONG_PTR(&face)),
              2);
    EXPECT_EQ(colour, AColor(0.f, 0.f, 0.f, 0.f));
    EXPECT_EQ(instance, -1);
    EXPECT_EQ(face, -1);
    // An unknown command returns 0.
    EXPECT_EQ(noNode.Execute(0x1234, ULONG_PTR(&colour)), 0);

    MaxInstanceData data;
    data.wireColor[0] = 0.25f;
    data.wireColor[3] = 1.f;
    data.instanceIndex = 4;
    point.instance = &data;
    point.node = nodeHandle(hit);
    point.primitiveIndex = packPrimitiveIndex(77, 2);
    MaxShadeContext withData(&point, &params, nullptr);
    EXPECT_EQ(withData.Node(), hit);
    EXPECT_EQ(withData.Execute(MaxShadeContext::EXECUTE_INSTANCE_QUERY_B, ULONG_PTR(&colour), ULONG_PTR(&instance),
                               ULONG_PTR(&face)),
              1);
    EXPECT_EQ(colour, AColor(0.25f, 0.f, 0.f, 1.f));
    EXPECT_EQ(instance, 4);
    EXPECT_EQ(face, 77);
    // Arguments not given are left alone.
    EXPECT_EQ(withData.Execute(MaxShadeContext::EXECUTE_INSTANCE_QUERY_A), 1);
    // An index of -1 counts as no instance although the data is still attached, so the answer
    // changes from 1 to 2. The context was built before this change and still sees it.
    data.instanceIndex = -1;
    EXPECT_EQ(withData.Execute(MaxShadeContext::EXECUTE_INSTANCE_QUERY_A), 2);
    // data is a local that is destroyed before the fixture's point, so the point must not keep its
    // address.
    point.instance = nullptr;
    hit->DeleteThis();
    root->DeleteThis();
}

TEST_F(ShadeBridge, ObjectSpaceTransforms) {
    // The two matrices are inverse shifts along x, so (1, 2, 3) becomes (0, 2, 3) in object space
    // and (2, 2, 3) when read as an object space point and taken back to world.
    point.worldToObject = AffineTm::IDENTITY;
    point.worldToObject.setTranslation(Dir(-1.f, 0.f, 0.f));
    point.objectToWorld = AffineTm::IDENTITY;
    point.objectToWorld.setTranslation(Dir(1.f, 0.f, 0.f));
    MaxShadeContext sc(&point, &params, nullptr);
    const Point3 p(1.f, 2.f, 3.f);
    expectNear(sc.PointTo(p, REF_WORLD), p, "world");
    expectNear(sc.PointTo(p, REF_CAMERA), p, "camera");
    expectNear(sc.PointTo(p, REF_OBJECT), Point3(0.f, 2.f, 3.f), "to object");
    expectNear(sc.VectorTo(p, REF_OBJECT), p, "vectors ignore translation");
    expectNear(sc.PointFrom(p, REF_OBJECT), Point3(2.f, 2.f, 3.f), "from object");
    expectNear(sc.PObj(), Point3(0.f, 2.f, 3.f), "PObj");
}

TEST_F(ShadeBridge, MapCacheKeepsSevenEntriesAndSeparatesColourFromMono) {
    EvalCache cache;
    MaxShadeContext sc(&point, &params, &cache);
    bridgetest::ScriptedMap maps[8];
    AColor c;
    float f = 0.f;
    EXPECT_FALSE(sc.GetCache(&maps[0], c));
    // The eighth put finds the cache full and is dropped without pushing out an earlier entry, so
    // maps 0 to 6 still answer and map 7 does not.
    for (int i = 0; i < 8; ++i) sc.PutCache(&maps[i], AColor(float(i), 0.f, 0.f, 1.f));
    EXPECT_EQ(cache.count, 7);
    for (int i = 0; i < 7; ++i) {
        ASSERT_TRUE(sc.GetCache(&maps[i], c)) << i;
        EXPECT_EQ(c.r, float(i));
    }
    EXPECT_FALSE(sc.GetCache(&maps[7], c));

    cache.reset();
    sc.PutCache(&maps[0], AColor(0.5f, 0.5f, 0.5f, 1.f));
    // Entries are told apart by map and by value type, so this float sits beside the colour of the
    // same map, and a Point3 lookup further down finds neither.
    sc.PutCache(&maps[0], 0.75f);
    sc.PutCache(&maps[0], AColor(0.1f, 0.1f, 0.1f, 1.f)); // a second put appends; the first answers
    ASSERT_TRUE(sc.GetCache(&maps[0], c));
    ASSERT_TRUE(sc.GetCache(&maps[0], f));
    EXPECT_EQ(c, AColor(0.5f, 0.5f, 0.5f, 1.f));
    EXPECT_EQ(f, 0.75f);
    EXPECT_FALSE(sc.GetCache(&maps[1], f));
    Point3 v;
    EXPECT_FALSE(sc.GetCache(&maps[0], v));

    // Without a cache (light evaluation) nothing is kept.
    LightShadeContext light(&point, &params);
    light.PutCache(&maps[0], 0.5f);
    EXPECT_FALSE(light.GetCache(&maps[0], f));
}

TEST_F(ShadeBridge, BumpBasisFromTheHitTriangle) {
    MaxShadeContext none(&point, &params, nullptr);
    Point3 dP[3] = {Point3(9.f, 9.f, 9.f), Point3(9.f, 9.f, 9.f), Point3(9.f, 9.f, 9.f)};
    // Without a basis at the hit the call still returns 1, but with zero vectors.
    EXPECT_EQ(none.BumpBasisVectors(dP, AXIS_UV, 1), 1);
    EXPECT_EQ(dP[0], Point3(0.f, 0.f, 0.f));
    none.DPdUVW(dP, 1);
    EXPECT_EQ(dP[2], Point3(0.f, 0.f, 0.f));

    // u grows along x, v along y: the basis is x, y and their normal z.
    point.hasBumpBasis = true;
    point.corners[0] = Pos(0.f, 0.f, 0.f);
    point.corners[1] = Pos(2.f, 0.f, 0.f);
    point.corners[2] = Pos(0.f, 2.f, 0.f);
    point.cornerCoords[0] = Pos(0.f, 0.f, 0.f);
    point.cornerCoords[1] = Pos(1.f, 0.f, 0.f);
    point.cornerCoords[2] = Pos(0.f, 1.f, 0.f);
    MaxShadeContext sc(&point, &params, nullptr);
    sc.DPdUVW(dP, 1);
    // The edge along u is 2 units long for a change of 1 in u, so the raw derivative would be (2,
    // 0, 0). The expected (1, 0, 0) shows that the vectors are brought to unit length.
    expectNear(dP[0], Point3(1.f, 0.f, 0.f), "dP/du");
    expectNear(dP[1], Point3(0.f, 1.f, 0.f), "dP/dv");
    expectNear(dP[2], Point3(0.f, 0.f, 1.f), "normal");
}

TEST_F(ShadeBridge, BackgroundAnswersFromTheRay) {
    point.flags = IShadeContext::LOOKUP_CONTEXT;
    point.ray = Nuvela::Ray {Pos(0.f, 0.f, 0.f), Dir(0.f, 1.f, 0.f)};
    MaxBgShadeContext bg(&point, &params, nullptr);
    // The background has no surface, so the point is placed 100 units along the ray and the normal
    // faces back against it.
    expectNear(bg.P(), Point3(0.f, 100.f, 0.f), "P");
    expectNear(bg.Normal(), Point3(0.f, -1.f, 0.f), "normal");
    // Texture coordinates on the background: 100 x the ray direction, in every channel.
    expectNear(bg.UVW(0), Point3(0.f, 100.f, 0.f), "UVW");
    // The new origin must not affect the coordinates: 100 x (0.6, 0, -0.8) is (60, 0, -80).
    point.ray = Nuvela::Ray {Pos(1.f, 2.f, 3.f), Dir(0.6f, 0.f, -0.8f)};
    expectNear(bg.UVW(2), Point3(60.f, 0.f, -80.f), "UVW");
    // The scene box check below needs the ray along +y from the origin again.
    point.ray = Nuvela::Ray {Pos(0.f, 0.f, 0.f), Dir(0.f, 1.f, 0.f)};
    EXPECT_EQ(bg.GetIOR(), 1.f);
    EXPECT_EQ(bg.ClassID(), Class_ID(0, 0));
    EXPECT_EQ(bg.Node(), nullptr);

    // Projected inside the image: the screen position, clamped.
    point.project = [](const Pos&) { return Vector2(100.05f, 10.f); };
    Point2 uv, duv;
    bg.ScreenUV(uv, duv);
    EXPECT_FLOAT_EQ(uv.x, 1.f);
    EXPECT_FLOAT_EQ(uv.y, 0.2f);
    EXPECT_FLOAT_EQ(duv.x, 0.01f);
    EXPECT_FLOAT_EQ(duv.y, 0.02f);
    // Projected outside: where the ray leaves the enlarged scene box (the +y face, its centre).
    point.project = [](const Pos&) { return Vector2(-500.f, -500.f); };
    bg.ScreenUV(uv, duv);
    EXPECT_NEAR(uv.x, 0.5f, 1e-5f);
    EXPECT_NEAR(uv.y, 0.5f, 1e-5f);

    // Converting NaN to an integer is undefined in C++, so a projection that fails this way must
    // answer pixel (0, 0).
    point.project = [](const Pos&) { return Vector2(std::nanf(""), 3.f); };
    EXPECT_EQ(bg.ScreenCoord().x, 0);
    EXPECT_EQ(bg.ScreenCoord().y, 0);
    // Fractions are cut off before the row is flipped: 20.5 becomes 20, then 50 - 1 - 20 = 29.
    point.project = [](const Pos&) { return Vector2(10.5f, 20.5f); };
    EXPECT_EQ(bg.ScreenCoord().x, 10);
    EXPECT_EQ(bg.ScreenCoord().y, 29);
}

// Questions a bridge cannot answer stop the render with the STOP exception, on any thread.
TEST_F(ShadeBridge, UnanswerableQuestionsStopTheRender) {
    // Passes only if the question throws an Exception with the stop code. Searching backwards from
    // position 0 can match only at the start, so rfind acts as a prefix test on the message.
    auto stops = [](const std::function<void()>& ask, const char* what) {
        try {
            ask();
            ADD_FAILURE() << what << ": answered";
        } catch (const Exception& e) {
            EXPECT_EQ(e.getCode(), Exception::CODE_STOP) << what;
            EXPECT_EQ(e.getMessage().toNarrow().rfind("STOP@maxApi/MaxShadeContext(", 0), 0u) << e.what();
        }
    };
    point.flags = IShadeContext::LOOKUP_CONTEXT;
    // Each call builds its own contexts, so the threads share only the point and the parameters,
    // which are set before the threads start.
    auto ask = [&] {
        MaxBgShadeContext bg(&point, &params, nullptr);
        Point3 dP[3];
        stops([&] { bg.DPdUVW(dP, 0); }, "background DPdUVW");
        MaxShadeContext sc(&point, &params, nullptr);
        const Point3 p(1.f, 2.f, 3.f);
        // The frame numbers 7, 3 and -1 lie outside the world, camera and object frames, on both
        // sides of the range.
        stops([&] { sc.PointTo(p, RefFrame(7)); }, "PointTo 7");
        stops([&] { sc.VectorTo(p, RefFrame(3)); }, "VectorTo 3");
        stops([&] { sc.PointFrom(p, RefFrame(3)); }, "PointFrom 3");
        stops([&] { sc.VectorFrom(p, RefFrame(-1)); }, "VectorFrom -1");
        // The background context answers every frame with the point unchanged.
        EXPECT_EQ(bg.PointTo(p, RefFrame(7)), p);
    };
    std::thread a([&] { for (int i = 0; i < 20; ++i) ask(); });
    std::thread b([&] { for (int i = 0; i < 20; ++i) ask(); });
    // The lambdas capture locals by reference, and destroying a thread that was not joined ends
    // the program, so both joins must come before the test returns.
    a.join();
    b.join();
}

} // namespace
} // namespace Nuvela
