// The rollouts' tables: each control in template (binding) order with what it binds and where it
// sits, then the rollout's captions and group boxes.
#include "ui/RolloutLayouts.h"

#include "settings/SettingIds.h"
#include "settings/PluginSettings.h"
#include "ui/ControlIds.h"

namespace Nuvela {

namespace {

using namespace ControlId;

constexpr ListItem ABOUT_UI_MODE_ITEMS[] = {{1, L"Production"}, {0, L"Devel/Debug"}};
const ControlRow ABOUT_CONTROLS[] = {
    {.kind = Ctl::List, .id = About::UI_MODE, .setting = PluginSettingId::UI_MODE, .label = L"UI type:",
     .tab = 0, .field = {64, 4, 90, 10}, .labelAt = {4, 5, 58, 8}, .items = ABOUT_UI_MODE_ITEMS},
};

const ControlRow CAMERA_CONTROLS[] = {
    {.kind = Ctl::Check, .id = Camera::CAMERA_OVERRIDE, .setting = PluginSettingId::CAMERA_OVERRIDE, .label = L"Override scene camera/CameraMod settings",
     .tab = 0, .field = {9, 2, 257, 10},
     .tooltip = L"When enabled, settings of all scene cameras with NuvelaCameraMod will be overriden by these global settings. When rendering from a free view/camera without NuvelaCameraMod, these values are always used regardless of this checkbox."},
    {.kind = Ctl::Spin, .id = Camera::DOF_FSTOP, .setting = PluginSettingId::DOF_FSTOP, .label = L"F-stop:",
     .tab = 1, .field = {81, 24, 52, 10}, .labelAt = {9, 25, 70, 8},
     .tooltip = L"Photographic parameter that affects depth of field and exposure. Standard values are 0.7 to 32."},
    {.kind = Ctl::Spin, .id = Camera::ISO, .setting = PluginSettingId::ISO, .label = L"ISO:",
     .tab = 2, .field = {213, 24, 52, 10}, .labelAt = {141, 25, 70, 8},
     .tooltip = L"Photographic exposure parameter. Standard values are 50 to 3200."},
    {.kind = Ctl::Spin, .id = Camera::DOF_FILM_WIDTH, .setting = PluginSettingId::DOF_FILM_WIDTH, .label = L"Sensor width [mm]:",
     .tab = 3, .field = {81, 37, 52, 10}, .labelAt = {9, 38, 70, 8},
     .tooltip = L"Photographic parameter. 35 mm is full frame, 25 mm APS-C."},
    {.kind = Ctl::Check, .id = Camera::DOF_USE, .setting = PluginSettingId::DOF_USE, .label = L"Enable",
     .tab = 4, .field = {9, 64, 50, 10}},
    {.kind = Ctl::Spin, .id = Camera::DOF_FOCAL_DISTANCE, .setting = PluginSettingId::DOF_FOCAL_DISTANCE, .label = L"Perspective view focus distance:",
     .tab = 5, .field = {214, 64, 52, 10}, .labelAt = {65, 65, 147, 8}, .worldUnits = true,
     .tooltip = L"This value is used only when rendering from a free perspective view - otherwise the focal distance is read from the camera"},
    {.kind = Ctl::Radio, .id = Camera::CIRCULAR, .label = L"Circular",
     .tab = 6, .field = {9, 90, 52, 10},
     .tooltip = L"When selected, an idealised, circular aperture is used for generating the Depth of Field effect."},
    {.kind = Ctl::Radio, .id = Camera::BLADED, .label = L"Bladed:",
     .tab = 7, .field = {63, 90, 48, 10},
     .tooltip = L"When selected, a polygonal aperture with the given number of blades is used for generating the Depth of Field effect."},
    {.kind = Ctl::Spin, .id = Camera::DOF_BOKEH_BLADES, .setting = PluginSettingId::DOF_BOKEH_BLADES, .label = L"Blades:",
     .tab = 8, .field = {140, 90, 44, 10}, .labelAt = {113, 91, 25, 8},
     .tooltip = L"The number of blades used to generate DoF effect when using Bladed aperture shape."},
    {.kind = Ctl::Spin, .id = Camera::DOF_BOKEH_ROTATION, .setting = PluginSettingId::DOF_BOKEH_ROTATION, .label = L"Rotation:",
     .tab = 9, .field = {222, 90, 44, 10}, .labelAt = {188, 91, 32, 8},
     .tooltip = L"The rotational offset of camera aperture shape when using Bladed aperture."},
    {.kind = Ctl::Radio, .id = Camera::CUSTOM, .label = L"Custom:",
     .tab = 10, .field = {9, 103, 52, 10},
     .tooltip = L"When selected, the aperture shape is taken from a custom image."},
    {.kind = Ctl::MapButton, .id = Camera::BOKEH_SHAPE_TEXMAP, .setting = PluginSettingId::BOKEH_SHAPE_TEXMAP, .label = L"Aperture shape",
     .tab = 11, .field = {63, 103, 72, 10},
     .tooltip = L"A slot for the custom aperture shape texture"},
    {.kind = Ctl::Spin, .id = Camera::DOF_BOKEH_RESOLUTION, .setting = PluginSettingId::DOF_BOKEH_RESOLUTION, .label = L"Resolution:",
     .tab = 12, .field = {213, 103, 52, 10}, .labelAt = {141, 104, 70, 8},
     .tooltip = L"Resolution at which the custom aperture image is rasterised."},
    {.kind = Ctl::Check, .id = Camera::MB_USE_CAMERA, .setting = PluginSettingId::MB_USE_CAMERA, .label = L"Enable camera",
     .tab = 13, .field = {9, 130, 130, 10},
     .tooltip = L"Enables camera motion blur. Geometry motion blur is needed too for a complete effect."},
    {.kind = Ctl::Check, .id = Camera::MB_USE_GEOMETRY, .setting = PluginSettingId::MB_USE_GEOMETRY, .label = L"Enable geometry",
     .tab = 14, .field = {147, 130, 118, 10},
     .tooltip = L"Enables geometry motion blur. Camera motion blur is needed too for a complete effect."},
    {.kind = Ctl::Spin, .id = Camera::MB_OFFSET, .setting = PluginSettingId::MB_OFFSET, .label = L"Frame offset:",
     .tab = 15, .field = {97, 143, 42, 10}, .labelAt = {9, 144, 86, 8},
     .tooltip = L"Offset of the motion blur interval in frames: 0 is centred on the frame, -1 wholly before it, 1 wholly after it."},
    {.kind = Ctl::Spin, .id = Camera::MB_TM_SEGMENTS, .setting = PluginSettingId::MB_TM_SEGMENTS, .label = L"Transformation segments:",
     .tab = 17, .field = {97, 156, 42, 10}, .labelAt = {9, 157, 86, 8},
     .tooltip = L"Quality of rigid (transformation) motion blur."},
    {.kind = Ctl::Spin, .id = Camera::MB_GEOMETRY_SEGMENTS, .setting = PluginSettingId::MB_GEOMETRY_SEGMENTS, .label = L"Geometry segments:",
     .tab = 18, .field = {221, 156, 44, 10}, .labelAt = {147, 157, 72, 8},
     .tooltip = L"Quality of deforming motion blur."},
    {.kind = Ctl::Spin, .id = Camera::MB_SHUTTER_SPEED, .setting = PluginSettingId::MB_SHUTTER_SPEED, .label = L"Shutter speed [1/s]:",
     .tab = 16, .field = {221, 143, 44, 10}, .labelAt = {147, 144, 72, 8}},
};
const DialogText CAMERA_TEXTS[] = {
    {L"Basic settings", {4, 15, 267, 34}, true},
    {L"Depth of field", {4, 55, 267, 60}, true},
    {L"Aperture shape (bokeh):", {9, 78, 120, 8}, false},
    {L"Motion blur", {4, 121, 267, 47}, true},
};

const ControlRow HD_CACHE_CONTROLS[] = {
    {.kind = Ctl::Spin, .id = HdCache::GI_HD_CACHE_PRECOMP_MULT, .setting = SettingId::GI_HD_CACHE_PRECOMP_MULT, .label = L"Precomp density:",
     .tab = 0, .field = {93, 1, 40, 10}, .labelAt = {4, 2, 87, 8},
     .tooltip = L"Number of precomputation passes. More passes make the cache more complete"},
    {.kind = Ctl::Spin, .id = HdCache::GI_HD_CACHE_PT_SAMPLES, .setting = SettingId::GI_HD_CACHE_PT_SAMPLES, .label = L"Record quality:",
     .tab = 1, .field = {230, 1, 40, 10}, .labelAt = {141, 2, 87, 8},
     .tooltip = L"Quality of each record. More samples remove flickering in animations"},
    {.kind = Ctl::Spin, .id = HdCache::GI_HD_CACHE_INTERPOLATION_COUNT, .setting = SettingId::GI_HD_CACHE_INTERPOLATION_COUNT, .label = L"Interp. count:",
     .tab = 2, .field = {93, 13, 40, 10}, .labelAt = {4, 14, 87, 8},
     .tooltip = L"How many records are interpolated at one point"},
    {.kind = Ctl::Spin, .id = HdCache::GI_HD_CACHE_SMOOTHING, .setting = SettingId::GI_HD_CACHE_SMOOTHING, .label = L"Smoothing:",
     .tab = 3, .field = {230, 13, 40, 10}, .labelAt = {141, 14, 87, 8},
     .tooltip = L"Blurring of the interpolation"},
    {.kind = Ctl::Spin, .id = HdCache::GI_HD_CACHE_MAX_RECORDS, .setting = SettingId::GI_HD_CACHE_MAX_RECORDS, .label = L"Max records [k]:",
     .tab = 4, .field = {93, 25, 40, 10}, .labelAt = {4, 26, 87, 8}, .scale = 1000.f,
     .tooltip = L"Limit of the number of records"},
    {.kind = Ctl::Check, .id = HdCache::GI_HD_CACHE_DO_PREVIZ, .setting = SettingId::GI_HD_CACHE_DO_PREVIZ, .label = L"Do previz",
     .tab = 7, .field = {141, 37, 129, 10},
     .tooltip = L"Shows the visualization of the cache during precomputation"},
    {.kind = Ctl::Spin, .id = HdCache::GI_HD_CACHE_DIR_SENSITIVITY, .setting = SettingId::GI_HD_CACHE_DIR_SENSITIVITY, .label = L"Direction:",
     .tab = 8, .field = {50, 56, 40, 10}, .labelAt = {9, 57, 39, 8},
     .tooltip = L"Defines sensitivity of the cache to different error factors (how much can the interpolated point differ from the cache record point when interpolating).\n- Direction: sensitivity to the direction of the records\n- Position: sensitivity to the distance of the records\n- Normal: sensitivity to the difference of the normals"},
    {.kind = Ctl::Spin, .id = HdCache::GI_HD_CACHE_POS_SENSITIVITY, .setting = SettingId::GI_HD_CACHE_POS_SENSITIVITY, .label = L"Position:",
     .tab = 9, .field = {137, 56, 40, 10}, .labelAt = {96, 57, 39, 8},
     .tooltip = L"Defines sensitivity of the cache to different error factors (how much can the interpolated point differ from the cache record point when interpolating).\n- Direction: sensitivity to the direction of the records\n- Position: sensitivity to the distance of the records\n- Normal: sensitivity to the difference of the normals"},
    {.kind = Ctl::Spin, .id = HdCache::GI_HD_CACHE_NORMAL_SENSITIVITY, .setting = SettingId::GI_HD_CACHE_NORMAL_SENSITIVITY, .label = L"Normal:",
     .tab = 10, .field = {224, 56, 40, 10}, .labelAt = {183, 57, 39, 8},
     .tooltip = L"Defines sensitivity of the cache to different error factors (how much can the interpolated point differ from the cache record point when interpolating).\n- Direction: sensitivity to the direction of the records\n- Position: sensitivity to the distance of the records\n- Normal: sensitivity to the difference of the normals"},
    {.kind = Ctl::Spin, .id = HdCache::GI_HD_CACHE_GLOSSY_THRESHOLD, .setting = SettingId::GI_HD_CACHE_GLOSSY_THRESHOLD, .label = L"Refl glossiness threshold:",
     .tab = 6, .field = {93, 37, 40, 10}, .labelAt = {4, 38, 87, 8},
     .tooltip = L"Defines how much glossy surfaces will be still interpolated using HD cache"},
    {.kind = Ctl::Spin, .id = HdCache::GI_HD_CACHE_WRITE_PASSES, .setting = SettingId::GI_HD_CACHE_WRITE_PASSES, .label = L"Writable for # passes:",
     .tab = 5, .field = {230, 25, 40, 10}, .labelAt = {141, 26, 87, 8},
     .tooltip = L"How many rendering passes after the precomputation may still add records to the cache. Normally 0"},
};
const DialogText HD_CACHE_TEXTS[] = {
    {L"Interpolation accuracy", {4, 47, 267, 21}, true},
};

constexpr ListItem IRRADIANCE_CACHE_GI_IC_INTERPOLATION_SCHEMA_ITEMS[] = {{0, L"Ward et. al."}, {1, L"Tabellion&Lamorlette"}};
constexpr ListItem IRRADIANCE_CACHE_GI_IC_VIZUALIZATION_ITEMS[] = {{0, L"Off"}, {1, L"Dots"}, {2, L"Indirect lighting"}};
constexpr ListItem IRRADIANCE_CACHE_GI_IC_SEARCH_STRUCTURE_ITEMS[] = {{0, L"MultiRef Octree"}, {1, L"MultiRef kD-tree"}, {2, L"BVH"}};
const ControlRow IRRADIANCE_CACHE_CONTROLS[] = {
    {.kind = Ctl::List, .id = IrradianceCache::GI_IC_INTERPOLATION_SCHEMA, .setting = SettingId::GI_IC_INTERPOLATION_SCHEMA, .label = L"schema",
     .tab = 0, .field = {41, 10, 92, 10}, .labelAt = {9, 11, 30, 8}, .items = IRRADIANCE_CACHE_GI_IC_INTERPOLATION_SCHEMA_ITEMS},
    {.kind = Ctl::Spin, .id = IrradianceCache::GI_IC_MAX_GEOM_ERROR, .setting = SettingId::GI_IC_MAX_GEOM_ERROR, .label = L"Max geometric error:",
     .tab = 1, .field = {213, 10, 52, 10}, .labelAt = {141, 11, 70, 8}},
    {.kind = Ctl::Spin, .id = IrradianceCache::GI_IC_SMOOTHING, .setting = SettingId::GI_IC_SMOOTHING, .label = L"Smoothing:",
     .tab = 2, .field = {81, 22, 52, 10}, .labelAt = {9, 23, 70, 8}},
    {.kind = Ctl::Spin, .id = IrradianceCache::GI_IC_COLOR_THRESHOLD, .setting = SettingId::GI_IC_COLOR_THRESHOLD, .label = L"Color threshold:",
     .tab = 3, .field = {213, 22, 52, 10}, .labelAt = {141, 23, 70, 8}},
    {.kind = Ctl::Spin, .id = IrradianceCache::GI_IC_MIN_INTERP_SAMPLES, .setting = SettingId::GI_IC_MIN_INTERP_SAMPLES, .label = L"Min. interp. samples:",
     .tab = 4, .field = {81, 34, 52, 10}, .labelAt = {9, 35, 70, 8}},
    {.kind = Ctl::Check, .id = IrradianceCache::GI_IC_USE_ROTATION_GRADIENT, .setting = SettingId::GI_IC_USE_ROTATION_GRADIENT, .label = L"Gradients: Rotation",
     .tab = 6, .field = {9, 46, 124, 10}},
    {.kind = Ctl::Check, .id = IrradianceCache::GI_IC_USE_TRANSLATION_GRADIENT, .setting = SettingId::GI_IC_USE_TRANSLATION_GRADIENT, .label = L"Trans.",
     .tab = 7, .field = {141, 46, 124, 10}},
    {.kind = Ctl::Check, .id = IrradianceCache::GI_IC_RELAXED_INTERPOLATION, .setting = SettingId::GI_IC_RELAXED_INTERPOLATION, .label = L"Relaxed interpolation",
     .tab = 5, .field = {141, 34, 124, 10}},
    {.kind = Ctl::Spin, .id = IrradianceCache::GI_IC_PRECOMP_AMOUNT, .setting = SettingId::GI_IC_PRECOMP_AMOUNT, .label = L"Amount:",
     .tab = 8, .field = {81, 68, 52, 10}, .labelAt = {9, 69, 70, 8}},
    {.kind = Ctl::Check, .id = IrradianceCache::GI_IC_PATHTRACING_CORNERS, .setting = SettingId::GI_IC_PATHTRACING_CORNERS, .label = L"Use path tracing in corners",
     .tab = 10, .field = {9, 80, 124, 10}},
    {.kind = Ctl::Check, .id = IrradianceCache::GI_IC_INCREMENTAL_BUILD, .setting = SettingId::GI_IC_INCREMENTAL_BUILD, .label = L"incremental build",
     .tab = 11, .field = {141, 80, 124, 10}},
    {.kind = Ctl::List, .id = IrradianceCache::GI_IC_VIZUALIZATION, .setting = SettingId::GI_IC_VIZUALIZATION, .label = L"Previz",
     .tab = 9, .field = {185, 68, 80, 10}, .labelAt = {141, 69, 42, 8}, .items = IRRADIANCE_CACHE_GI_IC_VIZUALIZATION_ITEMS},
    {.kind = Ctl::Spin, .id = IrradianceCache::GI_IC_HEMISPHERE_SUBDIV, .setting = SettingId::GI_IC_HEMISPHERE_SUBDIV, .label = L"hemispherical subdiv",
     .tab = 12, .field = {81, 102, 52, 10}, .labelAt = {9, 103, 70, 8}},
    {.kind = Ctl::Spin, .id = IrradianceCache::GI_IC_RECORD_SPACING_MIN, .setting = SettingId::GI_IC_RECORD_SPACING_MIN, .label = L"validity (px)",
     .tab = 13, .field = {187, 102, 36, 10}, .labelAt = {141, 103, 44, 8}},
    {.kind = Ctl::Spin, .id = IrradianceCache::GI_IC_RECORD_SPACING_MAX, .setting = SettingId::GI_IC_RECORD_SPACING_MAX, .label = L"-",
     .tab = 14, .field = {229, 102, 36, 10}, .labelAt = {223, 103, 4, 8}},
    {.kind = Ctl::List, .id = IrradianceCache::GI_IC_SEARCH_STRUCTURE, .setting = SettingId::GI_IC_SEARCH_STRUCTURE, .label = L"Search struct",
     .tab = 15, .field = {55, 114, 78, 10}, .labelAt = {9, 115, 44, 8}, .items = IRRADIANCE_CACHE_GI_IC_SEARCH_STRUCTURE_ITEMS},
    {.kind = Ctl::List, .id = IrradianceCache::PRESET_LIST, .label = L"Apply preset:",
     .tab = 16, .field = {187, 114, 78, 10}, .labelAt = {141, 115, 44, 8}},
};
const DialogText IRRADIANCE_CACHE_TEXTS[] = {
    {L"Interpolation", {4, 1, 267, 57}, true},
    {L"Precomputation", {4, 59, 267, 33}, true},
    {L"Records", {4, 93, 267, 33}, true},
};

constexpr ListItem MAIN_GI_PRIMARY_SOLVER_ITEMS[] = {{kindValue(GiSolverKind::None), L"None"}, {kindValue(GiSolverKind::PathTracing), L"Path Tracing"}, {kindValue(GiSolverKind::PhotonMap), L"Photon Mapping"}, {kindValue(GiSolverKind::HdCache), L"HD Cache"}, {kindValue(GiSolverKind::Vpl), L"VPLs"}, {kindValue(GiSolverKind::IrradianceCache), L"Irradiance Caching"}};
constexpr ListItem MAIN_GI_SECONDARY_SOLVER_ITEMS[] = {{kindValue(GiSolverKind::None), L"None"}, {kindValue(GiSolverKind::PathTracing), L"Path Tracing"}, {kindValue(GiSolverKind::HdCache), L"HD Cache"}, {kindValue(GiSolverKind::PhotonMap), L"Photon Mapping"}, {kindValue(GiSolverKind::Vpl), L"VPLs"}};
constexpr ListItem MAIN_RENDERER_ITEMS[] = {{kindValue(RendererKind::Progressive), L"Progressive"}, {kindValue(RendererKind::Vcm), L"Bidir/VCM"}, {kindValue(RendererKind::Bucket), L"Bucket"}, {kindValue(RendererKind::LightTracer), L"Light Tracer"}, {kindValue(RendererKind::Ppm), L"PPM"}, {kindValue(RendererKind::PathTracing), L"Simple Path Tracing"}, {kindValue(RendererKind::Vpl), L"VPL"}};
const ControlRow MAIN_CONTROLS[] = {
    {.kind = Ctl::Button, .id = Main::SHOW_VFB, .label = L"Show VFB",
     .tab = 1, .field = {194, 11, 72, 10},
     .tooltip = L"Display the last rendered framebuffer. There has to be at least one previous render done in the current 3dsmax session for the button to work."},
    {.kind = Ctl::Edit, .id = Main::GI_FILE_EDIT, .label = L"Secondary GI filename",
     .tab = 10, .field = {9, 121, 227, 10},
     .tooltip = L"The output path where to save/load the cached secondary GI solution on hard drive."},
    {.kind = Ctl::MapButton, .id = Main::OVERRIDE_MTL, .setting = PluginSettingId::OVERRIDE_MTL, .label = L"Mtl. override material",
     .tab = 15, .field = {73, 162, 94, 10},
     .tooltip = L"Put the material to be used as override here."},
    {.kind = Ctl::Radio, .id = Main::SCREEN_SIZE, .label = L"Screen size (px):",
     .tab = 21, .field = {9, 218, 80, 10},
     .tooltip = L"When selected, displacement tessellation will be performed adaptively in the screen space. This is usually a lot more efficient. Quality value sets the number of pixels each tesselated triangle spans in the image. Lower values will improve displacement quality at expense of memory usage and preprocessing time."},
    {.kind = Ctl::Radio, .id = Main::WORLD_SIZE, .label = L"World size (units):",
     .tab = 23, .field = {9, 231, 80, 10},
     .tooltip = L"When selected, displacement tessellation will be performed absolutely in the world space. This method is usually inefficient except for special cases (to prevent popping artifacts in animations). Quality value sets the size of each tesselated triangles in the world units. Lower values will improve displacement quality, at the expense of memory usage and render preprocessing time. Beware that setting this value too low and using this method on large objects may consume all the available memory and result in a crash."},
    {.kind = Ctl::Button, .id = Main::EXCLUDE_LIST, .label = L"Exclude/Include...",
     .tab = 16, .field = {169, 162, 74, 10},
     .tooltip = L"Exclude/Include list of scene objects for the material override function."},
    {.kind = Ctl::Button, .id = Main::ADD_SELECTED, .label = L"+",
     .tab = 17, .field = {244, 162, 22, 10},
     .tooltip = L"Add selected objects to the Exclude/Include list"},
    {.kind = Ctl::Button, .id = Main::GI_FILE_BUTTON, .label = L"[...]",
     .tab = 11, .field = {240, 121, 26, 10}},
    {.kind = Ctl::Spin, .id = Main::DISPLACE_MAX_PROJECT_SIZE, .setting = SettingId::DISPLACE_MAX_PROJECT_SIZE, .label = L"Screen size (px):",
     .tab = 20, .field = {93, 218, 44, 10}},
    {.kind = Ctl::Spin, .id = Main::DISPLACE_MAX_WORLD_SIZE, .setting = SettingId::DISPLACE_MAX_WORLD_SIZE, .label = L"World size (units):",
     .tab = 22, .field = {93, 231, 44, 10}, .worldUnits = true},
    {.kind = Ctl::Spin, .id = Main::DISPLACE_MAX_SUBDIV, .setting = SettingId::DISPLACE_MAX_SUBDIV, .label = L"Max subdiv per poly:",
     .tab = 24, .field = {214, 218, 52, 10}, .labelAt = {143, 219, 69, 8},
     .tooltip = L"The maximum amount of displacement subdivisions performed on a single polygon, You can use this to limit unnecessarily dense displacement subdivision in some areas and therefore save some time and memory."},
    {.kind = Ctl::Spin, .id = Main::RAYCASTER_MAX_DEPTH, .setting = SettingId::RAYCASTER_MAX_DEPTH, .label = L"Max ray depth:",
     .tab = 5, .field = {222, 67, 44, 10}, .labelAt = {147, 68, 73, 8},
     .tooltip = L"The maximum possible number of light bounces. Lowering this value does not improve performance significantly, nor does increasing this value improve accuracy significantly, therefore keeping the default value is advised."},
    {.kind = Ctl::Check, .id = Main::GI_SAVE_SECONDARY, .setting = SettingId::GI_SAVE_SECONDARY, .label = L"Save sec. GI",
     .tab = 8, .field = {194, 95, 72, 10},
     .tooltip = L"When checked, secondary GI solution will be saved to the specified file on the hard drive."},
    {.kind = Ctl::Check, .id = Main::GI_LOAD_SECONDARY, .setting = SettingId::GI_LOAD_SECONDARY, .label = L"Load sec. GI",
     .tab = 9, .field = {194, 108, 72, 10},
     .tooltip = L"When checked, secondary GI solution will be loaded from the specified file on the hard drive."},
    {.kind = Ctl::Check, .id = Main::CUSTOM_MAT_ED, .setting = PluginSettingId::CUSTOM_MAT_ED, .label = L"Custom previews",
     .tab = 18, .field = {9, 190, 110, 10},
     .tooltip = L"When checked, previews in the material editor will use Nuvela's own material editor preview scene. When unchecked, the native 3ds Max's one will be used."},
    {.kind = Ctl::Check, .id = Main::LIGHTS_RENDER_HIDDEN, .setting = PluginSettingId::LIGHTS_RENDER_HIDDEN, .label = L"Render hidden lights",
     .tab = 12, .field = {9, 149, 110, 10},
     .tooltip = L"When checked, even hidden lights in the scene will be rendered."},
    {.kind = Ctl::Check, .id = Main::ALPHA_ALWAYS_SOLID, .setting = PluginSettingId::ALPHA_ALWAYS_SOLID, .label = L"All objects have solid alpha",
     .tab = 13, .field = {129, 149, 130, 10},
     .tooltip = L"When enabled, this option forces alpha channel of all materials to be completely solid (white), regardless of the material properties. When disabled, some material features, such as refraction, will cause show as gray in the Alpha channel."},
    {.kind = Ctl::Check, .id = Main::MTL_OVERRIDE_ENABLED, .setting = PluginSettingId::MTL_OVERRIDE_ENABLED, .label = L"Mtl. override:",
     .tab = 14, .field = {9, 162, 62, 10},
     .tooltip = L"When checked, all scene materials will be overriden with a single specified material."},
    {.kind = Ctl::Spin, .id = Main::MAT_EDITOR_QUALITY, .setting = PluginSettingId::MAT_EDITOR_QUALITY, .label = L"Preview quality:",
     .tab = 19, .field = {214, 190, 52, 10}, .labelAt = {137, 191, 75, 8},
     .tooltip = L"Quality (amount of noise) of the material editor previews."},
    {.kind = Ctl::Spin, .id = Main::LIGHTS_AREA_SAMPLES_MULT, .setting = SettingId::LIGHTS_AREA_SAMPLES_MULT, .label = L"Light samples multiplier:",
     .tab = 3, .field = {214, 39, 52, 10}, .labelAt = {119, 40, 93, 8},
     .tooltip = L"The amount of direct lights samples per each GI sample. Increase this value in scenes where there is visible noise in the direct lighting. Default value of 2.0 works well in most cases."},
    {.kind = Ctl::Spin, .id = Main::PATHTRACING_SAMPLES, .setting = SettingId::PATHTRACING_SAMPLES, .label = L"GI/AA balance:",
     .tab = 2, .field = {65, 39, 44, 10}, .labelAt = {9, 40, 54, 8},
     .tooltip = L"The amount of GI samples per each AntiAliasing sample. Lower values will increase sampling of AntiAliasing and therefore improve quality of fine geometry edges, Depth of Field, and Motion Blur. Higher values will increase sampling of Global Illumination, resulting in cleaner indirect lighting, glossy reflections, refractions and translucency. Setting this value under 2 or above 64 is not recommended."},
    {.kind = Ctl::Spin, .id = Main::MAX_PT_SAMPLE_INTENSITY, .setting = SettingId::MAX_PT_SAMPLE_INTENSITY, .label = L"Max sample intensity:",
     .tab = 4, .field = {85, 67, 52, 10}, .labelAt = {9, 68, 74, 8},
     .tooltip = L"The ratio between rendering performance and bias. Lowering it will result in clamping of the intensity of reflection and refraction caustics and therefore significantly reducing noise, at the expense of physical accuracy. Increasing this value will reduce amount of clamping but also increases amount of noise. Default value of 20 works well in most scenes. Setting this value to 0 enables special unbiased mode where no clamping will occur. This mode will however often introduce fireflies that may never converge when using Progressive or Bucket render engine."},
    {.kind = Ctl::List, .id = Main::GI_PRIMARY_SOLVER, .setting = SettingId::GI_PRIMARY_SOLVER, .label = L"Primary solver:",
     .tab = 6, .field = {85, 95, 104, 10}, .labelAt = {9, 96, 74, 8}, .items = MAIN_GI_PRIMARY_SOLVER_ITEMS,
     .tooltip = L"Which Global Illumination solver will be used for primary (first) light bounce.\r\n\r\n- None disables GI, leaving only direct lighting.\r\n- Path Tracing is an accurate brute force solution"},
    {.kind = Ctl::List, .id = Main::GI_SECONDARY_SOLVER, .setting = SettingId::GI_SECONDARY_SOLVER, .label = L"Secondary solver:",
     .tab = 7, .field = {85, 108, 104, 10}, .labelAt = {9, 109, 74, 8}, .items = MAIN_GI_SECONDARY_SOLVER_ITEMS,
     .tooltip = L"Which Global Illumination solver will be used for secondary (second, third, ...) light bounces.\r\n\r\n- None disables secondary GI, leaving only one bounce of GI.\r\n- Path tracing is an accurate brute force solution that is less efficient in scenarios with lots of indirect bouncing (e.g. interior scenes), or generally scenes with complicated paths between lights and the rendered surfaces. Therefore it is suggested to use this solver mostly in exterior situations.\r\n- HD Cache is a fast, interpolated, slightly less accurate solution, that works best in scenes with lot of light bouncing. Therefore it works best in interior scenes. HDcache may be inefficient in scenes with complicated geometry and non-complex lighting, such as grass fields, exterior nature, ... Beware that the current implementation of HDcache is prone to animation flickering in some scenarios."},
    {.kind = Ctl::List, .id = Main::RENDERER, .setting = SettingId::RENDERER, .label = L"Render engine:",
     .tab = 0, .field = {89, 11, 100, 10}, .labelAt = {9, 12, 78, 8}, .items = MAIN_RENDERER_ITEMS,
     .tooltip = L"Which render engine will be used. Currently, only the bucket and progressive engines are considered production ready, support all of the features, and perform optimally.\r\n\r\n- Progressive is the most efficient one and is therefore set as default.\r\n- Bidir/VCM is an experimental engine at this point, being a bit slower in general, but also being able to resolve complex light situations such as caustics faster than Progressive engine and in an ubiased manner."},
};
const DialogText MAIN_TEXTS[] = {
    {L"Basic configuration", {4, 2, 267, 21}, true},
    {L"Sampling balance", {4, 30, 267, 21}, true},
    {L"Speed/Accuracy balance", {4, 58, 267, 21}, true},
    {L"Global illumination", {4, 86, 267, 47}, true},
    {L"Render overrides", {4, 140, 267, 34}, true},
    {L"Material editor", {4, 181, 267, 21}, true},
    {L"Displacement", {4, 209, 267, 34}, true},
};

const ControlRow PHOTON_MAP_CONTROLS[] = {
    {.kind = Ctl::Spin, .id = PhotonMap::GI_PHOTONS_EMITTED, .setting = SettingId::GI_PHOTONS_EMITTED, .label = L"Emitted photons (k)",
     .tab = 0, .field = {83, 3, 52, 10}, .labelAt = {4, 4, 77, 8}, .scale = 1000.f},
    {.kind = Ctl::Spin, .id = PhotonMap::GI_PHOTONS_LOOKUP_COUNT, .setting = SettingId::GI_PHOTONS_LOOKUP_COUNT, .label = L"lookup count",
     .tab = 1, .field = {219, 3, 52, 10}, .labelAt = {140, 4, 77, 8}},
    {.kind = Ctl::Check, .id = PhotonMap::GI_PHOTONS_STORE_DIRECT, .setting = SettingId::GI_PHOTONS_STORE_DIRECT, .label = L"Store direct lighting",
     .tab = 3, .field = {140, 17, 131, 10}},
    {.kind = Ctl::Spin, .id = PhotonMap::GI_PHOTONS_DEPTH, .setting = SettingId::GI_PHOTONS_DEPTH, .label = L"Max depth",
     .tab = 2, .field = {83, 17, 52, 10}, .labelAt = {4, 18, 77, 8}},
};

const ControlRow POSTPROCESS_CONTROLS[] = {
    {.kind = Ctl::Check, .id = Postprocess::CAMERA_EXPOSURE, .setting = PluginSettingId::CAMERA_EXPOSURE, .label = L"Use photographic exposure",
     .tab = 0, .field = {9, 10, 257, 10},
     .tooltip = L"When enabled, photographic exposure parameters in Global camera settings/NuvelaCameraMod will be used to control exposure. When disabled, Exposure (EV) is used instead, which is useful to change the exposure without changing motion blur and depth of field."},
    {.kind = Ctl::Spin, .id = Postprocess::COLOR_MAPPING_EXPONENT, .setting = SettingId::COLOR_MAPPING_EXPONENT, .label = L"Exposure (EV):",
     .tab = 1, .field = {81, 22, 52, 10}, .labelAt = {9, 23, 70, 8},
     .tooltip = L"Used only when photohraphic exposure is turned off. Positive values increase exposure, negative values decrease it. Can be interactively changed during/after rendering."},
    {.kind = Ctl::Spin, .id = Postprocess::COLOR_MAPPING_WHITE_MULTIPLIER, .setting = SettingId::COLOR_MAPPING_WHITE_MULTIPLIER, .label = L"Highlight compression:",
     .tab = 2, .field = {221, 22, 44, 10}, .labelAt = {141, 23, 78, 8},
     .tooltip = L"Compresses the highlights. 1.0 keeps the output linear, which is needed when composing render elements."},
    {.kind = Ctl::Spin, .id = Postprocess::COLOR_MAPPING_SCENE_TEMPERATURE, .setting = SettingId::COLOR_MAPPING_SCENE_TEMPERATURE, .label = L"White balance [K]:",
     .tab = 3, .field = {81, 34, 52, 10}, .labelAt = {9, 35, 70, 8},
     .tooltip = L"Sets the white balance point using Kelvin temperature scale. Often used in photography."},
    {.kind = Ctl::Spin, .id = Postprocess::COLOR_MAPPING_CONTRAST, .setting = SettingId::COLOR_MAPPING_CONTRAST, .label = L"Contrast:",
     .tab = 4, .field = {221, 34, 44, 10}, .labelAt = {141, 35, 78, 8}},
    {.kind = Ctl::Spin, .id = Postprocess::COLOR_MAPPING_R_BALANCE, .setting = SettingId::COLOR_MAPPING_R_BALANCE, .label = L"Color channels output: R",
     .tab = 5, .field = {103, 46, 44, 10}, .labelAt = {91, 47, 8, 8}, .labelText = L"R",
     .tooltip = L"Multiplies value of R, G or B channels. Can be used to tweak color balance of the output image."},
    {.kind = Ctl::Spin, .id = Postprocess::COLOR_MAPPING_G_BALANCE, .setting = SettingId::COLOR_MAPPING_G_BALANCE, .label = L"G",
     .tab = 6, .field = {161, 46, 44, 10}, .labelAt = {149, 47, 8, 8}, .labelText = L"G",
     .tooltip = L"Multiplies value of R, G or B channels. Can be used to tweak color balance of the output image."},
    {.kind = Ctl::Spin, .id = Postprocess::COLOR_MAPPING_B_BALANCE, .setting = SettingId::COLOR_MAPPING_B_BALANCE, .label = L"B",
     .tab = 7, .field = {219, 46, 44, 10}, .labelAt = {207, 47, 8, 8}, .labelText = L"B",
     .tooltip = L"Multiplies value of R, G or B channels. Can be used to tweak color balance of the output image."},
};
const DialogText POSTPROCESS_TEXTS[] = {
    {L"Color mapping", {4, 1, 267, 57}, true},
    {L"Color channels output:", {9, 47, 80, 8}, false},
};

const ControlRow BUCKET_CONTROLS[] = {
    {.kind = Ctl::Check, .id = Bucket::VFB_SHOW_BUCKET_ORDER, .setting = SettingId::VFB_SHOW_BUCKET_ORDER, .label = L"Show bucket order",
     .tab = 0, .field = {4, 3, 120, 10},
     .tooltip = L"Currently not working"},
    {.kind = Ctl::Spin, .id = Bucket::BUCKETS_INITIAL_SAMPLES, .setting = SettingId::BUCKETS_INITIAL_SAMPLES, .label = L"Initial samples",
     .tab = 2, .field = {83, 15, 52, 10}, .labelAt = {4, 16, 77, 8},
     .tooltip = L"How many samples per pixel are rendered in the initial pass, before the adaptive rendering starts"},
    {.kind = Ctl::Spin, .id = Bucket::BUCKETS_ADAPTIVE_STEPS, .setting = SettingId::BUCKETS_ADAPTIVE_STEPS, .label = L"Passes:",
     .tab = 3, .field = {219, 15, 52, 10}, .labelAt = {140, 16, 77, 8},
     .tooltip = L"How many adaptive passes will be rendered"},
    {.kind = Ctl::Spin, .id = Bucket::BUCKETS_ADAPTIVE_THRESHOLD, .setting = SettingId::BUCKETS_ADAPTIVE_THRESHOLD, .label = L"adaptive thresh.",
     .tab = 4, .field = {83, 27, 52, 10}, .labelAt = {4, 28, 77, 8},
     .tooltip = L"Sensitivity of the adaptivity. Lower values render longer and give cleaner images"},
    {.kind = Ctl::List, .id = Bucket::AA_SAMPLER, .label = L"AA sampler",
     .tab = 1, .field = {201, 3, 70, 10}, .labelAt = {140, 4, 59, 8}, .dimmed = true},
};

const ControlRow ENVIRONMENT_CONTROLS[] = {
    {.kind = Ctl::Radio, .id = Environment::USE_MAX, .label = L"Use 3ds max settings (Environment tab)",
     .tab = 0, .field = {9, 10, 257, 10},
     .tooltip = L"When selected, Nuvela will use the color/map set up in the 3ds Max's Environment and Effects window as the environment."},
    {.kind = Ctl::Radio, .id = Environment::USE_OWN, .label = L"Use Nuvela:",
     .tab = 1, .field = {9, 24, 66, 10},
     .tooltip = L"When selected, Nuvela will use it's own environment color/map slot next to this radio button."},
    {.kind = Ctl::Swatch, .id = Environment::COLOR_BACKGROUND, .setting = PluginSettingId::COLOR_BACKGROUND, .label = L"Environment color",
     .tab = 2, .field = {77, 24, 30, 10}},
    {.kind = Ctl::MapButton, .id = Environment::BG_TEXMAP, .setting = PluginSettingId::BG_TEXMAP, .label = L"Environment map",
     .tab = 3, .field = {111, 24, 86, 10}},
    {.kind = Ctl::Check, .id = Environment::USE_MAIN_BG_TEXMAP, .setting = PluginSettingId::USE_MAIN_BG_TEXMAP, .label = L"Use main map",
     .tab = 4, .field = {201, 24, 65, 10}},
    {.kind = Ctl::Check, .id = Environment::BG_OVER_USE_DIRECT, .setting = PluginSettingId::BG_OVER_USE_DIRECT, .label = L"Direct visibility override:",
     .tab = 5, .field = {9, 49, 100, 10},
     .tooltip = L"When checked, the color/map next to this checkbox will be used as an override for environment map visible directly from camera."},
    {.kind = Ctl::Swatch, .id = Environment::BG_OVER_DIRECT, .setting = PluginSettingId::BG_OVER_DIRECT, .label = L"Directly visible enviro override",
     .tab = 6, .field = {111, 49, 22, 10}},
    {.kind = Ctl::MapButton, .id = Environment::BG_OVERRIDE_DIRECT_TEXMAP, .setting = PluginSettingId::BG_OVERRIDE_DIRECT_TEXMAP, .label = L"Direct override map",
     .tab = 7, .field = {136, 49, 44, 10}},
    {.kind = Ctl::Check, .id = Environment::USE_DIRECT_BG_TEXMAP, .setting = PluginSettingId::USE_DIRECT_BG_TEXMAP, .label = L"Use direct map",
     .tab = 8, .field = {183, 49, 83, 10}},
    {.kind = Ctl::Check, .id = Environment::BG_OVER_USE_REFLECT, .setting = PluginSettingId::BG_OVER_USE_REFLECT, .label = L"Reflections override:",
     .tab = 9, .field = {9, 63, 100, 10},
     .tooltip = L"When checked, the color/map next to this checkbox will be used as an override for environment map visible in reflections."},
    {.kind = Ctl::Swatch, .id = Environment::BG_OVER_REFLECT, .setting = PluginSettingId::BG_OVER_REFLECT, .label = L"Reflect enviro override",
     .tab = 10, .field = {111, 63, 22, 10}},
    {.kind = Ctl::MapButton, .id = Environment::BG_OVERRIDE_REFLECT_TEXMAP, .setting = PluginSettingId::BG_OVERRIDE_REFLECT_TEXMAP, .label = L"Reflection override map",
     .tab = 11, .field = {136, 63, 44, 10}},
    {.kind = Ctl::Check, .id = Environment::USE_REFLECT_BG_TEXMAP, .setting = PluginSettingId::USE_REFLECT_BG_TEXMAP, .label = L"Use reflection map",
     .tab = 12, .field = {183, 63, 83, 10}},
    {.kind = Ctl::Check, .id = Environment::BG_OVER_USE_REFRACT, .setting = PluginSettingId::BG_OVER_USE_REFRACT, .label = L"Refractions override:",
     .tab = 13, .field = {9, 77, 100, 10},
     .tooltip = L"When checked, the color/map next to this checkbox  will be used as an override for environment map visible in refractions."},
    {.kind = Ctl::Swatch, .id = Environment::BG_OVER_REFRACT, .setting = PluginSettingId::BG_OVER_REFRACT, .label = L"Refract enviro override",
     .tab = 14, .field = {111, 77, 22, 10}},
    {.kind = Ctl::MapButton, .id = Environment::BG_OVERRIDE_REFRACT_TEXMAP, .setting = PluginSettingId::BG_OVERRIDE_REFRACT_TEXMAP, .label = L"Refraction override map",
     .tab = 15, .field = {136, 77, 44, 10}},
    {.kind = Ctl::Check, .id = Environment::USE_REFRACT_BG_TEXMAP, .setting = PluginSettingId::USE_REFRACT_BG_TEXMAP, .label = L"Use refraction map",
     .tab = 16, .field = {183, 77, 83, 10}},
    {.kind = Ctl::Check, .id = Environment::USE_GLOBAL_MEDIUM, .setting = PluginSettingId::USE_GLOBAL_MEDIUM, .label = L"Global volume material:",
     .tab = 17, .field = {9, 94, 96, 10},
     .tooltip = L"When checked, material placed next to this checkbox will be used as the global volume medium for the scene instead of air. Useful for simulating fog/aerial perspective."},
    {.kind = Ctl::MapButton, .id = Environment::GLOBAL_MEDIUM, .setting = PluginSettingId::GLOBAL_MEDIUM, .label = L"Global medium",
     .tab = 18, .field = {115, 94, 120, 10}},
};
const DialogText ENVIRONMENT_TEXTS[] = {
    {L"Scene environment", {4, 1, 267, 35}, true},
    {L"Environment overrides", {4, 40, 267, 49}, true},
};

const ControlRow PPM_CONTROLS[] = {
    {.kind = Ctl::Spin, .id = Ppm::PPM_PHOTONS_PER_ITER, .setting = SettingId::PPM_PHOTONS_PER_ITER, .label = L"Photons/iteration [k]:",
     .tab = 0, .field = {90, 3, 42, 10}, .labelAt = {4, 4, 84, 8}, .scale = 1000.f},
    {.kind = Ctl::Spin, .id = Ppm::PPM_SAMPLES_PER_ITER, .setting = SettingId::PPM_SAMPLES_PER_ITER, .label = L"PT samples/iteration:",
     .tab = 1, .field = {229, 3, 42, 10}, .labelAt = {136, 4, 91, 8}},
    {.kind = Ctl::Spin, .id = Ppm::PPM_ALPHA, .setting = SettingId::PPM_ALPHA, .label = L"Alpha (radius reduction):",
     .tab = 2, .field = {90, 17, 42, 10}, .labelAt = {4, 18, 84, 8}},
    {.kind = Ctl::Spin, .id = Ppm::PPM_INITIAL_RADIUS, .setting = SettingId::PPM_INITIAL_RADIUS, .label = L"Initial lookup radius [px]:",
     .tab = 3, .field = {229, 17, 42, 10}, .labelAt = {136, 18, 91, 8}},
};

constexpr ListItem VCM_VCM_MODE_ITEMS[] = {{0, L"[PT+MIS] Path tracing + Next event est."}, {1, L"[LT] Light tracing"}, {2, L"[PPM] Progressive Photon mapping"}, {3, L"[BDPM] Bidirectional PPM"}, {4, L"[BDPT] Bidirectional Path tracing"}, {5, L"[VCM] Vertex connection and merging"}};
const ControlRow VCM_CONTROLS[] = {
    {.kind = Ctl::Check, .id = Vcm::BIDIR_DO_MIS, .setting = SettingId::BIDIR_DO_MIS, .label = L"Use MIS",
     .tab = 0, .field = {4, 2, 50, 10},
     .tooltip = L"Enables Multiple Importance Sampling in this engine. Have to be turned on to get any usable results."},
    {.kind = Ctl::List, .id = Vcm::VCM_MODE, .setting = SettingId::VCM_MODE, .label = L"Mode:",
     .tab = 1, .field = {91, 2, 180, 10}, .labelAt = {60, 3, 29, 8}, .items = VCM_VCM_MODE_ITEMS,
     .tooltip = L"Which algorithm to use in this engine. Only 2 practical choices are [BDPT] and [VCM]."},
    {.kind = Ctl::Spin, .id = Vcm::GI_PHOTONS_EMITTED, .setting = SettingId::GI_PHOTONS_EMITTED, .label = L"Paths (photons) per iteration (k):",
     .tab = 2, .field = {219, 14, 52, 10}, .labelAt = {4, 15, 213, 8}, .scale = 1000.f,
     .tooltip = L"How many photons are traced in each iteration. More photons help the VCM mode and cost memory"},
    {.kind = Ctl::Spin, .id = Vcm::PPM_INITIAL_RADIUS, .setting = SettingId::PPM_INITIAL_RADIUS, .label = L"Initial lookup radius [px]:",
     .tab = 3, .field = {214, 35, 52, 10}, .labelAt = {9, 36, 203, 8},
     .tooltip = L"Initial photon lookup radius. Larger radii give splotches (bias) and remove fireflies (variance)"},
    {.kind = Ctl::Spin, .id = Vcm::PPM_ALPHA, .setting = SettingId::PPM_ALPHA, .label = L"Alpha (radius reduction):",
     .tab = 4, .field = {214, 47, 52, 10}, .labelAt = {9, 48, 203, 8},
     .tooltip = L"How fast the lookup radii shrink in later iterations"},
};
const DialogText VCM_TEXTS[] = {
    {L"Modes with photon mapping:", {4, 26, 267, 33}, true},
};

constexpr ListItem VFB_VFB_TYPE_ITEMS[] = {{0, L"None"}, {1, L"Native 3dsmax VFB"}, {2, L"Nuvela VFB"}};
constexpr ListItem VFB_IMAGE_FILTER_ITEMS[] = {{0, L"None"}, {1, L"Box"}, {3, L"Tent"}, {2, L"Gaussian"}};
const ControlRow VFB_CONTROLS[] = {
    {.kind = Ctl::List, .id = Vfb::VFB_TYPE, .setting = SettingId::VFB_TYPE, .label = L"Type:",
     .tab = 0, .field = {136, 10, 130, 10}, .labelAt = {9, 11, 125, 8}, .items = VFB_VFB_TYPE_ITEMS,
     .tooltip = L"Sets the Frame buffer type used for rendering.\r\n\r\n- Nuvela VFB: Nuvela's own customized framebuffer with extra "
                 L"functionality (recommended)\r\n- Native 3dsmax VFB: Use the default \"scanline\" VFB\r\n- None: Do not display any "
                 L"VFB (the image still gets saved if configured to)"},
    {.kind = Ctl::Spin, .id = Vfb::BUFFER_UPDATE_INTERVAL, .setting = SettingId::BUFFER_UPDATE_INTERVAL, .label = L"Update interval [ms]:",
     .tab = 1, .field = {81, 22, 52, 10}, .labelAt = {9, 23, 70, 8},
     .tooltip = L"Refresh interval of the frame buffer window in milliseconds."},
    {.kind = Ctl::List, .id = Vfb::IMAGE_FILTER, .setting = SettingId::IMAGE_FILTER, .label = L"Image filter type:",
     .tab = 3, .field = {63, 45, 70, 10}, .labelAt = {9, 46, 52, 8}, .labelText = L"Type:", .items = VFB_IMAGE_FILTER_ITEMS,
     .tooltip = L"Filters reduce noise and moire by slight blurring. \"None\" disables filtering, \"Tent\" is the default."},
    {.kind = Ctl::Spin, .id = Vfb::IMAGEFILTER_WIDTH, .setting = SettingId::IMAGEFILTER_WIDTH, .label = L"Width [px]",
     .tab = 4, .field = {213, 45, 52, 10}, .labelAt = {141, 46, 70, 8},
     .tooltip = L"Filter radius in pixels. 1.5 works in most cases."},
    {.kind = Ctl::Spin, .id = Vfb::IMAGEFILTER_BLURRING, .setting = SettingId::IMAGEFILTER_BLURRING, .label = L"Blurring",
     .tab = 5, .field = {213, 57, 52, 10}, .labelAt = {141, 58, 70, 8},
     .tooltip = L"Alters the blurring curve of the gaussian filter for finer control. Other filters do not use it."},
    {.kind = Ctl::Spin, .id = Vfb::FB_INTERNAL_RESOLUTION_MULT, .setting = SettingId::FB_INTERNAL_RESOLUTION_MULT, .label = L"Internal res.:",
     .tab = 2, .field = {213, 22, 52, 10}, .labelAt = {141, 23, 70, 8},
     .tooltip = L"Internal resolution factor that removes aliasing of very bright edges. 2 by default."},
    {.kind = Ctl::Check, .id = Vfb::VFB_AUTOSAVE_ENABLE, .setting = PluginSettingId::VFB_AUTOSAVE_ENABLE, .label = L"Enable autosave",
     .tab = 6, .field = {9, 80, 124, 10},
     .tooltip = L"When checked, automatic saving of rendering output is enabled. Useful for tests and comparisons."},
    {.kind = Ctl::Spin, .id = Vfb::VFB_AUTOSAVE_INTERVAL, .setting = PluginSettingId::VFB_AUTOSAVE_INTERVAL, .label = L"Autosave interval (s):",
     .tab = 7, .field = {213, 80, 52, 10}, .labelAt = {141, 81, 70, 8},
     .tooltip = L"The interval in which the render output is autosaved during rendering. The value is in seconds."},
    {.kind = Ctl::Edit, .id = Vfb::AUTOSAVE_FILE, .label = L"During render:",
     .tab = 8, .field = {71, 104, 147, 10}, .labelAt = {9, 105, 60, 8},
     .tooltip = L"The output path for autosaving of render output to the hard drive during rendering."},
    {.kind = Ctl::Spin, .id = Vfb::VFB_AUTOSAVE_COUNT, .setting = PluginSettingId::VFB_AUTOSAVE_COUNT, .label = L"# kept:",
     .tab = 9, .field = {222, 104, 44, 10},
     .tooltip = L"How many recent saved files are stored on the hardrive before they start to get overriden by more recent ones."},
    {.kind = Ctl::Edit, .id = Vfb::FINISHED_FILE, .label = L"On render end:",
     .tab = 10, .field = {71, 116, 147, 10}, .labelAt = {9, 117, 60, 8},
     .tooltip = L"The output path for autosaving of render output to the hard drive when rendering ends."},
    {.kind = Ctl::Spin, .id = Vfb::VFB_AUTOSAVE_FINISHED_COUNT, .setting = PluginSettingId::VFB_AUTOSAVE_FINISHED_COUNT, .label = L"# kept (end):",
     .tab = 11, .field = {222, 116, 44, 10},
     .tooltip = L"How many recent saved files are stored on the hardrive before they start to get overriden by more recent ones."},
    {.kind = Ctl::Check, .id = Vfb::RENDERSTAMP_USE, .setting = SettingId::RENDERSTAMP_USE, .label = L"Render stamp",
     .tab = 12, .field = {9, 139, 257, 10},
     .tooltip = L"When enabled, a text with render informations will be added to the bottom right corner of the rendered output."},
    {.kind = Ctl::Edit, .id = Vfb::STAMP, .label = L"Stamp text",
     .tab = 13, .field = {9, 151, 217, 10},
     .tooltip = L"What should be displayed in render stamp. Click the \"?\" button to see the list of all available variables."},
    {.kind = Ctl::Button, .id = Vfb::STAMP_RESET, .label = L"R",
     .tab = 14, .field = {230, 151, 16, 10},
     .tooltip = L"Resets the content of the render stamp text field to its defaults."},
    {.kind = Ctl::Button, .id = Vfb::STAMP_HELP, .label = L"?",
     .tab = 15, .field = {250, 151, 16, 10}},
};
const DialogText VFB_TEXTS[] = {
    {L"VFB Settings", {4, 1, 267, 33}, true},
    {L"Image filter", {4, 36, 267, 33}, true},
    {L"Output autosave", {4, 71, 267, 57}, true},
    {L"Filename:", {9, 93, 60, 8}, false},
    {L"# kept:", {222, 93, 44, 8}, false},
    {L"Render stamp", {4, 130, 267, 33}, true},
};

constexpr ListItem DEVEL_TEXTURES_FILTER_ITEMS[] = {{0, L"None"}, {1, L"All but opacity"}, {2, L"All"}};
constexpr ListItem DEVEL_RANDOM_SAMPLER_ITEMS[] = {{0, L"Shared PRNG"}, {1, L"Per-pixel Shirley"}, {7, L"Per-pixel M+C"}, {5, L"Per-pixel TEA"}, {2, L"5D Deterministic + PRNG"}, {3, L"5D High-D + PRNG"}, {4, L"One-sample High-D"}, {6, L"Optimal 1S High-D"}};
constexpr ListItem DEVEL_EMBREE_TRIANGLES_ITEMS[] = {{0, L"Fast"}, {1, L"Precise"}, {2, L"Low-memory"}};
constexpr ListItem DEVEL_GI_PATHTRACING_DIRECT_MODE_ITEMS[] = {{0, L"Lights only"}, {1, L"BSDF only"}, {2, L"MIS - both (best)"}};
constexpr ListItem DEVEL_ACCELERATION_STRUCTURE_ITEMS[] = {{0, L"None (slooow)"}, {1, L"BVH full SAH"}, {2, L"Embree BVH2"}, {3, L"Embree BVH2 spatial"}, {4, L"Embree BVH4"}, {5, L"Embree BVH4 spatial"}};
constexpr ListItem DEVEL_LIGHTS_AREA_METHOD_ITEMS[] = {{0, L"Simple"}, {1, L"Improved"}};
constexpr ListItem DEVEL_ENVIRO_SOLVER_ITEMS[] = {{1, L"Precise"}, {0, L"Fast"}, {2, L"Fast&MIScomp"}};
constexpr ListItem DEVEL_COLOR_MAPPING_WORKING_SPACE_ITEMS[] = {{0, L"LMS"}, {1, L"RGB"}};
constexpr ListItem DEVEL_LIGHTS_SOLVER_ITEMS[] = {{0, L"Combined"}, {1, L"Object-based"}, {2, L"Photons-based"}};
const ControlRow DEVEL_CONTROLS[] = {
    {.kind = Ctl::Swatch, .id = Devel::COLOR_EXIT, .setting = SettingId::COLOR_EXIT, .label = L"Exit color",
     .tab = 24, .field = {214, 326, 52, 10}, .labelAt = {9, 327, 203, 8}, .labelText = L"Exit color:"},
    {.kind = Ctl::Check, .id = Devel::LOCK_GUI, .setting = PluginSettingId::LOCK_GUI, .label = L"Lock 3dsmax during render",
     .tab = 11, .field = {9, 144, 257, 10}},
    {.kind = Ctl::Check, .id = Devel::LOW_THREAD_PRIORITY, .setting = SettingId::LOW_THREAD_PRIORITY, .label = L"Low thread priority",
     .tab = 9, .field = {9, 132, 120, 10}},
    {.kind = Ctl::Check, .id = Devel::DO_AA, .setting = SettingId::DO_AA, .label = L"Do Antialiasing",
     .tab = 10, .field = {139, 132, 127, 10}},
    {.kind = Ctl::Spin, .id = Devel::SYSTEM_MAX_NORMAL_DEV, .setting = SettingId::SYSTEM_MAX_NORMAL_DEV, .label = L"Max normal difference:",
     .tab = 3, .field = {214, 47, 52, 10}, .labelAt = {9, 48, 203, 8}},
    {.kind = Ctl::Spin, .id = Devel::LIGHTS_TEXTURED_RESOLUTION, .setting = SettingId::LIGHTS_TEXTURED_RESOLUTION, .label = L"Texture resolution:",
     .tab = 20, .field = {214, 265, 52, 10}, .labelAt = {9, 266, 203, 8}},
    {.kind = Ctl::Spin, .id = Devel::INSTANCE_MIN_SIZE, .setting = SettingId::INSTANCE_MIN_SIZE, .label = L"Min. instance saving:",
     .tab = 2, .field = {214, 35, 52, 10}, .labelAt = {9, 36, 203, 8}},
    {.kind = Ctl::Spin, .id = Devel::SUBDIV_ENVIRO_THRESHOLD, .setting = SettingId::SUBDIV_ENVIRO_THRESHOLD, .label = L"Subdiv threshold:",
     .tab = 16, .field = {214, 217, 52, 10}, .labelAt = {9, 218, 203, 8}},
    {.kind = Ctl::Spin, .id = Devel::RANDOM_SEED, .setting = SettingId::RANDOM_SEED, .label = L"Random seed:",
     .tab = 6, .field = {214, 96, 52, 10}, .labelAt = {9, 97, 203, 8}},
    {.kind = Ctl::Spin, .id = Devel::NUM_THREADS, .setting = SettingId::NUM_THREADS, .label = L"# of threads (0 = unlim.):",
     .tab = 5, .field = {214, 84, 52, 10}, .labelAt = {9, 85, 203, 8}},
    {.kind = Ctl::Spin, .id = Devel::COLOR_MAPPING_GAMMA, .setting = SettingId::COLOR_MAPPING_GAMMA, .label = L"Gamma:",
     .tab = 23, .field = {214, 314, 52, 10}, .labelAt = {9, 315, 203, 8}},
    {.kind = Ctl::Spin, .id = Devel::LIGHT_SOLVER_LOCAL_FRAC, .setting = SettingId::LIGHT_SOLVER_LOCAL_FRAC, .label = L"CombSolver local frac:",
     .tab = 17, .field = {214, 229, 52, 10}, .labelAt = {9, 230, 203, 8}},
    {.kind = Ctl::Spin, .id = Devel::LIGHT_SOLVER_GLOBAL_FRAC, .setting = SettingId::LIGHT_SOLVER_GLOBAL_FRAC, .label = L"CombSolver global frac:",
     .tab = 18, .field = {214, 241, 52, 10}, .labelAt = {9, 242, 203, 8}},
    {.kind = Ctl::Spin, .id = Devel::PORTALS_SAMPLE_AMOUNT, .setting = SettingId::PORTALS_SAMPLE_AMOUNT, .label = L"Portal fraction:",
     .tab = 19, .field = {214, 253, 52, 10}, .labelAt = {9, 254, 203, 8}},
    {.kind = Ctl::Spin, .id = Devel::SHADOW_BIAS, .setting = SettingId::SHADOW_BIAS, .label = L"Intersection eps  (10^x):",
     .tab = 4, .field = {214, 59, 52, 10}, .labelAt = {9, 60, 203, 8}},
    {.kind = Ctl::Spin, .id = Devel::BUCKETS_ADAPTIVE_THRESHOLD, .setting = SettingId::BUCKETS_ADAPTIVE_THRESHOLD, .label = L"Adaptive threshold:",
     .tab = 27, .field = {214, 375, 52, 10}, .labelAt = {9, 376, 203, 8}},
    {.kind = Ctl::Spin, .id = Devel::PROGRESSIVE_RECALCULATE_EVERY, .setting = SettingId::PROGRESSIVE_RECALCULATE_EVERY, .label = L"Recalculate every:",
     .tab = 25, .field = {214, 351, 52, 10}, .labelAt = {9, 352, 203, 8}},
    {.kind = Ctl::Spin, .id = Devel::PROGRESSIVE_ADAPTIVITY, .setting = SettingId::PROGRESSIVE_ADAPTIVITY, .label = L"Adaptivity amount:",
     .tab = 26, .field = {214, 363, 52, 10}, .labelAt = {9, 364, 203, 8}},
    {.kind = Ctl::Spin, .id = Devel::ENVIRO_DISTANCE, .setting = SettingId::ENVIRO_DISTANCE, .label = L"Enviro distance:",
     .tab = 21, .field = {214, 277, 52, 10}, .labelAt = {9, 278, 203, 8}, .worldUnits = true},
    {.kind = Ctl::List, .id = Devel::TEXTURES_FILTER, .setting = PluginSettingId::TEXTURES_FILTER, .label = L"Texmap filtering:",
     .tab = 8, .field = {146, 120, 120, 10}, .labelAt = {9, 121, 135, 8}, .items = DEVEL_TEXTURES_FILTER_ITEMS},
    {.kind = Ctl::List, .id = Devel::RANDOM_SAMPLER, .setting = SettingId::RANDOM_SAMPLER, .label = L"Random sampler:",
     .tab = 7, .field = {146, 108, 120, 10}, .labelAt = {9, 109, 135, 8}, .items = DEVEL_RANDOM_SAMPLER_ITEMS},
    {.kind = Ctl::List, .id = Devel::EMBREE_TRIANGLES, .setting = SettingId::EMBREE_TRIANGLES, .label = L"Embree tris:",
     .tab = 1, .field = {146, 23, 120, 10}, .labelAt = {9, 24, 135, 8}, .items = DEVEL_EMBREE_TRIANGLES_ITEMS},
    {.kind = Ctl::List, .id = Devel::GI_PATHTRACING_DIRECT_MODE, .setting = SettingId::GI_PATHTRACING_DIRECT_MODE, .label = L"Sampling mode:",
     .tab = 13, .field = {146, 181, 120, 10}, .labelAt = {9, 182, 135, 8}, .items = DEVEL_GI_PATHTRACING_DIRECT_MODE_ITEMS},
    {.kind = Ctl::List, .id = Devel::ACCELERATION_STRUCTURE, .setting = SettingId::ACCELERATION_STRUCTURE, .label = L"Acc. structure:",
     .tab = 0, .field = {146, 11, 120, 10}, .labelAt = {9, 12, 135, 8}, .items = DEVEL_ACCELERATION_STRUCTURE_ITEMS},
    {.kind = Ctl::List, .id = Devel::LIGHTS_AREA_METHOD, .setting = SettingId::LIGHTS_AREA_METHOD, .label = L"Triangle sampling:",
     .tab = 14, .field = {146, 193, 120, 10}, .labelAt = {9, 194, 135, 8}, .items = DEVEL_LIGHTS_AREA_METHOD_ITEMS},
    {.kind = Ctl::List, .id = Devel::ENVIRO_SOLVER, .setting = SettingId::ENVIRO_SOLVER, .label = L"Enviro sampling:",
     .tab = 15, .field = {146, 205, 120, 10}, .labelAt = {9, 206, 135, 8}, .items = DEVEL_ENVIRO_SOLVER_ITEMS},
    {.kind = Ctl::List, .id = Devel::COLOR_MAPPING_WORKING_SPACE, .setting = SettingId::COLOR_MAPPING_WORKING_SPACE, .label = L"CAT color space:",
     .tab = 22, .field = {146, 302, 120, 10}, .labelAt = {9, 303, 135, 8}, .items = DEVEL_COLOR_MAPPING_WORKING_SPACE_ITEMS},
    {.kind = Ctl::List, .id = Devel::LIGHTS_SOLVER, .setting = SettingId::LIGHTS_SOLVER, .label = L"Solver:",
     .tab = 12, .field = {146, 169, 120, 10}, .labelAt = {9, 170, 135, 8}, .items = DEVEL_LIGHTS_SOLVER_ITEMS},
};
const DialogText DEVEL_TEXTS[] = {
    {L"Ray tracing core", {4, 2, 267, 69}, true},
    {L"Basic configuration", {4, 75, 267, 81}, true},
    {L"Lights", {4, 160, 267, 129}, true},
    {L"Color mapping", {4, 293, 267, 45}, true},
    {L"Progressive renderer adaptivity", {4, 342, 267, 45}, true},
};

const ControlRow VPL_CONTROLS[] = {
    {.kind = Ctl::Spin, .id = Vpl::GI_VPL_EMITTED_COUNT, .setting = SettingId::GI_VPL_EMITTED_COUNT, .label = L"Emitted count [k]",
     .tab = 0, .field = {91, 2, 44, 10}, .labelAt = {4, 3, 85, 8}, .scale = 1000.f},
    {.kind = Ctl::Spin, .id = Vpl::GI_VPL_USED_COUNT, .setting = SettingId::GI_VPL_USED_COUNT, .label = L"Used count:",
     .tab = 1, .field = {219, 2, 52, 10}, .labelAt = {140, 3, 77, 8}},
    {.kind = Ctl::Spin, .id = Vpl::GI_VPL_CLAMPING, .setting = SettingId::GI_VPL_CLAMPING, .label = L"Max intensity (clamping):",
     .tab = 2, .field = {91, 16, 44, 10}, .labelAt = {4, 17, 85, 8}},
};

const ControlRow PROGRESSIVE_VPL_CONTROLS[] = {
    {.kind = Ctl::Spin, .id = ProgressiveVpl::GI_VPL_PROGRESSIVE_BATCH, .setting = SettingId::GI_VPL_PROGRESSIVE_BATCH, .label = L"VPLs per batch:",
     .tab = 0, .field = {73, 2, 52, 10}, .labelAt = {4, 3, 67, 8}},
    {.kind = Ctl::Spin, .id = ProgressiveVpl::GI_VPL_CLAMPING, .setting = SettingId::GI_VPL_CLAMPING, .label = L"Max intensity (clamping):",
     .tab = 1, .field = {219, 2, 52, 10}, .labelAt = {130, 3, 87, 8}},
};

const ControlRow DR_CONTROLS[] = {
    {.kind = Ctl::Check, .id = Dr::DR_ENABLE, .setting = PluginSettingId::DR_ENABLE, .label = L"Enable",
     .tab = 0, .field = {4, 2, 60, 10}},
    {.kind = Ctl::Check, .id = Dr::DR_AUTO_DISCOVERY, .setting = PluginSettingId::DR_AUTO_DISCOVERY, .label = L"Search LAN during render",
     .tab = 1, .field = {74, 2, 140, 10},
     .tooltip = L"When checked, Nuvela searches the network for machines running the render node program during the render and adds them, so that nodes started late or restarted join or rejoin the render."},
    {.kind = Ctl::Spin, .id = Dr::DR_SYNCH_INTERVAL, .setting = PluginSettingId::DR_SYNCH_INTERVAL, .label = L"Synchronization interval [s]:",
     .tab = 2, .field = {119, 14, 52, 10}, .labelAt = {4, 15, 113, 8},
     .tooltip = L"The interval in which the nodes send rendered data to the master. Lower values are faster and cost network traffic."},
    {.kind = Ctl::Spin, .id = Dr::DR_MAX_DUMP_PIXELS, .setting = SettingId::DR_MAX_DUMP_PIXELS, .label = L"Max pixels to transfer at once:",
     .tab = 3, .field = {119, 26, 52, 10}, .labelAt = {4, 27, 113, 8},
     .tooltip = L"The size of packets into which data from slave machines will be split. Lower values decrease network traffic and memory usage."},
    {.kind = Ctl::Button, .id = Dr::SEARCH, .label = L"Search LAN",
     .tab = 5, .field = {197, 52, 74, 10},
     .tooltip = L"Search the network and list all machines available for distributed rendering."},
    {.kind = Ctl::ListBox, .id = Dr::NODE_LIST, .label = L"Slave machines:",
     .tab = 4, .field = {4, 52, 187, 64}},
    {.kind = Ctl::Edit, .id = Dr::ADDRESS, .label = L"Address",
     .tab = 6, .field = {197, 68, 74, 10}},
    {.kind = Ctl::Button, .id = Dr::ADD, .label = L"+",
     .tab = 7, .field = {197, 80, 35, 10}},
    {.kind = Ctl::Button, .id = Dr::REMOVE, .label = L"-",
     .tab = 8, .field = {236, 80, 35, 10}},
};
const DialogText DR_TEXTS[] = {
    {L"Slave machines:", {4, 41, 100, 8}, false},
};

const ControlRow PROGRESSIVE_CONTROLS[] = {
    {.kind = Ctl::Spin, .id = Progressive::HOURS, .label = L"Time limit: h",
     .tab = 0, .field = {50, 3, 44, 10},
     .tooltip = L"The time limit after which the rendering will stop. The format is HOURS:MINUTES:SECONDS"},
    {.kind = Ctl::Spin, .id = Progressive::MINUTES, .label = L"m",
     .tab = 1, .field = {112, 3, 44, 10},
     .tooltip = L"The time limit after which the rendering will stop. The format is HOURS:MINUTES:SECONDS"},
    {.kind = Ctl::Spin, .id = Progressive::SECONDS, .label = L"s",
     .tab = 2, .field = {174, 3, 44, 10},
     .tooltip = L"The time limit after which the rendering will stop. The format is HOURS:MINUTES:SECONDS"},
    {.kind = Ctl::Spin, .id = Progressive::PROGRESSIVE_MAX_PASSES, .setting = SettingId::PROGRESSIVE_MAX_PASSES, .label = L"Pass limit: passes",
     .tab = 3, .field = {50, 17, 44, 10},
     .tooltip = L"The number of passes after which the rendering will stop"},
};
const DialogText PROGRESSIVE_TEXTS[] = {
    {L"Time limit:", {4, 4, 44, 8}, false},
    {L"h", {97, 4, 10, 8}, false},
    {L"m", {159, 4, 10, 8}, false},
    {L"s", {221, 4, 10, 8}, false},
    {L"Pass limit:", {4, 18, 44, 8}, false},
    {L"passes", {97, 18, 40, 8}, false},
};

const ControlRow INTERACTIVE_CONTROLS[] = {
    {.kind = Ctl::Button, .id = Interactive::RE_RENDER, .label = L"Re-render",
     .tab = 0, .field = {4, 4, 80, 10}},
};

const ControlRow ACTIONS_CONTROLS[] = {
    {.kind = Ctl::Button, .id = Actions::DUMP_VFB, .label = L"Dump VFB...",
     .tab = 0, .field = {9, 10, 83, 10},
     .tooltip = L"Saves the current render output to the hard drive with additional data, so that the rendering can be later resumed."},
    {.kind = Ctl::Button, .id = Actions::RESUME_FROM_DUMP, .label = L"Resume from dump...",
     .tab = 1, .field = {96, 10, 83, 10},
     .tooltip = L"Resumes rendering from a file previously saved with the \"Dump VFB\" function."},
    {.kind = Ctl::Button, .id = Actions::RESUME_LAST, .label = L"Resume last",
     .tab = 2, .field = {183, 10, 83, 10},
     .tooltip = L"Resumes the last rendering in this session."},
    {.kind = Ctl::Button, .id = Actions::EXPORT_SCENE, .label = L"Export scene",
     .tab = 3, .field = {4, 25, 88, 10}},
    {.kind = Ctl::Button, .id = Actions::RENDER_ELEMENTS, .label = L"Render only elements",
     .tab = 5, .field = {4, 38, 100, 10},
     .tooltip = L"Renders only render elements which are not dependent on the beauty pass. This process is almost instant."},
    {.kind = Ctl::Button, .id = Actions::RENDER_ELEMENTS_NO_AA, .label = L"Render only elements (without AA)",
     .tab = 6, .field = {108, 38, 163, 10},
     .tooltip = L"Renders only render elements which are not dependent on the beauty pass without antialiasing. Useful for example to output Z depth pass without antialiasing for certain postprocessing Depth of Field solutions. This process is instant."},
    {.kind = Ctl::Button, .id = Actions::RESET_SETTINGS, .label = L"Reset settings",
     .tab = 4, .field = {183, 25, 88, 10},
     .tooltip = L"Resets all render settings to their default values."},
};
const DialogText ACTIONS_TEXTS[] = {
    {L"Suspend/Resume rendering", {4, 1, 267, 21}, true},
};

const RolloutLayout ROLLOUTS[] = {
    {RolloutKey::ABOUT, 2724, 2000, L"About Nuvela Renderer", 275, 18, ABOUT_CONTROLS},
    {RolloutKey::CAMERA, 2732, 2001, L"Global camera settings", 275, 169, CAMERA_CONTROLS, CAMERA_TEXTS},
    {RolloutKey::HD_CACHE, 2740, 6000, L"Primary GI: HD cache", 275, 68, HD_CACHE_CONTROLS, HD_CACHE_TEXTS},
    {RolloutKey::IRRADIANCE_CACHE, 2742, 6000, L"Primary GI: Irradiance Caching", 275, 126, IRRADIANCE_CACHE_CONTROLS, IRRADIANCE_CACHE_TEXTS},
    {RolloutKey::MAIN, 2746, 2000, L"Main settings", 275, 246, MAIN_CONTROLS, MAIN_TEXTS},
    {RolloutKey::PHOTON_MAP, 2748, 6000, L"Primary GI: PhotonMapping", 275, 35, PHOTON_MAP_CONTROLS},
    {RolloutKey::POSTPROCESS, 2750, 2001, L"Exposure and color mapping", 275, 61, POSTPROCESS_CONTROLS, POSTPROCESS_TEXTS},
    {RolloutKey::BUCKET, 2730, 2001, L"Engine: Bucket", 275, 50, BUCKET_CONTROLS},
    {RolloutKey::ENVIRONMENT, 2728, 2000, L"Environment", 275, 115, ENVIRONMENT_CONTROLS, ENVIRONMENT_TEXTS},
    {RolloutKey::PPM, 2752, 2001, L"Engine: Progressive Photon Mapping", 275, 33, PPM_CONTROLS},
    {RolloutKey::VCM, 2758, 2001, L"[EXPERIMENTAL] Engine: Bidir PT / VCM", 275, 61, VCM_CONTROLS, VCM_TEXTS},
    {RolloutKey::VFB, 2738, 2001, L"VFB Settings", 275, 172, VFB_CONTROLS, VFB_TEXTS},
    {RolloutKey::DEVEL, 2734, 2000, L"Development/experimental stuff", 275, 389, DEVEL_CONTROLS, DEVEL_TEXTS},
    {RolloutKey::VPL, 2760, 6000, L"Primary GI: VPLs", 275, 30, VPL_CONTROLS},
    {RolloutKey::PROGRESSIVE_VPL, 2756, 2001, L"Engine: VPLs", 275, 15, PROGRESSIVE_VPL_CONTROLS},
    {RolloutKey::DR, 2736, 2001, L"Distributed rendering", 275, 119, DR_CONTROLS, DR_TEXTS},
    {RolloutKey::PROGRESSIVE, 2754, 2001, L"Progressive rendering", 275, 30, PROGRESSIVE_CONTROLS, PROGRESSIVE_TEXTS},
    {RolloutKey::INTERACTIVE, 2744, 2001, L"Interactive rendering (ActiveShade)", 275, 18, INTERACTIVE_CONTROLS},
    {RolloutKey::ACTIONS, 2726, 2001, L"Actions", 275, 60, ACTIONS_CONTROLS, ACTIONS_TEXTS},
};

} // namespace

const RolloutLayout* rolloutLayout(int key) {
    for (const RolloutLayout& r : ROLLOUTS) {
        if (r.key == key) {
            return &r;
        }
    }
    return nullptr;
}

int ControlRow::spinnerId() const {
    return kind == Ctl::Spin ? ControlId::spinnerOf(id) : 0;
}

std::span<const RolloutLayout> rolloutLayouts() {
    return ROLLOUTS;
}

} // namespace Nuvela
