/*
 * Checks the parameter block that keeps render settings with a scene against a golden text table,
 * the registered property descriptors and the rollout layouts. The fixture registers the
 * descriptors for a build mode and then fills a fresh block, in that order, because the defaults
 * the block receives depend on the mode registered last. The registry is shared by the whole
 * process, so each build sets it up again. Two tests leave that path: one feeds a hand-made
 * rollout to the row list, the other examines the single block descriptor the process shares.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "ParamBlock2.h"
#include "PluginTestSupport.h"
#include "support/GoldenFile.h"
#include "settings/SettingIds.h"
#include "settings/PluginSettings.h"
#include "ui/RolloutLayouts.h"

using namespace Nuvela;

namespace {

// The block as scenes store it, in block order: one line a parameter (id, internal name, type,
// UI name; "-" marks a removed parameter) in tests/data/settings/nuvela-pb.txt, which
// scripts/update-golden rewrites from the built table.
const std::string GOLDEN = NUVELA_TEST_DATA "/settings/nuvela-pb.txt";

// A type without a case prints as "?" instead of failing here, so it shows up as a difference in
// the golden text.
const char* typeName(ParamType2 type) {
    switch (type) {
    case TYPE_INT: return "int";
    case TYPE_FLOAT: return "float";
    case TYPE_BOOL: return "bool";
    case TYPE_STRING: return "string";
    case TYPE_RGBA: return "rgba";
    case TYPE_WORLD: return "world";
    case TYPE_MTL: return "material";
    case TYPE_TEXMAP: return "map";
    case TYPE_INODE_TAB: return "node list";
    case TYPE_STRING_TAB: return "string list";
    default: return "?";
    }
}

// Both marks must be present. A row with only the removed flags or only the removed label counts
// as live and has to pass the flag and range checks.
bool isRemoved(const ParamDef& p) {
    return p.flags == NuvelaPb::REMOVED_FLAGS && p.local_name == NuvelaPb::REMOVED_NAME;
}

// Walks the parameters in block order without sorting, so swapping two rows changes the text even
// though ids and names stay the same. The heading is part of the compared text too.
std::string blockText(const ParamBlockDesc2& desc) {
    std::string out = "# id\tname\ttype\tshown as (\"-\": removed parameter), in block order\n";
    for (const auto& p : desc.paramdefs) {
        out += std::to_string(p->ID) + '\t' + String(p->int_name).toNarrow() + '\t' + typeName(p->type) + '\t' +
               (isRemoved(*p) ? std::string("-") : String(p->local_name_text).toNarrow()) + '\n';
    }
    return out;
}

class NuvelaPbFixture : public ::testing::Test {
protected:
    // A block descriptor built in the given mode, as registerPluginSettings builds it.
    static std::unique_ptr<ParamBlockDesc2> build(bool developerMode) {
        // The mode enters only here: addParams takes no mode, so defaults that differ between the
        // modes come from what this call registers. It must run before addParams.
        plugintest::registerAll(developerMode);
        auto desc = std::make_unique<ParamBlockDesc2>(NuvelaPb::BLOCK_ID, L"NuvelaPb", NuvelaPb::LOCAL_NAME, nullptr, NuvelaPb::FLAGS,
                                                      NuvelaPb::VERSION, 0);
        NuvelaPb::addParams(*desc);
        return desc;
    }
};

TEST_F(NuvelaPbFixture, ParametersFollowTheTable) {
    auto desc = build(false);
    const std::string made = blockText(*desc);
    EXPECT_EQ(made, golden::readOrUpdate(GOLDEN, made)) << GOLDEN << golden::STALE;
    int removed = 0;
    for (int i = 0; i < desc->Count(); ++i) {
        const ParamDef& got = *desc->paramdefs[static_cast<size_t>(i)];
        const std::string what = "row " + std::to_string(i) + " id " + std::to_string(got.ID);
        // Removed rows still hold their place in the block and are counted, but they have no live
        // flags or range to compare.
        if (isRemoved(got)) {
            ++removed;
            continue;
        }
        // Expected flags by kind: a list such as TYPE_INODE_TAB has P_VARIABLE_SIZE, a single
        // material or map has 0, and everything else, strings and switches included, has
        // P_ANIMATABLE.
        const bool object = got.type == TYPE_MTL || got.type == TYPE_TEXMAP || is_tab(got.type);
        EXPECT_EQ(got.flags, object ? (is_tab(got.type) ? P_VARIABLE_SIZE : 0) : P_ANIMATABLE) << what;
        if (got.type == TYPE_INT || got.type == TYPE_FLOAT || got.type == TYPE_WORLD) {
            // Range and default from the property.
            const PropertyDescriptor* d = PropertyDescriptor::get(got.ID);
            // Stops the test here, because the comparisons below read through the pointer.
            ASSERT_NE(d, nullptr) << what;
            EXPECT_TRUE(got.has_range) << what;
            if (got.type == TYPE_INT) {
                EXPECT_EQ(got.range_low, d->minimum.getInt()) << what;
                EXPECT_EQ(got.range_high, d->maximum.getInt()) << what;
                EXPECT_EQ(got.def_i, d->defaultValue.getInt()) << what;
            } else {
                // Compared as float, the precision in which the property gives its limits. The
                // default of a float or world parameter is in def_v[0], that of an int in def_i.
                EXPECT_EQ(static_cast<float>(got.range_low), d->minimum.getFloat()) << what;
                EXPECT_EQ(static_cast<float>(got.range_high), d->maximum.getFloat()) << what;
                EXPECT_EQ(got.def_v[0], d->defaultValue.getFloat()) << what;
            }
        }
    }
    // Retiring a parameter keeps its row and raises this number by one; dropping a retired row
    // lowers it. The count below includes removed rows, so Count() stays equal to rowCount() when
    // a parameter is merely retired.
    EXPECT_EQ(removed, 16);
    EXPECT_EQ(NuvelaPb::rowCount(), desc->Count());
}

TEST_F(NuvelaPbFixture, EveryShownPluginPropertyButTheResumeFileIsAParameter) {
    auto desc = build(false);
    for (const PropertyDescriptor& d : pluginDescriptors) {
        // Compares two truth values, so it works both ways: id 1031 must be absent (index -1) and
        // every other plug-in property must be present.
        EXPECT_EQ(desc->IDtoIndex(static_cast<ParamID>(d.id)) != -1, d.id != 1031) << d.name;
    }
    // Shown in the GI rollout, so saved with the scene.
    EXPECT_NE(desc->IDtoIndex(528), -1);
}

TEST_F(NuvelaPbFixture, DefaultsFollowTheBuildMode) {
    struct Case {
        bool developer;
        int meditCustom, maxBackground, uiMode;
        float maxPtSampleIntensity;
    };
    // Release runs first and developer second, so the second pass also proves that registering
    // again replaces earlier defaults: parameter 148 goes from 20.0 to 0.0 within one process.
    for (const Case c : {Case{false, 1, 1, 1, 20.0f}, Case{true, 0, 0, 0, 0.0f}}) {
        auto desc = build(c.developer);
        EXPECT_EQ(desc->GetParamDef(160).def_i, c.meditCustom) << c.developer;
        EXPECT_EQ(desc->GetParamDef(1017).def_i, c.maxBackground) << c.developer;
        EXPECT_EQ(desc->GetParamDef(159).def_i, c.uiMode) << c.developer;
        EXPECT_EQ(desc->GetParamDef(148).def_v[0], c.maxPtSampleIntensity) << c.developer;
    }
    auto desc = build(false);
    EXPECT_EQ(desc->GetParamDef(178).def_s, L"C:/autosave");
    EXPECT_EQ(desc->GetParamDef(192).def_v[0], 1.0f);
    EXPECT_EQ(desc->GetParamDef(190).def_v[0], 0.0f);
}

// A setting shown in Render Setup is kept with the scene without a row of its own in the list.
TEST(NuvelaPbRows, ShownSettingsTheListLacksFollowIt) {
    // Of these seven cells only two yield rows. The engine and the material are in the list
    // already, the button binds no setting, the second "Export only" repeats the first, and 4242
    // has no property behind it. That leaves EXPORT_ONLY and BVH_COST_ITERATION, in cell order.
    const RolloutLayout rollouts[] = {{.key = 0, .dialogId = 1, .category = 2000, .caption = L"Test",
                                       .table = {100, 20,
                                                 {
                                                     checkCell(1, L"Export only:", SettingId::EXPORT_ONLY),
                                                     listCell(3, L"Engine:", SettingId::RENDERER), // listed
                                                     buttonCell(5, L"Press"),
                                                     mapCell(7, L"Material", PluginSettingId::OVERRIDE_MTL), // listed, no property
                                                     inWorldUnits(spinCell(9, L"Cost", SettingId::BVH_COST_ITERATION)),
                                                     checkCell(11, L"Again", SettingId::EXPORT_ONLY), // shown twice, kept once
                                                     spinCell(13, L"No such setting", 4242),
                                                 }}}};
    // With no rollouts the result is the plain list. Measuring against it keeps the test valid
    // when the list itself grows.
    const std::vector<NuvelaPbRow> listed = NuvelaPb::blockRows({});
    const std::vector<NuvelaPbRow> rows = NuvelaPb::blockRows(rollouts);
    ASSERT_EQ(rows.size(), listed.size() + 2);
    std::int32_t lastUiName = 0;
    // Takes the highest label id instead of the last row's, since added rows must continue above
    // every id in use: the first gets the highest plus 1, the second plus 2.
    for (const NuvelaPbRow& row : listed) lastUiName = std::max(lastUiName, row.uiNameId);
    const NuvelaPbRow& exportOnly = rows[listed.size()];
    EXPECT_EQ(exportOnly.id, SettingId::EXPORT_ONLY);
    EXPECT_EQ(exportOnly.type, PB_TYPE_FROM_DESCRIPTOR);
    EXPECT_EQ(exportOnly.uiNameId, lastUiName + 1);
    EXPECT_EQ(exportOnly.name, nullptr);
    // The label loses its closing colon on the way from the cell ("Export only:") to the row.
    EXPECT_STREQ(exportOnly.uiName, "Export only");
    const NuvelaPbRow& cost = rows[listed.size() + 1];
    EXPECT_EQ(cost.id, SettingId::BVH_COST_ITERATION);
    // A cell marked as world units fixes the type at once, while the plain cell above leaves it to
    // be looked up from the property.
    EXPECT_EQ(cost.type, static_cast<std::uint32_t>(TYPE_WORLD));
    EXPECT_EQ(cost.uiNameId, lastUiName + 2);
    EXPECT_STREQ(cost.uiName, "Cost");
}

// Every setting a rollout binds is a parameter of the block, of the type its control shows.
TEST_F(NuvelaPbFixture, EverySettingRenderSetupShowsIsAParameter) {
    auto desc = build(false);
    for (const RolloutLayout& rollout : rolloutLayouts()) {
        for (const RolloutCell& control : rollout.table.cells) {
            // Zero means that the cell binds no setting, as with a plain button.
            if (control.setting == 0) continue;
            const std::string what = "rollout " + std::to_string(rollout.key) + " control " + std::to_string(control.id());
            ASSERT_NE(desc->IDtoIndex(static_cast<ParamID>(control.setting)), -1) << what;
            const ParamType2 type = desc->GetParamDef(static_cast<ParamID>(control.setting)).type;
            if (control.controls.front().kind == host::ControlKind::ColorSwatch) {
                EXPECT_EQ(type, TYPE_RGBA) << what;
            } else if (control.spinnerId()) {
                // Holds in both directions: a spinner in world units needs a TYPE_WORLD parameter,
                // and any other spinner must not have one.
                EXPECT_EQ(type == TYPE_WORLD, control.worldUnits) << what;
            }
        }
    }
}

TEST_F(NuvelaPbFixture, ProcessDescriptorIsFilledOnce) {
    plugintest::registerAll(false);
    // A second registration on top of the one inside registerAll. If it appended its rows again,
    // Count() would come out above rowCount().
    registerPluginSettings(false);
    ParamBlockDesc2& desc = NuvelaPb::descriptor();
    EXPECT_EQ(desc.Count(), NuvelaPb::rowCount());
    EXPECT_EQ(desc.ID, 0);
    EXPECT_EQ(desc.int_name, L"NuvelaPb");
    EXPECT_EQ(desc.local_name, 3080);
    // Written as plain numbers on purpose of comparison: build() uses the named constants and
    // would follow a change to them, whereas these checks fail.
    EXPECT_EQ(desc.flags, 0x242);
    EXPECT_EQ(desc.version, 938477);
}

} // namespace
