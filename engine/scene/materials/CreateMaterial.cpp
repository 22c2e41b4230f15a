// The exported creation operations of the native and the portal record. The layered record's
// is defined with the layered material, the placeholder record's with its texture.

#include "scene/materials/MaterialRecords.h"
#include "scene/materials/NativeMtl.h"

namespace Nuvela {

IMaterial* NativeMtlData::createMaterial() const { return new NativeMtl(*this); }

IMaterial* createRenamedMaterial(const IMaterial* material, const String& name) {
    const auto* native = dynamic_cast<const NativeMtl*>(material);
    return native ? native->renamed(name) : nullptr;
}

IMaterial* EnviroPortalMtlData::createMaterial() {
    NativeMtlData record;
    record.name = "PortalMtl";
    record.portal = true;
    record.castsShadows = false;
    record.opacity = ColorOrMap(Rgb::BLACK);
    return new NativeMtl(record);
}

} // namespace Nuvela
