#include "settings/PluginSettings.h"

#include <deque>
#include <memory>
#include <string>

#include "ParamBlock2.h"
#include "misc/Exception.h"
#include "misc/WinApi.h"

namespace Nuvela {

namespace {

PropertyDescriptor boolean(int id, const char* key, bool def) {
    return PropertyDescriptor(PropertyValue::TYPE_BOOL, id, key, PropertyValue(def));
}
PropertyDescriptor integer(int id, const char* key, int def, int lo, int hi) {
    return PropertyDescriptor(PropertyValue::TYPE_INT, id, key, PropertyValue(def), PropertyValue(lo), PropertyValue(hi));
}
PropertyDescriptor real(int id, const char* key, float def, float lo, float hi) {
    return PropertyDescriptor(PropertyValue::TYPE_FLOAT, id, key, PropertyValue(def), PropertyValue(lo), PropertyValue(hi));
}
PropertyDescriptor vec3(int id, const char* key, float r, float g, float b) {
    return PropertyDescriptor(PropertyValue::TYPE_VEC3, id, key, PropertyValue::fromVec3(r, g, b));
}
PropertyDescriptor text(int id, const char* key, const char* def) {
    return PropertyDescriptor(PropertyValue::TYPE_STRING, id, key, PropertyValue(def));
}

} // namespace

PropertyDescriptor pluginDescriptors[PLUGIN_DESCRIPTOR_COUNT] = {
    boolean(160, "medit.custom", false),
    boolean(165, "lights.renderHidden", false),
    boolean(173, "alphaAlwaysSolid", false),
    boolean(1042, "lockGui", false),
    integer(159, "ui.Mode", 0, 0, 2),
    vec3(192, "scene.colorBackground", 1.0f, 1.0f, 1.0f),
    vec3(190, "scene.bgOver.direct", 0.0f, 0.0f, 0.0f),
    vec3(191, "scene.bgOver.reflect", 0.0f, 0.0f, 0.0f),
    vec3(189, "scene.bgOver.refract", 0.0f, 0.0f, 0.0f),
    boolean(151, "scene.bgOver.useDirect", false),
    boolean(153, "scene.bgOver.useReflect", false),
    boolean(172, "scene.bgOver.useRefract", false),
    boolean(1047, "mb.useCamera", false),
    boolean(1048, "mb.useGeometry", false),
    integer(632, "mb.tmSegments", 16, 1, 50),
    real(1040, "mb.shutterSpeed", 50.0f, 0.001f, 999.0f),
    real(634, "mb.offset", 0.0f, -1.0f, 1.0f),
    integer(636, "mb.geometrySegments", 4, 1, 50),
    text(178, "vfb.autosave.filename", "C:/autosave"),
    integer(177, "vfb.autosave.count", 10, 0, 9999),
    integer(181, "vfb.autosave.finished.count", 10, 0, 9999),
    integer(179, "vfb.autosave.interval", 600, 1, 86400),
    text(182, "vfb.autosave.finished.filename", "C:/lastRender"),
    boolean(186, "vfb.autosave.enable", false),
    boolean(1017, "useMaxBackground", false),
    boolean(1015, "useReflectBgTexmap", true),
    boolean(1013, "useMainBgTexmap", true),
    boolean(1016, "useRefractBgTexmap", true),
    boolean(1014, "useDirectBgTexmap", true),
    boolean(1028, "mtlOverrideEnabled", false),
    boolean(1029, "mtlOverrideIncludeMode", false),
    boolean(1024, "dofUse", false),
    boolean(1037, "cameraOverride", false),
    boolean(1039, "cameraExposure", false),
    real(1038, "iso", 100.0f, 0.1f, 1e9f),
    real(1022, "dofFilmWidth", 35.0f, 1e-6f, 1e8f),
    real(1018, "dofFStop", 16.0f, 0.01f, 50.0f),
    integer(1046, "bokehType", 0, 0, 2),
    integer(1020, "dofBokehBlades", 6, 3, 128),
    real(1021, "dofBokehRotation", 0.0f, -360.0f, 360.0f),
    integer(1023, "dofBokehResolution", 500, 10, 2000),
    real(1009, "dofFocalDistance", 100.0f, 1e-7f, 1e25f),
    real(1027, "matEditorQuality", 1.0f, 0.01f, 99.0f),
    boolean(1030, "dr.enable", false),
    text(1031, "resumeFilename", ""),
    integer(1034, "dr.synchInterval", 60, 1, 999),
    boolean(1041, "dr.autoDiscovery", false),
    boolean(1036, "isInteractive", false),
    boolean(1043, "useGlobalMedium", false),
    integer(1045, "textures.filter", 1, 0, 2),
    text(1033, "drSlavesIp", ""),
    text(1035, "drSlavesHostnames", ""),
};

namespace {

// Parameters of NuvelaPb in block order: live rows take name and type from the property
// unless given; removed rows only keep older scenes loadable.
const NuvelaPbRow ROWS[] = {
    {101, 4001, PB_TYPE_FROM_DESCRIPTOR, nullptr, "acceleration structure"},
    {102, 4002, PB_TYPE_FROM_DESCRIPTOR, nullptr, "GI solver"},
    {103, 4003, PB_TYPE_FROM_DESCRIPTOR, nullptr, "GI secondary solver"},
    {108, 4004, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Area light sampling multiplier"},
    {128, 4005, PB_TYPE_FROM_DESCRIPTOR, nullptr, "area lights sampling method"},
    {120, 4006, PB_TYPE_FROM_DESCRIPTOR, nullptr, "renderer"},
    {131, 4007, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Save secondary GI"},
    {132, 4008, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Load secondary GI"},
    {137, 4009, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Low thread priority"},
    {136, 4010, PB_TYPE_FROM_DESCRIPTOR, nullptr, "progressive time limit"},
    {138, 4011, PB_TYPE_FROM_DESCRIPTOR, nullptr, "show bucket order"},
    {109, 4012, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Pathtracing samples"},
    {185, 4013, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Type of VFB window"},
    {122, 0, TYPE_INT, nullptr, nullptr},
    {139, 4014, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Image filter"},
    {142, 4015, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Image filter width"},
    {140, 4016, PB_TYPE_FROM_DESCRIPTOR, nullptr, "internal fb resolution multiplier"},
    {141, 4017, PB_TYPE_FROM_DESCRIPTOR, nullptr, "image filter blurring"},
    {14, 4018, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Min instance size"},
    {143, 4019, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Max shading normal deviation"},
    {144, 4020, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Progressive rendering max passes"},
    {804, 4021, PB_TYPE_FROM_DESCRIPTOR, nullptr, "direct light solver"},
    {146, 4022, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Adaptivity -recalculate every nth pass"},
    {147, 4023, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Adaptivity - amount"},
    {148, 4024, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Max sample intensity in PT"},
    {117, 4025, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Max raycasting depth"},
    {118, 4026, PB_TYPE_FROM_DESCRIPTOR, nullptr, "VFB update interval"},
    {151, 4027, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Override direct bg color - ON"},
    {153, 4028, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Override reflect bg color - ON"},
    {154, 4029, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Environment light sampler"},
    {155, 4030, PB_TYPE_FROM_DESCRIPTOR, nullptr, "SUbdivenviro threshold"},
    {156, 4031, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Textured lights resolution"},
    {158, 0, TYPE_INT, nullptr, nullptr},
    {159, 4032, PB_TYPE_FROM_DESCRIPTOR, nullptr, "UI mode"},
    {160, 4033, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Custom mat ed"},
    {149, 4034, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Render stamp"},
    {165, 4035, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Render hidden lights"},
    {166, 4036, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Embree triangles"},
    {167, 0, TYPE_BOOL, nullptr, nullptr},
    {1045, 4037, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Filter texmaps"},
    {172, 4038, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Use refraction background override"},
    {173, 4039, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Alpha is always solid"},
    {135, 4040, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Secondary GI filename"},
    {176, 4041, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Do antialiasing"},
    {175, 4042, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Random seed"},
    {174, 4043, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Random sampler"},
    {177, 4044, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Maximum number of autosave files to keep"},
    {178, 4045, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Autosave filename"},
    {179, 4046, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Autosave interval"},
    {180, 4047, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Use render stamp"},
    {182, 4048, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Autosave on render end filename"},
    {181, 4049, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Number of autosaved images"},
    {183, 4050, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Number of rendering threads"},
    {184, 0, TYPE_INT, nullptr, nullptr},
    {186, 4051, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Enable autosave"},
    {187, 4052, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Light sampler localfraction"},
    {188, 4053, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Light sampler global fraction"},
    {195, 4054, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Portal sampling amount"},
    {196, 4055, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Shadow bias (exponential)"},
    {550, 0, TYPE_INT, nullptr, nullptr},
    {564, 0, TYPE_BOOL, nullptr, nullptr},
    {572, 0, TYPE_FLOAT, nullptr, nullptr},
    {578, 0, TYPE_BOOL, nullptr, nullptr},
    {340, 4056, PB_TYPE_FROM_DESCRIPTOR, nullptr, "color mapping exponent"},
    {330, 4057, PB_TYPE_FROM_DESCRIPTOR, nullptr, "color mapping gamma"},
    {332, 4058, PB_TYPE_FROM_DESCRIPTOR, nullptr, "colormapping white multiplier"},
    {334, 0, TYPE_FLOAT, nullptr, nullptr},
    {333, 4059, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Source temperature"},
    {335, 4060, PB_TYPE_FROM_DESCRIPTOR, nullptr, "R balance"},
    {336, 4061, PB_TYPE_FROM_DESCRIPTOR, nullptr, "G balance"},
    {337, 4062, PB_TYPE_FROM_DESCRIPTOR, nullptr, "B balance"},
    {338, 4063, PB_TYPE_FROM_DESCRIPTOR, nullptr, "CAT space"},
    {339, 4064, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Contrast"},
    {250, 4065, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Photon count"},
    {252, 4066, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Photon map lookup count"},
    {251, 4067, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Store indirect lighting in photonmap"},
    {253, 4068, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Photons depth"},
    {170, 4069, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Pt direct light mode"},
    {311, 4070, PB_TYPE_FROM_DESCRIPTOR, nullptr, "HDcache precomp multiplier"},
    {302, 4071, PB_TYPE_FROM_DESCRIPTOR, nullptr, "interpolation count"},
    {303, 4072, PB_TYPE_FROM_DESCRIPTOR, nullptr, "dir sensitivity"},
    {304, 4073, PB_TYPE_FROM_DESCRIPTOR, nullptr, "position sensitivity"},
    {305, 4074, PB_TYPE_FROM_DESCRIPTOR, nullptr, "pt samples"},
    {306, 4075, PB_TYPE_FROM_DESCRIPTOR, nullptr, "smoothing"},
    {307, 4076, PB_TYPE_FROM_DESCRIPTOR, nullptr, "HDCACHE normal sensitivity"},
    {308, 4077, PB_TYPE_FROM_DESCRIPTOR, nullptr, "HD cache glosssines threshold"},
    {309, 4078, PB_TYPE_FROM_DESCRIPTOR, nullptr, "HdCache max records"},
    {310, 4079, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Write passes"},
    {290, 4080, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Initial samples"},
    {291, 4081, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Adaptive steps"},
    {292, 4082, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Adaptive threshold"},
    {161, 4083, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Use projection size for displacement"},
    {162, 4084, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Max projected poly size displacement"},
    {164, 4085, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Max subdiv for single poly in MTD"},
    {630, 0, TYPE_BOOL, nullptr, nullptr},
    {631, 0, TYPE_BOOL, nullptr, nullptr},
    {632, 4086, PB_TYPE_FROM_DESCRIPTOR, nullptr, "MB Linear segments"},
    {636, 4087, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Geometry segments"},
    {633, 0, TYPE_FLOAT, nullptr, nullptr},
    {634, 4088, PB_TYPE_FROM_DESCRIPTOR, nullptr, "MB offset"},
    {702, 4089, PB_TYPE_FROM_DESCRIPTOR, nullptr, "PPM Alpha (reduction radius)"},
    {703, 4090, PB_TYPE_FROM_DESCRIPTOR, nullptr, "PPM Initial radius"},
    {700, 4091, PB_TYPE_FROM_DESCRIPTOR, nullptr, "PPM pt samples per iteration"},
    {701, 4092, PB_TYPE_FROM_DESCRIPTOR, nullptr, "PPM photons per iteration"},
    {722, 4093, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Do MIS in bidir"},
    {725, 4094, PB_TYPE_FROM_DESCRIPTOR, nullptr, "VCM mode"},
    {750, 4095, PB_TYPE_FROM_DESCRIPTOR, nullptr, "VPLs emitted"},
    {751, 4096, PB_TYPE_FROM_DESCRIPTOR, nullptr, "VPLs used"},
    {752, 4097, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Clamping for VPLs"},
    {753, 4098, PB_TYPE_FROM_DESCRIPTOR, nullptr, "VPL Progressive batch size"},
    {1023, 4099, PB_TYPE_FROM_DESCRIPTOR, nullptr, "DOF Bokeh resolution"},
    {1020, 4100, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Number of shutter blades"},
    {1021, 4101, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Rotation offset of blades"},
    {1019, 0, TYPE_BOOL, nullptr, nullptr},
    {1018, 4102, PB_TYPE_FROM_DESCRIPTOR, nullptr, "f-stop number"},
    {1024, 4103, PB_TYPE_FROM_DESCRIPTOR, nullptr, "use dof"},
    {1025, 0, TYPE_BOOL, nullptr, nullptr},
    {1022, 4104, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Film width"},
    {1017, 4105, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Use 3dsmax environment"},
    {1015, 4106, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Use reflect background texmap"},
    {1013, 4107, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Use main background texmap"},
    {1016, 4108, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Use refract background texmap"},
    {1014, 4109, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Use direct background texmap"},
    {1026, 0, TYPE_BOOL, nullptr, nullptr},
    {1027, 4110, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Mtl editor quality"},
    {1028, 4111, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Material override enabled"},
    {1029, 4112, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Mtl override include mode"},
    {194, 0, TYPE_RGBA, nullptr, nullptr},
    {192, 4113, TYPE_RGBA, nullptr, "color background"},
    {193, 4114, TYPE_RGBA, nullptr, "Exit color"},
    {190, 4115, TYPE_RGBA, nullptr, "Override direct bg color"},
    {191, 4116, TYPE_RGBA, nullptr, "Override reflect bg color"},
    {189, 4117, TYPE_RGBA, nullptr, "Refraction background override"},
    {169, 4118, TYPE_WORLD, nullptr, "Max world poly size displacement"},
    {1009, 4119, TYPE_WORLD, nullptr, "Focal distance"},
    {1000, 4120, TYPE_MTL, L"overrideMtl", "Override mtl"},
    {1001, 4121, TYPE_TEXMAP, L"bgTexmap", "Background texmap"},
    {1002, 4122, TYPE_TEXMAP, L"bgOverrideDirectTexmap", "Override direct texmap"},
    {1003, 4123, TYPE_TEXMAP, L"bgOverrideReflectTexmap", "Override reflect texmap"},
    {1012, 4124, TYPE_TEXMAP, L"bgOverrideRefractTexmap", "Refraction background override"},
    {1008, 4125, TYPE_TEXMAP, L"dofBokehShape", "Bokeh shape"},
    {1011, 4126, TYPE_INODE_TAB, L"overrideMtlExclude", "Override mtl exclude"},
    {1044, 4127, TYPE_MTL, L"globalMedium", "Global volumetric medium"},
    {802, 4128, TYPE_WORLD, nullptr, "Distance to environment for media"},
    {1033, 4129, TYPE_STRING_TAB, nullptr, "Render slaves IPs"},
    {1035, 4130, TYPE_STRING_TAB, nullptr, "Render slaves hostnames"},
    {1030, 4131, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Enable distributed rendering"},
    {1034, 4132, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Distributed rendering synchronization interval"},
    {1041, 4133, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Autodiscovery of slaves during render"},
    {803, 4134, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Max dump resolution"},
    {1042, 4135, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Lock GUI during rendering"},
    {500, 4136, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Hemisphere subdivision"},
    {509, 4137, PB_TYPE_FROM_DESCRIPTOR, nullptr, "ic rotation gradient"},
    {510, 4138, PB_TYPE_FROM_DESCRIPTOR, nullptr, "IC use translation gradient"},
    {504, 4139, PB_TYPE_FROM_DESCRIPTOR, nullptr, "IC maximal error precomputation"},
    {505, 4140, PB_TYPE_FROM_DESCRIPTOR, nullptr, "IC max error final"},
    {506, 4141, PB_TYPE_FROM_DESCRIPTOR, nullptr, "IC color threshold"},
    {507, 4142, PB_TYPE_FROM_DESCRIPTOR, nullptr, "IC minimal entry radius"},
    {508, 4143, PB_TYPE_FROM_DESCRIPTOR, nullptr, "IC maximal entry radius"},
    {511, 4144, PB_TYPE_FROM_DESCRIPTOR, nullptr, "IC interpolation schema"},
    {514, 4145, PB_TYPE_FROM_DESCRIPTOR, nullptr, "IC entries search structure"},
    {525, 4146, PB_TYPE_FROM_DESCRIPTOR, nullptr, "IC viz"},
    {521, 4147, PB_TYPE_FROM_DESCRIPTOR, nullptr, "IC add during visualization"},
    {522, 4148, PB_TYPE_FROM_DESCRIPTOR, nullptr, "IC use incremental build"},
    {526, 4149, PB_TYPE_FROM_DESCRIPTOR, nullptr, "minimal inteprolation samples count"},
    {527, 4150, PB_TYPE_FROM_DESCRIPTOR, nullptr, "relaxed inteprolation"},
    {1037, 4151, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Scene camera override"},
    {1038, 4152, PB_TYPE_FROM_DESCRIPTOR, nullptr, "ISO (film speed)"},
    {1039, 4153, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Use camera settings for image exposure"},
    {1043, 4154, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Use global volumetric medium"},
    {1036, 4155, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Is interactive"},
    {312, 4156, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Do previz"},
    {1040, 4157, PB_TYPE_FROM_DESCRIPTOR, nullptr, "MB duration"},
    {1046, 4158, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Type of bokeh shape"},
    {1047, 4159, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Use camera motion blur"},
    {1048, 4160, PB_TYPE_FROM_DESCRIPTOR, nullptr, "Use geometry motion blur"},
    // Shown in the GI rollout; kept with the scene like every other shown setting.
    {528, 4161, PB_TYPE_FROM_DESCRIPTOR, nullptr, "IC precomputation amount"},
};

std::unique_ptr<ParamBlockDesc2>& descriptorSlot() {
    static std::unique_ptr<ParamBlockDesc2> desc =
        std::make_unique<ParamBlockDesc2>(NuvelaPb::BLOCK_ID, L"NuvelaPb", NuvelaPb::LOCAL_NAME, nullptr, NuvelaPb::FLAGS,
                                          NuvelaPb::VERSION, 0);
    return desc;
}

// Internal names built from property keys; kept for the process.
const wchar_t* keptName(const std::wstring& name) {
    static std::deque<std::wstring> names;
    names.push_back(name);
    return names.back().c_str();
}

std::wstring internalName(const char* key) {
    std::wstring out;
    for (const wchar_t c : String(key).toWide()) {
        if (c != L'.') out += c;
    }
    return out;
}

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

const NuvelaPbRow* rows() { return ROWS; }
int rowCount() { return static_cast<int>(sizeof(ROWS) / sizeof(ROWS[0])); }

ParamBlockDesc2& descriptor() { return *descriptorSlot(); }

void addParams(ParamBlockDesc2& desc) {
    for (const NuvelaPbRow& row : ROWS) {
        const auto id = static_cast<ParamID>(row.id);
        if (row.uiNameId == 0) {
            desc.AddParam(id, L"obsoleteParam", static_cast<ParamType2>(row.type), REMOVED_FLAGS, REMOVED_NAME)
                .LocalName(L"Removed parameter");
            continue;
        }
        // Rows of host objects (materials, maps, node lists) have no property.
        const ParamType2 explicitType = static_cast<ParamType2>(row.type);
        const bool hostObject = row.type != PB_TYPE_FROM_DESCRIPTOR &&
                                (explicitType == TYPE_MTL || explicitType == TYPE_TEXMAP || explicitType == TYPE_INODE_TAB);
        const PropertyDescriptor* d = hostObject ? nullptr : PropertyDescriptor::get(static_cast<int>(row.id));
        if (!hostObject && !d) throw makeStopException("settings\\CoreParamBlockDesc2", 374);
        const wchar_t* name = row.name ? row.name : keptName(internalName(d->name));
        const ParamType2 type = row.type == PB_TYPE_FROM_DESCRIPTOR ? typeFromDescriptor(*d) : explicitType;
        const std::wstring uiName = String(row.uiName).toWide();
        switch (type) {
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
        case TYPE_MTL:
        case TYPE_TEXMAP:
            desc.AddParam(id, name, type, 0, row.uiNameId).LocalName(uiName.c_str());
            break;
        case TYPE_STRING_TAB:
        case TYPE_INODE_TAB:
            desc.AddParam(id, name, type, P_VARIABLE_SIZE, row.uiNameId).LocalName(uiName.c_str()).TabSize(0);
            break;
        default: throw makeStopException("settings\\CoreParamBlockDesc2", 416);
        }
    }
}

} // namespace NuvelaPb

void registerPluginSettings() { registerPluginSettings(WinApi::isDevelopmentEnviro()); }

void registerPluginSettings(bool developerMode) {
    for (PropertyDescriptor& d : pluginDescriptors) {
        PropertyDescriptor::addDescriptor(&d);
    }
    // Release builds open the production rollout set with the host's environment and the
    // custom material-editor preview.
    pluginDescriptors[0].defaultValue = PropertyValue(!developerMode);   // medit.custom
    pluginDescriptors[24].defaultValue = PropertyValue(!developerMode);  // useMaxBackground
    pluginDescriptors[4].defaultValue = PropertyValue(developerMode ? 0 : 1); // ui.Mode

    ParamBlockDesc2& desc = NuvelaPb::descriptor();
    if (desc.Count() == 0) NuvelaPb::addParams(desc);
}

} // namespace Nuvela
