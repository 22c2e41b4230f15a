// The rollouts' tables: each control in template (binding) order with what it binds, among the
// group boxes and headings of its place.
#include "ui/RolloutLayouts.h"

#include <utility>

#include "settings/SettingIds.h"
#include "settings/PluginSettings.h"
#include "ui/ControlIds.h"

namespace Nuvela {

namespace {

using host::ControlKind;

// A control alone: check boxes, radio buttons and buttons show their name as their caption.
RolloutCell captioned(int id, ControlKind kind, const wchar_t* name, int setting, const wchar_t* tooltip) {
    // The same text goes in as the control's caption and as its name, while the label handed to
    // field is blank, so the text is not repeated beside the control. A check box made with
    // "Enable" is one control captioned "Enable" with an empty cell label.
    RolloutCell cell = field(L"", {{id, kind, name, name}});
    // Ids from SettingId and from PluginSettingId both arrive here as a plain int. The cell keeps
    // no note of which family an id came from, so the number alone has to identify the setting.
    cell.setting = setting;
    cell.tooltip = tooltip;
    return cell;
}

// A control with its name as the label beside it.
RolloutCell labelled(std::vector<host::ControlTemplate> controls, const wchar_t* name, int setting, const wchar_t* tooltip) {
    // The vector is taken by value and moved on, so the list built by the caller is not copied
    // again. After this line controls must not be read, because its contents are gone.
    RolloutCell cell = field(name, std::move(controls));
    // The setting belongs to the cell as a whole and not to one of its controls, so an edit field
    // and its spinner share a single binding.
    cell.setting = setting;
    cell.tooltip = tooltip;
    return cell;
}

} // namespace

// The check box is its own caption, so the cell has no separate label. Clearing the label with
// unlabelled changes nothing here, and shownAs would add a second text next to the caption.
RolloutCell checkCell(int id, const wchar_t* name, int setting, const wchar_t* tooltip) {
    return captioned(id, ControlKind::CheckBox, name, setting, tooltip);
}

// A number field is two controls in one cell: the edit box, then its spinner. The cell binds one
// setting for the pair, and the wrappers below (scaled, inWorldUnits, withUnit) are applied to it
// as a unit.
RolloutCell spinCell(int id, const wchar_t* name, int setting, const wchar_t* tooltip) {
    // The edit box has to come first, since template order is also binding order. The spinner's id
    // is derived from the edit box's with spinnerOf, so callers pass one id, and an edit id must
    // be chosen so that its derived id does not collide with another control. Both controls carry
    // the same name and a blank caption.
    return labelled({{id, ControlKind::CustEdit, L"", name}, {ControlId::spinnerOf(id), ControlKind::Spinner, L"", name}}, name, setting, tooltip);
}

// A drop-down list whose rows come from a table of value and text pairs. The value of a row is
// what the table says and not the row's position, so rows can be reordered for display without
// changing the meaning of a stored setting.
RolloutCell listCell(int id, const wchar_t* name, int setting, std::span<const ListItem> items, const wchar_t* tooltip) {
    RolloutCell cell = labelled({{id, ControlKind::ComboBox, L"", name}}, name, setting, tooltip);
    // The span is a view and copies no rows. The array behind it has to outlive the cell, which
    // holds for the tables here because they are constants at namespace scope; an array local to a
    // builder function would leave the view dangling once the function returned.
    cell.items = items;
    return cell;
}

// A push button carries its name as its caption, like a check box, but triggers something instead
// of holding a value.
RolloutCell buttonCell(int id, const wchar_t* name, const wchar_t* tooltip) {
    // The 0 takes the place of a setting id, since there is no value to store.
    return captioned(id, ControlKind::CustButton, name, 0, tooltip);
}

// One choice out of several. The cell takes no setting, so a set of radio buttons in a table does
// not itself say where the chosen option is stored.
RolloutCell radioCell(int id, const wchar_t* name, const wchar_t* tooltip) {
    return captioned(id, ControlKind::RadioButton, name, 0, tooltip);
}

// A text field without a spinner and without a setting: it uses the same CustEdit kind as the
// number field, but the cell holds that one control and binds nothing. File names, the stamp text
// and the node address are entered through such cells.
RolloutCell editCell(int id, const wchar_t* name, const wchar_t* tooltip) {
    return labelled({{id, ControlKind::CustEdit, L"", name}}, name, 0, tooltip);
}

// A colour field with its name as the label beside it. In contrast to the plain edit field it
// takes a setting id, so the colour is bound through the cell.
RolloutCell swatchCell(int id, const wchar_t* name, int setting, const wchar_t* tooltip) {
    return labelled({{id, ControlKind::ColorSwatch, L"", name}}, name, setting, tooltip);
}

// A slot for a map or material. It is a CustButton like the one in buttonCell, but it is bound to
// a setting and its name goes into the label, not onto the button.
RolloutCell mapCell(int id, const wchar_t* name, int setting, const wchar_t* tooltip) {
    // The caption is left blank in the template on purpose: the name is already shown as the
    // label, and using it for both would print it twice.
    return labelled({{id, ControlKind::CustButton, L"", name}}, name, setting, tooltip);
}

// A list box with several visible rows, as opposed to the drop-down of listCell. It takes neither
// rows nor a setting, so its contents do not come from the table.
RolloutCell listBoxCell(int id, const wchar_t* name) {
    // The extra last value in the template restricts the box to one selected row at a time. The
    // other cells leave that field out and get its default.
    return labelled({{id, ControlKind::ListBox, L"", name, host::ListSelection::Single}}, name, 0, nullptr);
}

// Hides the text beside a control that is already explained by its neighbour, such as a map button
// next to its check box. The cell is taken by value and returned, so calls can be nested.
RolloutCell unlabelled(RolloutCell cell) {
    // Just the label of the cell is emptied. The name inside each control template stays, so the
    // control can still be told apart: the override map on the main page keeps "Mtl. override
    // material" although nothing is printed beside it.
    cell.label.clear();
    return cell;
}

// Gives the label a wording different from the control's name. It helps where the name must make
// sense alone but the place on the page gives the context: "Color channels output: R" is shown as
// just "R" under its heading.
RolloutCell shownAs(const wchar_t* label, RolloutCell cell) {
    // This replaces the label that labelled has set, so the order of nesting matters: unlabelled
    // around shownAs leaves no label, while shownAs around unlabelled leaves the new one.
    cell.label = label;
    return cell;
}

// Puts a unit such as "h" or "passes" after a field as one more control of the same cell, so that
// it stays with the field.
RolloutCell withUnit(RolloutCell cell, const wchar_t* unit) {
    // The unit is appended last, after the edit box and spinner. A number field with a unit
    // therefore has three controls, in the order edit, spinner, text; inserting it at the front
    // would move the edit box from its first place.
    cell.controls.push_back(rolloutLabel(unit));
    return cell;
}

// Records the factor between the number in the field and the setting. The cells that use it pass
// 1000 and say so with [k] or (k) in their caption, so that 5 in the field stands for 5000.
// Caption and factor have to be changed together.
RolloutCell scaled(RolloutCell cell, float scale) {
    cell.scale = scale;
    return cell;
}

// Marks a field as a length in scene units, as opposed to a plain number or one in pixels. It is
// used for the focus distance, the world size of displacement triangles and the environment
// distance; this is just a flag, and the value is not converted here.
RolloutCell inWorldUnits(RolloutCell cell) {
    cell.worldUnits = true;
    return cell;
}

// Flags a cell to be drawn as inactive. It leaves the id, label and controls as they are, so the
// control keeps its place in the template order.
RolloutCell dimmed(RolloutCell cell) {
    cell.dimmed = true;
    return cell;
}

namespace {

using namespace ControlId;

// The value comes first and the text second. The rows run against the values here: the first row,
// "Production", stands for 1 and the second for 0, so a row's position must not be stored as the
// mode.
constexpr ListItem ABOUT_UI_MODE_ITEMS[] = {{1, L"Production"}, {0, L"Devel/Debug"}};
std::vector<RolloutCell> aboutControls() {
    // The braces give the vector an initializer list, whose elements are copied into it. That
    // costs one extra copy of each cell, which happens once, because the tables are built a single
    // time in rollouts.
    return {
        listCell(About::UI_MODE, L"UI type:", PluginSettingId::UI_MODE, ABOUT_UI_MODE_ITEMS),
    };
}

// The aperture part offers three radio buttons, with the fields each one needs placed after it:
// blades and rotation for Bladed, the map and its resolution for Custom. Circular needs none. The
// radio buttons bind no setting, so the table shows the choice without tying it to an id.
std::vector<RolloutCell> cameraControls() {
    // The order of the cells is the binding order, so a new control shifts those after it. A cell
    // wrapped in beside belongs with the cell before it: ISO goes with F-stop, for instance.
    // Moving a cell without its companion would put the companion next to a different field.
    return {
        checkCell(Camera::CAMERA_OVERRIDE, L"Override scene camera/CameraMod settings", PluginSettingId::CAMERA_OVERRIDE, L"When enabled, settings of all scene cameras with NuvelaCameraMod will be overriden by these global settings. When rendering from a free view/camera without NuvelaCameraMod, these values are always used regardless of this checkbox."),
        group(L"Basic settings"),
        spinCell(Camera::DOF_FSTOP, L"F-stop:", PluginSettingId::DOF_FSTOP, L"Photographic parameter that affects depth of field and exposure. Standard values are 0.7 to 32."),
        beside(spinCell(Camera::ISO, L"ISO:", PluginSettingId::ISO, L"Photographic exposure parameter. Standard values are 50 to 3200.")),
        spinCell(Camera::MB_SHUTTER_SPEED, L"Shutter speed [1/s]:", PluginSettingId::MB_SHUTTER_SPEED),
        beside(spinCell(Camera::DOF_FILM_WIDTH, L"Sensor width [mm]:", PluginSettingId::DOF_FILM_WIDTH, L"Photographic parameter. 35 mm is full frame, 25 mm APS-C.")),
        group(L"Depth of field"),
        checkCell(Camera::DOF_USE, L"Enable", PluginSettingId::DOF_USE),
        inWorldUnits(spinCell(Camera::DOF_FOCAL_DISTANCE, L"Perspective view focus distance:", PluginSettingId::DOF_FOCAL_DISTANCE, L"This value is used only when rendering from a free perspective view - otherwise the focal distance is read from the camera")),
        text(L"Aperture shape (bokeh):"),
        radioCell(Camera::CIRCULAR, L"Circular", L"When selected, an idealised, circular aperture is used for generating the Depth of Field effect."),
        beside(radioCell(Camera::BLADED, L"Bladed:", L"When selected, a polygonal aperture with the given number of blades is used for generating the Depth of Field effect.")),
        spinCell(Camera::DOF_BOKEH_BLADES, L"Blades:", PluginSettingId::DOF_BOKEH_BLADES, L"The number of blades used to generate DoF effect when using Bladed aperture shape."),
        beside(spinCell(Camera::DOF_BOKEH_ROTATION, L"Rotation:", PluginSettingId::DOF_BOKEH_ROTATION, L"The rotational offset of camera aperture shape when using Bladed aperture.")),
        radioCell(Camera::CUSTOM, L"Custom:", L"When selected, the aperture shape is taken from a custom image."),
        beside(unlabelled(mapCell(Camera::BOKEH_SHAPE_TEXMAP, L"Aperture shape", PluginSettingId::BOKEH_SHAPE_TEXMAP, L"A slot for the custom aperture shape texture"))),
        spinCell(Camera::DOF_BOKEH_RESOLUTION, L"Resolution:", PluginSettingId::DOF_BOKEH_RESOLUTION, L"Resolution at which the custom aperture image is rasterised."),
        group(L"Motion blur"),
        checkCell(Camera::MB_USE_CAMERA, L"Enable camera", PluginSettingId::MB_USE_CAMERA, L"Enables camera motion blur. Geometry motion blur is needed too for a complete effect."),
        beside(checkCell(Camera::MB_USE_GEOMETRY, L"Enable geometry", PluginSettingId::MB_USE_GEOMETRY, L"Enables geometry motion blur. Camera motion blur is needed too for a complete effect.")),
        spinCell(Camera::MB_OFFSET, L"Frame offset:", PluginSettingId::MB_OFFSET, L"Offset of the motion blur interval in frames: 0 is centred on the frame, -1 wholly before it, 1 wholly after it."),
        spinCell(Camera::MB_TM_SEGMENTS, L"Transformation segments:", PluginSettingId::MB_TM_SEGMENTS, L"Quality of rigid (transformation) motion blur."),
        spinCell(Camera::MB_GEOMETRY_SEGMENTS, L"Geometry segments:", PluginSettingId::MB_GEOMETRY_SEGMENTS, L"Quality of deforming motion blur."),
    };
}

// The three accuracy fields carry the same tooltip, because it explains direction, position and
// normal together. A change to the text has to be made in all three places.
std::vector<RolloutCell> hdCacheControls() {
    // The group is closed explicitly before the glossiness threshold, since the last two fields do
    // not belong to the interpolation accuracy. Without endGroup they would be taken into that
    // box. The record limit is entered in thousands, so 100 in the field means 100000 records.
    return {
        spinCell(HdCache::GI_HD_CACHE_PRECOMP_MULT, L"Precomp density:", SettingId::GI_HD_CACHE_PRECOMP_MULT, L"Number of precomputation passes. More passes make the cache more complete"),
        beside(spinCell(HdCache::GI_HD_CACHE_PT_SAMPLES, L"Record quality:", SettingId::GI_HD_CACHE_PT_SAMPLES, L"Quality of each record. More samples remove flickering in animations")),
        spinCell(HdCache::GI_HD_CACHE_INTERPOLATION_COUNT, L"Interp. count:", SettingId::GI_HD_CACHE_INTERPOLATION_COUNT, L"How many records are interpolated at one point"),
        beside(spinCell(HdCache::GI_HD_CACHE_SMOOTHING, L"Smoothing:", SettingId::GI_HD_CACHE_SMOOTHING, L"Blurring of the interpolation")),
        scaled(spinCell(HdCache::GI_HD_CACHE_MAX_RECORDS, L"Max records [k]:", SettingId::GI_HD_CACHE_MAX_RECORDS, L"Limit of the number of records"), 1000.f),
        beside(checkCell(HdCache::GI_HD_CACHE_DO_PREVIZ, L"Do previz", SettingId::GI_HD_CACHE_DO_PREVIZ, L"Shows the visualization of the cache during precomputation")),
        group(L"Interpolation accuracy"),
        spinCell(HdCache::GI_HD_CACHE_DIR_SENSITIVITY, L"Direction:", SettingId::GI_HD_CACHE_DIR_SENSITIVITY, L"Defines sensitivity of the cache to different error factors (how much can the interpolated point differ from the cache record point when interpolating).\n- Direction: sensitivity to the direction of the records\n- Position: sensitivity to the distance of the records\n- Normal: sensitivity to the difference of the normals"),
        beside(spinCell(HdCache::GI_HD_CACHE_POS_SENSITIVITY, L"Position:", SettingId::GI_HD_CACHE_POS_SENSITIVITY, L"Defines sensitivity of the cache to different error factors (how much can the interpolated point differ from the cache record point when interpolating).\n- Direction: sensitivity to the direction of the records\n- Position: sensitivity to the distance of the records\n- Normal: sensitivity to the difference of the normals")),
        beside(spinCell(HdCache::GI_HD_CACHE_NORMAL_SENSITIVITY, L"Normal:", SettingId::GI_HD_CACHE_NORMAL_SENSITIVITY, L"Defines sensitivity of the cache to different error factors (how much can the interpolated point differ from the cache record point when interpolating).\n- Direction: sensitivity to the direction of the records\n- Position: sensitivity to the distance of the records\n- Normal: sensitivity to the difference of the normals")),
        endGroup(),
        spinCell(HdCache::GI_HD_CACHE_GLOSSY_THRESHOLD, L"Refl glossiness threshold:", SettingId::GI_HD_CACHE_GLOSSY_THRESHOLD, L"Defines how much glossy surfaces will be still interpolated using HD cache"),
        spinCell(HdCache::GI_HD_CACHE_WRITE_PASSES, L"Writable for # passes:", SettingId::GI_HD_CACHE_WRITE_PASSES, L"How many rendering passes after the precomputation may still add records to the cache. Normally 0"),
    };
}

// These values are written as plain numbers and not through settingValue, so nothing but this
// table ties a text to its number. Changing a number here changes what already stored settings
// mean.
constexpr ListItem IRRADIANCE_CACHE_GI_IC_INTERPOLATION_SCHEMA_ITEMS[] = {{0, L"Ward et. al."}, {1, L"Tabellion&Lamorlette"}};
constexpr ListItem IRRADIANCE_CACHE_GI_IC_VIZUALIZATION_ITEMS[] = {{0, L"Off"}, {1, L"Dots"}, {2, L"Indirect lighting"}};
// Rows and values agree in this table, 0 to 2 from top to bottom. A new structure should get a new
// number, even if it is listed in between, so that the old ones keep their meaning.
constexpr ListItem IRRADIANCE_CACHE_GI_IC_SEARCH_STRUCTURE_ITEMS[] = {{0, L"MultiRef Octree"}, {1, L"MultiRef kD-tree"}, {2, L"BVH"}};
// The preset list at the end names neither a setting nor rows and relies on the defaults of
// listCell. It is therefore no bound setting like the lists above it, and its rows do not come
// from a table here.
std::vector<RolloutCell> irradianceCacheControls() {
    // The record spacing is one range over two cells: the minimum is labelled "validity (px)" and
    // the maximum beside it just "-", so the row reads like 5 - 20. The two have to stay adjacent
    // and in this order, because the dash makes no sense as a label elsewhere.
    return {
        group(L"Interpolation"),
        listCell(IrradianceCache::GI_IC_INTERPOLATION_SCHEMA, L"schema", SettingId::GI_IC_INTERPOLATION_SCHEMA, IRRADIANCE_CACHE_GI_IC_INTERPOLATION_SCHEMA_ITEMS),
        beside(spinCell(IrradianceCache::GI_IC_MAX_GEOM_ERROR, L"Max geometric error:", SettingId::GI_IC_MAX_GEOM_ERROR)),
        spinCell(IrradianceCache::GI_IC_SMOOTHING, L"Smoothing:", SettingId::GI_IC_SMOOTHING),
        beside(spinCell(IrradianceCache::GI_IC_COLOR_THRESHOLD, L"Color threshold:", SettingId::GI_IC_COLOR_THRESHOLD)),
        spinCell(IrradianceCache::GI_IC_MIN_INTERP_SAMPLES, L"Min. interp. samples:", SettingId::GI_IC_MIN_INTERP_SAMPLES),
        beside(checkCell(IrradianceCache::GI_IC_USE_ROTATION_GRADIENT, L"Gradients: Rotation", SettingId::GI_IC_USE_ROTATION_GRADIENT)),
        checkCell(IrradianceCache::GI_IC_USE_TRANSLATION_GRADIENT, L"Trans.", SettingId::GI_IC_USE_TRANSLATION_GRADIENT),
        beside(checkCell(IrradianceCache::GI_IC_RELAXED_INTERPOLATION, L"Relaxed interpolation", SettingId::GI_IC_RELAXED_INTERPOLATION)),
        group(L"Precomputation"),
        spinCell(IrradianceCache::GI_IC_PRECOMP_AMOUNT, L"Amount:", SettingId::GI_IC_PRECOMP_AMOUNT),
        beside(checkCell(IrradianceCache::GI_IC_PATHTRACING_CORNERS, L"Use path tracing in corners", SettingId::GI_IC_PATHTRACING_CORNERS)),
        checkCell(IrradianceCache::GI_IC_INCREMENTAL_BUILD, L"incremental build", SettingId::GI_IC_INCREMENTAL_BUILD),
        beside(listCell(IrradianceCache::GI_IC_VIZUALIZATION, L"Previz", SettingId::GI_IC_VIZUALIZATION, IRRADIANCE_CACHE_GI_IC_VIZUALIZATION_ITEMS)),
        group(L"Records"),
        spinCell(IrradianceCache::GI_IC_HEMISPHERE_SUBDIV, L"hemispherical subdiv", SettingId::GI_IC_HEMISPHERE_SUBDIV),
        spinCell(IrradianceCache::GI_IC_RECORD_SPACING_MIN, L"validity (px)", SettingId::GI_IC_RECORD_SPACING_MIN),
        beside(spinCell(IrradianceCache::GI_IC_RECORD_SPACING_MAX, L"-", SettingId::GI_IC_RECORD_SPACING_MAX)),
        listCell(IrradianceCache::GI_IC_SEARCH_STRUCTURE, L"Search struct", SettingId::GI_IC_SEARCH_STRUCTURE, IRRADIANCE_CACHE_GI_IC_SEARCH_STRUCTURE_ITEMS),
        beside(listCell(IrradianceCache::PRESET_LIST, L"Apply preset:")),
    };
}

// The values come from GiSolverKind through settingValue, so the rows follow the enum if its
// numbers change. Being constexpr, the whole table is built at compile time and is ready before
// the first layout is made.
constexpr ListItem MAIN_GI_PRIMARY_SOLVER_ITEMS[] = {{settingValue(GiSolverKind::None), L"None"}, {settingValue(GiSolverKind::PathTracing), L"Path Tracing"}, {settingValue(GiSolverKind::PhotonMap), L"Photon Mapping"}, {settingValue(GiSolverKind::HdCache), L"HD Cache"}, {settingValue(GiSolverKind::Vpl), L"VPLs"}, {settingValue(GiSolverKind::IrradianceCache), L"Irradiance Caching"}};
// This is not the primary table shortened by a row. Irradiance caching is left out, and HD Cache
// comes before Photon Mapping: the third row is HdCache here but PhotonMap above. Code that
// converts between row and solver has to use the table of the list in question.
constexpr ListItem MAIN_GI_SECONDARY_SOLVER_ITEMS[] = {{settingValue(GiSolverKind::None), L"None"}, {settingValue(GiSolverKind::PathTracing), L"Path Tracing"}, {settingValue(GiSolverKind::HdCache), L"HD Cache"}, {settingValue(GiSolverKind::PhotonMap), L"Photon Mapping"}, {settingValue(GiSolverKind::Vpl), L"VPLs"}};
// The rows are sorted for the reader and need not follow the order of RendererKind. Each row
// carries its own value, so a renderer can be moved up or down without touching saved settings.
constexpr ListItem MAIN_RENDERER_ITEMS[] = {{settingValue(RendererKind::Progressive), L"Progressive"}, {settingValue(RendererKind::Vcm), L"Bidir/VCM"}, {settingValue(RendererKind::Bucket), L"Bucket"}, {settingValue(RendererKind::LightTracer), L"Light Tracer"}, {settingValue(RendererKind::Ppm), L"PPM"}, {settingValue(RendererKind::PathTracing), L"Simple Path Tracing"}, {settingValue(RendererKind::Vpl), L"VPL"}};
// Both setting families meet on this page: sampling, solver and displacement values use SettingId,
// while hidden lights, solid alpha, the material override and the editor previews use
// PluginSettingId. When a control is added, the id has to be taken from the family that declares
// the setting.
std::vector<RolloutCell> mainControls() {
    // Each displacement radio button is followed by its own number field with the label removed,
    // as the button's caption already says the same. The two sizes are separate settings: the
    // first is in pixels, and just the second is marked as world units. Exchanging the fields
    // would give a value in the wrong unit.
    return {
        group(L"Basic configuration"),
        listCell(Main::RENDERER, L"Render engine:", SettingId::RENDERER, MAIN_RENDERER_ITEMS, L"Which render engine will be used. Currently, only the bucket and progressive engines are considered production ready, support all of the features, and perform optimally.\r\n\r\n- Progressive is the most efficient one and is therefore set as default.\r\n- Bidir/VCM is an experimental engine at this point, being a bit slower in general, but also being able to resolve complex light situations such as caustics faster than Progressive engine and in an ubiased manner."),
        beside(buttonCell(Main::SHOW_VFB, L"Show VFB", L"Display the last rendered framebuffer. There has to be at least one previous render done in the current 3dsmax session for the button to work.")),
        group(L"Sampling balance"),
        spinCell(Main::PATHTRACING_SAMPLES, L"GI/AA balance:", SettingId::PATHTRACING_SAMPLES, L"The amount of GI samples per each AntiAliasing sample. Lower values will increase sampling of AntiAliasing and therefore improve quality of fine geometry edges, Depth of Field, and Motion Blur. Higher values will increase sampling of Global Illumination, resulting in cleaner indirect lighting, glossy reflections, refractions and translucency. Setting this value under 2 or above 64 is not recommended."),
        spinCell(Main::LIGHTS_AREA_SAMPLES_MULT, L"Light samples multiplier:", SettingId::LIGHTS_AREA_SAMPLES_MULT, L"The amount of direct lights samples per each GI sample. Increase this value in scenes where there is visible noise in the direct lighting. Default value of 2.0 works well in most cases."),
        group(L"Speed/Accuracy balance"),
        spinCell(Main::MAX_PT_SAMPLE_INTENSITY, L"Max sample intensity:", SettingId::MAX_PT_SAMPLE_INTENSITY, L"The ratio between rendering performance and bias. Lowering it will result in clamping of the intensity of reflection and refraction caustics and therefore significantly reducing noise, at the expense of physical accuracy. Increasing this value will reduce amount of clamping but also increases amount of noise. Default value of 20 works well in most scenes. Setting this value to 0 enables special unbiased mode where no clamping will occur. This mode will however often introduce fireflies that may never converge when using Progressive or Bucket render engine."),
        spinCell(Main::RAYCASTER_MAX_DEPTH, L"Max ray depth:", SettingId::RAYCASTER_MAX_DEPTH, L"The maximum possible number of light bounces. Lowering this value does not improve performance significantly, nor does increasing this value improve accuracy significantly, therefore keeping the default value is advised."),
        group(L"Global illumination"),
        listCell(Main::GI_PRIMARY_SOLVER, L"Primary solver:", SettingId::GI_PRIMARY_SOLVER, MAIN_GI_PRIMARY_SOLVER_ITEMS, L"Which Global Illumination solver will be used for primary (first) light bounce.\r\n\r\n- None disables GI, leaving only direct lighting.\r\n- Path Tracing is an accurate brute force solution"),
        listCell(Main::GI_SECONDARY_SOLVER, L"Secondary solver:", SettingId::GI_SECONDARY_SOLVER, MAIN_GI_SECONDARY_SOLVER_ITEMS, L"Which Global Illumination solver will be used for secondary (second, third, ...) light bounces.\r\n\r\n- None disables secondary GI, leaving only one bounce of GI.\r\n- Path tracing is an accurate brute force solution that is less efficient in scenarios with lots of indirect bouncing (e.g. interior scenes), or generally scenes with complicated paths between lights and the rendered surfaces. Therefore it is suggested to use this solver mostly in exterior situations.\r\n- HD Cache is a fast, interpolated, slightly less accurate solution, that works best in scenes with lot of light bouncing. Therefore it works best in interior scenes. HDcache may be inefficient in scenes with complicated geometry and non-complex lighting, such as grass fields, exterior nature, ... Beware that the current implementation of HDcache is prone to animation flickering in some scenarios."),
        unlabelled(editCell(Main::GI_FILE_EDIT, L"Secondary GI filename", L"The output path where to save/load the cached secondary GI solution on hard drive.")),
        beside(buttonCell(Main::GI_FILE_BUTTON, L"[...]")),
        checkCell(Main::GI_SAVE_SECONDARY, L"Save sec. GI", SettingId::GI_SAVE_SECONDARY, L"When checked, secondary GI solution will be saved to the specified file on the hard drive."),
        beside(checkCell(Main::GI_LOAD_SECONDARY, L"Load sec. GI", SettingId::GI_LOAD_SECONDARY, L"When checked, secondary GI solution will be loaded from the specified file on the hard drive.")),
        group(L"Render overrides"),
        checkCell(Main::LIGHTS_RENDER_HIDDEN, L"Render hidden lights", PluginSettingId::LIGHTS_RENDER_HIDDEN, L"When checked, even hidden lights in the scene will be rendered."),
        beside(checkCell(Main::ALPHA_ALWAYS_SOLID, L"All objects have solid alpha", PluginSettingId::ALPHA_ALWAYS_SOLID, L"When enabled, this option forces alpha channel of all materials to be completely solid (white), regardless of the material properties. When disabled, some material features, such as refraction, will cause show as gray in the Alpha channel.")),
        checkCell(Main::MTL_OVERRIDE_ENABLED, L"Mtl. override:", PluginSettingId::MTL_OVERRIDE_ENABLED, L"When checked, all scene materials will be overriden with a single specified material."),
        beside(unlabelled(mapCell(Main::OVERRIDE_MTL, L"Mtl. override material", PluginSettingId::OVERRIDE_MTL, L"Put the material to be used as override here."))),
        beside(buttonCell(Main::EXCLUDE_LIST, L"Exclude/Include...", L"Exclude/Include list of scene objects for the material override function.")),
        beside(buttonCell(Main::ADD_SELECTED, L"+", L"Add selected objects to the Exclude/Include list")),
        group(L"Material editor"),
        checkCell(Main::CUSTOM_MAT_ED, L"Custom previews", PluginSettingId::CUSTOM_MAT_ED, L"When checked, previews in the material editor will use Nuvela's own material editor preview scene. When unchecked, the native 3ds Max's one will be used."),
        beside(spinCell(Main::MAT_EDITOR_QUALITY, L"Preview quality:", PluginSettingId::MAT_EDITOR_QUALITY, L"Quality (amount of noise) of the material editor previews.")),
        group(L"Displacement"),
        radioCell(Main::SCREEN_SIZE, L"Screen size (px):", L"When selected, displacement tessellation will be performed adaptively in the screen space. This is usually a lot more efficient. Quality value sets the number of pixels each tesselated triangle spans in the image. Lower values will improve displacement quality at expense of memory usage and preprocessing time."),
        beside(unlabelled(spinCell(Main::DISPLACE_MAX_PROJECT_SIZE, L"Screen size (px):", SettingId::DISPLACE_MAX_PROJECT_SIZE))),
        radioCell(Main::WORLD_SIZE, L"World size (units):", L"When selected, displacement tessellation will be performed absolutely in the world space. This method is usually inefficient except for special cases (to prevent popping artifacts in animations). Quality value sets the size of each tesselated triangles in the world units. Lower values will improve displacement quality, at the expense of memory usage and render preprocessing time. Beware that setting this value too low and using this method on large objects may consume all the available memory and result in a crash."),
        beside(inWorldUnits(unlabelled(spinCell(Main::DISPLACE_MAX_WORLD_SIZE, L"World size (units):", SettingId::DISPLACE_MAX_WORLD_SIZE)))),
        spinCell(Main::DISPLACE_MAX_SUBDIV, L"Max subdiv per poly:", SettingId::DISPLACE_MAX_SUBDIV, L"The maximum amount of displacement subdivisions performed on a single polygon, You can use this to limit unnecessarily dense displacement subdivision in some areas and therefore save some time and memory."),
    };
}

// The setting for emitted photons is also shown on the VCM page. Both cells bind the same id and
// both use a factor of 1000, which has to stay equal, or one stored count would appear as two
// different numbers.
std::vector<RolloutCell> photonMapControls() {
    // The lookup count is left unscaled although it stands beside a field in thousands: 300
    // emitted means 300000 photons, but a lookup count of 300 means 300.
    return {
        scaled(spinCell(PhotonMap::GI_PHOTONS_EMITTED, L"Emitted photons (k)", SettingId::GI_PHOTONS_EMITTED), 1000.f),
        beside(spinCell(PhotonMap::GI_PHOTONS_LOOKUP_COUNT, L"lookup count", SettingId::GI_PHOTONS_LOOKUP_COUNT)),
        checkCell(PhotonMap::GI_PHOTONS_STORE_DIRECT, L"Store direct lighting", SettingId::GI_PHOTONS_STORE_DIRECT),
        beside(spinCell(PhotonMap::GI_PHOTONS_DEPTH, L"Max depth", SettingId::GI_PHOTONS_DEPTH)),
    };
}

// The switch for photographic exposure is a PluginSettingId, while the exposure value, white
// balance, contrast and channel factors are SettingId. According to its tooltip the EV field
// counts while the switch is off, yet the table lists both and does not make one depend on the
// other.
std::vector<RolloutCell> postprocessControls() {
    // The channel heading is a text of its own, so the three fields are shown as "R", "G" and "B".
    // Red starts the row and the others join it through beside. Its control name is the long
    // "Color channels output: R", which is why shownAs is needed to shorten it.
    return {
        group(L"Color mapping"),
        checkCell(Postprocess::CAMERA_EXPOSURE, L"Use photographic exposure", PluginSettingId::CAMERA_EXPOSURE, L"When enabled, photographic exposure parameters in Global camera settings/NuvelaCameraMod will be used to control exposure. When disabled, Exposure (EV) is used instead, which is useful to change the exposure without changing motion blur and depth of field."),
        spinCell(Postprocess::COLOR_MAPPING_EXPONENT, L"Exposure (EV):", SettingId::COLOR_MAPPING_EXPONENT, L"Used only when photohraphic exposure is turned off. Positive values increase exposure, negative values decrease it. Can be interactively changed during/after rendering."),
        beside(spinCell(Postprocess::COLOR_MAPPING_WHITE_MULTIPLIER, L"Highlight compression:", SettingId::COLOR_MAPPING_WHITE_MULTIPLIER, L"Compresses the highlights. 1.0 keeps the output linear, which is needed when composing render elements.")),
        spinCell(Postprocess::COLOR_MAPPING_SCENE_TEMPERATURE, L"White balance [K]:", SettingId::COLOR_MAPPING_SCENE_TEMPERATURE, L"Sets the white balance point using Kelvin temperature scale. Often used in photography."),
        beside(spinCell(Postprocess::COLOR_MAPPING_CONTRAST, L"Contrast:", SettingId::COLOR_MAPPING_CONTRAST)),
        text(L"Color channels output:"),
        shownAs(L"R", spinCell(Postprocess::COLOR_MAPPING_R_BALANCE, L"Color channels output: R", SettingId::COLOR_MAPPING_R_BALANCE, L"Multiplies value of R, G or B channels. Can be used to tweak color balance of the output image.")),
        beside(shownAs(L"G", spinCell(Postprocess::COLOR_MAPPING_G_BALANCE, L"G", SettingId::COLOR_MAPPING_G_BALANCE, L"Multiplies value of R, G or B channels. Can be used to tweak color balance of the output image."))),
        beside(shownAs(L"B", spinCell(Postprocess::COLOR_MAPPING_B_BALANCE, L"B", SettingId::COLOR_MAPPING_B_BALANCE, L"Multiplies value of R, G or B channels. Can be used to tweak color balance of the output image."))),
    };
}

// The adaptive threshold is bound to the same setting as the "Adaptive threshold:" field on the
// development page. There are two controls with separate ids but one value, so a change to the
// setting's meaning affects both pages.
std::vector<RolloutCell> bucketControls() {
    // The sampler list is dimmed and has neither setting nor rows. It still takes up its place in
    // the template order, so taking it out would change the number of controls in this dialog.
    return {
        checkCell(Bucket::VFB_SHOW_BUCKET_ORDER, L"Show bucket order", SettingId::VFB_SHOW_BUCKET_ORDER, L"Currently not working"),
        beside(spinCell(Bucket::BUCKETS_INITIAL_SAMPLES, L"Initial samples", SettingId::BUCKETS_INITIAL_SAMPLES, L"How many samples per pixel are rendered in the initial pass, before the adaptive rendering starts")),
        spinCell(Bucket::BUCKETS_ADAPTIVE_STEPS, L"Passes:", SettingId::BUCKETS_ADAPTIVE_STEPS, L"How many adaptive passes will be rendered"),
        beside(spinCell(Bucket::BUCKETS_ADAPTIVE_THRESHOLD, L"adaptive thresh.", SettingId::BUCKETS_ADAPTIVE_THRESHOLD, L"Sensitivity of the adaptivity. Lower values render longer and give cleaner images")),
        dimmed(listCell(Bucket::AA_SAMPLER, L"AA sampler")),
    };
}

// The three overrides for direct view, reflections and refractions follow one pattern: the switch,
// then a colour, a map and the "Use ... map" check box. The colour starts a new row, as it is not
// wrapped in beside. A change to one block normally has to be repeated in the other two.
std::vector<RolloutCell> environmentControls() {
    // Colours and maps are shown without labels because the radio button or check box before them
    // explains them, but each keeps a distinct name in its template. The group is closed before
    // the global volume material, which is no environment override and would otherwise end up in
    // that box.
    return {
        group(L"Scene environment"),
        radioCell(Environment::USE_MAX, L"Use 3ds max settings (Environment tab)", L"When selected, Nuvela will use the color/map set up in the 3ds Max's Environment and Effects window as the environment."),
        radioCell(Environment::USE_OWN, L"Use Nuvela:", L"When selected, Nuvela will use it's own environment color/map slot next to this radio button."),
        beside(unlabelled(swatchCell(Environment::COLOR_BACKGROUND, L"Environment color", PluginSettingId::COLOR_BACKGROUND))),
        beside(unlabelled(mapCell(Environment::BG_TEXMAP, L"Environment map", PluginSettingId::BG_TEXMAP))),
        beside(checkCell(Environment::USE_MAIN_BG_TEXMAP, L"Use main map", PluginSettingId::USE_MAIN_BG_TEXMAP)),
        group(L"Environment overrides"),
        checkCell(Environment::BG_OVER_USE_DIRECT, L"Direct visibility override:", PluginSettingId::BG_OVER_USE_DIRECT, L"When checked, the color/map next to this checkbox will be used as an override for environment map visible directly from camera."),
        unlabelled(swatchCell(Environment::BG_OVER_DIRECT, L"Directly visible enviro override", PluginSettingId::BG_OVER_DIRECT)),
        beside(unlabelled(mapCell(Environment::BG_OVERRIDE_DIRECT_TEXMAP, L"Direct override map", PluginSettingId::BG_OVERRIDE_DIRECT_TEXMAP))),
        beside(checkCell(Environment::USE_DIRECT_BG_TEXMAP, L"Use direct map", PluginSettingId::USE_DIRECT_BG_TEXMAP)),
        checkCell(Environment::BG_OVER_USE_REFLECT, L"Reflections override:", PluginSettingId::BG_OVER_USE_REFLECT, L"When checked, the color/map next to this checkbox will be used as an override for environment map visible in reflections."),
        unlabelled(swatchCell(Environment::BG_OVER_REFLECT, L"Reflect enviro override", PluginSettingId::BG_OVER_REFLECT)),
        beside(unlabelled(mapCell(Environment::BG_OVERRIDE_REFLECT_TEXMAP, L"Reflection override map", PluginSettingId::BG_OVERRIDE_REFLECT_TEXMAP))),
        beside(checkCell(Environment::USE_REFLECT_BG_TEXMAP, L"Use reflection map", PluginSettingId::USE_REFLECT_BG_TEXMAP)),
        checkCell(Environment::BG_OVER_USE_REFRACT, L"Refractions override:", PluginSettingId::BG_OVER_USE_REFRACT, L"When checked, the color/map next to this checkbox  will be used as an override for environment map visible in refractions."),
        unlabelled(swatchCell(Environment::BG_OVER_REFRACT, L"Refract enviro override", PluginSettingId::BG_OVER_REFRACT)),
        beside(unlabelled(mapCell(Environment::BG_OVERRIDE_REFRACT_TEXMAP, L"Refraction override map", PluginSettingId::BG_OVERRIDE_REFRACT_TEXMAP))),
        beside(checkCell(Environment::USE_REFRACT_BG_TEXMAP, L"Use refraction map", PluginSettingId::USE_REFRACT_BG_TEXMAP)),
        endGroup(),
        checkCell(Environment::USE_GLOBAL_MEDIUM, L"Global volume material:", PluginSettingId::USE_GLOBAL_MEDIUM, L"When checked, material placed next to this checkbox will be used as the global volume medium for the scene instead of air. Useful for simulating fog/aerial perspective."),
        beside(unlabelled(mapCell(Environment::GLOBAL_MEDIUM, L"Global medium", PluginSettingId::GLOBAL_MEDIUM))),
    };
}

// Radius and alpha are bound to the same settings as the fields with these captions on the VCM
// page, so both pages edit one pair of values.
std::vector<RolloutCell> ppmControls() {
    // Photons are entered in thousands and samples are not: 5 in the first field means 5000
    // photons, 5 in the second means 5 samples. The initial radius is in pixels, so it carries no
    // world unit mark.
    return {
        scaled(spinCell(Ppm::PPM_PHOTONS_PER_ITER, L"Photons/iteration [k]:", SettingId::PPM_PHOTONS_PER_ITER), 1000.f),
        spinCell(Ppm::PPM_SAMPLES_PER_ITER, L"PT samples/iteration:", SettingId::PPM_SAMPLES_PER_ITER),
        spinCell(Ppm::PPM_ALPHA, L"Alpha (radius reduction):", SettingId::PPM_ALPHA),
        spinCell(Ppm::PPM_INITIAL_RADIUS, L"Initial lookup radius [px]:", SettingId::PPM_INITIAL_RADIUS),
    };
}

// Texts and modes are paired through settingValue, which keeps the abbreviation in brackets next
// to the mode it names. The tooltip of the list refers to [BDPT] and [VCM] by these texts, so a
// renamed row needs a new tooltip too.
constexpr ListItem VCM_VCM_MODE_ITEMS[] = {{settingValue(VcmMode::PtMis), L"[PT+MIS] Path tracing + Next event est."}, {settingValue(VcmMode::LightTracing), L"[LT] Light tracing"}, {settingValue(VcmMode::Ppm), L"[PPM] Progressive Photon mapping"}, {settingValue(VcmMode::Bdpm), L"[BDPM] Bidirectional PPM"}, {settingValue(VcmMode::Bdpt), L"[BDPT] Bidirectional Path tracing"}, {settingValue(VcmMode::Vcm), L"[VCM] Vertex connection and merging"}};
// Three of the fields repeat settings from other pages: the photon count from photon mapping, the
// radius and alpha from PPM. They get control ids of their own under Vcm, since each dialog needs
// its own controls, but the setting ids are shared.
std::vector<RolloutCell> vcmControls() {
    // The photon count stands before the group, so it is not presented as belonging to the photon
    // mapping modes alone. The radius and alpha come after it, inside the box.
    return {
        checkCell(Vcm::BIDIR_DO_MIS, L"Use MIS", SettingId::BIDIR_DO_MIS, L"Enables Multiple Importance Sampling in this engine. Have to be turned on to get any usable results."),
        beside(listCell(Vcm::VCM_MODE, L"Mode:", SettingId::VCM_MODE, VCM_VCM_MODE_ITEMS, L"Which algorithm to use in this engine. Only 2 practical choices are [BDPT] and [VCM].")),
        scaled(spinCell(Vcm::GI_PHOTONS_EMITTED, L"Paths (photons) per iteration (k):", SettingId::GI_PHOTONS_EMITTED, L"How many photons are traced in each iteration. More photons help the VCM mode and cost memory"), 1000.f),
        group(L"Modes with photon mapping:"),
        spinCell(Vcm::PPM_INITIAL_RADIUS, L"Initial lookup radius [px]:", SettingId::PPM_INITIAL_RADIUS, L"Initial photon lookup radius. Larger radii give splotches (bias) and remove fireflies (variance)"),
        spinCell(Vcm::PPM_ALPHA, L"Alpha (radius reduction):", SettingId::PPM_ALPHA, L"How fast the lookup radii shrink in later iterations"),
    };
}

// Here the values happen to equal the row positions, 0 to 2. The filter table below shows that
// this cannot be relied on.
constexpr ListItem VFB_VFB_TYPE_ITEMS[] = {{0, L"None"}, {1, L"Native 3dsmax VFB"}, {2, L"Nuvela VFB"}};
// Tent is listed before Gaussian although its value is the higher one: the third row stands for 3
// and the fourth for 2. Saving the row number would turn Tent into Gaussian and the other way
// round.
constexpr ListItem VFB_IMAGE_FILTER_ITEMS[] = {{0, L"None"}, {1, L"Box"}, {3, L"Tent"}, {2, L"Gaussian"}};
// File names and the stamp text are edit cells and bind no setting, whereas the switches,
// intervals and counts next to them do. Someone looking for the autosave path will therefore not
// find its setting id in this table.
std::vector<RolloutCell> vfbControls() {
    // Both counters are shown as "# kept:" because each stands beside its own file name. Their
    // control names differ, "# kept:" and "# kept (end):", so they can still be told apart by
    // name. The filter list likewise shows "Type:" within its group but is named "Image filter
    // type:".
    return {
        group(L"VFB Settings"),
        listCell(Vfb::VFB_TYPE, L"Type:", SettingId::VFB_TYPE, VFB_VFB_TYPE_ITEMS, L"Sets the Frame buffer type used for rendering.\r\n\r\n- Nuvela VFB: Nuvela's own customized framebuffer with extra "
                                                                                             L"functionality (recommended)\r\n- Native 3dsmax VFB: Use the default \"scanline\" VFB\r\n- None: Do not display any "
                                                                                             L"VFB (the image still gets saved if configured to)"),
        spinCell(Vfb::BUFFER_UPDATE_INTERVAL, L"Update interval [ms]:", SettingId::BUFFER_UPDATE_INTERVAL, L"Refresh interval of the frame buffer window in milliseconds."),
        group(L"Image filter"),
        shownAs(L"Type:", listCell(Vfb::IMAGE_FILTER, L"Image filter type:", SettingId::IMAGE_FILTER, VFB_IMAGE_FILTER_ITEMS, L"Filters reduce noise and moire by slight blurring. \"None\" disables filtering, \"Tent\" is the default.")),
        beside(spinCell(Vfb::IMAGEFILTER_WIDTH, L"Width [px]", SettingId::IMAGEFILTER_WIDTH, L"Filter radius in pixels. 1.5 works in most cases.")),
        spinCell(Vfb::IMAGEFILTER_BLURRING, L"Blurring", SettingId::IMAGEFILTER_BLURRING, L"Alters the blurring curve of the gaussian filter for finer control. Other filters do not use it."),
        beside(spinCell(Vfb::FB_INTERNAL_RESOLUTION_MULT, L"Internal res.:", SettingId::FB_INTERNAL_RESOLUTION_MULT, L"Internal resolution factor that removes aliasing of very bright edges. 2 by default.")),
        group(L"Output autosave"),
        checkCell(Vfb::VFB_AUTOSAVE_ENABLE, L"Enable autosave", PluginSettingId::VFB_AUTOSAVE_ENABLE, L"When checked, automatic saving of rendering output is enabled. Useful for tests and comparisons."),
        beside(spinCell(Vfb::VFB_AUTOSAVE_INTERVAL, L"Autosave interval (s):", PluginSettingId::VFB_AUTOSAVE_INTERVAL, L"The interval in which the render output is autosaved during rendering. The value is in seconds.")),
        text(L"Filename:"),
        editCell(Vfb::AUTOSAVE_FILE, L"During render:", L"The output path for autosaving of render output to the hard drive during rendering."),
        beside(shownAs(L"# kept:", spinCell(Vfb::VFB_AUTOSAVE_COUNT, L"# kept:", PluginSettingId::VFB_AUTOSAVE_COUNT, L"How many recent saved files are stored on the hardrive before they start to get overriden by more recent ones."))),
        editCell(Vfb::FINISHED_FILE, L"On render end:", L"The output path for autosaving of render output to the hard drive when rendering ends."),
        beside(shownAs(L"# kept:", spinCell(Vfb::VFB_AUTOSAVE_FINISHED_COUNT, L"# kept (end):", PluginSettingId::VFB_AUTOSAVE_FINISHED_COUNT, L"How many recent saved files are stored on the hardrive before they start to get overriden by more recent ones."))),
        group(L"Render stamp"),
        checkCell(Vfb::RENDERSTAMP_USE, L"Render stamp", SettingId::RENDERSTAMP_USE, L"When enabled, a text with render informations will be added to the bottom right corner of the rendered output."),
        unlabelled(editCell(Vfb::STAMP, L"Stamp text", L"What should be displayed in render stamp. Click the \"?\" button to see the list of all available variables.")),
        beside(buttonCell(Vfb::STAMP_RESET, L"R", L"Resets the content of the render stamp text field to its defaults.")),
        beside(buttonCell(Vfb::STAMP_HELP, L"?")),
    };
}

// The setting bound with these rows is a PluginSettingId, in contrast to the other lists on the
// development page, which use SettingId.
constexpr ListItem DEVEL_TEXTURES_FILTER_ITEMS[] = {{0, L"None"}, {1, L"All but opacity"}, {2, L"All"}};
// The rows are grouped by kind of sampler and not by number. The values run 0, 1, 7, 5, 2, 3, 4,
// 6, each used once, so the third row stands for 7. The next sampler can take 8 and be listed
// wherever it fits.
constexpr ListItem DEVEL_RANDOM_SAMPLER_ITEMS[] = {{0, L"Shared PRNG"}, {1, L"Per-pixel Shirley"}, {7, L"Per-pixel M+C"}, {5, L"Per-pixel TEA"}, {2, L"5D Deterministic + PRNG"}, {3, L"5D High-D + PRNG"}, {4, L"One-sample High-D"}, {6, L"Optimal 1S High-D"}};
constexpr ListItem DEVEL_EMBREE_TRIANGLES_ITEMS[] = {{0, L"Fast"}, {1, L"Precise"}, {2, L"Low-memory"}};
constexpr ListItem DEVEL_GI_PATHTRACING_DIRECT_MODE_ITEMS[] = {{0, L"Lights only"}, {1, L"BSDF only"}, {2, L"MIS - both (best)"}};
// The Embree entries are separate values for BVH2 and BVH4, each with and without spatial splits.
// The choice of triangle representation is a list of its own, so the two settings can be combined
// freely in the dialog.
constexpr ListItem DEVEL_ACCELERATION_STRUCTURE_ITEMS[] = {{0, L"None (slooow)"}, {1, L"BVH full SAH"}, {2, L"Embree BVH2"}, {3, L"Embree BVH2 spatial"}, {4, L"Embree BVH4"}, {5, L"Embree BVH4 spatial"}};
constexpr ListItem DEVEL_LIGHTS_AREA_METHOD_ITEMS[] = {{0, L"Simple"}, {1, L"Improved"}};
// "Precise" is the first row but has the value 1, and "Fast" below it has 0. A setting of 0
// therefore selects the second row.
constexpr ListItem DEVEL_ENVIRO_SOLVER_ITEMS[] = {{1, L"Precise"}, {0, L"Fast"}, {2, L"Fast&MIScomp"}};
constexpr ListItem DEVEL_COLOR_MAPPING_WORKING_SPACE_ITEMS[] = {{0, L"LMS"}, {1, L"RGB"}};
constexpr ListItem DEVEL_LIGHTS_SOLVER_ITEMS[] = {{0, L"Combined"}, {1, L"Object-based"}, {2, L"Photons-based"}};
// Apart from the GUI lock and the texture filter, which are PluginSettingId, the cells here bind
// SettingId values. None has a tooltip, so the captions carry the whole explanation, including
// special values such as 0 for unlimited threads.
std::vector<RolloutCell> develControls() {
    // The caption of the intersection epsilon says 10^x and the cell has no scale, so the field
    // holds the exponent itself: -3 stands for 0.001. It must not be treated as a length, unlike
    // the environment distance below it, which is marked as world units.
    return {
        group(L"Ray tracing core"),
        listCell(Devel::ACCELERATION_STRUCTURE, L"Acc. structure:", SettingId::ACCELERATION_STRUCTURE, DEVEL_ACCELERATION_STRUCTURE_ITEMS),
        listCell(Devel::EMBREE_TRIANGLES, L"Embree tris:", SettingId::EMBREE_TRIANGLES, DEVEL_EMBREE_TRIANGLES_ITEMS),
        spinCell(Devel::INSTANCE_MIN_SIZE, L"Min. instance saving:", SettingId::INSTANCE_MIN_SIZE),
        shownAs(L"Exit color:", swatchCell(Devel::COLOR_EXIT, L"Exit color", SettingId::COLOR_EXIT)),
        spinCell(Devel::SYSTEM_MAX_NORMAL_DEV, L"Max normal difference:", SettingId::SYSTEM_MAX_NORMAL_DEV),
        spinCell(Devel::SHADOW_BIAS, L"Intersection eps  (10^x):", SettingId::SHADOW_BIAS),
        inWorldUnits(spinCell(Devel::ENVIRO_DISTANCE, L"Enviro distance:", SettingId::ENVIRO_DISTANCE)),
        group(L"Basic configuration"),
        spinCell(Devel::NUM_THREADS, L"# of threads (0 = unlim.):", SettingId::NUM_THREADS),
        checkCell(Devel::LOW_THREAD_PRIORITY, L"Low thread priority", SettingId::LOW_THREAD_PRIORITY),
        beside(checkCell(Devel::DO_AA, L"Do Antialiasing", SettingId::DO_AA)),
        checkCell(Devel::LOCK_GUI, L"Lock 3dsmax during render", PluginSettingId::LOCK_GUI),
        spinCell(Devel::RANDOM_SEED, L"Random seed:", SettingId::RANDOM_SEED),
        listCell(Devel::RANDOM_SAMPLER, L"Random sampler:", SettingId::RANDOM_SAMPLER, DEVEL_RANDOM_SAMPLER_ITEMS),
        listCell(Devel::TEXTURES_FILTER, L"Texmap filtering:", PluginSettingId::TEXTURES_FILTER, DEVEL_TEXTURES_FILTER_ITEMS),
        group(L"Lights"),
        listCell(Devel::LIGHTS_SOLVER, L"Solver:", SettingId::LIGHTS_SOLVER, DEVEL_LIGHTS_SOLVER_ITEMS),
        listCell(Devel::GI_PATHTRACING_DIRECT_MODE, L"Sampling mode:", SettingId::GI_PATHTRACING_DIRECT_MODE, DEVEL_GI_PATHTRACING_DIRECT_MODE_ITEMS),
        listCell(Devel::LIGHTS_AREA_METHOD, L"Triangle sampling:", SettingId::LIGHTS_AREA_METHOD, DEVEL_LIGHTS_AREA_METHOD_ITEMS),
        listCell(Devel::ENVIRO_SOLVER, L"Enviro sampling:", SettingId::ENVIRO_SOLVER, DEVEL_ENVIRO_SOLVER_ITEMS),
        spinCell(Devel::SUBDIV_ENVIRO_THRESHOLD, L"Subdiv threshold:", SettingId::SUBDIV_ENVIRO_THRESHOLD),
        spinCell(Devel::LIGHT_SOLVER_LOCAL_FRAC, L"CombSolver local frac:", SettingId::LIGHT_SOLVER_LOCAL_FRAC),
        spinCell(Devel::LIGHT_SOLVER_GLOBAL_FRAC, L"CombSolver global frac:", SettingId::LIGHT_SOLVER_GLOBAL_FRAC),
        spinCell(Devel::PORTALS_SAMPLE_AMOUNT, L"Portal fraction:", SettingId::PORTALS_SAMPLE_AMOUNT),
        spinCell(Devel::LIGHTS_TEXTURED_RESOLUTION, L"Texture resolution:", SettingId::LIGHTS_TEXTURED_RESOLUTION),
        group(L"Color mapping"),
        listCell(Devel::COLOR_MAPPING_WORKING_SPACE, L"CAT color space:", SettingId::COLOR_MAPPING_WORKING_SPACE, DEVEL_COLOR_MAPPING_WORKING_SPACE_ITEMS),
        spinCell(Devel::COLOR_MAPPING_GAMMA, L"Gamma:", SettingId::COLOR_MAPPING_GAMMA),
        group(L"Progressive renderer adaptivity"),
        spinCell(Devel::PROGRESSIVE_RECALCULATE_EVERY, L"Recalculate every:", SettingId::PROGRESSIVE_RECALCULATE_EVERY),
        spinCell(Devel::PROGRESSIVE_ADAPTIVITY, L"Adaptivity amount:", SettingId::PROGRESSIVE_ADAPTIVITY),
        spinCell(Devel::BUCKETS_ADAPTIVE_THRESHOLD, L"Adaptive threshold:", SettingId::BUCKETS_ADAPTIVE_THRESHOLD),
    };
}

// The emitted count is in thousands and the used count beside it is a plain number, so 10 emitted
// and 100 used mean 10000 and 100. The clamping setting appears again on the page of the VPL
// engine.
std::vector<RolloutCell> vplControls() {
    return {
        scaled(spinCell(Vpl::GI_VPL_EMITTED_COUNT, L"Emitted count [k]", SettingId::GI_VPL_EMITTED_COUNT), 1000.f),
        beside(spinCell(Vpl::GI_VPL_USED_COUNT, L"Used count:", SettingId::GI_VPL_USED_COUNT)),
        spinCell(Vpl::GI_VPL_CLAMPING, L"Max intensity (clamping):", SettingId::GI_VPL_CLAMPING),
    };
}

// The clamping field binds the same setting as the one in vplControls, through a control id of its
// own. The limit therefore applies to the solver page and the engine page alike, and cannot be set
// differently for each.
std::vector<RolloutCell> progressiveVplControls() {
    return {
        spinCell(ProgressiveVpl::GI_VPL_PROGRESSIVE_BATCH, L"VPLs per batch:", SettingId::GI_VPL_PROGRESSIVE_BATCH),
        spinCell(ProgressiveVpl::GI_VPL_CLAMPING, L"Max intensity (clamping):", SettingId::GI_VPL_CLAMPING),
    };
}

// The machine list and the address field bind no setting, so the table says nothing about where
// the nodes are kept. The list hides its label because the heading above it already reads "Slave
// machines:"; the add and remove buttons follow the address on the same row.
std::vector<RolloutCell> drControls() {
    return {
        checkCell(Dr::DR_ENABLE, L"Enable", PluginSettingId::DR_ENABLE),
        beside(checkCell(Dr::DR_AUTO_DISCOVERY, L"Search LAN during render", PluginSettingId::DR_AUTO_DISCOVERY, L"When checked, Nuvela searches the network for machines running the render node program during the render and adds them, so that nodes started late or restarted join or rejoin the render.")),
        spinCell(Dr::DR_SYNCH_INTERVAL, L"Synchronization interval [s]:", PluginSettingId::DR_SYNCH_INTERVAL, L"The interval in which the nodes send rendered data to the master. Lower values are faster and cost network traffic."),
        spinCell(Dr::DR_MAX_DUMP_PIXELS, L"Max pixels to transfer at once:", SettingId::DR_MAX_DUMP_PIXELS, L"The size of packets into which data from slave machines will be split. Lower values decrease network traffic and memory usage."),
        buttonCell(Dr::SEARCH, L"Search LAN", L"Search the network and list all machines available for distributed rendering."),
        text(L"Slave machines:"),
        unlabelled(listBoxCell(Dr::NODE_LIST, L"Slave machines:")),
        unlabelled(editCell(Dr::ADDRESS, L"Address")),
        beside(buttonCell(Dr::ADD, L"+")),
        beside(buttonCell(Dr::REMOVE, L"-")),
    };
}

// The time limit is split over three fields, none of which binds a setting, as no single field
// holds the whole limit. A limit of 1:30:00 is 1, 30 and 0 in the three fields, together 5400
// seconds. The pass limit is a single number and binds its setting directly.
std::vector<RolloutCell> progressiveControls() {
    // Each field gets its unit from withUnit as a third control after edit box and spinner. The
    // label "Time limit:" is given to the hours alone, and minutes and seconds drop theirs, since
    // their names "m" and "s" would otherwise be shown both before and after the field.
    return {
        withUnit(shownAs(L"Time limit:", spinCell(Progressive::HOURS, L"Time limit: h", 0, L"The time limit after which the rendering will stop. The format is HOURS:MINUTES:SECONDS")), L"h"),
        beside(withUnit(unlabelled(spinCell(Progressive::MINUTES, L"m", 0, L"The time limit after which the rendering will stop. The format is HOURS:MINUTES:SECONDS")), L"m")),
        beside(withUnit(unlabelled(spinCell(Progressive::SECONDS, L"s", 0, L"The time limit after which the rendering will stop. The format is HOURS:MINUTES:SECONDS")), L"s")),
        withUnit(shownAs(L"Pass limit:", spinCell(Progressive::PROGRESSIVE_MAX_PASSES, L"Pass limit: passes", SettingId::PROGRESSIVE_MAX_PASSES, L"The number of passes after which the rendering will stop")), L"passes"),
    };
}

// A page with one button and no setting. It is still returned as a vector so that it can be passed
// to rollout like the others.
std::vector<RolloutCell> interactiveControls() {
    return {
        buttonCell(Interactive::RE_RENDER, L"Re-render"),
    };
}

// These buttons start actions and bind no settings. The three for suspending and resuming share a
// box, which endGroup closes, so that exporting, rendering elements and resetting stand apart from
// them.
std::vector<RolloutCell> actionsControls() {
    return {
        group(L"Suspend/Resume rendering"),
        buttonCell(Actions::DUMP_VFB, L"Dump VFB...", L"Saves the current render output to the hard drive with additional data, so that the rendering can be later resumed."),
        beside(buttonCell(Actions::RESUME_FROM_DUMP, L"Resume from dump...", L"Resumes rendering from a file previously saved with the \"Dump VFB\" function.")),
        beside(buttonCell(Actions::RESUME_LAST, L"Resume last", L"Resumes the last rendering in this session.")),
        endGroup(),
        buttonCell(Actions::EXPORT_SCENE, L"Export scene"),
        beside(buttonCell(Actions::RENDER_ELEMENTS, L"Render only elements", L"Renders only render elements which are not dependent on the beauty pass. This process is almost instant.")),
        buttonCell(Actions::RENDER_ELEMENTS_NO_AA, L"Render only elements (without AA)", L"Renders only render elements which are not dependent on the beauty pass without antialiasing. Useful for example to output Z depth pass without antialiasing for certain postprocessing Depth of Field solutions. This process is instant."),
        buttonCell(Actions::RESET_SETTINGS, L"Reset settings", L"Resets all render settings to their default values."),
    };
}

// A row of the rollouts' controls, in dialog units.
constexpr int ROLLOUT_ROW = 12;

// Joins a page's dialog data with its cells. Key, dialog id, category, width and height are all
// int, so the compiler does not notice if two of them are exchanged; new entries should be checked
// against the order of the parameters.
RolloutLayout rollout(int key, int dialogId, int category, const wchar_t* caption, int width, int height, std::vector<RolloutCell> cells) {
    // The values are filled in by position, so this line has to be changed along with the fields
    // of RolloutLayout or RolloutTable. The cells are moved in to avoid copying the whole table,
    // and each page gets the same row height, ROLLOUT_ROW.
    return {key, dialogId, category, caption, RolloutTable {width, height, std::move(cells), ROLLOUT_ROW}};
}

// The single list of all pages, which both lookups below read. A new page needs its builder
// function and an entry here; a builder without an entry is not reachable from outside. The four
// pages with "Primary GI" in their caption share category 6000.
const std::vector<RolloutLayout>& rollouts() {
    // The local static is built on the first call and kept until the program ends, and the
    // language makes this first call safe with several threads. Since the vector is const, its
    // elements never move, which is what allows pointers and spans to it to be handed out.
    static const std::vector<RolloutLayout> all = {
        rollout(RolloutKey::ABOUT, 2724, 2000, L"About Nuvela Renderer", 275, 18, aboutControls()),
        rollout(RolloutKey::CAMERA, 2732, 2001, L"Global camera settings", 275, 169, cameraControls()),
        rollout(RolloutKey::HD_CACHE, 2740, 6000, L"Primary GI: HD cache", 275, 68, hdCacheControls()),
        rollout(RolloutKey::IRRADIANCE_CACHE, 2742, 6000, L"Primary GI: Irradiance Caching", 275, 126, irradianceCacheControls()),
        rollout(RolloutKey::MAIN, 2746, 2000, L"Main settings", 275, 246, mainControls()),
        rollout(RolloutKey::PHOTON_MAP, 2748, 6000, L"Primary GI: PhotonMapping", 275, 35, photonMapControls()),
        rollout(RolloutKey::POSTPROCESS, 2750, 2001, L"Exposure and color mapping", 275, 61, postprocessControls()),
        rollout(RolloutKey::BUCKET, 2730, 2001, L"Engine: Bucket", 275, 50, bucketControls()),
        rollout(RolloutKey::ENVIRONMENT, 2728, 2000, L"Environment", 275, 115, environmentControls()),
        rollout(RolloutKey::PPM, 2752, 2001, L"Engine: Progressive Photon Mapping", 275, 33, ppmControls()),
        rollout(RolloutKey::VCM, 2758, 2001, L"[EXPERIMENTAL] Engine: Bidir PT / VCM", 275, 61, vcmControls()),
        rollout(RolloutKey::VFB, 2738, 2001, L"VFB Settings", 275, 172, vfbControls()),
        rollout(RolloutKey::DEVEL, 2734, 2000, L"Development/experimental stuff", 275, 389, develControls()),
        rollout(RolloutKey::VPL, 2760, 6000, L"Primary GI: VPLs", 275, 30, vplControls()),
        rollout(RolloutKey::PROGRESSIVE_VPL, 2756, 2001, L"Engine: VPLs", 275, 15, progressiveVplControls()),
        rollout(RolloutKey::DR, 2736, 2001, L"Distributed rendering", 275, 119, drControls()),
        rollout(RolloutKey::PROGRESSIVE, 2754, 2001, L"Progressive rendering", 275, 30, progressiveControls()),
        rollout(RolloutKey::INTERACTIVE, 2744, 2001, L"Interactive rendering (ActiveShade)", 275, 18, interactiveControls()),
        rollout(RolloutKey::ACTIONS, 2726, 2001, L"Actions", 275, 60, actionsControls()),
    };
    // Returned by reference: a copy would make the addresses given out by rolloutLayout point into
    // a temporary.
    return all;
}

} // namespace

// Finds a page by its RolloutKey, not by its dialog id. The pointer refers into the shared table,
// so the caller must not delete it and can keep it for as long as the program runs its normal
// course.
const RolloutLayout* rolloutLayout(int key) {
    // The loop variable has to be a reference, because its address is returned; with a copy the
    // pointer would dangle. A linear search is enough for 19 entries.
    for (const RolloutLayout& r : rollouts()) {
        // The first match wins. If two entries had the same key, the later one would never be
        // found here, though it would still appear in rolloutLayouts, so keys have to be unique.
        if (r.key == key) {
            return &r;
        }
    }
    // An unknown key is answered with a null pointer, so callers have to test the result before
    // using it.
    return nullptr;
}

// Gives read access to all pages in the order of the table, for callers that walk through them
// instead of looking for one key.
std::span<const RolloutLayout> rolloutLayouts() {
    // The vector converts to a span, that is, a pointer and a length, without copying a layout.
    // The view stays valid after the return because the vector behind it is static.
    return rollouts();
}

} // namespace Nuvela
