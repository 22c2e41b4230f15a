// The standard coordinate generator's rollout, "Coordinates": texture or environment mapping,
// the map channel, offset, tiling, mirroring and tiling switches per axis, the three angles and
// the blur. A map that holds a generator shows it after its own rollouts.
#include "NativeMtl.h"

#include "rollouts/RolloutTable.h"

namespace host {

// Works in two halves that must agree on control ids: first the block's parameters are bound to
// controls, then the layout holding those controls is registered for the dialog. The block must
// already have its parameters, since they are looked up here and not created.
void addCoordinatesRollout(NativeClassDesc& cd) {
    using namespace Nuvela;
    ParamBlockDesc2& pb = cd.block();
    pb.flags |= P_AUTO_UI;
    pb.AddRollout(0, kCoordsDialog, L"Coordinates");
    // Takes the edit's id alone and assumes its spinner has the next one, so the ids in the dialog
    // must stay in such pairs. A parameter the block lacks is skipped.
    const auto spinner = [&pb](ParamID id, EditSpinnerType type, int edit) {
        if (ParamDef* pd = pb.FindParamDef(id)) pd->Map(0).Spinner(type, edit, edit + 1);
    };
    const auto check = [&pb](ParamID id, int box) {
        if (ParamDef* pd = pb.FindParamDef(id)) pd->Map(0).CheckBox(box);
    };
    // Buttons and values pair up by position: the texture button stands for 0 and the environment
    // button for 1.
    if (ParamDef* pd = pb.FindParamDef(kMappingType)) pd->Map(0).Radio({kTextureRadio, kEnvironRadio}, {0, 1});
    // Each text pairs with the value at the same position, so "Screen" stores 3. Reordering the
    // texts alone would change what stored values mean.
    if (ParamDef* pd = pb.FindParamDef(kMapping))
        pd->Map(0).IntComboText(kMappingList, {L"Spherical Environment", L"Cylindrical Environment", L"Shrink-wrap Environment", L"Screen"},
                                {0, 1, 2, 3});
    spinner(kMapChannel, EDITTYPE_INT, kChannelEdit);
    spinner(kUOffset, EDITTYPE_FLOAT, kUOffsetEdit);
    spinner(kVOffset, EDITTYPE_FLOAT, kVOffsetEdit);
    spinner(kUTiling, EDITTYPE_FLOAT, kUTilingEdit);
    spinner(kVTiling, EDITTYPE_FLOAT, kVTilingEdit);
    check(kUMirror, kUMirrorCheck);
    check(kVMirror, kVMirrorCheck);
    check(kUTile, kUTileCheck);
    check(kVTile, kVTileCheck);
    spinner(kUAngle, EDITTYPE_FLOAT, kUAngleEdit);
    spinner(kVAngle, EDITTYPE_FLOAT, kVAngleEdit);
    spinner(kWAngle, EDITTYPE_FLOAT, kWAngleEdit);
    spinner(kBlur, EDITTYPE_FLOAT, kBlurEdit);
    // These check boxes have empty captions because the heading row (Offset, Tiling, Mirror, Tile)
    // names them; the U and V rows must list their controls in that same order.
    const auto box = [](int id) { return field(L"", {{id, ControlKind::Window, L""}}); };
    registerRollouts(cd.HInstance(), pb, L"Coordinates",
                     {{0,
                       {216,
                        0,
                        {caption(kTextureRadio, L"Texture"), beside(caption(kEnvironRadio, L"Environ")), field(L"Mapping:", kMappingList),
                         field(L"Map Channel:", kChannelEdit), blank(), beside(text(L"Offset")), beside(text(L"Tiling")),
                         beside(text(L"Mirror")), beside(text(L"Tile")), text(L"U:"), beside(field(L"", kUOffsetEdit)),
                         beside(field(L"", kUTilingEdit)), beside(box(kUMirrorCheck)), beside(box(kUTileCheck)), text(L"V:"),
                         beside(field(L"", kVOffsetEdit)), beside(field(L"", kVTilingEdit)), beside(box(kVMirrorCheck)),
                         beside(box(kVTileCheck)), group(L"Angle [radians]"), field(L"U:", kUAngleEdit), beside(field(L"V:", kVAngleEdit)),
                         beside(field(L"W:", kWAngleEdit)), endGroup(), field(L"Blur:", kBlurEdit)}}}});
}

} // namespace host
