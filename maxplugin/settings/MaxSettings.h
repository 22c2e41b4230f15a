#pragma once
// The renderer plug-in's settings store: parameters of the renderer's NuvelaPb block are read
// from and written to that block; every other property lives in a value map of the store.
#include <map>
#include <memory>

#include "MaxTypes.h"
#include "api/Settings.h"
#include "base/CriticalSectionGuard.h"
#include "settings/PluginSettingsTable.h"

class IParamBlock2;
class ReferenceTarget;
class Texmap;

namespace Nuvela {

// Message box "Error in .conf file. Correct/delete it and restart 3ds MAX:\n" + text, caption
// "Stop! Exceptiontime!", owned by the host's main window.
void reportConfError(const String& text);

class MaxSettings : public Abstract::Settings {
public:
    // Ids of the host objects kept by the block or, without one, by the map slots.
#define NUVELA_MAX_SETTINGS_HOST_OBJECT(NAME, ID) static constexpr int NAME = ID;
    NUVELA_PLUGIN_HOST_OBJECTS(NUVELA_MAX_SETTINGS_HOST_OBJECT)
#undef NUVELA_MAX_SETTINGS_HOST_OBJECT

    MaxSettings();
    ~MaxSettings() override;
    MaxSettings(const MaxSettings&) = delete;
    MaxSettings& operator=(const MaxSettings&) = delete;

    // At time 0, entry 0.
    PropertyValue get(int id) const override;
    void set(int id, const PropertyValue& value) override;
    // Checks type and range against the property's descriptor (nothing is written when either
    // fails), then writes to the block at t (entry 0 of lists) or into the value map.
    virtual void setAtTime(int id, const PropertyValue& value, TimeValue t);
    // Block parameters at t (entry tabIndex of lists; validity narrowed by the block); other
    // ids from the value map, else the property's default. An id without a descriptor throws
    // "Property not found: <id>".
    PropertyValue getAtTime(int id, TimeValue t, Interval& validity, int tabIndex) const;

    // The renderer's block (null for the global store). Not owned.
    void setParamBlock(IParamBlock2* block);
    IParamBlock2* getParamBlock() const;
    bool isBlockParameter(int id) const;

    void setReference(int id, ReferenceTarget* target);
    ReferenceTarget* getReference(int id) const;
    // Without a block the store's own slots hold the map through a reference, as the block
    // would: a map deleted elsewhere leaves its slot empty.
    void setTexmap(int id, Texmap* map);
    Texmap* getTexmap(int id) const;

    // The background for scene translation: colour and map (null when none) at t.
    Texmap* getEnvironment(TimeValue t, Color& colour) const;

    // The settings of a material-editor render: quality and the custom-preview switch from the
    // production renderer's settings, a fixed quick set for everything else.
    void setupMatEditorSettings(const MaxSettings& production);
    // The values and maps that live outside the block, as other holds them (both stores then
    // refer to the same maps).
    void copyValuesFrom(const MaxSettings& other);

    // Block back to its defaults, then the user defaults file.
    void resetToDefaults();
    // Parses the user defaults file into this store (created by the core when missing); an
    // error is shown with reportConfError and the lines before it stay applied.
    void loadUserDefaults();

    // The recursive lock around every operation; callers may hold it across several.
    CriticalSection& lock() const { return lock_; }

    // "<dataFolder>Config-<descriptorsHash>.conf".
    static String defaultsFilePath(const String& dataFolder);
    // The plug-in data folder (ends with '/'), set once at start-up.
    static void setDataFolder(const String& folder);
    static String dataFolder();
    // Where a file setting's name points on this system: a name with a drive letter ("C:/gi.ngd",
    // as the defaults are) or a relative name is taken inside the data folder (its path after
    // the drive); an absolute name stays; an empty name stays empty.
    static String inDataFolder(const String& name, const String& dataFolder);
    // Moves every file setting (GI files, autosave names) into the data folder as inDataFolder;
    // a relative GI file name is left for the core, which looks for it beside the scene first.
    void mapFileSettings(const String& dataFolder);

private:
    mutable CriticalSection lock_;
    IParamBlock2* block_ = nullptr;
    std::map<int, PropertyValue> values_;
    class MapSlots;
    std::unique_ptr<MapSlots> maps_;
};

} // namespace Nuvela
