#include "core/ComponentsFactory.h"

#include "api/Settings.h"
#include "misc/Exception.h"
#include "scene/accel/Bvh.h"
#include "scene/accel/NaiveAccStructure.h"
#include "misc/SettingIds.h"

namespace Nuvela {

Abstract::StructureBuilder* createAccelerationBuilder(const Abstract::Settings& settings, std::int32_t primitiveCount) {
    if (primitiveCount <= 15 || settings.get(SettingId::EXPORT_ONLY).getBool()) return new NaiveStructureBuilder();
    switch (settings.get(SettingId::ACCELERATION_STRUCTURE).getInt()) {
    case 0: return new NaiveStructureBuilder();
    case 1: return new SahBvhBuilder();
    default: NUVELA_STOP("NuvelaCore\\core\\ComponentsFactory", 125);
    }
}

} // namespace Nuvela
