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
     .items = ABOUT_UI_MODE_ITEMS},
};

const ControlRow CAMERA_CONTROLS[] = {
    {.kind = Ctl::Check, .id = Camera::CAMERA_OVERRIDE, .setting = PluginSettingId::CAMERA_OVERRIDE, .label = L"Override scene camera/CameraMod settings",
     .tooltip = L"When enabled, settings of all scene cameras with NuvelaCameraMod will be overriden by these global settings. When rendering from a free view/camera without NuvelaCameraMod, these values are always used regardless of this checkbox."},
    {.kind = Ctl::Spin, .id = Camera::DOF_FSTOP, .setting = PluginSettingId::DOF_FSTOP, .label = L"F-stop:", .group = L"Basic settings",
     .tooltip = L"Photographic parameter that affects depth of field and exposure. Standard values are 0.7 to 32."},
    {.kind = Ctl::Spin, .id = Camera::ISO, .setting = PluginSettingId::ISO, .label = L"ISO:", .beside = true,
     .tooltip = L"Photographic exposure parameter. Standard values are 50 to 3200."},
    {.kind = Ctl::Spin, .id = Camera::MB_SHUTTER_SPEED, .setting = PluginSettingId::MB_SHUTTER_SPEED, .label = L"Shutter speed [1/s]:"},
    {.kind = Ctl::Spin, .id = Camera::DOF_FILM_WIDTH, .setting = PluginSettingId::DOF_FILM_WIDTH, .label = L"Sensor width [mm]:", .beside = true,
     .tooltip = L"Photographic parameter. 35 mm is full frame, 25 mm APS-C."},
    {.kind = Ctl::Check, .id = Camera::DOF_USE, .setting = PluginSettingId::DOF_USE, .label = L"Enable", .group = L"Depth of field"},
    {.kind = Ctl::Spin, .id = Camera::DOF_FOCAL_DISTANCE, .setting = PluginSettingId::DOF_FOCAL_DISTANCE, .label = L"Perspective view focus distance:",
     .worldUnits = true,
     .tooltip = L"This value is used only when rendering from a free perspective view - otherwise the focal distance is read from the camera"},
    {.kind = Ctl::Radio, .id = Camera::CIRCULAR, .label = L"Circular", .heading = L"Aperture shape (bokeh):",
     .tooltip = L"When selected, an idealised, circular aperture is used for generating the Depth of Field effect."},
    {.kind = Ctl::Radio, .id = Camera::BLADED, .label = L"Bladed:", .beside = true,
     .tooltip = L"When selected, a polygonal aperture with the given number of blades is used for generating the Depth of Field effect."},
    {.kind = Ctl::Spin, .id = Camera::DOF_BOKEH_BLADES, .setting = PluginSettingId::DOF_BOKEH_BLADES, .label = L"Blades:",
     .tooltip = L"The number of blades used to generate DoF effect when using Bladed aperture shape."},
    {.kind = Ctl::Spin, .id = Camera::DOF_BOKEH_ROTATION, .setting = PluginSettingId::DOF_BOKEH_ROTATION, .label = L"Rotation:", .beside = true,
     .tooltip = L"The rotational offset of camera aperture shape when using Bladed aperture."},
    {.kind = Ctl::Radio, .id = Camera::CUSTOM, .label = L"Custom:",
     .tooltip = L"When selected, the aperture shape is taken from a custom image."},
    {.kind = Ctl::MapButton, .id = Camera::BOKEH_SHAPE_TEXMAP, .setting = PluginSettingId::BOKEH_SHAPE_TEXMAP, .label = L"Aperture shape", .beside = true, .unlabelled = true,
     .tooltip = L"A slot for the custom aperture shape texture"},
    {.kind = Ctl::Spin, .id = Camera::DOF_BOKEH_RESOLUTION, .setting = PluginSettingId::DOF_BOKEH_RESOLUTION, .label = L"Resolution:",
     .tooltip = L"Resolution at which the custom aperture image is rasterised."},
    {.kind = Ctl::Check, .id = Camera::MB_USE_CAMERA, .setting = PluginSettingId::MB_USE_CAMERA, .label = L"Enable camera", .group = L"Motion blur",
     .tooltip = L"Enables camera motion blur. Geometry motion blur is needed too for a complete effect."},
    {.kind = Ctl::Check, .id = Camera::MB_USE_GEOMETRY, .setting = PluginSettingId::MB_USE_GEOMETRY, .label = L"Enable geometry", .beside = true,
     .tooltip = L"Enables geometry motion blur. Camera motion blur is needed too for a complete effect."},
    {.kind = Ctl::Spin, .id = Camera::MB_OFFSET, .setting = PluginSettingId::MB_OFFSET, .label = L"Frame offset:",
     .tooltip = L"Offset of the motion blur interval in frames: 0 is centred on the frame, -1 wholly before it, 1 wholly after it."},
    {.kind = Ctl::Spin, .id = Camera::MB_TM_SEGMENTS, .setting = PluginSettingId::MB_TM_SEGMENTS, .label = L"Transformation segments:",
     .tooltip = L"Quality of rigid (transformation) motion blur."},
    {.kind = Ctl::Spin, .id = Camera::MB_GEOMETRY_SEGMENTS, .setting = PluginSettingId::MB_GEOMETRY_SEGMENTS, .label = L"Geometry segments:",
     .tooltip = L"Quality of deforming motion blur."},
};

const ControlRow HD_CACHE_CONTROLS[] = {
    {.kind = Ctl::Spin, .id = HdCache::GI_HD_CACHE_PRECOMP_MULT, .setting = SettingId::GI_HD_CACHE_PRECOMP_MULT, .label = L"Precomp density:",
     .tooltip = L"Number of precomputation passes. More passes make the cache more complete"},
    {.kind = Ctl::Spin, .id = HdCache::GI_HD_CACHE_PT_SAMPLES, .setting = SettingId::GI_HD_CACHE_PT_SAMPLES, .label = L"Record quality:", .beside = true,
     .tooltip = L"Quality of each record. More samples remove flickering in animations"},
    {.kind = Ctl::Spin, .id = HdCache::GI_HD_CACHE_INTERPOLATION_COUNT, .setting = SettingId::GI_HD_CACHE_INTERPOLATION_COUNT, .label = L"Interp. count:",
     .tooltip = L"How many records are interpolated at one point"},
    {.kind = Ctl::Spin, .id = HdCache::GI_HD_CACHE_SMOOTHING, .setting = SettingId::GI_HD_CACHE_SMOOTHING, .label = L"Smoothing:", .beside = true,
     .tooltip = L"Blurring of the interpolation"},
    {.kind = Ctl::Spin, .id = HdCache::GI_HD_CACHE_MAX_RECORDS, .setting = SettingId::GI_HD_CACHE_MAX_RECORDS, .label = L"Max records [k]:",
     .scale = 1000.f,
     .tooltip = L"Limit of the number of records"},
    {.kind = Ctl::Check, .id = HdCache::GI_HD_CACHE_DO_PREVIZ, .setting = SettingId::GI_HD_CACHE_DO_PREVIZ, .label = L"Do previz", .beside = true,
     .tooltip = L"Shows the visualization of the cache during precomputation"},
    {.kind = Ctl::Spin, .id = HdCache::GI_HD_CACHE_DIR_SENSITIVITY, .setting = SettingId::GI_HD_CACHE_DIR_SENSITIVITY, .label = L"Direction:", .group = L"Interpolation accuracy",
     .tooltip = L"Defines sensitivity of the cache to different error factors (how much can the interpolated point differ from the cache record point when interpolating).\n- Direction: sensitivity to the direction of the records\n- Position: sensitivity to the distance of the records\n- Normal: sensitivity to the difference of the normals"},
    {.kind = Ctl::Spin, .id = HdCache::GI_HD_CACHE_POS_SENSITIVITY, .setting = SettingId::GI_HD_CACHE_POS_SENSITIVITY, .label = L"Position:", .beside = true,
     .tooltip = L"Defines sensitivity of the cache to different error factors (how much can the interpolated point differ from the cache record point when interpolating).\n- Direction: sensitivity to the direction of the records\n- Position: sensitivity to the distance of the records\n- Normal: sensitivity to the difference of the normals"},
    {.kind = Ctl::Spin, .id = HdCache::GI_HD_CACHE_NORMAL_SENSITIVITY, .setting = SettingId::GI_HD_CACHE_NORMAL_SENSITIVITY, .label = L"Normal:", .beside = true,
     .tooltip = L"Defines sensitivity of the cache to different error factors (how much can the interpolated point differ from the cache record point when interpolating).\n- Direction: sensitivity to the direction of the records\n- Position: sensitivity to the distance of the records\n- Normal: sensitivity to the difference of the normals"},
    {.kind = Ctl::Spin, .id = HdCache::GI_HD_CACHE_GLOSSY_THRESHOLD, .setting = SettingId::GI_HD_CACHE_GLOSSY_THRESHOLD, .label = L"Refl glossiness threshold:", .endGroup = true,
     .tooltip = L"Defines how much glossy surfaces will be still interpolated using HD cache"},
    {.kind = Ctl::Spin, .id = HdCache::GI_HD_CACHE_WRITE_PASSES, .setting = SettingId::GI_HD_CACHE_WRITE_PASSES, .label = L"Writable for # passes:",
     .tooltip = L"How many rendering passes after the precomputation may still add records to the cache. Normally 0"},
};

constexpr ListItem IRRADIANCE_CACHE_GI_IC_INTERPOLATION_SCHEMA_ITEMS[] = {{0, L"Ward et. al."}, {1, L"Tabellion&Lamorlette"}};
constexpr ListItem IRRADIANCE_CACHE_GI_IC_VIZUALIZATION_ITEMS[] = {{0, L"Off"}, {1, L"Dots"}, {2, L"Indirect lighting"}};
constexpr ListItem IRRADIANCE_CACHE_GI_IC_SEARCH_STRUCTURE_ITEMS[] = {{0, L"MultiRef Octree"}, {1, L"MultiRef kD-tree"}, {2, L"BVH"}};
const ControlRow IRRADIANCE_CACHE_CONTROLS[] = {
    {.kind = Ctl::List, .id = IrradianceCache::GI_IC_INTERPOLATION_SCHEMA, .setting = SettingId::GI_IC_INTERPOLATION_SCHEMA, .label = L"schema", .group = L"Interpolation",
     .items = IRRADIANCE_CACHE_GI_IC_INTERPOLATION_SCHEMA_ITEMS},
    {.kind = Ctl::Spin, .id = IrradianceCache::GI_IC_MAX_GEOM_ERROR, .setting = SettingId::GI_IC_MAX_GEOM_ERROR, .label = L"Max geometric error:", .beside = true},
    {.kind = Ctl::Spin, .id = IrradianceCache::GI_IC_SMOOTHING, .setting = SettingId::GI_IC_SMOOTHING, .label = L"Smoothing:"},
    {.kind = Ctl::Spin, .id = IrradianceCache::GI_IC_COLOR_THRESHOLD, .setting = SettingId::GI_IC_COLOR_THRESHOLD, .label = L"Color threshold:", .beside = true},
    {.kind = Ctl::Spin, .id = IrradianceCache::GI_IC_MIN_INTERP_SAMPLES, .setting = SettingId::GI_IC_MIN_INTERP_SAMPLES, .label = L"Min. interp. samples:"},
    {.kind = Ctl::Check, .id = IrradianceCache::GI_IC_USE_ROTATION_GRADIENT, .setting = SettingId::GI_IC_USE_ROTATION_GRADIENT, .label = L"Gradients: Rotation", .beside = true},
    {.kind = Ctl::Check, .id = IrradianceCache::GI_IC_USE_TRANSLATION_GRADIENT, .setting = SettingId::GI_IC_USE_TRANSLATION_GRADIENT, .label = L"Trans."},
    {.kind = Ctl::Check, .id = IrradianceCache::GI_IC_RELAXED_INTERPOLATION, .setting = SettingId::GI_IC_RELAXED_INTERPOLATION, .label = L"Relaxed interpolation", .beside = true},
    {.kind = Ctl::Spin, .id = IrradianceCache::GI_IC_PRECOMP_AMOUNT, .setting = SettingId::GI_IC_PRECOMP_AMOUNT, .label = L"Amount:", .group = L"Precomputation"},
    {.kind = Ctl::Check, .id = IrradianceCache::GI_IC_PATHTRACING_CORNERS, .setting = SettingId::GI_IC_PATHTRACING_CORNERS, .label = L"Use path tracing in corners", .beside = true},
    {.kind = Ctl::Check, .id = IrradianceCache::GI_IC_INCREMENTAL_BUILD, .setting = SettingId::GI_IC_INCREMENTAL_BUILD, .label = L"incremental build"},
    {.kind = Ctl::List, .id = IrradianceCache::GI_IC_VIZUALIZATION, .setting = SettingId::GI_IC_VIZUALIZATION, .label = L"Previz", .beside = true,
     .items = IRRADIANCE_CACHE_GI_IC_VIZUALIZATION_ITEMS},
    {.kind = Ctl::Spin, .id = IrradianceCache::GI_IC_HEMISPHERE_SUBDIV, .setting = SettingId::GI_IC_HEMISPHERE_SUBDIV, .label = L"hemispherical subdiv", .group = L"Records"},
    {.kind = Ctl::Spin, .id = IrradianceCache::GI_IC_RECORD_SPACING_MIN, .setting = SettingId::GI_IC_RECORD_SPACING_MIN, .label = L"validity (px)"},
    {.kind = Ctl::Spin, .id = IrradianceCache::GI_IC_RECORD_SPACING_MAX, .setting = SettingId::GI_IC_RECORD_SPACING_MAX, .label = L"-", .beside = true},
    {.kind = Ctl::List, .id = IrradianceCache::GI_IC_SEARCH_STRUCTURE, .setting = SettingId::GI_IC_SEARCH_STRUCTURE, .label = L"Search struct",
     .items = IRRADIANCE_CACHE_GI_IC_SEARCH_STRUCTURE_ITEMS},
    {.kind = Ctl::List, .id = IrradianceCache::PRESET_LIST, .label = L"Apply preset:", .beside = true},
};

constexpr ListItem MAIN_GI_PRIMARY_SOLVER_ITEMS[] = {{settingValue(GiSolverKind::None), L"None"}, {settingValue(GiSolverKind::PathTracing), L"Path Tracing"}, {settingValue(GiSolverKind::PhotonMap), L"Photon Mapping"}, {settingValue(GiSolverKind::HdCache), L"HD Cache"}, {settingValue(GiSolverKind::Vpl), L"VPLs"}, {settingValue(GiSolverKind::IrradianceCache), L"Irradiance Caching"}};
constexpr ListItem MAIN_GI_SECONDARY_SOLVER_ITEMS[] = {{settingValue(GiSolverKind::None), L"None"}, {settingValue(GiSolverKind::PathTracing), L"Path Tracing"}, {settingValue(GiSolverKind::HdCache), L"HD Cache"}, {settingValue(GiSolverKind::PhotonMap), L"Photon Mapping"}, {settingValue(GiSolverKind::Vpl), L"VPLs"}};
constexpr ListItem MAIN_RENDERER_ITEMS[] = {{settingValue(RendererKind::Progressive), L"Progressive"}, {settingValue(RendererKind::Vcm), L"Bidir/VCM"}, {settingValue(RendererKind::Bucket), L"Bucket"}, {settingValue(RendererKind::LightTracer), L"Light Tracer"}, {settingValue(RendererKind::Ppm), L"PPM"}, {settingValue(RendererKind::PathTracing), L"Simple Path Tracing"}, {settingValue(RendererKind::Vpl), L"VPL"}};
const ControlRow MAIN_CONTROLS[] = {
    {.kind = Ctl::List, .id = Main::RENDERER, .setting = SettingId::RENDERER, .label = L"Render engine:", .group = L"Basic configuration",
     .items = MAIN_RENDERER_ITEMS,
     .tooltip = L"Which render engine will be used. Currently, only the bucket and progressive engines are considered production ready, support all of the features, and perform optimally.\r\n\r\n- Progressive is the most efficient one and is therefore set as default.\r\n- Bidir/VCM is an experimental engine at this point, being a bit slower in general, but also being able to resolve complex light situations such as caustics faster than Progressive engine and in an ubiased manner."},
    {.kind = Ctl::Button, .id = Main::SHOW_VFB, .label = L"Show VFB", .beside = true,
     .tooltip = L"Display the last rendered framebuffer. There has to be at least one previous render done in the current 3dsmax session for the button to work."},
    {.kind = Ctl::Spin, .id = Main::PATHTRACING_SAMPLES, .setting = SettingId::PATHTRACING_SAMPLES, .label = L"GI/AA balance:", .group = L"Sampling balance",
     .tooltip = L"The amount of GI samples per each AntiAliasing sample. Lower values will increase sampling of AntiAliasing and therefore improve quality of fine geometry edges, Depth of Field, and Motion Blur. Higher values will increase sampling of Global Illumination, resulting in cleaner indirect lighting, glossy reflections, refractions and translucency. Setting this value under 2 or above 64 is not recommended."},
    {.kind = Ctl::Spin, .id = Main::LIGHTS_AREA_SAMPLES_MULT, .setting = SettingId::LIGHTS_AREA_SAMPLES_MULT, .label = L"Light samples multiplier:",
     .tooltip = L"The amount of direct lights samples per each GI sample. Increase this value in scenes where there is visible noise in the direct lighting. Default value of 2.0 works well in most cases."},
    {.kind = Ctl::Spin, .id = Main::MAX_PT_SAMPLE_INTENSITY, .setting = SettingId::MAX_PT_SAMPLE_INTENSITY, .label = L"Max sample intensity:", .group = L"Speed/Accuracy balance",
     .tooltip = L"The ratio between rendering performance and bias. Lowering it will result in clamping of the intensity of reflection and refraction caustics and therefore significantly reducing noise, at the expense of physical accuracy. Increasing this value will reduce amount of clamping but also increases amount of noise. Default value of 20 works well in most scenes. Setting this value to 0 enables special unbiased mode where no clamping will occur. This mode will however often introduce fireflies that may never converge when using Progressive or Bucket render engine."},
    {.kind = Ctl::Spin, .id = Main::RAYCASTER_MAX_DEPTH, .setting = SettingId::RAYCASTER_MAX_DEPTH, .label = L"Max ray depth:",
     .tooltip = L"The maximum possible number of light bounces. Lowering this value does not improve performance significantly, nor does increasing this value improve accuracy significantly, therefore keeping the default value is advised."},
    {.kind = Ctl::List, .id = Main::GI_PRIMARY_SOLVER, .setting = SettingId::GI_PRIMARY_SOLVER, .label = L"Primary solver:", .group = L"Global illumination",
     .items = MAIN_GI_PRIMARY_SOLVER_ITEMS,
     .tooltip = L"Which Global Illumination solver will be used for primary (first) light bounce.\r\n\r\n- None disables GI, leaving only direct lighting.\r\n- Path Tracing is an accurate brute force solution"},
    {.kind = Ctl::List, .id = Main::GI_SECONDARY_SOLVER, .setting = SettingId::GI_SECONDARY_SOLVER, .label = L"Secondary solver:",
     .items = MAIN_GI_SECONDARY_SOLVER_ITEMS,
     .tooltip = L"Which Global Illumination solver will be used for secondary (second, third, ...) light bounces.\r\n\r\n- None disables secondary GI, leaving only one bounce of GI.\r\n- Path tracing is an accurate brute force solution that is less efficient in scenarios with lots of indirect bouncing (e.g. interior scenes), or generally scenes with complicated paths between lights and the rendered surfaces. Therefore it is suggested to use this solver mostly in exterior situations.\r\n- HD Cache is a fast, interpolated, slightly less accurate solution, that works best in scenes with lot of light bouncing. Therefore it works best in interior scenes. HDcache may be inefficient in scenes with complicated geometry and non-complex lighting, such as grass fields, exterior nature, ... Beware that the current implementation of HDcache is prone to animation flickering in some scenarios."},
    {.kind = Ctl::Edit, .id = Main::GI_FILE_EDIT, .label = L"Secondary GI filename", .unlabelled = true,
     .tooltip = L"The output path where to save/load the cached secondary GI solution on hard drive."},
    {.kind = Ctl::Button, .id = Main::GI_FILE_BUTTON, .label = L"[...]", .beside = true},
    {.kind = Ctl::Check, .id = Main::GI_SAVE_SECONDARY, .setting = SettingId::GI_SAVE_SECONDARY, .label = L"Save sec. GI",
     .tooltip = L"When checked, secondary GI solution will be saved to the specified file on the hard drive."},
    {.kind = Ctl::Check, .id = Main::GI_LOAD_SECONDARY, .setting = SettingId::GI_LOAD_SECONDARY, .label = L"Load sec. GI", .beside = true,
     .tooltip = L"When checked, secondary GI solution will be loaded from the specified file on the hard drive."},
    {.kind = Ctl::Check, .id = Main::LIGHTS_RENDER_HIDDEN, .setting = PluginSettingId::LIGHTS_RENDER_HIDDEN, .label = L"Render hidden lights", .group = L"Render overrides",
     .tooltip = L"When checked, even hidden lights in the scene will be rendered."},
    {.kind = Ctl::Check, .id = Main::ALPHA_ALWAYS_SOLID, .setting = PluginSettingId::ALPHA_ALWAYS_SOLID, .label = L"All objects have solid alpha", .beside = true,
     .tooltip = L"When enabled, this option forces alpha channel of all materials to be completely solid (white), regardless of the material properties. When disabled, some material features, such as refraction, will cause show as gray in the Alpha channel."},
    {.kind = Ctl::Check, .id = Main::MTL_OVERRIDE_ENABLED, .setting = PluginSettingId::MTL_OVERRIDE_ENABLED, .label = L"Mtl. override:",
     .tooltip = L"When checked, all scene materials will be overriden with a single specified material."},
    {.kind = Ctl::MapButton, .id = Main::OVERRIDE_MTL, .setting = PluginSettingId::OVERRIDE_MTL, .label = L"Mtl. override material", .beside = true, .unlabelled = true,
     .tooltip = L"Put the material to be used as override here."},
    {.kind = Ctl::Button, .id = Main::EXCLUDE_LIST, .label = L"Exclude/Include...", .beside = true,
     .tooltip = L"Exclude/Include list of scene objects for the material override function."},
    {.kind = Ctl::Button, .id = Main::ADD_SELECTED, .label = L"+", .beside = true,
     .tooltip = L"Add selected objects to the Exclude/Include list"},
    {.kind = Ctl::Check, .id = Main::CUSTOM_MAT_ED, .setting = PluginSettingId::CUSTOM_MAT_ED, .label = L"Custom previews", .group = L"Material editor",
     .tooltip = L"When checked, previews in the material editor will use Nuvela's own material editor preview scene. When unchecked, the native 3ds Max's one will be used."},
    {.kind = Ctl::Spin, .id = Main::MAT_EDITOR_QUALITY, .setting = PluginSettingId::MAT_EDITOR_QUALITY, .label = L"Preview quality:", .beside = true,
     .tooltip = L"Quality (amount of noise) of the material editor previews."},
    {.kind = Ctl::Radio, .id = Main::SCREEN_SIZE, .label = L"Screen size (px):", .group = L"Displacement",
     .tooltip = L"When selected, displacement tessellation will be performed adaptively in the screen space. This is usually a lot more efficient. Quality value sets the number of pixels each tesselated triangle spans in the image. Lower values will improve displacement quality at expense of memory usage and preprocessing time."},
    {.kind = Ctl::Spin, .id = Main::DISPLACE_MAX_PROJECT_SIZE, .setting = SettingId::DISPLACE_MAX_PROJECT_SIZE, .label = L"Screen size (px):", .beside = true, .unlabelled = true},
    {.kind = Ctl::Radio, .id = Main::WORLD_SIZE, .label = L"World size (units):",
     .tooltip = L"When selected, displacement tessellation will be performed absolutely in the world space. This method is usually inefficient except for special cases (to prevent popping artifacts in animations). Quality value sets the size of each tesselated triangles in the world units. Lower values will improve displacement quality, at the expense of memory usage and render preprocessing time. Beware that setting this value too low and using this method on large objects may consume all the available memory and result in a crash."},
    {.kind = Ctl::Spin, .id = Main::DISPLACE_MAX_WORLD_SIZE, .setting = SettingId::DISPLACE_MAX_WORLD_SIZE, .label = L"World size (units):", .beside = true, .unlabelled = true,
     .worldUnits = true},
    {.kind = Ctl::Spin, .id = Main::DISPLACE_MAX_SUBDIV, .setting = SettingId::DISPLACE_MAX_SUBDIV, .label = L"Max subdiv per poly:",
     .tooltip = L"The maximum amount of displacement subdivisions performed on a single polygon, You can use this to limit unnecessarily dense displacement subdivision in some areas and therefore save some time and memory."},
};

const ControlRow PHOTON_MAP_CONTROLS[] = {
    {.kind = Ctl::Spin, .id = PhotonMap::GI_PHOTONS_EMITTED, .setting = SettingId::GI_PHOTONS_EMITTED, .label = L"Emitted photons (k)",
     .scale = 1000.f},
    {.kind = Ctl::Spin, .id = PhotonMap::GI_PHOTONS_LOOKUP_COUNT, .setting = SettingId::GI_PHOTONS_LOOKUP_COUNT, .label = L"lookup count", .beside = true},
    {.kind = Ctl::Check, .id = PhotonMap::GI_PHOTONS_STORE_DIRECT, .setting = SettingId::GI_PHOTONS_STORE_DIRECT, .label = L"Store direct lighting"},
    {.kind = Ctl::Spin, .id = PhotonMap::GI_PHOTONS_DEPTH, .setting = SettingId::GI_PHOTONS_DEPTH, .label = L"Max depth", .beside = true},
};

const ControlRow POSTPROCESS_CONTROLS[] = {
    {.kind = Ctl::Check, .id = Postprocess::CAMERA_EXPOSURE, .setting = PluginSettingId::CAMERA_EXPOSURE, .label = L"Use photographic exposure", .group = L"Color mapping",
     .tooltip = L"When enabled, photographic exposure parameters in Global camera settings/NuvelaCameraMod will be used to control exposure. When disabled, Exposure (EV) is used instead, which is useful to change the exposure without changing motion blur and depth of field."},
    {.kind = Ctl::Spin, .id = Postprocess::COLOR_MAPPING_EXPONENT, .setting = SettingId::COLOR_MAPPING_EXPONENT, .label = L"Exposure (EV):",
     .tooltip = L"Used only when photohraphic exposure is turned off. Positive values increase exposure, negative values decrease it. Can be interactively changed during/after rendering."},
    {.kind = Ctl::Spin, .id = Postprocess::COLOR_MAPPING_WHITE_MULTIPLIER, .setting = SettingId::COLOR_MAPPING_WHITE_MULTIPLIER, .label = L"Highlight compression:", .beside = true,
     .tooltip = L"Compresses the highlights. 1.0 keeps the output linear, which is needed when composing render elements."},
    {.kind = Ctl::Spin, .id = Postprocess::COLOR_MAPPING_SCENE_TEMPERATURE, .setting = SettingId::COLOR_MAPPING_SCENE_TEMPERATURE, .label = L"White balance [K]:",
     .tooltip = L"Sets the white balance point using Kelvin temperature scale. Often used in photography."},
    {.kind = Ctl::Spin, .id = Postprocess::COLOR_MAPPING_CONTRAST, .setting = SettingId::COLOR_MAPPING_CONTRAST, .label = L"Contrast:", .beside = true},
    {.kind = Ctl::Spin, .id = Postprocess::COLOR_MAPPING_R_BALANCE, .setting = SettingId::COLOR_MAPPING_R_BALANCE, .label = L"Color channels output: R", .heading = L"Color channels output:",
     .labelText = L"R",
     .tooltip = L"Multiplies value of R, G or B channels. Can be used to tweak color balance of the output image."},
    {.kind = Ctl::Spin, .id = Postprocess::COLOR_MAPPING_G_BALANCE, .setting = SettingId::COLOR_MAPPING_G_BALANCE, .label = L"G", .beside = true,
     .labelText = L"G",
     .tooltip = L"Multiplies value of R, G or B channels. Can be used to tweak color balance of the output image."},
    {.kind = Ctl::Spin, .id = Postprocess::COLOR_MAPPING_B_BALANCE, .setting = SettingId::COLOR_MAPPING_B_BALANCE, .label = L"B", .beside = true,
     .labelText = L"B",
     .tooltip = L"Multiplies value of R, G or B channels. Can be used to tweak color balance of the output image."},
};

const ControlRow BUCKET_CONTROLS[] = {
    {.kind = Ctl::Check, .id = Bucket::VFB_SHOW_BUCKET_ORDER, .setting = SettingId::VFB_SHOW_BUCKET_ORDER, .label = L"Show bucket order",
     .tooltip = L"Currently not working"},
    {.kind = Ctl::Spin, .id = Bucket::BUCKETS_INITIAL_SAMPLES, .setting = SettingId::BUCKETS_INITIAL_SAMPLES, .label = L"Initial samples", .beside = true,
     .tooltip = L"How many samples per pixel are rendered in the initial pass, before the adaptive rendering starts"},
    {.kind = Ctl::Spin, .id = Bucket::BUCKETS_ADAPTIVE_STEPS, .setting = SettingId::BUCKETS_ADAPTIVE_STEPS, .label = L"Passes:",
     .tooltip = L"How many adaptive passes will be rendered"},
    {.kind = Ctl::Spin, .id = Bucket::BUCKETS_ADAPTIVE_THRESHOLD, .setting = SettingId::BUCKETS_ADAPTIVE_THRESHOLD, .label = L"adaptive thresh.", .beside = true,
     .tooltip = L"Sensitivity of the adaptivity. Lower values render longer and give cleaner images"},
    {.kind = Ctl::List, .id = Bucket::AA_SAMPLER, .label = L"AA sampler",
     .dimmed = true},
};

const ControlRow ENVIRONMENT_CONTROLS[] = {
    {.kind = Ctl::Radio, .id = Environment::USE_MAX, .label = L"Use 3ds max settings (Environment tab)", .group = L"Scene environment",
     .tooltip = L"When selected, Nuvela will use the color/map set up in the 3ds Max's Environment and Effects window as the environment."},
    {.kind = Ctl::Radio, .id = Environment::USE_OWN, .label = L"Use Nuvela:",
     .tooltip = L"When selected, Nuvela will use it's own environment color/map slot next to this radio button."},
    {.kind = Ctl::Swatch, .id = Environment::COLOR_BACKGROUND, .setting = PluginSettingId::COLOR_BACKGROUND, .label = L"Environment color", .beside = true, .unlabelled = true},
    {.kind = Ctl::MapButton, .id = Environment::BG_TEXMAP, .setting = PluginSettingId::BG_TEXMAP, .label = L"Environment map", .beside = true, .unlabelled = true},
    {.kind = Ctl::Check, .id = Environment::USE_MAIN_BG_TEXMAP, .setting = PluginSettingId::USE_MAIN_BG_TEXMAP, .label = L"Use main map", .beside = true},
    {.kind = Ctl::Check, .id = Environment::BG_OVER_USE_DIRECT, .setting = PluginSettingId::BG_OVER_USE_DIRECT, .label = L"Direct visibility override:", .group = L"Environment overrides",
     .tooltip = L"When checked, the color/map next to this checkbox will be used as an override for environment map visible directly from camera."},
    {.kind = Ctl::Swatch, .id = Environment::BG_OVER_DIRECT, .setting = PluginSettingId::BG_OVER_DIRECT, .label = L"Directly visible enviro override", .unlabelled = true},
    {.kind = Ctl::MapButton, .id = Environment::BG_OVERRIDE_DIRECT_TEXMAP, .setting = PluginSettingId::BG_OVERRIDE_DIRECT_TEXMAP, .label = L"Direct override map", .beside = true, .unlabelled = true},
    {.kind = Ctl::Check, .id = Environment::USE_DIRECT_BG_TEXMAP, .setting = PluginSettingId::USE_DIRECT_BG_TEXMAP, .label = L"Use direct map", .beside = true},
    {.kind = Ctl::Check, .id = Environment::BG_OVER_USE_REFLECT, .setting = PluginSettingId::BG_OVER_USE_REFLECT, .label = L"Reflections override:",
     .tooltip = L"When checked, the color/map next to this checkbox will be used as an override for environment map visible in reflections."},
    {.kind = Ctl::Swatch, .id = Environment::BG_OVER_REFLECT, .setting = PluginSettingId::BG_OVER_REFLECT, .label = L"Reflect enviro override", .unlabelled = true},
    {.kind = Ctl::MapButton, .id = Environment::BG_OVERRIDE_REFLECT_TEXMAP, .setting = PluginSettingId::BG_OVERRIDE_REFLECT_TEXMAP, .label = L"Reflection override map", .beside = true, .unlabelled = true},
    {.kind = Ctl::Check, .id = Environment::USE_REFLECT_BG_TEXMAP, .setting = PluginSettingId::USE_REFLECT_BG_TEXMAP, .label = L"Use reflection map", .beside = true},
    {.kind = Ctl::Check, .id = Environment::BG_OVER_USE_REFRACT, .setting = PluginSettingId::BG_OVER_USE_REFRACT, .label = L"Refractions override:",
     .tooltip = L"When checked, the color/map next to this checkbox  will be used as an override for environment map visible in refractions."},
    {.kind = Ctl::Swatch, .id = Environment::BG_OVER_REFRACT, .setting = PluginSettingId::BG_OVER_REFRACT, .label = L"Refract enviro override", .unlabelled = true},
    {.kind = Ctl::MapButton, .id = Environment::BG_OVERRIDE_REFRACT_TEXMAP, .setting = PluginSettingId::BG_OVERRIDE_REFRACT_TEXMAP, .label = L"Refraction override map", .beside = true, .unlabelled = true},
    {.kind = Ctl::Check, .id = Environment::USE_REFRACT_BG_TEXMAP, .setting = PluginSettingId::USE_REFRACT_BG_TEXMAP, .label = L"Use refraction map", .beside = true},
    {.kind = Ctl::Check, .id = Environment::USE_GLOBAL_MEDIUM, .setting = PluginSettingId::USE_GLOBAL_MEDIUM, .label = L"Global volume material:", .endGroup = true,
     .tooltip = L"When checked, material placed next to this checkbox will be used as the global volume medium for the scene instead of air. Useful for simulating fog/aerial perspective."},
    {.kind = Ctl::MapButton, .id = Environment::GLOBAL_MEDIUM, .setting = PluginSettingId::GLOBAL_MEDIUM, .label = L"Global medium", .beside = true, .unlabelled = true},
};

const ControlRow PPM_CONTROLS[] = {
    {.kind = Ctl::Spin, .id = Ppm::PPM_PHOTONS_PER_ITER, .setting = SettingId::PPM_PHOTONS_PER_ITER, .label = L"Photons/iteration [k]:",
     .scale = 1000.f},
    {.kind = Ctl::Spin, .id = Ppm::PPM_SAMPLES_PER_ITER, .setting = SettingId::PPM_SAMPLES_PER_ITER, .label = L"PT samples/iteration:"},
    {.kind = Ctl::Spin, .id = Ppm::PPM_ALPHA, .setting = SettingId::PPM_ALPHA, .label = L"Alpha (radius reduction):"},
    {.kind = Ctl::Spin, .id = Ppm::PPM_INITIAL_RADIUS, .setting = SettingId::PPM_INITIAL_RADIUS, .label = L"Initial lookup radius [px]:"},
};

constexpr ListItem VCM_VCM_MODE_ITEMS[] = {{settingValue(VcmMode::PtMis), L"[PT+MIS] Path tracing + Next event est."}, {settingValue(VcmMode::LightTracing), L"[LT] Light tracing"}, {settingValue(VcmMode::Ppm), L"[PPM] Progressive Photon mapping"}, {settingValue(VcmMode::Bdpm), L"[BDPM] Bidirectional PPM"}, {settingValue(VcmMode::Bdpt), L"[BDPT] Bidirectional Path tracing"}, {settingValue(VcmMode::Vcm), L"[VCM] Vertex connection and merging"}};
const ControlRow VCM_CONTROLS[] = {
    {.kind = Ctl::Check, .id = Vcm::BIDIR_DO_MIS, .setting = SettingId::BIDIR_DO_MIS, .label = L"Use MIS",
     .tooltip = L"Enables Multiple Importance Sampling in this engine. Have to be turned on to get any usable results."},
    {.kind = Ctl::List, .id = Vcm::VCM_MODE, .setting = SettingId::VCM_MODE, .label = L"Mode:", .beside = true,
     .items = VCM_VCM_MODE_ITEMS,
     .tooltip = L"Which algorithm to use in this engine. Only 2 practical choices are [BDPT] and [VCM]."},
    {.kind = Ctl::Spin, .id = Vcm::GI_PHOTONS_EMITTED, .setting = SettingId::GI_PHOTONS_EMITTED, .label = L"Paths (photons) per iteration (k):",
     .scale = 1000.f,
     .tooltip = L"How many photons are traced in each iteration. More photons help the VCM mode and cost memory"},
    {.kind = Ctl::Spin, .id = Vcm::PPM_INITIAL_RADIUS, .setting = SettingId::PPM_INITIAL_RADIUS, .label = L"Initial lookup radius [px]:", .group = L"Modes with photon mapping:",
     .tooltip = L"Initial photon lookup radius. Larger radii give splotches (bias) and remove fireflies (variance)"},
    {.kind = Ctl::Spin, .id = Vcm::PPM_ALPHA, .setting = SettingId::PPM_ALPHA, .label = L"Alpha (radius reduction):",
     .tooltip = L"How fast the lookup radii shrink in later iterations"},
};

constexpr ListItem VFB_VFB_TYPE_ITEMS[] = {{0, L"None"}, {1, L"Native 3dsmax VFB"}, {2, L"Nuvela VFB"}};
constexpr ListItem VFB_IMAGE_FILTER_ITEMS[] = {{0, L"None"}, {1, L"Box"}, {3, L"Tent"}, {2, L"Gaussian"}};
const ControlRow VFB_CONTROLS[] = {
    {.kind = Ctl::List, .id = Vfb::VFB_TYPE, .setting = SettingId::VFB_TYPE, .label = L"Type:", .group = L"VFB Settings",
     .items = VFB_VFB_TYPE_ITEMS,
     .tooltip = L"Sets the Frame buffer type used for rendering.\r\n\r\n- Nuvela VFB: Nuvela's own customized framebuffer with extra "
                 L"functionality (recommended)\r\n- Native 3dsmax VFB: Use the default \"scanline\" VFB\r\n- None: Do not display any "
                 L"VFB (the image still gets saved if configured to)"},
    {.kind = Ctl::Spin, .id = Vfb::BUFFER_UPDATE_INTERVAL, .setting = SettingId::BUFFER_UPDATE_INTERVAL, .label = L"Update interval [ms]:",
     .tooltip = L"Refresh interval of the frame buffer window in milliseconds."},
    {.kind = Ctl::List, .id = Vfb::IMAGE_FILTER, .setting = SettingId::IMAGE_FILTER, .label = L"Image filter type:", .group = L"Image filter",
     .labelText = L"Type:", .items = VFB_IMAGE_FILTER_ITEMS,
     .tooltip = L"Filters reduce noise and moire by slight blurring. \"None\" disables filtering, \"Tent\" is the default."},
    {.kind = Ctl::Spin, .id = Vfb::IMAGEFILTER_WIDTH, .setting = SettingId::IMAGEFILTER_WIDTH, .label = L"Width [px]", .beside = true,
     .tooltip = L"Filter radius in pixels. 1.5 works in most cases."},
    {.kind = Ctl::Spin, .id = Vfb::IMAGEFILTER_BLURRING, .setting = SettingId::IMAGEFILTER_BLURRING, .label = L"Blurring",
     .tooltip = L"Alters the blurring curve of the gaussian filter for finer control. Other filters do not use it."},
    {.kind = Ctl::Spin, .id = Vfb::FB_INTERNAL_RESOLUTION_MULT, .setting = SettingId::FB_INTERNAL_RESOLUTION_MULT, .label = L"Internal res.:", .beside = true,
     .tooltip = L"Internal resolution factor that removes aliasing of very bright edges. 2 by default."},
    {.kind = Ctl::Check, .id = Vfb::VFB_AUTOSAVE_ENABLE, .setting = PluginSettingId::VFB_AUTOSAVE_ENABLE, .label = L"Enable autosave", .group = L"Output autosave",
     .tooltip = L"When checked, automatic saving of rendering output is enabled. Useful for tests and comparisons."},
    {.kind = Ctl::Spin, .id = Vfb::VFB_AUTOSAVE_INTERVAL, .setting = PluginSettingId::VFB_AUTOSAVE_INTERVAL, .label = L"Autosave interval (s):", .beside = true,
     .tooltip = L"The interval in which the render output is autosaved during rendering. The value is in seconds."},
    {.kind = Ctl::Edit, .id = Vfb::AUTOSAVE_FILE, .label = L"During render:", .heading = L"Filename:",
     .tooltip = L"The output path for autosaving of render output to the hard drive during rendering."},
    {.kind = Ctl::Spin, .id = Vfb::VFB_AUTOSAVE_COUNT, .setting = PluginSettingId::VFB_AUTOSAVE_COUNT, .label = L"# kept:", .beside = true, .labelText = L"# kept:",
     .tooltip = L"How many recent saved files are stored on the hardrive before they start to get overriden by more recent ones."},
    {.kind = Ctl::Edit, .id = Vfb::FINISHED_FILE, .label = L"On render end:",
     .tooltip = L"The output path for autosaving of render output to the hard drive when rendering ends."},
    {.kind = Ctl::Spin, .id = Vfb::VFB_AUTOSAVE_FINISHED_COUNT, .setting = PluginSettingId::VFB_AUTOSAVE_FINISHED_COUNT, .label = L"# kept (end):", .beside = true, .labelText = L"# kept:",
     .tooltip = L"How many recent saved files are stored on the hardrive before they start to get overriden by more recent ones."},
    {.kind = Ctl::Check, .id = Vfb::RENDERSTAMP_USE, .setting = SettingId::RENDERSTAMP_USE, .label = L"Render stamp", .group = L"Render stamp",
     .tooltip = L"When enabled, a text with render informations will be added to the bottom right corner of the rendered output."},
    {.kind = Ctl::Edit, .id = Vfb::STAMP, .label = L"Stamp text", .unlabelled = true,
     .tooltip = L"What should be displayed in render stamp. Click the \"?\" button to see the list of all available variables."},
    {.kind = Ctl::Button, .id = Vfb::STAMP_RESET, .label = L"R", .beside = true,
     .tooltip = L"Resets the content of the render stamp text field to its defaults."},
    {.kind = Ctl::Button, .id = Vfb::STAMP_HELP, .label = L"?", .beside = true},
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
    {.kind = Ctl::List, .id = Devel::ACCELERATION_STRUCTURE, .setting = SettingId::ACCELERATION_STRUCTURE, .label = L"Acc. structure:", .group = L"Ray tracing core",
     .items = DEVEL_ACCELERATION_STRUCTURE_ITEMS},
    {.kind = Ctl::List, .id = Devel::EMBREE_TRIANGLES, .setting = SettingId::EMBREE_TRIANGLES, .label = L"Embree tris:",
     .items = DEVEL_EMBREE_TRIANGLES_ITEMS},
    {.kind = Ctl::Spin, .id = Devel::INSTANCE_MIN_SIZE, .setting = SettingId::INSTANCE_MIN_SIZE, .label = L"Min. instance saving:"},
    {.kind = Ctl::Swatch, .id = Devel::COLOR_EXIT, .setting = SettingId::COLOR_EXIT, .label = L"Exit color",
     .labelText = L"Exit color:"},
    {.kind = Ctl::Spin, .id = Devel::SYSTEM_MAX_NORMAL_DEV, .setting = SettingId::SYSTEM_MAX_NORMAL_DEV, .label = L"Max normal difference:"},
    {.kind = Ctl::Spin, .id = Devel::SHADOW_BIAS, .setting = SettingId::SHADOW_BIAS, .label = L"Intersection eps  (10^x):"},
    {.kind = Ctl::Spin, .id = Devel::ENVIRO_DISTANCE, .setting = SettingId::ENVIRO_DISTANCE, .label = L"Enviro distance:",
     .worldUnits = true},
    {.kind = Ctl::Spin, .id = Devel::NUM_THREADS, .setting = SettingId::NUM_THREADS, .label = L"# of threads (0 = unlim.):", .group = L"Basic configuration"},
    {.kind = Ctl::Check, .id = Devel::LOW_THREAD_PRIORITY, .setting = SettingId::LOW_THREAD_PRIORITY, .label = L"Low thread priority"},
    {.kind = Ctl::Check, .id = Devel::DO_AA, .setting = SettingId::DO_AA, .label = L"Do Antialiasing", .beside = true},
    {.kind = Ctl::Check, .id = Devel::LOCK_GUI, .setting = PluginSettingId::LOCK_GUI, .label = L"Lock 3dsmax during render"},
    {.kind = Ctl::Spin, .id = Devel::RANDOM_SEED, .setting = SettingId::RANDOM_SEED, .label = L"Random seed:"},
    {.kind = Ctl::List, .id = Devel::RANDOM_SAMPLER, .setting = SettingId::RANDOM_SAMPLER, .label = L"Random sampler:",
     .items = DEVEL_RANDOM_SAMPLER_ITEMS},
    {.kind = Ctl::List, .id = Devel::TEXTURES_FILTER, .setting = PluginSettingId::TEXTURES_FILTER, .label = L"Texmap filtering:",
     .items = DEVEL_TEXTURES_FILTER_ITEMS},
    {.kind = Ctl::List, .id = Devel::LIGHTS_SOLVER, .setting = SettingId::LIGHTS_SOLVER, .label = L"Solver:", .group = L"Lights",
     .items = DEVEL_LIGHTS_SOLVER_ITEMS},
    {.kind = Ctl::List, .id = Devel::GI_PATHTRACING_DIRECT_MODE, .setting = SettingId::GI_PATHTRACING_DIRECT_MODE, .label = L"Sampling mode:",
     .items = DEVEL_GI_PATHTRACING_DIRECT_MODE_ITEMS},
    {.kind = Ctl::List, .id = Devel::LIGHTS_AREA_METHOD, .setting = SettingId::LIGHTS_AREA_METHOD, .label = L"Triangle sampling:",
     .items = DEVEL_LIGHTS_AREA_METHOD_ITEMS},
    {.kind = Ctl::List, .id = Devel::ENVIRO_SOLVER, .setting = SettingId::ENVIRO_SOLVER, .label = L"Enviro sampling:",
     .items = DEVEL_ENVIRO_SOLVER_ITEMS},
    {.kind = Ctl::Spin, .id = Devel::SUBDIV_ENVIRO_THRESHOLD, .setting = SettingId::SUBDIV_ENVIRO_THRESHOLD, .label = L"Subdiv threshold:"},
    {.kind = Ctl::Spin, .id = Devel::LIGHT_SOLVER_LOCAL_FRAC, .setting = SettingId::LIGHT_SOLVER_LOCAL_FRAC, .label = L"CombSolver local frac:"},
    {.kind = Ctl::Spin, .id = Devel::LIGHT_SOLVER_GLOBAL_FRAC, .setting = SettingId::LIGHT_SOLVER_GLOBAL_FRAC, .label = L"CombSolver global frac:"},
    {.kind = Ctl::Spin, .id = Devel::PORTALS_SAMPLE_AMOUNT, .setting = SettingId::PORTALS_SAMPLE_AMOUNT, .label = L"Portal fraction:"},
    {.kind = Ctl::Spin, .id = Devel::LIGHTS_TEXTURED_RESOLUTION, .setting = SettingId::LIGHTS_TEXTURED_RESOLUTION, .label = L"Texture resolution:"},
    {.kind = Ctl::List, .id = Devel::COLOR_MAPPING_WORKING_SPACE, .setting = SettingId::COLOR_MAPPING_WORKING_SPACE, .label = L"CAT color space:", .group = L"Color mapping",
     .items = DEVEL_COLOR_MAPPING_WORKING_SPACE_ITEMS},
    {.kind = Ctl::Spin, .id = Devel::COLOR_MAPPING_GAMMA, .setting = SettingId::COLOR_MAPPING_GAMMA, .label = L"Gamma:"},
    {.kind = Ctl::Spin, .id = Devel::PROGRESSIVE_RECALCULATE_EVERY, .setting = SettingId::PROGRESSIVE_RECALCULATE_EVERY, .label = L"Recalculate every:", .group = L"Progressive renderer adaptivity"},
    {.kind = Ctl::Spin, .id = Devel::PROGRESSIVE_ADAPTIVITY, .setting = SettingId::PROGRESSIVE_ADAPTIVITY, .label = L"Adaptivity amount:"},
    {.kind = Ctl::Spin, .id = Devel::BUCKETS_ADAPTIVE_THRESHOLD, .setting = SettingId::BUCKETS_ADAPTIVE_THRESHOLD, .label = L"Adaptive threshold:"},
};

const ControlRow VPL_CONTROLS[] = {
    {.kind = Ctl::Spin, .id = Vpl::GI_VPL_EMITTED_COUNT, .setting = SettingId::GI_VPL_EMITTED_COUNT, .label = L"Emitted count [k]",
     .scale = 1000.f},
    {.kind = Ctl::Spin, .id = Vpl::GI_VPL_USED_COUNT, .setting = SettingId::GI_VPL_USED_COUNT, .label = L"Used count:", .beside = true},
    {.kind = Ctl::Spin, .id = Vpl::GI_VPL_CLAMPING, .setting = SettingId::GI_VPL_CLAMPING, .label = L"Max intensity (clamping):"},
};

const ControlRow PROGRESSIVE_VPL_CONTROLS[] = {
    {.kind = Ctl::Spin, .id = ProgressiveVpl::GI_VPL_PROGRESSIVE_BATCH, .setting = SettingId::GI_VPL_PROGRESSIVE_BATCH, .label = L"VPLs per batch:"},
    {.kind = Ctl::Spin, .id = ProgressiveVpl::GI_VPL_CLAMPING, .setting = SettingId::GI_VPL_CLAMPING, .label = L"Max intensity (clamping):"},
};

const ControlRow DR_CONTROLS[] = {
    {.kind = Ctl::Check, .id = Dr::DR_ENABLE, .setting = PluginSettingId::DR_ENABLE, .label = L"Enable"},
    {.kind = Ctl::Check, .id = Dr::DR_AUTO_DISCOVERY, .setting = PluginSettingId::DR_AUTO_DISCOVERY, .label = L"Search LAN during render", .beside = true,
     .tooltip = L"When checked, Nuvela searches the network for machines running the render node program during the render and adds them, so that nodes started late or restarted join or rejoin the render."},
    {.kind = Ctl::Spin, .id = Dr::DR_SYNCH_INTERVAL, .setting = PluginSettingId::DR_SYNCH_INTERVAL, .label = L"Synchronization interval [s]:",
     .tooltip = L"The interval in which the nodes send rendered data to the master. Lower values are faster and cost network traffic."},
    {.kind = Ctl::Spin, .id = Dr::DR_MAX_DUMP_PIXELS, .setting = SettingId::DR_MAX_DUMP_PIXELS, .label = L"Max pixels to transfer at once:",
     .tooltip = L"The size of packets into which data from slave machines will be split. Lower values decrease network traffic and memory usage."},
    {.kind = Ctl::Button, .id = Dr::SEARCH, .label = L"Search LAN",
     .tooltip = L"Search the network and list all machines available for distributed rendering."},
    {.kind = Ctl::ListBox, .id = Dr::NODE_LIST, .label = L"Slave machines:", .heading = L"Slave machines:", .unlabelled = true},
    {.kind = Ctl::Edit, .id = Dr::ADDRESS, .label = L"Address", .unlabelled = true},
    {.kind = Ctl::Button, .id = Dr::ADD, .label = L"+", .beside = true},
    {.kind = Ctl::Button, .id = Dr::REMOVE, .label = L"-", .beside = true},
};

const ControlRow PROGRESSIVE_CONTROLS[] = {
    {.kind = Ctl::Spin, .id = Progressive::HOURS, .label = L"Time limit: h", .labelText = L"Time limit:", .after = L"h",
     .tooltip = L"The time limit after which the rendering will stop. The format is HOURS:MINUTES:SECONDS"},
    {.kind = Ctl::Spin, .id = Progressive::MINUTES, .label = L"m", .beside = true, .unlabelled = true, .after = L"m",
     .tooltip = L"The time limit after which the rendering will stop. The format is HOURS:MINUTES:SECONDS"},
    {.kind = Ctl::Spin, .id = Progressive::SECONDS, .label = L"s", .beside = true, .unlabelled = true, .after = L"s",
     .tooltip = L"The time limit after which the rendering will stop. The format is HOURS:MINUTES:SECONDS"},
    {.kind = Ctl::Spin, .id = Progressive::PROGRESSIVE_MAX_PASSES, .setting = SettingId::PROGRESSIVE_MAX_PASSES, .label = L"Pass limit: passes", .labelText = L"Pass limit:", .after = L"passes",
     .tooltip = L"The number of passes after which the rendering will stop"},
};

const ControlRow INTERACTIVE_CONTROLS[] = {
    {.kind = Ctl::Button, .id = Interactive::RE_RENDER, .label = L"Re-render"},
};

const ControlRow ACTIONS_CONTROLS[] = {
    {.kind = Ctl::Button, .id = Actions::DUMP_VFB, .label = L"Dump VFB...", .group = L"Suspend/Resume rendering",
     .tooltip = L"Saves the current render output to the hard drive with additional data, so that the rendering can be later resumed."},
    {.kind = Ctl::Button, .id = Actions::RESUME_FROM_DUMP, .label = L"Resume from dump...", .beside = true,
     .tooltip = L"Resumes rendering from a file previously saved with the \"Dump VFB\" function."},
    {.kind = Ctl::Button, .id = Actions::RESUME_LAST, .label = L"Resume last", .beside = true,
     .tooltip = L"Resumes the last rendering in this session."},
    {.kind = Ctl::Button, .id = Actions::EXPORT_SCENE, .label = L"Export scene", .endGroup = true},
    {.kind = Ctl::Button, .id = Actions::RENDER_ELEMENTS, .label = L"Render only elements", .beside = true,
     .tooltip = L"Renders only render elements which are not dependent on the beauty pass. This process is almost instant."},
    {.kind = Ctl::Button, .id = Actions::RENDER_ELEMENTS_NO_AA, .label = L"Render only elements (without AA)",
     .tooltip = L"Renders only render elements which are not dependent on the beauty pass without antialiasing. Useful for example to output Z depth pass without antialiasing for certain postprocessing Depth of Field solutions. This process is instant."},
    {.kind = Ctl::Button, .id = Actions::RESET_SETTINGS, .label = L"Reset settings",
     .tooltip = L"Resets all render settings to their default values."},
};

const RolloutLayout ROLLOUTS[] = {
    {RolloutKey::ABOUT, 2724, 2000, L"About Nuvela Renderer", 275, 18, ABOUT_CONTROLS},
    {RolloutKey::CAMERA, 2732, 2001, L"Global camera settings", 275, 169, CAMERA_CONTROLS},
    {RolloutKey::HD_CACHE, 2740, 6000, L"Primary GI: HD cache", 275, 68, HD_CACHE_CONTROLS},
    {RolloutKey::IRRADIANCE_CACHE, 2742, 6000, L"Primary GI: Irradiance Caching", 275, 126, IRRADIANCE_CACHE_CONTROLS},
    {RolloutKey::MAIN, 2746, 2000, L"Main settings", 275, 246, MAIN_CONTROLS},
    {RolloutKey::PHOTON_MAP, 2748, 6000, L"Primary GI: PhotonMapping", 275, 35, PHOTON_MAP_CONTROLS},
    {RolloutKey::POSTPROCESS, 2750, 2001, L"Exposure and color mapping", 275, 61, POSTPROCESS_CONTROLS},
    {RolloutKey::BUCKET, 2730, 2001, L"Engine: Bucket", 275, 50, BUCKET_CONTROLS},
    {RolloutKey::ENVIRONMENT, 2728, 2000, L"Environment", 275, 115, ENVIRONMENT_CONTROLS},
    {RolloutKey::PPM, 2752, 2001, L"Engine: Progressive Photon Mapping", 275, 33, PPM_CONTROLS},
    {RolloutKey::VCM, 2758, 2001, L"[EXPERIMENTAL] Engine: Bidir PT / VCM", 275, 61, VCM_CONTROLS},
    {RolloutKey::VFB, 2738, 2001, L"VFB Settings", 275, 172, VFB_CONTROLS},
    {RolloutKey::DEVEL, 2734, 2000, L"Development/experimental stuff", 275, 389, DEVEL_CONTROLS},
    {RolloutKey::VPL, 2760, 6000, L"Primary GI: VPLs", 275, 30, VPL_CONTROLS},
    {RolloutKey::PROGRESSIVE_VPL, 2756, 2001, L"Engine: VPLs", 275, 15, PROGRESSIVE_VPL_CONTROLS},
    {RolloutKey::DR, 2736, 2001, L"Distributed rendering", 275, 119, DR_CONTROLS},
    {RolloutKey::PROGRESSIVE, 2754, 2001, L"Progressive rendering", 275, 30, PROGRESSIVE_CONTROLS},
    {RolloutKey::INTERACTIVE, 2744, 2001, L"Interactive rendering (ActiveShade)", 275, 18, INTERACTIVE_CONTROLS},
    {RolloutKey::ACTIONS, 2726, 2001, L"Actions", 275, 60, ACTIONS_CONTROLS},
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
