// The rollouts' control tables; each row: kind, control, spinner, setting, label, scale,
// world units, list items, tooltip.
#include "ui/RolloutLayouts.h"

#include "settings/PluginSettings.h"
#include "misc/SettingIds.h"

namespace Nuvela {

namespace {

constexpr ListItem ITEMS_0_2662[] = {{1, L"Production"}, {0, L"Devel/Debug"}};
const ControlRow ROWS_0[] = {
    {Ctl::List, 2662, 0, PluginSettingId::UI_MODE, L"UI type:", 1.f, false, ITEMS_0_2662, 2, nullptr},
};
constexpr ListItem ITEMS_4_2460[] = {{0, L"None"}, {1, L"Path Tracing"}, {2, L"Photon Mapping"}, {3, L"HD Cache"}, {4, L"VPLs"}, {5, L"Irradiance Caching"}};
constexpr ListItem ITEMS_4_2610[] = {{0, L"None"}, {1, L"Path Tracing"}, {3, L"HD Cache"}, {2, L"Photon Mapping"}, {4, L"VPLs"}};
constexpr ListItem ITEMS_4_2502[] = {{2, L"Progressive"}, {3, L"Bidir/VCM"}, {0, L"Bucket"}, {1, L"Light Tracer"}, {6, L"PPM"}, {4, L"Simple Path Tracing"}, {5, L"VPL"}};
const ControlRow ROWS_4[] = {
    {Ctl::Button, 2618, 0, 0, L"Show VFB", 1.f, false, nullptr, 0, L"Display the last rendered framebuffer. There has to be at least one previous render done in the current 3dsmax session for the button to work."},
    {Ctl::Edit, 2608, 0, 0, L"Secondary GI filename", 1.f, false, nullptr, 0, L"The output path where to save/load the cached secondary GI solution on hard drive."},
    {Ctl::MapButton, 2414, 0, MaxSettings::OVERRIDE_MTL, L"Mtl. override material", 1.f, false, nullptr, 0, L"Put the material to be used as override here."},
    {Ctl::Radio, 2118, 0, 0, L"Screen size (px):", 1.f, false, nullptr, 0, L"When selected, displacement tessellation will be performed adaptively in the screen space. This is usually a lot more efficient. Quality value sets the number of pixels each tesselated triangle spans in the image. Lower values will improve displacement quality at expense of memory usage and preprocessing time."},
    {Ctl::Radio, 2120, 0, 0, L"World size (units):", 1.f, false, nullptr, 0, L"When selected, displacement tessellation will be performed absolutely in the world space. This method is usually inefficient except for special cases (to prevent popping artifacts in animations). Quality value sets the size of each tesselated triangles in the world units. Lower values will improve displacement quality, at the expense of memory usage and render preprocessing time. Beware that setting this value too low and using this method on large objects may consume all the available memory and result in a crash."},
    {Ctl::Button, 2416, 0, 0, L"Exclude/Include...", 1.f, false, nullptr, 0, L"Exclude/Include list of scene objects for the material override function."},
    {Ctl::Button, 2412, 0, 0, L"+", 1.f, false, nullptr, 0, L"Add selected objects to the Exclude/Include list"},
    {Ctl::Button, 2606, 0, 0, L"[...]", 1.f, false, nullptr, 0, nullptr},
    {Ctl::Spin, 2114, 2116, SettingId::DISPLACE_MAX_PROJECT_SIZE, L"Screen size (px):", 1.f, false, nullptr, 0, nullptr},
    {Ctl::Spin, 2110, 2112, SettingId::DISPLACE_MAX_WORLD_SIZE, L"World size (units):", 1.f, true, nullptr, 0, nullptr},
    {Ctl::Spin, 2398, 2400, SettingId::DISPLACE_MAX_SUBDIV, L"Max subdiv per poly:", 1.f, false, nullptr, 0, L"The maximum amount of displacement subdivisions performed on a single polygon, You can use this to limit unnecessarily dense displacement subdivision in some areas and therefore save some time and memory."},
    {Ctl::Spin, 2350, 2352, SettingId::RAYCASTER_MAX_DEPTH, L"Max ray depth:", 1.f, false, nullptr, 0, L"The maximum possible number of light bounces. Lowering this value does not improve performance significantly, nor does increasing this value improve accuracy significantly, therefore keeping the default value is advised."},
    {Ctl::Check, 2604, 0, SettingId::GI_SAVE_SECONDARY, L"Save sec. GI", 1.f, false, nullptr, 0, L"When checked, secondary GI solution will be saved to the specified file on the hard drive."},
    {Ctl::Check, 2340, 0, SettingId::GI_LOAD_SECONDARY, L"Load sec. GI", 1.f, false, nullptr, 0, L"When checked, secondary GI solution will be loaded from the specified file on the hard drive."},
    {Ctl::Check, 2104, 0, PluginSettingId::CUSTOM_MAT_ED, L"Custom previews", 1.f, false, nullptr, 0, L"When checked, previews in the material editor will use Nuvela's own material editor preview scene. When unchecked, the native 3ds Max's one will be used."},
    {Ctl::Check, 2496, 0, PluginSettingId::LIGHTS_RENDER_HIDDEN, L"Render hidden lights", 1.f, false, nullptr, 0, L"When checked, even hidden lights in the scene will be rendered."},
    {Ctl::Check, 2016, 0, PluginSettingId::ALPHA_ALWAYS_SOLID, L"All objects have solid alpha", 1.f, false, nullptr, 0, L"When enabled, this option forces alpha channel of all materials to be completely solid (white), regardless of the material properties. When disabled, some material features, such as refraction, will cause show as gray in the Alpha channel."},
    {Ctl::Check, 2406, 0, PluginSettingId::MTL_OVERRIDE_ENABLED, L"Mtl. override:", 1.f, false, nullptr, 0, L"When checked, all scene materials will be overriden with a single specified material."},
    {Ctl::Spin, 2402, 2404, PluginSettingId::MAT_EDITOR_QUALITY, L"Preview quality:", 1.f, false, nullptr, 0, L"Quality (amount of noise) of the material editor previews."},
    {Ctl::Spin, 2018, 2020, SettingId::LIGHTS_AREA_SAMPLES_MULT, L"Light samples multiplier:", 1.f, false, nullptr, 0, L"The amount of direct lights samples per each GI sample. Increase this value in scenes where there is visible noise in the direct lighting. Default value of 2.0 works well in most cases."},
    {Ctl::Spin, 2420, 2422, SettingId::PATHTRACING_SAMPLES, L"GI/AA balance:", 1.f, false, nullptr, 0, L"The amount of GI samples per each AntiAliasing sample. Lower values will increase sampling of AntiAliasing and therefore improve quality of fine geometry edges, Depth of Field, and Motion Blur. Higher values will increase sampling of Global Illumination, resulting in cleaner indirect lighting, glossy reflections, refractions and translucency. Setting this value under 2 or above 64 is not recommended."},
    {Ctl::Spin, 2474, 2476, SettingId::MAX_PT_SAMPLE_INTENSITY, L"Max sample intensity:", 1.f, false, nullptr, 0, L"The ratio between rendering performance and bias. Lowering it will result in clamping of the intensity of reflection and refraction caustics and therefore significantly reducing noise, at the expense of physical accuracy. Increasing this value will reduce amount of clamping but also increases amount of noise. Default value of 20 works well in most scenes. Setting this value to 0 enables special unbiased mode where no clamping will occur. This mode will however often introduce fireflies that may never converge when using Progressive or Bucket render engine."},
    {Ctl::List, 2460, 0, SettingId::GI_PRIMARY_SOLVER, L"Primary solver:", 1.f, false, ITEMS_4_2460, 6, L"Which Global Illumination solver will be used for primary (first) light bounce.\r\n\r\n- None disables GI, leaving only direct lighting.\r\n- Path Tracing is an accurate brute force solution"},
    {Ctl::List, 2610, 0, SettingId::GI_SECONDARY_SOLVER, L"Secondary solver:", 1.f, false, ITEMS_4_2610, 5, L"Which Global Illumination solver will be used for secondary (second, third, ...) light bounces.\r\n\r\n- None disables secondary GI, leaving only one bounce of GI.\r\n- Path tracing is an accurate brute force solution that is less efficient in scenarios with lots of indirect bouncing (e.g. interior scenes), or generally scenes with complicated paths between lights and the rendered surfaces. Therefore it is suggested to use this solver mostly in exterior situations.\r\n- HD Cache is a fast, interpolated, slightly less accurate solution, that works best in scenes with lot of light bouncing. Therefore it works best in interior scenes. HDcache may be inefficient in scenes with complicated geometry and non-complex lighting, such as grass fields, exterior nature, ... Beware that the current implementation of HDcache is prone to animation flickering in some scenarios."},
    {Ctl::List, 2502, 0, SettingId::RENDERER, L"Render engine:", 1.f, false, ITEMS_4_2502, 7, L"Which render engine will be used. Currently, only the bucket and progressive engines are considered production ready, support all of the features, and perform optimally.\r\n\r\n- Progressive is the most efficient one and is therefore set as default.\r\n- Bidir/VCM is an experimental engine at this point, being a bit slower in general, but also being able to resolve complex light situations such as caustics faster than Progressive engine and in an ubiased manner."},
};
constexpr ListItem ITEMS_13_2200[] = {{0, L"None"}, {1, L"All but opacity"}, {2, L"All"}};
constexpr ListItem ITEMS_13_2478[] = {{0, L"Shared PRNG"}, {1, L"Per-pixel Shirley"}, {7, L"Per-pixel M+C"}, {5, L"Per-pixel TEA"}, {2, L"5D Deterministic + PRNG"}, {3, L"5D High-D + PRNG"}, {4, L"One-sample High-D"}, {6, L"Optimal 1S High-D"}};
constexpr ListItem ITEMS_13_2184[] = {{0, L"Fast"}, {1, L"Precise"}, {2, L"Low-memory"}};
constexpr ListItem ITEMS_13_2418[] = {{0, L"Lights only"}, {1, L"BSDF only"}, {2, L"MIS - both (best)"}};
constexpr ListItem ITEMS_13_2006[] = {{0, L"None (slooow)"}, {1, L"BVH full SAH"}, {2, L"Embree BVH2"}, {3, L"Embree BVH2 spatial"}, {4, L"Embree BVH4"}, {5, L"Embree BVH4 spatial"}};
constexpr ListItem ITEMS_13_2328[] = {{0, L"Simple"}, {1, L"Improved"}};
constexpr ListItem ITEMS_13_2196[] = {{1, L"Precise"}, {0, L"Fast"}, {2, L"Fast&MIScomp"}};
constexpr ListItem ITEMS_13_2058[] = {{0, L"LMS"}, {1, L"RGB"}};
constexpr ListItem ITEMS_13_2108[] = {{0, L"Combined"}, {1, L"Object-based"}, {2, L"Photons-based"}};
const ControlRow ROWS_13[] = {
    {Ctl::Swatch, 2064, 0, SettingId::COLOR_EXIT, L"Exit color:", 1.f, false, nullptr, 0, nullptr},
    {Ctl::Check, 2344, 0, PluginSettingId::LOCK_GUI, L"Lock 3dsmax during render", 1.f, false, nullptr, 0, nullptr},
    {Ctl::Check, 2346, 0, SettingId::LOW_THREAD_PRIORITY, L"Low thread priority", 1.f, false, nullptr, 0, nullptr},
    {Ctl::Check, 2122, 0, SettingId::DO_AA, L"Do Antialiasing", 1.f, false, nullptr, 0, nullptr},
    {Ctl::Spin, 2354, 2356, SettingId::SYSTEM_MAX_NORMAL_DEV, L"Max normal difference:", 1.f, false, nullptr, 0, nullptr},
    {Ctl::Spin, 2658, 2660, SettingId::LIGHTS_TEXTURED_RESOLUTION, L"Texture resolution:", 1.f, false, nullptr, 0, nullptr},
    {Ctl::Spin, 2394, 2396, SettingId::INSTANCE_MIN_SIZE, L"Min. instance saving:", 1.f, false, nullptr, 0, nullptr},
    {Ctl::Spin, 2644, 2646, SettingId::SUBDIV_ENVIRO_THRESHOLD, L"Subdiv threshold:", 1.f, false, nullptr, 0, nullptr},
    {Ctl::Spin, 2480, 2482, SettingId::RANDOM_SEED, L"Random seed:", 1.f, false, nullptr, 0, nullptr},
    {Ctl::Spin, 2408, 2410, SettingId::NUM_THREADS, L"# of threads (0 = unlim.):", 1.f, false, nullptr, 0, nullptr},
    {Ctl::Spin, 2086, 2088, SettingId::COLOR_MAPPING_GAMMA, L"Gamma:", 1.f, false, nullptr, 0, nullptr},
    {Ctl::Spin, 2334, 2336, SettingId::LIGHT_SOLVER_LOCAL_FRAC, L"CombSolver local frac:", 1.f, false, nullptr, 0, nullptr},
    {Ctl::Spin, 2330, 2332, SettingId::LIGHT_SOLVER_GLOBAL_FRAC, L"CombSolver global frac:", 1.f, false, nullptr, 0, nullptr},
    {Ctl::Spin, 2440, 2442, SettingId::PORTALS_SAMPLE_AMOUNT, L"Portal fraction:", 1.f, false, nullptr, 0, nullptr},
    {Ctl::Spin, 2612, 2614, SettingId::SHADOW_BIAS, L"Intersection eps  (10^x):", 1.f, false, nullptr, 0, nullptr},
    {Ctl::Spin, 2462, 2464, SettingId::BUCKETS_ADAPTIVE_THRESHOLD, L"Adaptive threshold:", 1.f, false, nullptr, 0, nullptr},
    {Ctl::Spin, 2470, 2472, SettingId::PROGRESSIVE_RECALCULATE_EVERY, L"Recalculate every:", 1.f, false, nullptr, 0, nullptr},
    {Ctl::Spin, 2466, 2468, SettingId::PROGRESSIVE_ADAPTIVITY, L"Adaptivity amount:", 1.f, false, nullptr, 0, nullptr},
    {Ctl::Spin, 2192, 2194, SettingId::ENVIRO_DISTANCE, L"Enviro distance:", 1.f, true, nullptr, 0, nullptr},
    {Ctl::List, 2200, 0, PluginSettingId::TEXTURES_FILTER, L"Texmap filtering:", 1.f, false, ITEMS_13_2200, 3, nullptr},
    {Ctl::List, 2478, 0, SettingId::RANDOM_SAMPLER, L"Random sampler:", 1.f, false, ITEMS_13_2478, 8, nullptr},
    {Ctl::List, 2184, 0, SettingId::EMBREE_TRIANGLES, L"Embree tris:", 1.f, false, ITEMS_13_2184, 3, nullptr},
    {Ctl::List, 2418, 0, SettingId::GI_PATHTRACING_DIRECT_MODE, L"Sampling mode:", 1.f, false, ITEMS_13_2418, 3, nullptr},
    {Ctl::List, 2006, 0, SettingId::ACCELERATION_STRUCTURE, L"Acc. structure:", 1.f, false, ITEMS_13_2006, 6, nullptr},
    {Ctl::List, 2328, 0, SettingId::LIGHTS_AREA_METHOD, L"Triangle sampling:", 1.f, false, ITEMS_13_2328, 2, nullptr},
    {Ctl::List, 2196, 0, SettingId::ENVIRO_SOLVER, L"Enviro sampling:", 1.f, false, ITEMS_13_2196, 3, nullptr},
    {Ctl::List, 2058, 0, SettingId::COLOR_MAPPING_WORKING_SPACE, L"CAT color space:", 1.f, false, ITEMS_13_2058, 2, nullptr},
    {Ctl::List, 2108, 0, SettingId::LIGHTS_SOLVER, L"Solver:", 1.f, false, ITEMS_13_2108, 3, nullptr},
};
const ControlRow ROWS_8[] = {
    {Ctl::Check, 2616, 0, SettingId::VFB_SHOW_BUCKET_ORDER, L"Show bucket order", 1.f, false, nullptr, 0, L"Currently not working"},
    {Ctl::Spin, 2640, 2642, SettingId::BUCKETS_INITIAL_SAMPLES, L"Initial samples", 1.f, false, nullptr, 0, L"How many samples per pixel are rendered in the initial pass, before the adaptive rendering starts"},
    {Ctl::Spin, 2008, 2010, SettingId::BUCKETS_ADAPTIVE_STEPS, L"Passes:", 1.f, false, nullptr, 0, L"How many adaptive passes will be rendered"},
    {Ctl::Spin, 2012, 2014, SettingId::BUCKETS_ADAPTIVE_THRESHOLD, L"adaptive thresh.", 1.f, false, nullptr, 0, L"Sensitivity of the adaptivity. Lower values render longer and give cleaner images"},
    {Ctl::List, 2310, 0, 0, L"AA sampler", 1.f, false, nullptr, 0, nullptr},
};
const ControlRow ROWS_17[] = {
    {Ctl::Spin, 2362, 2364, 0, L"Time limit: h", 1.f, false, nullptr, 0, L"The time limit after which the rendering will stop. The format is HOURS:MINUTES:SECONDS"},
    {Ctl::Spin, 2366, 2368, 0, L"m", 1.f, false, nullptr, 0, L"The time limit after which the rendering will stop. The format is HOURS:MINUTES:SECONDS"},
    {Ctl::Spin, 2370, 2372, 0, L"s", 1.f, false, nullptr, 0, L"The time limit after which the rendering will stop. The format is HOURS:MINUTES:SECONDS"},
    {Ctl::Spin, 2358, 2360, SettingId::PROGRESSIVE_MAX_PASSES, L"Pass limit: passes", 1.f, false, nullptr, 0, L"The number of passes after which the rendering will stop"},
};
constexpr ListItem ITEMS_11_2668[] = {{0, L"[PT+MIS] Path tracing + Next event est."}, {1, L"[LT] Light tracing"}, {2, L"[PPM] Progressive Photon mapping"}, {3, L"[BDPM] Bidirectional PPM"}, {4, L"[BDPT] Bidirectional Path tracing"}, {5, L"[VCM] Vertex connection and merging"}};
const ControlRow ROWS_11[] = {
    {Ctl::Check, 2036, 0, SettingId::BIDIR_DO_MIS, L"Use MIS", 1.f, false, nullptr, 0, L"Enables Multiple Importance Sampling in this engine. Have to be turned on to get any usable results."},
    {Ctl::List, 2668, 0, SettingId::VCM_MODE, L"Mode:", 1.f, false, ITEMS_11_2668, 6, L"Which algorithm to use in this engine. Only 2 practical choices are [BDPT] and [VCM]."},
    {Ctl::Spin, 2670, 2672, SettingId::GI_PHOTONS_EMITTED, L"Paths (photons) per iteration (k):", 1000.f, false, nullptr, 0, L"How many photons are traced in each iteration. More photons help the VCM mode and cost memory"},
    {Ctl::Spin, 2448, 2450, SettingId::PPM_INITIAL_RADIUS, L"Initial lookup radius [px]:", 1.f, false, nullptr, 0, L"Initial photon lookup radius. Larger radii give splotches (bias) and remove fireflies (variance)"},
    {Ctl::Spin, 2444, 2446, SettingId::PPM_ALPHA, L"Alpha (radius reduction):", 1.f, false, nullptr, 0, L"How fast the lookup radii shrink in later iterations"},
};
const ControlRow ROWS_10[] = {
    {Ctl::Spin, 2452, 2454, SettingId::PPM_PHOTONS_PER_ITER, L"Photons/iteration [k]:", 1000.f, false, nullptr, 0, nullptr},
    {Ctl::Spin, 2456, 2458, SettingId::PPM_SAMPLES_PER_ITER, L"PT samples/iteration:", 1.f, false, nullptr, 0, nullptr},
    {Ctl::Spin, 2444, 2446, SettingId::PPM_ALPHA, L"Alpha (radius reduction):", 1.f, false, nullptr, 0, nullptr},
    {Ctl::Spin, 2448, 2450, SettingId::PPM_INITIAL_RADIUS, L"Initial lookup radius [px]:", 1.f, false, nullptr, 0, nullptr},
};
const ControlRow ROWS_15[] = {
    {Ctl::Spin, 2700, 2702, SettingId::GI_VPL_PROGRESSIVE_BATCH, L"VPLs per batch:", 1.f, false, nullptr, 0, nullptr},
    {Ctl::Spin, 2692, 2694, SettingId::GI_VPL_CLAMPING, L"Max intensity (clamping):", 1.f, false, nullptr, 0, nullptr},
};
constexpr ListItem ITEMS_3_2260[] = {{0, L"Ward et. al."}, {1, L"Tabellion&Lamorlette"}};
constexpr ListItem ITEMS_3_2296[] = {{0, L"Off"}, {1, L"Dots"}, {2, L"Indirect lighting"}};
constexpr ListItem ITEMS_3_2292[] = {{0, L"MultiRef Octree"}, {1, L"MultiRef kD-tree"}, {2, L"BVH"}};
const ControlRow ROWS_3[] = {
    {Ctl::List, 2260, 0, SettingId::GI_IC_INTERPOLATION_SCHEMA, L"schema", 1.f, false, ITEMS_3_2260, 2, nullptr},
    {Ctl::Spin, 2266, 2268, SettingId::GI_IC_MAX_GEOM_ERROR, L"Max geometric error:", 1.f, false, nullptr, 0, nullptr},
    {Ctl::Spin, 2262, 2264, SettingId::GI_IC_SMOOTHING, L"Smoothing:", 1.f, false, nullptr, 0, nullptr},
    {Ctl::Spin, 2250, 2252, SettingId::GI_IC_COLOR_THRESHOLD, L"Color threshold:", 1.f, false, nullptr, 0, nullptr},
    {Ctl::Spin, 2270, 2272, SettingId::GI_IC_MIN_INTERP_SAMPLES, L"Min. interp. samples:", 1.f, false, nullptr, 0, nullptr},
    {Ctl::Check, 2290, 0, SettingId::GI_IC_USE_ROTATION_GRADIENT, L"Gradients: Rotation", 1.f, false, nullptr, 0, nullptr},
    {Ctl::Check, 2294, 0, SettingId::GI_IC_USE_TRANSLATION_GRADIENT, L"Trans.", 1.f, false, nullptr, 0, nullptr},
    {Ctl::Check, 2288, 0, SettingId::GI_IC_RELAXED_INTERPOLATION, L"Relaxed interpolation", 1.f, false, nullptr, 0, nullptr},
    {Ctl::Spin, 2274, 2276, SettingId::GI_IC_PRECOMP_AMOUNT, L"Amount:", 1.f, false, nullptr, 0, nullptr},
    {Ctl::Check, 2248, 0, SettingId::GI_IC_PATHTRACING_CORNERS, L"Use path tracing in corners", 1.f, false, nullptr, 0, nullptr},
    {Ctl::Check, 2258, 0, SettingId::GI_IC_INCREMENTAL_BUILD, L"incremental build", 1.f, false, nullptr, 0, nullptr},
    {Ctl::List, 2296, 0, SettingId::GI_IC_VIZUALIZATION, L"Previz", 1.f, false, ITEMS_3_2296, 3, nullptr},
    {Ctl::Spin, 2254, 2256, SettingId::GI_IC_HEMISPHERE_SUBDIV, L"hemispherical subdiv", 1.f, false, nullptr, 0, nullptr},
    {Ctl::Spin, 2284, 2286, SettingId::GI_IC_RECORD_SPACING_MIN, L"validity (px)", 1.f, false, nullptr, 0, nullptr},
    {Ctl::Spin, 2280, 2282, SettingId::GI_IC_RECORD_SPACING_MAX, L"-", 1.f, false, nullptr, 0, nullptr},
    {Ctl::List, 2292, 0, SettingId::GI_IC_SEARCH_STRUCTURE, L"Search struct", 1.f, false, ITEMS_3_2292, 3, nullptr},
    {Ctl::List, 2278, 0, 0, L"Apply preset:", 1.f, false, nullptr, 0, nullptr},
};
const ControlRow ROWS_2[] = {
    {Ctl::Spin, 2232, 2234, SettingId::GI_HD_CACHE_PRECOMP_MULT, L"Precomp density:", 1.f, false, nullptr, 0, L"Number of precomputation passes. More passes make the cache more complete"},
    {Ctl::Spin, 2236, 2238, SettingId::GI_HD_CACHE_PT_SAMPLES, L"Record quality:", 1.f, false, nullptr, 0, L"Quality of each record. More samples remove flickering in animations"},
    {Ctl::Spin, 2216, 2218, SettingId::GI_HD_CACHE_INTERPOLATION_COUNT, L"Interp. count:", 1.f, false, nullptr, 0, L"How many records are interpolated at one point"},
    {Ctl::Spin, 2240, 2242, SettingId::GI_HD_CACHE_SMOOTHING, L"Smoothing:", 1.f, false, nullptr, 0, L"Blurring of the interpolation"},
    {Ctl::Spin, 2220, 2222, SettingId::GI_HD_CACHE_MAX_RECORDS, L"Max records [k]:", 1000.f, false, nullptr, 0, L"Limit of the number of records"},
    {Ctl::Check, 2210, 0, SettingId::GI_HD_CACHE_DO_PREVIZ, L"Do previz", 1.f, false, nullptr, 0, L"Shows the visualization of the cache during precomputation"},
    {Ctl::Spin, 2206, 2208, SettingId::GI_HD_CACHE_DIR_SENSITIVITY, L"Direction:", 1.f, false, nullptr, 0, L"Defines sensitivity of the cache to different error factors (how much can the interpolated point differ from the cache record point when interpolating).\n- Direction: sensitivity to the direction of the records\n- Position: sensitivity to the distance of the records\n- Normal: sensitivity to the difference of the normals"},
    {Ctl::Spin, 2228, 2230, SettingId::GI_HD_CACHE_POS_SENSITIVITY, L"Position:", 1.f, false, nullptr, 0, L"Defines sensitivity of the cache to different error factors (how much can the interpolated point differ from the cache record point when interpolating).\n- Direction: sensitivity to the direction of the records\n- Position: sensitivity to the distance of the records\n- Normal: sensitivity to the difference of the normals"},
    {Ctl::Spin, 2224, 2226, SettingId::GI_HD_CACHE_NORMAL_SENSITIVITY, L"Normal:", 1.f, false, nullptr, 0, L"Defines sensitivity of the cache to different error factors (how much can the interpolated point differ from the cache record point when interpolating).\n- Direction: sensitivity to the direction of the records\n- Position: sensitivity to the distance of the records\n- Normal: sensitivity to the difference of the normals"},
    {Ctl::Spin, 2212, 2214, SettingId::GI_HD_CACHE_GLOSSY_THRESHOLD, L"Refl glossiness threshold:", 1.f, false, nullptr, 0, L"Defines how much glossy surfaces will be still interpolated using HD cache"},
    {Ctl::Spin, 2244, 2246, SettingId::GI_HD_CACHE_WRITE_PASSES, L"Writable for # passes:", 1.f, false, nullptr, 0, L"How many rendering passes after the precomputation may still add records to the cache. Normally 0"},
};
const ControlRow ROWS_5[] = {
    {Ctl::Spin, 2426, 2428, SettingId::GI_PHOTONS_EMITTED, L"Emitted photons (k)", 1000.f, false, nullptr, 0, nullptr},
    {Ctl::Spin, 2434, 2436, SettingId::GI_PHOTONS_LOOKUP_COUNT, L"lookup count", 1.f, false, nullptr, 0, nullptr},
    {Ctl::Check, 2438, 0, SettingId::GI_PHOTONS_STORE_DIRECT, L"Store direct lighting", 1.f, false, nullptr, 0, nullptr},
    {Ctl::Spin, 2430, 2432, SettingId::GI_PHOTONS_DEPTH, L"Max depth", 1.f, false, nullptr, 0, nullptr},
};
const ControlRow ROWS_14[] = {
    {Ctl::Spin, 2696, 2698, SettingId::GI_VPL_EMITTED_COUNT, L"Emitted count [k]", 1000.f, false, nullptr, 0, nullptr},
    {Ctl::Spin, 2704, 2706, SettingId::GI_VPL_USED_COUNT, L"Used count:", 1.f, false, nullptr, 0, nullptr},
    {Ctl::Spin, 2692, 2694, SettingId::GI_VPL_CLAMPING, L"Max intensity (clamping):", 1.f, false, nullptr, 0, nullptr},
};
const ControlRow ROWS_9[] = {
    {Ctl::Radio, 2348, 0, 0, L"Use 3ds max settings (Environment tab)", 1.f, false, nullptr, 0, L"When selected, Nuvela will use the color/map set up in the 3ds Max's Environment and Effects window as the environment."},
    {Ctl::Radio, 2664, 0, 0, L"Use Nuvela:", 1.f, false, nullptr, 0, L"When selected, Nuvela will use it's own environment color/map slot next to this radio button."},
    {Ctl::Swatch, 2060, 0, PluginSettingId::COLOR_BACKGROUND, L"Environment color", 1.f, false, nullptr, 0, nullptr},
    {Ctl::MapButton, 2648, 0, MaxSettings::BG_TEXMAP, L"Environment map", 1.f, false, nullptr, 0, nullptr},
    {Ctl::Check, 2034, 0, PluginSettingId::USE_MAIN_BG_TEXMAP, L"Use main map", 1.f, false, nullptr, 0, nullptr},
    {Ctl::Check, 2022, 0, PluginSettingId::BG_OVER_USE_DIRECT, L"Direct visibility override:", 1.f, false, nullptr, 0, L"When checked, the color/map next to this checkbox will be used as an override for environment map visible directly from camera."},
    {Ctl::Swatch, 2062, 0, PluginSettingId::BG_OVER_DIRECT, L"Directly visible enviro override", 1.f, false, nullptr, 0, nullptr},
    {Ctl::MapButton, 2650, 0, MaxSettings::BG_OVERRIDE_DIRECT_TEXMAP, L"Direct override map", 1.f, false, nullptr, 0, nullptr},
    {Ctl::Check, 2024, 0, PluginSettingId::USE_DIRECT_BG_TEXMAP, L"Use direct map", 1.f, false, nullptr, 0, nullptr},
    {Ctl::Check, 2026, 0, PluginSettingId::BG_OVER_USE_REFLECT, L"Reflections override:", 1.f, false, nullptr, 0, L"When checked, the color/map next to this checkbox will be used as an override for environment map visible in reflections."},
    {Ctl::Swatch, 2066, 0, PluginSettingId::BG_OVER_REFLECT, L"Reflect enviro override", 1.f, false, nullptr, 0, nullptr},
    {Ctl::MapButton, 2654, 0, MaxSettings::BG_OVERRIDE_REFLECT_TEXMAP, L"Reflection override map", 1.f, false, nullptr, 0, nullptr},
    {Ctl::Check, 2028, 0, PluginSettingId::USE_REFLECT_BG_TEXMAP, L"Use reflection map", 1.f, false, nullptr, 0, nullptr},
    {Ctl::Check, 2030, 0, PluginSettingId::BG_OVER_USE_REFRACT, L"Refractions override:", 1.f, false, nullptr, 0, L"When checked, the color/map next to this checkbox  will be used as an override for environment map visible in refractions."},
    {Ctl::Swatch, 2068, 0, PluginSettingId::BG_OVER_REFRACT, L"Refract enviro override", 1.f, false, nullptr, 0, nullptr},
    {Ctl::MapButton, 2656, 0, MaxSettings::BG_OVERRIDE_REFRACT_TEXMAP, L"Refraction override map", 1.f, false, nullptr, 0, nullptr},
    {Ctl::Check, 2032, 0, PluginSettingId::USE_REFRACT_BG_TEXMAP, L"Use refraction map", 1.f, false, nullptr, 0, nullptr},
    {Ctl::Check, 2666, 0, PluginSettingId::USE_GLOBAL_MEDIUM, L"Global volume material:", 1.f, false, nullptr, 0, L"When checked, material placed next to this checkbox will be used as the global volume medium for the scene instead of air. Useful for simulating fog/aerial perspective."},
    {Ctl::MapButton, 2204, 0, MaxSettings::GLOBAL_MEDIUM, L"Global medium", 1.f, false, nullptr, 0, nullptr},
};
const ControlRow ROWS_6[] = {
    {Ctl::Check, 2424, 0, PluginSettingId::CAMERA_EXPOSURE, L"Use photographic exposure", 1.f, false, nullptr, 0, L"When enabled, photographic exposure parameters in Global camera settings/NuvelaCameraMod will be used to control exposure. When disabled, Exposure (EV) is used instead, which is useful to change the exposure without changing motion blur and depth of field."},
    {Ctl::Spin, 2090, 2092, SettingId::COLOR_MAPPING_EXPONENT, L"Exposure (EV):", 1.f, false, nullptr, 0, L"Used only when photohraphic exposure is turned off. Positive values increase exposure, negative values decrease it. Can be interactively changed during/after rendering."},
    {Ctl::Spin, 2098, 2100, SettingId::COLOR_MAPPING_WHITE_MULTIPLIER, L"Highlight compression:", 1.f, false, nullptr, 0, L"Compresses the highlights. 1.0 keeps the output linear, which is needed when composing render elements."},
    {Ctl::Spin, 2070, 2072, SettingId::COLOR_MAPPING_SCENE_TEMPERATURE, L"White balance [K]:", 1.f, false, nullptr, 0, L"Sets the white balance point using Kelvin temperature scale. Often used in photography."},
    {Ctl::Spin, 2078, 2080, SettingId::COLOR_MAPPING_CONTRAST, L"Contrast:", 1.f, false, nullptr, 0, nullptr},
    {Ctl::Spin, 2094, 2096, SettingId::COLOR_MAPPING_R_BALANCE, L"Color channels output: R", 1.f, false, nullptr, 0, L"Multiplies value of R, G or B channels. Can be used to tweak color balance of the output image."},
    {Ctl::Spin, 2082, 2084, SettingId::COLOR_MAPPING_G_BALANCE, L"G", 1.f, false, nullptr, 0, L"Multiplies value of R, G or B channels. Can be used to tweak color balance of the output image."},
    {Ctl::Spin, 2074, 2076, SettingId::COLOR_MAPPING_B_BALANCE, L"B", 1.f, false, nullptr, 0, L"Multiplies value of R, G or B channels. Can be used to tweak color balance of the output image."},
};
const ControlRow ROWS_1[] = {
    {Ctl::Check, 2056, 0, PluginSettingId::CAMERA_OVERRIDE, L"Override scene camera/CameraMod settings", 1.f, false, nullptr, 0, L"When enabled, settings of all scene cameras with NuvelaCameraMod will be overriden by these global settings. When rendering from a free view/camera without NuvelaCameraMod, these values are always used regardless of this checkbox."},
    {Ctl::Spin, 2136, 2138, PluginSettingId::DOF_FSTOP, L"F-stop:", 1.f, false, nullptr, 0, L"Photographic parameter that affects depth of field and exposure. Standard values are 0.7 to 32."},
    {Ctl::Spin, 2324, 2326, PluginSettingId::ISO, L"ISO:", 1.f, false, nullptr, 0, L"Photographic exposure parameter. Standard values are 50 to 3200."},
    {Ctl::Spin, 2128, 2130, PluginSettingId::DOF_FILM_WIDTH, L"Sensor width [mm]:", 1.f, false, nullptr, 0, L"Photographic parameter. 35 mm is full frame, 25 mm APS-C."},
    {Ctl::Check, 2140, 0, PluginSettingId::DOF_USE, L"Enable", 1.f, false, nullptr, 0, nullptr},
    {Ctl::Spin, 2132, 2134, PluginSettingId::DOF_FOCAL_DISTANCE, L"Perspective view focus distance:", 1.f, true, nullptr, 0, L"This value is used only when rendering from a free perspective view - otherwise the focal distance is read from the camera"},
    {Ctl::Radio, 2044, 0, 0, L"Circular", 1.f, false, nullptr, 0, L"When selected, an idealised, circular aperture is used for generating the Depth of Field effect."},
    {Ctl::Radio, 2038, 0, 0, L"Bladed:", 1.f, false, nullptr, 0, L"When selected, a polygonal aperture with the given number of blades is used for generating the Depth of Field effect."},
    {Ctl::Spin, 2040, 2042, PluginSettingId::DOF_BOKEH_BLADES, L"Blades:", 1.f, false, nullptr, 0, L"The number of blades used to generate DoF effect when using Bladed aperture shape."},
    {Ctl::Spin, 2048, 2050, PluginSettingId::DOF_BOKEH_ROTATION, L"Rotation:", 1.f, false, nullptr, 0, L"The rotational offset of camera aperture shape when using Bladed aperture."},
    {Ctl::Radio, 2046, 0, 0, L"Custom:", 1.f, false, nullptr, 0, L"When selected, the aperture shape is taken from a custom image."},
    {Ctl::MapButton, 2126, 0, MaxSettings::BOKEH_SHAPE_TEXMAP, L"Aperture shape", 1.f, false, nullptr, 0, L"A slot for the custom aperture shape texture"},
    {Ctl::Spin, 2052, 2054, PluginSettingId::DOF_BOKEH_RESOLUTION, L"Resolution:", 1.f, false, nullptr, 0, L"Resolution at which the custom aperture image is rasterised."},
    {Ctl::Check, 2390, 0, PluginSettingId::MB_USE_CAMERA, L"Enable camera", 1.f, false, nullptr, 0, L"Enables camera motion blur. Geometry motion blur is needed too for a complete effect."},
    {Ctl::Check, 2392, 0, PluginSettingId::MB_USE_GEOMETRY, L"Enable geometry", 1.f, false, nullptr, 0, L"Enables geometry motion blur. Camera motion blur is needed too for a complete effect."},
    {Ctl::Spin, 2386, 2388, PluginSettingId::MB_OFFSET, L"Frame offset:", 1.f, false, nullptr, 0, L"Offset of the motion blur interval in frames: 0 is centred on the frame, -1 wholly before it, 1 wholly after it."},
    {Ctl::Spin, 2382, 2384, PluginSettingId::MB_TM_SEGMENTS, L"Transformation segments:", 1.f, false, nullptr, 0, L"Quality of rigid (transformation) motion blur."},
    {Ctl::Spin, 2378, 2380, PluginSettingId::MB_GEOMETRY_SEGMENTS, L"Geometry segments:", 1.f, false, nullptr, 0, L"Quality of deforming motion blur."},
    {Ctl::Spin, 2374, 2376, PluginSettingId::MB_SHUTTER_SPEED, L"Shutter speed [1/s]:", 1.f, false, nullptr, 0, nullptr},
};
constexpr ListItem ITEMS_12_2686[] = {{0, L"None"}, {1, L"Native 3dsmax VFB"}, {2, L"Nuvela VFB"}};
constexpr ListItem ITEMS_12_2308[] = {{0, L"None"}, {1, L"Box"}, {3, L"Tent"}, {2, L"Gaussian"}};
const ControlRow ROWS_12[] = {
    {Ctl::List, 2686, 0, SettingId::VFB_TYPE, L"Type:", 1.f, false, ITEMS_12_2686, 3, L"Sets the Frame buffer type used for rendering.\n\n- Nuvela VFB: Nuvela's own customized framebuffer with extra functionality (recommended)\n- Native 3dsmax VFB: Use the default \"scanline\" VFB\n- None: Do not display any framebuffer"},
    {Ctl::Spin, 2688, 2690, SettingId::BUFFER_UPDATE_INTERVAL, L"Update interval [ms]:", 1.f, false, nullptr, 0, L"Refresh interval of the frame buffer window in milliseconds."},
    {Ctl::List, 2308, 0, SettingId::IMAGE_FILTER, L"Image filter type:", 1.f, false, ITEMS_12_2308, 4, L"Filters reduce noise and moire by slight blurring. \"None\" disables filtering, \"Tent\" is the default."},
    {Ctl::Spin, 2316, 2318, SettingId::IMAGEFILTER_WIDTH, L"Width [px]", 1.f, false, nullptr, 0, L"Filter radius in pixels. 1.5 works in most cases."},
    {Ctl::Spin, 2312, 2314, SettingId::IMAGEFILTER_BLURRING, L"Blurring", 1.f, false, nullptr, 0, L"Alters the blurring curve of the gaussian filter for finer control. Other filters do not use it."},
    {Ctl::Spin, 2320, 2322, SettingId::FB_INTERNAL_RESOLUTION_MULT, L"Internal res.:", 1.f, false, nullptr, 0, L"Internal resolution factor that removes aliasing of very bright edges. 2 by default."},
    {Ctl::Check, 2684, 0, PluginSettingId::VFB_AUTOSAVE_ENABLE, L"Enable autosave", 1.f, false, nullptr, 0, L"When checked, automatic saving of rendering output is enabled. Useful for tests and comparisons."},
    {Ctl::Spin, 2680, 2682, PluginSettingId::VFB_AUTOSAVE_INTERVAL, L"Autosave interval (s):", 1.f, false, nullptr, 0, L"The interval in which the render output is autosaved during rendering. The value is in seconds."},
    {Ctl::Edit, 2678, 0, 0, L"During render:", 1.f, false, nullptr, 0, L"The output path for autosaving of render output to the hard drive during rendering."},
    {Ctl::Spin, 2674, 2676, PluginSettingId::VFB_AUTOSAVE_COUNT, L"# kept:", 1.f, false, nullptr, 0, L"How many recent saved files are stored on the hardrive before they start to get overriden by more recent ones."},
    {Ctl::Edit, 2190, 0, 0, L"On render end:", 1.f, false, nullptr, 0, L"The output path for autosaving of render output to the hard drive when rendering ends."},
    {Ctl::Spin, 2186, 2188, PluginSettingId::VFB_AUTOSAVE_FINISHED_COUNT, L"# kept (end):", 1.f, false, nullptr, 0, L"How many recent saved files are stored on the hardrive before they start to get overriden by more recent ones."},
    {Ctl::Check, 2500, 0, SettingId::RENDERSTAMP_USE, L"Render stamp", 1.f, false, nullptr, 0, L"When enabled, a text with render informations will be added to the bottom right corner of the rendered output."},
    {Ctl::Edit, 2498, 0, 0, L"Stamp text", 1.f, false, nullptr, 0, L"What should be displayed in render stamp. Click the \"?\" button to see the list of all available variables."},
    {Ctl::Button, 2632, 0, 0, L"R", 1.f, false, nullptr, 0, L"Resets the content of the render stamp text field to its defaults."},
    {Ctl::Button, 2630, 0, 0, L"?", 1.f, false, nullptr, 0, nullptr},
};
const ControlRow ROWS_16[] = {
    {Ctl::Check, 2144, 0, PluginSettingId::DR_ENABLE, L"Enable", 1.f, false, nullptr, 0, nullptr},
    {Ctl::Check, 2142, 0, PluginSettingId::DR_AUTO_DISCOVERY, L"Search LAN during render", 1.f, false, nullptr, 0, L"When checked, Nuvela searches the network for machines running the render node program during the render and adds them, so that nodes started late or restarted join or rejoin the render."},
    {Ctl::Spin, 2160, 2162, PluginSettingId::DR_SYNCH_INTERVAL, L"Synchronization interval [s]:", 1.f, false, nullptr, 0, L"The interval in which the nodes send rendered data to the master. Lower values are faster and cost network traffic."},
    {Ctl::Spin, 2146, 2148, SettingId::DR_MAX_DUMP_PIXELS, L"Max pixels to transfer at once:", 1.f, false, nullptr, 0, L"The size of packets into which data from slave machines will be split. Lower values decrease network traffic and memory usage."},
    {Ctl::Button, 2150, 0, 0, L"Search LAN", 1.f, false, nullptr, 0, L"Search the network and list all machines available for distributed rendering."},
    {Ctl::ListBox, 2158, 0, 0, L"Slave machines:", 1.f, false, nullptr, 0, nullptr},
    {Ctl::Edit, 2156, 0, 0, L"Address", 1.f, false, nullptr, 0, nullptr},
    {Ctl::Button, 2152, 0, 0, L"+", 1.f, false, nullptr, 0, nullptr},
    {Ctl::Button, 2154, 0, 0, L"-", 1.f, false, nullptr, 0, nullptr},
};
const ControlRow ROWS_19[] = {
    {Ctl::Button, 2164, 0, 0, L"Dump VFB...", 1.f, false, nullptr, 0, L"Saves the current render output to the hard drive with additional data, so that the rendering can be later resumed."},
    {Ctl::Button, 2342, 0, 0, L"Resume from dump...", 1.f, false, nullptr, 0, L"Resumes rendering from a file previously saved with the \"Dump VFB\" function."},
    {Ctl::Button, 2338, 0, 0, L"Resume last", 1.f, false, nullptr, 0, L"Resumes the last rendering in this session."},
    {Ctl::Button, 2198, 0, 0, L"Export scene", 1.f, false, nullptr, 0, nullptr},
    {Ctl::Button, 2492, 0, 0, L"Render only elements", 1.f, false, nullptr, 0, L"Renders only render elements which are not dependent on the beauty pass. This process is almost instant."},
    {Ctl::Button, 2494, 0, 0, L"Render only elements (without AA)", 1.f, false, nullptr, 0, L"Renders only render elements which are not dependent on the beauty pass without antialiasing. Useful for example to output Z depth pass without antialiasing for certain postprocessing Depth of Field solutions. This process is instant."},
    {Ctl::Button, 2602, 0, 0, L"Reset settings", 1.f, false, nullptr, 0, L"Resets all render settings to their default values."},
};
const ControlRow ROWS_18[] = {
    {Ctl::Button, 2600, 0, 0, L"Re-render", 1.f, false, nullptr, 0, nullptr},
};

// Where each control sits, in dialog units: the field and its label (none when the label is
// empty; the row's label unless a text is given), in tab order; then captions and group boxes.
const Placement PLACED_0[] = {
    {2662, {64, 4, 90, 10}, {4, 5, 58, 8}, nullptr},
};
const Placement PLACED_4[] = {
    {2502, {89, 11, 100, 10}, {9, 12, 78, 8}, nullptr},
    {2618, {194, 11, 72, 10}, {0, 0, 0, 0}, nullptr},
    {2420, {65, 39, 44, 10}, {9, 40, 54, 8}, nullptr},
    {2018, {214, 39, 52, 10}, {119, 40, 93, 8}, nullptr},
    {2474, {85, 67, 52, 10}, {9, 68, 74, 8}, nullptr},
    {2350, {222, 67, 44, 10}, {147, 68, 73, 8}, nullptr},
    {2460, {85, 95, 104, 10}, {9, 96, 74, 8}, nullptr},
    {2610, {85, 108, 104, 10}, {9, 109, 74, 8}, nullptr},
    {2604, {194, 95, 72, 10}, {0, 0, 0, 0}, nullptr},
    {2340, {194, 108, 72, 10}, {0, 0, 0, 0}, nullptr},
    {2608, {9, 121, 227, 10}, {0, 0, 0, 0}, nullptr},
    {2606, {240, 121, 26, 10}, {0, 0, 0, 0}, nullptr},
    {2496, {9, 149, 110, 10}, {0, 0, 0, 0}, nullptr},
    {2016, {129, 149, 130, 10}, {0, 0, 0, 0}, nullptr},
    {2406, {9, 162, 62, 10}, {0, 0, 0, 0}, nullptr},
    {2414, {73, 162, 94, 10}, {0, 0, 0, 0}, nullptr},
    {2416, {169, 162, 74, 10}, {0, 0, 0, 0}, nullptr},
    {2412, {244, 162, 22, 10}, {0, 0, 0, 0}, nullptr},
    {2104, {9, 190, 110, 10}, {0, 0, 0, 0}, nullptr},
    {2402, {214, 190, 52, 10}, {137, 191, 75, 8}, nullptr},
    {2114, {93, 218, 44, 10}, {0, 0, 0, 0}, nullptr},
    {2118, {9, 218, 80, 10}, {0, 0, 0, 0}, nullptr},
    {2110, {93, 231, 44, 10}, {0, 0, 0, 0}, nullptr},
    {2120, {9, 231, 80, 10}, {0, 0, 0, 0}, nullptr},
    {2398, {214, 218, 52, 10}, {143, 219, 69, 8}, nullptr},
};
const DialogText TEXTS_4[] = {
    {L"Basic configuration", {4, 2, 267, 21}, true},
    {L"Sampling balance", {4, 30, 267, 21}, true},
    {L"Speed/Accuracy balance", {4, 58, 267, 21}, true},
    {L"Global illumination", {4, 86, 267, 47}, true},
    {L"Render overrides", {4, 140, 267, 34}, true},
    {L"Material editor", {4, 181, 267, 21}, true},
    {L"Displacement", {4, 209, 267, 34}, true},
};
const Placement PLACED_13[] = {
    {2006, {146, 11, 120, 10}, {9, 12, 135, 8}, nullptr},
    {2184, {146, 23, 120, 10}, {9, 24, 135, 8}, nullptr},
    {2394, {214, 35, 52, 10}, {9, 36, 203, 8}, nullptr},
    {2354, {214, 47, 52, 10}, {9, 48, 203, 8}, nullptr},
    {2612, {214, 59, 52, 10}, {9, 60, 203, 8}, nullptr},
    {2408, {214, 84, 52, 10}, {9, 85, 203, 8}, nullptr},
    {2480, {214, 96, 52, 10}, {9, 97, 203, 8}, nullptr},
    {2478, {146, 108, 120, 10}, {9, 109, 135, 8}, nullptr},
    {2200, {146, 120, 120, 10}, {9, 121, 135, 8}, nullptr},
    {2346, {9, 132, 120, 10}, {0, 0, 0, 0}, nullptr},
    {2122, {139, 132, 127, 10}, {0, 0, 0, 0}, nullptr},
    {2344, {9, 144, 257, 10}, {0, 0, 0, 0}, nullptr},
    {2108, {146, 169, 120, 10}, {9, 170, 135, 8}, nullptr},
    {2418, {146, 181, 120, 10}, {9, 182, 135, 8}, nullptr},
    {2328, {146, 193, 120, 10}, {9, 194, 135, 8}, nullptr},
    {2196, {146, 205, 120, 10}, {9, 206, 135, 8}, nullptr},
    {2644, {214, 217, 52, 10}, {9, 218, 203, 8}, nullptr},
    {2334, {214, 229, 52, 10}, {9, 230, 203, 8}, nullptr},
    {2330, {214, 241, 52, 10}, {9, 242, 203, 8}, nullptr},
    {2440, {214, 253, 52, 10}, {9, 254, 203, 8}, nullptr},
    {2658, {214, 265, 52, 10}, {9, 266, 203, 8}, nullptr},
    {2192, {214, 277, 52, 10}, {9, 278, 203, 8}, nullptr},
    {2058, {146, 302, 120, 10}, {9, 303, 135, 8}, nullptr},
    {2086, {214, 314, 52, 10}, {9, 315, 203, 8}, nullptr},
    {2064, {214, 326, 52, 10}, {9, 327, 203, 8}, nullptr},
    {2470, {214, 351, 52, 10}, {9, 352, 203, 8}, nullptr},
    {2466, {214, 363, 52, 10}, {9, 364, 203, 8}, nullptr},
    {2462, {214, 375, 52, 10}, {9, 376, 203, 8}, nullptr},
};
const DialogText TEXTS_13[] = {
    {L"Ray tracing core", {4, 2, 267, 69}, true},
    {L"Basic configuration", {4, 75, 267, 81}, true},
    {L"Lights", {4, 160, 267, 129}, true},
    {L"Color mapping", {4, 293, 267, 45}, true},
    {L"Progressive renderer adaptivity", {4, 342, 267, 45}, true},
};
const Placement PLACED_8[] = {
    {2616, {4, 3, 120, 10}, {0, 0, 0, 0}, nullptr},
    {2310, {201, 3, 70, 10}, {140, 4, 59, 8}, nullptr, true},
    {2640, {83, 15, 52, 10}, {4, 16, 77, 8}, nullptr},
    {2008, {219, 15, 52, 10}, {140, 16, 77, 8}, nullptr},
    {2012, {83, 27, 52, 10}, {4, 28, 77, 8}, nullptr},
};
const Placement PLACED_17[] = {
    {2362, {50, 3, 44, 10}, {0, 0, 0, 0}, nullptr},
    {2366, {112, 3, 44, 10}, {0, 0, 0, 0}, nullptr},
    {2370, {174, 3, 44, 10}, {0, 0, 0, 0}, nullptr},
    {2358, {50, 17, 44, 10}, {0, 0, 0, 0}, nullptr},
};
const DialogText TEXTS_17[] = {
    {L"Time limit:", {4, 4, 44, 8}, false},
    {L"h", {97, 4, 10, 8}, false},
    {L"m", {159, 4, 10, 8}, false},
    {L"s", {221, 4, 10, 8}, false},
    {L"Pass limit:", {4, 18, 44, 8}, false},
    {L"passes", {97, 18, 40, 8}, false},
};
const Placement PLACED_11[] = {
    {2036, {4, 2, 50, 10}, {0, 0, 0, 0}, nullptr},
    {2668, {91, 2, 180, 10}, {60, 3, 29, 8}, nullptr},
    {2670, {219, 14, 52, 10}, {4, 15, 213, 8}, nullptr},
    {2448, {214, 35, 52, 10}, {9, 36, 203, 8}, nullptr},
    {2444, {214, 47, 52, 10}, {9, 48, 203, 8}, nullptr},
};
const DialogText TEXTS_11[] = {
    {L"Modes with photon mapping:", {4, 26, 267, 33}, true},
};
const Placement PLACED_10[] = {
    {2452, {90, 3, 42, 10}, {4, 4, 84, 8}, nullptr},
    {2456, {229, 3, 42, 10}, {136, 4, 91, 8}, nullptr},
    {2444, {90, 17, 42, 10}, {4, 18, 84, 8}, nullptr},
    {2448, {229, 17, 42, 10}, {136, 18, 91, 8}, nullptr},
};
const Placement PLACED_15[] = {
    {2700, {73, 2, 52, 10}, {4, 3, 67, 8}, nullptr},
    {2692, {219, 2, 52, 10}, {130, 3, 87, 8}, nullptr},
};
const Placement PLACED_3[] = {
    {2260, {41, 10, 92, 10}, {9, 11, 30, 8}, nullptr},
    {2266, {213, 10, 52, 10}, {141, 11, 70, 8}, nullptr},
    {2262, {81, 22, 52, 10}, {9, 23, 70, 8}, nullptr},
    {2250, {213, 22, 52, 10}, {141, 23, 70, 8}, nullptr},
    {2270, {81, 34, 52, 10}, {9, 35, 70, 8}, nullptr},
    {2288, {141, 34, 124, 10}, {0, 0, 0, 0}, nullptr},
    {2290, {9, 46, 124, 10}, {0, 0, 0, 0}, nullptr},
    {2294, {141, 46, 124, 10}, {0, 0, 0, 0}, nullptr},
    {2274, {81, 68, 52, 10}, {9, 69, 70, 8}, nullptr},
    {2296, {185, 68, 80, 10}, {141, 69, 42, 8}, nullptr},
    {2248, {9, 80, 124, 10}, {0, 0, 0, 0}, nullptr},
    {2258, {141, 80, 124, 10}, {0, 0, 0, 0}, nullptr},
    {2254, {81, 102, 52, 10}, {9, 103, 70, 8}, nullptr},
    {2284, {187, 102, 36, 10}, {141, 103, 44, 8}, nullptr},
    {2280, {229, 102, 36, 10}, {223, 103, 4, 8}, nullptr},
    {2292, {55, 114, 78, 10}, {9, 115, 44, 8}, nullptr},
    {2278, {187, 114, 78, 10}, {141, 115, 44, 8}, nullptr},
};
const DialogText TEXTS_3[] = {
    {L"Interpolation", {4, 1, 267, 57}, true},
    {L"Precomputation", {4, 59, 267, 33}, true},
    {L"Records", {4, 93, 267, 33}, true},
};
const Placement PLACED_2[] = {
    {2232, {93, 1, 40, 10}, {4, 2, 87, 8}, nullptr},
    {2236, {230, 1, 40, 10}, {141, 2, 87, 8}, nullptr},
    {2216, {93, 13, 40, 10}, {4, 14, 87, 8}, nullptr},
    {2240, {230, 13, 40, 10}, {141, 14, 87, 8}, nullptr},
    {2220, {93, 25, 40, 10}, {4, 26, 87, 8}, nullptr},
    {2244, {230, 25, 40, 10}, {141, 26, 87, 8}, nullptr},
    {2212, {93, 37, 40, 10}, {4, 38, 87, 8}, nullptr},
    {2210, {141, 37, 129, 10}, {0, 0, 0, 0}, nullptr},
    {2206, {50, 56, 40, 10}, {9, 57, 39, 8}, nullptr},
    {2228, {137, 56, 40, 10}, {96, 57, 39, 8}, nullptr},
    {2224, {224, 56, 40, 10}, {183, 57, 39, 8}, nullptr},
};
const DialogText TEXTS_2[] = {
    {L"Interpolation accuracy", {4, 47, 267, 21}, true},
};
const Placement PLACED_5[] = {
    {2426, {83, 3, 52, 10}, {4, 4, 77, 8}, nullptr},
    {2434, {219, 3, 52, 10}, {140, 4, 77, 8}, nullptr},
    {2430, {83, 17, 52, 10}, {4, 18, 77, 8}, nullptr},
    {2438, {140, 17, 131, 10}, {0, 0, 0, 0}, nullptr},
};
const Placement PLACED_14[] = {
    {2696, {91, 2, 44, 10}, {4, 3, 85, 8}, nullptr},
    {2704, {219, 2, 52, 10}, {140, 3, 77, 8}, nullptr},
    {2692, {91, 16, 44, 10}, {4, 17, 85, 8}, nullptr},
};
const Placement PLACED_9[] = {
    {2348, {9, 10, 257, 10}, {0, 0, 0, 0}, nullptr},
    {2664, {9, 24, 66, 10}, {0, 0, 0, 0}, nullptr},
    {2060, {77, 24, 30, 10}, {0, 0, 0, 0}, nullptr},
    {2648, {111, 24, 86, 10}, {0, 0, 0, 0}, nullptr},
    {2034, {201, 24, 65, 10}, {0, 0, 0, 0}, nullptr},
    {2022, {9, 49, 100, 10}, {0, 0, 0, 0}, nullptr},
    {2062, {111, 49, 22, 10}, {0, 0, 0, 0}, nullptr},
    {2650, {136, 49, 44, 10}, {0, 0, 0, 0}, nullptr},
    {2024, {183, 49, 83, 10}, {0, 0, 0, 0}, nullptr},
    {2026, {9, 63, 100, 10}, {0, 0, 0, 0}, nullptr},
    {2066, {111, 63, 22, 10}, {0, 0, 0, 0}, nullptr},
    {2654, {136, 63, 44, 10}, {0, 0, 0, 0}, nullptr},
    {2028, {183, 63, 83, 10}, {0, 0, 0, 0}, nullptr},
    {2030, {9, 77, 100, 10}, {0, 0, 0, 0}, nullptr},
    {2068, {111, 77, 22, 10}, {0, 0, 0, 0}, nullptr},
    {2656, {136, 77, 44, 10}, {0, 0, 0, 0}, nullptr},
    {2032, {183, 77, 83, 10}, {0, 0, 0, 0}, nullptr},
    {2666, {9, 94, 96, 10}, {0, 0, 0, 0}, nullptr},
    {2204, {115, 94, 120, 10}, {0, 0, 0, 0}, nullptr},
};
const DialogText TEXTS_9[] = {
    {L"Scene environment", {4, 1, 267, 35}, true},
    {L"Environment overrides", {4, 40, 267, 49}, true},
};
const Placement PLACED_6[] = {
    {2424, {9, 10, 257, 10}, {0, 0, 0, 0}, nullptr},
    {2090, {81, 22, 52, 10}, {9, 23, 70, 8}, nullptr},
    {2098, {221, 22, 44, 10}, {141, 23, 78, 8}, nullptr},
    {2070, {81, 34, 52, 10}, {9, 35, 70, 8}, nullptr},
    {2078, {221, 34, 44, 10}, {141, 35, 78, 8}, nullptr},
    {2094, {103, 46, 44, 10}, {91, 47, 8, 8}, L"R"},
    {2082, {161, 46, 44, 10}, {149, 47, 8, 8}, L"G"},
    {2074, {219, 46, 44, 10}, {207, 47, 8, 8}, L"B"},
};
const DialogText TEXTS_6[] = {
    {L"Color mapping", {4, 1, 267, 57}, true},
    {L"Color channels output:", {9, 47, 80, 8}, false},
};
const Placement PLACED_1[] = {
    {2056, {9, 2, 257, 10}, {0, 0, 0, 0}, nullptr},
    {2136, {81, 24, 52, 10}, {9, 25, 70, 8}, nullptr},
    {2324, {213, 24, 52, 10}, {141, 25, 70, 8}, nullptr},
    {2128, {81, 37, 52, 10}, {9, 38, 70, 8}, nullptr},
    {2140, {9, 64, 50, 10}, {0, 0, 0, 0}, nullptr},
    {2132, {214, 64, 52, 10}, {65, 65, 147, 8}, nullptr},
    {2044, {9, 77, 52, 10}, {0, 0, 0, 0}, nullptr},
    {2038, {63, 77, 48, 10}, {0, 0, 0, 0}, nullptr},
    {2040, {140, 77, 44, 10}, {113, 78, 25, 8}, nullptr},
    {2048, {222, 77, 44, 10}, {188, 78, 32, 8}, nullptr},
    {2046, {9, 90, 52, 10}, {0, 0, 0, 0}, nullptr},
    {2126, {63, 90, 72, 10}, {0, 0, 0, 0}, nullptr},
    {2052, {213, 90, 52, 10}, {141, 91, 70, 8}, nullptr},
    {2390, {9, 117, 130, 10}, {0, 0, 0, 0}, nullptr},
    {2392, {147, 117, 118, 10}, {0, 0, 0, 0}, nullptr},
    {2386, {97, 130, 42, 10}, {9, 131, 86, 8}, nullptr},
    {2374, {221, 130, 44, 10}, {147, 131, 72, 8}, nullptr},
    {2382, {97, 143, 42, 10}, {9, 144, 86, 8}, nullptr},
    {2378, {221, 143, 44, 10}, {147, 144, 72, 8}, nullptr},
};
const DialogText TEXTS_1[] = {
    {L"Basic settings", {4, 15, 267, 34}, true},
    {L"Depth of field", {4, 55, 267, 47}, true},
    {L"Motion blur", {4, 108, 267, 47}, true},
};
const Placement PLACED_12[] = {
    {2686, {136, 10, 130, 10}, {9, 11, 125, 8}, nullptr},
    {2688, {81, 22, 52, 10}, {9, 23, 70, 8}, nullptr},
    {2320, {213, 22, 52, 10}, {141, 23, 70, 8}, nullptr},
    {2308, {63, 45, 70, 10}, {9, 46, 52, 8}, L"Type:"},
    {2316, {213, 45, 52, 10}, {141, 46, 70, 8}, nullptr},
    {2312, {213, 57, 52, 10}, {141, 58, 70, 8}, nullptr},
    {2684, {9, 80, 124, 10}, {0, 0, 0, 0}, nullptr},
    {2680, {213, 80, 52, 10}, {141, 81, 70, 8}, nullptr},
    {2678, {71, 104, 147, 10}, {9, 105, 60, 8}, nullptr},
    {2674, {222, 104, 44, 10}, {0, 0, 0, 0}, nullptr},
    {2190, {71, 116, 147, 10}, {9, 117, 60, 8}, nullptr},
    {2186, {222, 116, 44, 10}, {0, 0, 0, 0}, nullptr},
    {2500, {9, 139, 257, 10}, {0, 0, 0, 0}, nullptr},
    {2498, {9, 151, 217, 10}, {0, 0, 0, 0}, nullptr},
    {2632, {230, 151, 16, 10}, {0, 0, 0, 0}, nullptr},
    {2630, {250, 151, 16, 10}, {0, 0, 0, 0}, nullptr},
};
const DialogText TEXTS_12[] = {
    {L"VFB Settings", {4, 1, 267, 33}, true},
    {L"Image filter", {4, 36, 267, 33}, true},
    {L"Output autosave", {4, 71, 267, 57}, true},
    {L"Filename:", {9, 93, 60, 8}, false},
    {L"# kept:", {222, 93, 44, 8}, false},
    {L"Render stamp", {4, 130, 267, 33}, true},
};
const Placement PLACED_16[] = {
    {2144, {4, 2, 60, 10}, {0, 0, 0, 0}, nullptr},
    {2142, {74, 2, 140, 10}, {0, 0, 0, 0}, nullptr},
    {2160, {119, 14, 52, 10}, {4, 15, 113, 8}, nullptr},
    {2146, {119, 26, 52, 10}, {4, 27, 113, 8}, nullptr},
    {2158, {4, 52, 187, 64}, {0, 0, 0, 0}, nullptr},
    {2150, {197, 52, 74, 10}, {0, 0, 0, 0}, nullptr},
    {2156, {197, 68, 74, 10}, {0, 0, 0, 0}, nullptr},
    {2152, {197, 80, 35, 10}, {0, 0, 0, 0}, nullptr},
    {2154, {236, 80, 35, 10}, {0, 0, 0, 0}, nullptr},
};
const DialogText TEXTS_16[] = {
    {L"Slave machines:", {4, 41, 100, 8}, false},
};
const Placement PLACED_19[] = {
    {2164, {9, 10, 83, 10}, {0, 0, 0, 0}, nullptr},
    {2342, {96, 10, 83, 10}, {0, 0, 0, 0}, nullptr},
    {2338, {183, 10, 83, 10}, {0, 0, 0, 0}, nullptr},
    {2198, {4, 25, 88, 10}, {0, 0, 0, 0}, nullptr},
    {2602, {183, 25, 88, 10}, {0, 0, 0, 0}, nullptr},
    {2492, {4, 38, 100, 10}, {0, 0, 0, 0}, nullptr},
    {2494, {108, 38, 163, 10}, {0, 0, 0, 0}, nullptr},
};
const DialogText TEXTS_19[] = {
    {L"Suspend/Resume rendering", {4, 1, 267, 21}, true},
};
const Placement PLACED_18[] = {
    {2600, {4, 4, 80, 10}, {0, 0, 0, 0}, nullptr},
};

const RolloutLayout SPECS[] = {
    {0, 2724, 2000, L"About Nuvela Renderer", ROWS_0, static_cast<int>(std::size(ROWS_0)), 275, 18, PLACED_0, static_cast<int>(std::size(PLACED_0)), nullptr, 0},
    {1, 2732, 2001, L"Global camera settings", ROWS_1, static_cast<int>(std::size(ROWS_1)), 275, 169, PLACED_1, static_cast<int>(std::size(PLACED_1)), TEXTS_1, static_cast<int>(std::size(TEXTS_1))},
    {2, 2740, 6000, L"Primary GI: HD cache", ROWS_2, static_cast<int>(std::size(ROWS_2)), 275, 68, PLACED_2, static_cast<int>(std::size(PLACED_2)), TEXTS_2, static_cast<int>(std::size(TEXTS_2))},
    {3, 2742, 6000, L"Primary GI: Irradiance Caching", ROWS_3, static_cast<int>(std::size(ROWS_3)), 275, 126, PLACED_3, static_cast<int>(std::size(PLACED_3)), TEXTS_3, static_cast<int>(std::size(TEXTS_3))},
    {4, 2746, 2000, L"Main settings", ROWS_4, static_cast<int>(std::size(ROWS_4)), 275, 246, PLACED_4, static_cast<int>(std::size(PLACED_4)), TEXTS_4, static_cast<int>(std::size(TEXTS_4))},
    {5, 2748, 6000, L"Primary GI: PhotonMapping", ROWS_5, static_cast<int>(std::size(ROWS_5)), 275, 35, PLACED_5, static_cast<int>(std::size(PLACED_5)), nullptr, 0},
    {6, 2750, 2001, L"Exposure and color mapping", ROWS_6, static_cast<int>(std::size(ROWS_6)), 275, 61, PLACED_6, static_cast<int>(std::size(PLACED_6)), TEXTS_6, static_cast<int>(std::size(TEXTS_6))},
    {8, 2730, 2001, L"Engine: Bucket", ROWS_8, static_cast<int>(std::size(ROWS_8)), 275, 50, PLACED_8, static_cast<int>(std::size(PLACED_8)), nullptr, 0},
    {9, 2728, 2000, L"Environment", ROWS_9, static_cast<int>(std::size(ROWS_9)), 275, 115, PLACED_9, static_cast<int>(std::size(PLACED_9)), TEXTS_9, static_cast<int>(std::size(TEXTS_9))},
    {10, 2752, 2001, L"Engine: Progressive Photon Mapping", ROWS_10, static_cast<int>(std::size(ROWS_10)), 275, 33, PLACED_10, static_cast<int>(std::size(PLACED_10)), nullptr, 0},
    {11, 2758, 2001, L"[EXPERIMENTAL] Engine: Bidir PT / VCM", ROWS_11, static_cast<int>(std::size(ROWS_11)), 275, 61, PLACED_11, static_cast<int>(std::size(PLACED_11)), TEXTS_11, static_cast<int>(std::size(TEXTS_11))},
    {12, 2738, 2001, L"VFB Settings", ROWS_12, static_cast<int>(std::size(ROWS_12)), 275, 172, PLACED_12, static_cast<int>(std::size(PLACED_12)), TEXTS_12, static_cast<int>(std::size(TEXTS_12))},
    {13, 2734, 2000, L"Development/experimental stuff", ROWS_13, static_cast<int>(std::size(ROWS_13)), 275, 389, PLACED_13, static_cast<int>(std::size(PLACED_13)), TEXTS_13, static_cast<int>(std::size(TEXTS_13))},
    {14, 2760, 6000, L"Primary GI: VPLs", ROWS_14, static_cast<int>(std::size(ROWS_14)), 275, 30, PLACED_14, static_cast<int>(std::size(PLACED_14)), nullptr, 0},
    {15, 2756, 2001, L"Engine: VPLs", ROWS_15, static_cast<int>(std::size(ROWS_15)), 275, 15, PLACED_15, static_cast<int>(std::size(PLACED_15)), nullptr, 0},
    {16, 2736, 2001, L"Distributed rendering", ROWS_16, static_cast<int>(std::size(ROWS_16)), 275, 119, PLACED_16, static_cast<int>(std::size(PLACED_16)), TEXTS_16, static_cast<int>(std::size(TEXTS_16))},
    {17, 2754, 2001, L"Progressive rendering", ROWS_17, static_cast<int>(std::size(ROWS_17)), 275, 30, PLACED_17, static_cast<int>(std::size(PLACED_17)), TEXTS_17, static_cast<int>(std::size(TEXTS_17))},
    {18, 2744, 2001, L"Interactive rendering (ActiveShade)", ROWS_18, static_cast<int>(std::size(ROWS_18)), 275, 18, PLACED_18, static_cast<int>(std::size(PLACED_18)), nullptr, 0},
    {19, 2726, 2001, L"Actions", ROWS_19, static_cast<int>(std::size(ROWS_19)), 275, 60, PLACED_19, static_cast<int>(std::size(PLACED_19)), TEXTS_19, static_cast<int>(std::size(TEXTS_19))},
};

} // namespace

const RolloutLayout* rolloutLayout(int key) {
    for (const RolloutLayout& s : SPECS) {
        if (s.key == key) {
            return &s;
        }
    }
    return nullptr;
}

const RolloutLayout* rolloutLayouts(int& count) {
    count = static_cast<int>(std::size(SPECS));
    return SPECS;
}

} // namespace Nuvela
