// The renderer's settings through the loaded module: its parameter block, user defaults, scene
// save and load, clone and JSON scenes.
#include <cmath>

#include "ChunkIO.h"
#include "PluginFixture.h"
#include "SceneFile.h"
#include "settings/PropertyDescriptor.h"
#include "settings/SettingIds.h"
#include "settings/MaxSettings.h"
#include "settings/PluginSettings.h"

namespace plugtest {
namespace {

using Nuvela::MaxSettings;
using Nuvela::PropertyDescriptor;
using Nuvela::PropertyValue;
namespace SettingId = Nuvela::SettingId;

constexpr int GI_IC_PRECOMP_AMOUNT = 528;
constexpr int IS_INTERACTIVE = 1036;

// Compares exactly, floats included, so a value that changes at all on its way through a file or a
// clone counts as different. The type check comes first because each getter is then called only on
// a value of its own type.
bool same(const PropertyValue& a, const PropertyValue& b) {
    if (a.getType() != b.getType()) return false;
    switch (a.getType()) {
    case PropertyValue::TYPE_INT: return a.getInt() == b.getInt();
    case PropertyValue::TYPE_FLOAT: return a.getFloat() == b.getFloat();
    case PropertyValue::TYPE_BOOL: return a.getBool() == b.getBool();
    case PropertyValue::TYPE_VEC3: {
        const Nuvela::Rgb x = a.getRgb(), y = b.getRgb();
        return x.r == y.r && x.g == y.g && x.b == y.b;
    }
    case PropertyValue::TYPE_STRING: return a.getString() == b.getString();
    // A type without a case is never equal, even to itself, so a new property type fails the tests
    // instead of passing unchecked.
    default: return false;
    }
}

// A value of the property's type that differs from its default and lies in its range.
PropertyValue otherValue(const PropertyDescriptor& d) {
    switch (d.type) {
    case PropertyValue::TYPE_INT:
        // The maximum, unless that is the default: with a range of 0 to 10, a default of 4 gives
        // 10 and a default of 10 gives 0.
        return PropertyValue(d.defaultValue.getInt() == d.maximum.getInt() ? d.minimum.getInt() : d.maximum.getInt());
    case PropertyValue::TYPE_FLOAT: {
        const float lo = d.minimum.getFloat(), hi = d.maximum.getFloat();
        float v = d.defaultValue.getFloat() == lo ? hi : lo;
        // An open-ended range has no usable bound. With a default of 0, a minimum of 0 and an
        // infinite maximum, v becomes infinite and is replaced by 1.
        if (std::isinf(v)) v = d.defaultValue.getFloat() + 1.0f;
        return PropertyValue(v);
    }
    case PropertyValue::TYPE_BOOL: return PropertyValue(!d.defaultValue.getBool());
    // These three fractions are exact in binary floating point, and they differ from each other,
    // so swapped components would show.
    case PropertyValue::TYPE_VEC3: return PropertyValue::fromVec3(0.25f, 0.5f, 0.75f);
    // Building the text from the name gives each string setting its own value, so one stored under
    // another's id is noticed.
    default: return PropertyValue(Nuvela::String(d.name) + "-value");
    }
}

// The ids of the block's live parameters that are settings.
std::vector<int> blockSettingIds(IParamBlock2* pb) {
    std::vector<int> ids;
    ParamBlockDesc2* desc = pb->GetDesc();
    for (int i = 0; i < desc->Count(); ++i) {
        const ParamDef& pd = *desc->paramdefs[static_cast<size_t>(i)];
        // Callers dereference PropertyDescriptor::get(id) without a null check and rely on this
        // filter to drop ids that have no descriptor.
        if (pd.int_name != L"obsoleteParam" && PropertyDescriptor::get(pd.ID)) ids.push_back(pd.ID);
    }
    return ids;
}

// A MaxSettings store is only a view of a block the renderer owns. The tests detach it with
// setParamBlock(nullptr) before they hand over or delete that renderer.
class RendererSettings : public PluginHost {
protected:
    // A store over the block of a renderer the module made.
    static void view(MaxSettings& store, Renderer* r) { store.setParamBlock(r->GetParamBlock(0)); }
};

TEST_F(RendererSettings, TheBlockHoldsTheSettingsAndStartsFromTheUserDefaults) {
    Renderer* r = makeRenderer("int progressive.maxPasses = 7\nbool lockGui = true\n");
    ASSERT_EQ(r->NumParamBlocks(), 1);
    IParamBlock2* pb = r->GetParamBlock(0);
    ASSERT_NE(pb, nullptr);
    EXPECT_EQ(r->NumRefs(), 1);
    EXPECT_EQ(r->GetReference(0), pb);
    EXPECT_EQ(r->SubAnim(0), pb);
    EXPECT_EQ(std::wstring(r->SubAnimName(0)), L"Pblock");
    EXPECT_EQ(r->GetParamBlockByID(9), pb);
    EXPECT_EQ(pb->GetDesc()->Count(), Nuvela::NuvelaPb::rowCount());
    // The user defaults are in the block, both the core's keys and the plug-in's.
    EXPECT_EQ(pb->GetInt(static_cast<ParamID>(SettingId::PROGRESSIVE_MAX_PASSES), 0), 7);
    EXPECT_EQ(pb->GetInt(1042, 0), 1);
    // A reset goes back to the block defaults, then the user defaults again.
    pb->SetValue(static_cast<ParamID>(SettingId::PROGRESSIVE_MAX_PASSES), 0, 3);
    // The block holds 3 at this point, so reading 7 afterwards shows that the reset applied the
    // user defaults again.
    r->ResetParams();
    EXPECT_EQ(pb->GetInt(static_cast<ParamID>(SettingId::PROGRESSIVE_MAX_PASSES), 0), 7);
}

TEST_F(RendererSettings, SceneSaveAndLoadKeepEverySettingAndResetTheSpecialRenderSwitches) {
    Renderer* r = makeRenderer();
    MaxSettings store;
    view(store, r);
    const std::vector<int> ids = blockSettingIds(r->GetParamBlock(0));
    // With an empty or short id list the loops below would pass while checking little.
    ASSERT_GT(ids.size(), 150u);
    for (int id : ids) store.set(id, otherValue(*PropertyDescriptor::get(id)));
    // Both switches get the opposite of what is expected after loading, whatever the loop gave
    // them, so the final checks can't pass by chance.
    store.set(SettingId::DO_SHADING, PropertyValue(false));
    store.set(IS_INTERACTIVE, PropertyValue(true));
    store.setParamBlock(nullptr);
    GetCOREInterface()->AssignProductionRenderer(r);
    renderer = nullptr; // the scene holds it now

    std::vector<uint8_t> bytes;
    std::wstring error;
    ASSERT_TRUE(host::saveSceneBytes(bytes, error)) << std::string(error.begin(), error.end());
    // Drops the production renderer, so the one found after loading can only come from the saved
    // bytes.
    host::resetRenderSettings();
    ASSERT_EQ(host::sceneGlobal(host::SceneGlobal::ProductionRenderer), nullptr);
    ASSERT_TRUE(host::loadSceneBytes(bytes, error)) << std::string(error.begin(), error.end());
    auto* loaded = dynamic_cast<Renderer*>(host::sceneGlobal(host::SceneGlobal::ProductionRenderer));
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(loaded->GetParamBlock(0), nullptr);

    MaxSettings after;
    view(after, loaded);
    for (int id : ids) {
        if (id == SettingId::DO_SHADING || id == IS_INTERACTIVE) continue;
        // The exponent reads 0 while the camera exposure (set above) is on.
        if (id == 340) continue;
        const PropertyDescriptor& d = *PropertyDescriptor::get(id);
        EXPECT_TRUE(same(after.get(id), otherValue(d))) << d.name;
    }
    // Reads the block directly, because the store's getter would answer 0 here; the saved number
    // itself must survive.
    EXPECT_EQ(loaded->GetParamBlock(0)->GetFloat(340, 0), otherValue(*PropertyDescriptor::get(340)).getFloat());
    EXPECT_NE(after.get(GI_IC_PRECOMP_AMOUNT).getFloat(), PropertyDescriptor::get(GI_IC_PRECOMP_AMOUNT)->defaultValue.getFloat());
    EXPECT_TRUE(after.get(SettingId::DO_SHADING).getBool());
    EXPECT_FALSE(after.get(IS_INTERACTIVE).getBool());
    after.setParamBlock(nullptr);
}

TEST_F(RendererSettings, CloneKeepsEverySetting) {
    Renderer* r = makeRenderer();
    MaxSettings store;
    view(store, r);
    const std::vector<int> ids = blockSettingIds(r->GetParamBlock(0));
    for (int id : ids) store.set(id, otherValue(*PropertyDescriptor::get(id)));
    store.setParamBlock(nullptr);
    RemapDir* remap = NewRemapDir();
    auto* copy = static_cast<Renderer*>(r->Clone(*remap));
    remap->DeleteThis();
    ASSERT_NE(copy, nullptr);
    // With a shared block, every comparison below would hold without anything having been copied.
    ASSERT_NE(copy->GetParamBlock(0), r->GetParamBlock(0));
    MaxSettings cloned;
    view(cloned, copy);
    // Unlike a scene load, a clone also keeps DO_SHADING and IS_INTERACTIVE, so neither is skipped
    // here.
    for (int id : ids) {
        if (id == 340) continue;
        EXPECT_TRUE(same(cloned.get(id), otherValue(*PropertyDescriptor::get(id)))) << id;
    }
    cloned.setParamBlock(nullptr);
    copy->DeleteThis();
}

} // namespace
} // namespace plugtest
