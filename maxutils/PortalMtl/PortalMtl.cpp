/*
 * Builds what the host needs to offer a material that has no parameters: a class descriptor, an
 * empty parameter block with one rollout, and the table of notes shown there.
 * registerPortalMtlDialogs ties that table to the block's descriptor.
 */
#include "PortalMtl/PortalMtl.h"

#include "ClassIdTable.h"
#include "rollouts/RolloutTable.h"

namespace Nuvela {

namespace {

constexpr int DIALOG = 5928;

PluginClassDesc<PortalMtl> gPortalMtlCd(L"NuvelaPortalMtl", MATERIAL_CLASS_ID, ClassIdTable::PortalMtl, L"Nuvela");

ParamBlockDesc2 gPortalMtlPbDesc(0, L"NuvelaPortalMtlPb", 0, &gPortalMtlCd, P_AUTO_CONSTRUCT | P_AUTO_UI, 0, 0);
// The comma expression runs AddRollout during static initialization; the two descriptors it needs
// are defined above and so are constructed first.
const bool gPortalMtlPbBuilt = (gPortalMtlPbDesc.AddRollout(0, DIALOG, L"Nuvela Portal Mtl"), true);

} // namespace

ClassDescCommon& portalMtlClassDesc() { return gPortalMtlCd; }

void registerPortalMtlDialogs(HINSTANCE module) {
    registerRollouts(
        module, gPortalMtlPbDesc, L"Portal mtl paramblock",
        {{0,
          {215,
           69,
           {group(L"Environment portal material", 1001),
            text(L"NOTE: Portal materials work differently in Nuvela than in other renderers. You don't have to cover all openings, "
                 L"and they work with scenes that have both interior and exterior visible.",
                 1002, 3),
            text(L"The only restriction is that you should never have 2 portal planes immediately behind each other (e.g. you "
                 L"should model them using planes, not boxes)",
                 1003, 3)}}}});
}

} // namespace Nuvela
