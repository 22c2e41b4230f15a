// The camera description: defaults and the look-at set-up.
#include "CameraTestSupport.h"

namespace Nuvela {
namespace {

using namespace Testing;

// Checks what a fresh camera description holds and how setLookAt turns an origin, a target and an
// up vector into two film axes. The view runs from origin to target; the x axis is cross(view, up)
// and the y axis is cross(x axis, view), both of unit length. The number of origin keys decides
// whether the axes come out constant or keyed.
TEST(CameraParams, Defaults) {
    CameraParams d;
    EXPECT_EQ(d.focalDist.value, 100.0f);
    EXPECT_EQ(d.filmWidth, 35.0f);
    EXPECT_FLOAT_EQ(d.fStop, 5.6f);
    EXPECT_FALSE(d.bokehEnabled);
    EXPECT_EQ(d.bokehBlades, 6);
    EXPECT_TRUE(d.bokehImage.isEmpty());
    EXPECT_FALSE(d.dofEnabled);
    EXPECT_EQ(d.orthoPixelAspect.value, 1.0f);
    EXPECT_FALSE(d.viewportOrtho);
    EXPECT_EQ(d.filmRegionMin, Vector2(0.0f, 0.0f));
    EXPECT_EQ(d.filmRegionMax, Vector2(1.0f, 1.0f));
    EXPECT_EQ(d.projection, 1);
    EXPECT_EQ(d.iso, 400.0f);
    EXPECT_FALSE(d.exposureEnabled);
    EXPECT_FLOAT_EQ(d.shutter, 0.008f);
    EXPECT_EQ(d.clipNear, 0.0f);
    EXPECT_EQ(d.clipFar, INFINITY);
}

TEST(CameraParams, LookAtLevel) {
    CameraParams d;
    // Neither value is what the look-at should leave by chance: projection must come back as 1, so
    // setLookAt has to write it, while an fStop of 2 (the default is 5.6) must survive the call.
    d.projection = CameraParams::PROJECTION_ORTHOGRAPHIC;
    d.fStop = 2.0f;
    AnimatedValue<Pos> origin(Pos(0.0f, 0.0f, 0.0f));
    AnimatedValue<Pos> target(Pos(0.0f, 1.0f, 0.0f));
    AnimatedValue<Dir> up(Dir::UNIT_Z);
    AnimatedValue<float> fov(1.0f);
    d.setLookAt(origin, target, up, fov);
    EXPECT_EQ(d.projection, 1);
    EXPECT_EQ(d.fov.value, 1.0f);
    EXPECT_EQ(d.fStop, 2.0f);
    // With view (0, 1, 0) and up (0, 0, 1), cross(view, up) is (1, 0, 0), and crossing that with
    // the view gives (0, 0, 1).
    EXPECT_EQ(d.xVect.value, Dir(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(d.yVect.value, Dir(0.0f, 0.0f, 1.0f));
    EXPECT_FALSE(d.xVect.hasKeys());
}

TEST(CameraParams, LookAtKeysFollowTheOrigin) {
    AnimatedValue<Dir> keyedUp;
    const Dir ups[2] = {Dir::UNIT_Z, Dir(1.0f, 0.0f, 0.0f)};
    keyedUp.setKeys(ups, 2);

    // A constant origin gives constant film axes, even with an animated up vector.
    CameraParams still;
    still.setLookAt(AnimatedValue<Pos>(Pos::ZERO), AnimatedValue<Pos>(Pos(0.0f, 1.0f, 0.0f)), keyedUp,
                    AnimatedValue<float>(1.0f));
    EXPECT_FALSE(still.xVect.hasKeys());
    EXPECT_FALSE(still.yVect.hasKeys());
    // This agrees with the first up key, +z; the second key, +x, would have given (0, 0, -1).
    EXPECT_EQ(still.xVect.value, Dir(1.0f, 0.0f, 0.0f));

    // Two origin keys: one axis pair per key, target and up read at the same index.
    AnimatedValue<Pos> origin;
    const Pos origins[2] = {Pos(0.0f, 0.0f, 0.0f), Pos(0.0f, 0.0f, 5.0f)};
    origin.setKeys(origins, 2);
    CameraParams moving;
    moving.setLookAt(origin, AnimatedValue<Pos>(Pos(0.0f, 1.0f, 0.0f)), keyedUp, AnimatedValue<float>(1.0f));
    // Fatal checks, because keys[0] and keys[1] are read below.
    ASSERT_EQ(moving.xVect.keyCount(), 2);
    ASSERT_EQ(moving.yVect.keyCount(), 2);
    EXPECT_DIR_NEAR(moving.xVect.keys[0], Dir(1.0f, 0.0f, 0.0f), 1e-6f);
    EXPECT_DIR_NEAR(moving.yVect.keys[0], Dir(0.0f, 0.0f, 1.0f), 1e-6f);
    // Second key: looking down-forward with up = +x.
    Dir view = normalize(Pos(0.0f, 1.0f, 0.0f) - origins[1]);
    // The view is (0, 1, -5) / sqrt(26), so crossing it with +x gives (0, -5, -1) / sqrt(26); the
    // y axis then comes back to +x.
    Dir right = normalize(cross(view, ups[1]));
    EXPECT_DIR_NEAR(moving.xVect.keys[1], right, 1e-6f);
    EXPECT_DIR_NEAR(moving.yVect.keys[1], normalize(cross(right, view)), 1e-6f);
    EXPECT_NEAR(dot(moving.yVect.keys[1], view), 0.0f, 1e-6f);
}

} // namespace
} // namespace Nuvela
