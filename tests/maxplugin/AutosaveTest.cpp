// Autosave slots and rotation, periodic and final saves, and the start of a frame from a dump,
// over a frame buffer that records what it was asked to do.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "InertFrameBuffer.h"
#include "api/Logger.h"
#include "api/Settings.h"
#include "core/AutosaveState.h"
#include "core/RenderRefusal.h"
#include "settings/SettingIds.h"
#include "settings/PluginSettings.h"

#include "common/MapSettings.h"

namespace Nuvela {
namespace {

namespace fs = std::filesystem;

using Testing::MapSettings;

// Autosave on, with the given counts and base names.
MapSettings autosaveSettings(bool enable, int count, int finishedCount, const char* base = "/unused/a",
                             const char* finishedBase = "/unused/f") {
    // The base names default to a folder the tests do not write to, so a test that lets files
    // reach the disk passes its own names.
    MapSettings s;
    s.set(PluginSettingId::VFB_AUTOSAVE_ENABLE, PropertyValue(enable));
    s.set(PluginSettingId::VFB_AUTOSAVE_COUNT, PropertyValue(count));
    s.set(PluginSettingId::VFB_AUTOSAVE_FINISHED_COUNT, PropertyValue(finishedCount));
    // AutosaveState turns this 600 into an interval of 600'000, the unit of the times given to
    // periodic(), so the tests below step time in multiples of 600'000.
    s.set(PluginSettingId::VFB_AUTOSAVE_INTERVAL, PropertyValue(600));
    s.set(PluginSettingId::VFB_AUTOSAVE_FILENAME, PropertyValue(String(base)));
    s.set(PluginSettingId::VFB_AUTOSAVE_FINISHED_FILENAME, PropertyValue(String(finishedBase)));
    return s;
}

// Each overridden clear, save and load is appended to one list as text. Tests compare the whole
// list, so an extra, missing or misplaced call fails them as much as a wrong path does.
class RecordingFrameBuffer : public InertFrameBuffer {
public:
    void clearRegion(const int region[4], bool keepColors) override {
        // Only the first and last region values are recorded: {0, 0, 4, 2} gives "clear 0,2". A
        // clear that keeps colors gets a suffix and so cannot pass for a plain one.
        calls.push_back("clear " + std::to_string(region[0]) + "," + std::to_string(region[3]) + (keepColors ? " keep" : ""));
    }
    Pixel getSize() const override { return Pixel(4, 2); }
    // Writes a small file (so that slot choice sees it) unless told to fail.
    bool saveExr(const String& path, String* error) override {
        // Recorded before the failure check, so that failed attempts are counted too.
        calls.push_back("save " + path.toNarrow());
        if (failSaves) {
            // The error pointer is optional, and the reason is written only when the caller gave
            // one.
            if (error) *error = "disk full";
            return false;
        }
        // The temporary stream is closed at the end of this statement, so the file and its write
        // time are on disk before the save returns and the next slot choice looks.
        std::ofstream(path.toNarrow()) << "dump";
        return true;
    }
    bool loadExr(const String& path, String* error) override {
        calls.push_back("load " + path.toNarrow());
        if (failLoad && error) *error = "another size";
        return !failLoad;
    }

    std::vector<std::string> calls;
    bool failSaves = false;
    bool failLoad = false;
};

// Sorts messages by kind, so that a test can tell a warning from an error of the render. Other
// kinds are dropped.
class CountingLogger : public Abstract::Logger {
public:
    void setStage(int) override {}
    void log(const String& text, int kind) override {
        if (kind == LOG_ERROR) errors.push_back(text.toNarrow());
        if (kind == LOG_WARNING) warnings.push_back(text.toNarrow());
    }
    void progress(float) override {}
    std::vector<std::string> errors, warnings;
};

// Gives each test a new, empty folder, since slot choice depends on which files exist and how old
// they are. The folder goes with its contents after the test.
class AutosaveFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X's in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/nuvela-autosave-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        // The closing slash lets tests append a file name directly, and lets the same string serve
        // as the data folder.
        dir = fs::path(pattern).string() + "/";
    }
    void TearDown() override { fs::remove_all(dir); }
    void touch(const std::string& name, int ageSeconds) {
        std::ofstream(dir + name) << "x";
        // The age is set explicitly because files written in quick succession could carry equal
        // times, leaving the oldest undecided.
        fs::last_write_time(dir + name, fs::file_time_type::clock::now() - std::chrono::seconds(ageSeconds));
    }
    std::string dir;
};

TEST(AutosaveSlots, NamesPutRelativeAndForeignNamesInTheDataFolder) {
    const MapSettings settings = autosaveSettings(true, 0, 0);
    const AutosaveState state(settings, false, String("/data/"), 0);
    struct Case {
        const char* base;
        int slot;
        const char* expected;
    } cases[] = {
        {"/abs/autosave", 0, "/abs/autosave0001.exr"},  // absolute on this system
        {"/abs/autosave", 9, "/abs/autosave0010.exr"},
        {"/abs/autosave", 10000, "/abs/autosave10001.exr"},
        {"renders/shot", 0, "/data/renders/shot0001.exr"},
        {"C:/autosave", 0, "/data/autosave0001.exr"},  // another system's default
        {"D:renders/x", 2, "/data/renders/x0003.exr"},
        {"\\\\server\\share\\x", 0, "/data/server/share/x0001.exr"},
        {"x", 0, "/data/x0001.exr"},
        {"", 0, "/data/0001.exr"},
    };
    // Slots count from 0 and file numbers from 1, padded to at least four digits: slot 9 becomes
    // 0010, while slot 10000 becomes 10001 with nothing cut off.
    for (const Case& c : cases) EXPECT_EQ(state.slotFileName(String(c.base), c.slot).toNarrow(), c.expected) << c.base;
}

TEST_F(AutosaveFiles, ChooseSlotTakesTheFirstMissingThenTheOldest) {
    const MapSettings settings = autosaveSettings(true, 0, 0);
    const AutosaveState state(settings, false, String(dir.c_str()), 0);
    // With a count of zero or less there is no slot to choose, and the answer is -1 rather than an
    // index.
    EXPECT_EQ(state.chooseSlot(String("s"), 0), -1);
    EXPECT_EQ(state.chooseSlot(String("s"), -3), -1);
    EXPECT_EQ(state.chooseSlot(String("s"), 3), 0);
    touch("s0001.exr", 30);
    touch("s0003.exr", 20);
    EXPECT_EQ(state.chooseSlot(String("s"), 3), 1); // the missing middle slot
    EXPECT_EQ(state.chooseSlot(String("s"), 1), 0); // one slot: always slot 0001
    touch("s0002.exr", 10);
    // The ages are now 30, 10 and 20 seconds, so index 0 is the oldest.
    EXPECT_EQ(state.chooseSlot(String("s"), 3), 0);
    // Renewing the first file makes the ages 5, 10 and 20 seconds, which moves the choice to index
    // 2.
    touch("s0001.exr", 5);
    EXPECT_EQ(state.chooseSlot(String("s"), 3), 2); // every slot exists: the oldest
    EXPECT_EQ(state.chooseSlot(String((dir + "s").c_str()), 3), 2); // the same files by absolute name
}

TEST_F(AutosaveFiles, EnableOffOrMaterialEditorWritesNothing) {
    const struct {
        bool enable, materialEditor;
    } cases[] = {{false, false}, {true, true}, {false, true}};
    // These are the combinations other than enabled outside the material editor. The settings ask
    // for five slots of each kind, so the zero counts below come from the state itself.
    for (const auto& c : cases) {
        const MapSettings settings = autosaveSettings(c.enable, 5, 5, "a", "f");
        AutosaveState state(settings, c.materialEditor, String(dir.c_str()), 0);
        EXPECT_EQ(state.count, 0);
        EXPECT_EQ(state.finishedCount, 0);
        EXPECT_EQ(state.nextIndex, -1);
        RecordingFrameBuffer fb;
        // This time is more than sixteen intervals after the start, so a save would be long
        // overdue if periodic saving were on.
        state.periodic(fb, 10'000'000);
        state.finalSave(fb);
        EXPECT_TRUE(fb.calls.empty());
    }
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(AutosaveFiles, PeriodicSavesRotateEveryIntervalAndFinalSavesSpreadOverTheirSlots) {
    const MapSettings settings = autosaveSettings(true, 3, 2, "p", "f");
    touch("p0001.exr", 10); // slot 1 is free: periodic saving starts there
    const std::int64_t t0 = 1000;
    AutosaveState state(settings, false, String(dir.c_str()), t0);
    EXPECT_EQ(state.interval, 600'000);
    EXPECT_EQ(state.nextIndex, 1);
    RecordingFrameBuffer fb;
    // One unit short of the interval, counted from t0 and not from zero.
    state.periodic(fb, t0 + 599'999);
    EXPECT_TRUE(fb.calls.empty());
    // Four due times over three slots, starting at index 1, give indices 1, 2, 0, 1: the rotation
    // wraps and then overwrites its own first file.
    for (int k = 1; k <= 4; ++k) state.periodic(fb, t0 + k * 600'000);
    const std::vector<std::string> periodic = {"save " + dir + "p0002.exr", "save " + dir + "p0003.exr",
                                               "save " + dir + "p0001.exr", "save " + dir + "p0002.exr"};
    EXPECT_EQ(fb.calls, periodic);
    fb.calls.clear();
    for (int frame = 0; frame < 3; ++frame) {
        state.finalSave(fb);
        // Dates the file that finalSave() should just have written. Frame 0 dates f0001 and frame
        // 1 dates f0002 a second ahead, so frame 2 finds f0001 the oldest. If a save had gone
        // elsewhere and the file were missing, this call would throw.
        fs::last_write_time(dir + (frame % 2 ? "f0002.exr" : "f0001.exr"),
                            fs::file_time_type::clock::now() + std::chrono::seconds(frame)); // later frames are newer
    }
    const std::vector<std::string> finals = {"save " + dir + "f0001.exr", "save " + dir + "f0002.exr",
                                             "save " + dir + "f0001.exr"};
    EXPECT_EQ(fb.calls, finals);
}

TEST_F(AutosaveFiles, CountOneOverwritesOneSlotAndAFailedSaveStopsAndIsLoggedOnce) {
    {
        const MapSettings settings = autosaveSettings(true, 1, 0, "one");
        AutosaveState state(settings, false, String(dir.c_str()), 0);
        RecordingFrameBuffer fb;
        // Three due times with a single slot: the rotation has nowhere else to go and names the
        // same file each time.
        for (int k = 1; k <= 3; ++k) state.periodic(fb, k * 600'000);
        EXPECT_EQ(fb.calls, std::vector<std::string>(3, "save " + dir + "one0001.exr"));
    }
    const MapSettings settings = autosaveSettings(true, 4, 2, "/nonexistent-folder/a", "/nonexistent-folder/f");
    CountingLogger logger;
    AutosaveState state(settings, false, String(dir.c_str()), 0, &logger);
    RecordingFrameBuffer fb;
    // The failure comes from the frame buffer double, with its own reason, so the test can look
    // for that reason in the warning.
    fb.failSaves = true;
    for (int k = 1; k <= 5; ++k) state.periodic(fb, k * 600'000);
    // Five times were due but only the first was tried: the failure sets the count to 0, which
    // turns the later calls into no-ops.
    EXPECT_EQ(fb.calls.size(), 1u);
    EXPECT_EQ(state.count, 0);
    // Said in the log file (a kind other than the error's), not as the render's error.
    EXPECT_TRUE(logger.errors.empty());
    // An assertion, since the next lines read element 0.
    ASSERT_EQ(logger.warnings.size(), 1u);
    EXPECT_NE(logger.warnings[0].find("/nonexistent-folder/a0001.exr"), std::string::npos) << logger.warnings[0];
    EXPECT_NE(logger.warnings[0].find("disk full"), std::string::npos) << logger.warnings[0];
    // The periodic failure left final saves on, so this one is tried, fails and adds the second
    // warning.
    state.finalSave(fb); // ignored, but said
    EXPECT_EQ(logger.warnings.size(), 2u);
}

// A kind of autosave whose next file cannot be written is off for the frame, said once with the
// file's name; the other kind and the render go on.
TEST_F(AutosaveFiles, AnUnwritableFileStopsItsKindOfAutosaveWithOneWarning) {
    // The counts are those expected after stopUnwritable(), not those asked for. The last field is
    // the file the warning must name, empty where no warning is due.
    struct Case {
        const char* what;
        std::string base, finishedBase;
        int count, finishedCount;
        std::string named;
    };
    const Case cases[] = {
        {"periodic", dir + "nosuch/a", dir + "f", 0, 2, dir + "nosuch/a0001.exr"},
        {"final", dir + "a", dir + "nosuch/f", 3, 0, dir + "nosuch/f0001.exr"},
        {"both writable", dir + "a", dir + "f", 3, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case asks for 3 periodic and 2 final slots, so a 0 afterwards shows which kind was
        // switched off.
        const MapSettings settings = autosaveSettings(true, 3, 2, c.base.c_str(), c.finishedBase.c_str());
        CountingLogger logger;
        AutosaveState state(settings, false, String(dir.c_str()), 0, &logger);
        state.stopUnwritable();
        EXPECT_EQ(state.count, c.count);
        EXPECT_EQ(state.finishedCount, c.finishedCount);
        if (c.named.empty()) {
            EXPECT_TRUE(logger.warnings.empty());
        } else {
            ASSERT_EQ(logger.warnings.size(), 1u);
            // rfind with position 0 matches only at the start of the text, so the wording after
            // "the folder" may vary.
            EXPECT_EQ(logger.warnings[0].rfind("Autosave cannot write '" + c.named + "': the folder", 0), 0u) << logger.warnings[0];
        }
        RecordingFrameBuffer fb;
        state.periodic(fb, 600'000);
        state.finalSave(fb);
        // One interval has passed and one frame has ended, so each kind still on saves once: two
        // calls with both on, one with either off.
        EXPECT_EQ(fb.calls.size(), size_t(c.count > 0) + size_t(c.finishedCount > 0));
        EXPECT_TRUE(logger.errors.empty());
    }
    // Testing whether a file can be written must not create its missing folder.
    EXPECT_FALSE(fs::exists(dir + "nosuch"));
}

TEST(ResumeOrClear, ClearsKeepsOrLoadsAndRefusesABadDump) {
    struct Case {
        bool resume;
        const char* file;
        bool loadFails;
        std::vector<std::string> calls;
        bool throws;
    } cases[] = {
        {false, "ignored.exr", false, {"clear 0,2"}, false},
        {true, "", false, {}, false}, // continue on what the frame buffer holds
        {true, "/d/dump.exr", false, {"clear 0,2", "load /d/dump.exr"}, false},
        {true, "/d/other-size.exr", true, {"clear 0,2", "load /d/other-size.exr"}, true},
    };
    // The region's last value, 2, is the one that shows up in the expected "clear 0,2".
    const int region[4] = {0, 0, 4, 2};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        MapSettings settings;
        settings.set(SettingId::RESUME_RENDERING, PropertyValue(c.resume));
        settings.set(PluginSettingId::RESUME_FILENAME, PropertyValue(String(c.file)));
        RecordingFrameBuffer fb;
        fb.failLoad = c.loadFails;
        CountingLogger logger;
        if (c.throws) {
            try {
                resumeOrClear(fb, settings, region, &logger);
                // Reached only when the call returns normally; without it a missing refusal would
                // go unnoticed.
                ADD_FAILURE() << "no exception";
            } catch (const RenderRefusal& e) {
                // The user's error with the frame buffer's reason; the renderer shows and logs it.
                EXPECT_STREQ(e.what(), "Cannot read EXR, or the file does not correspond to the current VFB\n"
                                       "Cannot resume from '/d/other-size.exr': another size");
            }
        } else {
            EXPECT_NO_THROW(resumeOrClear(fb, settings, region, &logger));
        }
        // Checked after a refusal as well: the clear comes before the load, so the old image is
        // already gone when a dump is refused.
        EXPECT_EQ(fb.calls, c.calls);
    }
}

} // namespace
} // namespace Nuvela
