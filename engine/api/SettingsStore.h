#pragma once
#include <vector>

#include "api/Export.h"
#include "api/Settings.h"
#include "base/CriticalSectionGuard.h"

namespace Nuvela {

// A settings store of its own for tests and tools: one value per registered property,
// starting from the descriptors' defaults. set() checks the value's type against the
// property's descriptor and int and float values against its limits; an id that no
// registered descriptor has throws Exception. Calls may come from any thread. Exported whole
// for its type information, which a build with the vptr check reads in the programs' code.
class NUVELA_API SettingsStore : public Abstract::Settings {
public:
    // Takes the defaults of every descriptor registered now.
    NUVELA_API SettingsStore();
    NUVELA_LOCAL SettingsStore(const SettingsStore& other);
    NUVELA_LOCAL SettingsStore& operator=(const SettingsStore& other);
    NUVELA_API ~SettingsStore() override;

    NUVELA_API PropertyValue get(int id) const override;
    NUVELA_API void set(int id, const PropertyValue& value) override;

    // Back to the defaults of the descriptors registered now.
    NUVELA_LOCAL void resetToDefaults();

private:
    struct Entry {
        int id;
        PropertyValue value;
    };

    // The value stored for id, or null.
    NUVELA_LOCAL const Entry* find(int id) const;

    mutable CriticalSection lock_;
    std::vector<Entry> entries_; // sorted by id
};

} // namespace Nuvela
