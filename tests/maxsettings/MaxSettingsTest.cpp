/*
 * Exercises a settings store both with a parameter block behind it and without one, from single
 * reads and writes up to scene chunks, the defaults file and a material editor render. The fixture
 * gives each test a fresh block, two stores and a data folder of its own. Tests write through a
 * store or straight into the block, then read from the other side to see where a value lives and
 * which rules apply on the way. Errors are checked by their exact text, either caught as
 * exceptions or taken from the host's recorded message boxes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <thread>

#include "ChunkIO.h"
#include "Interface.h"
#include "MaxWin.h"
#include "Mtl.h"
#include "ParamBlock2.h"
#include "PluginTestSupport.h"
#include "base/Exception.h"
#include "settings/SettingIds.h"
#include "settings/MaxSettings.h"
#include "settings/PluginSettings.h"

using namespace Nuvela;
using namespace Nuvela::SettingId;
using namespace Nuvela::PluginSettingId;
namespace fs = std::filesystem;

namespace {

// Turns a call into the text of the Exception it throws. A call that returns normally gives
// "(nothing thrown)", so comparing with an expected message also fails when no error came. Other
// exception types pass through to the test framework.
std::string messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        EXPECT_EQ(e.getCode(), Exception::CODE_STOP);
        return e.getMessage().toNarrow();
    }
    return "(nothing thrown)";
}

// A map that reports its own destruction, so that a test can see the moment the last reference
// lets go of it.
class SlotMap : public Texmap {
public:
    ~SlotMap() override {
        // Most maps here have no callback, and calling an empty std::function would throw out of a
        // destructor and end the process.
        if (onDelete) onDelete();
    }
    Class_ID ClassID() override { return Class_ID(0x7E57, 3); }
    void DeleteThis() override { delete this; }
    std::function<void()> onDelete;
};

// Owns the descriptor, the block built from it and the scratch data folder. The store called
// "store" works on the block, "global" has none, so a test can compare both kinds under the same
// conditions.
class MaxSettingsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        plugintest::registerAll(false);
        desc = std::make_unique<ParamBlockDesc2>(NuvelaPb::BLOCK_ID, L"NuvelaPb", NuvelaPb::LOCAL_NAME, nullptr, NuvelaPb::FLAGS,
                                                 NuvelaPb::VERSION, 0);
        NuvelaPb::addParams(*desc);
        block = CreateParameterBlock2(desc.get(), nullptr);
        store.setParamBlock(block);
        // The process id and the test name keep tests that run at the same time in separate
        // processes from sharing a defaults file.
        folder = fs::temp_directory_path() / ("nuvela_maxsettings_" + std::to_string(::getpid()) + "_" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was aborted may have left a folder of the same name, and an old defaults file
        // in it would change what the tests load.
        fs::remove_all(folder);
        fs::create_directories(folder);
        MaxSettings::setDataFolder(String(folder.string() + "/"));
        // The message box record belongs to the host and outlives a test, so it is emptied here
        // for the tests that count boxes.
        host::clearMessageBoxes();
    }
    void TearDown() override {
        // The store has to let go of the block before the block is deleted, since the store itself
        // lives until the fixture is destroyed.
        store.setParamBlock(nullptr);
        block->DeleteThis();
        fs::remove_all(folder);
        // The data folder is set on the class, not on one store, so it would otherwise still point
        // at the removed folder in the next test.
        MaxSettings::setDataFolder(String());
    }
    fs::path confPath() const { return fs::path(MaxSettings::defaultsFilePath(MaxSettings::dataFolder()).toNarrow()); }
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before a test loads it. An existing file is replaced, not extended.
    void writeConf(const std::string& text) const { std::ofstream(confPath()) << text; }

    std::unique_ptr<ParamBlockDesc2> desc;
    IParamBlock2* block = nullptr;
    MaxSettings store;
    MaxSettings global; // no block
    fs::path folder;
};

// Covers the three reasons for refusing a write: a value of another type, a value outside the
// range (NaN included) and an unknown id. There is no conversion between types, so even int 1 is
// refused for a bool.
TEST_F(MaxSettingsFixture, RefusedWritesGiveTheirMessageAndChangeNothing) {
    struct Case {
        int id;
        PropertyValue value;
        const char* message;
    };
    const Case cases[] = {
        {DR_ENABLE, PropertyValue(1), "Property dr.enable is int, not bool"},
        {UI_MODE, PropertyValue(1.0f), "Property ui.Mode is float, not int"},
        {COLOR_BACKGROUND, PropertyValue("white"), "Property scene.colorBackground is string, not vec3"},
        {MAT_EDITOR_QUALITY, PropertyValue(100.0f), "Illegal value of property matEditorQuality: '100'; required: Between 0.01 and 99"},
        {MB_SHUTTER_SPEED, PropertyValue(0.0f), "Illegal value of property mb.shutterSpeed: '0'; required: Between 0.001 and 999"},
        {DOF_FOCAL_DISTANCE, PropertyValue(0.0f), "Illegal value of property dofFocalDistance: '0'; required: Between 1e-07 and 1e+25"},
        {UI_MODE, PropertyValue(3), "Illegal value of property ui.Mode: '3'; required: Between 0 and 2"},
        {VFB_AUTOSAVE_INTERVAL, PropertyValue(0), "Illegal value of property vfb.autosave.interval: '0'; required: Between 1 and 86400"},
        {MAT_EDITOR_QUALITY, PropertyValue(std::numeric_limits<float>::quiet_NaN()),
         "Illegal value of property matEditorQuality: 'nan'; required: Between 0.01 and 99"},
        {4242, PropertyValue(1), "Property not found: 4242"},
    };
    // Both kinds of store get the same cases and must give the same messages, so the checks may
    // not depend on where a value is kept.
    for (MaxSettings* s : {&store, &global}) {
        for (const Case& c : cases) {
            // Id 4242 has no descriptor, so there is no old value to read and no type to compare;
            // for it the refusal message is the whole check.
            const bool known = PropertyDescriptor::get(c.id) != nullptr;
            const std::string before = known ? messageOf([&] { (void)s->get(c.id); }) : "";
            EXPECT_EQ(messageOf([&] { s->set(c.id, c.value); }), c.message) << c.id;
            if (known) {
                // Reading it still answers the old value.
                EXPECT_EQ(messageOf([&] { (void)s->get(c.id); }), before);
                EXPECT_EQ(s->get(c.id).getType(), PropertyDescriptor::get(c.id)->type);
            }
        }
        // These are the values from before the refused writes. UI_MODE, for example, is still 1
        // after attempts with 1.0f and 3.
        EXPECT_FALSE(s->get(DR_ENABLE).getBool());
        EXPECT_EQ(s->get(MAT_EDITOR_QUALITY).getFloat(), 1.0f);
        EXPECT_EQ(s->get(UI_MODE).getInt(), 1);
    }
    EXPECT_EQ(messageOf([&] { (void)store.get(4242); }), "Property not found: 4242");
}

TEST_F(MaxSettingsFixture, GlobalStoreAnswersDefaultsForKeysTheFileLeftOut) {
    // No file was loaded and nothing was set, so each answer comes from the descriptor's default
    // and must carry the descriptor's type.
    for (const PropertyDescriptor& d : pluginDescriptors) {
        EXPECT_EQ(global.get(d.id).getType(), d.type) << d.name;
    }
    EXPECT_TRUE(global.get(CUSTOM_MAT_ED).getBool()); // release default
    EXPECT_EQ(global.get(RESUME_FILENAME).getString(), String());
    global.set(RESUME_FILENAME, PropertyValue("dump.exr"));
    EXPECT_EQ(global.get(RESUME_FILENAME).getString(), String("dump.exr"));
    // The file name to resume from is kept outside the block even by a store that has one, which
    // is why both stores answer false here and DR_ENABLE answers true below.
    EXPECT_FALSE(global.isBlockParameter(RESUME_FILENAME));
    EXPECT_FALSE(store.isBlockParameter(RESUME_FILENAME));
    EXPECT_TRUE(store.isBlockParameter(DR_ENABLE));
}

TEST_F(MaxSettingsFixture, BlockValuesReadLimitedToTheirRange) {
    // Scripts may put anything into the block.
    block->SetValue(UI_MODE, 0, 7);
    block->SetValue(DOF_BOKEH_BLADES, 0, -5);
    block->SetValue(MAT_EDITOR_QUALITY, 0, 500.0f);
    // The expected value is worked out from what the block really holds, so the check stands
    // whether or not the block limits values itself. If it kept 7, min(7, 2) gives 2; for the
    // blades below, max(-5, 3) gives 3.
    EXPECT_EQ(store.get(UI_MODE).getInt(), std::min(block->GetInt(UI_MODE), 2));
    EXPECT_EQ(store.get(DOF_BOKEH_BLADES).getInt(), std::max(block->GetInt(DOF_BOKEH_BLADES), 3));
    EXPECT_LE(store.get(MAT_EDITOR_QUALITY).getFloat(), 99.0f);
    store.set(UI_MODE, PropertyValue(2));
    EXPECT_EQ(block->GetInt(UI_MODE), 2);
}

// The exposure switch changes what a read answers, not what is stored. With 2.5 in the block, the
// store reads 2.5, then 0 while the switch is on, then 2.5 again, without a new write of the
// exponent.
TEST_F(MaxSettingsFixture, CameraExposureReplacesTheColourMappingExponent) {
    store.set(COLOR_MAPPING_EXPONENT, PropertyValue(2.5f));
    EXPECT_EQ(store.get(COLOR_MAPPING_EXPONENT).getFloat(), 2.5f);
    store.set(CAMERA_EXPOSURE, PropertyValue(true));
    EXPECT_EQ(store.get(COLOR_MAPPING_EXPONENT).getFloat(), 0.0f);
    EXPECT_EQ(block->GetFloat(COLOR_MAPPING_EXPONENT), 2.5f);
    store.set(CAMERA_EXPOSURE, PropertyValue(false));
    EXPECT_EQ(store.get(COLOR_MAPPING_EXPONENT).getFloat(), 2.5f);
}

TEST_F(MaxSettingsFixture, ListParametersReadEntryIAndWriteEntryZero) {
    store.set(DR_SLAVES_IP, PropertyValue("10.0.0.1"));
    // The list starts without entries for this test's purpose: the first write through the store
    // has to create entry 0, after which two more are appended directly.
    ASSERT_EQ(block->Count(DR_SLAVES_IP), 1);
    const MCHAR* more[] = {L"10.0.0.2", L"10.0.0.3"};
    block->Append(DR_SLAVES_IP, 2, more);
    Interval valid = FOREVER;
    EXPECT_EQ(store.getAtTime(DR_SLAVES_IP, 0, valid, 0).getString(), String("10.0.0.1"));
    EXPECT_EQ(store.getAtTime(DR_SLAVES_IP, 0, valid, 2).getString(), String("10.0.0.3"));
    // With three entries present, a write replaces entry 0 and leaves the count and the other
    // entries alone.
    store.set(DR_SLAVES_IP, PropertyValue("10.0.0.9"));
    EXPECT_EQ(block->Count(DR_SLAVES_IP), 3);
    EXPECT_EQ(store.getAtTime(DR_SLAVES_IP, 0, valid, 0).getString(), String("10.0.0.9"));
    EXPECT_EQ(store.getAtTime(DR_SLAVES_IP, 0, valid, 1).getString(), String("10.0.0.2"));
}

// Compares types first, because each getter below fits one type. Floats are compared exactly,
// since saving and loading should not alter them; a NaN would therefore count as different. An
// unlisted type is never equal, so it cannot pass unnoticed.
bool same(const PropertyValue& a, const PropertyValue& b) {
    if (a.getType() != b.getType()) return false;
    switch (a.getType()) {
    case PropertyValue::TYPE_INT: return a.getInt() == b.getInt();
    case PropertyValue::TYPE_FLOAT: return a.getFloat() == b.getFloat();
    case PropertyValue::TYPE_BOOL: return a.getBool() == b.getBool();
    case PropertyValue::TYPE_VEC3:
        return a.getRgb().r == b.getRgb().r && a.getRgb().g == b.getRgb().g && a.getRgb().b == b.getRgb().b;
    case PropertyValue::TYPE_STRING: return a.getString() == b.getString();
    default: return false;
    }
}

// Gives every setting of the block a value other than its default.
void setEveryParameter(MaxSettings& s, ParamBlockDesc2& desc) {
    for (int i = 0; i < desc.Count(); ++i) {
        const ParamDef& pd = *desc.paramdefs[static_cast<size_t>(i)];
        // Obsolete entries and parameters without a descriptor are left out. The round trip test
        // skips the same ones when it compares.
        const PropertyDescriptor* d = pd.int_name == L"obsoleteParam" ? nullptr : PropertyDescriptor::get(pd.ID);
        if (!d) continue;
        switch (d->type) {
        case PropertyValue::TYPE_INT: {
            // Takes the maximum unless that is already the default. A setting with range 0 to 2
            // and default 1 gets 2; with default 2 it would get 0.
            const int v = d->defaultValue.getInt() == d->maximum.getInt() ? d->minimum.getInt() : d->maximum.getInt();
            s.set(d->id, PropertyValue(v));
            break;
        }
        case PropertyValue::TYPE_FLOAT: {
            const float lo = d->minimum.getFloat(), hi = d->maximum.getFloat();
            // Takes the lower bound unless that is the default, then the upper one. A range of
            // 0.01 to 99 with default 1 gives 0.01.
            float v = d->defaultValue.getFloat() == lo ? hi : lo;
            // An open range has an infinite bound, which is no useful test value, so a finite one
            // next to the default takes its place.
            if (std::isinf(v)) v = d->defaultValue.getFloat() + 1.0f;
            s.set(d->id, PropertyValue(v));
            break;
        }
        case PropertyValue::TYPE_BOOL: s.set(d->id, PropertyValue(!d->defaultValue.getBool())); break;
        // One fixed colour serves every vector setting. The round trip test checks that it differs
        // from each default.
        case PropertyValue::TYPE_VEC3: s.set(d->id, PropertyValue::fromVec3(0.25f, 0.5f, 0.75f)); break;
        case PropertyValue::TYPE_STRING: s.set(d->id, PropertyValue(String(d->name) + "-value")); break;
        default: break;
        }
    }
}

// Saves a block in which each setting was moved off its default, loads it into a second block and
// compares the two through stores. Without the changed values a load that did nothing would pass
// as well.
TEST_F(MaxSettingsFixture, ChunkRoundTripKeepsEverySetting) {
    setEveryParameter(store, *desc);
    host::ChunkWriter writer;
    // The block saves into the chunk that is open, so Save has to sit between BeginChunk and
    // EndChunk; the reader below opens and closes the same chunk around Load.
    writer.BeginChunk(5000);
    ASSERT_EQ(block->Save(&writer), IO_OK);
    writer.EndChunk();
    ASSERT_TRUE(writer.ok());

    // Built from the same descriptor, so the ids match, and not yet loaded, so it starts from the
    // defaults.
    IParamBlock2* loaded = CreateParameterBlock2(desc.get(), nullptr);
    host::ChunkReader reader(writer.bytes());
    ASSERT_EQ(reader.OpenChunk(), IO_OK);
    ASSERT_EQ(loaded->Load(&reader), IO_OK);
    reader.CloseChunk();
    MaxSettings copy;
    copy.setParamBlock(loaded);

    int compared = 0;
    for (int i = 0; i < desc->Count(); ++i) {
        const ParamDef& pd = *desc->paramdefs[static_cast<size_t>(i)];
        if (pd.int_name == L"obsoleteParam" || !PropertyDescriptor::get(pd.ID)) continue;
        const PropertyValue a = store.get(pd.ID), b = copy.get(pd.ID);
        EXPECT_TRUE(same(a, b)) << pd.ID;
        // Each differs from its default, so the comparison shows the load.
        // (The exponent reads 0 while the camera exposure is on; its stored value is below.)
        if (pd.ID != COLOR_MAPPING_EXPONENT) {
            EXPECT_FALSE(same(b, PropertyDescriptor::get(pd.ID)->defaultValue)) << pd.ID;
        }
        ++compared;
    }
    // Every live parameter with a property (tests/data/settings/nuvela-pb.txt lists them).
    int live = 0;
    for (int i = 0; i < NuvelaPb::rowCount(); ++i) {
        // Adds 1 for each row that has a UI name and a descriptor. The total is reached from the
        // row table rather than the block's descriptor, so a parameter that the loop above missed
        // shows up as a difference.
        live += NuvelaPb::rows()[i].uiNameId != 0 && PropertyDescriptor::get(NuvelaPb::rows()[i].id);
    }
    EXPECT_EQ(compared, live);
    // Read from the blocks directly, because the stores would answer 0 for both exponents and hide
    // a lost value.
    EXPECT_EQ(loaded->GetFloat(COLOR_MAPPING_EXPONENT), block->GetFloat(COLOR_MAPPING_EXPONENT));
    EXPECT_NE(loaded->GetFloat(COLOR_MAPPING_EXPONENT), 0.0f);
    // The GI precomputation amount travels with the scene.
    EXPECT_EQ(copy.get(GI_IC_PRECOMP_AMOUNT).getFloat(), store.get(GI_IC_PRECOMP_AMOUNT).getFloat());
    EXPECT_NE(copy.get(GI_IC_PRECOMP_AMOUNT).getFloat(), PropertyDescriptor::get(GI_IC_PRECOMP_AMOUNT)->defaultValue.getFloat());
    // Same order as in TearDown: the store lets go first, then the block is deleted.
    copy.setParamBlock(nullptr);
    loaded->DeleteThis();
}

TEST_F(MaxSettingsFixture, MissingDefaultsFileIsCreatedWithBuiltInKeysOnly) {
    const std::string name = confPath().filename().string();
    // The name contains a hash of the descriptors, so a changed set of settings looks for a
    // different file instead of reading one written for the old set.
    EXPECT_EQ(name, "Config-" + std::to_string(PropertyDescriptor::descriptorsHash()) + ".conf");
    store.loadUserDefaults();
    EXPECT_TRUE(host::messageBoxes().empty());
    std::ifstream in(confPath());
    ASSERT_TRUE(in.good());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("colorMapping.exponent"), std::string::npos);
    for (const PropertyDescriptor& d : pluginDescriptors) {
        // The spaces on both sides make this a search for a whole key, as in "int ui.Mode = 2". A
        // name that is just part of a longer key does not count as found.
        EXPECT_EQ(text.find(std::string(" ") + d.name + " "), std::string::npos) << d.name;
    }
}

TEST_F(MaxSettingsFixture, DefaultsFileIsValidatedAndErrorsAreShown) {
    // The lines are applied in order until one fails. Here the fourth is out of range, so the
    // first three take effect and the last, which would set ui.Mode to 0, is not reached.
    writeConf("int ui.Mode = 2\nbool dr.enable = true\nstring resumeFilename = \"last.exr\"\nfloat matEditorQuality = 100\nint ui.Mode = 0\n");
    store.loadUserDefaults();
    EXPECT_EQ(store.get(UI_MODE).getInt(), 2); // lines before the bad one stay applied
    EXPECT_TRUE(store.get(DR_ENABLE).getBool());
    EXPECT_EQ(store.get(RESUME_FILENAME).getString(), String("last.exr"));
    ASSERT_EQ(host::messageBoxes().size(), 1u);
    const host::MessageBoxRecord box = host::messageBoxes()[0];
    EXPECT_EQ(box.caption, L"Stop! Exceptiontime!");
    // rfind with start position 0 can match at the beginning only, so this tests that the text
    // starts with the heading.
    EXPECT_EQ(box.text.rfind(L"Error in .conf file. Correct/delete it and restart 3ds MAX:\n", 0), 0u);
    EXPECT_NE(box.text.find(L"Illegal value of property matEditorQuality: '100'; required: Between 0.01 and 99"), std::wstring::npos);
}

TEST_F(MaxSettingsFixture, ResetRestoresBlockDefaultsThenTheUserFile) {
    writeConf("int vfb.autosave.count = 7\n");
    store.set(VFB_AUTOSAVE_COUNT, PropertyValue(99));
    store.set(DOF_USE, PropertyValue(true));
    store.set(RESUME_FILENAME, PropertyValue("kept.exr"));
    // The block goes back to its defaults first and the file is laid over them: the autosave count
    // goes from 99 to its default and then to 7, while DOF_USE, which the file does not name,
    // stays at its default.
    store.resetToDefaults();
    EXPECT_EQ(store.get(VFB_AUTOSAVE_COUNT).getInt(), 7);
    EXPECT_FALSE(store.get(DOF_USE).getBool());
    EXPECT_EQ(store.get(RESUME_FILENAME).getString(), String("kept.exr")); // the value map is not reset
    EXPECT_TRUE(host::messageBoxes().empty());
    writeConf("int nosuch.key = 1\n");
    store.resetToDefaults();
    ASSERT_EQ(host::messageBoxes().size(), 1u);
    // The reset of the block happens even if the file then fails: the count is at its default 10,
    // neither the 7 of the earlier file nor the 99 set before.
    EXPECT_EQ(store.get(VFB_AUTOSAVE_COUNT).getInt(), 10);
}

TEST_F(MaxSettingsFixture, EnvironmentComesFromTheHostOrTheStore) {
    Interface* ip = GetCOREInterface();
    ip->SetBackGround(0, Point3(0.1f, 0.2f, 0.3f));
    ip->SetUseEnvironmentMap(FALSE);
    Color colour(0, 0, 0);
    store.set(USE_MAX_BACKGROUND, PropertyValue(true));
    // A null result means that no map applies and the colour, filled in through the reference, is
    // the background. Here it is the host's colour, below it is the store's own.
    EXPECT_EQ(store.getEnvironment(0, colour), nullptr);
    EXPECT_FLOAT_EQ(colour.g, 0.2f);
    store.set(USE_MAX_BACKGROUND, PropertyValue(false));
    store.set(COLOR_BACKGROUND, PropertyValue::fromVec3(0.5f, 0.6f, 0.7f));
    EXPECT_EQ(store.getEnvironment(0, colour), nullptr); // no map in slot 1001
    EXPECT_FLOAT_EQ(colour.b, 0.7f);
    // The global store keeps maps in its slots.
    global.set(USE_MAX_BACKGROUND, PropertyValue(false));
    auto* map = new SlotMap;
    global.setTexmap(MaxSettings::BG_TEXMAP, map);
    EXPECT_EQ(global.getEnvironment(0, colour), map);
    // Switching the map off hides it from the environment although the slot was not emptied.
    global.set(USE_MAIN_BG_TEXMAP, PropertyValue(false));
    EXPECT_EQ(global.getEnvironment(0, colour), nullptr);
    EXPECT_EQ(global.getReference(MaxSettings::OVERRIDE_MTL), nullptr);
    // Without a block the override material slot reads as empty but cannot be written, not even
    // with null.
    EXPECT_EQ(messageOf([&] { global.setReference(MaxSettings::OVERRIDE_MTL, nullptr); }), "STOP@settings\\MaxSettings(136)");
}

TEST_F(MaxSettingsFixture, SlotsOutsideTheBlockHoldTheirMapsByReference) {
    // A map deleted while slots of two stores (one a copy of the other) hold it leaves both
    // slots empty: nothing dangles (the sanitizer builds see a read of a freed map).
    auto* deleted = new SlotMap;
    auto* kept = new SlotMap;
    global.setTexmap(MaxSettings::BG_TEXMAP, deleted);
    global.setTexmap(MaxSettings::BOKEH_SHAPE_TEXMAP, kept);
    MaxSettings copy;
    copy.copyValuesFrom(global);
    EXPECT_EQ(copy.getTexmap(MaxSettings::BG_TEXMAP), deleted);
    // Copying values makes the second store a reference holder of its own, so the map now has one
    // dependent per store.
    EXPECT_EQ(deleted->NumDependents(), 2);
    deleted->DeleteMe();
    for (MaxSettings* s : {&global, &copy}) {
        EXPECT_EQ(s->getTexmap(MaxSettings::BG_TEXMAP), nullptr);
        EXPECT_EQ(s->getTexmap(MaxSettings::BOKEH_SHAPE_TEXMAP), kept);
    }
    // Emptying the copy's slot lets go of its reference only; the last holder takes the map
    // with it, as a block's slot would.
    copy.setTexmap(MaxSettings::BOKEH_SHAPE_TEXMAP, nullptr);
    // One of two holders has let go, so the map must still exist with global as its remaining
    // dependent.
    EXPECT_EQ(kept->NumDependents(), 1);
    bool gone = false;
    // The callback writes to a local variable, so the map has to be gone before this test returns;
    // the next call releases its last reference.
    kept->onDelete = [&] { gone = true; };
    global.setTexmap(MaxSettings::BOKEH_SHAPE_TEXMAP, nullptr);
    EXPECT_TRUE(gone);
    // A copy from a store without maps empties the slots.
    auto* again = new SlotMap;
    copy.setTexmap(MaxSettings::BG_TEXMAP, again);
    gone = false;
    again->onDelete = [&] { gone = true; };
    // Global's background slot was emptied when its map was deleted above. Copying that empty slot
    // drops the only reference to the new map, which deletes it.
    copy.copyValuesFrom(global);
    EXPECT_EQ(copy.getTexmap(MaxSettings::BG_TEXMAP), nullptr);
    EXPECT_TRUE(gone);
}

TEST_F(MaxSettingsFixture, RenderThreadReadsWhileTheMainThreadWrites) {
    // Every value read is one that was written whole: block parameters and the value map.
    store.set(RESUME_FILENAME, PropertyValue("a.exr"));
    // The reader may run before the first write, so the accepted values include the starting ones:
    // 10 is the count's default and "a.exr" was set before the thread began.
    std::thread reader([&] {
        for (int i = 0; i < 2000; ++i) {
            const int v = store.get(VFB_AUTOSAVE_COUNT).getInt();
            EXPECT_TRUE(v == 10 || v == 20) << v;
            const String s = store.get(RESUME_FILENAME).getString();
            EXPECT_TRUE(s == String("a.exr") || s == String("b.exr"));
        }
    });
    for (int i = 0; i < 2000; ++i) {
        // Even steps write 20 and "b.exr", odd steps 10 and "a.exr", so both settings change in
        // each step and a mixed or torn value would match neither accepted one.
        store.set(VFB_AUTOSAVE_COUNT, PropertyValue(i % 2 ? 10 : 20));
        store.set(RESUME_FILENAME, PropertyValue(i % 2 ? "a.exr" : "b.exr"));
    }
    // The thread uses the fixture's store, so it has to finish before TearDown takes the block
    // away. Destroying a std::thread that was not joined would also end the process.
    reader.join();
}

} // namespace

namespace Nuvela {
namespace {

// A material-editor render's settings: quality and the preview switch follow the production
// renderer, everything else takes the quick set whatever the global store held before.
TEST_F(MaxSettingsFixture, MaterialEditorSettingsTakeQualityFromProductionAndAFixedSet) {
    store.set(MAT_EDITOR_QUALITY, PropertyValue(3.5f));
    store.set(CUSTOM_MAT_ED, PropertyValue(false));
    // Production holds 500 and global 77, while the table below expects 1, so neither old value
    // can be mistaken for the fixed set's.
    store.set(PROGRESSIVE_MAX_PASSES, PropertyValue(500));
    global.set(PROGRESSIVE_MAX_PASSES, PropertyValue(77));
    global.set(LOCK_GUI, PropertyValue(false));
    // Red, the unlocked GUI and the autosave name are leftovers that the setup has to overwrite;
    // each differs from the value expected afterwards.
    global.set(COLOR_BACKGROUND, PropertyValue(Rgb(1.f, 0.f, 0.f)));
    global.set(VFB_AUTOSAVE_FILENAME, PropertyValue("autosave.exr"));
    global.setupMatEditorSettings(store);
    EXPECT_FLOAT_EQ(global.get(MAT_EDITOR_QUALITY).getFloat(), 3.5f);
    EXPECT_FALSE(global.get(CUSTOM_MAT_ED).getBool());
    struct Expected {
        int id;
        float value;
    };
    const Expected numbers[] = {
        {PROGRESSIVE_MAX_PASSES, 1}, {RENDERER, 2}, {GI_PRIMARY_SOLVER, 1}, {GI_SECONDARY_SOLVER, 1},
        {RAYCASTER_MAX_DEPTH, 6}, {PATHTRACING_SAMPLES, 32}, {LOCK_GUI, 1}, {DR_ENABLE, 0},
        {DOF_USE, 0}, {MB_USE_GEOMETRY, 0}, {MB_TM_SEGMENTS, 8}, {MB_SHUTTER_SPEED, 1},
        {BUFFER_UPDATE_INTERVAL, 9999}, {COLOR_MAPPING_GAMMA, 2.2f}, {COLOR_MAPPING_WHITE_MULTIPLIER, 2}, {IMAGEFILTER_WIDTH, 1.5f},
        {IMAGE_FILTER, 3}, {ISO, 400}, {DOF_BOKEH_BLADES, 3}, {INSTANCE_MIN_SIZE, 99999},
        {DISPLACE_USE_PROJECTION_SIZE, 1},
    };
    for (const Expected& e : numbers) {
        const PropertyValue v = global.get(e.id);
        // Brings int, bool and float settings to one float, so that a single table can hold them
        // all. A bool counts as 1 or 0, which is why LOCK_GUI is listed with 1.
        const float got = v.getType() == PropertyValue::TYPE_INT    ? static_cast<float>(v.getInt())
                          : v.getType() == PropertyValue::TYPE_BOOL ? (v.getBool() ? 1.f : 0.f)
                                                                     : v.getFloat();
        EXPECT_FLOAT_EQ(got, e.value) << e.id;
    }
    EXPECT_EQ(global.get(COLOR_BACKGROUND).getRgb(), Rgb(0.25f, 0.25f, 0.25f));
    EXPECT_EQ(global.get(COLOR_EXIT).getRgb(), Rgb::BLACK);
    EXPECT_EQ(global.get(VFB_AUTOSAVE_FILENAME).getString(), String());
    EXPECT_EQ(store.get(PROGRESSIVE_MAX_PASSES).getInt(), 500); // the production settings are only read
}

} // namespace
} // namespace Nuvela
