#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "ParamBlock2.h"
#include "PluginTestSupport.h"
#include "settings/PluginSettings.h"

using namespace Nuvela;

namespace {

struct ExpectedRow {
    int id;
    const wchar_t* name;
    ParamType2 type;
    const char* uiName; // null: removed parameter
};

// The block as scenes store it, in block order.
const ExpectedRow EXPECTED[] = {
    {101, L"accelerationStructure", TYPE_INT, "acceleration structure"},
    {102, L"giprimarySolver", TYPE_INT, "GI solver"},
    {103, L"gisecondarySolver", TYPE_INT, "GI secondary solver"},
    {108, L"lightsareaSamplesMult", TYPE_FLOAT, "Area light sampling multiplier"},
    {128, L"lightsareaMethod", TYPE_INT, "area lights sampling method"},
    {120, L"renderer", TYPE_INT, "renderer"},
    {131, L"gisaveSecondary", TYPE_BOOL, "Save secondary GI"},
    {132, L"giloadSecondary", TYPE_BOOL, "Load secondary GI"},
    {137, L"lowThreadPriority", TYPE_BOOL, "Low thread priority"},
    {136, L"progressivetimeLimit", TYPE_INT, "progressive time limit"},
    {138, L"vfbshowBucketOrder", TYPE_BOOL, "show bucket order"},
    {109, L"pathtracingSamples", TYPE_INT, "Pathtracing samples"},
    {185, L"vfbtype", TYPE_INT, "Type of VFB window"},
    {122, L"obsoleteParam", TYPE_INT, nullptr},
    {139, L"imageFilter", TYPE_INT, "Image filter"},
    {142, L"imagefilterwidth", TYPE_FLOAT, "Image filter width"},
    {140, L"fbinternalResolutionMult", TYPE_INT, "internal fb resolution multiplier"},
    {141, L"imagefilterblurring", TYPE_FLOAT, "image filter blurring"},
    {14, L"instanceminSize", TYPE_INT, "Min instance size"},
    {143, L"systemmaxNormalDev", TYPE_FLOAT, "Max shading normal deviation"},
    {144, L"progressivemaxPasses", TYPE_INT, "Progressive rendering max passes"},
    {804, L"lightssolver", TYPE_INT, "direct light solver"},
    {146, L"progressiverecalculateEvery", TYPE_INT, "Adaptivity -recalculate every nth pass"},
    {147, L"progressiveadaptivity", TYPE_FLOAT, "Adaptivity - amount"},
    {148, L"maxPtSampleIntensity", TYPE_FLOAT, "Max sample intensity in PT"},
    {117, L"raycastermaxDepth", TYPE_INT, "Max raycasting depth"},
    {118, L"bufferupdateInterval", TYPE_INT, "VFB update interval"},
    {151, L"scenebgOveruseDirect", TYPE_BOOL, "Override direct bg color - ON"},
    {153, L"scenebgOveruseReflect", TYPE_BOOL, "Override reflect bg color - ON"},
    {154, L"enviroSolver", TYPE_INT, "Environment light sampler"},
    {155, L"subdivEnviroThreshold", TYPE_FLOAT, "SUbdivenviro threshold"},
    {156, L"lightstexturedResolution", TYPE_FLOAT, "Textured lights resolution"},
    {158, L"obsoleteParam", TYPE_INT, nullptr},
    {159, L"uiMode", TYPE_INT, "UI mode"},
    {160, L"meditcustom", TYPE_BOOL, "Custom mat ed"},
    {149, L"renderStamp", TYPE_STRING, "Render stamp"},
    {165, L"lightsrenderHidden", TYPE_BOOL, "Render hidden lights"},
    {166, L"embreetriangles", TYPE_INT, "Embree triangles"},
    {167, L"obsoleteParam", TYPE_BOOL, nullptr},
    {1045, L"texturesfilter", TYPE_INT, "Filter texmaps"},
    {172, L"scenebgOveruseRefract", TYPE_BOOL, "Use refraction background override"},
    {173, L"alphaAlwaysSolid", TYPE_BOOL, "Alpha is always solid"},
    {135, L"gisecondaryFile", TYPE_STRING, "Secondary GI filename"},
    {176, L"doAa", TYPE_BOOL, "Do antialiasing"},
    {175, L"randomseed", TYPE_INT, "Random seed"},
    {174, L"randomsampler", TYPE_INT, "Random sampler"},
    {177, L"vfbautosavecount", TYPE_INT, "Maximum number of autosave files to keep"},
    {178, L"vfbautosavefilename", TYPE_STRING, "Autosave filename"},
    {179, L"vfbautosaveinterval", TYPE_INT, "Autosave interval"},
    {180, L"renderstampuse", TYPE_BOOL, "Use render stamp"},
    {182, L"vfbautosavefinishedfilename", TYPE_STRING, "Autosave on render end filename"},
    {181, L"vfbautosavefinishedcount", TYPE_INT, "Number of autosaved images"},
    {183, L"numThreads", TYPE_INT, "Number of rendering threads"},
    {184, L"obsoleteParam", TYPE_INT, nullptr},
    {186, L"vfbautosaveenable", TYPE_BOOL, "Enable autosave"},
    {187, L"lightSolverlocalFrac", TYPE_FLOAT, "Light sampler localfraction"},
    {188, L"lightSolverglobalFrac", TYPE_FLOAT, "Light sampler global fraction"},
    {195, L"portalssampleAmount", TYPE_FLOAT, "Portal sampling amount"},
    {196, L"shadowBias", TYPE_FLOAT, "Shadow bias (exponential)"},
    {550, L"obsoleteParam", TYPE_INT, nullptr},
    {564, L"obsoleteParam", TYPE_BOOL, nullptr},
    {572, L"obsoleteParam", TYPE_FLOAT, nullptr},
    {578, L"obsoleteParam", TYPE_BOOL, nullptr},
    {340, L"colorMappingexponent", TYPE_FLOAT, "color mapping exponent"},
    {330, L"colorMappinggamma", TYPE_FLOAT, "color mapping gamma"},
    {332, L"colorMappingwhiteMultiplier", TYPE_FLOAT, "colormapping white multiplier"},
    {334, L"obsoleteParam", TYPE_FLOAT, nullptr},
    {333, L"colorMappingsceneTemperature", TYPE_FLOAT, "Source temperature"},
    {335, L"colorMappingrBalance", TYPE_FLOAT, "R balance"},
    {336, L"colorMappinggBalance", TYPE_FLOAT, "G balance"},
    {337, L"colorMappingbBalance", TYPE_FLOAT, "B balance"},
    {338, L"colorMappingworkingSpace", TYPE_INT, "CAT space"},
    {339, L"colorMappingcontrast", TYPE_FLOAT, "Contrast"},
    {250, L"giphotonsemitted", TYPE_INT, "Photon count"},
    {252, L"giphotonslookupCount", TYPE_INT, "Photon map lookup count"},
    {251, L"giphotonsstoreDirect", TYPE_BOOL, "Store indirect lighting in photonmap"},
    {253, L"giphotonsdepth", TYPE_INT, "Photons depth"},
    {170, L"gipathtracingdirectMode", TYPE_INT, "Pt direct light mode"},
    {311, L"gihdCacheprecompMult", TYPE_FLOAT, "HDcache precomp multiplier"},
    {302, L"gihdCacheinterpolationCount", TYPE_INT, "interpolation count"},
    {303, L"gihdCachedirSensitivity", TYPE_FLOAT, "dir sensitivity"},
    {304, L"gihdCacheposSensitivity", TYPE_FLOAT, "position sensitivity"},
    {305, L"gihdCacheptSamples", TYPE_INT, "pt samples"},
    {306, L"gihdCachesmoothing", TYPE_FLOAT, "smoothing"},
    {307, L"gihdCachenormalSensitivity", TYPE_FLOAT, "HDCACHE normal sensitivity"},
    {308, L"gihdCacheglossyThreshold", TYPE_FLOAT, "HD cache glosssines threshold"},
    {309, L"gihdCachemaxRecords", TYPE_INT, "HdCache max records"},
    {310, L"gihdCachewritePasses", TYPE_INT, "Write passes"},
    {290, L"bucketsinitialSamples", TYPE_INT, "Initial samples"},
    {291, L"bucketsadaptiveSteps", TYPE_INT, "Adaptive steps"},
    {292, L"buckets-adaptiveThreshold", TYPE_FLOAT, "Adaptive threshold"},
    {161, L"displaceuseProjectionSize", TYPE_BOOL, "Use projection size for displacement"},
    {162, L"displacemaxProjectSize", TYPE_FLOAT, "Max projected poly size displacement"},
    {164, L"displacemaxSubdiv", TYPE_INT, "Max subdiv for single poly in MTD"},
    {630, L"obsoleteParam", TYPE_BOOL, nullptr},
    {631, L"obsoleteParam", TYPE_BOOL, nullptr},
    {632, L"mbtmSegments", TYPE_INT, "MB Linear segments"},
    {636, L"mbgeometrySegments", TYPE_INT, "Geometry segments"},
    {633, L"obsoleteParam", TYPE_FLOAT, nullptr},
    {634, L"mboffset", TYPE_FLOAT, "MB offset"},
    {702, L"ppmalpha", TYPE_FLOAT, "PPM Alpha (reduction radius)"},
    {703, L"ppminitialRadius", TYPE_FLOAT, "PPM Initial radius"},
    {700, L"ppmsamplesPerIter", TYPE_INT, "PPM pt samples per iteration"},
    {701, L"ppmphotonsPerIter", TYPE_INT, "PPM photons per iteration"},
    {722, L"bidirdoMis", TYPE_BOOL, "Do MIS in bidir"},
    {725, L"vcmmode", TYPE_INT, "VCM mode"},
    {750, L"givplemittedCount", TYPE_INT, "VPLs emitted"},
    {751, L"givplusedCount", TYPE_INT, "VPLs used"},
    {752, L"givplclamping", TYPE_FLOAT, "Clamping for VPLs"},
    {753, L"givplprogressiveBatch", TYPE_INT, "VPL Progressive batch size"},
    {1023, L"dofBokehResolution", TYPE_INT, "DOF Bokeh resolution"},
    {1020, L"dofBokehBlades", TYPE_INT, "Number of shutter blades"},
    {1021, L"dofBokehRotation", TYPE_FLOAT, "Rotation offset of blades"},
    {1019, L"obsoleteParam", TYPE_BOOL, nullptr},
    {1018, L"dofFStop", TYPE_FLOAT, "f-stop number"},
    {1024, L"dofUse", TYPE_BOOL, "use dof"},
    {1025, L"obsoleteParam", TYPE_BOOL, nullptr},
    {1022, L"dofFilmWidth", TYPE_FLOAT, "Film width"},
    {1017, L"useMaxBackground", TYPE_BOOL, "Use 3dsmax environment"},
    {1015, L"useReflectBgTexmap", TYPE_BOOL, "Use reflect background texmap"},
    {1013, L"useMainBgTexmap", TYPE_BOOL, "Use main background texmap"},
    {1016, L"useRefractBgTexmap", TYPE_BOOL, "Use refract background texmap"},
    {1014, L"useDirectBgTexmap", TYPE_BOOL, "Use direct background texmap"},
    {1026, L"obsoleteParam", TYPE_BOOL, nullptr},
    {1027, L"matEditorQuality", TYPE_FLOAT, "Mtl editor quality"},
    {1028, L"mtlOverrideEnabled", TYPE_BOOL, "Material override enabled"},
    {1029, L"mtlOverrideIncludeMode", TYPE_BOOL, "Mtl override include mode"},
    {194, L"obsoleteParam", TYPE_RGBA, nullptr},
    {192, L"scenecolorBackground", TYPE_RGBA, "color background"},
    {193, L"colorexit", TYPE_RGBA, "Exit color"},
    {190, L"scenebgOverdirect", TYPE_RGBA, "Override direct bg color"},
    {191, L"scenebgOverreflect", TYPE_RGBA, "Override reflect bg color"},
    {189, L"scenebgOverrefract", TYPE_RGBA, "Refraction background override"},
    {169, L"displacemaxWorldSize", TYPE_WORLD, "Max world poly size displacement"},
    {1009, L"dofFocalDistance", TYPE_WORLD, "Focal distance"},
    {1000, L"overrideMtl", TYPE_MTL, "Override mtl"},
    {1001, L"bgTexmap", TYPE_TEXMAP, "Background texmap"},
    {1002, L"bgOverrideDirectTexmap", TYPE_TEXMAP, "Override direct texmap"},
    {1003, L"bgOverrideReflectTexmap", TYPE_TEXMAP, "Override reflect texmap"},
    {1012, L"bgOverrideRefractTexmap", TYPE_TEXMAP, "Refraction background override"},
    {1008, L"dofBokehShape", TYPE_TEXMAP, "Bokeh shape"},
    {1011, L"overrideMtlExclude", TYPE_INODE_TAB, "Override mtl exclude"},
    {1044, L"globalMedium", TYPE_MTL, "Global volumetric medium"},
    {802, L"envirodistance", TYPE_WORLD, "Distance to environment for media"},
    {1033, L"drSlavesIp", TYPE_STRING_TAB, "Render slaves IPs"},
    {1035, L"drSlavesHostnames", TYPE_STRING_TAB, "Render slaves hostnames"},
    {1030, L"drenable", TYPE_BOOL, "Enable distributed rendering"},
    {1034, L"drsynchInterval", TYPE_INT, "Distributed rendering synchronization interval"},
    {1041, L"drautoDiscovery", TYPE_BOOL, "Autodiscovery of slaves during render"},
    {803, L"drmaxDumpPixels", TYPE_INT, "Max dump resolution"},
    {1042, L"lockGui", TYPE_BOOL, "Lock GUI during rendering"},
    {500, L"giichemisphereSubdiv", TYPE_INT, "Hemisphere subdivision"},
    {509, L"giicuseRotationGradient", TYPE_BOOL, "ic rotation gradient"},
    {510, L"giicuseTranslationGradient", TYPE_BOOL, "IC use translation gradient"},
    {504, L"giicmaxGeomError", TYPE_FLOAT, "IC maximal error precomputation"},
    {505, L"giicsmoothing", TYPE_FLOAT, "IC max error final"},
    {506, L"giiccolorThreshold", TYPE_FLOAT, "IC color threshold"},
    {507, L"giicrecordSpacingMin", TYPE_FLOAT, "IC minimal entry radius"},
    {508, L"giicrecordSpacingMax", TYPE_FLOAT, "IC maximal entry radius"},
    {511, L"giicinterpolationSchema", TYPE_INT, "IC interpolation schema"},
    {514, L"giicsearchStructure", TYPE_INT, "IC entries search structure"},
    {525, L"giicvizualization", TYPE_INT, "IC viz"},
    {521, L"giicpathtracingCorners", TYPE_BOOL, "IC add during visualization"},
    {522, L"giicincrementalBuild", TYPE_BOOL, "IC use incremental build"},
    {526, L"giicminInterpSamples", TYPE_INT, "minimal inteprolation samples count"},
    {527, L"giicrelaxedInterpolation", TYPE_BOOL, "relaxed inteprolation"},
    {1037, L"cameraOverride", TYPE_BOOL, "Scene camera override"},
    {1038, L"iso", TYPE_FLOAT, "ISO (film speed)"},
    {1039, L"cameraExposure", TYPE_BOOL, "Use camera settings for image exposure"},
    {1043, L"useGlobalMedium", TYPE_BOOL, "Use global volumetric medium"},
    {1036, L"isInteractive", TYPE_BOOL, "Is interactive"},
    {312, L"gihdCachedoPreviz", TYPE_BOOL, "Do previz"},
    {1040, L"mbshutterSpeed", TYPE_FLOAT, "MB duration"},
    {1046, L"bokehType", TYPE_INT, "Type of bokeh shape"},
    {1047, L"mbuseCamera", TYPE_BOOL, "Use camera motion blur"},
    {1048, L"mbuseGeometry", TYPE_BOOL, "Use geometry motion blur"},
    {528, L"giicprecompAmount", TYPE_FLOAT, "IC precomputation amount"},
    {1049, L"drfinalWait", TYPE_INT, "Distributed rendering final wait"},
};

class NuvelaPbFixture : public ::testing::Test {
protected:
    // A block descriptor built in the given mode, as registerPluginSettings builds it.
    static std::unique_ptr<ParamBlockDesc2> build(bool developerMode) {
        plugintest::registerAll(developerMode);
        auto desc = std::make_unique<ParamBlockDesc2>(NuvelaPb::BLOCK_ID, L"NuvelaPb", NuvelaPb::LOCAL_NAME, nullptr, NuvelaPb::FLAGS,
                                                      NuvelaPb::VERSION, 0);
        NuvelaPb::addParams(*desc);
        return desc;
    }
};

TEST_F(NuvelaPbFixture, ParametersFollowTheTable) {
    auto desc = build(false);
    ASSERT_EQ(desc->Count(), static_cast<int>(std::size(EXPECTED)));
    int removed = 0;
    for (int i = 0; i < desc->Count(); ++i) {
        const ExpectedRow& want = EXPECTED[i];
        const ParamDef& got = *desc->paramdefs[static_cast<size_t>(i)];
        const std::string what = "row " + std::to_string(i) + " id " + std::to_string(want.id);
        EXPECT_EQ(got.ID, want.id) << what;
        EXPECT_EQ(got.int_name, std::wstring(want.name)) << what;
        EXPECT_EQ(got.type, want.type) << what;
        if (!want.uiName) {
            ++removed;
            EXPECT_EQ(got.flags, NuvelaPb::REMOVED_FLAGS) << what;
            EXPECT_EQ(got.local_name, NuvelaPb::REMOVED_NAME) << what;
            continue;
        }
        EXPECT_EQ(got.local_name_text, String(want.uiName).toWide()) << what;
        const bool object = got.type == TYPE_MTL || got.type == TYPE_TEXMAP || is_tab(got.type);
        EXPECT_EQ(got.flags, object ? (is_tab(got.type) ? P_VARIABLE_SIZE : 0) : P_ANIMATABLE) << what;
        if (got.type == TYPE_INT || got.type == TYPE_FLOAT || got.type == TYPE_WORLD) {
            // Range and default from the property.
            const PropertyDescriptor* d = PropertyDescriptor::get(want.id);
            ASSERT_NE(d, nullptr) << what;
            EXPECT_TRUE(got.has_range) << what;
            if (got.type == TYPE_INT) {
                EXPECT_EQ(got.range_low, d->minimum.getInt()) << what;
                EXPECT_EQ(got.range_high, d->maximum.getInt()) << what;
                EXPECT_EQ(got.def_i, d->defaultValue.getInt()) << what;
            } else {
                EXPECT_EQ(static_cast<float>(got.range_low), d->minimum.getFloat()) << what;
                EXPECT_EQ(static_cast<float>(got.range_high), d->maximum.getFloat()) << what;
                EXPECT_EQ(got.def_v[0], d->defaultValue.getFloat()) << what;
            }
        }
    }
    EXPECT_EQ(removed, 16);
    EXPECT_EQ(NuvelaPb::rowCount(), desc->Count());
}

TEST_F(NuvelaPbFixture, EveryShownPluginPropertyButTheResumeFileIsAParameter) {
    auto desc = build(false);
    for (const PropertyDescriptor& d : pluginDescriptors) {
        EXPECT_EQ(desc->IDtoIndex(static_cast<ParamID>(d.id)) != -1, d.id != 1031) << d.name;
    }
    // Shown in the GI rollout, so saved with the scene.
    EXPECT_NE(desc->IDtoIndex(528), -1);
}

TEST_F(NuvelaPbFixture, DefaultsFollowTheBuildMode) {
    struct Case {
        bool developer;
        int meditCustom, maxBackground, uiMode;
        float maxPtSampleIntensity;
    };
    for (const Case c : {Case{false, 1, 1, 1, 20.0f}, Case{true, 0, 0, 0, 0.0f}}) {
        auto desc = build(c.developer);
        EXPECT_EQ(desc->GetParamDef(160).def_i, c.meditCustom) << c.developer;
        EXPECT_EQ(desc->GetParamDef(1017).def_i, c.maxBackground) << c.developer;
        EXPECT_EQ(desc->GetParamDef(159).def_i, c.uiMode) << c.developer;
        EXPECT_EQ(desc->GetParamDef(148).def_v[0], c.maxPtSampleIntensity) << c.developer;
    }
    auto desc = build(false);
    EXPECT_EQ(desc->GetParamDef(178).def_s, L"C:/autosave");
    EXPECT_EQ(desc->GetParamDef(192).def_v[0], 1.0f);
    EXPECT_EQ(desc->GetParamDef(190).def_v[0], 0.0f);
}

TEST_F(NuvelaPbFixture, ProcessDescriptorIsFilledOnce) {
    plugintest::registerAll(false);
    registerPluginSettings(false);
    ParamBlockDesc2& desc = NuvelaPb::descriptor();
    EXPECT_EQ(desc.Count(), NuvelaPb::rowCount());
    EXPECT_EQ(desc.ID, 0);
    EXPECT_EQ(desc.int_name, L"NuvelaPb");
    EXPECT_EQ(desc.local_name, 3080);
    EXPECT_EQ(desc.flags, 0x242);
    EXPECT_EQ(desc.version, 938477);
}

} // namespace
