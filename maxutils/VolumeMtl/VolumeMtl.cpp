/*
 * Defines the volumetric material's class descriptor, its parameter block and its rollout, and
 * answers the host's colour queries from that block. The descriptors are built while the module
 * loads; registerVolumeMtlDialogs() then describes the rollout's layout for a given module.
 * Control numbers tie the two together, so a number changed in buildBlock() must change in the
 * layout too.
 */
#include "VolumeMtl/VolumeMtl.h"

#include <limits>

#include "ClassIdTable.h"
#include "Interface.h"
#include "rollouts/RolloutTable.h"
#include "VolumeMtl/VolumeMtlPb.h"

namespace Nuvela {

namespace {

using namespace VolumeMtlPb;

constexpr int DIALOG = 5956;
// The largest finite float, not infinity, so the distance ranges keep a finite upper bound.
constexpr double INF = std::numeric_limits<float>::max();

const wchar_t* const ABSORPTION_TIP =
    L"Absorption is controlled by setting the \"color\" that originally white ray will have after traveling  specified "
    L"\"distance\" in the medium. Set distance to 0 to disable";
const wchar_t* const EMISSION_TIP =
    L"Emission from the volume (glowing plasma effect). Controlled by setting the \"color\" that is emitted from each "
    L"\"distance\" of ray traveling in the medium";

PluginClassDesc<VolumeMtl> gVolumeMtlCd(L"NuvelaVolumeMtl", MATERIAL_CLASS_ID, ClassIdTable::VolumeMtl, L"Nuvela");

void buildBlock(ParamBlockDesc2& pb) {
    pb.AddRollout(0, DIALOG, L"Nuvela Volumetric Material");
    pb.AddParam(emissionColor, L"emissionColor", TYPE_RGBA, P_ANIMATABLE, 0)
        .Default(Color(1.f, 1.f, 1.f)).ColorSwatch(5858).LocalName(L"Emission color").Tooltip(EMISSION_TIP);
    pb.AddParam(attenuationColor, L"attenuationColor", TYPE_RGBA, P_ANIMATABLE, 0)
        .Default(Color(0.5f, 0.5f, 0.5f)).ColorSwatch(5852).LocalName(L"Attenuation color").Tooltip(ABSORPTION_TIP);
    // The default of 0 leaves absorption disabled, as the tooltip says, until a distance is set.
    pb.AddParam(attenuationDist, L"attenuationDist", TYPE_WORLD, P_ANIMATABLE, 0)
        .Default(0.f).Range(0.0, INF).Spinner(EDITTYPE_UNIVERSE, 5854, 5856).LocalName(L"Attenuation distance").Tooltip(ABSORPTION_TIP);
    pb.AddParam(emissionDist, L"emissionDist", TYPE_WORLD, P_ANIMATABLE, 0)
        .Default(0.f).Range(0.0, INF).Spinner(EDITTYPE_UNIVERSE, 5860, 5862).LocalName(L"Emission distance").Tooltip(EMISSION_TIP);
}

ParamBlockDesc2 gVolumeMtlPbDesc(0, L"VolumeMtlPb", 0, &gVolumeMtlCd, P_AUTO_CONSTRUCT | P_AUTO_UI, 0, 0);
// The comma expression runs buildBlock() during static initialisation. Definition order within
// this unit matters: the class descriptor comes first, then the block descriptor that points to
// it, then this call that fills it.
const bool gVolumeMtlPbBuilt = (buildBlock(gVolumeMtlPbDesc), true);

} // namespace

ClassDescCommon& volumeMtlClassDesc() { return gVolumeMtlCd; }

// The host's single diffuse colour is taken from the attenuation colour at the current time,
// whatever the arguments; without a block it is black.
Color VolumeMtl::GetDiffuse(int, BOOL) {
    return pblock ? pblock->GetColor(attenuationColor, GetCOREInterface()->GetTime()) : Color(0.f, 0.f, 0.f);
}

Color VolumeMtl::GetSelfIllumColor(int, BOOL) {
    return pblock ? pblock->GetColor(emissionColor, GetCOREInterface()->GetTime()) : Color(0.f, 0.f, 0.f);
}

// Narrows the interval to the span over which the block's values hold; without a block it stays as
// passed.
void VolumeMtl::Update(TimeValue t, Interval& valid) {
    if (pblock) {
        pblock->GetValidity(t, valid);
    }
}

void registerVolumeMtlDialogs(HINSTANCE module) {
    registerRollouts(module, gVolumeMtlPbDesc, L"VOlumeMtl paramblock",
                     {{0,
                       {216,
                        52,
                        {group(L"Absorption"), field(L"Distance:", 5854), beside(field(L"Color:", 5852)), group(L"Emission"),
                         field(L"Distance:", 5860), beside(field(L"Color:", 5858))}}}});
}

} // namespace Nuvela
