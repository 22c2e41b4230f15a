// The built-in configuration keys against the published table, in registry order.
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "settings/PropertyDescriptor.h"

namespace Nuvela {
namespace {

// Checks the registry of built-in settings against a table of expected ids, keys, types, defaults
// and bounds. Each expectTable call registers the built-ins for one mode, walks the registry and
// kTable side by side by index, then clears the registry so that the next call can register again
// in either mode. The table holds its values as text: typeCode maps the type name to a
// PropertyValue type code, and expectValue parses the text for that type before comparing.
// Position is part of what is tested, so a setting added, removed or moved in the registry needs
// the same change in kTable.
struct Row {
    // Independent of the row's position: the row at index 5 has id 805. The position is checked
    // through getNth and the id through get.
    int id;
    const char* key;
    // Has to be one of the names typeCode knows; it also decides how the default and the bounds of
    // the row are parsed.
    const char* type;
    const char* defaultValue; // as published; STAMP stands for the render-stamp text
    const char* minimum;      // "-" for none
    // Read only when minimum is not "-", so a row has either both bounds or neither.
    const char* maximum;
    // Has to be a string even when there is no override, because expectTable looks at its first
    // character to decide.
    const char* releaseDefault; // empty when the default holds in release runs too
};

// Copied from the published key table, one row per property, registry order.
const Row kTable[] = {
    {123, "exportOnly", "bool", "false", "-", "-", ""},
    {131, "gi.saveSecondary", "bool", "false", "-", "-", ""},
    {132, "gi.loadSecondary", "bool", "false", "-", "-", ""},
    {137, "lowThreadPriority", "bool", "true", "-", "-", ""},
    {138, "vfb.showBucketOrder", "bool", "false", "-", "-", ""},
    {805, "doShading", "bool", "true", "-", "-", ""},
    {176, "doAa", "bool", "true", "-", "-", ""},
    {120, "renderer", "int", "2", "0", "6", ""},
    {101, "accelerationStructure", "int", "5", "0", "5", ""},
    {102, "gi.primarySolver", "int", "1", "0", "5", ""},
    {103, "gi.secondarySolver", "int", "1", "0", "4", "3"},
    {139, "imageFilter", "int", "0", "0", "3", "3"},
    {804, "lights.solver", "int", "1", "0", "2", ""},
    {154, "enviroSolver", "int", "0", "0", "2", ""},
    {166, "embree.triangles", "int", "0", "0", "2", ""},
    {174, "random.sampler", "int", "3", "0", "7", ""},
    {144, "progressive.maxPasses", "int", "0", "0", "9999", ""},
    {136, "progressive.timeLimit", "int", "0", "0", "864000000", ""},
    {108, "lights.areaSamplesMult", "float", "1.0", "0.0001", "100.0", "2.0"},
    {114, "lights.env.resolution", "int", "1000", "1", "100000", ""},
    {109, "pathtracingSamples", "int", "16", "1", "64", ""},
    {128, "lights.areaMethod", "int", "1", "0", "1", ""},
    {117, "raycaster.maxDepth", "int", "25", "1", "100", ""},
    {118, "buffer.updateInterval", "int", "1000", "0", "3600000", ""},
    {124, "image.region.startX", "int", "0", "0", "10000000", ""},
    {125, "image.region.startY", "int", "0", "0", "10000000", ""},
    {126, "image.region.endX", "int", "0", "0", "10000000", ""},
    {127, "image.region.endY", "int", "0", "0", "10000000", ""},
    {110, "image.width", "int", "640", "1", "10000000", ""},
    {111, "image.height", "int", "480", "1", "10000000", ""},
    {134, "gi.primaryFile", "string", "\"C:/primaryGI.ngd\"", "-", "-", ""},
    {135, "gi.secondaryFile", "string", "\"C:/secondaryGI.ngd\"", "-", "-", ""},
    {112, "image.bucketSize", "int", "32", "1", "1024", ""},
    {193, "color.exit", "vec3", "(0.0, 0.0, 1.0)", "-", "-", "Rgb::BLACK"},
    {140, "fb.internalResolutionMult", "int", "1", "1", "4", "2"},
    {142, "imagefilter.width", "float", "1.5", "1.0", "3.0", ""},
    {141, "imagefilter.blurring", "float", "0.5", "0.0", "1.0", ""},
    {143, "system.maxNormalDev", "float", "0.55", "0.001", "2.0", ""},
    {146, "progressive.recalculateEvery", "int", "0", "0", "999", ""},
    {147, "progressive.adaptivity", "float", "0.0", "0.0", "99.0", ""},
    {148, "maxPtSampleIntensity", "float", "0.0", "0.0", "99999.0", "20.0"},
    {155, "subdivEnviroThreshold", "float", "0.005", "0.0", "1.0", ""},
    {156, "lights.texturedResolution", "float", "0.3", "0.0001", "99.0", ""},
    {175, "random.seed", "int", "1234", "0", "2147483647", ""},
    {183, "numThreads", "int", "0", "0", "128", ""},
    {187, "lightSolver.localFrac", "float", "0.33", "0.0", "1.0", ""},
    {188, "lightSolver.globalFrac", "float", "0.33", "0.0", "1.0", ""},
    {195, "portals.sampleAmount", "float", "0.75", "0.0", "1.0", ""},
    {196, "shadowBias", "float", "-6.07", "-8.0", "-2.0", ""},
    {197, "resumeRendering", "bool", "false", "-", "-", ""},
    {14, "instance.minSize", "int", "50000", "1", "999999", ""},
    {802, "enviro.distance", "float", "1000.0", "0.0", "+infinity", ""},
    {803, "dr.maxDumpPixels", "int", "500000", "1024", "1073741824", ""},
    {522, "gi.ic.incrementalBuild", "bool", "false", "-", "-", ""},
    {524, "gi.ic.incrementalFilename", "string", "\"incrementalIc.dat\"", "-", "-", ""},
    {500, "gi.ic.hemisphereSubdiv", "int", "7", "1", "100", ""},
    {528, "gi.ic.precompAmount", "float", "1.0", "0.0", "99.0", ""},
    {521, "gi.ic.pathtracingCorners", "bool", "true", "-", "-", ""},
    {504, "gi.ic.maxGeomError", "float", "0.6", "0.01", "10.0", ""},
    {505, "gi.ic.smoothing", "float", "1.8", "1.0", "10.0", ""},
    {506, "gi.ic.colorThreshold", "float", "10.0", "0.01", "10.0", ""},
    {507, "gi.ic.recordSpacingMin", "float", "1.0", "0.01", "500.0", ""},
    {508, "gi.ic.recordSpacingMax", "float", "20.0", "0.1", "500.0", ""},
    {509, "gi.ic.useRotationGradient", "bool", "true", "-", "-", ""},
    {510, "gi.ic.useTranslationGradient", "bool", "true", "-", "-", ""},
    {511, "gi.ic.interpolationSchema", "int", "1", "0", "1", ""},
    {514, "gi.ic.searchStructure", "int", "0", "0", "2", ""},
    {527, "gi.ic.relaxedInterpolation", "bool", "true", "-", "-", ""},
    {525, "gi.ic.vizualization", "int", "2", "0", "2", ""},
    {526, "gi.ic.minInterpSamples", "int", "2", "1", "20", ""},
    {311, "gi.hdCache.precompMult", "float", "1.0", "0.0", "99.0", ""},
    {302, "gi.hdCache.interpolationCount", "int", "3", "1", "10", ""},
    {303, "gi.hdCache.dirSensitivity", "float", "2.0", "0.001", "100.0", ""},
    {304, "gi.hdCache.posSensitivity", "float", "20.0", "0.0", "100.0", ""},
    {307, "gi.hdCache.normalSensitivity", "float", "3.0", "0.0", "10.0", ""},
    {305, "gi.hdCache.ptSamples", "int", "256", "1", "8192", ""},
    {306, "gi.hdCache.smoothing", "float", "2.0", "1.0", "10.0", ""},
    {308, "gi.hdCache.glossyThreshold", "float", "0.9", "0.0", "1.0", ""},
    {309, "gi.hdCache.maxRecords", "int", "100000", "1000", "999000", ""},
    {310, "gi.hdCache.writePasses", "int", "0", "0", "9999999", ""},
    {312, "gi.hdCache.doPreviz", "bool", "true", "-", "-", ""},
    {250, "gi.photons.emitted", "int", "5000000", "1000", "100000000", ""},
    {251, "gi.photons.storeDirect", "bool", "true", "-", "-", ""},
    {253, "gi.photons.depth", "int", "-1", "-1", "100", ""},
    {252, "gi.photons.lookupCount", "int", "50", "1", "1000", ""},
    {254, "gi.photons.filter", "int", "1", "0", "4", ""},
    {750, "gi.vpl.emittedCount", "int", "1000000", "1", "9999999", ""},
    {751, "gi.vpl.usedCount", "int", "150", "1", "9999", ""},
    {753, "gi.vpl.progressiveBatch", "int", "150", "1", "9999", ""},
    {752, "gi.vpl.clamping", "float", "50.0", "0.0", "999.0", ""},
    {170, "gi.pathtracing.directMode", "int", "2", "0", "2", ""},
    {290, "buckets.initialSamples", "int", "1", "1", "999", ""},
    {291, "buckets.adaptiveSteps", "int", "2", "1", "10", ""},
    {292, "buckets-adaptiveThreshold", "float", "0.03", "0.001", "1.0", ""},
    {10, "bvh.cost.iteration", "float", "1.0", "0.01", "1000.0", ""},
    {11, "bvh.cost.triangle", "float", "1.0", "0.01", "1000.0", ""},
    {12, "bvh.leafSizeMin", "int", "2", "1", "1000", ""},
    {13, "bvh.leafSizeMax", "int", "6", "2", "1000", ""},
    {340, "colorMapping.exponent", "float", "0.0", "-100.0", "100.0", ""},
    {330, "colorMapping.gamma", "float", "2.2", "0.1", "10.0", ""},
    {332, "colorMapping.whiteMultiplier", "float", "1.0", "0.01", "999.0", ""},
    {333, "colorMapping.sceneTemperature", "float", "6500.0", "1800.0", "99999.0", ""},
    {335, "colorMapping.rBalance", "float", "1.0", "0.0", "999.0", ""},
    {336, "colorMapping.gBalance", "float", "1.0", "0.0", "999.0", ""},
    {337, "colorMapping.bBalance", "float", "1.0", "0.0", "999.0", ""},
    {338, "colorMapping.workingSpace", "int", "1", "0", "1", ""},
    {339, "colorMapping.contrast", "float", "1.0", "1.0", "99.0", ""},
    {700, "ppm.samplesPerIter", "int", "1", "1", "50", ""},
    {701, "ppm.photonsPerIter", "int", "5000000", "1000", "99000000", ""},
    {702, "ppm.alpha", "float", "0.666", "0.01", "1.0", ""},
    {703, "ppm.initialRadius", "float", "2.0", "0.0001", "200.0", ""},
    {722, "bidir.doMis", "bool", "true", "-", "-", ""},
    {725, "vcm.mode", "int", "4", "0", "5", ""},
    {161, "displace.useProjectionSize", "bool", "true", "-", "-", ""},
    {162, "displace.maxProjectSize", "float", "2.0", "0.01", "100.0", ""},
    {169, "displace.maxWorldSize", "float", "1.0", "0.00001", "+infinity", ""},
    {164, "displace.maxSubdiv", "int", "100", "1", "9999", ""},
    {180, "renderstamp.use", "bool", "true", "-", "-", "false"},
    {149, "renderStamp", "string", "STAMP", "-", "-", ""},
    {185, "vfb.type", "int", "2", "0", "2", ""},
};

// Compared as raw text, with the % placeholders still unexpanded. The renderStamp row refers to it
// as STAMP.
const char* const kStamp = "Nuvela Renderer Alpha | %c | Time: %pt | Passes: %pp | Primitives: %si | Rays/s: %pr";

int typeCode(const std::string& t) {
    if (t == "int") return PropertyValue::TYPE_INT;
    if (t == "float") return PropertyValue::TYPE_FLOAT;
    if (t == "bool") return PropertyValue::TYPE_BOOL;
    if (t == "vec3") return PropertyValue::TYPE_VEC3;
    if (t == "string") return PropertyValue::TYPE_STRING;
    // A non-fatal failure: the test is marked as failed, but the caller goes on with the returned
    // 0 and still checks the remaining rows.
    ADD_FAILURE() << "type " << t;
    return 0;
}

float parseFloat(const std::string& s) {
    // Used by the maxima of enviro.distance and displace.maxWorldSize. Infinity compares equal to
    // itself, so the exact comparison in expectValue works for them too.
    if (s == "+infinity") return INFINITY;
    // With no end pointer, text that holds no number gives 0 instead of an error, so a typing
    // mistake in the table shows up only as a value mismatch.
    return std::strtof(s.c_str(), nullptr); // nearest float to the decimal
}

// Compares a value with its published text for the given type.
void expectValue(const PropertyValue& v, int type, const std::string& text, const std::string& where) {
    // Adds the row and the checked part, such as " minimum", to each failure reported below, so
    // the single checks need not repeat it.
    SCOPED_TRACE(where);
    // Fatal, because the getters below read the value as this type. It leaves only expectValue:
    // the loop in expectTable carries on with the row's other checks.
    ASSERT_EQ(v.getType(), type);
    switch (type) {
    // std::stoi throws when the text does not fit an int. The largest bound in the table,
    // 2147483647 for random.seed, is exactly the maximum of a 32-bit int.
    case PropertyValue::TYPE_INT: EXPECT_EQ(v.getInt(), std::stoi(text)); break;
    // Exact equality is intended: the text is rounded to the nearest float, so "0.33" matches a
    // default stored as 0.33f without a tolerance.
    case PropertyValue::TYPE_FLOAT: EXPECT_EQ(v.getFloat(), parseFloat(text)); break;
    // Text other than "true" counts as false, so a misspelt "true" in the table would expect
    // false.
    case PropertyValue::TYPE_BOOL: EXPECT_EQ(v.getBool(), text == "true"); break;
    // No general vector parser: the two spellings found in the table are handled one by one. The
    // color.exit row uses both, (0.0, 0.0, 1.0) as its default and Rgb::BLACK in release mode.
    case PropertyValue::TYPE_VEC3: {
        Rgb c = v.getRgb();
        if (text == "Rgb::BLACK") {
            EXPECT_EQ(c.r, 0.0f); EXPECT_EQ(c.g, 0.0f); EXPECT_EQ(c.b, 0.0f);
        } else {
            // Stops on a spelling that is not handled here, which would otherwise be compared with
            // the fixed numbers below. A new vec3 value in the table needs a branch of its own.
            ASSERT_EQ(text, "(0.0, 0.0, 1.0)");
            EXPECT_EQ(c.r, 0.0f); EXPECT_EQ(c.g, 0.0f); EXPECT_EQ(c.b, 1.0f);
        }
        break;
    }
    case PropertyValue::TYPE_STRING: {
        // Strings stand in the table with their quotes, which are cut off here:
        // "incrementalIc.dat" has 19 characters with quotes, and substr(1, 17) leaves the 17
        // between them. STAMP is written without quotes and is replaced as a whole.
        std::string expected = text == "STAMP" ? std::string(kStamp) : text.substr(1, text.size() - 2);
        EXPECT_EQ(v.getString().toNarrow(), expected);
        break;
    }
    }
}

// The mode affects only which default is expected; ids, keys, types, bounds and the hash have to
// be the same in both modes.
void expectTable(bool developerMode) {
    PropertyDescriptor::registerBuiltins(developerMode);
    constexpr int kRows = sizeof(kTable) / sizeof(kTable[0]);
    // Stops the build when a row is added or lost. The new count then also belongs in
    // IdsAndKeysAreUnique, which repeats it.
    static_assert(kRows == 120);
    // Fatal, since the loop below uses kRows to index the registry and a different count would
    // shift or overrun the comparison.
    ASSERT_EQ(PropertyDescriptor::descriptorsCount(), kRows);
    for (int i = 0; i < kRows; ++i) {
        const Row& row = kTable[i];
        const std::string where = std::string("row ") + std::to_string(i) + " " + row.key;
        const PropertyDescriptor* d = PropertyDescriptor::getNth(i);
        // Fatal because d is dereferenced right after. The checks that follow are non-fatal, so
        // one run lists each mismatch of a row.
        ASSERT_NE(d, nullptr) << where;
        EXPECT_EQ(d->id, row.id) << where;
        EXPECT_STREQ(d->name, row.key) << where;
        EXPECT_TRUE(d->isBuiltIn) << where;
        const int type = typeCode(row.type);
        EXPECT_EQ(d->type, type) << where;

        // Developer mode takes the plain default, release mode the override if the row has one.
        // For lights.areaSamplesMult that is 1.0 in developer mode and 2.0 in release mode;
        // image.width has an empty override and stays at 640 in both.
        const bool released = !developerMode && row.releaseDefault[0] != 0;
        expectValue(d->defaultValue, type, released ? row.releaseDefault : row.defaultValue, where + " default");

        // A missing bound is stored as a value of TYPE_NONE, not as a limit of the setting's own
        // type, so it is checked by type alone.
        if (std::string(row.minimum) == "-") {
            EXPECT_EQ(d->minimum.getType(), PropertyValue::TYPE_NONE) << where;
            EXPECT_EQ(d->maximum.getType(), PropertyValue::TYPE_NONE) << where;
        } else {
            expectValue(d->minimum, type, row.minimum, where + " minimum");
            expectValue(d->maximum, type, row.maximum, where + " maximum");
        }
        // Each lookup path leads to the same descriptor.
        EXPECT_EQ(PropertyDescriptor::get(row.id), d) << where;
        // Compares addresses, not contents: a lookup that returned an equal copy would fail.
        EXPECT_EQ(PropertyDescriptor::get(String(row.key)), d) << where;
    }
    // The same number is expected in both modes although some defaults differ between them, so the
    // hash must not vary with the release overrides. It has to be read before the registry is
    // cleared.
    EXPECT_EQ(PropertyDescriptor::descriptorsHash(), 3926374u);
    PropertyDescriptor::clearRegistry();
}

TEST(BuiltinKeys, TableInReleaseMode) { expectTable(false); }

TEST(BuiltinKeys, TableInDeveloperMode) { expectTable(true); }

// Release defaults change the static descriptors in place; switching modes across
// registrations must still give each mode's own values.
TEST(BuiltinKeys, ModesAlternateAcrossRegistrations) {
    // Covers a switch in both directions within one test, so it does not depend on the order in
    // which other tests run. The expected default of lights.areaSamplesMult goes 2.0, 1.0, 2.0,
    // 1.0: an override left behind would fail the second call, one not applied again the third.
    expectTable(false);
    expectTable(true);
    expectTable(false);
    expectTable(true);
}

TEST(BuiltinKeys, IdsAndKeysAreUnique) {
    PropertyDescriptor::registerBuiltins(false);
    std::set<int> ids;
    // Holds std::string so that names are compared by content; a set of char pointers would treat
    // two equal names at different addresses as distinct.
    std::set<std::string> keys;
    for (int i = 0; i < PropertyDescriptor::descriptorsCount(); ++i) {
        ids.insert(PropertyDescriptor::getNth(i)->id);
        keys.insert(PropertyDescriptor::getNth(i)->name);
    }
    // A set drops duplicates, so two settings sharing an id would leave 119 here. That the
    // registry holds 120 descriptors to begin with is checked in expectTable.
    EXPECT_EQ(ids.size(), 120u);
    EXPECT_EQ(keys.size(), 120u);
    PropertyDescriptor::clearRegistry();
}

} // namespace
} // namespace Nuvela
