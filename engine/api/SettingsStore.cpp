/*
 * Keeps one value per property id in a vector sorted by id, so that lookups are binary searches.
 * The store is filled from the registry's defaults; get reads an entry or falls back to the
 * registry, and set checks a value against its descriptor before touching the entries. The lock
 * covers access to entries_, while registry lookups and value checks run outside it.
 */
#include "api/SettingsStore.h"

#include <algorithm>
#include <cmath>

#include "base/Exception.h"
#include "settings/PropertyDescriptor.h"

namespace Nuvela {

namespace {

String typeText(int type) {
    const char* name = PropertyValue::typeName(type);
    return name ? String(name) : String("none");
}

String quotedKey(const PropertyDescriptor& d) { return String("Property '") + (d.name ? d.name : "") + "'"; }

[[noreturn]] void throwOutOfRange(const PropertyDescriptor& d, const String& value) {
    String text = quotedKey(d) + " value " + value + " is outside [";
    // A limit of another type than the property's prints as "-", in line with checkRange, which
    // ignores it. An int property with only a minimum of 1 that is given 0 reports "[1, -]".
    text += (d.minimum.getType() == d.type ? (d.type == PropertyValue::TYPE_INT ? Str::fromInt(d.minimum.getInt())
                                                                               : Str::fromFloat(d.minimum.getFloat()))
                                           : String("-"));
    text += L", ";
    text += (d.maximum.getType() == d.type ? (d.type == PropertyValue::TYPE_INT ? Str::fromInt(d.maximum.getInt())
                                                                               : Str::fromFloat(d.maximum.getFloat()))
                                           : String("-"));
    text += L"]";
    throw Exception(text, Exception::CODE_STOP, ErrorKind::Refusal);
}

// Throws when an int or float value lies outside the descriptor's limits (limits of another
// type than the property's count as absent). NaN is never inside limits.
void checkRange(const PropertyDescriptor& d, const PropertyValue& value) {
    if (d.type == PropertyValue::TYPE_INT) {
        const int v = value.getInt();
        const bool low = d.minimum.getType() == PropertyValue::TYPE_INT && v < d.minimum.getInt();
        const bool high = d.maximum.getType() == PropertyValue::TYPE_INT && v > d.maximum.getInt();
        if (low || high) throwOutOfRange(d, Str::fromInt(v));
    } else if (d.type == PropertyValue::TYPE_FLOAT) {
        const float v = value.getFloat();
        const bool hasMin = d.minimum.getType() == PropertyValue::TYPE_FLOAT;
        const bool hasMax = d.maximum.getType() == PropertyValue::TYPE_FLOAT;
        // The comparisons are negated because every ordered comparison with NaN is false: v <
        // minimum would let NaN pass. A float property with neither limit does accept NaN.
        const bool low = hasMin && !(v >= d.minimum.getFloat());
        const bool high = hasMax && !(v <= d.maximum.getFloat());
        if (low || high) throwOutOfRange(d, Str::fromFloat(v));
    }
}

} // namespace

SettingsStore::SettingsStore() { resetToDefaults(); }

SettingsStore::SettingsStore(const SettingsStore& other) : Abstract::Settings() {
    // The entries are assigned in the body, not in the initialiser list, because the other store's
    // lock must be held before they are read. The new store has a lock of its own.
    CriticalSectionGuard guard(&other.lock_);
    entries_ = other.entries_;
}

SettingsStore& SettingsStore::operator=(const SettingsStore& other) {
    if (this != &other) {
        // Copying under the other store's lock and swapping under this one's means the two locks
        // are never held together, so two threads assigning a pair of stores to each other cannot
        // deadlock. The old entries are destroyed after this lock is left.
        std::vector<Entry> copy;
        {
            CriticalSectionGuard guard(&other.lock_);
            copy = other.entries_;
        }
        CriticalSectionGuard guard(&lock_);
        entries_.swap(copy);
    }
    return *this;
}

SettingsStore::~SettingsStore() = default;

void SettingsStore::resetToDefaults() {
    std::vector<Entry> fresh;
    const int count = PropertyDescriptor::descriptorsCount();
    fresh.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const PropertyDescriptor* d = PropertyDescriptor::getNth(i);
        fresh.push_back(Entry{d->id, d->defaultValue});
    }
    // Stable: of two descriptors with one id the first registered wins, as in the registry.
    std::stable_sort(fresh.begin(), fresh.end(), [](const Entry& a, const Entry& b) { return a.id < b.id; });
    // std::unique keeps the first of each run of equal ids, so it depends on the sort before it.
    fresh.erase(std::unique(fresh.begin(), fresh.end(), [](const Entry& a, const Entry& b) { return a.id == b.id; }),
                fresh.end());
    // The list is complete before the lock is taken: other threads see the old values or the new
    // ones, never a mixture, and an exception while building leaves the store as it was.
    CriticalSectionGuard guard(&lock_);
    entries_.swap(fresh);
}

// The caller must hold lock_. The pointer is good only until entries_ changes, which is why get
// copies the value before its guard ends.
const SettingsStore::Entry* SettingsStore::find(int id) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), id, [](const Entry& e, int k) { return e.id < k; });
    return it != entries_.end() && it->id == id ? &*it : nullptr;
}

PropertyValue SettingsStore::get(int id) const {
    {
        CriticalSectionGuard guard(&lock_);
        if (const Entry* e = find(id)) return e->value;
    }
    // Registered after this store was filled.
    if (const PropertyDescriptor* d = PropertyDescriptor::get(id)) return d->defaultValue;
    throw Exception(String("Unknown property id ") + Str::fromInt(id), Exception::CODE_STOP);
}

// Nothing is converted: an int value for a float property is refused. All checks come before the
// change, so a refused value leaves the stored one in place.
void SettingsStore::set(int id, const PropertyValue& value) {
    const PropertyDescriptor* d = PropertyDescriptor::get(id);
    if (!d) throw Exception(String("Unknown property id ") + Str::fromInt(id), Exception::CODE_STOP);
    if (value.getType() != d->type) {
        throw Exception(quotedKey(*d) + " is " + typeText(d->type) + ", not " + typeText(value.getType()),
                        Exception::CODE_STOP, ErrorKind::Refusal);
    }
    checkRange(*d, value);

    CriticalSectionGuard guard(&lock_);
    auto it = std::lower_bound(entries_.begin(), entries_.end(), id, [](const Entry& e, int k) { return e.id < k; });
    if (it != entries_.end() && it->id == id) {
        it->value = value;
    } else {
        // Reached for a property registered after the store was filled. Inserting at the lower
        // bound keeps the order by id that the binary searches need.
        entries_.insert(it, Entry{id, value});
    }
}

} // namespace Nuvela
