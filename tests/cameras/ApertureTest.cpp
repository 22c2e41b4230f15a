// Lens points of the circular, bladed and picture apertures: positions, uniformity and the
// picture's density, and the guarded degenerate descriptions.
#include <algorithm>
#include <cmath>

#include "CameraTestSupport.h"
#include "colors/ColorSpaces.h"

namespace Nuvela {
namespace {

using namespace Testing;

// f/5.6, film 35, 90 degrees.
constexpr float RADIUS = 1.5625f;

// Aperture coordinates of a lens point of the level camera (b0 = +z, b1 = -x), in radii.
Vector2 apertureCoordinates(const Pos& p) { return {p.z / RADIUS, -p.x / RADIUS}; }

Pos lensPoint(const Abstract::Camera& camera, Vector2 lens) { return shoot(camera, {37.0f, 61.0f}, lens).ray.origin; }

TEST(CircleAperture, LensPoints) {
    CameraPtr camera = makeCamera(lensCamera(0));
    const float h = 0.5f * RADIUS, d = 0.70710678f * RADIUS;
    struct Case {
        Vector2 lens;
        Pos expected;
    };
    const Case cases[] = {
        {{0.75f, 0.5f}, Pos(0.0f, 0.0f, h)},   {{0.5f, 0.75f}, Pos(-h, 0.0f, 0.0f)},
        {{0.25f, 0.5f}, Pos(0.0f, 0.0f, -h)},  {{0.5f, 0.25f}, Pos(h, 0.0f, 0.0f)},
        {{0.0f, 0.0f}, Pos(d, 0.0f, -d)},      {{0.9999999f, 0.5f}, Pos(0.0f, 0.0f, RADIUS)},
    };
    for (const Case& c : cases) EXPECT_DIR_NEAR(lensPoint(*camera, c.lens), c.expected, 2e-6f);
    // The centre is exactly the origin: the same ray as the pinhole's.
    CameraRay centre = shoot(*camera, {37.0f, 61.0f});
    CameraRay pinhole = shoot(*makeCamera(levelCamera()), {37.0f, 61.0f});
    EXPECT_EQ(centre.ray.origin, Pos(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(centre.ray.direction, pinhole.ray.direction);
}

TEST(CircleAperture, LookingStraightDown) {
    CameraParams d = lensCamera(0);
    d.origin.value = Pos(0.0f, 0.0f, 10.0f, 1.0f);
    d.target.value = Pos(0.0f, 0.0f, 0.0f, 1.0f);
    d.yVect.value = Dir(0.0f, 1.0f, 0.0f);
    CameraPtr camera = makeCamera(d);
    // Reference axis UNIT_X: b0 = +x, b1 = +y.
    EXPECT_DIR_NEAR(lensPoint(*camera, {0.75f, 0.5f}), Pos(0.5f * RADIUS, 0.0f, 10.0f), 1e-6f);
    EXPECT_DIR_NEAR(lensPoint(*camera, {0.5f, 0.75f}), Pos(0.0f, 0.5f * RADIUS, 10.0f), 1e-6f);
}

TEST(CircleAperture, RaysMeetAtTheFocusPoint) {
    CameraPtr camera = makeCamera(lensCamera(0));
    const Pos focus(-70.0f, 100.0f, 20.0f); // film (30, 70)
    UniformPairs samples(7);
    for (int i = 0; i < 50; ++i) {
        CameraRay r = shoot(*camera, {30.0f, 70.0f}, samples.next());
        Dir toFocus = focus - r.ray.origin;
        EXPECT_LT(length(cross(toFocus, r.ray.direction)), 1e-4f);
    }
    // A point between the lens and the plane in focus blurs to opposite sides for opposite
    // lens points, around its pinhole image (120, 60).
    const Pos near(10.0f, 50.0f, 5.0f);
    Vector2 up = camera->projectToFilm(0.5f, near, {0.75f, 0.5f});
    Vector2 down = camera->projectToFilm(0.5f, near, {0.25f, 0.5f});
    EXPECT_NEAR((up.x + down.x) * 0.5f, 120.0f, 1e-3f);
    EXPECT_NEAR((up.y + down.y) * 0.5f, 60.0f, 1e-2f);
    EXPECT_LT(up.y, 60.0f); // the upper lens point sees a near point lower on the film
    EXPECT_GT(down.y, 60.0f);
}

TEST(CircleAperture, UniformOverTheDisc) {
    CameraPtr camera = makeCamera(lensCamera(0));
    constexpr int RINGS = 4, SECTORS = 8, N = 64000;
    std::vector<double> observed(RINGS * SECTORS, 0.0), expected(RINGS * SECTORS, N / double(RINGS * SECTORS));
    UniformPairs samples(12345);
    for (int i = 0; i < N; ++i) {
        Vector2 a = apertureCoordinates(lensPoint(*camera, samples.next()));
        float rho2 = a.lengthSquared();
        ASSERT_LE(rho2, 1.0f + 1e-5f);
        int ring = std::min(int(rho2 * RINGS), RINGS - 1);
        float angle = std::atan2(a.y, a.x) + PI;
        int sector = std::min(int(angle / TWO_PI * SECTORS), SECTORS - 1);
        observed[ring * SECTORS + sector] += 1.0;
    }
    const ChiSquare chi = chiSquareTest(observed, expected);
    EXPECT_LT(chi.statistic, chi.limit) << chi;
}

CameraPtr bladedCamera(int blades, float rotation) {
    CameraParams d = lensCamera(1, blades);
    d.bokehRotation = rotation;
    return makeCamera(d);
}

// A point of the unit aperture at angle a (radians from b0 toward b1), scaled by s.
Pos aperturePoint(float a, float s) { return Pos(-std::sin(a) * s * RADIUS, 0.0f, std::cos(a) * s * RADIUS); }

TEST(BladedAperture, CornersAndEyePoint) {
    const float third = PI / 3.0f;
    // Six blades: s0 = 0 picks blade 0 at its corner B (+30 degrees).
    EXPECT_DIR_NEAR(lensPoint(*bladedCamera(6, 0.0f), {0.0f, 0.3f}), aperturePoint(third / 2.0f, 1.0f), 1e-5f);
    // A positive rotation turns the polygon from b0 toward -b1.
    EXPECT_DIR_NEAR(lensPoint(*bladedCamera(6, 0.1f), {0.0f, 0.3f}), aperturePoint(third / 2.0f - 0.1f, 1.0f), 1e-5f);
    // Even count: the eye point is the corner at d/2 - pi, i.e. -0.8660 b0 - 0.5 b1.
    EXPECT_DIR_NEAR(lensPoint(*bladedCamera(6, 0.0f), {0.5f, 0.5f}), Pos(0.5f * RADIUS, 0.0f, -0.8660254f * RADIUS),
                    1e-5f);
    // Odd count: weights 0.35355 on corner A and 0.29289 on corner B of blade (n - 1) / 2.
    {
        const float d = TWO_PI / 5.0f, turn = 2.0f * d;
        Pos a = aperturePoint(-d / 2.0f - turn, 0.35355339f), b = aperturePoint(d / 2.0f - turn, 0.29289322f);
        EXPECT_DIR_NEAR(lensPoint(*bladedCamera(5, 0.0f), {0.5f, 0.5f}), a + Dir(b.x, b.y, b.z), 1e-5f);
    }
    // Three blades: corners at +-60 and 180 degrees, the edge midpoint at 0 degrees and 0.5 r.
    CameraPtr three = bladedCamera(3, 0.0f);
    EXPECT_DIR_NEAR(lensPoint(*three, {0.0f, 0.0f}), aperturePoint(third, 1.0f), 1e-5f);
    EXPECT_DIR_NEAR(lensPoint(*three, {0.6666667f, 0.0f}), aperturePoint(PI, 1.0f), 2e-3f);
    EXPECT_DIR_NEAR(lensPoint(*three, {0.25f / 3.0f, 0.9999999f}), aperturePoint(0.0f, 0.5f), 1e-5f);
    // A rotation by one blade angle gives the same polygon, with the blades renumbered.
    CameraPtr turned = bladedCamera(6, third), plain = bladedCamera(6, 0.0f);
    for (float s0 : {0.05f, 0.4f, 0.77f}) {
        Vector2 lens(s0, 0.6f);
        float shifted = s0 + 1.0f / 6.0f;
        if (shifted >= 1.0f) shifted -= 1.0f;
        EXPECT_DIR_NEAR(lensPoint(*turned, lens), lensPoint(*plain, {shifted, 0.6f}), 1e-4f);
    }
}

// Bins of equal area: per blade, the two halves of its triangle, each cut into four bands of
// equal area by the distance from the centre along the blade's apothem.
TEST(BladedAperture, UniformOverThePolygon) {
    struct Case {
        int blades;
        float rotation;
    };
    for (const Case& c : {Case{6, 0.0f}, Case{5, 0.3f}, Case{3, -1.0f}, Case{11, 2.0f}}) {
        CameraPtr camera = bladedCamera(c.blades, c.rotation);
        const float d = TWO_PI / c.blades;
        const int bins = c.blades * 2 * 4, N = 400 * bins;
        std::vector<double> observed(bins, 0.0), expected(bins, 400.0);
        UniformPairs samples(99 + c.blades);
        for (int i = 0; i < N; ++i) {
            Vector2 a = apertureCoordinates(lensPoint(*camera, samples.next()));
            float angle = std::atan2(a.y, a.x) + c.rotation;
            int k = int(std::lround(angle / d));
            float offset = angle - k * d;
            k = ((k % c.blades) + c.blades) % c.blades;
            float t = a.length() * std::cos(offset) / std::cos(d / 2.0f);
            ASSERT_LE(t, 1.0f + 1e-5f) << "outside the polygon, " << c.blades << " blades";
            int band = std::min(int(t * t * 4.0f), 3);
            observed[(k * 2 + (offset >= 0.0f)) * 4 + band] += 1.0;
        }
        const ChiSquare chi = chiSquareTest(observed, expected);
        EXPECT_LT(chi.statistic, chi.limit) << chi << ", " << c.blades << " blades";
    }
}

TEST(BladedAperture, FewerThanThreeBladesActAsThree) {
    CameraPtr three = bladedCamera(3, 0.2f);
    for (int blades : {2, 1, 0, -4}) {
        CameraPtr camera = bladedCamera(blades, 0.2f);
        UniformPairs samples(3);
        for (int i = 0; i < 20; ++i) {
            Vector2 lens = samples.next();
            Pos p = lensPoint(*camera, lens);
            ASSERT_TRUE(p.isFinite()) << blades;
            EXPECT_EQ(p, lensPoint(*three, lens)) << blades;
        }
    }
}

CameraParams pictureCamera(int width, int height) {
    CameraParams d = lensCamera(2);
    d.bokehImage.setSize(width, height);
    d.bokehImage.fill(Rgb::BLACK);
    return d;
}

// Any uniform grey fills the square; so does a picture without light (black, or negative values,
// which count as black), through the single white rectangle of an all-black decomposition.
TEST(PictureAperture, UniformPictureFillsTheSquare) {
    for (float level : {0.5f, 3.0f, 0.0f, -1.0f}) {
        CameraParams d = lensCamera(2);
        d.bokehImage.fill(Rgb(level, level, level));
        d.exposureEnabled = true;
        CameraPtr camera = makeCamera(d);
        for (Vector2 lens : {Vector2(0.5f, 0.5f), Vector2(0.0f, 0.0f), Vector2(0.9f, 0.2f), Vector2(0.25f, 0.75f)}) {
            CameraRay r = shoot(*camera, {37.0f, 61.0f}, lens);
            Vector2 a = apertureCoordinates(r.ray.origin);
            EXPECT_NEAR(a.x, 2.0f * lens.x - 1.0f, 1e-5f);
            EXPECT_NEAR(a.y, 2.0f * lens.y - 1.0f, 1e-5f);
            // A grey picture leaves the weight at the exposure multiplier.
            EXPECT_NEAR(r.weight.r, camera->colorMultiplier.r, 1e-5f);
            EXPECT_NEAR(r.weight.g, camera->colorMultiplier.g, 1e-5f);
            EXPECT_NEAR(r.weight.b, camera->colorMultiplier.b, 1e-5f);
        }
    }
}

TEST(PictureAperture, HalfPictureUsesHalfTheLens) {
    CameraParams d = pictureCamera(4, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) d.bokehImage.setPixel(x, y, Rgb::WHITE);
    CameraPtr camera = makeCamera(d);
    UniformPairs samples(5);
    for (int i = 0; i < 2000; ++i) ASSERT_LT(lensPoint(*camera, samples.next()).z, 0.0f); // below: -b0
}

// A texel no light can pass in proportion (infinite, negative or not a number) counts as black:
// the lens points stay on the white half and every weight is finite.
TEST(PictureAperture, UnmeasurableTexelsCountAsBlack) {
    for (float bad : {INFINITY, -INFINITY, NAN, -2.0f}) {
        CameraParams d = pictureCamera(2, 1);
        d.bokehImage.setPixel(0, 0, Rgb(bad, bad, bad));
        d.bokehImage.setPixel(1, 0, Rgb::WHITE);
        CameraPtr camera = makeCamera(d);
        UniformPairs samples(9);
        for (int i = 0; i < 200; ++i) {
            CameraRay r = shoot(*camera, {37.0f, 61.0f}, samples.next());
            ASSERT_TRUE(r.weight.isFinite() && r.ray.origin.isFinite()) << bad;
            ASSERT_GT(r.ray.origin.z, 0.0f) << bad; // +b0: the white texel
            ASSERT_NEAR(r.weight.g, 1.0f, 1e-5f) << bad;
        }
    }
}

TEST(PictureAperture, SaturatedColourKeepsTheBrightness) {
    CameraParams d = pictureCamera(1, 1);
    d.bokehImage.setPixel(0, 0, Rgb(0.9f, 0.1f, 0.0f));
    CameraRay r = shoot(*makeCamera(d), {37.0f, 61.0f}, {0.3f, 0.3f});
    EXPECT_NEAR((r.weight.r + r.weight.g + r.weight.b) / 3.0f, 1.0f, 1e-5f);
    EXPECT_GT(r.weight.r, 1.5f);
    CameraEndPoint end;
    Vector2 film;
    CameraPtr camera = makeCamera(d);
    WideRGB importance = camera->evalImportance(0.5f, Pos(0.0f, 100.0f, 0.0f), {0.3f, 0.3f}, end, film);
    EXPECT_NEAR(importance.r / importance.a, r.weight.r, 1e-4f);
}

// Lens points follow the picture's luminance; each carries its pixel's colour over its luminance.
TEST(PictureAperture, FollowsThePictureDensity) {
    constexpr int W = 4, H = 3;
    const Rgb pixels[W][H] = {
        {Rgb(0.1f, 0.1f, 0.1f), Rgb(0.0f, 0.0f, 0.0f), Rgb(0.8f, 0.8f, 0.8f)},
        {Rgb(0.3f, 0.2f, 0.1f), Rgb(0.4f, 0.4f, 0.4f), Rgb(0.0f, 0.0f, 0.0f)},
        {Rgb(0.2f, 0.2f, 0.2f), Rgb(0.0f, 0.6f, 0.9f), Rgb(0.05f, 0.05f, 0.05f)},
        {Rgb(1.0f, 1.0f, 1.0f), Rgb(0.6f, 0.6f, 0.6f), Rgb(0.7f, 0.1f, 0.1f)},
    };
    CameraParams d = pictureCamera(W, H);
    std::vector<double> weight(W * H);
    std::vector<WideRGB> tint(W * H);
    double total = 0.0;
    for (int x = 0; x < W; ++x)
        for (int y = 0; y < H; ++y) {
            d.bokehImage.setPixel(x, y, pixels[x][y]);
            WideRGB wide = toWideRGB(pixels[x][y]) * WideRGB(1.0886915f, 0.97938466f, 0.7464757f, 1.0f);
            float lum = (wide.r + wide.g + wide.b) / 3.0f;
            weight[x * H + y] = lum;
            tint[x * H + y] = lum > 0.0f ? wide / lum : WideRGB::BLACK;
            total += lum;
        }
    CameraPtr camera = makeCamera(d);
    constexpr int N = 60000;
    std::vector<double> observed(W * H, 0.0), expected(W * H);
    for (int i = 0; i < W * H; ++i) expected[i] = N * weight[i] / total;
    UniformPairs samples(2024);
    for (int i = 0; i < N; ++i) {
        CameraRay r = shoot(*camera, {37.0f, 61.0f}, samples.next());
        Vector2 a = apertureCoordinates(r.ray.origin);
        int x = std::clamp(int((a.x + 1.0f) * 0.5f * W), 0, W - 1), y = std::clamp(int((a.y + 1.0f) * 0.5f * H), 0, H - 1);
        ASSERT_GT(weight[x * H + y], 0.0) << "black pixel sampled";
        observed[x * H + y] += 1.0;
        ASSERT_NEAR(r.weight.r, tint[x * H + y].r, 1e-4f);
        ASSERT_NEAR(r.weight.b, tint[x * H + y].b, 1e-4f);
    }
    const ChiSquare chi = chiSquareTest(observed, expected);
    EXPECT_LT(chi.statistic, chi.limit) << chi;
}

TEST(PictureAperture, BrighterRectangleChosenInProportion) {
    CameraParams d = pictureCamera(2, 1);
    d.bokehImage.setPixel(0, 0, Rgb(0.2f, 0.2f, 0.2f));
    d.bokehImage.setPixel(1, 0, Rgb(0.4f, 0.4f, 0.4f));
    CameraPtr camera = makeCamera(d);
    constexpr int N = 30000;
    int bright = 0;
    UniformPairs samples(77);
    for (int i = 0; i < N; ++i) {
        CameraRay r = shoot(*camera, {37.0f, 61.0f}, samples.next());
        bright += r.ray.origin.z > 0.0f;
        ASSERT_NEAR(r.weight.g, 1.0f, 1e-5f);
    }
    // Binomial with p = 2/3: four standard deviations.
    EXPECT_NEAR(bright, N * 2.0 / 3.0, 4.0 * std::sqrt(N * 2.0 / 9.0));
}

TEST(PictureAperture, EyePointFollowsTheWeight) {
    CameraParams d = pictureCamera(2, 2);
    d.bokehImage.setPixel(1, 1, Rgb::WHITE);
    Vector2 a = apertureCoordinates(lensPoint(*makeCamera(d), {0.5f, 0.5f}));
    EXPECT_NEAR(a.x, 0.5f, 1e-5f);
    EXPECT_NEAR(a.y, 0.5f, 1e-5f);
}

// With keys, lens frames (and the blade transforms made from them) blend between the keys:
// here the camera slides along x and zooms from a radius of 1.5625 to 3.125.
TEST(Apertures, AnimatedLensFrames) {
    const Pos origins[2] = {Pos(0.0f, 0.0f, 0.0f, 1.0f), Pos(4.0f, 0.0f, 0.0f, 1.0f)};
    const Pos targets[2] = {Pos(0.0f, 1.0f, 0.0f, 1.0f), Pos(4.0f, 1.0f, 0.0f, 1.0f)};
    const float fovs[2] = {HALF_PI, 2.0f * std::atan(0.5f)};
    struct Case {
        float time, originX, radius;
    };
    const Case cases[] = {{0.0f, 0.0f, 1.5625f}, {0.5f, 2.0f, 2.34375f}, {1.0f, 4.0f, 3.125f}};
    for (int kind : {0, 1}) {
        CameraParams d = lensCamera(kind);
        d.origin.setKeys(origins, 2);
        d.target.setKeys(targets, 2);
        d.fov.setKeys(fovs, 2);
        CameraPtr camera = makeCamera(d);
        for (const Case& c : cases) {
            // Circle: half way out along b0; hexagon: blade 0's corner at +30 degrees.
            Vector2 lens = kind == 0 ? Vector2(0.75f, 0.5f) : Vector2(0.0f, 0.5f);
            Pos expected = kind == 0 ? Pos(c.originX, 0.0f, 0.5f * c.radius)
                                     : Pos(c.originX - 0.5f * c.radius, 0.0f, 0.8660254f * c.radius);
            Pos p = shoot(*camera, {37.0f, 61.0f}, lens, c.time).ray.origin;
            SCOPED_TRACE(testing::Message() << "kind " << kind << ", t " << c.time);
            EXPECT_DIR_NEAR(p, expected, 1e-5f);
        }
    }
}

// Degenerate f-stops (and film widths) make a pinhole of every aperture: finite rays from the
// origin, never NaN.
TEST(Apertures, DegenerateRadiusIsAPinhole) {
    for (int kind : {0, 1, 2}) {
        for (float fStop : {0.0f, -2.0f, NAN}) {
            CameraParams d = lensCamera(kind);
            d.fStop = fStop;
            d.exposureEnabled = true;
            CameraPtr camera = makeCamera(d);
            UniformPairs samples(11);
            for (int i = 0; i < 10; ++i) {
                CameraRay r = shoot(*camera, {120.0f, 30.0f}, samples.next());
                EXPECT_EQ(r.ray.origin, Pos(0.0f, 0.0f, 0.0f)) << kind << " " << fStop;
                EXPECT_TRUE(r.ray.direction.isFinite());
                EXPECT_TRUE(r.weight.isFinite());
            }
        }
        CameraParams d = lensCamera(kind);
        d.filmWidth = -35.0f;
        EXPECT_EQ(lensPoint(*makeCamera(d), {0.1f, 0.8f}), Pos(0.0f, 0.0f, 0.0f)) << kind;
    }
}

} // namespace
} // namespace Nuvela
