/*
 * Pins the plug-in's property descriptors: their full table in developer mode against a golden
 * file, the defaults that release mode changes, and their place in the registry beside the core's
 * own. Each test begins by registering, because the registry and the descriptor table are shared
 * by the process and hold whatever the last registration left. The core goes first and the plug-in
 * second; the last two tests register the core alone first, to see the registry before plug-in
 * rows join it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "PluginTestSupport.h"
#include "settings/PropertyDescriptor.h"
#include "settings/PluginSettings.h"

using namespace Nuvela;

namespace {

// One line of the golden table: id, key, type, default, minimum, maximum (tab-separated; "-"
// for an absent limit; floats with every digit).
std::string formatValue(const PropertyValue& v) {
    // Large enough for the longest case: a float in this format takes at most 15 characters, as in
    // -1.23456789e+38, so three of them with brackets, spaces and the end mark need 50.
    char buffer[96];
    switch (v.getType()) {
    case PropertyValue::TYPE_INT: return std::to_string(v.getInt());
    // Nine significant digits tell any two floats apart, so the smallest change in a default
    // shows: 0.1f prints as 0.100000001.
    case PropertyValue::TYPE_FLOAT: std::snprintf(buffer, sizeof buffer, "%.9g", double(v.getFloat())); return buffer;
    case PropertyValue::TYPE_BOOL: return v.getBool() ? "true" : "false";
    case PropertyValue::TYPE_VEC3:
        std::snprintf(buffer, sizeof buffer, "(%.9g %.9g %.9g)", double(v.getRgb().r), double(v.getRgb().g), double(v.getRgb().b));
        return buffer;
    // The quotes keep an empty string visible and distinct from the "-" of an absent value.
    case PropertyValue::TYPE_STRING: return '"' + v.getString().toNarrow() + '"';
    default: return "-";
    }
}

std::string formatRow(const PropertyDescriptor& d) {
    const char* type = d.type == PropertyValue::TYPE_INT     ? "int"
                       : d.type == PropertyValue::TYPE_FLOAT ? "float"
                       : d.type == PropertyValue::TYPE_BOOL  ? "bool"
                       : d.type == PropertyValue::TYPE_VEC3  ? "vec3"
                       : d.type == PropertyValue::TYPE_STRING ? "string"
                                                              : "?";
    // Six fields without a line end, so the result can be compared directly with a line read by
    // getline.
    return std::to_string(d.id) + '\t' + d.name + '\t' + type + '\t' + formatValue(d.defaultValue) + '\t' +
           formatValue(d.minimum) + '\t' + formatValue(d.maximum);
}

// The factory table (developer mode), in registration order. scripts/update-golden rewrites
// it from the built plug-in settings; a changed row is then a visible change in review.
const std::string GOLDEN = NUVELA_TEST_DATA "/settings/plugin-descriptors.txt";

// The core registers one property per row of its table.
constexpr int CORE_COUNT = static_cast<int>(std::size(CORE_SETTINGS));

// A file that can't be opened gives an empty list, which the row count check in the test then
// reports.
std::vector<std::string> readGolden() {
    std::ifstream in(GOLDEN);
    std::vector<std::string> rows;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') rows.push_back(line);
    return rows;
}

TEST(PluginDescriptors, TableInDeveloperModeIsTheFactoryTable) {
    plugintest::registerAll(true);
    // Any value of the variable, even an empty one, turns on rewriting. The test then carries on
    // and compares against the file it has just written.
    if (std::getenv("NUVELA_UPDATE_GOLDEN")) {
        // Writes beside the golden file and renames at the end, so a failed write leaves the old
        // table whole.
        std::ofstream out(GOLDEN + ".tmp");
        out << "# id\tkey\ttype\tdefault\tminimum\tmaximum (developer mode, registration order)\n";
        for (const PropertyDescriptor& d : pluginDescriptors) out << formatRow(d) << '\n';
        // Closing first flushes the buffer, so the check below also catches errors that appear
        // only then.
        out.close();
        ASSERT_TRUE(out) << GOLDEN;
        ASSERT_EQ(std::rename((GOLDEN + ".tmp").c_str(), GOLDEN.c_str()), 0) << GOLDEN;
    }
    const std::vector<std::string> golden = readGolden();
    // Must stop on a mismatch, because the loop indexes both tables by the same number.
    ASSERT_EQ(golden.size(), std::size_t(PLUGIN_DESCRIPTOR_COUNT)) << GOLDEN;
    for (int i = 0; i < PLUGIN_DESCRIPTOR_COUNT; ++i) {
        const PropertyDescriptor& got = pluginDescriptors[i];
        const std::string what = "row " + std::to_string(i) + " " + got.name;
        EXPECT_EQ(golden[i], formatRow(got)) << what << " (scripts/update-golden if intended)";
        EXPECT_FALSE(got.isBuiltIn) << what;
        // Reached through the registry by id and by key.
        EXPECT_EQ(PropertyDescriptor::get(got.id), &got) << what;
        // Compares addresses, not contents: the registry has to return the table's own row,
        // neither a copy nor another row with the same key.
        EXPECT_EQ(PropertyDescriptor::get(String(got.name)), &got) << what;
    }
}

TEST(PluginDescriptors, ReleaseDefaultsOverrideThreeProperties) {
    plugintest::registerAll(false);
    using namespace PluginSettingId;
    EXPECT_TRUE(PropertyDescriptor::get(CUSTOM_MAT_ED)->defaultValue.getBool());
    EXPECT_TRUE(PropertyDescriptor::get(USE_MAX_BACKGROUND)->defaultValue.getBool());
    EXPECT_EQ(PropertyDescriptor::get(UI_MODE)->defaultValue.getInt(), 1);
    EXPECT_EQ(PropertyDescriptor::get(UI_MODE)->maximum.getInt(), 2);
    // Going back to developer mode in the same process must undo the release defaults, not merely
    // leave them in place.
    plugintest::registerAll(true);
    EXPECT_FALSE(PropertyDescriptor::get(CUSTOM_MAT_ED)->defaultValue.getBool());
    EXPECT_FALSE(PropertyDescriptor::get(USE_MAX_BACKGROUND)->defaultValue.getBool());
    EXPECT_EQ(PropertyDescriptor::get(UI_MODE)->defaultValue.getInt(), 0);
}

TEST(PluginDescriptors, IdsAndKeysAreDistinctFromEachOtherAndTheCore) {
    // This has to drop plug-in rows left by an earlier test, or the count below would exceed
    // CORE_COUNT.
    PropertyDescriptor::registerBuiltins(false);
    std::set<int> ids;
    std::set<std::string> keys;
    const int builtins = PropertyDescriptor::descriptorsCount();
    EXPECT_EQ(builtins, CORE_COUNT);
    for (int i = 0; i < builtins; ++i) {
        ids.insert(PropertyDescriptor::getNth(i)->id);
        keys.insert(PropertyDescriptor::getNth(i)->name);
    }
    for (const PropertyDescriptor& d : pluginDescriptors) {
        // The sets already hold the core's ids and keys, so a failed insert means a clash with the
        // core or with an earlier plug-in row.
        EXPECT_TRUE(ids.insert(d.id).second) << d.id;
        EXPECT_TRUE(keys.insert(d.name).second) << d.name;
    }
}

TEST(PluginDescriptors, HashAndDefaultsFileNameIgnorePluginKeys) {
    PropertyDescriptor::registerBuiltins(false);
    const unsigned before = PropertyDescriptor::descriptorsHash();
    registerPluginSettings(false);
    EXPECT_EQ(PropertyDescriptor::descriptorsHash(), before);
    EXPECT_EQ(PropertyDescriptor::descriptorsCount(), CORE_COUNT + PLUGIN_DESCRIPTOR_COUNT);
    EXPECT_LT(before, 1u << 24);
    // The hash is the core's built-in key set: recomputing it over those keys alone agrees.
    std::vector<const char*> keys;
    // Relies on the core's rows staying at positions 0 to CORE_COUNT - 1 after the plug-in has
    // registered.
    for (int i = 0; i < CORE_COUNT; ++i) keys.push_back(PropertyDescriptor::getNth(i)->name);
    EXPECT_EQ(PropertyDescriptor::computeHash(keys.data(), static_cast<int>(keys.size())), before);
}

} // namespace
