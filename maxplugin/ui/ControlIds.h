/*
 * Names the integer ids by which dialog code reaches its controls, for instance through GetDlgItem
 * on a rollout's window, with one nested namespace per rollout. The constants are inline
 * constexpr, so the source files that include the header share one definition and can use the ids
 * in constant expressions. The namespace is part of the name: BUCKETS_ADAPTIVE_THRESHOLD is 2012
 * in Bucket and 2462 in Devel. Where two rollouts share an id, a using declaration repeats the
 * name, and the namespace it draws from has to stand earlier in the header.
 */
#pragma once
// The ids of the rollouts' controls, by rollout: the host and saved layouts address controls by
// these values (text mode's -setup:), so a value never changes. A bound control is named after its
// setting; a spinner's id is its edit's plus two.

namespace Nuvela::ControlId {

// Plain arithmetic, with no check that the id belongs to an edit that has a spinner. DOF_FSTOP
// 2136 gives 2138, which no constant here uses, but GI_FILE_EDIT 2608 gives 2610, which is
// GI_SECONDARY_SOLVER. A new edit with a spinner therefore needs both its own id and the one two
// above it to be free.
constexpr int spinnerOf(int editId) { return editId + 2; }

namespace About {
inline constexpr int UI_MODE = 2662;
} // namespace About

namespace Camera {
inline constexpr int CAMERA_OVERRIDE      = 2056;
inline constexpr int DOF_FSTOP            = 2136;
inline constexpr int ISO                  = 2324;
inline constexpr int DOF_FILM_WIDTH       = 2128;
inline constexpr int DOF_USE              = 2140;
inline constexpr int DOF_FOCAL_DISTANCE   = 2132;
// CIRCULAR, BLADED and CUSTOM do not form a run of their own: the range from 2038 to 2046 also
// takes in DOF_BOKEH_BLADES 2040 and its spinnerOf value 2042. Code that treats the three as a
// group has to name each one instead of passing a first and a last id.
inline constexpr int CIRCULAR             = 2044;
inline constexpr int BLADED               = 2038;
inline constexpr int DOF_BOKEH_BLADES     = 2040;
inline constexpr int DOF_BOKEH_ROTATION   = 2048;
inline constexpr int CUSTOM               = 2046;
inline constexpr int BOKEH_SHAPE_TEXMAP   = 2126;
inline constexpr int DOF_BOKEH_RESOLUTION = 2052;
inline constexpr int MB_USE_CAMERA        = 2390;
inline constexpr int MB_USE_GEOMETRY      = 2392;
inline constexpr int MB_OFFSET            = 2386;
inline constexpr int MB_TM_SEGMENTS       = 2382;
inline constexpr int MB_GEOMETRY_SEGMENTS = 2378;
inline constexpr int MB_SHUTTER_SPEED     = 2374;
} // namespace Camera

namespace HdCache {
// The lines are not in numeric order, so the first and last entries do not bound the group: it
// runs from GI_HD_CACHE_DIR_SENSITIVITY 2206 to GI_HD_CACHE_WRITE_PASSES 2244, whose spinnerOf
// value is 2246. The next even id, 2248, already belongs to IrradianceCache, so the block cannot
// simply be extended upwards.
inline constexpr int GI_HD_CACHE_PRECOMP_MULT        = 2232;
inline constexpr int GI_HD_CACHE_PT_SAMPLES          = 2236;
inline constexpr int GI_HD_CACHE_INTERPOLATION_COUNT = 2216;
inline constexpr int GI_HD_CACHE_SMOOTHING           = 2240;
inline constexpr int GI_HD_CACHE_MAX_RECORDS         = 2220;
inline constexpr int GI_HD_CACHE_DO_PREVIZ           = 2210;
inline constexpr int GI_HD_CACHE_DIR_SENSITIVITY     = 2206;
inline constexpr int GI_HD_CACHE_POS_SENSITIVITY     = 2228;
inline constexpr int GI_HD_CACHE_NORMAL_SENSITIVITY  = 2224;
inline constexpr int GI_HD_CACHE_GLOSSY_THRESHOLD    = 2212;
inline constexpr int GI_HD_CACHE_WRITE_PASSES        = 2244;
} // namespace HdCache

namespace IrradianceCache {
inline constexpr int GI_IC_INTERPOLATION_SCHEMA     = 2260;
inline constexpr int GI_IC_MAX_GEOM_ERROR           = 2266;
inline constexpr int GI_IC_SMOOTHING                = 2262;
inline constexpr int GI_IC_COLOR_THRESHOLD          = 2250;
inline constexpr int GI_IC_MIN_INTERP_SAMPLES       = 2270;
// The ids 2288, 2290, 2292, 2294 and 2296 in this group are packed two apart, which leaves no room
// for spinners among them. spinnerOf(GI_IC_RELAXED_INTERPOLATION), for example, would be 2290,
// this control.
inline constexpr int GI_IC_USE_ROTATION_GRADIENT    = 2290;
inline constexpr int GI_IC_USE_TRANSLATION_GRADIENT = 2294;
inline constexpr int GI_IC_RELAXED_INTERPOLATION    = 2288;
inline constexpr int GI_IC_PRECOMP_AMOUNT           = 2274;
inline constexpr int GI_IC_PATHTRACING_CORNERS      = 2248;
inline constexpr int GI_IC_INCREMENTAL_BUILD        = 2258;
inline constexpr int GI_IC_VIZUALIZATION            = 2296;
inline constexpr int GI_IC_HEMISPHERE_SUBDIV        = 2254;
inline constexpr int GI_IC_RECORD_SPACING_MIN       = 2284;
inline constexpr int GI_IC_RECORD_SPACING_MAX       = 2280;
inline constexpr int GI_IC_SEARCH_STRUCTURE         = 2292;
inline constexpr int PRESET_LIST                    = 2278;
} // namespace IrradianceCache

namespace Main {
inline constexpr int SHOW_VFB                  = 2618;
inline constexpr int GI_FILE_EDIT              = 2608;
inline constexpr int OVERRIDE_MTL              = 2414;
inline constexpr int SCREEN_SIZE               = 2118;
inline constexpr int WORLD_SIZE                = 2120;
inline constexpr int EXCLUDE_LIST              = 2416;
inline constexpr int ADD_SELECTED              = 2412;
inline constexpr int GI_FILE_BUTTON            = 2606;
inline constexpr int DISPLACE_MAX_PROJECT_SIZE = 2114;
inline constexpr int DISPLACE_MAX_WORLD_SIZE   = 2110;
inline constexpr int DISPLACE_MAX_SUBDIV       = 2398;
inline constexpr int RAYCASTER_MAX_DEPTH       = 2350;
inline constexpr int GI_SAVE_SECONDARY         = 2604;
inline constexpr int GI_LOAD_SECONDARY         = 2340;
inline constexpr int CUSTOM_MAT_ED             = 2104;
inline constexpr int LIGHTS_RENDER_HIDDEN      = 2496;
inline constexpr int ALPHA_ALWAYS_SOLID        = 2016;
inline constexpr int MTL_OVERRIDE_ENABLED      = 2406;
inline constexpr int MAT_EDITOR_QUALITY        = 2402;
inline constexpr int LIGHTS_AREA_SAMPLES_MULT  = 2018;
inline constexpr int PATHTRACING_SAMPLES       = 2420;
inline constexpr int MAX_PT_SAMPLE_INTENSITY   = 2474;
inline constexpr int GI_PRIMARY_SOLVER         = 2460;
inline constexpr int GI_SECONDARY_SOLVER       = 2610;
inline constexpr int RENDERER                  = 2502;
} // namespace Main

namespace PhotonMap {
inline constexpr int GI_PHOTONS_EMITTED      = 2426;
inline constexpr int GI_PHOTONS_LOOKUP_COUNT = 2434;
inline constexpr int GI_PHOTONS_STORE_DIRECT = 2438;
inline constexpr int GI_PHOTONS_DEPTH        = 2430;
} // namespace PhotonMap

namespace Postprocess {
inline constexpr int CAMERA_EXPOSURE                 = 2424;
// The COLOR_MAPPING ids of this rollout step by four from 2070 to 2098, except that 2086 is
// missing: it is COLOR_MAPPING_GAMMA in Devel, so the hole is not free for a new control. The R, G
// and B balances are 2094, 2082 and 2074, with unequal steps, so one cannot be computed from
// another.
inline constexpr int COLOR_MAPPING_EXPONENT          = 2090;
inline constexpr int COLOR_MAPPING_WHITE_MULTIPLIER  = 2098;
inline constexpr int COLOR_MAPPING_SCENE_TEMPERATURE = 2070;
inline constexpr int COLOR_MAPPING_CONTRAST          = 2078;
inline constexpr int COLOR_MAPPING_R_BALANCE         = 2094;
inline constexpr int COLOR_MAPPING_G_BALANCE         = 2082;
inline constexpr int COLOR_MAPPING_B_BALANCE         = 2074;
} // namespace Postprocess

namespace Bucket {
inline constexpr int VFB_SHOW_BUCKET_ORDER      = 2616;
inline constexpr int BUCKETS_INITIAL_SAMPLES    = 2640;
inline constexpr int BUCKETS_ADAPTIVE_STEPS     = 2008;
inline constexpr int BUCKETS_ADAPTIVE_THRESHOLD = 2012;
inline constexpr int AA_SAMPLER                 = 2310;
} // namespace Bucket

namespace Environment {
inline constexpr int USE_MAX                    = 2348;
inline constexpr int USE_OWN                    = 2664;
inline constexpr int COLOR_BACKGROUND           = 2060;
inline constexpr int BG_TEXMAP                  = 2648;
inline constexpr int USE_MAIN_BG_TEXMAP         = 2034;
// The USE ids for direct, reflect and refract are 2022, 2026 and 2030, each followed two higher by
// its USE_..._BG_TEXMAP id. That step of four does not carry over to the other ids of the three
// groups: BG_OVER_DIRECT, BG_OVER_REFLECT and BG_OVER_REFRACT are 2062, 2066 and 2068, and the
// texmap ids are 2650, 2654 and 2656. Shared code for the groups needs a table of names, not an
// offset.
inline constexpr int BG_OVER_USE_DIRECT         = 2022;
inline constexpr int BG_OVER_DIRECT             = 2062;
inline constexpr int BG_OVERRIDE_DIRECT_TEXMAP  = 2650;
inline constexpr int USE_DIRECT_BG_TEXMAP       = 2024;
inline constexpr int BG_OVER_USE_REFLECT        = 2026;
inline constexpr int BG_OVER_REFLECT            = 2066;
inline constexpr int BG_OVERRIDE_REFLECT_TEXMAP = 2654;
inline constexpr int USE_REFLECT_BG_TEXMAP      = 2028;
inline constexpr int BG_OVER_USE_REFRACT        = 2030;
inline constexpr int BG_OVER_REFRACT            = 2068;
inline constexpr int BG_OVERRIDE_REFRACT_TEXMAP = 2656;
inline constexpr int USE_REFRACT_BG_TEXMAP      = 2032;
inline constexpr int USE_GLOBAL_MEDIUM          = 2666;
inline constexpr int GLOBAL_MEDIUM              = 2204;
} // namespace Environment

namespace Ppm {
inline constexpr int PPM_PHOTONS_PER_ITER = 2452;
inline constexpr int PPM_SAMPLES_PER_ITER = 2456;
inline constexpr int PPM_ALPHA            = 2444;
inline constexpr int PPM_INITIAL_RADIUS   = 2448;
} // namespace Ppm

namespace Vcm {
inline constexpr int BIDIR_DO_MIS       = 2036;
inline constexpr int VCM_MODE           = 2668;
// A control of its own, apart from PhotonMap's 2426, while the two names below are the very
// constants of Ppm: Vcm::PPM_ALPHA is 2444 as well. An id used in two rollouts stays unambiguous
// in GetDlgItem, which looks only in the dialog window it is given.
inline constexpr int GI_PHOTONS_EMITTED = 2670;
using Ppm::PPM_INITIAL_RADIUS;
using Ppm::PPM_ALPHA;
} // namespace Vcm

namespace Vfb {
inline constexpr int VFB_TYPE                    = 2686;
inline constexpr int BUFFER_UPDATE_INTERVAL      = 2688;
inline constexpr int IMAGE_FILTER                = 2308;
inline constexpr int IMAGEFILTER_WIDTH           = 2316;
inline constexpr int IMAGEFILTER_BLURRING        = 2312;
inline constexpr int FB_INTERNAL_RESOLUTION_MULT = 2320;
inline constexpr int VFB_AUTOSAVE_ENABLE         = 2684;
inline constexpr int VFB_AUTOSAVE_INTERVAL       = 2680;
inline constexpr int AUTOSAVE_FILE               = 2678;
// The count 2674, its spinnerOf value 2676 and AUTOSAVE_FILE 2678 follow one another without a
// gap, and the finished set repeats the pattern with 2186, 2188 and 2190. Nothing can be inserted
// between a count and its file id.
inline constexpr int VFB_AUTOSAVE_COUNT          = 2674;
inline constexpr int FINISHED_FILE               = 2190;
inline constexpr int VFB_AUTOSAVE_FINISHED_COUNT = 2186;
inline constexpr int RENDERSTAMP_USE             = 2500;
inline constexpr int STAMP                       = 2498;
inline constexpr int STAMP_RESET                 = 2632;
inline constexpr int STAMP_HELP                  = 2630;
} // namespace Vfb

namespace Devel {
// The ids of this rollout are scattered from 2006 to 2658 among those of the others, so a free
// number cannot be found by looking at this namespace alone. The even id after this one, 2066, is
// BG_OVER_REFLECT in Environment.
inline constexpr int COLOR_EXIT                    = 2064;
inline constexpr int LOCK_GUI                      = 2344;
inline constexpr int LOW_THREAD_PRIORITY           = 2346;
inline constexpr int DO_AA                         = 2122;
inline constexpr int SYSTEM_MAX_NORMAL_DEV         = 2354;
inline constexpr int LIGHTS_TEXTURED_RESOLUTION    = 2658;
inline constexpr int INSTANCE_MIN_SIZE             = 2394;
inline constexpr int SUBDIV_ENVIRO_THRESHOLD       = 2644;
inline constexpr int RANDOM_SEED                   = 2480;
inline constexpr int NUM_THREADS                   = 2408;
inline constexpr int COLOR_MAPPING_GAMMA           = 2086;
inline constexpr int LIGHT_SOLVER_LOCAL_FRAC       = 2334;
inline constexpr int LIGHT_SOLVER_GLOBAL_FRAC      = 2330;
inline constexpr int PORTALS_SAMPLE_AMOUNT         = 2440;
inline constexpr int SHADOW_BIAS                   = 2612;
inline constexpr int BUCKETS_ADAPTIVE_THRESHOLD    = 2462;
inline constexpr int PROGRESSIVE_RECALCULATE_EVERY = 2470;
inline constexpr int PROGRESSIVE_ADAPTIVITY        = 2466;
inline constexpr int ENVIRO_DISTANCE               = 2192;
inline constexpr int TEXTURES_FILTER               = 2200;
inline constexpr int RANDOM_SAMPLER                = 2478;
inline constexpr int EMBREE_TRIANGLES              = 2184;
inline constexpr int GI_PATHTRACING_DIRECT_MODE    = 2418;
inline constexpr int ACCELERATION_STRUCTURE        = 2006;
inline constexpr int LIGHTS_AREA_METHOD            = 2328;
inline constexpr int ENVIRO_SOLVER                 = 2196;
inline constexpr int COLOR_MAPPING_WORKING_SPACE   = 2058;
inline constexpr int LIGHTS_SOLVER                 = 2108;
} // namespace Devel

namespace Vpl {
inline constexpr int GI_VPL_EMITTED_COUNT = 2696;
// The highest id in the header. Its spinnerOf value is 2706, so a new id above that cannot collide
// with a constant defined here or with a spinner derived from one.
inline constexpr int GI_VPL_USED_COUNT    = 2704;
inline constexpr int GI_VPL_CLAMPING      = 2692;
} // namespace Vpl

namespace ProgressiveVpl {
inline constexpr int GI_VPL_PROGRESSIVE_BATCH = 2700;
using Vpl::GI_VPL_CLAMPING;
} // namespace ProgressiveVpl

namespace Dr {
inline constexpr int DR_ENABLE          = 2144;
inline constexpr int DR_AUTO_DISCOVERY  = 2142;
inline constexpr int DR_SYNCH_INTERVAL  = 2160;
inline constexpr int DR_MAX_DUMP_PIXELS = 2146;
// From 2150 to 2158 the five ids are two apart, so none of them can be an edit with a spinner:
// spinnerOf(ADDRESS) would be NODE_LIST.
inline constexpr int SEARCH             = 2150;
inline constexpr int NODE_LIST          = 2158;
inline constexpr int ADDRESS            = 2156;
inline constexpr int ADD                = 2152;
inline constexpr int REMOVE             = 2154;
} // namespace Dr

namespace Progressive {
inline constexpr int HOURS                  = 2362;
inline constexpr int MINUTES                = 2366;
inline constexpr int SECONDS                = 2370;
inline constexpr int PROGRESSIVE_MAX_PASSES = 2358;
} // namespace Progressive

namespace Interactive {
inline constexpr int RE_RENDER = 2600;
} // namespace Interactive

namespace Actions {
inline constexpr int DUMP_VFB              = 2164;
inline constexpr int RESUME_FROM_DUMP      = 2342;
// Not adjacent to RESUME_FROM_DUMP 2342: the id between them, 2340, is GI_LOAD_SECONDARY in Main.
// A range test from 2338 to 2342 would therefore catch a control of another rollout.
inline constexpr int RESUME_LAST           = 2338;
inline constexpr int EXPORT_SCENE          = 2198;
inline constexpr int RENDER_ELEMENTS       = 2492;
inline constexpr int RENDER_ELEMENTS_NO_AA = 2494;
inline constexpr int RESET_SETTINGS        = 2602;
} // namespace Actions

} // namespace Nuvela::ControlId
