/*
 * Defines the plug-in's property descriptors and builds from them the description of the parameter
 * block that stores settings with a scene. Rows flow one way: the fixed list is extended with
 * settings bound by rollout controls, cached once, and turned by addParams into host parameters
 * whose names, limits and defaults come mostly from the descriptors. This dependence sets the
 * order inside registerPluginSettings: descriptors are registered, their defaults adjusted to the
 * run mode, and the block description filled last. The small helpers at the end read or write a
 * setting that may not be registered, using a given value or the table's default in its place.
 */
#include "settings/PluginSettings.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ParamBlock2.h"
#include "base/Exception.h"
#include "settings/SettingIds.h"
#include "base/WinApi.h"
#include "ui/RolloutLayouts.h"

namespace Nuvela {

// The registry works with the addresses of these elements: registerPluginSettings passes &d to
// addDescriptor and compares what get() returns with it. The array therefore has static storage
// and must not be copied elsewhere or resized after registration. It is not const because
// registration rewrites some of the defaults in place.
std::array<PropertyDescriptor, PLUGIN_DESCRIPTOR_COUNT> pluginDescriptors = makeDescriptors(PLUGIN_SETTINGS);

namespace {

// Parameters of NuvelaPb in block order: live rows take name and type from the property
// unless given; removed rows only keep older scenes loadable. A setting that a Render Setup
// control binds and this list lacks follows it (NuvelaPb::blockRows).
const NuvelaPbRow ROWS[] = {
    {SettingId::ACCELERATION_STRUCTURE, 4001, PB_TYPE_FROM_DESCRIPTOR, nullptr, "acceleration structure"},
    {SettingId::GI_PRIMARY_SOLVER, 4002, PB_TYPE_FROM_DESCRIPTOR, nullptr, "GI solver"},
    {SettingId::GI_SECONDARY_SOLVER, 4003, PB_TYPE_FROM_DESCRIPTOR, nullptr, "GI secondary solver"},
    {SettingId::LIGHTS_AREA_SAMPLES_MULT, 4004, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Area light sampling multiplier"},
    {SettingId::LIGHTS_AREA_METHOD, 4005, PB_TYPE_FROM_DESCRIPTOR, nullptr, "area lights sampling method"},
    {SettingId::RENDERER, 4006, PB_TYPE_FROM_DESCRIPTOR, nullptr, "renderer"},
    {SettingId::GI_SAVE_SECONDARY, 4007, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Save secondary GI"},
    {SettingId::GI_LOAD_SECONDARY, 4008, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Load secondary GI"},
    {SettingId::LOW_THREAD_PRIORITY, 4009, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Low thread priority"},
    {SettingId::PROGRESSIVE_TIME_LIMIT, 4010, PB_TYPE_FROM_DESCRIPTOR, nullptr, "progressive time limit"},
    {SettingId::VFB_SHOW_BUCKET_ORDER, 4011, PB_TYPE_FROM_DESCRIPTOR, nullptr, "show bucket order"},
    {SettingId::PATHTRACING_SAMPLES, 4012, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Pathtracing samples"},
    {SettingId::VFB_TYPE, 4013, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Type of VFB window"},
    {122, 0, TYPE_INT, nullptr, nullptr},
    {SettingId::IMAGE_FILTER, 4014, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Image filter"},
    {SettingId::IMAGEFILTER_WIDTH, 4015, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Image filter width"},
    {SettingId::FB_INTERNAL_RESOLUTION_MULT, 4016, PB_TYPE_FROM_DESCRIPTOR, nullptr, "internal fb resolution multiplier"},
    {SettingId::IMAGEFILTER_BLURRING, 4017, PB_TYPE_FROM_DESCRIPTOR, nullptr, "image filter blurring"},
    {SettingId::INSTANCE_MIN_SIZE, 4018, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Min instance size"},
    {SettingId::SYSTEM_MAX_NORMAL_DEV, 4019, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Max shading normal deviation"},
    {SettingId::PROGRESSIVE_MAX_PASSES, 4020, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Progressive rendering max passes"},
    {SettingId::LIGHTS_SOLVER, 4021, PB_TYPE_FROM_DESCRIPTOR, nullptr, "direct light solver"},
    {SettingId::PROGRESSIVE_RECALCULATE_EVERY, 4022, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Adaptivity -recalculate every nth pass"},
    {SettingId::PROGRESSIVE_ADAPTIVITY, 4023, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Adaptivity - amount"},
    {SettingId::MAX_PT_SAMPLE_INTENSITY, 4024, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Max sample intensity in PT"},
    {SettingId::RAYCASTER_MAX_DEPTH, 4025, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Max raycasting depth"},
    {SettingId::BUFFER_UPDATE_INTERVAL, 4026, PB_TYPE_FROM_DESCRIPTOR, nullptr, "VFB update interval"},
    {PluginSettingId::BG_OVER_USE_DIRECT, 4027, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Override direct bg color - ON"},
    {PluginSettingId::BG_OVER_USE_REFLECT, 4028, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Override reflect bg color - ON"},
    {SettingId::ENVIRO_SOLVER, 4029, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Environment light sampler"},
    {SettingId::SUBDIV_ENVIRO_THRESHOLD, 4030, PB_TYPE_FROM_DESCRIPTOR, nullptr, "SUbdivenviro threshold"},
    {SettingId::LIGHTS_TEXTURED_RESOLUTION, 4031, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Textured lights resolution"},
    {158, 0, TYPE_INT, nullptr, nullptr},
    {PluginSettingId::UI_MODE, 4032, PB_TYPE_FROM_DESCRIPTOR, nullptr, "UI mode"},
    {PluginSettingId::CUSTOM_MAT_ED, 4033, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Custom mat ed"},
    {SettingId::RENDER_STAMP, 4034, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Render stamp"},
    {PluginSettingId::LIGHTS_RENDER_HIDDEN, 4035, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Render hidden lights"},
    {SettingId::EMBREE_TRIANGLES, 4036, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Embree triangles"},
    {167, 0, TYPE_BOOL, nullptr, nullptr},
    {PluginSettingId::TEXTURES_FILTER, 4037, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Filter texmaps"},
    {PluginSettingId::BG_OVER_USE_REFRACT, 4038, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Use refraction background override"},
    {PluginSettingId::ALPHA_ALWAYS_SOLID, 4039, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Alpha is always solid"},
    {SettingId::GI_SECONDARY_FILE, 4040, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Secondary GI filename"},
    {SettingId::DO_AA, 4041, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Do antialiasing"},
    {SettingId::RANDOM_SEED, 4042, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Random seed"},
    {SettingId::RANDOM_SAMPLER, 4043, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Random sampler"},
    {PluginSettingId::VFB_AUTOSAVE_COUNT, 4044, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Maximum number of autosave files to keep"},
    {PluginSettingId::VFB_AUTOSAVE_FILENAME, 4045, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Autosave filename"},
    {PluginSettingId::VFB_AUTOSAVE_INTERVAL, 4046, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Autosave interval"},
    {SettingId::RENDERSTAMP_USE, 4047, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Use render stamp"},
    {PluginSettingId::VFB_AUTOSAVE_FINISHED_FILENAME, 4048, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Autosave on render end filename"},
    {PluginSettingId::VFB_AUTOSAVE_FINISHED_COUNT, 4049, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Number of autosaved images"},
    {SettingId::NUM_THREADS, 4050, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Number of rendering threads"},
    {184, 0, TYPE_INT, nullptr, nullptr},
    {PluginSettingId::VFB_AUTOSAVE_ENABLE, 4051, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Enable autosave"},
    {SettingId::LIGHT_SOLVER_LOCAL_FRAC, 4052, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Light sampler localfraction"},
    {SettingId::LIGHT_SOLVER_GLOBAL_FRAC, 4053, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Light sampler global fraction"},
    {SettingId::PORTALS_SAMPLE_AMOUNT, 4054, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Portal sampling amount"},
    {SettingId::SHADOW_BIAS, 4055, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Shadow bias (exponential)"},
    {550, 0, TYPE_INT, nullptr, nullptr},
    {564, 0, TYPE_BOOL, nullptr, nullptr},
    {572, 0, TYPE_FLOAT, nullptr, nullptr},
    {578, 0, TYPE_BOOL, nullptr, nullptr},
    {SettingId::COLOR_MAPPING_EXPONENT, 4056, PB_TYPE_FROM_DESCRIPTOR, nullptr, "color mapping exponent"},
    {SettingId::COLOR_MAPPING_GAMMA, 4057, PB_TYPE_FROM_DESCRIPTOR, nullptr, "color mapping gamma"},
    {SettingId::COLOR_MAPPING_WHITE_MULTIPLIER, 4058, PB_TYPE_FROM_DESCRIPTOR, nullptr, "colormapping white multiplier"},
    {334, 0, TYPE_FLOAT, nullptr, nullptr},
    {SettingId::COLOR_MAPPING_SCENE_TEMPERATURE, 4059, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Source temperature"},
    {SettingId::COLOR_MAPPING_R_BALANCE, 4060, PB_TYPE_FROM_DESCRIPTOR, nullptr, "R balance"},
    {SettingId::COLOR_MAPPING_G_BALANCE, 4061, PB_TYPE_FROM_DESCRIPTOR, nullptr, "G balance"},
    {SettingId::COLOR_MAPPING_B_BALANCE, 4062, PB_TYPE_FROM_DESCRIPTOR, nullptr, "B balance"},
    {SettingId::COLOR_MAPPING_WORKING_SPACE, 4063, PB_TYPE_FROM_DESCRIPTOR, nullptr, "CAT space"},
    {SettingId::COLOR_MAPPING_CONTRAST, 4064, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Contrast"},
    {SettingId::GI_PHOTONS_EMITTED, 4065, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Photon count"},
    {SettingId::GI_PHOTONS_LOOKUP_COUNT, 4066, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Photon map lookup count"},
    {SettingId::GI_PHOTONS_STORE_DIRECT, 4067, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Store indirect lighting in photonmap"},
    {SettingId::GI_PHOTONS_DEPTH, 4068, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Photons depth"},
    {SettingId::GI_PATHTRACING_DIRECT_MODE, 4069, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Pt direct light mode"},
    {SettingId::GI_HD_CACHE_PRECOMP_MULT, 4070, PB_TYPE_FROM_DESCRIPTOR, nullptr, "HDcache precomp multiplier"},
    {SettingId::GI_HD_CACHE_INTERPOLATION_COUNT, 4071, PB_TYPE_FROM_DESCRIPTOR, nullptr, "interpolation count"},
    {SettingId::GI_HD_CACHE_DIR_SENSITIVITY, 4072, PB_TYPE_FROM_DESCRIPTOR, nullptr, "dir sensitivity"},
    {SettingId::GI_HD_CACHE_POS_SENSITIVITY, 4073, PB_TYPE_FROM_DESCRIPTOR, nullptr, "position sensitivity"},
    {SettingId::GI_HD_CACHE_PT_SAMPLES, 4074, PB_TYPE_FROM_DESCRIPTOR, nullptr, "pt samples"},
    {SettingId::GI_HD_CACHE_SMOOTHING, 4075, PB_TYPE_FROM_DESCRIPTOR, nullptr, "smoothing"},
    {SettingId::GI_HD_CACHE_NORMAL_SENSITIVITY, 4076, PB_TYPE_FROM_DESCRIPTOR, nullptr, "HDCACHE normal sensitivity"},
    {SettingId::GI_HD_CACHE_GLOSSY_THRESHOLD, 4077, PB_TYPE_FROM_DESCRIPTOR, nullptr, "HD cache glosssines threshold"},
    {SettingId::GI_HD_CACHE_MAX_RECORDS, 4078, PB_TYPE_FROM_DESCRIPTOR, nullptr, "HdCache max records"},
    {SettingId::GI_HD_CACHE_WRITE_PASSES, 4079, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Write passes"},
    {SettingId::BUCKETS_INITIAL_SAMPLES, 4080, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Initial samples"},
    {SettingId::BUCKETS_ADAPTIVE_STEPS, 4081, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Adaptive steps"},
    {SettingId::BUCKETS_ADAPTIVE_THRESHOLD, 4082, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Adaptive threshold"},
    {SettingId::DISPLACE_USE_PROJECTION_SIZE, 4083, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Use projection size for displacement"},
    {SettingId::DISPLACE_MAX_PROJECT_SIZE, 4084, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Max projected poly size displacement"},
    {SettingId::DISPLACE_MAX_SUBDIV, 4085, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Max subdiv for single poly in MTD"},
    {630, 0, TYPE_BOOL, nullptr, nullptr},
    {631, 0, TYPE_BOOL, nullptr, nullptr},
    {PluginSettingId::MB_TM_SEGMENTS, 4086, PB_TYPE_FROM_DESCRIPTOR, nullptr, "MB Linear segments"},
    {PluginSettingId::MB_GEOMETRY_SEGMENTS, 4087, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Geometry segments"},
    {633, 0, TYPE_FLOAT, nullptr, nullptr},
    {PluginSettingId::MB_OFFSET, 4088, PB_TYPE_FROM_DESCRIPTOR, nullptr, "MB offset"},
    {SettingId::PPM_ALPHA, 4089, PB_TYPE_FROM_DESCRIPTOR, nullptr, "PPM Alpha (reduction radius)"},
    {SettingId::PPM_INITIAL_RADIUS, 4090, PB_TYPE_FROM_DESCRIPTOR, nullptr, "PPM Initial radius"},
    {SettingId::PPM_SAMPLES_PER_ITER, 4091, PB_TYPE_FROM_DESCRIPTOR, nullptr, "PPM pt samples per iteration"},
    {SettingId::PPM_PHOTONS_PER_ITER, 4092, PB_TYPE_FROM_DESCRIPTOR, nullptr, "PPM photons per iteration"},
    {SettingId::BIDIR_DO_MIS, 4093, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Do MIS in bidir"},
    {SettingId::VCM_MODE, 4094, PB_TYPE_FROM_DESCRIPTOR, nullptr, "VCM mode"},
    {SettingId::GI_VPL_EMITTED_COUNT, 4095, PB_TYPE_FROM_DESCRIPTOR, nullptr, "VPLs emitted"},
    {SettingId::GI_VPL_USED_COUNT, 4096, PB_TYPE_FROM_DESCRIPTOR, nullptr, "VPLs used"},
    {SettingId::GI_VPL_CLAMPING, 4097, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Clamping for VPLs"},
    {SettingId::GI_VPL_PROGRESSIVE_BATCH, 4098, PB_TYPE_FROM_DESCRIPTOR, nullptr, "VPL Progressive batch size"},
    {PluginSettingId::DOF_BOKEH_RESOLUTION, 4099, PB_TYPE_FROM_DESCRIPTOR, nullptr, "DOF Bokeh resolution"},
    {PluginSettingId::DOF_BOKEH_BLADES, 4100, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Number of shutter blades"},
    {PluginSettingId::DOF_BOKEH_ROTATION, 4101, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Rotation offset of blades"},
    {1019, 0, TYPE_BOOL, nullptr, nullptr},
    {PluginSettingId::DOF_FSTOP, 4102, PB_TYPE_FROM_DESCRIPTOR, nullptr, "f-stop number"},
    {PluginSettingId::DOF_USE, 4103, PB_TYPE_FROM_DESCRIPTOR, nullptr, "use dof"},
    {1025, 0, TYPE_BOOL, nullptr, nullptr},
    {PluginSettingId::DOF_FILM_WIDTH, 4104, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Film width"},
    {PluginSettingId::USE_MAX_BACKGROUND, 4105, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Use 3dsmax environment"},
    {PluginSettingId::USE_REFLECT_BG_TEXMAP, 4106, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Use reflect background texmap"},
    {PluginSettingId::USE_MAIN_BG_TEXMAP, 4107, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Use main background texmap"},
    {PluginSettingId::USE_REFRACT_BG_TEXMAP, 4108, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Use refract background texmap"},
    {PluginSettingId::USE_DIRECT_BG_TEXMAP, 4109, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Use direct background texmap"},
    {1026, 0, TYPE_BOOL, nullptr, nullptr},
    {PluginSettingId::MAT_EDITOR_QUALITY, 4110, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Mtl editor quality"},
    {PluginSettingId::MTL_OVERRIDE_ENABLED, 4111, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Material override enabled"},
    {PluginSettingId::MTL_OVERRIDE_INCLUDE_MODE, 4112, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Mtl override include mode"},
    {194, 0, TYPE_RGBA, nullptr, nullptr},
    {PluginSettingId::COLOR_BACKGROUND, 4113, TYPE_RGBA, nullptr, "color background"},
    {SettingId::COLOR_EXIT, 4114, TYPE_RGBA, nullptr, "Exit color"},
    {PluginSettingId::BG_OVER_DIRECT, 4115, TYPE_RGBA, nullptr, "Override direct bg color"},
    {PluginSettingId::BG_OVER_REFLECT, 4116, TYPE_RGBA, nullptr, "Override reflect bg color"},
    {PluginSettingId::BG_OVER_REFRACT, 4117, TYPE_RGBA, nullptr, "Refraction background override"},
    {SettingId::DISPLACE_MAX_WORLD_SIZE, 4118, TYPE_WORLD, nullptr, "Max world poly size displacement"},
    {PluginSettingId::DOF_FOCAL_DISTANCE, 4119, TYPE_WORLD, nullptr, "Focal distance"},
    {PluginSettingId::OVERRIDE_MTL, 4120, TYPE_MTL, L"overrideMtl", "Override mtl"},
    {PluginSettingId::BG_TEXMAP, 4121, TYPE_TEXMAP, L"bgTexmap", "Background texmap"},
    {PluginSettingId::BG_OVERRIDE_DIRECT_TEXMAP, 4122, TYPE_TEXMAP, L"bgOverrideDirectTexmap", "Override direct texmap"},
    {PluginSettingId::BG_OVERRIDE_REFLECT_TEXMAP, 4123, TYPE_TEXMAP, L"bgOverrideReflectTexmap", "Override reflect texmap"},
    {PluginSettingId::BG_OVERRIDE_REFRACT_TEXMAP, 4124, TYPE_TEXMAP, L"bgOverrideRefractTexmap", "Refraction background override"},
    {PluginSettingId::BOKEH_SHAPE_TEXMAP, 4125, TYPE_TEXMAP, L"dofBokehShape", "Bokeh shape"},
    {PluginSettingId::OVERRIDE_MTL_EXCLUDE, 4126, TYPE_INODE_TAB, L"overrideMtlExclude", "Override mtl exclude"},
    {PluginSettingId::GLOBAL_MEDIUM, 4127, TYPE_MTL, L"globalMedium", "Global volumetric medium"},
    {SettingId::ENVIRO_DISTANCE, 4128, TYPE_WORLD, nullptr, "Distance to environment for media"},
    {PluginSettingId::DR_SLAVES_IP, 4129, TYPE_STRING_TAB, nullptr, "Render slaves IPs"},
    {PluginSettingId::DR_SLAVES_HOSTNAMES, 4130, TYPE_STRING_TAB, nullptr, "Render slaves hostnames"},
    {PluginSettingId::DR_ENABLE, 4131, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Enable distributed rendering"},
    {PluginSettingId::DR_SYNCH_INTERVAL, 4132, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Distributed rendering synchronization interval"},
    {PluginSettingId::DR_AUTO_DISCOVERY, 4133, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Autodiscovery of slaves during render"},
    {SettingId::DR_MAX_DUMP_PIXELS, 4134, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Max dump resolution"},
    {PluginSettingId::LOCK_GUI, 4135, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Lock GUI during rendering"},
    {SettingId::GI_IC_HEMISPHERE_SUBDIV, 4136, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Hemisphere subdivision"},
    {SettingId::GI_IC_USE_ROTATION_GRADIENT, 4137, PB_TYPE_FROM_DESCRIPTOR, nullptr, "ic rotation gradient"},
    {SettingId::GI_IC_USE_TRANSLATION_GRADIENT, 4138, PB_TYPE_FROM_DESCRIPTOR, nullptr, "IC use translation gradient"},
    {SettingId::GI_IC_MAX_GEOM_ERROR, 4139, PB_TYPE_FROM_DESCRIPTOR, nullptr, "IC maximal error precomputation"},
    {SettingId::GI_IC_SMOOTHING, 4140, PB_TYPE_FROM_DESCRIPTOR, nullptr, "IC max error final"},
    {SettingId::GI_IC_COLOR_THRESHOLD, 4141, PB_TYPE_FROM_DESCRIPTOR, nullptr, "IC color threshold"},
    {SettingId::GI_IC_RECORD_SPACING_MIN, 4142, PB_TYPE_FROM_DESCRIPTOR, nullptr, "IC minimal entry radius"},
    {SettingId::GI_IC_RECORD_SPACING_MAX, 4143, PB_TYPE_FROM_DESCRIPTOR, nullptr, "IC maximal entry radius"},
    {SettingId::GI_IC_INTERPOLATION_SCHEMA, 4144, PB_TYPE_FROM_DESCRIPTOR, nullptr, "IC interpolation schema"},
    {SettingId::GI_IC_SEARCH_STRUCTURE, 4145, PB_TYPE_FROM_DESCRIPTOR, nullptr, "IC entries search structure"},
    {SettingId::GI_IC_VIZUALIZATION, 4146, PB_TYPE_FROM_DESCRIPTOR, nullptr, "IC viz"},
    {SettingId::GI_IC_PATHTRACING_CORNERS, 4147, PB_TYPE_FROM_DESCRIPTOR, nullptr, "IC add during visualization"},
    {SettingId::GI_IC_INCREMENTAL_BUILD, 4148, PB_TYPE_FROM_DESCRIPTOR, nullptr, "IC use incremental build"},
    {SettingId::GI_IC_MIN_INTERP_SAMPLES, 4149, PB_TYPE_FROM_DESCRIPTOR, nullptr, "minimal inteprolation samples count"},
    {SettingId::GI_IC_RELAXED_INTERPOLATION, 4150, PB_TYPE_FROM_DESCRIPTOR, nullptr, "relaxed inteprolation"},
    {PluginSettingId::CAMERA_OVERRIDE, 4151, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Scene camera override"},
    {PluginSettingId::ISO, 4152, PB_TYPE_FROM_DESCRIPTOR, nullptr, "ISO (film speed)"},
    {PluginSettingId::CAMERA_EXPOSURE, 4153, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Use camera settings for image exposure"},
    {PluginSettingId::USE_GLOBAL_MEDIUM, 4154, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Use global volumetric medium"},
    {PluginSettingId::IS_INTERACTIVE, 4155, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Is interactive"},
    {SettingId::GI_HD_CACHE_DO_PREVIZ, 4156, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Do previz"},
    {PluginSettingId::MB_SHUTTER_SPEED, 4157, PB_TYPE_FROM_DESCRIPTOR, nullptr, "MB duration"},
    {PluginSettingId::BOKEH_TYPE, 4158, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Type of bokeh shape"},
    {PluginSettingId::MB_USE_CAMERA, 4159, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Use camera motion blur"},
    {PluginSettingId::MB_USE_GEOMETRY, 4160, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Use geometry motion blur"},
    // Shown in the GI rollout; kept with the scene like every other shown setting.
    {SettingId::GI_IC_PRECOMP_AMOUNT, 4161, PB_TYPE_FROM_DESCRIPTOR, nullptr, "IC precomputation amount"},
    {PluginSettingId::DR_FINAL_WAIT, 4162, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Distributed rendering final wait"},
};

// Texts kept for the process.
const char* keptText(const std::string& text) {
    // A deque leaves its existing elements where they are when one is added at the end, so
    // pointers returned earlier stay valid. A vector would move its strings as it grows, and a
    // short string that keeps its characters inside the object would take them to a new address.
    // Equal texts are not merged; each call adds an entry.
    static std::deque<std::string> texts;
    texts.push_back(text);
    return texts.back().c_str();
}

// The control's label without a trailing colon.
std::string shownName(const wchar_t* label) {
    // Trims from the end for as long as the last character is a colon or a space, so "Samples: "
    // becomes "Samples". The test for an empty string comes first because a label made only of
    // those characters is used up entirely, and back() must not be called on an empty string.
    std::string name = String(label).toNarrow();
    while (!name.empty() && (name.back() == ':' || name.back() == ' ')) name.pop_back();
    return name;
}

} // namespace

namespace NuvelaPb {

// Returns the fixed rows unchanged and in order, followed by one row for each further setting
// found on the rollouts, in the order in which the controls appear. A row's id is the setting's id
// and later becomes the parameter's id, so moving a control to another place does not change the
// id of its parameter.
std::vector<NuvelaPbRow> blockRows(std::span<const RolloutLayout> rollouts) {
    std::vector<NuvelaPbRow> rows(std::begin(ROWS), std::end(ROWS));
    std::int32_t uiNameId = 0;
    // Finds the highest name id in use so that added rows can count on from it: the list reaches
    // 4162, so the first added row gets 4163. Removed rows carry 0 and have no effect on the
    // result. A new fixed row with a higher number shifts the numbers of the added rows.
    for (const NuvelaPbRow& row : ROWS) uiNameId = std::max(uiNameId, row.uiNameId);
    // Looks at rows itself, captured by reference, and not at the fixed list, so rows added during
    // the loop count as well. A setting bound by two controls therefore gets one row, from the
    // first of them. The iterators are fetched anew on each call, so growth of the vector between
    // calls does no harm.
    const auto listed = [&](int id) {
        return std::any_of(rows.begin(), rows.end(), [&](const NuvelaPbRow& r) { return r.id == id; });
    };
    for (const RolloutLayout& rollout : rollouts) {
        for (const RolloutCell& control : rollout.table.cells) {
            // The setting must appear in the plug-in's or the core's table. Ids found in neither
            // are left out, because an added row names no host-object type and addParams stops on
            // such a row if it has no descriptor.
            const bool property = findSetting(PLUGIN_SETTINGS, control.setting) || findSetting(CORE_SETTINGS, control.setting);
            if (control.setting == 0 || !property || listed(control.setting)) {
                continue;
            }
            // The first control of a cell decides both the parameter type and the shown name. A
            // cell that gets this far must have at least one control, since front() on an empty
            // list is undefined.
            const host::ControlKind kind = control.controls.front().kind;
            // A colour has to be named here explicitly, because typeFromDescriptor has no case for
            // vectors and would throw. A spinner in world units becomes TYPE_WORLD, which the
            // descriptor cannot tell apart from a plain float. Everything else takes its type from
            // the property.
            const std::uint32_t type = kind == host::ControlKind::ColorSwatch          ? TYPE_RGBA
                                       : control.spinnerId() && control.worldUnits ? TYPE_WORLD
                                                                                   : PB_TYPE_FROM_DESCRIPTOR;
            // The id is narrowed to 16 bits, so setting ids must stay below 65536 to survive. The
            // null internal name makes addParams derive one from the property key, and the shown
            // name goes through keptText because the row holds only a pointer.
            rows.push_back({static_cast<std::uint16_t>(control.setting), ++uiNameId, type, nullptr,
                            keptText(shownName(control.controls.front().label.c_str()))});
        }
    }
    return rows;
}

} // namespace NuvelaPb

namespace {

const std::vector<NuvelaPbRow>& allRows() {
    // Built on the first call and then left alone, so the pointer from rows() and the count from
    // rowCount() keep describing the same array. Rollout layouts are read at that moment; a later
    // change to them would not reach the rows.
    static const std::vector<NuvelaPbRow> rows = NuvelaPb::blockRows(rolloutLayouts());
    return rows;
}

// Creates the description on first use and without any parameters. It stays empty until
// registerPluginSettings calls addParams, and its zero count is what tells that function that the
// work is still to be done.
std::unique_ptr<ParamBlockDesc2>& descriptorSlot() {
    static std::unique_ptr<ParamBlockDesc2> desc =
        std::make_unique<ParamBlockDesc2>(NuvelaPb::BLOCK_ID, L"NuvelaPb", NuvelaPb::LOCAL_NAME, nullptr, NuvelaPb::FLAGS,
                                          NuvelaPb::VERSION, 0);
    return desc;
}

// Internal names built from property keys; kept for the process.
const wchar_t* keptName(const std::wstring& name) {
    // Uses a deque for the same reason as keptText: names handed out earlier must not move when
    // another is added. AddParam receives the bare pointer, so the text is kept whether or not the
    // host makes a copy.
    static std::deque<std::wstring> names;
    names.push_back(name);
    return names.back().c_str();
}

// Drops the dots from a property key, so "vfb.autosave.filename" becomes "vfbautosavefilename". A
// dot in MAXScript separates an object from its property, so a name containing one could not be
// written there as a plain identifier. Two keys that differ only in their dots would end up with
// the same name.
std::wstring internalName(const char* key) {
    std::wstring out;
    for (const wchar_t c : String(key).toWide()) {
        if (c != L'.') out += c;
    }
    return out;
}

// Covers the property types with one obvious host type. Vectors are absent, so a colour row must
// state TYPE_RGBA itself or it ends in the exception. Lengths in scene units must state TYPE_WORLD
// in the same way, as a float property maps to a plain TYPE_FLOAT here.
ParamType2 typeFromDescriptor(const PropertyDescriptor& d) {
    switch (d.type) {
    case PropertyValue::TYPE_INT: return TYPE_INT;
    case PropertyValue::TYPE_FLOAT: return TYPE_FLOAT;
    case PropertyValue::TYPE_BOOL: return TYPE_BOOL;
    case PropertyValue::TYPE_STRING: return TYPE_STRING;
    default: throw makeStopException("settings\\CoreParamBlockDesc2", 374);
    }
}

} // namespace

namespace NuvelaPb {

// Points into the cached list, so it stays valid between calls; rowCount() gives the number of
// elements behind it.
const NuvelaPbRow* rows() { return allRows().data(); }
int rowCount() { return static_cast<int>(allRows().size()); }

ParamBlockDesc2& descriptor() { return *descriptorSlot(); }

// Adds one parameter per row, in row order, and does not check what desc already holds. The caller
// has to pass an empty description, as registerPluginSettings does, or the same ids would be added
// a second time. The descriptors must be registered before the call.
void addParams(ParamBlockDesc2& desc) {
    for (const NuvelaPbRow& row : allRows()) {
        const auto id = static_cast<ParamID>(row.id);
        // A name id of 0 marks a removed row. It is handled before the descriptor lookup because
        // the property may no longer exist, and its type is passed on as it stands, so such a row
        // must state a real type and not PB_TYPE_FROM_DESCRIPTOR.
        if (row.uiNameId == 0) {
            desc.AddParam(id, L"obsoleteParam", static_cast<ParamType2>(row.type), REMOVED_FLAGS, REMOVED_NAME)
                .LocalName(L"Removed parameter");
            continue;
        }
        // Rows of host objects (materials, maps, node lists) have no property.
        const ParamType2 explicitType = static_cast<ParamType2>(row.type);
        // The marker for "take the type from the property" is ruled out first, since explicitType
        // means something only when the row names a type. String lists are not counted as host
        // objects: their rows give no internal name and need the property for it.
        const bool hostObject = row.type != PB_TYPE_FROM_DESCRIPTOR &&
                                (explicitType == TYPE_MTL || explicitType == TYPE_TEXMAP || explicitType == TYPE_INODE_TAB);
        const PropertyDescriptor* d = hostObject ? nullptr : PropertyDescriptor::get(static_cast<int>(row.id));
        // From here on d is null only for rows of host objects. The cases below that read limits
        // or defaults rely on this, and a property that was not registered in time stops the setup
        // here.
        if (!hostObject && !d) throw makeStopException("settings\\CoreParamBlockDesc2", 374);
        // A host-object row must bring its own name, because there is no descriptor to build one
        // from. Those in the fixed list do, for example "bgTexmap".
        const wchar_t* name = row.name ? row.name : keptName(internalName(d->name));
        const ParamType2 type = row.type == PB_TYPE_FROM_DESCRIPTOR ? typeFromDescriptor(*d) : explicitType;
        const std::wstring uiName = String(row.uiName).toWide();
        switch (type) {
        // TYPE_WORLD also holds a float and differs in being shown in scene units, so both types
        // share the float limits and default. These are the same limits that MaxSettings checks on
        // writing and clamps to on reading.
        case TYPE_FLOAT:
        case TYPE_WORLD:
            desc.AddParam(id, name, type, P_ANIMATABLE, row.uiNameId)
                .LocalName(uiName.c_str())
                .Range(d->minimum.getFloat(), d->maximum.getFloat())
                .Default(d->defaultValue.getFloat());
            break;
        case TYPE_INT:
            desc.AddParam(id, name, type, P_ANIMATABLE, row.uiNameId)
                .LocalName(uiName.c_str())
                .Range(d->minimum.getInt(), d->maximum.getInt())
                .Default(d->defaultValue.getInt());
            break;
        case TYPE_RGBA: {
            // Colours get a default but no range, which agrees with validate() in the settings
            // store, where vectors are checked by type only.
            const Rgb c = d->defaultValue.getRgb();
            desc.AddParam(id, name, type, P_ANIMATABLE, row.uiNameId).LocalName(uiName.c_str()).Default(Color(c.r, c.g, c.b));
            break;
        }
        case TYPE_BOOL:
            desc.AddParam(id, name, type, P_ANIMATABLE, row.uiNameId).LocalName(uiName.c_str()).Default(d->defaultValue.getBool());
            break;
        case TYPE_STRING: {
            const std::wstring def = d->defaultValue.getString().toWide();
            desc.AddParam(id, name, type, P_ANIMATABLE, row.uiNameId).LocalName(uiName.c_str()).Default(def.c_str());
            break;
        }
        // Materials and maps get neither the animatable flag nor a default. Nothing in this case
        // touches d, which is null for these rows.
        case TYPE_MTL:
        case TYPE_TEXMAP:
            desc.AddParam(id, name, type, 0, row.uiNameId).LocalName(uiName.c_str());
            break;
        // Lists start with no entries and may grow. MaxSettings::setAtTime depends on both: when
        // it writes a text to an empty list, it first raises the count to 1 and then fills entry
        // 0.
        case TYPE_STRING_TAB:
        case TYPE_INODE_TAB:
            desc.AddParam(id, name, type, P_VARIABLE_SIZE, row.uiNameId).LocalName(uiName.c_str()).TabSize(0);
            break;
        default: throw makeStopException("settings\\CoreParamBlockDesc2", 416);
        }
    }
}

} // namespace NuvelaPb

namespace {

// Release runs open the production rollout set with the host's environment and the custom
// material-editor preview; developer mode keeps the table's defaults.
struct PluginReleaseDefault {
    // Must be the id of a plug-in property, since pluginDescriptor() searches only those and
    // throws for any other.
    int id;
    // Assigned to the descriptor's default without a type check, so it has to be of the property's
    // own type, such as an int for UI_MODE and a bool for CUSTOM_MAT_ED.
    PropertyValue value;
};
const PluginReleaseDefault PLUGIN_RELEASE_DEFAULTS[] = {
    {PluginSettingId::CUSTOM_MAT_ED, PropertyValue(true)},
    {PluginSettingId::USE_MAX_BACKGROUND, PropertyValue(true)},
    {PluginSettingId::UI_MODE, PropertyValue(1)},
};

// Returns the registered object itself and not a copy, so a change made through the reference is
// seen by everyone who looks the property up.
PropertyDescriptor& pluginDescriptor(int id) {
    for (PropertyDescriptor& d : pluginDescriptors) {
        if (d.id == id) return d;
    }
    throw makeStopException("settings\\PluginSettings", __LINE__);
}

} // namespace

void registerPluginSettings() { registerPluginSettings(WinApi::isDevelopmentEnviro()); }

// Can be called more than once. Descriptors that are already registered are passed over, the
// mode-dependent defaults are worked out afresh on each call, and the block description is filled
// only while it is empty. A later call in the other mode therefore changes the descriptors'
// defaults, while the block description keeps those it was filled with.
void registerPluginSettings(bool developerMode) {
    for (PropertyDescriptor& d : pluginDescriptors) {
        if (PropertyDescriptor::get(d.id) != &d) PropertyDescriptor::addDescriptor(&d);
    }
    for (const PluginReleaseDefault& r : PLUGIN_RELEASE_DEFAULTS) {
        PropertyDescriptor& d = pluginDescriptor(r.id);
        // Developer mode rebuilds the default from the table instead of leaving the current one,
        // because an earlier release-mode call may have overwritten it. UI_MODE, for example, is 1
        // after a release call and returns to its table value after a developer call. The lookup
        // result is used unchecked, so the id must be in PLUGIN_SETTINGS.
        d.defaultValue = developerMode ? makeDescriptor(*findSetting(PLUGIN_SETTINGS, r.id)).defaultValue : r.value;
    }

    // Has to come after the loop above: addParams reads each default as it adds the parameter, so
    // filling the block earlier would give it the table's defaults in a release run.
    ParamBlockDesc2& desc = NuvelaPb::descriptor();
    // The count serves as the "already filled" mark and keeps a repeated call from adding the
    // parameters twice.
    if (desc.Count() == 0) NuvelaPb::addParams(desc);
}

bool settingBool(const Abstract::Settings& settings, int id, bool fallback) {
    // The fallback stands in for a missing descriptor, not for an unset value: a registered
    // property goes to the store, which supplies its own default. The check also avoids the
    // exception that a store such as MaxSettings throws for an id it does not know.
    if (!PropertyDescriptor::get(id)) return fallback;
    return settings.get(id).getBool();
}

int settingInt(const Abstract::Settings& settings, int id, int fallback) {
    // Follows the same rule as settingBool: the fallback is used only when the property is not
    // registered.
    if (!PropertyDescriptor::get(id)) return fallback;
    return settings.get(id).getInt();
}

float settingFloat(const Abstract::Settings& settings, int id, float fallback) {
    if (!PropertyDescriptor::get(id)) return fallback;
    return settings.get(id).getFloat();
}

namespace {

// Searches the plug-in's table first and the core's second, so an id present in both takes the
// plug-in's default. It reads the static tables and not the registry, and so has an answer in the
// very case where the descriptor is missing. Only the first component is returned, which suits
// single numbers; an id in neither table gives 0.
double tableDefault(int id) {
    const SettingInfo* s = findSetting(PLUGIN_SETTINGS, id);
    if (!s) s = findSetting(CORE_SETTINGS, id);
    return s ? s->value[0] : 0.0;
}

} // namespace

// Supplies the table default as the fallback, with any non-zero number meaning true. An id that is
// neither registered nor in a table comes out as false.
bool settingBool(const Abstract::Settings& settings, int id) { return settingBool(settings, id, tableDefault(id) != 0.0); }
int settingInt(const Abstract::Settings& settings, int id) {
    // The cast drops any fraction, so a table value of 2.9 would give 2.
    return settingInt(settings, id, static_cast<int>(tableDefault(id)));
}
float settingFloat(const Abstract::Settings& settings, int id) {
    return settingFloat(settings, id, static_cast<float>(tableDefault(id)));
}

// False means the property is not registered and settings was left untouched. True means that
// set() returned normally; a known property given a wrong type or an out-of-range value still
// throws when the store checks it, as MaxSettings does.
bool setSettingIfKnown(Abstract::Settings& settings, int id, const PropertyValue& value) {
    if (!PropertyDescriptor::get(id)) return false;
    settings.set(id, value);
    return true;
}

} // namespace Nuvela
