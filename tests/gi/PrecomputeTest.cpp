/*
 * Drives the global illumination precomputation through recording solvers and checks what it ran,
 * in what order and what it left on disk. PrecomputeRun builds a scene whose factories hand out
 * those solvers, and run() calls precomputeGi with a recording user interface in place. The tests
 * then read the shared call log, the stage numbers, the stop flag, the failure text and the
 * message boxes. The saved files go through BinaryStream, whose format and exceptions the last
 * test checks directly.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "gi/GiFixture.h"
#include "win/RecordingHostUi.h"

namespace Nuvela::Testing {
namespace {

// Paths of this process: a run beside this one (another build's) keeps its own files.
std::string tempPath(const char* name) { return ::testing::TempDir() + std::to_string(::getpid()) + "_" + name; }

// A solver set-up of the integrator with the given roles, precomputed with the given switches.
struct PrecomputeRun {
    // Declared first, so destroyed last: solvers the scene still owns then outlive the log they
    // point to, and their destructors must not write to it.
    GiScene scene;
    SolverLog log;
    // Plain pointers, because ownership passes to the unique_ptr that a factory returns. Each
    // factory may therefore run only once per object; a second call would give the same solver two
    // owners. Null yields an empty unique_ptr, meaning no solver for that role.
    RecordingSolver* primary = nullptr;
    RecordingSolver* secondary = nullptr;
    Win::RecordingHostUi ui;

    static std::unique_ptr<Abstract::PrimaryGiSolver> makePrimary(void* o) {
        return std::unique_ptr<Abstract::PrimaryGiSolver>(static_cast<PrecomputeRun*>(o)->primary);
    }
    static std::unique_ptr<Abstract::SecondaryGiSolver> makeSecondary(void* o) {
        return std::unique_ptr<Abstract::SecondaryGiSolver>(static_cast<PrecomputeRun*>(o)->secondary);
    }

    // primaryKind: 0 none, 1 needs a secondary solver, 2 serves both roles.
    PrecomputeRun(int primaryKind, bool withSecondary, bool load, bool save, const std::string& file) {
        if (primaryKind) {
            primary = new RecordingSolver("primary", &log);
            primary->needsSecondary = primaryKind == 1;
        }
        // Kind 2 leaves the secondary null whatever withSecondary says, as the primary fills both
        // roles.
        if (withSecondary && primaryKind != 2) secondary = new RecordingSolver("secondary", &log);
        scene.settings.set(SettingId::GI_LOAD_SECONDARY, load);
        scene.settings.set(SettingId::GI_SAVE_SECONDARY, save);
        scene.settings.set(SettingId::GI_SECONDARY_FILE, String(file.c_str()));
        ShadingSetup setup;
        setup.createPrimary = makePrimary;
        setup.createSecondary = makeSecondary;
        // The factories cast this pointer back to PrecomputeRun, so the object must stay at its
        // address while they can be called. Both solver pointers are already set when prepare
        // receives the set-up, which is a local and must not be referred to after the constructor
        // ends.
        setup.owner = this;
        scene.prepare(&setup);
    }
    void run() {
        Win::ScopedHostUi guard(ui);
        scene.shading.precomputeGi();
    }
};

TEST(PrecomputeGi, StagesAndFiles) {
    struct Case {
        const char* name;
        int primaryKind;
        bool secondary;
        bool load;
        bool save;
        // Stage 4 goes with the secondary's precomputation and stage 5 with the primary's. Loading
        // or saving a file reports no stage of its own.
        std::vector<int> stages;
        std::vector<std::string> calls;
    };
    // The third row has no secondary solver, so its load switch leads to no call at all. In the
    // last row both switches are on: the load replaces the precomputation, and nothing is saved
    // afterwards.
    const Case cases[] = {
        {"pt + saved secondary", 0, true, false, true, {4}, {"secondary.precompute", "secondary.save"}},
        {"ic-like + secondary", 1, true, false, false, {4, 5}, {"secondary.precompute", "primary.precompute"}},
        {"both roles ignores load", 2, false, true, false, {5}, {"primary.precompute"}},
        {"nothing", 0, false, false, false, {}, {}},
        {"load wins over save", 0, true, true, true, {}, {"secondary.load"}},
    };
    const std::string file = tempPath("nuvela_gi_stages.ngd");
    for (const Case& k : cases) {
        // All rows share one file name. Without this removal, the file saved by the first row
        // could hide a later row that reads or writes wrongly.
        std::remove(file.c_str());
        if (k.load) {
            // A file that the solver double accepts.
            BinaryStream out;
            out.openWrite(String(file.c_str()));
            // The stream closes at the end of this block, so the value is on disk before the run
            // tries to load it.
            out.writeUint(0xabcd1234u);
        }
        PrecomputeRun r(k.primaryKind, k.secondary, k.load, k.save, file);
        r.run();
        EXPECT_EQ(r.scene.logger.stages, k.stages) << k.name;
        EXPECT_EQ(r.log.calls, k.calls) << k.name;
        EXPECT_FALSE(r.scene.stop.load()) << k.name;
        EXPECT_FALSE(r.scene.shading.giFailed()) << k.name;
        EXPECT_TRUE(r.ui.messageBoxes().empty()) << k.name;
        // With load on, the file is the one this test wrote itself, so reading it back would prove
        // nothing about saving.
        if (k.save && !k.load) {
            BinaryStream in;
            in.openRead(String(file.c_str()));
            EXPECT_EQ(in.readUint(), 0xabcd1234u) << k.name;
        }
    }
    std::remove(file.c_str());
}

// Whatever the cause, a secondary failure must set the stop flag, keep its text and kind, and show
// that same text in exactly one message box.
TEST(PrecomputeGi, SecondaryErrorsStopTheRenderWithAMessage) {
    struct Case {
        const char* name;
        bool load;
        bool throwing;
        std::string message;
        ErrorKind kind; // a file is the user's to mend; a solver's failed check is a fault
    };
    const std::string remedy = "; render once with gi.saveSecondary on to write it, or turn off gi.loadSecondary";
    const std::string missing = tempPath("nuvela_gi_missing/none.ngd");
    const std::string bad = tempPath("nuvela_gi_bad.ngd");
    {
        BinaryStream out;
        out.openWrite(String(bad.c_str()));
        out.writeUint(0x11111111u);
    }
    // Only the two load failures end with the remedy. The wrong magic counts as a refusal although
    // its text starts with a STOP, because the cause is the file; the solver's own STOP is a
    // fault.
    const Case cases[] = {
        {"missing file", true, false,
         "Secondary GI error: Cannot open/read/write file '" + missing + "': the secondary GI file '" + missing +
             "' does not exist: looked for it '" + missing + "'" + remedy,
         ErrorKind::Refusal},
        {"wrong magic", true, false,
         "Secondary GI error: STOP@NuvelaCore\\misc\\io\\BinaryStream(203): the secondary GI file '" + bad +
             "' is damaged or was not written by this secondary GI solver" + remedy,
         ErrorKind::Refusal},
        {"solver stops", false, true, "Secondary GI error: STOP@NuvelaCore\\components\\gi\\TestSolver(7)", ErrorKind::Fault},
    };
    for (const Case& k : cases) {
        // The row's name picks the file, so renaming "wrong magic" means changing this line too.
        // The row "solver stops" gets the missing path but never uses it, since load and save are
        // both off.
        const std::string& file = std::string(k.name) == "wrong magic" ? bad : missing;
        // Kind 1 supplies a primary that would normally run second, which gives the check for its
        // absence from the log a meaning.
        PrecomputeRun r(1, true, k.load, false, file);
        r.secondary->throwOnPrecompute = k.throwing;
        r.run();
        EXPECT_TRUE(r.scene.stop.load()) << k.name;
        EXPECT_TRUE(r.scene.shading.giFailed()) << k.name;
        EXPECT_EQ(r.scene.shading.failure().toNarrow(), k.message) << k.name;
        EXPECT_EQ(r.scene.shading.failureKind(), k.kind) << k.name;
        const auto boxes = r.ui.messageBoxes();
        // An assertion that leaves the test, because boxes[0] below would read past the end of an
        // empty list.
        ASSERT_EQ(boxes.size(), 1u) << k.name;
        EXPECT_EQ(boxes[0].request.caption, L"Nuvela Warning");
        EXPECT_EQ(String(boxes[0].request.text.c_str()).toNarrow(), k.message);
        EXPECT_EQ(boxes[0].request.buttons, Win::MessageButtons::Ok);
        EXPECT_EQ(boxes[0].request.owner, nullptr);
        // The primary precomputation does not run after the failure.
        for (const std::string& call : r.log.calls) EXPECT_NE(call, "primary.precompute") << k.name;
    }
    std::remove(bad.c_str());
}

// A saved GI file replaces only a regular file, and only once written whole: a device or a
// folder of that name is refused and stays what it was, with no temporary left beside it; a
// link to a file stays a link.
TEST(PrecomputeGi, SaveReplacesOnlyRegularFiles) {
    const std::string folder = tempPath("nuvela_gi_folder");
    std::filesystem::create_directory(folder);
    struct Case {
        std::string target;
        std::string parent;
        std::filesystem::file_type type;
    };
    // The parent is the folder searched for leftovers after the refused save.
    const Case cases[] = {{"/dev/null", "/dev", std::filesystem::file_type::character},
                          {folder, ::testing::TempDir(), std::filesystem::file_type::directory}};
    for (const Case& k : cases) {
        PrecomputeRun r(0, true, false, true, k.target);
        r.run();
        EXPECT_TRUE(r.scene.stop.load()) << k.target;
        EXPECT_EQ(r.scene.shading.failure().toNarrow(),
                  "Secondary GI error: Cannot open/read/write file '" + k.target + "': it is not a regular file");
        EXPECT_EQ(std::filesystem::status(k.target).type(), k.type) << k.target;
        // A leftover would start with the target's own name, for example "null.tmp-" for
        // /dev/null. rfind with position 0 can match only at the start, so it returns 0 exactly
        // for names with that prefix.
        const std::string name = std::filesystem::path(k.target).filename().string() + ".tmp-";
        for (const auto& entry : std::filesystem::directory_iterator(k.parent))
            EXPECT_NE(entry.path().filename().string().rfind(name, 0), 0u) << entry.path();
    }
    std::filesystem::remove(folder);

    // A folder that does not exist: the reason is the system's.
    {
        const std::string nowhere = tempPath("nuvela_gi_none/x.ngd");
        PrecomputeRun r(0, true, false, true, nowhere);
        r.run();
        EXPECT_EQ(r.scene.shading.failure().toNarrow(),
                  "Secondary GI error: Cannot open/read/write file '" + nowhere + "': No such file or directory");
    }

    // A link to a regular file stays a link: the file it names receives the saved cache.
    const std::string real = tempPath("nuvela_gi_real.ngd");
    const std::string link = tempPath("nuvela_gi_link.ngd");
    // create_symlink throws when the name is taken, so a leftover link goes first; remove deletes
    // the link itself and not the file it names.
    std::filesystem::remove(link);
    {
        BinaryStream out;
        out.openWrite(String(real.c_str()));
        // Differs from the value the solver saves, so finding 0xabcd1234 later proves that the
        // save reached this file.
        out.writeUint(1u);
    }
    std::filesystem::create_symlink(real, link);
    PrecomputeRun r(0, true, false, true, link);
    r.run();
    EXPECT_FALSE(r.scene.shading.giFailed()) << r.scene.shading.failure().toNarrow();
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    BinaryStream in;
    // Read through the real name, not the link: had the save replaced the link by a new file, this
    // one would still hold 1.
    in.openRead(String(real.c_str()));
    EXPECT_EQ(in.readUint(), 0xabcd1234u);
    in.close();
    std::filesystem::remove(link);
    std::filesystem::remove(real);
}

TEST(PrecomputeGi, StopRequestedDuringSecondarySkipsPrimaryAndSave) {
    struct StoppingSolver : RecordingSolver {
        std::atomic<bool>* stop;
        StoppingSolver(SolverLog* l, std::atomic<bool>* s) : RecordingSolver("secondary", l), stop(s) {}
        void precompute() override {
            // The base call logs the precomputation and returns normally before the flag is
            // raised, so this is a user-style stop and not a failure: no message box and no failed
            // state may follow.
            RecordingSolver::precompute();
            stop->store(true);
        }
    };
    // With gi.saveSecondary on, the cut-short cache is not saved over the file of an earlier
    // render either.
    const std::string file = tempPath("nuvela_gi_kept.ngd");
    {
        BinaryStream out;
        out.openWrite(String(file.c_str()));
        out.writeUint(0x5eed5eedu);
    }
    // The factory supplies no secondary here, so r.secondary stays null; the primary of kind 1 is
    // present and must be skipped.
    PrecomputeRun r(1, false, false, true, file);
    // Replace the missing secondary by one that requests the stop.
    r.scene.shading.adoptSecondarySolver(std::make_unique<StoppingSolver>(&r.log, &r.scene.stop));
    r.run();
    EXPECT_EQ(r.log.calls, std::vector<std::string>{"secondary.precompute"});
    EXPECT_EQ(r.scene.logger.stages, std::vector<int>{4});
    EXPECT_FALSE(r.scene.shading.giFailed());
    EXPECT_TRUE(r.ui.messageBoxes().empty());
    BinaryStream in;
    in.openRead(String(file.c_str()));
    EXPECT_EQ(in.readUint(), 0x5eed5eedu);
    // The old value is followed by nothing, so the file was neither overwritten nor appended to.
    EXPECT_EQ(in.remaining(), 0);
    in.close();
    std::remove(file.c_str());
}

TEST(BinaryStreamFile, RoundTripAndErrors) {
    const std::string path = tempPath("nuvela_stream.bin");
    {
        BinaryStream out;
        out.openWrite(String(path.c_str()));
        EXPECT_TRUE(out.isOpen());
        out.writeUint(0xdea7548cu);
        out.writeInt(-3);
        out.writeFloat(2.5f);
        const std::uint8_t record[5] = {1, 2, 3, 4, 5};
        out.writeBlock(record, sizeof(record));
    }
    {
        // Raw little-endian values, nothing else.
        std::ifstream raw(path, std::ios::binary | std::ios::ate);
        // The file was opened at its end, so the position is its size: three 4-byte values plus a
        // 5-byte block make 17, with no header, padding or length.
        EXPECT_EQ(static_cast<int>(raw.tellg()), 17);
    }
    BinaryStream in;
    in.openRead(String(path.c_str()));
    // The file carries no type marks, so the reads must repeat the order and sizes of the writes.
    // This one consumes the first four bytes.
    in.expectMagic(0xdea7548cu);
    EXPECT_EQ(in.readInt(), -3);
    EXPECT_EQ(in.readFloat(), 2.5f);
    std::uint8_t record[5] = {};
    in.readBlock(record, sizeof(record));
    EXPECT_EQ(record[4], 5);
    // Past the end: file exception.
    try {
        // All 17 bytes are consumed by now. A short read is a file exception naming the path,
        // whereas bad content raises the STOP exception tested below.
        in.readInt();
        ADD_FAILURE() << "short read accepted";
    } catch (const Exception& e) {
        EXPECT_EQ(e.getCode(), Exception::CODE_FILE);
        EXPECT_EQ(e.getMessage().toNarrow(), "Cannot open/read/write file '" + path + "'");
    }
    in.close();
    EXPECT_FALSE(in.isOpen());

    // Bad magic and counts outside their limit: the STOP exception of the unit.
    struct Case {
        const char* name;
        std::int32_t value;
        bool magic;
    };
    // 7 differs from the expected magic, -1 is below zero and 1000 exceeds the limit of 100 passed
    // to readCount. All three give the same code and text.
    for (const Case& k : {Case{"magic", 7, true}, Case{"negative count", -1, false}, Case{"huge count", 1000, false}}) {
        {
            BinaryStream out;
            out.openWrite(String(path.c_str()));
            out.writeInt(k.value);
        }
        BinaryStream again;
        again.openRead(String(path.c_str()));
        try {
            if (k.magic) again.expectMagic(0x74682634u);
            else again.readCount(100);
            ADD_FAILURE() << k.name;
        } catch (const Exception& e) {
            EXPECT_EQ(e.getCode(), Exception::CODE_STOP) << k.name;
            EXPECT_EQ(e.getMessage().toNarrow(), "STOP@NuvelaCore\\misc\\io\\BinaryStream(203)") << k.name;
        }
    }
    std::remove(path.c_str());

    // Opening a file in a missing folder, and writing to a read-only stream.
    BinaryStream none;
    const std::string missing = tempPath("no_such_folder/x.bin");
    EXPECT_THROW(none.openRead(String(missing.c_str())), Exception);
    EXPECT_THROW(none.openWrite(String(missing.c_str())), Exception);
    // Both opens above threw, so the stream has no file when this write is tried.
    EXPECT_THROW(none.writeInt(1), Exception);

    // Bytes the buffer held when the disk was full: finishing the write says so.
    BinaryStream full;
    // On Linux this device opens normally but fails each write for lack of space. The four bytes
    // fit in the buffer, so writeInt succeeds and the error appears only when finishWrite pushes
    // them out.
    full.openWrite(String("/dev/full"));
    full.writeInt(1);
    try {
        full.finishWrite();
        ADD_FAILURE() << "a write to a full disk reported success";
    } catch (const Exception& e) {
        EXPECT_EQ(e.getMessage().toNarrow(), "Cannot open/read/write file '/dev/full'");
    }
    // The stream must be closed even though finishing it threw.
    EXPECT_FALSE(full.isOpen());
}

} // namespace
} // namespace Nuvela::Testing
