// The texts the utility plug-in's rollouts show: their labels and group titles in order, and
// the captions of their check boxes, radio buttons and buttons.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ClassTable.h"
#include "Scatter/Scatter.h"
#include "RaySwitchMtl/RaySwitchMtl.h"
#include "PortalMtl/PortalMtl.h"
#include "CameraModifier/CameraMod.h"
#include "FractalObject/FractalObject.h"
#include "Shadows/Shadows.h"
#include "ExclusionDialog.h"
#include "Light/NuvelaLight.h"
#include "LightMtl/LightMtl.h"
#include "MapsTestSupport.h"
#include "MeshFixtures.h"
#include "MaxHost.h"
#include "ModalDialog.h"
#include "ParamMap2.h"
#include "PluginTemplate.h"
#include "Proxy/Proxy.h"
#include "RolloutSupport.h"
#include "SkyTex/SkyTex.h"
#include "SunObject/SunObject.h"
#include "UtilsTestSupport.h"
#include "VolumeMtl/VolumeMtl.h"

using namespace Nuvela;

namespace {

using Texts = std::vector<std::wstring>;

// Compares the texts of the plug-in's rollouts, and what their buttons do, with tables of expected
// values. Each row creates a new object, opens its rollouts, finds one by its dialog id and reads
// its controls while the rollouts are open. A row like this one names its class by the accessor
// function, so the descriptor is fetched when the row runs. Labels must match in full and in
// order, while captions are looked up by control id and may cover just some of the controls. A
// last test reads the parameter blocks' names from the module's strings and opens no rollout.
struct RolloutCase {
    ClassDescCommon& (*cd)();
    int dialog; // the rollout's dialog template
    Texts labels;
    std::vector<std::pair<int, std::wstring>> captions; // by control id
};

// The rollout's own texts: statics without an id, in order.
Texts labelsOf(HWND rollout) {
    Texts texts;
    // Goes through the children in the order the dialog holds them, which is the order the rows
    // list. A static that has an id is left out here; a row can check it under its captions
    // instead.
    for (const auto& child : rollout->children)
        if (child->kind == host::ControlKind::Static && child->id == -1) texts.push_back(child->text);
    return texts;
}

// Adds to the base fixture the class descriptors and dialog templates that the rollouts need. The
// base is set up before them and torn down after them.
class RolloutTexts : public utilstest::LinkedMtl {
protected:
    void SetUp() override {
        LinkedMtl::SetUp();
        // The table is walked by index, and an index may have no descriptor, hence the null check.
        // The material's descriptor is skipped here and in TearDown alike, so this class neither
        // adds nor removes it.
        for (int i = 0; i < ClassIdTable::CLASS_COUNT; ++i) {
            ClassDesc* cd = libClassDesc(i);
            // A refused descriptor is fatal: GoogleTest then skips the test's body but still calls
            // TearDown.
            if (cd && cd != &mtlClassDesc()) ASSERT_TRUE(host::classDirectory().add(cd));
        }
        // The dialogs are registered under the plug-in's module handle before a test opens a
        // rollout. The ray switch material, portal, scatter and camera modifier dialogs are not
        // among them; the block name test registers those itself.
        const HINSTANCE module = moduleHandle();
        registerMtlDialogs(module);
        registerLightDialogs(module);
        registerSunDialogs(module);
        registerSkyTexDialogs(module);
        registerLightMtlDialogs(module);
        registerVolumeMtlDialogs(module);
        registerMapDialogs(module);
        registerShadowsDialogs(module);
        registerFractalObjectDialogs(module);
        registerProxyDialogs(module);
    }
    void TearDown() override {
        // Mirrors the loop in SetUp with the same two conditions; a change to one needs the same
        // change in the other.
        for (int i = 0; i < ClassIdTable::CLASS_COUNT; ++i) {
            ClassDesc* cd = libClassDesc(i);
            if (cd && cd != &mtlClassDesc()) host::classDirectory().remove(cd);
        }
        LinkedMtl::TearDown();
    }
};

// The rollout as painted on screen (its procedure fills some texts on a paint).
HWND shown(HWND rollout) {
    // Marks the whole window for painting, and pumping the messages then delivers the paint. Texts
    // read without this could still be the ones from the template.
    InvalidateRect(rollout, nullptr, TRUE);
    host::pumpMessages();
    return rollout;
}

// Opens every rollout of a new object of the class, hands the one made from the dialog to
// check, and closes them again.
void withRollout(ClassDescCommon& cd, int dialog, const std::function<void(HWND, ReferenceTarget*)>& check) {
    // Closes the rollouts when this function returns, so the window handed to check must not be
    // kept beyond the call.
    utilstest::OpenRollouts open(cd);
    // Fatal for this helper alone: it returns, and the caller's loop goes on with its next row.
    ASSERT_NE(open.object(), nullptr) << cd.ClassName();
    HWND found = open.rollout(dialog);
    // A rollout that was not found skips the check, and the expectation below reports it with the
    // class name and dialog id.
    if (found) check(shown(found), open.object());
    EXPECT_NE(found, nullptr) << cd.ClassName() << " has no rollout " << dialog;
}

} // namespace

// A class with several rollouts has one row for each, and each row opens a new object. Order and
// repeats count in the labels: the volume material lists "Distance:" and "Color:" twice, first
// under "Absorption" and then under "Emission", so a label that moves to the other group changes
// the list.
TEST_F(RolloutTexts, EveryRolloutShowsItsLabelsAndCaptions) {
    // An empty list means different things in the two columns. Empty labels, as for the light's
    // dialog 5910, demand a rollout without a single static lacking an id; empty captions, as for
    // the sun's 5952, check nothing.
    const RolloutCase cases[] = {
        {lightClassDesc, 5908,
         {L"Intensity", L"Color", L"Shape", L"Width/radius:", L"Height:", L"Segments:", L"Directionality:", L"Visibility", L"Viewport",
          L"Gizmo size:"},
         {{5250, L"On"}, {5276, L"Targeted"}, {5322, L"Include/Exclude..."}, {5362, L"Direct"}, {5360, L"Kelvin temp."},
          {5282, L"Visible directly"}, {5284, L"Visible in reflections"}, {5286, L"Visible in refractions"},
          {5236, L"Occlude other lights"}}},
        {lightClassDesc, 5910, {}, {{5210, L"On"}, {5208, L"[---]"}, {5582, L"Keep sharp patterns (fake)"}}},
        {sunObjectClassDesc, 5950,
         {L"Intensity:", L"Sun size:", L"Color", L"Visibility", L"Viewport", L"Display size:"},
         {{5546, L"On"}, {5748, L"Include/Exclude..."}, {5758, L"From sky"}, {5760, L"Textured"}, {5756, L"Direct input"},
          {5754, L"Kelvin temp"}, {5550, L"Visible directly"}, {5552, L"Visible in reflections"}, {5554, L"Visible in refractions"},
          {5548, L"Separate sampling"}}},
        {sunObjectClassDesc, 5952, {L"Rotation", L"Angle"}, {}},
        {skyTexClassDesc, 5946,
         {L"Sky model:", L"Multiplier:", L"Horizon blur:", L"Ground", L"Color:", L"Preetham, Hosek-Wilkie", L"Overcast", L"Turbidity:",
          L"Horizon strength:", L"Sorlafake", L"Zenith color:", L"Horizon color:", L"Sundisk glow:", L"Sunside glow:",
          L"Sun colorbleed:", L"Sun color faloff:"},
         {{5584, L"Affected by sky"}}},
        {lightMtlClassDesc, 5912,
         {L"Multiplier:", L"Color:", L"Texture:", L"Light emission", L"Directionality:", L"Visibility", L"Opacity"},
         {{5368, L"Emit Light"}, {5372, L"Occlude other lights"}, {5370, L"Include/Exclude..."}, {5062, L"Visible directly"},
          {5064, L"Visible in reflections"}, {5054, L"Visible to alpha channel"}, {5066, L"Visible in refractions"}, {5074, L""}}},
        {volumeMtlClassDesc, 5956, {L"Absorption", L"Distance:", L"Color:", L"Emission", L"Distance:", L"Color:"}, {}},
        {aoTexClassDesc, 5898,
         {L"Color 1 (occluded)", L"Color 2 (unoccluded)", L"Max distance:", L"Color spread:", L"Ray directionality:", L"Max samples:",
          L"Excludes"},
         {{5909, L"Invert"}, {5913, L"No excludes"}, {5914, L"Use exclude list:"}, {5915, L"Only other objects occlude"},
          {5916, L"Only the same object occludes"}, {5018, L"[Include/exclude...]"}}},
        {wireTexClassDesc, 5958, {L"Base color:"},
         {{5963, L"Width (pixels):"}, {5964, L"Width (world units):"}, {5965, L"All edges"}, {5966, L"Vertices"}, {5975, L"Edges"}}},
        {solidTexClassDesc, 5948, {L"Color input", L"R:", L"G:", L"B:", L"Alpha:", L"Output multiplier:"},
         {{5980, L"Solid color:"}, {5981, L"Solid HDR color:"}, {5982, L"Kelvin temp."}}},
        {mixTexClassDesc, 5914,
         {L"Mix parameters", L"Mix Operation:", L"Mix amount:", L"Top layer", L"Input:", L"Multiplier:", L"Contrast:", L"Base layer",
          L"Input:", L"Multiplier:", L"Contrast:"},
         {}},
        {outputTexClassDesc, 5926, {L"Input:"}, {{5932, L"Affected by color mapping"}}},
        {frontBackTexClassDesc, 5906, {L"Front side", L"Back side"}, {}},
        {mtlClassDesc, 5916,
         {L"Diffuse", L"Level:", L"Color:", L"Translucency", L"Fraction:", L"Color:", L"Reflection", L"Level:", L"Color:",
          L"Fresnel IOR:", L"Anisotropy:", L"Glossiness:", L"Rotation:", L"Refraction", L"Level:", L"Color:", L"IOR:", L"Glossiness:",
          L"Opacity", L"Level:", L"Color:", L"Absorption", L"Distance:", L"Color:", L"Displacement", L"Min level:", L"Water level:",
          L"Max level:"},
         {{5472, L"Caustics (slow)"}, {5476, L"Thin (no refraction)"}}},
        {mtlClassDesc, 5922,
         {L"Self illumination", L"Multiplier:", L"Color:",
          L"NOTE: Do NOT use this feature as the main light source in your scene - use NuvelaLightMtl instead."},
         {}},
        {mtlClassDesc, 5918, {L"Rounded corners", L"Radius:", L"Samples:", L"G-Buffer ID override (-1 = disabled):", L"Alpha channel:"},
         {{5474, L"Enviro portal"}, {5734, L"BRDF:"}, {5580, L"Shadow catcher"}}},
        {mtlClassDesc, 5920, {L"Amount", L"Map Type"},
         {{5834, L"Diffuse................"}, {5828, L"Refl.glossiness..........."}, {5848, L"Self Illumination."},
          {5836, L"Displacement....................."}, {5826, L"Refract BG override........"}}},
        // The file button names itself while no file is chosen.
        {proxyClassDesc, 5930, {L"Viewport visualization", L"Method", L"Point cloud displayed [%]"},
         {{5514, L"From scene"}, {5516, L"From file"}, {5506, L"Cache in RAM"}, {5518, L"Reload from disk"}}},
        {shadowsClassDesc, 5944, {L"Area radius:", L"Area samples:"}, {{5945, L"Use area (soft) shadows"}}},
        {fractalObjectClassDesc, 5904,
         {L"Iteration steps:", L"CDG epsilon:", L"Raymarching steps:", L"Precision steps:", L"Value adaptivity:", L"Fractal type:",
          L"Mandelbulb", L"Formula power:", L"Mandelbox", L"S:", L"R:", L"F:", L"Previz:", L"Pointcloud previz", L"Number of points:",
          L"FullViz", L"Resolution mult.:"},
         {}},
        {fractalTexClassDesc, 5000,
         {L"Type", L"Iterations:", L"Mandelbrot", L"Power factor:", L"Mandelrect", L"S:", L"R:", L"F:", L"Julia", L"Real:", L"Imaginary:"},
         {}},
    };
    for (const RolloutCase& c : cases) {
        // Names the class and the dialog in a failure, since rows of one class differ just in the
        // dialog.
        SCOPED_TRACE(utilstest::narrow(c.cd().ClassName()) + " " + std::to_string(c.dialog));
        withRollout(c.cd(), c.dialog, [&](HWND rollout, ReferenceTarget*) {
            // Compares whole vectors, so an added, lost or swapped label fails and both lists are
            // printed.
            EXPECT_EQ(labelsOf(rollout), c.labels);
            for (const auto& [id, text] : c.captions) {
                HWND control = GetDlgItem(rollout, id);
                // Needed before the control's text is read. It leaves the lambda, so the other
                // captions of this rollout are not checked, but the next row still runs.
                ASSERT_NE(control, nullptr) << id;
                EXPECT_EQ(control->text, text) << id;
            }
        });
    }
}

// Every Include/Exclude button of a rollout edits its block's node list and include flag.
TEST_F(RolloutTexts, IncludeExcludeButtonsEditTheirLists) {
    // The node that the script picks by name from the dialog's scene list. It is made once, before
    // a dialog opens, and serves all rows.
    INode* wall = utilstest::meshNode(utilstest::squareMesh(1.f), L"wall");
    // dialog and button are ids in the dialog templates; nodes and include are ids in the object's
    // parameter block 0. The light, for example, keeps its node list in parameter 134 and its
    // include flag in 135.
    const struct {
        ClassDescCommon& (*cd)();
        int dialog, button;
        ParamID nodes, include;
    } cases[] = {
        {lightClassDesc, 5908, 5322, 134, 135},
        {sunObjectClassDesc, 5950, 5748, 117, 118},
        {lightMtlClassDesc, 5912, 5370, 164, 165},
        {aoTexClassDesc, 5898, 5018, 14, 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utilstest::narrow(c.cd().ClassName()));
        withRollout(c.cd(), c.dialog, [&](HWND rollout, ReferenceTarget* object) {
            IParamBlock2* pb = object->GetParamBlock(0);
            // Set by the script, to tell a button that opened the dialog from one that did
            // nothing. Inside this lambda the name hides the helper function shown.
            bool shown = false;
            // The script has to be queued before the click, because the modal dialog keeps control
            // until it is closed. It picks the wall, moves it to the list, switches to include and
            // leaves with OK.
            host::queueModalScript([&](HWND dlg) {
                shown = true;
                host::selectListItem(dlg, host::exclusion::kSceneList, L"wall");
                host::clickButton(dlg, host::exclusion::kAdd);
                host::clickButton(dlg, host::exclusion::kInclude);
                host::clickButton(dlg, IDOK);
            });
            // Returns after the script has closed the dialog, so the block can be read right
            // below.
            ASSERT_TRUE(host::clickButton(rollout, c.button));
            EXPECT_TRUE(shown);
            // Drops a script that no dialog took. Left in the queue, it would run in the next
            // row's dialog and write to a variable that is gone.
            host::clearModalScripts();
            // The object is new in each row, so one entry is the one the script added. Fatal,
            // because entry 0 is read next.
            ASSERT_EQ(pb->Count(c.nodes), 1);
            EXPECT_EQ(pb->GetINode(c.nodes, 0, 0), wall);
            // 1 stands for the include choice clicked in the script.
            EXPECT_EQ(pb->GetInt(c.include, 0), 1);
        });
    }
}

// The local name of each class's block, in the module's strings.
TEST_F(RolloutTexts, EveryBlockCarriesItsLocalName) {
    // The table below also reads the blocks of these four classes, whose dialogs the fixture does
    // not register.
    registerRaySwitchMtlDialogs(moduleHandle());
    registerPortalMtlDialogs(moduleHandle());
    registerScatterDialogs(moduleHandle());
    registerCameraModDialogs(moduleHandle());
    // The names are compared letter by letter, including uneven capitals such as "VOlumeMtl
    // paramblock". Tidying one here without changing the module's string fails the test.
    const std::pair<ClassDescCommon& (*)(), const wchar_t*> names[] = {
        {skyTexClassDesc, L"Sky paramblock"},
        {lightClassDesc, L"Light base paramblock"},
        {sunObjectClassDesc, L"Sun paramblock"},
        {lightMtlClassDesc, L"LightMtl paramblock"},
        {portalMtlClassDesc, L"Portal mtl paramblock"},
        {volumeMtlClassDesc, L"VOlumeMtl paramblock"},
        {raySwitchMtlClassDesc, L"Rayswitchermtlpb"},
        {mtlClassDesc, L"Mtl paramblock"},
        {proxyClassDesc, L"Proxy paramblock"},
        {scatterClassDesc, L"Paramblock for NuvelaScatter"},
        {wireTexClassDesc, L"Wire tex paramblock"},
        {solidTexClassDesc, L"Nuvela solid texmap pblock"},
        {mixTexClassDesc, L"Paramblock mixture texture"},
        {outputTexClassDesc, L"Map output pblock"},
        {frontBackTexClassDesc, L"FrontBackMapCD"},
        {normalTexClassDesc, L"ParamBlock NuvelaNormalTex"},
        {raySwitchTexClassDesc, L"RayswitchPb"},
        {cameraModClassDesc, L"Nuvela Camera Modifier pbdesc"},
        {aoTexClassDesc, L"AO paramblock"},
        {vizTexClassDesc, L"VizTex paramblock"},
        {colorMapperTexClassDesc, L"Color mapper paramblock"},
        {fractalTexClassDesc, L"Paramblock for FractalMap"},
        {fractalObjectClassDesc, L"Paramblock for VolumeFractal"},
        {shadowsClassDesc, L"Nuvela Shadows PB"},
    };
    for (const auto& [cd, name] : names) {
        SCOPED_TRACE(utilstest::narrow(cd().ClassName()));
        const ParamBlockDesc2* pbd = cd().GetParamBlockDescByID(0);
        // Outside a lambda, so a class without a block 0 ends the whole test and not just its row.
        ASSERT_NE(pbd, nullptr);
        // local_name is the id of a string resource, not the text, so it is looked up in the
        // module.
        const MCHAR* text = host::stringResource(moduleHandle(), pbd->local_name);
        // An id without a string gives null, from which a std::wstring must not be built; the
        // substitute also makes the failure readable.
        EXPECT_EQ(std::wstring(text ? text : L"(none)"), name);
    }
}
