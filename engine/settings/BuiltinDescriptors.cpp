/*
 * Holds the built-in property descriptors as one writable static table, next to the short list of
 * defaults that differ in release runs. Registration walks both through the two index accessors:
 * it stores pointers to the table's elements in the registry, then overwrites some defaults in
 * place.
 */
#include "settings/BuiltinDescriptors.h"

#include "settings/EngineKinds.h"
#include "settings/SettingIds.h"

namespace Nuvela::BuiltinDescriptors {

namespace {

using PV = PropertyValue;
using namespace SettingId;

// Filled during static initialization, as the descriptor constructor is not constexpr, so it must
// not be read from another file's static initializers. It stays non-const because registerBuiltins
// sets isBuiltIn and defaultValue on its elements.
std::array<PropertyDescriptor, COUNT> table = makeDescriptors(CORE_SETTINGS);

const ReleaseDefault releaseDefaults[RELEASE_DEFAULT_COUNT] = {
    {MAX_PT_SAMPLE_INTENSITY, PV(20.0f)},
    {FB_INTERNAL_RESOLUTION_MULT, PV(2)},
    {LIGHTS_AREA_SAMPLES_MULT, PV(2.0f)},
    {COLOR_EXIT, PV(Rgb::BLACK)},
    {IMAGE_FILTER, PV(3)},
    {GI_SECONDARY_SOLVER, PV(settingValue(GiSolverKind::HdCache))},
    {RENDERSTAMP_USE, PV(false)},
};

} // namespace

// The index is not checked and must lie in [0, COUNT). The reference gives write access to the
// shared element, so a change shows through every registry pointer to it.
PropertyDescriptor& at(int index) { return table[static_cast<std::size_t>(index)]; }

// The index is not checked and must lie in [0, RELEASE_DEFAULT_COUNT).
const ReleaseDefault& releaseDefault(int index) { return releaseDefaults[index]; }

} // namespace Nuvela::BuiltinDescriptors
