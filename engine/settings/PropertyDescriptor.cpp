#include "settings/PropertyDescriptor.h"

#include "settings/BuiltinDescriptors.h"
#include "base/Stack.h"
#include "base/WinApi.h"
#include "win/CodePage.h"

namespace Nuvela {

namespace {

// Registered descriptors in registration order, and the key-set hash.
Stack<const PropertyDescriptor*> registry;
unsigned int keyHash = 0;

// Default values the release defaults replace, captured before the first replacement.
PropertyValue developerDefaults[BuiltinDescriptors::RELEASE_DEFAULT_COUNT];
bool developerDefaultsSaved = false;

PropertyDescriptor* findBuiltin(int id) {
    for (int i = 0; i < BuiltinDescriptors::COUNT; ++i) {
        if (BuiltinDescriptors::at(i).id == id) return &BuiltinDescriptors::at(i);
    }
    return nullptr;
}

// Compares a narrow key, read as UTF-8, with wide text over the whole length.
bool keyEquals(const char* key, const String& name) {
    const int n = name.size();
    int i = 0;
    for (; key[i]; ++i) {
        const unsigned char c = static_cast<unsigned char>(key[i]);
        if (c >= 0x80) {
            std::wstring wide = Win::multiByteToWide(key, std::char_traits<char>::length(key));
            if (static_cast<int>(wide.size()) != n) return false;
            for (int k = 0; k < n; ++k) {
                if (wide[static_cast<std::size_t>(k)] != name[k]) return false;
            }
            return true;
        }
        // ASCII bytes are their own code points.
        if (i >= n || name[i] != static_cast<wchar_t>(c)) {
            // A later byte may still be non-ASCII, which changes the length of the wide form;
            // but a mismatch among leading ASCII characters is final either way.
            return false;
        }
    }
    return i == n;
}

} // namespace

PropertyDescriptor::PropertyDescriptor(int type_, int id_, const char* name_, const PropertyValue& defaultValue_,
                                       const PropertyValue& minimum_, const PropertyValue& maximum_)
    : type(type_), id(id_), name(name_), defaultValue(defaultValue_), minimum(minimum_), maximum(maximum_),
      isBuiltIn(false) {}

const PropertyDescriptor* PropertyDescriptor::get(int wanted) {
    const PropertyDescriptor* const* entries = registry.data();
    const int count = registry.size();
    for (int i = 0; i < count; ++i) {
        if (entries[i]->id == wanted) return entries[i];
    }
    return nullptr;
}

const PropertyDescriptor* PropertyDescriptor::get(const String& wanted) {
    for (const PropertyDescriptor* d : registry) {
        if (d->name && keyEquals(d->name, wanted)) return d;
    }
    return nullptr;
}

const PropertyDescriptor* PropertyDescriptor::getNth(int index) {
    if (index < 0 || index >= registry.size()) return nullptr;
    return registry[index];
}

int PropertyDescriptor::descriptorsCount() { return registry.size(); }

unsigned int PropertyDescriptor::descriptorsHash() { return keyHash; }

void PropertyDescriptor::addDescriptor(const PropertyDescriptor* descriptor) {
    if (!descriptor) return; // every lookup dereferences the entries
    registry.push(descriptor);
    descriptor->isBuiltIn = false;
}

unsigned int PropertyDescriptor::computeHash(const char* const* keys, int count) {
    std::uint64_t acc = 0x3435eab950d5a5ull;
    for (int i = 0; i < count; ++i) {
        std::uint64_t h = 0xc373755068606c25ull;
        for (const char* p = keys[i]; *p; ++p) {
            const std::int64_t b = static_cast<signed char>(*p); // sign-extended
            h = (h ^ static_cast<std::uint64_t>(b)) * 0x100000001b3ull;
        }
        acc ^= h;
    }
    return static_cast<unsigned int>((acc ^ (acc >> 16) ^ (acc >> 32) ^ (acc >> 48)) & 0xffffffu);
}

void PropertyDescriptor::registerBuiltins() { registerBuiltins(WinApi::isDevelopmentEnviro()); }

void PropertyDescriptor::registerBuiltins(bool developerMode) {
    // A second registration without a shutdown would list every built-in key twice, and the
    // pairs would cancel out of the hash.
    clearRegistry();
    registry.reserve(BuiltinDescriptors::COUNT);
    for (int i = 0; i < BuiltinDescriptors::COUNT; ++i) {
        PropertyDescriptor& d = BuiltinDescriptors::at(i);
        registry.push(&d);
        d.isBuiltIn = true;
    }

    if (!developerDefaultsSaved) {
        for (int i = 0; i < BuiltinDescriptors::RELEASE_DEFAULT_COUNT; ++i) {
            developerDefaults[i] = findBuiltin(BuiltinDescriptors::releaseDefault(i).id)->defaultValue;
        }
        developerDefaultsSaved = true;
    }
    for (int i = 0; i < BuiltinDescriptors::RELEASE_DEFAULT_COUNT; ++i) {
        const BuiltinDescriptors::ReleaseDefault& r = BuiltinDescriptors::releaseDefault(i);
        PropertyDescriptor* d = findBuiltin(r.id);
        d->defaultValue = developerMode ? developerDefaults[i] : r.value;
    }

    const char* keys[BuiltinDescriptors::COUNT];
    for (int i = 0; i < BuiltinDescriptors::COUNT; ++i) keys[i] = BuiltinDescriptors::at(i).name;
    keyHash = computeHash(keys, BuiltinDescriptors::COUNT);
}

void PropertyDescriptor::clearRegistry() {
    registry.resize(0);
    registry.reallocate(0);
}

} // namespace Nuvela
