#pragma once
// Settings tables as data: a row per key with id, type, default and limits, from which the
// descriptors are made and against which a settings UI binds its controls.
#include <array>
#include <cstddef>
#include <utility>

#include "settings/CoreSettingsTable.h"
#include "settings/PropertyDescriptor.h"

namespace Nuvela {

struct SettingInfo {
    int id;
    const char* key;     // dotted key
    int type;            // PropertyValue::TYPE_BOOL ... TYPE_STRING
    double value[3];     // default of numbers (value[0]; bool as 0/1) and vectors
    const char* text;    // default of a text setting, else null
    double minimum;      // limits of int and float settings
    double maximum;
};

// Rows of a settings table (the letters of CoreSettingsTable.h) as SettingInfo initialisers.
#define NUVELA_SETTING_INFO_B(NAME, ID, KEY, DEF) \
    ::Nuvela::SettingInfo{ID, KEY, ::Nuvela::PropertyValue::TYPE_BOOL, {(DEF) ? 1.0 : 0.0, 0.0, 0.0}, nullptr, 0.0, 0.0},
#define NUVELA_SETTING_INFO_I(NAME, ID, KEY, DEF, LO, HI) \
    ::Nuvela::SettingInfo{ID, KEY, ::Nuvela::PropertyValue::TYPE_INT, {DEF, 0.0, 0.0}, nullptr, LO, HI},
#define NUVELA_SETTING_INFO_F(NAME, ID, KEY, DEF, LO, HI) \
    ::Nuvela::SettingInfo{ID, KEY, ::Nuvela::PropertyValue::TYPE_FLOAT, {DEF, 0.0, 0.0}, nullptr, LO, HI},
#define NUVELA_SETTING_INFO_S(NAME, ID, KEY, DEF) \
    ::Nuvela::SettingInfo{ID, KEY, ::Nuvela::PropertyValue::TYPE_STRING, {0.0, 0.0, 0.0}, DEF, 0.0, 0.0},
#define NUVELA_SETTING_INFO_V(NAME, ID, KEY, X, Y, Z) \
    ::Nuvela::SettingInfo{ID, KEY, ::Nuvela::PropertyValue::TYPE_VEC3, {X, Y, Z}, nullptr, 0.0, 0.0},
#define NUVELA_SETTING_INFO_ROWS(TABLE)                                                                        \
    TABLE(NUVELA_SETTING_INFO_B, NUVELA_SETTING_INFO_I, NUVELA_SETTING_INFO_F, NUVELA_SETTING_INFO_S, \
          NUVELA_SETTING_INFO_V)

// The library's keys in registration order.
inline constexpr SettingInfo CORE_SETTINGS[] = {NUVELA_SETTING_INFO_ROWS(NUVELA_CORE_SETTINGS)};

// The row with this id; null when none.
template <std::size_t N>
constexpr const SettingInfo* findSetting(const SettingInfo (&rows)[N], int id) {
    for (const SettingInfo& row : rows) {
        if (row.id == id) return &row;
    }
    return nullptr;
}

// Checks that settings tables do not share an id or a key (used in static_asserts).
constexpr bool settingKeysEqual(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}
template <std::size_t N>
constexpr bool settingsUnique(const SettingInfo (&rows)[N]) {
    for (std::size_t i = 0; i < N; ++i) {
        for (std::size_t j = i + 1; j < N; ++j) {
            if (rows[i].id == rows[j].id || settingKeysEqual(rows[i].key, rows[j].key)) return false;
        }
    }
    return true;
}
template <std::size_t N, std::size_t M>
constexpr bool settingsDisjoint(const SettingInfo (&a)[N], const SettingInfo (&b)[M]) {
    for (const SettingInfo& x : a) {
        for (const SettingInfo& y : b) {
            if (x.id == y.id || settingKeysEqual(x.key, y.key)) return false;
        }
    }
    return true;
}
static_assert(settingsUnique(CORE_SETTINGS), "two core settings share an id or a key");

inline PropertyDescriptor makeDescriptor(const SettingInfo& s) {
    using PV = PropertyValue;
    switch (s.type) {
    case PV::TYPE_BOOL: return PropertyDescriptor(s.type, s.id, s.key, PV(s.value[0] != 0.0));
    case PV::TYPE_INT:
        return PropertyDescriptor(s.type, s.id, s.key, PV(static_cast<int>(s.value[0])), PV(static_cast<int>(s.minimum)),
                                  PV(static_cast<int>(s.maximum)));
    case PV::TYPE_FLOAT:
        return PropertyDescriptor(s.type, s.id, s.key, PV(static_cast<float>(s.value[0])), PV(static_cast<float>(s.minimum)),
                                  PV(static_cast<float>(s.maximum)));
    case PV::TYPE_STRING: return PropertyDescriptor(s.type, s.id, s.key, PV(s.text));
    default:
        return PropertyDescriptor(s.type, s.id, s.key,
                                  PV::fromVec3(static_cast<float>(s.value[0]), static_cast<float>(s.value[1]),
                                               static_cast<float>(s.value[2])));
    }
}

// Descriptors of every row of a table, in table order.
template <std::size_t N, std::size_t... I>
std::array<PropertyDescriptor, N> makeDescriptors(const SettingInfo (&rows)[N], std::index_sequence<I...>) {
    return {{makeDescriptor(rows[I])...}};
}
template <std::size_t N>
std::array<PropertyDescriptor, N> makeDescriptors(const SettingInfo (&rows)[N]) {
    return makeDescriptors(rows, std::make_index_sequence<N>{});
}

} // namespace Nuvela
