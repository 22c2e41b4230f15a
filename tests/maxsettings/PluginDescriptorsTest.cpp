#include <gtest/gtest.h>

#include <set>
#include <string>

#include "PluginTestSupport.h"
#include "misc/PropertyDescriptor.h"
#include "settings/PluginSettings.h"

using namespace Nuvela;

namespace {

struct Expected {
    int id;
    const char* key;
    PropertyDescriptor value;
};

PropertyDescriptor boolean(int id, const char* key, bool def) { return PropertyDescriptor(PropertyValue::TYPE_BOOL, id, key, def); }
PropertyDescriptor integer(int id, const char* key, int def, int lo, int hi) {
    return PropertyDescriptor(PropertyValue::TYPE_INT, id, key, def, lo, hi);
}
PropertyDescriptor real(int id, const char* key, float def, float lo, float hi) {
    return PropertyDescriptor(PropertyValue::TYPE_FLOAT, id, key, def, lo, hi);
}
PropertyDescriptor vec3(int id, const char* key, float r, float g, float b) {
    return PropertyDescriptor(PropertyValue::TYPE_VEC3, id, key, PropertyValue::fromVec3(r, g, b));
}
PropertyDescriptor text(int id, const char* key, const char* def) { return PropertyDescriptor(PropertyValue::TYPE_STRING, id, key, def); }

// Factory values (developer mode), in registration order.
const PropertyDescriptor EXPECTED[] = {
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

void expectSameValue(const PropertyValue& want, const PropertyValue& got, const std::string& what) {
    ASSERT_EQ(want.getType(), got.getType()) << what;
    switch (want.getType()) {
    case PropertyValue::TYPE_INT: EXPECT_EQ(want.getInt(), got.getInt()) << what; break;
    case PropertyValue::TYPE_FLOAT: EXPECT_EQ(want.getFloat(), got.getFloat()) << what; break;
    case PropertyValue::TYPE_BOOL: EXPECT_EQ(want.getBool(), got.getBool()) << what; break;
    case PropertyValue::TYPE_VEC3:
        EXPECT_EQ(want.getRgb().r, got.getRgb().r) << what;
        EXPECT_EQ(want.getRgb().g, got.getRgb().g) << what;
        EXPECT_EQ(want.getRgb().b, got.getRgb().b) << what;
        break;
    case PropertyValue::TYPE_STRING: EXPECT_TRUE(want.getString() == got.getString()) << what; break;
    default: break;
    }
}

TEST(PluginDescriptors, TableInDeveloperModeIsTheFactoryTable) {
    plugintest::registerAll(true);
    ASSERT_EQ(std::size(EXPECTED), std::size_t(PLUGIN_DESCRIPTOR_COUNT));
    for (int i = 0; i < PLUGIN_DESCRIPTOR_COUNT; ++i) {
        const PropertyDescriptor& want = EXPECTED[i];
        const PropertyDescriptor& got = pluginDescriptors[i];
        const std::string what = std::string("row ") + std::to_string(i) + " " + want.name;
        EXPECT_EQ(want.id, got.id) << what;
        EXPECT_STREQ(want.name, got.name) << what;
        EXPECT_EQ(want.type, got.type) << what;
        EXPECT_FALSE(got.isBuiltIn) << what;
        expectSameValue(want.defaultValue, got.defaultValue, what + " default");
        expectSameValue(want.minimum, got.minimum, what + " minimum");
        expectSameValue(want.maximum, got.maximum, what + " maximum");
        // Reached through the registry by id and by key.
        EXPECT_EQ(PropertyDescriptor::get(want.id), &got) << what;
        EXPECT_EQ(PropertyDescriptor::get(String(want.name)), &got) << what;
    }
}

TEST(PluginDescriptors, ReleaseDefaultsOverrideThreeProperties) {
    plugintest::registerAll(false);
    EXPECT_TRUE(PropertyDescriptor::get(160)->defaultValue.getBool());   // medit.custom
    EXPECT_TRUE(PropertyDescriptor::get(1017)->defaultValue.getBool());  // useMaxBackground
    EXPECT_EQ(PropertyDescriptor::get(159)->defaultValue.getInt(), 1);   // ui.Mode
    EXPECT_EQ(PropertyDescriptor::get(159)->maximum.getInt(), 2);
    plugintest::registerAll(true);
    EXPECT_FALSE(PropertyDescriptor::get(160)->defaultValue.getBool());
    EXPECT_FALSE(PropertyDescriptor::get(1017)->defaultValue.getBool());
    EXPECT_EQ(PropertyDescriptor::get(159)->defaultValue.getInt(), 0);
}

TEST(PluginDescriptors, IdsAndKeysAreDistinctFromEachOtherAndTheCore) {
    PropertyDescriptor::registerBuiltins(false);
    std::set<int> ids;
    std::set<std::string> keys;
    const int builtins = PropertyDescriptor::descriptorsCount();
    EXPECT_EQ(builtins, 120);
    for (int i = 0; i < builtins; ++i) {
        ids.insert(PropertyDescriptor::getNth(i)->id);
        keys.insert(PropertyDescriptor::getNth(i)->name);
    }
    for (const PropertyDescriptor& d : pluginDescriptors) {
        EXPECT_TRUE(ids.insert(d.id).second) << d.id;
        EXPECT_TRUE(keys.insert(d.name).second) << d.name;
    }
}

TEST(PluginDescriptors, HashAndDefaultsFileNameIgnorePluginKeys) {
    PropertyDescriptor::registerBuiltins(false);
    const unsigned before = PropertyDescriptor::descriptorsHash();
    registerPluginSettings(false);
    EXPECT_EQ(PropertyDescriptor::descriptorsHash(), before);
    EXPECT_EQ(PropertyDescriptor::descriptorsCount(), 120 + PLUGIN_DESCRIPTOR_COUNT);
    EXPECT_LT(before, 1u << 24);
    // The hash is the core's built-in key set: recomputing it over those keys alone agrees.
    std::vector<const char*> keys;
    for (int i = 0; i < 120; ++i) keys.push_back(PropertyDescriptor::getNth(i)->name);
    EXPECT_EQ(PropertyDescriptor::computeHash(keys.data(), static_cast<int>(keys.size())), before);
}

} // namespace
