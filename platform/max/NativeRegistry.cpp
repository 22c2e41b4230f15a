/*
 * Registers material, light and geometry classes, and finds a native class's descriptor by name.
 */
#include "Camera.h"
#include "Light.h"
#include "NativeGeom.h"
#include "MtlWrappers.h"
#include "NativeMtl.h"

namespace host {

void registerMaterialClasses();
void registerMtlWrapperClasses();

void registerSceneClasses() {
    // The static's initialiser runs the registrations on the first call only.
    static bool done = [] {
        registerMaterialClasses();
        registerMtlWrapperClasses();
        registerLightClasses();
        registerGeomClasses();
        return true;
    }();
    (void)done;
}

NativeClassDesc* nativeDesc(const std::wstring& className) {
    registerNativeClasses();
    // The cast gives null for a descriptor of another type.
    return dynamic_cast<NativeClassDesc*>(classDirectory().findByName(className));
}

} // namespace host
