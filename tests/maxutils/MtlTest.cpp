/*
 * Tests the main material without its editor: the stored format of its parameter block, its map
 * slots, the answers it gives the viewport, and how it is saved, loaded, cloned and reset. Two
 * tables drive much of this, one listing the parameters and one the slots, and several tests loop
 * over them. Materials are made through the MainMaterial fixture and freed by a smart pointer,
 * unless a scene node holds them. The customise and expectCustomised helpers form a pair: one sets
 * values that differ from the defaults, the other checks that they survived.
 */
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

#include "UtilsTestSupport.h"

namespace utilstest {
namespace {

using namespace Nuvela::MtlPb;
using Nuvela::Mtl;

// Not a number compares unequal even to itself, so the check for "no range" has to use std::isnan.
constexpr double NONE = std::numeric_limits<double>::quiet_NaN();
// The largest float, not a true infinity. It marks a range without a practical upper end and is
// recognised with `>= INF`.
constexpr double INF = std::numeric_limits<float>::max();

// The stored format of the block: id, internal name, type, default (a grey level for
// colours) and range (NONE: unlimited).
struct ParamRow {
    ParamID id;
    const wchar_t* name;
    ParamType2 type;
    // One type for number, switch and colour defaults; the test casts it back to the parameter's
    // type. Map rows do not use it, as a map parameter starts out null.
    double def;
    // The range test looks at `low` alone to decide whether a parameter is limited, so give both
    // ends or neither.
    double low, high;
};

// The ids are what saved scenes and other code refer to, so a row should change only together with
// the stored format. The number of rows must equal the number of parameters in the block, while
// their order here is not compared. Ids 149 and 155 share the name "unusedParam" and are told
// apart by id alone.
const ParamRow PARAMS[] = {
    {101, L"colorDiffuse", TYPE_RGBA, 0.5, NONE, NONE},
    {102, L"colorReflect", TYPE_RGBA, 1, NONE, NONE},
    {103, L"colorRefract", TYPE_RGBA, 1, NONE, NONE},
    {105, L"colorOpacity", TYPE_RGBA, 1, NONE, NONE},
    {106, L"colorTranslucency", TYPE_RGBA, 1, NONE, NONE},
    {107, L"colorSelfIllum", TYPE_RGBA, 1, NONE, NONE},
    {190, L"attenuationTint", TYPE_RGBA, 0.5, NONE, NONE},
    {121, L"levelDiffuse", TYPE_FLOAT, 1, 0, 1},
    {122, L"levelReflect", TYPE_FLOAT, 0, 0, 1},
    {123, L"levelRefract", TYPE_FLOAT, 0, 0, 1},
    {126, L"levelTranslucency", TYPE_FLOAT, 0, 0, 1},
    {127, L"levelOpacity", TYPE_FLOAT, 1, 0, 1},
    {128, L"levelSelfIllum", TYPE_FLOAT, 0, 0, INF},
    {141, L"texmapDiffuse", TYPE_TEXMAP, 0, NONE, NONE},
    {142, L"texmapReflect", TYPE_TEXMAP, 0, NONE, NONE},
    {143, L"texmapReflectGlossiness", TYPE_TEXMAP, 0, NONE, NONE},
    {144, L"texmapRefract", TYPE_TEXMAP, 0, NONE, NONE},
    {145, L"texmapRefractGlossiness", TYPE_TEXMAP, 0, NONE, NONE},
    {146, L"texmapOpacity", TYPE_TEXMAP, 0, NONE, NONE},
    {147, L"texmapBump", TYPE_TEXMAP, 0, NONE, NONE},
    {148, L"texmapTranslucency", TYPE_TEXMAP, 0, NONE, NONE},
    {149, L"unusedParam", TYPE_TEXMAP, 0, NONE, NONE},
    {150, L"texmapAnisotropy", TYPE_TEXMAP, 0, NONE, NONE},
    {151, L"texmapAnisotropyRotation", TYPE_TEXMAP, 0, NONE, NONE},
    {152, L"texmapIor", TYPE_TEXMAP, 0, NONE, NONE},
    {153, L"texmapFresnelIor", TYPE_TEXMAP, 0, NONE, NONE},
    {154, L"texmapDisplace", TYPE_TEXMAP, 0, NONE, NONE},
    {155, L"unusedParam", TYPE_TEXMAP, 0, NONE, NONE},
    {156, L"texmapBgOverrideReflect", TYPE_TEXMAP, 0, NONE, NONE},
    {157, L"texmapBgOverrideRefract", TYPE_TEXMAP, 0, NONE, NONE},
    {158, L"texmapSelfIllum", TYPE_TEXMAP, 0, NONE, NONE},
    {161, L"texmapOnDiffuse", TYPE_BOOL, 0, NONE, NONE},
    {162, L"texmapOnReflect", TYPE_BOOL, 0, NONE, NONE},
    {163, L"texmapOnReflectGlossiness", TYPE_BOOL, 0, NONE, NONE},
    {164, L"texmapOnRefract", TYPE_BOOL, 0, NONE, NONE},
    {165, L"texmapOnRefractGlossiness", TYPE_BOOL, 0, NONE, NONE},
    {166, L"texmapOnOpacity", TYPE_BOOL, 0, NONE, NONE},
    {167, L"texmapOnBump", TYPE_BOOL, 0, NONE, NONE},
    {168, L"texmapOnTranslucency", TYPE_BOOL, 0, NONE, NONE},
    {170, L"texmapOnAnisotropy", TYPE_BOOL, 0, NONE, NONE},
    {171, L"texmapOnAnisotropyRotation", TYPE_BOOL, 0, NONE, NONE},
    {172, L"texmapOnIor", TYPE_BOOL, 0, NONE, NONE},
    {173, L"texmapOnFresnelIor", TYPE_BOOL, 0, NONE, NONE},
    {174, L"texmapOnDisplace", TYPE_BOOL, 0, NONE, NONE},
    {176, L"texmapOnBgOverrideReflect", TYPE_BOOL, 0, NONE, NONE},
    {177, L"texmapOnBgOverrideRefract", TYPE_BOOL, 0, NONE, NONE},
    {178, L"texmapOnSelfIllum", TYPE_BOOL, 0, NONE, NONE},
    {180, L"reflectGlossiness", TYPE_FLOAT, 1, 0, 1},
    {181, L"refractGlossiness", TYPE_FLOAT, 1, 0, 1},
    {182, L"fresnelIor", TYPE_FLOAT, 1.52, 1, 999},
    {183, L"ior", TYPE_FLOAT, 1.52, 1, 10},
    {194, L"anisotropy", TYPE_FLOAT, 0, -1, 1},
    {195, L"anisotropyRotation", TYPE_FLOAT, 0, 0, 360},
    {290, L"texmapAmountDiffuse", TYPE_FLOAT, 1, 0, 1},
    {291, L"texmapAmountReflect", TYPE_FLOAT, 1, 0, 1},
    {292, L"texmapAmountReflectGlossiness", TYPE_FLOAT, 1, 0, 1},
    {293, L"texmapAmountRefract", TYPE_FLOAT, 1, 0, 1},
    {294, L"texmapAmountRefractGlossiness", TYPE_FLOAT, 1, 0, 1},
    {295, L"texmapAmountOpacity", TYPE_FLOAT, 1, 0, 1},
    {296, L"texmapAmountBump", TYPE_FLOAT, 1, -99, 99},
    {297, L"texmapAmountTranslucency", TYPE_FLOAT, 1, 0, 1},
    {299, L"texmapAmountAnisotropy", TYPE_FLOAT, 1, 0, 1},
    {300, L"texmapAmountAnisotropyRotation", TYPE_FLOAT, 1, 0, 1},
    {301, L"texmapAmountIor", TYPE_FLOAT, 1, 0, 1},
    {302, L"texmapAmountFresnelIor", TYPE_FLOAT, 1, 0, 1},
    {303, L"texmapAmountSelfIllum", TYPE_FLOAT, 1, 0, 1},
    {188, L"attenuation", TYPE_WORLD, 0, 0, INF},
    {207, L"displacementMinimum", TYPE_WORLD, 0, NONE, NONE},
    {208, L"displacementMaximum", TYPE_WORLD, 100, NONE, NONE},
    {206, L"displacementWaterLevel", TYPE_FLOAT, 0, 0, 1},
    {210, L"twosidedGlass", TYPE_BOOL, 0, NONE, NONE},
    {211, L"useCaustics", TYPE_BOOL, 0, NONE, NONE},
    {209, L"isPortal", TYPE_BOOL, 0, NONE, NONE},
    {202, L"brdf", TYPE_INT, 2, 0, 3},
    {196, L"roundedCornersRadius", TYPE_WORLD, 0, 0, INF},
    {197, L"roundedCornersSamples", TYPE_INT, 10, 1, 99},
    {201, L"alphaMode", TYPE_INT, 0, 0, 2},
    {203, L"shadowCatcher", TYPE_BOOL, 0, NONE, NONE},
    {205, L"gBufferOverride", TYPE_INT, -1, -1, 9999},
};

// Deletes a material (and what only it holds) at the end of a test.
struct MtlDeleter {
    // A material that something still refers to is left alone, because its holder is responsible
    // for it; deleting it here would leave that holder with a dangling reference.
    void operator()(Mtl* m) const {
        if (m && m->NumDependents() == 0) {
            m->DeleteMe();
        }
    }
};
using MtlPtr = std::unique_ptr<Mtl, MtlDeleter>;

class MainMaterial : public LinkedMtl {
protected:
    // The pointer owns the material, so a test that ends early through a failed assertion still
    // frees it.
    MtlPtr make() { return MtlPtr(newMtl()); }
};

// Goes through the parameter table and checks each row in turn: description first, then the
// default, then the range. The default must be read before the range steps, since those overwrite
// the value.
TEST_F(MainMaterial, NewBlockHoldsTheStoredFormatWithItsDefaultsAndRanges) {
    MtlPtr mtl = make();
    IParamBlock2* pb = mtl->paramBlock();
    ASSERT_NE(pb, nullptr);
    EXPECT_EQ(pb->ID(), 0);
    EXPECT_EQ(pb->GetDesc()->int_name, MSTR(L"NuvelaMtlPb"));
    EXPECT_EQ(pb->GetDesc()->flags, 0x26);
    // Catches a parameter that was added to the block without a row here; the loop alone would not
    // notice it.
    EXPECT_EQ(pb->NumParams(), static_cast<int>(std::size(PARAMS)));
    for (const ParamRow& row : PARAMS) {
        SCOPED_TRACE(narrow(row.name));
        ParamDef* pd = pb->GetDesc()->FindParamDef(row.id);
        ASSERT_NE(pd, nullptr);
        EXPECT_EQ(pd->int_name, MSTR(row.name));
        EXPECT_EQ(pd->type, row.type);
        // The name marks the retired parameters. They keep their ids in the block but must carry
        // the obsolete flag.
        const bool obsolete = std::wstring(row.name) == L"unusedParam";
        EXPECT_EQ((pd->flags & P_OBSOLETE) != 0, obsolete);
        // Everything but the alpha mode and the maps is animatable.
        EXPECT_EQ((pd->flags & P_ANIMATABLE) != 0, row.type != TYPE_TEXMAP && row.id != alphaMode);
        // The default branch handles the plain floats and the world-unit values, both of which are
        // read with GetFloat.
        switch (row.type) {
        case TYPE_RGBA: {
            const Color c = pb->GetColor(row.id);
            EXPECT_FLOAT_EQ(c.r, static_cast<float>(row.def));
            EXPECT_FLOAT_EQ(c.g, static_cast<float>(row.def));
            EXPECT_FLOAT_EQ(c.b, static_cast<float>(row.def));
            break;
        }
        case TYPE_TEXMAP: EXPECT_EQ(pb->GetTexmap(row.id), nullptr); break;
        case TYPE_INT:
        case TYPE_BOOL: EXPECT_EQ(pb->GetInt(row.id), static_cast<int>(row.def)); break;
        default: EXPECT_FLOAT_EQ(pb->GetFloat(row.id), static_cast<float>(row.def)); break;
        }
        // Parameters without a range end here. Of these, the two world-unit displacement heights
        // are also tried with large values of either sign.
        if (std::isnan(row.low)) {
            if (row.type == TYPE_WORLD) {
                // Displacement heights take any value.
                for (float v : {-1e6f, 1e6f}) {
                    // Goes through the host's property access by name, which reports a refused
                    // value by answering false.
                    EXPECT_TRUE(host::setProperty(mtl.get(), row.name, FPValue(v)));
                    EXPECT_FLOAT_EQ(pb->GetFloat(row.id), v);
                }
            }
            continue;
        }
        // The ends of the range are accepted, a step beyond them is refused and changes nothing.
        const bool isInt = row.type == TYPE_INT;
        auto value = [&](double v) { return isInt ? FPValue(static_cast<int>(v)) : FPValue(static_cast<float>(v)); };
        auto read = [&] { return isInt ? double(pb->GetInt(row.id)) : double(pb->GetFloat(row.id)); };
        // The size of the step past the upper end. Zero means there is no upper end to cross, so
        // the refusal check below is skipped.
        const double step = row.high >= INF ? 0 : (isInt ? 1 : 0.01);
        // For ior with its range of 1 to 10, this accepts 1, refuses 0.99, accepts 10 and refuses
        // 10.01. For brdf with 0 to 3, it refuses -1 and 4.
        EXPECT_TRUE(host::setProperty(mtl.get(), row.name, value(row.low)));
        // Read back after the accepted value and again after the refused one: a refusal must leave
        // the earlier value in place, not clamp to a new one.
        EXPECT_NEAR(read(), row.low, 1e-6);
        EXPECT_FALSE(host::setProperty(mtl.get(), row.name, value(row.low - (isInt ? 1 : 0.01))));
        EXPECT_NEAR(read(), row.low, 1e-6);
        // Ranges without an upper end are tried with 1e9 in place of the largest float.
        const double high = row.high >= INF ? 1e9 : row.high;
        EXPECT_TRUE(host::setProperty(mtl.get(), row.name, value(high)));
        // The tolerance grows with the value because floats near 1e9 lie 64 apart; a fixed 1e-6
        // would be too strict there.
        EXPECT_NEAR(read(), high, high * 1e-6);
        if (step > 0) {
            EXPECT_FALSE(host::setProperty(mtl.get(), row.name, value(row.high + step)));
            EXPECT_NEAR(read(), row.high, 1e-6);
        }
    }
}

// Pins down the answers the material gives the host about its single parameter block, and the
// errors for references and sub-animations it does not have.
TEST_F(MainMaterial, DescriptorAndTemplateAnswers) {
    MtlPtr mtl = make();
    MSTR name;
    mtl->GetClassName(name);
    EXPECT_EQ(name, MSTR(L"NuvelaMtl"));
    EXPECT_EQ(mtl->ClassID(), Nuvela::ClassIdTable::Mtl);
    EXPECT_EQ(mtl->SuperClassID(), MATERIAL_CLASS_ID);
    EXPECT_EQ(mtl->NumRefs(), 1);
    EXPECT_EQ(mtl->NumSubs(), 1);
    EXPECT_EQ(mtl->SubAnimName(0), MSTR(L"Pblock"));
    EXPECT_EQ(mtl->SubAnim(0), mtl->paramBlock());
    EXPECT_EQ(mtl->NumParamBlocks(), 1);
    // Any index and any id answer the one block.
    EXPECT_EQ(mtl->GetParamBlock(3), mtl->paramBlock());
    // 42 is an arbitrary id; the block's own id is 0. Callers therefore cannot use a null answer
    // to find out whether an id exists.
    EXPECT_EQ(mtl->GetParamBlockByID(42), mtl->paramBlock());
    EXPECT_EQ(mtl->SetDlgThing(nullptr), FALSE);
    EXPECT_EQ(mtl->NumSubMtls(), 0);
    EXPECT_FALSE(mtl->SupportsShaders());
    EXPECT_FALSE(mtl->SupportsRenderElements());

    // Extra references do not exist: asking for one is an internal error naming its check.
    struct Stop {
        // The number in the text identifies the check that failed, so the exact string matters and
        // not just the type of the exception.
        const char* text;
        std::function<void()> call;
    };
    const Stop stops[] = {
        {"STOP@PluginTemplate(35)", [&] { mtl->GetReference(1); }},
        {"STOP@PluginTemplate(38)", [&] { mtl->SetReference(1, nullptr); }},
        {"STOP@PluginTemplate(41)", [&] { mtl->SubAnimName(2); }},
    };
    for (const Stop& s : stops) {
        try {
            s.call();
            // Reached only when the call returned normally, which would mean the bad index was
            // accepted.
            ADD_FAILURE() << "no exception for " << s.text;
        } catch (const Nuvela::Exception& e) {
            EXPECT_EQ(e.getCode(), 123);
            EXPECT_STREQ(e.what(), s.text);
        }
    }
}

struct SlotRow {
    // The number the host uses for the slot. It does not follow the parameter ids: bump has id 147
    // but slot 12, translucency has id 148 but slot 6.
    int slot;
    ParamID texmap; // -1: no slot
    // The parameter holding the slot's on/off switch, or -1 together with `texmap` when there is
    // no slot.
    ParamID enable;
    const wchar_t* name;
    int type;
};

// Slots 7 and 14 lie inside the range but have no parameter behind them. The last two rows, -1 and
// 18, are just outside the range and must behave in the same way as those gaps.
const SlotRow SLOTS[] = {
    {0, 141, 161, L"Diffuse color", MAPSLOT_TEXTURE},  {1, 142, 162, L"Refl. color", MAPSLOT_TEXTURE},
    {2, 143, 163, L"Refl. gloss.", MAPSLOT_TEXTURE},   {3, 144, 164, L"Refr. color", MAPSLOT_TEXTURE},
    {4, 145, 165, L"Refr. gloss.", MAPSLOT_TEXTURE},   {5, 146, 166, L"Opacity color", MAPSLOT_TEXTURE},
    {6, 148, 168, L"Transl. color", MAPSLOT_TEXTURE},  {7, -1, -1, L"", MAPSLOT_TEXTURE},
    {8, 150, 170, L"Anisotropy", MAPSLOT_TEXTURE},     {9, 151, 171, L"Aniso rot.", MAPSLOT_TEXTURE},
    {10, 152, 172, L"IOR", MAPSLOT_TEXTURE},           {11, 153, 173, L"Fresnel IOR", MAPSLOT_TEXTURE},
    {12, 147, 167, L"Bump", MAPSLOT_TEXTURE},          {13, 154, 174, L"Displacement", MAPSLOT_TEXTURE},
    {14, -1, -1, L"", MAPSLOT_TEXTURE},                {15, 156, 176, L"Refl. env.", MAPSLOT_ENVIRON},
    {16, 157, 177, L"Refr. env.", MAPSLOT_ENVIRON},    {17, 158, 178, L"Self illum.", MAPSLOT_TEXTURE},
    {-1, -1, -1, L"", MAPSLOT_TEXTURE},                {18, -1, -1, L"", MAPSLOT_TEXTURE},
};

// Enable switches that are on.
int switchesOn(IParamBlock2* pb) {
    int n = 0;
    for (const SlotRow& s : SLOTS) {
        // The test for a valid id comes first so that the block is not asked for parameter -1.
        n += s.enable >= 0 && pb->GetInt(s.enable) != 0;
    }
    return n;
}

// For each slot, stores a map through the host's slot interface, checks the map, its switch and
// the reported state, then clears it and checks again. One material serves all rows, so each row
// has to leave it empty for the next.
TEST_F(MainMaterial, StoringAMapInASlotSwitchesTheSlotOnAndClearingItOff) {
    MtlPtr mtl = make();
    IParamBlock2* pb = mtl->paramBlock();
    // Counts slot numbers including the two gaps, so it is larger than the number of usable slots,
    // 16.
    EXPECT_EQ(mtl->NumSubTexmaps(), 18);
    for (const SlotRow& s : SLOTS) {
        SCOPED_TRACE("slot " + std::to_string(s.slot));
        EXPECT_EQ(mtl->GetSubTexmapSlotName(s.slot), MSTR(s.name));
        EXPECT_EQ(mtl->MapSlotType(s.slot), s.type);
        Texmap* map = newMap();
        ASSERT_NE(map, nullptr);
        mtl->SetSubTexmap(s.slot, map);
        if (s.texmap < 0) {
            // No slot: nothing stored, nothing switched, nothing answered.
            EXPECT_EQ(mtl->GetSubTexmap(s.slot), nullptr);
            EXPECT_EQ(mtl->SubTexmapOn(s.slot), 0);
            EXPECT_EQ(mtl->mapSlotState(s.slot), 0);
            EXPECT_EQ(switchesOn(pb), 0);
            // No slot took the map, so nothing else would free it.
            map->DeleteMe();
            continue;
        }
        EXPECT_EQ(pb->GetTexmap(s.texmap), map);
        EXPECT_EQ(pb->GetInt(s.enable), 1);
        EXPECT_EQ(mtl->GetSubTexmap(s.slot), map);
        EXPECT_EQ(mtl->SubTexmapOn(s.slot), 1);
        EXPECT_EQ(mtl->mapSlotState(s.slot), 2);
        // Exactly one switch on shows that the call did not touch the switch of another slot. It
        // also depends on the previous row having cleared its own.
        EXPECT_EQ(switchesOn(pb), 1);

        // Storing null clears the switch along with the map, unlike writing null straight to the
        // map parameter, as the next test shows.
        mtl->SetSubTexmap(s.slot, nullptr);
        EXPECT_EQ(pb->GetTexmap(s.texmap), nullptr);
        EXPECT_EQ(pb->GetInt(s.enable), 0);
        EXPECT_EQ(mtl->SubTexmapOn(s.slot), 0);
        EXPECT_EQ(mtl->mapSlotState(s.slot), 0);
    }
}

// The counterpart of the slot test: writing to the block bypasses the coupling of map and switch,
// so the two can disagree. The state is 0 without a map, 1 for a map that is switched off and 2
// for a map in use.
TEST_F(MainMaterial, AMapSetDirectlyLeavesItsSwitchAlone) {
    MtlPtr mtl = make();
    IParamBlock2* pb = mtl->paramBlock();
    Texmap* map = newMap();
    ASSERT_TRUE(pb->SetValue(texmapDiffuse, 0, map));
    EXPECT_EQ(pb->GetInt(texmapOnDiffuse), 0);
    EXPECT_EQ(mtl->GetSubTexmap(0), map);
    EXPECT_EQ(mtl->SubTexmapOn(0), 0);
    EXPECT_EQ(mtl->mapSlotState(0), 1);

    ASSERT_TRUE(pb->SetValue(texmapOnDiffuse, 0, 1));
    EXPECT_EQ(mtl->SubTexmapOn(0), 1);
    EXPECT_EQ(mtl->mapSlotState(0), 2);
    // A switch without a map is not a map in use.
    ASSERT_TRUE(pb->SetValue(texmapDiffuse, 0, static_cast<Texmap*>(nullptr)));
    // The switch stays at 1 after its map is gone, so code that wants to know whether a map is in
    // use has to check for the map as well.
    EXPECT_EQ(pb->GetInt(texmapOnDiffuse), 1);
    EXPECT_EQ(mtl->SubTexmapOn(0), 0);
    EXPECT_EQ(mtl->mapSlotState(0), 0);
}

TEST_F(MainMaterial, RequirementFlagsFollowTransparency) {
    struct Row {
        // The opacity colour is set to this grey in its three channels.
        float levelRefract, levelOpacity, opacityGrey;
        ULONG flags;
    };
    const Row rows[] = {
        {0.f, 1.f, 1.f, 0x709},      // opaque
        {0.5f, 1.f, 1.f, 0x800709},  // refracting
        {0.f, 0.5f, 1.f, 0x800709},  // half opacity level
        {0.f, 1.f, 0.25f, 0x800709}, // dark opacity colour
        {0.f, 1.f, 2.f, 0x709},      // over-white opacity is still opaque
    };
    // The material is shared by the rows, which works because each one sets all three values
    // again.
    MtlPtr mtl = make();
    IParamBlock2* pb = mtl->paramBlock();
    for (const Row& r : rows) {
        pb->SetValue(levelRefract, 0, r.levelRefract);
        pb->SetValue(levelOpacity, 0, r.levelOpacity);
        pb->SetValue(colorOpacity, 0, Color(r.opacityGrey, r.opacityGrey, r.opacityGrey));
        // The two expected results differ in a single bit, 0x800000, which must appear when
        // refraction is above zero or when opacity falls below full through either its level or
        // its colour.
        EXPECT_EQ(mtl->LocalRequirements(0), r.flags) << r.levelRefract << " " << r.levelOpacity << " " << r.opacityGrey;
    }
}

// Checks the simplified shading values that the host's viewport reads, worked out from levels and
// colours in the block.
TEST_F(MainMaterial, ViewportAnswersFromTheBlock) {
    MtlPtr mtl = make();
    IParamBlock2* pb = mtl->paramBlock();
    pb->SetValue(levelDiffuse, 0, 0.5f);
    pb->SetValue(colorDiffuse, 0, Color(0.2f, 0.4f, 0.6f));
    pb->SetValue(levelReflect, 0, 0.5f);
    pb->SetValue(colorReflect, 0, Color(1.f, 0.5f, 0.f));
    pb->SetValue(reflectGlossiness, 0, 0.7f);
    const Color diffuse = mtl->GetDiffuse();
    // The level scales the colour: 0.5 x 0.2 = 0.1 for red. The specular colour below is formed in
    // the same way from the reflection level and colour.
    EXPECT_FLOAT_EQ(diffuse.r, 0.1f);
    EXPECT_FLOAT_EQ(diffuse.g, 0.2f);
    EXPECT_FLOAT_EQ(diffuse.b, 0.3f);
    const Color specular = mtl->GetSpecular();
    EXPECT_FLOAT_EQ(specular.r, 0.5f);
    EXPECT_FLOAT_EQ(specular.g, 0.25f);
    EXPECT_FLOAT_EQ(specular.b, 0.f);
    // Ten times the reflection glossiness of 0.7.
    EXPECT_FLOAT_EQ(mtl->GetShininess(), 7.f);
    const Color ambient = mtl->GetAmbient();
    EXPECT_EQ(ambient.r + ambient.g + ambient.b, 0.f);
    EXPECT_EQ(mtl->GetSelfIllum(), 0.f);
    EXPECT_TRUE(mtl->GetSelfIllumColorOn());
    EXPECT_EQ(mtl->WireSize(), 1.f);

    // Specular strength: mean reflection x 10, weakened by a low Fresnel IOR (factor 0.2 .. 1).
    pb->SetValue(levelReflect, 0, 1.f);
    pb->SetValue(colorReflect, 0, Color(1.f, 1.f, 1.f));
    // The expected factors fit the Fresnel IOR divided by 16 and held between 0.2 and 1: 8 / 16
    // gives 0.5, 1.52 / 16 is about 0.095 and is raised to 0.2, and 999 / 16 is cut to 1.
    for (auto [fresnel, factor] : {std::pair{1.52f, 0.2f}, {8.f, 0.5f}, {16.f, 1.f}, {999.f, 1.f}}) {
        pb->SetValue(fresnelIor, 0, fresnel);
        EXPECT_FLOAT_EQ(mtl->GetShinStr(), 10.f * factor) << fresnel;
    }

    // Transparency: 0.9 x min(0.99, 1 - opacity + refraction), never above 0.891.
    struct Row {
        float levelOpacity, levelRefract, expected;
    };
    // Traced for the last row: 1 - 0 + 1 = 2 is cut to 0.99, and 0.9 x 0.99 = 0.891. For the
    // second row, 1 - 0.5 + 0 = 0.5 gives 0.45.
    for (const Row& r : {Row {1.f, 0.f, 0.f}, Row {0.5f, 0.f, 0.45f}, Row {1.f, 0.5f, 0.45f}, Row {0.f, 1.f, 0.891f}}) {
        pb->SetValue(levelOpacity, 0, r.levelOpacity);
        pb->SetValue(levelRefract, 0, r.levelRefract);
        EXPECT_NEAR(mtl->GetXParency(), r.expected, 1e-6) << r.levelOpacity << " " << r.levelRefract;
    }

    mtl->SetDiffuse(Color(0.9f, 0.8f, 0.7f), 0);
    // The colour is stored as given. The diffuse level is still 0.5 here, and the setter does not
    // divide by it to make GetDiffuse answer the same colour.
    EXPECT_FLOAT_EQ(pb->GetColor(colorDiffuse).g, 0.8f);
}

// These setters are called by the host, so the error must end in a message box and not leave the
// call as an exception. That differs from the reference calls tested above, which do throw.
TEST_F(MainMaterial, UnsupportedSettersReportAStopAndChangeNothing) {
    MtlPtr mtl = make();
    IParamBlock2* pb = mtl->paramBlock();
    struct Row {
        std::function<void()> call;
        const wchar_t* text;
    };
    const Row rows[] = {
        {[&] { mtl->SetAmbient(Color(1.f, 0.f, 0.f), 0); }, L"STOP@Mtl/Mtl(84)"},
        {[&] { mtl->SetSpecular(Color(1.f, 0.f, 0.f), 0); }, L"STOP@Mtl/Mtl(90)"},
        {[&] { mtl->SetShininess(0.1f, 0); }, L"STOP@Mtl/Mtl(93)"},
    };
    for (const Row& r : rows) {
        // Emptied for each row so that exactly one box can be expected from its call.
        host::clearMessageBoxes();
        EXPECT_NO_THROW(r.call());
        const auto boxes = host::messageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, r.text);
        EXPECT_EQ(boxes[0].caption, L"Nuvela exception");
    }
    // An untouched material supplies the values to compare with, so the test needs no copy of the
    // defaults.
    MtlPtr fresh = make();
    for (const ParamRow& row : PARAMS) {
        // Compares the red channel of the colours and the plain float parameters, the kinds of
        // value these setters are given.
        if (row.type == TYPE_RGBA) {
            EXPECT_FLOAT_EQ(pb->GetColor(row.id).r, fresh->paramBlock()->GetColor(row.id).r) << narrow(row.name);
        } else if (row.type == TYPE_FLOAT) {
            EXPECT_FLOAT_EQ(pb->GetFloat(row.id), fresh->paramBlock()->GetFloat(row.id)) << narrow(row.name);
        }
    }
}

// A map that counts its updates and is valid for a limited time.
class CountingMap : public Texmap {
public:
    // An identifier of its own, so that the host does not take this map for one of the real
    // classes.
    Class_ID ClassID() override { return Class_ID(0x7E57, 0x3AB); }
    void Update(TimeValue, Interval& valid) override {
        ++updates;
        // Intersects with the interval passed in rather than replacing it, so limits set by other
        // maps are kept.
        valid &= Interval(0, 800);
    }
    int updates = 0;
};

// A map that is switched off is still updated, so it is up to date if the switch is turned on
// later.
TEST_F(MainMaterial, UpdateReachesEveryMapEvenWhenSwitchedOff) {
    MtlPtr mtl = make();
    auto* a = new CountingMap;
    auto* b = new CountingMap;
    mtl->SetSubTexmap(0, a);
    // Written to the block directly, which leaves the slot's switch at 0; the slot call above
    // turned its own on.
    mtl->paramBlock()->SetValue(texmapSelfIllum, 0, b); // off
    // Starts unlimited, so any narrowing seen afterwards comes from the update.
    Interval valid = FOREVER;
    mtl->Update(160, valid);
    EXPECT_EQ(a->updates, 1);
    EXPECT_EQ(b->updates, 1);
    EXPECT_EQ(valid.Start(), 0);
    // The maps' limit of 0 to 800 has to reach the caller. If it were lost, the host would take
    // the material as valid for longer than its maps are.
    EXPECT_EQ(valid.End(), 800);
}

// Values that differ from every default, set on a material.
void customise(Mtl& mtl, Texmap* map) {
    // Keep this in step with expectCustomised. A value equal to its default would prove nothing,
    // since a material that lost it would still pass.
    IParamBlock2* pb = mtl.paramBlock();
    pb->SetValue(colorDiffuse, 0, Color(0.1f, 0.2f, 0.3f));
    pb->SetValue(ior, 0, 2.4f);
    // The enum values are converted to int so that the integer form of SetValue is chosen.
    pb->SetValue(brdf, 0, int(BRDF_WARD));
    pb->SetValue(alphaMode, 0, int(ALPHA_ALWAYS_TRANSPARENT));
    pb->SetValue(roundedCornersSamples, 0, 33);
    pb->SetValue(gBufferOverride, 0, 7);
    pb->SetValue(twosidedGlass, 0, 1);
    // Stored through the slot and not the block, so that the switch goes on as well and its
    // survival can be checked.
    mtl.SetSubTexmap(0, map);
    mtl.SetName(L"Glass");
    mtl.SetGBufID(3);
}

void expectCustomised(Mtl& mtl) {
    IParamBlock2* pb = mtl.paramBlock();
    // Returns from this helper only; a caller carries on with its own remaining checks.
    ASSERT_NE(pb, nullptr);
    EXPECT_FLOAT_EQ(pb->GetColor(colorDiffuse).b, 0.3f);
    EXPECT_FLOAT_EQ(pb->GetFloat(ior), 2.4f);
    EXPECT_EQ(pb->GetInt(brdf), BRDF_WARD);
    EXPECT_EQ(pb->GetInt(alphaMode), ALPHA_ALWAYS_TRANSPARENT);
    EXPECT_EQ(pb->GetInt(roundedCornersSamples), 33);
    EXPECT_EQ(pb->GetInt(gBufferOverride), 7);
    EXPECT_EQ(pb->GetInt(twosidedGlass), 1);
    EXPECT_NE(mtl.GetSubTexmap(0), nullptr);
    // Checked separately from the map, as map and switch are two parameters and one could be lost
    // without the other.
    EXPECT_EQ(mtl.SubTexmapOn(0), 1);
    EXPECT_EQ(mtl.GetName(), MSTR(L"Glass"));
    EXPECT_EQ(mtl.GetGBufID(), 3u);
}

TEST_F(MainMaterial, SceneSaveAndLoadKeepsTheBlockNameAndMaps) {
    // A plain pointer and not MtlPtr, because the node holds the material from SetMtl on and
    // clearing the scene removes both.
    Mtl* mtl = newMtl();
    customise(*mtl, newMap());
    INode* node = host::createNode(host::create<Object>(GEOMOBJECT_CLASS_ID, SPHERE_CLASS_ID), L"Ball");
    node->SetMtl(mtl);
    std::vector<uint8_t> bytes;
    std::wstring error;
    ASSERT_TRUE(host::saveSceneBytes(bytes, error)) << narrow(error);
    // The original is gone before loading, so what is found afterwards can only come from the
    // saved bytes. Neither `mtl` nor `node` may be used from here on.
    host::clearScene();

    std::vector<INode*> top;
    ASSERT_TRUE(host::loadSceneBytes(bytes, error, &top)) << narrow(error);
    ASSERT_EQ(top.size(), 1u);
    // The cast also shows that the loader found the real class and did not put a placeholder in
    // its place.
    auto* loaded = dynamic_cast<Mtl*>(top[0]->GetMtl());
    ASSERT_NE(loaded, nullptr);
    expectCustomised(*loaded);
}

// Feeds the material's Load with a normal stream, one with an unknown chunk in front, an empty one
// and one that was cut off.
TEST_F(MainMaterial, LoadTakesThePluginChunkSkipsOthersAndRefusesDamage) {
    MtlPtr source = make();
    source->SetName(L"Saved");
    host::ChunkWriter plain;
    ASSERT_EQ(source->Save(&plain), IO_OK);
    ASSERT_TRUE(plain.ok());

    // A foreign chunk before the plug-in chunk.
    host::ChunkWriter mixed;
    // The unknown chunk has contents of its own, so Load has to step over the data too and not
    // just the header.
    mixed.BeginChunk(0x1234);
    const uint32_t junk = 0xDEADBEEF;
    ULONG written = 0;
    mixed.Write(&junk, sizeof junk, &written);
    mixed.EndChunk();
    ASSERT_EQ(source->Save(&mixed), IO_OK);

    struct Row {
        const char* what;
        std::vector<uint8_t> bytes;
        IOResult result;
        // Null means the name is not checked: after a failed load nothing is promised about the
        // material's contents.
        const wchar_t* name;
    };
    std::vector<uint8_t> damaged = plain.bytes();
    // Dropping the last three bytes leaves a chunk whose header announces more data than follows.
    damaged.resize(damaged.size() - 3);
    const Row rows[] = {
        {"plug-in chunk", plain.bytes(), IO_OK, L"Saved"},
        {"foreign chunk first", mixed.bytes(), IO_OK, L"Saved"},
        {"no chunk", {}, IO_OK, L""},
        {"cut short", damaged, IO_ERROR, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // A new material for each row, so a name loaded by one row cannot make the next one pass.
        // The empty stream counts as success and must leave the name empty.
        MtlPtr target = make();
        host::ChunkReader reader(r.bytes);
        EXPECT_EQ(target->Load(&reader), r.result);
        if (r.name) {
            EXPECT_EQ(target->GetName(), MSTR(r.name));
        }
    }
}

// Checks first that the copy has equal values, then that changing the copy leaves the source
// alone.
TEST_F(MainMaterial, CloneHasItsOwnBlockWithEqualValues) {
    MtlPtr source = make();
    customise(*source, newMap());
    MtlPtr copy(dynamic_cast<Mtl*>(CloneRefHierarchy(source.get())));
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy.get(), source.get());
    // With a shared block the value checks would still pass, so the pointers are compared as well.
    EXPECT_NE(copy->paramBlock(), source->paramBlock());
    expectCustomised(*copy);

    // From here on only the copy is changed: a number, a map slot and the name. Each must still
    // have its earlier value in the source.
    copy->paramBlock()->SetValue(ior, 0, 1.1f);
    copy->SetSubTexmap(0, nullptr);
    copy->SetName(L"Other");
    EXPECT_FLOAT_EQ(source->paramBlock()->GetFloat(ior), 2.4f);
    EXPECT_NE(source->GetSubTexmap(0), nullptr);
    EXPECT_EQ(source->SubTexmapOn(0), 1);
    EXPECT_EQ(source->GetName(), MSTR(L"Glass"));
}

// Customises a material, resets it and compares it with a new one, parameter by parameter.
TEST_F(MainMaterial, ResetRestoresEveryDefault) {
    MtlPtr mtl = make();
    customise(*mtl, newMap());
    // Must also undo the map in slot 0 and its switch; the switch is covered by the TYPE_BOOL case
    // below.
    mtl->Reset();
    MtlPtr fresh = make();
    IParamBlock2* pb = mtl->paramBlock();
    for (const ParamRow& row : PARAMS) {
        SCOPED_TRACE(narrow(row.name));
        switch (row.type) {
        // One channel is enough to notice the change: customise set the blue of the diffuse colour
        // to 0.3, while its default is 0.5.
        case TYPE_RGBA: EXPECT_FLOAT_EQ(pb->GetColor(row.id).b, fresh->paramBlock()->GetColor(row.id).b); break;
        case TYPE_TEXMAP: EXPECT_EQ(pb->GetTexmap(row.id), nullptr); break;
        case TYPE_INT:
        case TYPE_BOOL: EXPECT_EQ(pb->GetInt(row.id), fresh->paramBlock()->GetInt(row.id)); break;
        default: EXPECT_FLOAT_EQ(pb->GetFloat(row.id), fresh->paramBlock()->GetFloat(row.id)); break;
        }
    }
}

} // namespace
} // namespace utilstest
