/*
 * Reads the scene-wide settings in two steps. readSceneSettings checks the keys and stores the
 * plain values: timing and units in SceneTiming, image settings in SceneGlobals, and the length of
 * a frame in the Loader. readSceneObjects then creates the environment, renderer and render
 * elements through Loader::object(). The first step has to come before keys given in frames are
 * read, since Loader::time() multiplies by ticksPerFrame.
 */
#include "JsonSceneLoader.h"
#include "MaxTypes.h"

namespace host::jsonscene {

namespace {

// Unit names as the scene file spells them, matched without regard to case.
const std::pair<const char*, int> kUnits[] = {{"inches", UNITS_INCHES},         {"feet", UNITS_FEET},     {"miles", UNITS_MILES},
                                              {"millimeters", UNITS_MILLIMETERS}, {"centimeters", UNITS_CENTIMETERS},
                                              {"meters", UNITS_METERS},           {"kilometers", UNITS_KILOMETERS}};

} // namespace

// Absent keys leave the caller's values in place, so fps must already hold a usable rate and
// unitType a negative number, which stands for no unit given. The object keys are accepted here
// but not read.
void readSceneSettings(Loader& ld, const json& sc, SceneTiming& t, SceneGlobals& g) {
    ld.requireObject(sc, L"scene settings");
    ld.onlyKeys(sc, {"frameRate", "frame", "units", "unitScale", "renderer", "environment", "useEnvironment", "background", "width",
                     "height", "region", "elements"});
    if (sc.contains("frameRate")) {
        auto k = ld.path_.key("frameRate");
        t.fps = ld.integer(sc["frameRate"], 1, TIME_TICKSPERSEC);
        // A frame must be a whole number of ticks. With 4800 ticks a second, 30 gives 160 ticks a
        // frame, while 29 does not divide evenly and is refused.
        if (TIME_TICKSPERSEC % t.fps != 0) {
            ld.fail(L"the frame rate must divide " + std::to_wstring(TIME_TICKSPERSEC));
        }
    }
    // Set even when no rate is given, and before "frame" is converted with it below.
    ld.ticksPerFrame = TIME_TICKSPERSEC / t.fps;
    if (sc.contains("frame")) {
        auto k = ld.path_.key("frame");
        t.now = ld.integer(sc["frame"], -1'000'000, 1'000'000) * ld.ticksPerFrame;
        t.hasTime = true;
    }
    if (sc.contains("units")) {
        auto k = ld.path_.key("units");
        const std::wstring u = ld.string(sc["units"]);
        for (const auto& [name, code] : kUnits) {
            if (equalsNoCase(u, wide(name))) {
                t.unitType = code;
            }
        }
        // Still negative after the loop means that no name matched.
        if (t.unitType < 0) {
            ld.fail(L"unknown unit " + quotedExcerpt(u) + L" (inches, feet, miles, millimeters, centimeters, meters, kilometers)");
        }
    }
    if (sc.contains("unitScale")) {
        auto k = ld.path_.key("unitScale");
        t.unitScale = ld.number(sc["unitScale"]);
        if (!(t.unitScale > 0) || t.unitScale > 1e12) {
            ld.fail(L"the unit scale must be positive");
        }
        // Works because "units" has been read above, whatever the order in the file.
        if (t.unitType < 0) {
            ld.fail(L"a unit scale needs \"units\"");
        }
    }
    if (sc.contains("background")) {
        auto k = ld.path_.key("background");
        g.background = Color(ld.point3(sc["background"]));
        g.hasBackground = true;
    }
    if (sc.contains("useEnvironment")) {
        auto k = ld.path_.key("useEnvironment");
        g.useEnvironment = ld.boolean(sc["useEnvironment"]);
    }
    for (const char* key : {"width", "height"}) {
        if (sc.contains(key)) {
            auto k = ld.path_.key(key);
            (std::string(key) == "width" ? g.width : g.height) = ld.integer(sc[key], 1, 65536);
        }
    }
    if (sc.contains("region")) {
        auto k = ld.path_.key("region");
        const std::vector<int> v = ld.integers(sc["region"], 4, 0, 65536, L"expected four whole numbers: left, top, right, bottom");
        // Strict on both axes, so a region is at least one unit wide and high: 0, 0, 0, 10 is
        // refused.
        if (v[2] <= v[0] || v[3] <= v[1]) {
            ld.fail(L"the region's right and bottom must lie beyond its left and top");
        }
        g.region = Box2(v[0], v[1], v[2], v[3]);
    }
}

// The objects of the "scene" object (environment, renderer, render elements), read once the
// named maps and materials they may name are known.
void readSceneObjects(Loader& ld, const json& sc, SceneGlobals& g) {
    if (sc.contains("environment")) {
        auto k = ld.path_.key("environment");
        // A null environment leaves the pointer null, as object() returns null for it.
        g.environment = dynamic_cast<Texmap*>(ld.object(sc["environment"], TEXMAP_CLASS_ID));
    }
    if (sc.contains("renderer")) {
        auto k = ld.path_.key("renderer");
        g.renderer = ld.object(sc["renderer"], RENDERER_CLASS_ID);
    }
    if (sc.contains("elements")) {
        auto k = ld.path_.key("elements");
        const json& list = sc["elements"];
        if (!list.is_array()) {
            ld.fail(L"expected a list of render elements");
        }
        for (size_t i = 0; i < list.size(); ++i) {
            auto s = ld.path_.index(i);
            // Null entries are skipped, so the list holds created objects only, in file order.
            if (ReferenceTarget* e = ld.object(list[i], RENDER_ELEMENT_CLASS_ID)) {
                g.elements.push_back(e);
            }
        }
    }
}

} // namespace host::jsonscene
