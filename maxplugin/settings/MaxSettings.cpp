/*
 * Keeps the settings of the renderer plug-in and answers each access by first asking whether the
 * parameter block has the id. Ids the block has are read and written there at an animation time;
 * other values live in a map backed by the property's default, and other texture maps in slots
 * that hold host references. Plain get and set are the time-0 forms of getAtTime and setAtTime, so
 * clamping on read and validation on write happen in one place each. Methods call one another with
 * their guards held, which relies on both locks being re-entrant.
 */
#include "settings/MaxSettings.h"

#include <algorithm>

#include "Interface.h"
#include "MaxWin.h"
#include "Mtl.h"
#include "ParamBlock2.h"
#include "Reporting.h"
#include "SceneLock.h"
#include "base/Exception.h"
#include "settings/EngineKinds.h"
#include "settings/PropertyDescriptor.h"
#include "settings/SettingIds.h"
#include "io/ConfParser.h"
#include "settings/PluginSettings.h"

namespace Nuvela {

namespace {

using namespace SettingId;
using namespace PluginSettingId;

// The scene lock comes before the store's own: a thread that reads the scene under the scene
// lock may read settings, and a settings write may edit the renderer's block.
struct ReadGuard {
    // Members are initialised in declaration order, whatever the initialiser list says, so scene
    // is locked before store and released after it. Swapping the two declarations would reverse
    // the lock order.
    explicit ReadGuard(CriticalSection* own) : store(own) {}
    host::SceneRead scene;
    CriticalSectionGuard store;
};
// Has the same member order as ReadGuard for the same reason. Methods that hold this guard call
// methods that take a ReadGuard, so a scene read must be possible inside a scene edit on one
// thread.
struct EditGuard {
    explicit EditGuard(CriticalSection* own) : store(own) {}
    host::SceneEdit scene;
    CriticalSectionGuard store;
};

// One folder serves the whole process, shared by all stores. The function-local static is built on
// first use, so the order in which source files are initialised does not matter. No lock is taken
// here.
String& dataFolderText() {
    static String folder;
    return folder;
}

String typeWord(int type) {
    const char* word = PropertyValue::typeName(type);
    if (!word) throw makeStopException("api/AbstractSettings", 52);
    return String(word);
}

Exception notFound(int id) { return Exception(String("Property not found: ") + Str::fromInt(id), Exception::CODE_STOP); }

const PropertyDescriptor& descriptorOf(int id) {
    const PropertyDescriptor* d = PropertyDescriptor::get(id);
    if (!d) throw notFound(id);
    return *d;
}

// Returns quietly when the value fits and throws otherwise. The type is compared first because the
// range checks read the value and both limits through the getter for d.type.
void validate(const PropertyDescriptor& d, const PropertyValue& value) {
    if (value.getType() != d.type) {
        throw Exception(String("Property ") + d.name + " is " + typeWord(value.getType()) + ", not " + typeWord(d.type),
                        Exception::CODE_STOP, ErrorKind::Refusal);
    }
    // Filled by a number that fails its range, then used by the throw after the switch. With
    // limits 1 and 10, a value of 12 gives "'12'; required: Between 1 and 10"; both limits
    // themselves are accepted.
    String text, low, high;
    switch (d.type) {
    case PropertyValue::TYPE_INT: {
        const int v = value.getInt();
        if (v >= d.minimum.getInt() && v <= d.maximum.getInt()) return;
        text = Str::fromInt(v);
        low = Str::fromInt(d.minimum.getInt());
        high = Str::fromInt(d.maximum.getInt());
        break;
    }
    case PropertyValue::TYPE_FLOAT: {
        const float v = value.getFloat();
        // Written as a test for being inside the range, so a NaN, which fails both comparisons, is
        // refused as well.
        if (v >= d.minimum.getFloat() && v <= d.maximum.getFloat()) return;
        text = Str::fromFloat(v);
        low = Str::fromFloat(d.minimum.getFloat());
        high = Str::fromFloat(d.maximum.getFloat());
        break;
    }
    case PropertyValue::TYPE_BOOL:
    case PropertyValue::TYPE_VEC3:
    case PropertyValue::TYPE_STRING: return;
    default: throw makeStopException("settings\\MaxSettings", 101);
    }
    throw Exception(String("Illegal value of property ") + d.name + ": '" + text + "'; required: Between " + low + " and " + high,
                    Exception::CODE_STOP, ErrorKind::Refusal);
}

} // namespace

void reportConfError(const String& text) {
    const std::wstring message = L"Error in .conf file. Correct/delete it and restart 3ds MAX:\n" + text.toWide();
    report({Severity::Error, {}, message, {}, L"Stop! Exceptiontime!", MB_OK});
}

// The maps of the slots outside the block, each held through a reference of its own.
class MaxSettings::MapSlots : public ReferenceMaker {
public:
    int NumRefs() override { return static_cast<int>(refs_.size()); }
    RefTargetHandle GetReference(int i) override { return refs_[static_cast<size_t>(i)]; }
    // Stores the pointer and nothing more. The host calls this from ReplaceReference, which does
    // the dependency bookkeeping, so changes have to go through set() below.
    void SetReference(int i, RefTargetHandle t) override { refs_[static_cast<size_t>(i)] = t; }

    Texmap* get(int id) const {
        for (size_t i = 0; i < ids_.size(); ++i) {
            if (ids_[i] == id) return static_cast<Texmap*>(refs_[i]);
        }
        return nullptr;
    }
    // Finds the slot for id or appends one. An emptied slot stays in place, so a slot's index,
    // which is also its reference number, does not shift. Clearing an id that has no slot adds
    // nothing.
    void set(int id, Texmap* map) {
        size_t i = 0;
        while (i < ids_.size() && ids_[i] != id) ++i;
        if (i == ids_.size()) {
            if (!map) return;
            ids_.push_back(id);
            // Both vectors must have grown before ReplaceReference runs, since it calls back into
            // GetReference and SetReference with this index.
            refs_.push_back(nullptr);
        }
        ReplaceReference(static_cast<int>(i), map);
    }
    std::vector<std::pair<int, Texmap*>> all() const {
        std::vector<std::pair<int, Texmap*>> out;
        for (size_t i = 0; i < ids_.size(); ++i) out.emplace_back(ids_[i], static_cast<Texmap*>(refs_[i]));
        return out;
    }

private:
    // Parallel to refs_: ids_[i] names the setting whose map is refs_[i].
    std::vector<int> ids_;
    std::vector<ReferenceTarget*> refs_;
};

MaxSettings::MaxSettings() : maps_(std::make_unique<MapSlots>()) {}

// Defined here, where MapSlots is a complete type, because unique_ptr needs that to delete it; the
// header only declares the class.
MaxSettings::~MaxSettings() = default;

// Only the pointer changes. Values already in values_ are not moved into the block, so an id the
// new block has is read from the block from then on.
void MaxSettings::setParamBlock(IParamBlock2* block) {
    EditGuard guard(&lock_);
    block_ = block;
}

IParamBlock2* MaxSettings::getParamBlock() const {
    ReadGuard guard(&lock_);
    return block_;
}

bool MaxSettings::isBlockParameter(int id) const {
    ReadGuard guard(&lock_);
    // IDtoIndex gives -1 for an id the block lacks. Without a block the answer is false for any
    // id, which sends everything to the value map and the map slots.
    return block_ && block_->IDtoIndex(static_cast<ParamID>(id)) != -1;
}

PropertyValue MaxSettings::get(int id) const {
    Interval validity = FOREVER;
    return getAtTime(id, 0, validity, 0);
}

void MaxSettings::set(int id, const PropertyValue& value) { setAtTime(id, value, 0); }

PropertyValue MaxSettings::getAtTime(int id, TimeValue t, Interval& validity, int tabIndex) const {
    ReadGuard guard(&lock_);
    if (!isBlockParameter(id)) {
        // Values outside the block are not animated, so they hold for all time.
        validity = FOREVER;
        const auto it = values_.find(id);
        if (it != values_.end()) return it->second;
        // Not in the defaults file (or the global store has no block): the factory default.
        if (const PropertyDescriptor* d = PropertyDescriptor::get(id)) return d->defaultValue;
        throw notFound(id);
    }
    const PropertyDescriptor& d = descriptorOf(id);
    const auto pid = static_cast<ParamID>(id);
    switch (d.type) {
    case PropertyValue::TYPE_INT: {
        int v = 0;
        block_->GetValue(pid, t, v, validity, tabIndex);
        // Brings a block value into the descriptor's range instead of refusing it: with limits 1
        // and 100, a stored 250 reads as 100 and a stored 0 as 1.
        v = std::min(v, d.maximum.getInt());
        v = std::max(v, d.minimum.getInt());
        return PropertyValue(v);
    }
    case PropertyValue::TYPE_FLOAT: {
        float v = 0.0f;
        block_->GetValue(pid, t, v, validity, tabIndex);
        // The block is asked whether it has the switch before the switch is read. The replacement
        // happens before the clamp, so the zero is still subject to the property's limits.
        if (id == COLOR_MAPPING_EXPONENT && block_->IDtoIndex(CAMERA_EXPOSURE) != -1 && block_->GetInt(CAMERA_EXPOSURE, 0) != 0) {
            v = 0.0f; // the camera's exposure replaces the colour-mapping exponent
        }
        v = std::min(v, d.maximum.getFloat());
        v = std::max(v, d.minimum.getFloat());
        return PropertyValue(v);
    }
    case PropertyValue::TYPE_BOOL: {
        int v = 0;
        block_->GetValue(pid, t, v, validity, tabIndex);
        return PropertyValue(v != 0);
    }
    case PropertyValue::TYPE_VEC3: {
        Color c(0.0f, 0.0f, 0.0f);
        block_->GetValue(pid, t, c, validity, tabIndex);
        return PropertyValue::fromVec3(c.r, c.g, c.b);
    }
    case PropertyValue::TYPE_STRING: {
        const MCHAR* s = nullptr;
        // The interval the block reports for a text is dropped, and the caller is told that the
        // text holds for all time.
        Interval ignored = FOREVER;
        block_->GetValue(pid, t, s, ignored, tabIndex);
        validity = FOREVER;
        return PropertyValue(String(s ? s : L""));
    }
    default: throw makeStopException("settings\\MaxSettings", 70);
    }
}

void MaxSettings::setAtTime(int id, const PropertyValue& value, TimeValue t) {
    EditGuard guard(&lock_);
    // Runs before the destination is chosen, so both destinations get checked values. An id
    // without a descriptor throws here too, even if the block has it.
    validate(descriptorOf(id), value);
    if (!isBlockParameter(id)) {
        values_[id] = value;
        return;
    }
    const auto pid = static_cast<ParamID>(id);
    switch (value.getType()) {
    case PropertyValue::TYPE_INT: block_->SetValue(pid, t, value.getInt()); break;
    case PropertyValue::TYPE_FLOAT: block_->SetValue(pid, t, value.getFloat()); break;
    case PropertyValue::TYPE_BOOL: block_->SetValue(pid, t, value.getBool() ? 1 : 0); break;
    case PropertyValue::TYPE_VEC3: {
        const Rgb& c = value.vector();
        block_->SetValue(pid, t, Color(c.r, c.g, c.b));
        break;
    }
    case PropertyValue::TYPE_STRING: {
        // A list parameter keeps the text in entry 0; an empty list gets that entry first.
        if (is_tab(block_->GetParameterType(pid)) && block_->Count(pid) == 0) block_->SetCount(pid, 1);
        const std::wstring text = value.text().toWide();
        block_->SetValue(pid, t, text.c_str());
        break;
    }
    default: throw makeStopException("settings\\MaxSettings", 123);
    }
}

void MaxSettings::setReference(int id, ReferenceTarget* target) {
    EditGuard guard(&lock_);
    // There is no slot to fall back on for a general reference, so an id outside the block is an
    // error here, while getReference answers null for it.
    if (!isBlockParameter(id)) throw makeStopException("settings\\MaxSettings", 136);
    block_->SetValue(static_cast<ParamID>(id), 0, target);
}

ReferenceTarget* MaxSettings::getReference(int id) const {
    ReadGuard guard(&lock_);
    if (!isBlockParameter(id)) return nullptr;
    return block_->GetReferenceTarget(static_cast<ParamID>(id), 0);
}

void MaxSettings::setTexmap(int id, Texmap* map) {
    EditGuard guard(&lock_);
    if (isBlockParameter(id)) {
        block_->SetValue(static_cast<ParamID>(id), 0, map);
    } else {
        maps_->set(id, map);
    }
}

Texmap* MaxSettings::getTexmap(int id) const {
    ReadGuard guard(&lock_);
    if (isBlockParameter(id)) return block_->GetTexmap(static_cast<ParamID>(id), 0);
    return maps_->get(id);
}

Texmap* MaxSettings::getEnvironment(TimeValue t, Color& colour) const {
    // Held across the whole method so that the switches, the colour and the map come from one
    // state of the scene. The colour is set on both paths, so a caller can use it when the
    // returned map is null.
    host::SceneRead read;
    if (get(USE_MAX_BACKGROUND).getBool()) {
        Interface* ip = GetCOREInterface();
        Interval valid = FOREVER;
        const Point3 bg = ip->GetBackGround(t, valid);
        colour = Color(bg.x, bg.y, bg.z);
        return ip->GetUseEnvironmentMap() ? ip->GetEnvironmentMap() : nullptr;
    }
    Interval valid = FOREVER;
    const Rgb c = getAtTime(COLOR_BACKGROUND, t, valid, 0).getRgb();
    colour = Color(c.r, c.g, c.b);
    return get(USE_MAIN_BG_TEXMAP).getBool() ? getTexmap(BG_TEXMAP) : nullptr;
}

namespace {

// A setting of the material-editor set; numbers are stored as the setting's own type.
struct MatEditorValue {
    int id;
    float number;
};

// Each entry passes through set(), so it must lie within its property's range; one that does not
// throws and leaves the entries after it unapplied.
const MatEditorValue kMatEditorNumbers[] = {
    {MB_USE_GEOMETRY, 0},
    {MB_USE_CAMERA, 0},
    {MB_TM_SEGMENTS, 8},
    {MB_GEOMETRY_SEGMENTS, 8},
    {MB_OFFSET, 0.f},
    {MB_SHUTTER_SPEED, 1.f},
    {VFB_AUTOSAVE_ENABLE, 0},
    {BUFFER_UPDATE_INTERVAL, 9999},
    {VFB_AUTOSAVE_INTERVAL, 9999},
    {INSTANCE_MIN_SIZE, 99999},
    {DISPLACE_USE_PROJECTION_SIZE, 1},
    {DISPLACE_MAX_PROJECT_SIZE, 10.f},
    {DISPLACE_MAX_SUBDIV, 10},
    {ALPHA_ALWAYS_SOLID, 0},
    {DR_SYNCH_INTERVAL, 60},
    {DR_ENABLE, 0},
    {DOF_USE, 0},
    {DOF_FILM_WIDTH, 35.f},
    {DOF_FSTOP, 1.f},
    {DOF_FOCAL_DISTANCE, 100},
    {BOKEH_TYPE, 0},
    {DOF_BOKEH_BLADES, 3},
    {DOF_BOKEH_ROTATION, 0.f},
    {DOF_BOKEH_RESOLUTION, 100},
    {CAMERA_EXPOSURE, 0},
    {ISO, 400},
    {CAMERA_OVERRIDE, 0},
    {LOCK_GUI, 1},
    {RENDERER, settingValue(RendererKind::Progressive)},
    {GI_PRIMARY_SOLVER, settingValue(GiSolverKind::PathTracing)},
    {GI_SECONDARY_SOLVER, settingValue(GiSolverKind::PathTracing)},
    {GI_PATHTRACING_DIRECT_MODE, 1},
    {PROGRESSIVE_MAX_PASSES, 1},
    {RAYCASTER_MAX_DEPTH, 6},
    {LIGHTS_ENV_RESOLUTION, 100},
    {MAX_PT_SAMPLE_INTENSITY, 3.f},
    {LIGHTS_AREA_SAMPLES_MULT, 2.f},
    {COLOR_MAPPING_WHITE_MULTIPLIER, 2.f},
    {COLOR_MAPPING_GAMMA, 2.2f},
    {PATHTRACING_SAMPLES, 32},
    {IMAGE_FILTER, 3},
    {IMAGEFILTER_WIDTH, 1.5f},
};

// Converts to the type the descriptor demands, because validate() does not accept a float for an
// int or bool property: 8 becomes the int 8, and 1 for a bool becomes true. An id without a
// descriptor stays a float and is then rejected by set() as not found.
PropertyValue asSettingType(int id, float number) {
    const PropertyDescriptor* d = PropertyDescriptor::get(id);
    const int type = d ? d->type : PropertyValue::TYPE_FLOAT;
    if (type == PropertyValue::TYPE_INT) return PropertyValue(static_cast<int>(number));
    if (type == PropertyValue::TYPE_BOOL) return PropertyValue(number != 0.f);
    return PropertyValue(number);
}

} // namespace

void MaxSettings::setupMatEditorSettings(const MaxSettings& production) {
    // Held over the whole sequence, so another thread using the guards sees either the old
    // settings or the full preview set.
    EditGuard guard(&lock_);
    set(MAT_EDITOR_QUALITY, production.get(MAT_EDITOR_QUALITY));
    set(CUSTOM_MAT_ED, production.get(CUSTOM_MAT_ED));
    for (const MatEditorValue& v : kMatEditorNumbers) {
        set(v.id, asSettingType(v.id, v.number));
    }
    set(VFB_AUTOSAVE_FILENAME, PropertyValue(String("")));
    set(VFB_AUTOSAVE_FINISHED_FILENAME, PropertyValue(String("")));
    setTexmap(BOKEH_SHAPE_TEXMAP, nullptr);
    set(COLOR_EXIT, PropertyValue(Rgb::BLACK));
    set(COLOR_BACKGROUND, PropertyValue(Rgb(0.25f, 0.25f, 0.25f)));
}

void MaxSettings::copyValuesFrom(const MaxSettings& other) {
    if (&other == this) return;
    host::SceneEdit edit;
    // Copied under the other store's lock, which is released before this store's is taken. The two
    // are thus not held together here, and two stores copying from each other cannot deadlock on
    // them. The scene lock covers the gap, while the maps are bare pointers without a reference
    // from this store.
    std::map<int, PropertyValue> values;
    std::vector<std::pair<int, Texmap*>> maps;
    {
        CriticalSectionGuard guard(&other.lock_);
        values = other.values_;
        maps = other.maps_->all();
    }
    CriticalSectionGuard guard(&lock_);
    values_ = std::move(values);
    // Slots other lacks are emptied; the maps other holds are taken before any is let go.
    for (const auto& [id, map] : maps) maps_->set(id, map);
    for (const auto& [id, map] : maps_->all()) {
        // If other has slot 5 and this store has 5 and 9, slot 5 takes other's map above and slot
        // 9 is set to null here.
        if (std::none_of(maps.begin(), maps.end(), [id = id](const auto& m) { return m.first == id; })) maps_->set(id, nullptr);
    }
}

void MaxSettings::resetToDefaults() {
    EditGuard guard(&lock_);
    // The block goes first, so values from the defaults file land on top of its own defaults.
    if (block_) block_->ResetAll();
    loadUserDefaults();
}

void MaxSettings::loadUserDefaults() {
    host::SceneEdit edit;
    try {
        // An Exception from parsing ends in the message box below, so the caller gets no sign of
        // the failure.
        ConfParser().parseFile(defaultsFilePath(dataFolder()), this, ConfParser::WRITE_DEFAULT_IF_MISSING, nullptr);
    } catch (const Exception& e) {
        reportConfError(String(describe(e)));
    }
}

String MaxSettings::defaultsFilePath(const String& folder) {
    // Joined without a separator, so folder must end with '/': "/data/" and a hash of 123 give
    // "/data/Config-123.conf". A different hash selects a different file.
    return folder + "Config-" + Str::fromUnsigned(PropertyDescriptor::descriptorsHash()) + ".conf";
}

void MaxSettings::setDataFolder(const String& folder) { dataFolderText() = folder; }

String MaxSettings::inDataFolder(const String& name, const String& dataFolder) {
    std::wstring path = name.toWide();
    if (path.empty()) return name;
    const bool drive = path.size() >= 2 && path[1] == L':' &&
                       ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z'));
    // Only a leading '/' counts as absolute. A name that starts with a backslash goes on and is
    // placed in the data folder.
    if (!drive && path[0] == L'/') return name;
    if (drive) path.erase(0, 2);
    std::replace(path.begin(), path.end(), L'\\', L'/');
    // With the folder "/data/", "C:\gi\a.ngd" has become "/gi/a.ngd" by now and ends as
    // "/data/gi/a.ngd". A name of only a drive or slashes becomes empty here, and the result is
    // the folder itself.
    path.erase(0, path.find_first_not_of(L'/'));
    return dataFolder + String(path);
}

void MaxSettings::mapFileSettings(const String& dataFolder) {
    // The GI files, vfb.autosave.filename (178) and vfb.autosave.finished.filename (182).
    for (int id : {SettingId::GI_PRIMARY_FILE, SettingId::GI_SECONDARY_FILE, 178, 182}) {
        if (!PropertyDescriptor::get(id)) continue;
        const String name = get(id).getString();
        // A relative GI file name stays relative: the core looks for it beside the scene first.
        if (id == SettingId::GI_PRIMARY_FILE || id == SettingId::GI_SECONDARY_FILE) {
            const std::wstring w = name.toWide();
            if (!w.empty() && w[0] != L'/' && w[0] != L'\\' && !(w.size() >= 2 && w[1] == L':')) continue;
        }
        const String mapped = inDataFolder(name, dataFolder);
        // Writes only when the name changed, so an untouched default is not copied into the block
        // or the value map.
        if (mapped.toWide() != name.toWide()) set(id, PropertyValue(mapped));
    }
}
String MaxSettings::dataFolder() { return dataFolderText(); }

} // namespace Nuvela
