#pragma once
#include <cstdint>

#include "api/Export.h"
#include "settings/PropertyValue.h"

namespace Nuvela {

// One configuration property: type, id, dotted key, default and limits. Int and float
// properties have both limits; the other types have none (TYPE_NONE).
//
// The registry of descriptors is process-wide and unlocked. One rule: it is written only by
// registerBuiltins (which starts it afresh), registerPluginSettings and addDescriptor, all on
// one thread before any render starts; afterwards it is only read. A new registerBuiltins
// replaces whatever an earlier one (a previous test, say) left, so nothing needs clearing by
// hand between uses.
class NUVELA_API PropertyDescriptor : public Object {
public:
    PropertyDescriptor(int type, int id, const char* name, const PropertyValue& defaultValue,
                       const PropertyValue& minimum = PropertyValue(),
                       const PropertyValue& maximum = PropertyValue());

    std::int32_t type;          // PropertyValue::TYPE_INT ... TYPE_STRING
    std::int32_t id;            // key of the setting in Abstract::Settings
    const char* name;           // dotted key, static text (not owned)
    PropertyValue defaultValue;
    PropertyValue minimum;      // TYPE_NONE when absent
    PropertyValue maximum;      // TYPE_NONE when absent
    // Set for the descriptors the library registers itself; cleared by addDescriptor.
    mutable bool isBuiltIn;

    // First registered descriptor with this id, in registration order; null when none.
    static const PropertyDescriptor* get(int id);
    // First registered descriptor whose key equals name exactly (case-sensitive); null when none.
    static const PropertyDescriptor* get(const String& name);
    // Descriptor at this registry position; null outside [0, count).
    static const PropertyDescriptor* getNth(int index);
    static int descriptorsCount();
    // Hash of the built-in key set (24 bits), computed at registration.
    static unsigned int descriptorsHash();
    // Appends a descriptor (owned by the caller, which keeps it alive until clearRegistry) and
    // clears its isBuiltIn flag. Duplicate ids or keys are not checked; the hash is unchanged.
    static void addDescriptor(const PropertyDescriptor* descriptor);

    // Registers the built-in descriptors in table order, puts the release defaults in place
    // unless the library runs in developer mode, and computes the hash. Any earlier registry
    // content is dropped first.
    NUVELA_LOCAL static void registerBuiltins();
    // Same with the mode given explicitly.
    NUVELA_LOCAL static void registerBuiltins(bool developerMode);
    // Empties the registry and frees its array; the descriptors themselves stay.
    NUVELA_LOCAL static void clearRegistry();

    // The key-set hash over these keys (order does not matter).
    NUVELA_LOCAL static unsigned int computeHash(const char* const* keys, int count);
};

} // namespace Nuvela
