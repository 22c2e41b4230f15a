// The settings reference in docs/settings.md is made from the settings tables; this test
// fails when the two differ and, with NUVELA_UPDATE_DOCS=1 in the environment, rewrites it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "ParamBlock2.h"
#include "PluginTestSupport.h"
#include "settings/PluginSettings.h"

namespace Nuvela {
namespace {

// Builds the whole Markdown reference in memory from the parameter-block rows and the property
// descriptors, then compares it byte for byte with the file on disk. settingsReference walks the
// rows twice and the descriptors once; the set of ids printed by the first pass keeps those
// settings out of the last table. Small helpers turn one value, range, name or host type into the
// text of a table cell. The test registers the plugin before it builds the text, and in update
// mode writes the file before reading it back.
const char* const DOC_PATH = NUVELA_TEST_DATA "/../../docs/settings.md";

// %g keeps six significant digits and drops trailing zeros, so a float widened to double still
// prints short: 0.1f gives 0.1 and 16.0 gives 16. Two defaults that differ past the sixth digit
// print the same. The longest results, such as -1.23457e-308, fit easily in 32 characters.
std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof(text), "%g", v);
    return text;
}

// A type without a case gives an empty cell. Strings go in double quotes, which tells the text "1"
// from the number 1.
std::string valueText(const PropertyValue& v) {
    switch (v.getType()) {
    case PropertyValue::TYPE_INT: return std::to_string(v.getInt());
    case PropertyValue::TYPE_FLOAT: return number(v.getFloat());
    case PropertyValue::TYPE_BOOL: return v.getBool() ? "true" : "false";
    case PropertyValue::TYPE_VEC3: {
        const Rgb c = v.getRgb();
        return number(c.r) + " " + number(c.g) + " " + number(c.b);
    }
    case PropertyValue::TYPE_STRING: {
        std::string text = "\"";
        // A bare | would end the table cell, so it gets a backslash: a|b is written as a\|b. Both
        // branches build a std::string because the conditional needs one common type.
        for (const char c : v.getString().toNarrow()) text += c == '|' ? std::string("\\|") : std::string(1, c);
        return text + "\"";
    }
    default: return "";
    }
}

// The minimum alone decides whether a range is shown; a descriptor that sets one must set the
// maximum too, or the text ends after the dots. Limits 0 and 1 give 0 .. 1.
std::string rangeText(const PropertyDescriptor& d) {
    if (d.minimum.getType() == PropertyValue::TYPE_NONE) return "";
    return valueText(d.minimum) + " .. " + valueText(d.maximum);
}

// A name in the row wins; otherwise the key loses its dots, so vcm.mode becomes vcmmode. d is read
// only in that second case and must not be null there.
std::string internalName(const NuvelaPbRow& row, const PropertyDescriptor* d) {
    if (row.name) return String(row.name).toNarrow();
    std::string name;
    for (const char* c = d->name; *c; ++c)
        if (*c != '.') name += *c;
    return name;
}

const char* hostObjectType(std::uint32_t type) {
    switch (static_cast<ParamType2>(type)) {
    case TYPE_MTL: return "material";
    case TYPE_TEXMAP: return "map";
    case TYPE_INODE_TAB: return "node list";
    default: return "?";
    }
}

// What a setting needs beyond its row, by key: written under the tables.
struct SettingNote {
    const char* key;
    // Continues the line after the key and a colon, which is why the texts start in lower case;
    // the line breaks inside are written to the file as they stand.
    const char* text;
};
// Written by hand and printed in this order. Defaults quoted in the texts, such as 16 for
// pathtracingSamples, do not follow the tables, so a changed default needs its note changed as
// well.
const SettingNote NOTES[] = {
    {"progressive.timeLimit",
     "with the VCM engine (`renderer` 3) in a merging mode\n"
     "(`vcm.mode` 2, 3 or 5) the first iteration only collects light vertices and adds no samples:\n"
     "it traces `gi.photons.emitted` light paths (rounded up to whole passes over the region)\n"
     "before the first sample lands. A time limit that ends during that iteration leaves the image\n"
     "black, and the log says so. Give the limit at least the time of two iterations, or lower\n"
     "`gi.photons.emitted` (an iteration's time grows with it)."},
    {"pathtracingSamples",
     "about how many BSDF and light samples a camera path takes at its first hit\n"
     "(scaled by the surface's reflectance; the deeper hits take one each); 1 takes one of each at\n"
     "every hit. Choose it by where a scene's noise lies. Where it lies in the lighting, spread over\n"
     "the image (diffuse surfaces lit by large lights), keep the default 16: on the diffuse box it\n"
     "reaches another path tracer's RMSE at 1.22-1.23 / 1.27-1.30 / 1.28-1.64x that renderer's CPU (at\n"
     "its 16 / 64 / 256 samples per pixel), against 1.31-1.59x with 8, 1.49-1.75x with 4 and\n"
     "2.28-2.56x with 1. Where it lies in what the camera rays see, in a few pixels (a small bright\n"
     "light in view, its edges, small bright spots), samples at the hit buy almost nothing: on the\n"
     "Cornell box with its small light in view 16 costs 13.2-13.7 / 6.3-7.0 / 3.6-4.6x, 1 costs\n"
     "1.21-1.59 / 0.66-0.88 / 0.45-0.54x. Choose 1 there, with `progressive.adaptivity` 8 for short\n"
     "renders. The figures (the medians of two runs on the diffuse box and three on the Cornell box,\n"
     "from least to most) and how they were measured: docs/benchmarks.md, \"Noise per CPU second\n"
     "against another path tracer\" and the Cornell box after it."},
    {"progressive.recalculateEvery",
     "the passes between two updates of the map of noisy pixels that\n"
     "`progressive.adaptivity` uses. At the default 0 adaptivity is off, whatever its amount (the\n"
     "image is the same bit for bit); set 1 or more to turn it on. The first recalculateEvery passes\n"
     "of a render take no extra samples: a larger value renders its first passes faster and noisier\n"
     "and catches up after. On the Cornell box (adaptivity 8, `pathtracingSamples` 1, one render call,\n"
     "two runs) 1, 2 and 8 reach RMSE 0.080, 0.089 and 0.315 at 8 passes and 0.016 each at 64, at\n"
     "0.75-0.78 / 0.81-0.86 / 0.59x the other renderer's CPU at 64 samples per pixel and 0.57-0.67 /\n"
     "0.61-0.67 / 0.60-0.61x at 256, within the runs' spread. Choose 1 or 2 for a render of few passes\n"
     "(`progressive.maxPasses`); otherwise any small value does."},
    {"progressive.adaptivity",
     "the extra samples (truncated to a whole number) that a pixel marked\n"
     "noisy takes at each visit; it works only with `progressive.recalculateEvery` 1 or more. It pays\n"
     "where the noise lies in a few pixels, in short renders: on the Cornell box 8 with\n"
     "`pathtracingSamples` 1 reaches the other renderer's RMSE at 16 samples per pixel at 0.99-1.06x\n"
     "its CPU against 1.44-1.58x without it (one render call, two runs), is about even at 64 and loses\n"
     "a little at 256 (0.61-0.67 against 0.51). Where the noise is spread over the image it buys\n"
     "nothing: on the diffuse box 8 with 2 samples a hit is 1.64-1.79 / 1.76-2.08 / 1.72-2.11x (16 /\n"
     "64 / 256) against 1.55-1.63 / 1.73-1.77 / 1.87-1.88 without it. A marked pixel's visit repeats\n"
     "the whole camera path, with all its samples at the hit: with adaptivity, lower\n"
     "`pathtracingSamples` to 1 or 2. No setting measured stays below about 2.3x on both boxes; 2\n"
     "samples a hit, with or without adaptivity 8, comes closest."},
    {"random.sampler",
     "where the random numbers of a render come from. 0 one generator shared by\n"
     "all pixels; 1, 5 and 7 one generator per pixel; 2 and 3 (the default) low-discrepancy values\n"
     "for the camera's film position, lens and time only, a per-pixel generator for everything else;\n"
     "4 and 6 low-discrepancy values for the first request of each of 72 dimensions in a sample\n"
     "(camera, the first ten bounces' BSDF and light pairs), a generator for the rest (Russian\n"
     "roulette, deeper bounces, repeated requests)."},
};

std::string settingsReference() {
    std::ostringstream out;
    out << "# Settings\n\n"
           "Made from the settings tables (`engine/settings/CoreSettingsTable.h`,\n"
           "`maxplugin/settings/PluginSettingsTable.h` and the `NuvelaPb` rows of\n"
           "`maxplugin/settings/PluginSettings.cpp`); a test checks that this file matches them\n"
           "(run `test_maxsettings` with `NUVELA_UPDATE_DOCS=1` to rewrite it). Defaults are those of a\n"
           "release run. Keys are set in `.conf` files and with `-D key=value`; the renderer's\n"
           "parameter block keeps a setting under its parameter name (the key without its dots).\n\n"
           "## Renderer parameters\n\n"
           "| parameter | key | id | type | default | range | shown as |\n"
           "| --- | --- | --- | --- | --- | --- | --- |\n";
    std::set<int> inBlock;
    for (int i = 0; i < NuvelaPb::rowCount(); ++i) {
        const NuvelaPbRow& row = NuvelaPb::rows()[i];
        // A row without a UI name is left out here and its id stays out of inBlock, so if it has a
        // descriptor the setting still appears in the last table.
        if (row.uiNameId == 0) continue;
        const PropertyDescriptor* d = PropertyDescriptor::get(row.id);
        if (!d) continue;
        inBlock.insert(row.id);
        out << "| `" << internalName(row, d) << "` | `" << d->name << "` | " << row.id << " | "
            << PropertyValue::typeName(d->type) << " | " << valueText(d->defaultValue) << " | " << rangeText(*d)
            << " | " << row.uiName << " |\n";
    }
    out << "\n## Renderer maps, materials and node lists\n\n"
           "| parameter | id | kind | shown as |\n"
           "| --- | --- | --- | --- |\n";
    for (int i = 0; i < NuvelaPb::rowCount(); ++i) {
        const NuvelaPbRow& row = NuvelaPb::rows()[i];
        // The complement of the first loop: a row with a UI name goes there when its id has a
        // descriptor and here when it has none. With no key to derive a name from, these rows need
        // a name of their own.
        if (row.uiNameId == 0 || PropertyDescriptor::get(row.id)) continue;
        out << "| `" << String(row.name).toNarrow() << "` | " << row.id << " | " << hostObjectType(row.type) << " | "
            << row.uiName << " |\n";
    }
    out << "\n## Keys outside the parameter block\n\n"
           "| key | id | type | default | range |\n"
           "| --- | --- | --- | --- | --- |\n";
    for (int i = 0; i < PropertyDescriptor::descriptorsCount(); ++i) {
        const PropertyDescriptor* d = PropertyDescriptor::getNth(i);
        if (inBlock.count(d->id)) continue;
        out << "| `" << d->name << "` | " << d->id << " | " << PropertyValue::typeName(d->type) << " | "
            << valueText(d->defaultValue) << " | " << rangeText(*d) << " |\n";
    }
    out << "\n## Notes\n";
    for (const SettingNote& note : NOTES) out << "\n`" << note.key << "`: " << note.text << "\n";
    return out.str();
}

TEST(SettingsDoc, ReferenceMatchesTheTables) {
    plugintest::registerAll(false);
    const std::string expected = settingsReference();
    // Just the exact text 1 turns on rewriting; with 0 or true the test compares and leaves the
    // file alone.
    if (const char* update = std::getenv("NUVELA_UPDATE_DOCS"); update && std::string(update) == "1") {
        // The temporary stream closes at the end of this statement, so the text is written out
        // before the read below. Binary mode in both places keeps line ends unchanged on platforms
        // that translate them.
        std::ofstream(DOC_PATH, std::ios::binary) << expected;
    }
    std::ifstream in(DOC_PATH, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration. A file that could not be opened gives an empty text, which then fails the
    // comparison.
    const std::string actual((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(actual, expected) << "docs/settings.md differs from the settings tables; rerun with NUVELA_UPDATE_DOCS=1";
}

} // namespace
} // namespace Nuvela
