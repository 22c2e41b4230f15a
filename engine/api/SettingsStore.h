#pragma once
#include <vector>

#include "api/Settings.h"
#include "base/CriticalSectionGuard.h"

namespace Nuvela {

// A settings store of its own for tests and tools: one value per registered property,
// starting from the descriptors' defaults. set() checks the value's type against the
// property's descriptor and int and float values against its limits; an id that no
// registered descriptor has throws Exception. Calls may come from any thread.
class NUVELA_API SettingsStore : public Abstract::Settings {
public:
    // Takes the defaults of every descriptor registered now.
    SettingsStore();
    SettingsStore(const SettingsStore& other);
    SettingsStore& operator=(const SettingsStore& other);
    ~SettingsStore() override;

    PropertyValue get(int id) const override;
    void set(int id, const PropertyValue& value) override;

    // Back to the defaults of the descriptors registered now.
    void resetToDefaults();

private:
    struct Entry {
        int id;
        PropertyValue value;
    };

    // The value stored for id, or null.
    const Entry* find(int id) const;

    mutable CriticalSection lock_;
    std::vector<Entry> entries_; // sorted by id
};

} // namespace Nuvela
