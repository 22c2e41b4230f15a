// Choice of the camera class, the projection check and photographic exposure.
#include <limits>
#include <string>
#include <typeinfo>

#include "CameraTestSupport.h"
#include "api/SettingsStore.h"
#include "scene/cameras/OrthogonalCamera.h"
#include "scene/cameras/PerspCamera.h"
#include "base/Exception.h"
#include "settings/PropertyDescriptor.h"

namespace Nuvela {
namespace {

using namespace Testing;

// Checks how a description becomes a camera: which class createCamera picks, what it throws for an
// unknown projection, how image size and region come out of a settings store, how exposure scales
// weights and importance, and which text cameraProblem returns for unusable input. The larger
// tests are tables: each row starts from a fresh level or orthographic description, changes it,
// and prints its name on failure. The settings test depends on order, since the property registry
// is filled before the store exists and cleared after the store is gone.
TEST(CameraFactory, ChoosesTheClass) {
    struct Case {
        const char* name;
        std::uint8_t projection;
        bool dof, bokeh, noDof;
        Pixel picture;
        // Held by reference because std::type_info cannot be copied; the objects typeid refers to
        // live until the program ends.
        const std::type_info& expected;
    };
    // The rows fix the precedence. Orthographic wins over every lens flag, noDof wins over dof and
    // bokeh, and bokeh counts only together with dof. A picture is used only when bokeh is on and
    // both of its sides are non-zero: 1 x 0 falls back to blades, 1 x 1 is enough.
    const Case cases[] = {
        {"orthographic", 0, true, true, false, {0, 0}, typeid(OrthogonalCamera)},
        {"pinhole", 1, false, false, false, {0, 0}, typeid(PerspectiveCamera<NoDof>)},
        {"bokeh without dof", 1, false, true, false, {0, 0}, typeid(PerspectiveCamera<NoDof>)},
        {"dof with noDof", 1, true, false, true, {0, 0}, typeid(PerspectiveCamera<NoDof>)},
        {"bokeh with noDof", 1, true, true, true, {1, 1}, typeid(PerspectiveCamera<NoDof>)},
        {"circle", 1, true, false, false, {0, 0}, typeid(PerspectiveCamera<CircleDof>)},
        {"circle ignores picture", 1, true, false, false, {1, 1}, typeid(PerspectiveCamera<CircleDof>)},
        {"blades", 1, true, true, false, {0, 0}, typeid(PerspectiveCamera<BokehDof>)},
        {"blades, 1 x 0 picture", 1, true, true, false, {1, 0}, typeid(PerspectiveCamera<BokehDof>)},
        {"picture 1 x 1", 1, true, true, false, {1, 1}, typeid(PerspectiveCamera<ImgBokehDof>)},
    };
    for (const Case& c : cases) {
        CameraParams d = c.projection == 0 ? orthoCamera() : levelCamera();
        d.dofEnabled = c.dof;
        d.bokehEnabled = c.bokeh;
        d.bokehImage.setSize(c.picture.x, c.picture.y);
        d.bokehImage.fill(Rgb::WHITE);
        // Calls createCamera directly because makeCamera passes false for the noDof argument,
        // which two rows need to be true.
        CameraPtr camera(createCamera(IMAGE, FULL, d, c.noDof, nullptr));
        // Fatal, since the pointer is dereferenced next; a null camera therefore ends the test and
        // skips the remaining rows.
        ASSERT_NE(camera, nullptr) << c.name;
        // On a reference to a polymorphic object typeid reports the dynamic type; typeid(camera)
        // would name the unique_ptr instead.
        const Abstract::Camera& ref = *camera;
        EXPECT_EQ(typeid(ref), c.expected) << c.name;
        EXPECT_EQ(camera->isPerspective(), c.projection == 1) << c.name;
        EXPECT_EQ(camera->imageSize, IMAGE);
    }
}

TEST(CameraFactory, UnknownProjectionStops) {
    // 2 is the first value after the two projections used in these tests, 255 the largest a
    // std::uint8_t can hold.
    for (std::uint8_t projection : {2, 255}) {
        CameraParams d = levelCamera();
        d.projection = projection;
        try {
            createCamera(IMAGE, FULL, d, false, nullptr);
            // Without this line a missing exception would pass unnoticed, as the checks sit in the
            // catch block. The failure is not fatal, so the second value is still tried. The cast
            // makes the value print as a number, because a std::uint8_t streams as a character.
            ADD_FAILURE() << "no exception for projection " << int(projection);
        } catch (const Exception& e) {
            EXPECT_EQ(e.getCode(), 123);
            EXPECT_EQ(e.getMessage().toNarrow(), "STOP@NuvelaCore\\core\\ComponentsFactory(110)");
        }
    }
}

TEST(CameraFactory, ImageFromSettings) {
    PropertyDescriptor::registerBuiltins(false);
    {
        // The inner block destroys the camera and the store before clearRegistry runs.
        SettingsStore settings;
        settings.set(110, 320);
        settings.set(111, 240);
        // Only two sides of the region are set: 124 comes back as x0 and 127 as y1. The sides left
        // unset fall back to the image, giving y0 = 0 and x1 = 320, the full width.
        settings.set(124, 10);
        settings.set(127, 200);
        CameraPtr camera(createCamera(settings, levelCamera(), false, nullptr));
        EXPECT_EQ(camera->imageSize, Pixel(320, 240));
        EXPECT_EQ(camera->imageRegion.x0, 10);
        EXPECT_EQ(camera->imageRegion.y0, 0);
        EXPECT_EQ(camera->imageRegion.x1, 320);
        EXPECT_EQ(camera->imageRegion.y1, 200);
    }
    PropertyDescriptor::clearRegistry();
}

// Exposure factor k = fStop^2 78 / (shutter 0.65 iso) / 683; weights and importance carry 1 / k.
TEST(CameraExposure, Multiplier) {
    struct Case {
        const char* name;
        bool enabled;
        std::uint8_t projection;
        float iso, shutter, fStop;
        float factor;     // 0: no exposure
        float multiplier;
    };
    // First row: 64 * 78 / (0.01 * 0.65 * 100) / 683 = 11.2445, and 1 / 11.2445 = 0.08893. The
    // disabled and orthographic rows keep that factor but expect a multiplier of 1: exposureFactor
    // looks at the photographic values alone, and the camera decides whether to apply the result.
    const Case cases[] = {
        {.name = "ISO 100, 1/100 s, f/8", .enabled = true, .projection = 1, .iso = 100.0f, .shutter = 0.01f, .fStop = 8.0f,
         .factor = 11.2445f, .multiplier = 0.08893f},
        {.name = "defaults", .enabled = true, .projection = 1, .iso = 400.0f, .shutter = 0.008f, .fStop = 5.6f,
         .factor = 1.72182f, .multiplier = 0.58078f},
        {.name = "disabled", .enabled = false, .projection = 1, .iso = 100.0f, .shutter = 0.01f, .fStop = 8.0f,
         .factor = 11.2445f, .multiplier = 1.0f},
        {.name = "orthographic", .enabled = true, .projection = 0, .iso = 100.0f, .shutter = 0.01f, .fStop = 8.0f,
         .factor = 11.2445f, .multiplier = 1.0f},
        // Parameters without photographic meaning leave the image unexposed, never 0, inf or NaN.
        {.name = "f-stop 0", .enabled = true, .projection = 1, .iso = 100.0f, .shutter = 0.01f, .fStop = 0.0f, .factor = 0.0f,
         .multiplier = 1.0f},
        {.name = "negative f-stop", .enabled = true, .projection = 1, .iso = 100.0f, .shutter = 0.01f, .fStop = -8.0f,
         .factor = 0.0f, .multiplier = 1.0f},
        {.name = "shutter 0", .enabled = true, .projection = 1, .iso = 100.0f, .shutter = 0.0f, .fStop = 8.0f, .factor = 0.0f,
         .multiplier = 1.0f},
        {.name = "ISO 0", .enabled = true, .projection = 1, .iso = 0.0f, .shutter = 0.01f, .fStop = 8.0f, .factor = 0.0f,
         .multiplier = 1.0f},
    };
    for (const Case& c : cases) {
        CameraParams d = c.projection == 0 ? orthoCamera() : levelCamera();
        d.exposureEnabled = c.enabled;
        d.iso = c.iso;
        d.shutter = c.shutter;
        d.fStop = c.fStop;
        // The tolerance is relative, so for an expected factor of 0 it is 0 as well and the result
        // must be exactly 0.
        EXPECT_NEAR(Abstract::Camera::exposureFactor(d), c.factor, c.factor * 1e-5f) << c.name;
        CameraPtr camera = makeCamera(d);
        EXPECT_NEAR(camera->colorMultiplier.r, c.multiplier, 1e-5f) << c.name;
        EXPECT_EQ(camera->colorMultiplier.r, camera->colorMultiplier.b) << c.name;
        CameraRay r = shoot(*camera, {100.0f, 50.0f});
        EXPECT_EQ(r.weight, camera->colorMultiplier) << c.name;
        CameraEndPoint end;
        Vector2 film;
        // The point lies on the view axis of the level camera, where the unexposed importance is
        // 100^2 / 20000 pixels = 0.5. With the first row's multiplier it becomes about 0.0445.
        WideRGB importance = camera->evalImportance(0.5f, Pos(0.0f, 100.0f, 0.0f), {0.5f, 0.5f}, end, film);
        // The orthographic importance is one over the film area, here 1 / (10 * 5) = 0.02, so the
        // 0.5 does not apply to it.
        if (c.projection == 1) {
            EXPECT_NEAR(importance.r, 0.5f * c.multiplier, 1e-5f) << c.name;
        }
    }
}

} // namespace
} // namespace Nuvela

namespace Nuvela {
namespace {

using namespace Testing;

TEST(CameraFactory, DescriptionsThatGiveNoTraceableRaysAreNamed) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table must not capture anything.
        void (*change)(CameraParams&);
        const char* problem; // empty: usable
    };
    const Case cases[] = {
        {"level camera", [](CameraParams&) {}, ""},
        {"orthographic", [](CameraParams& d) { d = orthoCamera(); }, ""},
        {"at its own target", [](CameraParams& d) { d.target.value = d.origin.value; }, "placed at its own target"},
        {"at -3e38", [](CameraParams& d) { d.origin.value = Pos(-3e38f, 0, 0); }, "its position is not a finite point"},
        // Hits are lost to single precision from an eye about 3e11 out; a far target only aims.
        {"eye 5e11 out", [](CameraParams& d) { d.origin.value = Pos(0, -5e11f, 0); }, "its position is not a finite point within 1e11"},
        {"target 1e17 out", [](CameraParams& d) { d.target.value = Pos(0, 1e17f, 0); }, ""},
        {"NaN target", [](CameraParams& d) { d.target.value = Pos(std::numeric_limits<float>::quiet_NaN(), 0, 0); }, "its target is not a finite point"},
        {"no film axis", [](CameraParams& d) { d.xVect.value = Dir::ZERO; }, "its film axes have no direction"},
        {"one bad key", [](CameraParams& d) {
             // The second origin key equals the constant target (0, 1, 0) while the first is fine:
             // a single bad key is enough to refuse the whole description.
             const Pos keys[] = {d.origin.value, d.target.value};
             d.origin.setKeys(keys, 2);
         }, "placed at its own target"},
        // Depth of field needs its plane in focus; a pinhole places its film at any distance.
        {"pinhole at focal distance 0", [](CameraParams& d) { d.focalDist.value = 0.0f; }, ""},
        {"depth of field at focal distance 0", [](CameraParams& d) {
             d.focalDist.value = 0.0f;
             d.dofEnabled = true;
         }, "its focal distance, the plane in focus of its depth of field, is not a positive length"},
        {"depth of field, a negative focal key", [](CameraParams& d) {
             const float focus[] = {100.0f, -5.0f};
             // Both origin keys hold the same valid position, so the second focal key, -5, is the
             // only thing wrong.
             const Pos origins[] = {d.origin.value, d.origin.value};
             d.origin.setKeys(origins, 2);
             d.focalDist.setKeys(focus, 2);
             d.dofEnabled = true;
         }, "its focal distance, the plane in focus of its depth of field, is not a positive length"},
        {"field of view 0", [](CameraParams& d) { d.fov.value = 0.0f; }, "its field of view is not a positive angle"},
        {"parallel film axes", [](CameraParams& d) { d.yVect.value = Dir(-2.0f, 0.0f, 0.0f); }, "its film axes are parallel"},
        {"empty film region", [](CameraParams& d) { d.filmRegionMax.y = d.filmRegionMin.y; }, "its film region has no width or height"},
        // Focal distance and field of view mean nothing to the orthographic camera.
        {"orthographic, no focus or fov", [](CameraParams& d) {
             // Replaces the whole description, so it has to come before the other changes or they
             // would be lost.
             d = orthoCamera();
             d.focalDist.value = 0.0f;
             d.fov.value = 0.0f;
         }, ""},
        {"orthographic width 0", [](CameraParams& d) { d = orthoCamera(); d.orthoWidth.value = 0.0f; }, "its orthographic width is not a positive length"},
        // A host camera's width follows from its field of view: the refusal names the angle.
        {"orthographic, a field of view of 100 degrees", [](CameraParams& d) {
             d = orthoCamera();
             d.fov.value = 100.0f * DEG_TO_RAD;
             d.orthoWidth.value = -8.39f;
         }, "its field of view of 100 degrees gives it no orthographic width: an orthographic camera needs a field of view "
            "between 0 and 90 degrees"},
        {"orthographic width 0 at a field of view of 45 degrees", [](CameraParams& d) {
             // Unlike the 100 degree row, the angle here lies between 0 and 90 degrees, so the
             // message names the width itself.
             d = orthoCamera();
             d.fov.value = 45.0f * DEG_TO_RAD;
             d.orthoWidth.value = 0.0f;
         }, "its orthographic width is not a positive length"},
        {"orthographic aspect 0", [](CameraParams& d) { d = orthoCamera(); d.orthoPixelAspect.value = 0.0f; }, "its pixel aspect is not a positive number"},
        {"orthographic up along the view", [](CameraParams& d) {
             d = orthoCamera();
             // Opposite to the view and three units long: the check must catch both senses of
             // parallel, whatever the vector's length.
             d.orthoUp.value = Dir(0.0f, -3.0f, 0.0f);
         }, "its up vector is parallel to the view direction"},
    };
    for (const Case& c : cases) {
        CameraParams d = levelCamera();
        c.change(d);
        const std::string problem = cameraProblem(d);
        // Usable rows need their own comparison, because find("") succeeds on any string and would
        // accept every message. The other rows look for a substring, so a message may say more
        // than the table lists.
        if (*c.problem)
            EXPECT_NE(problem.find(c.problem), std::string::npos) << c.name << ": " << problem;
        else
            EXPECT_EQ(problem, "") << c.name;
    }
}

} // namespace
} // namespace Nuvela
