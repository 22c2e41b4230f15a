#include "settings/MaxSettings.h"

#include <algorithm>

#include "Interface.h"
#include "MaxWin.h"
#include "Mtl.h"
#include "ParamBlock2.h"
#include "misc/Exception.h"
#include "misc/PropertyDescriptor.h"
#include "misc/SettingIds.h"
#include "misc/io/ConfParser.h"

namespace Nuvela {

namespace {

constexpr int COLOR_MAPPING_EXPONENT = 340;
constexpr int CAMERA_EXPOSURE = 1039;
constexpr int USE_MAX_BACKGROUND = 1017;
constexpr int USE_MAIN_BG_TEXMAP = 1013;
constexpr int COLOR_BACKGROUND = 192;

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

void validate(const PropertyDescriptor& d, const PropertyValue& value) {
    if (value.getType() != d.type) {
        throw Exception(String("Property ") + d.name + " is " + typeWord(value.getType()) + ", not " + typeWord(d.type),
                        Exception::CODE_STOP);
    }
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
                    Exception::CODE_STOP);
}

} // namespace

void reportConfError(const String& text) {
    const std::wstring message = L"Error in .conf file. Correct/delete it and restart 3ds MAX:\n" + text.toWide();
    Interface* ip = GetCOREInterface();
    MessageBox(ip ? ip->GetMAXHWnd() : nullptr, message.c_str(), L"Stop! Exceptiontime!", MB_OK);
}

MaxSettings::~MaxSettings() = default;

void MaxSettings::setParamBlock(IParamBlock2* block) {
    CriticalSectionGuard guard(&lock_);
    block_ = block;
}

IParamBlock2* MaxSettings::getParamBlock() const {
    CriticalSectionGuard guard(&lock_);
    return block_;
}

bool MaxSettings::isBlockParameter(int id) const {
    CriticalSectionGuard guard(&lock_);
    return block_ && block_->IDtoIndex(static_cast<ParamID>(id)) != -1;
}

PropertyValue MaxSettings::get(int id) const {
    Interval validity = FOREVER;
    return getAtTime(id, 0, validity, 0);
}

void MaxSettings::set(int id, const PropertyValue& value) { setAtTime(id, value, 0); }

PropertyValue MaxSettings::getAtTime(int id, TimeValue t, Interval& validity, int tabIndex) const {
    CriticalSectionGuard guard(&lock_);
    if (!isBlockParameter(id)) {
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
        v = std::min(v, d.maximum.getInt());
        v = std::max(v, d.minimum.getInt());
        return PropertyValue(v);
    }
    case PropertyValue::TYPE_FLOAT: {
        float v = 0.0f;
        block_->GetValue(pid, t, v, validity, tabIndex);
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
        Interval ignored = FOREVER;
        block_->GetValue(pid, t, s, ignored, tabIndex);
        validity = FOREVER;
        return PropertyValue(String(s ? s : L""));
    }
    default: throw makeStopException("settings\\MaxSettings", 70);
    }
}

void MaxSettings::setAtTime(int id, const PropertyValue& value, TimeValue t) {
    CriticalSectionGuard guard(&lock_);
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
    CriticalSectionGuard guard(&lock_);
    if (!isBlockParameter(id)) throw makeStopException("settings\\MaxSettings", 136);
    block_->SetValue(static_cast<ParamID>(id), 0, target);
}

ReferenceTarget* MaxSettings::getReference(int id) const {
    CriticalSectionGuard guard(&lock_);
    if (!isBlockParameter(id)) return nullptr;
    return block_->GetReferenceTarget(static_cast<ParamID>(id), 0);
}

void MaxSettings::setTexmap(int id, Texmap* map) {
    CriticalSectionGuard guard(&lock_);
    if (isBlockParameter(id)) {
        block_->SetValue(static_cast<ParamID>(id), 0, map);
    } else {
        maps_[id] = map;
    }
}

Texmap* MaxSettings::getTexmap(int id) const {
    CriticalSectionGuard guard(&lock_);
    if (isBlockParameter(id)) return block_->GetTexmap(static_cast<ParamID>(id), 0);
    const auto it = maps_.find(id);
    return it == maps_.end() ? nullptr : it->second;
}

Texmap* MaxSettings::getEnvironment(TimeValue t, Color& colour) const {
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

const MatEditorValue kMatEditorNumbers[] = {
    {1048, 0},    {1047, 0},   {632, 8},    {636, 8},    {634, 0.f},  {1040, 1.f}, {186, 0},    {118, 9999}, {179, 9999},
    {14, 99999},  {161, 1},    {162, 10.f}, {164, 10},   {173, 0},    {1034, 60},  {1030, 0},   {1024, 0},   {1022, 35.f},
    {1018, 1.f},  {1009, 100}, {1046, 0},   {1020, 3},   {1021, 0.f}, {1023, 100}, {1039, 0},   {1038, 400}, {1037, 0},
    {1042, 1},    {120, 2},    {102, 1},    {103, 1},    {170, 1},    {144, 1},    {117, 6},    {114, 100},  {148, 3.f},
    {108, 2.f},   {332, 2.f},  {330, 2.2f}, {109, 32},   {139, 3},    {142, 1.5f},
};

PropertyValue asSettingType(int id, float number) {
    const PropertyDescriptor* d = PropertyDescriptor::get(id);
    const int type = d ? d->type : PropertyValue::TYPE_FLOAT;
    if (type == PropertyValue::TYPE_INT) return PropertyValue(static_cast<int>(number));
    if (type == PropertyValue::TYPE_BOOL) return PropertyValue(number != 0.f);
    return PropertyValue(number);
}

} // namespace

void MaxSettings::setupMatEditorSettings(const MaxSettings& production) {
    CriticalSectionGuard guard(&lock_);
    set(1027, production.get(1027));
    set(160, production.get(160));
    for (const MatEditorValue& v : kMatEditorNumbers) {
        set(v.id, asSettingType(v.id, v.number));
    }
    set(178, PropertyValue(String("")));
    set(182, PropertyValue(String("")));
    setTexmap(BOKEH_SHAPE_TEXMAP, nullptr);
    set(193, PropertyValue(Rgb::BLACK));
    set(192, PropertyValue(Rgb(0.25f, 0.25f, 0.25f)));
}

void MaxSettings::copyValuesFrom(const MaxSettings& other) {
    if (&other == this) return;
    std::map<int, PropertyValue> values;
    std::map<int, Texmap*> maps;
    {
        CriticalSectionGuard guard(&other.lock_);
        values = other.values_;
        maps = other.maps_;
    }
    CriticalSectionGuard guard(&lock_);
    values_ = std::move(values);
    maps_ = std::move(maps);
}

void MaxSettings::resetToDefaults() {
    CriticalSectionGuard guard(&lock_);
    if (block_) block_->ResetAll();
    loadUserDefaults();
}

void MaxSettings::loadUserDefaults() {
    try {
        ConfParser().parseFile(defaultsFilePath(dataFolder()), this, ConfParser::WRITE_DEFAULT_IF_MISSING, nullptr);
    } catch (const Exception& e) {
        reportConfError(e.getMessage());
    }
}

String MaxSettings::defaultsFilePath(const String& folder) {
    return folder + "Config-" + Str::fromUnsigned(PropertyDescriptor::descriptorsHash()) + ".conf";
}

void MaxSettings::setDataFolder(const String& folder) { dataFolderText() = folder; }

String MaxSettings::inDataFolder(const String& name, const String& dataFolder) {
    std::wstring path = name.toWide();
    if (path.empty()) return name;
    const bool drive = path.size() >= 2 && path[1] == L':' &&
                       ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z'));
    if (!drive && path[0] == L'/') return name;
    if (drive) path.erase(0, 2);
    std::replace(path.begin(), path.end(), L'\\', L'/');
    path.erase(0, path.find_first_not_of(L'/'));
    return dataFolder + String(path);
}

void MaxSettings::mapFileSettings(const String& dataFolder) {
    // The GI files, vfb.autosave.filename (178) and vfb.autosave.finished.filename (182).
    for (int id : {SettingId::GI_PRIMARY_FILE, SettingId::GI_SECONDARY_FILE, 178, 182}) {
        if (!PropertyDescriptor::get(id)) continue;
        const String name = get(id).getString();
        const String mapped = inDataFolder(name, dataFolder);
        if (mapped.toWide() != name.toWide()) set(id, PropertyValue(mapped));
    }
}
String MaxSettings::dataFolder() { return dataFolderText(); }

} // namespace Nuvela
