/*
 * Checks the chunk stream that stores parameter blocks, and the file helpers beside it. Filled
 * builds a block with many kinds of value and saves it; loadInto reads such bytes into another
 * owner. References travel as indices into a table that both sides share, so the writer and reader
 * must be given the same order. On this rest the tests for round trips, streams cut at every
 * length, single damaged bytes and stored fixtures. Another test drives the writer and reader by
 * hand, and the last covers whole-file reading and atomic writing.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "HostTestSupport.h"

using namespace hosttest;

namespace {

// A block with a value of every type, keys and tables, plus the objects it refers to.
struct Filled {
    BlockOwner* owner = host::create<BlockOwner>(REF_TARGET_CLASS_ID, Class_ID(0x7E57, 2));
    TestMap* map = new TestMap();
    TestMtl* mtl = new TestMtl();
    TestNode* node = new TestNode();
    std::vector<ReferenceTarget*> table;

    Filled() {
        // The values are part of the stored fixture: SeedCorpusFixturesLoad compares the bytes
        // saved from here with a file, so changing a value means regenerating it.
        IParamBlock2* pb = owner->pblock;
        pb->SetValue(kFloat, 0, 0.5f);
        pb->SetValue(kInt, 0, 42);
        pb->SetValue(kBool, 0, false);
        pb->SetValue(kPoint3, 0, Point3(-1.f, 0.5f, 1e6f));
        pb->SetValue(kFrgba, 0, AColor(0.f, 0.25f, 0.5f, 1.f));
        pb->SetValue(kPoint4, 0, Point4(1.f, 2.f, 3.f, 4.f));
        // Mixes ASCII, accented letters and a character beyond 16 bits, so a string encoding that
        // drops or splits characters shows up.
        pb->SetValue(kString, 0, L"Grüße \u00e9t\u00e9 \U0001F600");
        pb->SetValue(kFilename, 0, L"/tmp/some file.exr");
        pb->SetValue(kTexmap, 0, map);
        pb->SetValue(kMtl, 0, mtl);
        pb->Append(kNodeTab, 1, reinterpret_cast<INode**>(&node));
        // Growing the count from 1 to 3 leaves two slots without a node, so empty references are
        // saved as well.
        pb->SetCount(kNodeTab, 3);
        // The empty string in the middle must keep its place, or "three" would not be found at
        // index 2 after loading.
        const MCHAR* names[] = {L"one", L"", L"three"};
        pb->Append(kStringTab, 3, names);
        Matrix3 m = RotateZMatrix(0.3f);
        m.SetTrans(Point3(1.f, 2.f, 3.f));
        pb->SetValue(kMatrix, 0, m);
        // While animation is on, setting a value at a later time makes keys. It must be switched
        // off again, or values set afterwards, by other tests too, would be keyed as well.
        AnimateOn();
        pb->SetValue(kWorld, 1600, 20.0f);
        pb->SetValue(kColor, 3200, Color(1.f, 0.f, 0.f));
        pb->SetValue(kFloatTab, 800, 0.75f, 1);
        AnimateOff();
        // The position in this table is the reference id written to the stream, so reordering it
        // changes the saved bytes.
        table = {owner, pb, map, mtl, node};
    }
    // The owner and the node are deleted explicitly; map and mtl, which the block refers to, get
    // no call of their own.
    ~Filled() {
        owner->DeleteMe();
        node->DeleteMe();
    }
    std::vector<uint8_t> save() {
        host::ChunkWriter w;
        // Turns a pointer into its table index; a pointer that is not in the table is saved as -1.
        w.setRefIdFunction([this](void* p) {
            for (size_t i = 0; i < table.size(); ++i) {
                if (table[i] == p) {
                    return static_cast<int>(i);
                }
            }
            return -1;
        });
        // The outer chunk wraps the whole block. loadInto opens it before calling Load, so the two
        // must agree on this nesting.
        w.BeginChunk(0x0100);
        owner->pblock->Save(&w);
        w.EndChunk();
        EXPECT_TRUE(w.ok());
        return w.bytes();
    }
};

// Loads a block saved by Filled into a fresh owner.
IOResult loadInto(BlockOwner* target, const std::vector<uint8_t>& bytes, const std::vector<ReferenceTarget*>& table, std::wstring* error) {
    host::ChunkReader r(bytes);
    // An index outside the table, including -1, resolves to null. With an empty table the block
    // therefore loads without its references.
    r.setRefTargetFunction([&table](int i) { return i >= 0 && i < static_cast<int>(table.size()) ? table[static_cast<size_t>(i)] : nullptr; });
    IOResult res = r.OpenChunk();
    // The outer chunk is closed only after a successful Load, so the first error is what gets
    // returned. An empty stream gives IO_END on opening; it is turned into an error because a
    // block was expected.
    if (res == IO_OK) {
        res = target->pblock->Load(&r);
        if (res == IO_OK) {
            res = r.CloseChunk();
        }
    } else if (res == IO_END) {
        res = IO_ERROR;
    }
    if (error) {
        *error = r.ErrorMessage();
    }
    return res;
}

TEST(ChunkIO, BlockRoundTripIsByteStable) {
    Filled filled;
    const std::vector<uint8_t> first = filled.save();
    // Runs only when the variable names a folder, which must already exist. The second file is the
    // first half of the same bytes.
    if (const char* dir = std::getenv("MAXHOST_WRITE_FIXTURES")) {
        // Regenerates the fuzzer's seed corpus.
        std::ofstream(std::string(dir) + "/block_all_types.chunks", std::ios::binary).write(reinterpret_cast<const char*>(first.data()), static_cast<std::streamsize>(first.size()));
        std::ofstream(std::string(dir) + "/block_truncated.chunks", std::ios::binary).write(reinterpret_cast<const char*>(first.data()), static_cast<std::streamsize>(first.size() / 2));
    }
    auto* loaded = host::create<BlockOwner>(REF_TARGET_CLASS_ID, Class_ID(0x7E57, 2));
    std::wstring error;
    ASSERT_EQ(loadInto(loaded, first, filled.table, &error), IO_OK) << std::string(error.begin(), error.end());
    IParamBlock2* pb = loaded->pblock;
    EXPECT_FLOAT_EQ(pb->GetFloat(kFloat), 0.5f);
    EXPECT_EQ(pb->GetInt(kInt), 42);
    EXPECT_EQ(pb->GetInt(kBool), 0);
    EXPECT_EQ(pb->GetPoint3(kPoint3), Point3(-1.f, 0.5f, 1e6f));
    EXPECT_STREQ(pb->GetStr(kString), L"Grüße \u00e9t\u00e9 \U0001F600");
    EXPECT_EQ(pb->GetTexmap(kTexmap), filled.map);
    EXPECT_EQ(pb->GetMtl(kMtl), filled.mtl);
    EXPECT_EQ(pb->Count(kNodeTab), 3);
    EXPECT_EQ(pb->GetINode(kNodeTab), filled.node);
    EXPECT_STREQ(pb->GetStr(kStringTab, 0, 2), L"three");
    // The value set at 1600 produced two keys. Halfway, at 800, the block gives 15 on the way to
    // 20.
    EXPECT_EQ(pb->NumKeys(kWorld), 2);
    EXPECT_FLOAT_EQ(pb->GetFloat(kWorld, 800), 15.f);
    EXPECT_EQ(pb->NumKeys(kFloatTab, 1), 2);
    // The tolerance is 0: the matrix must come back bit for bit, not just close.
    EXPECT_TRUE(pb->GetMatrix3(kMatrix).Equals(filled.owner->pblock->GetMatrix3(kMatrix), 0.f));
    // The table hands the loader the same map object, so both the saved block and the loaded one
    // now depend on it.
    EXPECT_EQ(filled.map->NumDependents(), 2);
    // Saved again: the same bytes.
    host::ChunkWriter again;
    // Uses the same table order as Filled::save; other ids would make the bytes differ even if the
    // block were identical.
    again.setRefIdFunction([&](void* p) {
        for (size_t i = 0; i < filled.table.size(); ++i) {
            if (filled.table[i] == p) {
                return static_cast<int>(i);
            }
        }
        return -1;
    });
    again.BeginChunk(0x0100);
    pb->Save(&again);
    again.EndChunk();
    EXPECT_EQ(again.bytes(), first);
    loaded->DeleteMe();
}

TEST(ChunkIO, NestedChunksStringsAndSkipping) {
    // Builds chunk 1 with three children: 2 holds an int, 3 a wide string and 4 a narrow string.
    host::ChunkWriter w;
    w.BeginChunk(1);
    w.BeginChunk(2);
    w.WriteValue(int32_t(7));
    w.EndChunk();
    w.BeginChunk(3);
    w.WriteWString(L"wide \u00e9");
    w.EndChunk();
    w.BeginChunk(4);
    w.WriteCString("narrow");
    w.EndChunk();
    w.EndChunk();
    ASSERT_TRUE(w.ok());
    host::ChunkReader r(w.bytes());
    ASSERT_EQ(r.OpenChunk(), IO_OK);
    EXPECT_EQ(r.CurChunkID(), 1);
    // Peeking does not move the reader: the OpenChunk after it still opens chunk 2.
    EXPECT_EQ(r.PeekNextChunkID(), 2);
    ASSERT_EQ(r.OpenChunk(), IO_OK);
    EXPECT_EQ(r.CurChunkDepth(), 2);
    int32_t v = 0;
    EXPECT_EQ(r.ReadValue(v), IO_OK);
    EXPECT_EQ(v, 7);
    // Chunk 2 holds 4 bytes, all read by now. A second read must not run on into the header of
    // chunk 3.
    EXPECT_EQ(r.ReadValue(v), IO_ERROR); // past the chunk end
    EXPECT_NE(r.ErrorMessage().find(L"past the end of chunk 0x0002"), std::wstring::npos);
    // After an error every call fails.
    EXPECT_EQ(r.CloseChunk(), IO_ERROR);

    // Starts again with a new reader, because the first one stays in its failed state.
    host::ChunkReader r2(w.bytes());
    ASSERT_EQ(r2.OpenChunk(), IO_OK);
    ASSERT_EQ(r2.OpenChunk(), IO_OK);
    ASSERT_EQ(r2.CloseChunk(), IO_OK); // skips the unread int
    ASSERT_EQ(r2.OpenChunk(), IO_OK);
    MSTR text;
    ASSERT_EQ(r2.ReadWStringChunk(text), IO_OK);
    EXPECT_EQ(text, L"wide \u00e9");
    ASSERT_EQ(r2.CloseChunk(), IO_OK);
    ASSERT_EQ(r2.OpenChunk(), IO_OK);
    char* narrow = nullptr;
    ASSERT_EQ(r2.ReadCStringChunk(&narrow), IO_OK);
    EXPECT_STREQ(narrow, "narrow");
    ASSERT_EQ(r2.CloseChunk(), IO_OK);
    // IO_END here means chunk 1 has no further children, and after closing it, that the stream is
    // finished. Neither counts as a failure.
    EXPECT_EQ(r2.OpenChunk(), IO_END);
    ASSERT_EQ(r2.CloseChunk(), IO_OK);
    EXPECT_EQ(r2.OpenChunk(), IO_END);
    EXPECT_FALSE(r2.failed());
}

TEST(ChunkIO, TruncatedBlockStreamsFailCleanly) {
    Filled filled;
    const std::vector<uint8_t> bytes = filled.save();
    int errors = 0;
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        const std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        // A new target for each cut, so values from a partly loaded block cannot carry over.
        auto* target = host::create<BlockOwner>(REF_TARGET_CLASS_ID, Class_ID(0x7E57, 2));
        std::wstring error;
        const IOResult r = loadInto(target, part, filled.table, &error);
        // The outer chunk claims more bytes than any cut stream holds.
        EXPECT_EQ(r, IO_ERROR) << cut;
        // With no bytes at all, loadInto itself makes the error out of IO_END, so the reader may
        // have no message. From one byte on there must be one.
        EXPECT_FALSE(error.empty() && cut > 0) << cut;
        errors += r == IO_ERROR;
        target->DeleteMe();
    }
    EXPECT_EQ(errors, static_cast<int>(bytes.size()));
}

TEST(ChunkIO, CorruptedValuesAreClearErrors) {
    Filled filled;
    const std::vector<uint8_t> good = filled.save();
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        const wchar_t* message;
    };
    // Offsets inside the stream: outer header 6, pblock header chunk 6 + 18.
    const size_t firstParam = 6 + 6 + 18;
    // firstParam is 30, so the cases change bytes 5, 35, 24, 45 and 46 in turn. The offsets depend
    // on the stream layout and on which parameter is saved first, so they must move with either.
    const std::vector<Case> cases = {
        {"outer length too large", [](auto& b) { b[5] = 0x7F; }, L"claims"},
        {"inner length too large", [&](auto& b) { b[firstParam + 5] = 0x7F; }, L"claims"},
        {"block id differs", [](auto& b) { b[6 + 6 + 12] = 9; }, L"block id"},
        {"table count negative", [&](auto& b) { b[firstParam + 6 + 2 + 4 + 3] = 0x80; }, L"bad count"},
        {"value kind wrong", [&](auto& b) { b[firstParam + 6 + 2 + 4 + 4] = 2; }, L"wrong kind"},
    };
    for (const Case& c : cases) {
        // Each case damages its own copy, so one error cannot hide behind an earlier one.
        std::vector<uint8_t> bad = good;
        c.damage(bad);
        auto* target = host::create<BlockOwner>(REF_TARGET_CLASS_ID, Class_ID(0x7E57, 2));
        std::wstring error;
        EXPECT_EQ(loadInto(target, bad, filled.table, &error), IO_ERROR) << c.what;
        EXPECT_NE(error.find(c.message), std::wstring::npos) << c.what << ": " << std::string(error.begin(), error.end());
        target->DeleteMe();
    }
}

TEST(ChunkIO, SeedCorpusFixturesLoad) {
    // The fuzzer's seed corpus: a valid block stream and a damaged one.
    const std::string dir = std::string(NUVELA_TEST_DATA) + "/maxhost";
    // A file that cannot be opened gives an empty vector, which the check on valid below turns
    // into a failure.
    auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const std::vector<uint8_t> valid = read(dir + "/block_all_types.chunks");
    ASSERT_FALSE(valid.empty());
    auto* target = host::create<BlockOwner>(REF_TARGET_CLASS_ID, Class_ID(0x7E57, 2));
    // No reference table is given: the ids in the stream resolve to null and the load still
    // succeeds.
    EXPECT_EQ(loadInto(target, valid, {}, nullptr), IO_OK);
    EXPECT_EQ(target->pblock->GetInt(kInt), 42);
    // The block saved today gives the stored bytes: the stream format has not moved.
    Filled filled;
    EXPECT_EQ(filled.save(), valid);
    const std::vector<uint8_t> damaged = read(dir + "/block_truncated.chunks");
    EXPECT_EQ(loadInto(target, damaged, {}, nullptr), IO_ERROR);
    target->DeleteMe();
}

TEST(ChunkIO, FilesAreWrittenWholeOrNotAtAll) {
    std::wstring error;
    std::vector<uint8_t> bytes;
    // /dev/zero never ends, so it has to be refused by its file type instead of being read to the
    // end.
    EXPECT_FALSE(host::readFile(L"/dev/zero", bytes, error));
    EXPECT_NE(error.find(L"not a regular file"), std::wstring::npos);
    EXPECT_FALSE(host::readFile(L"/nonexistent/file", bytes, error));
    const std::string dir = ::testing::TempDir() + "maxhost_files_" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    const std::wstring path(std::wstring(dir.begin(), dir.end()) + L"/a.bin");
    ASSERT_TRUE(host::writeFileAtomically(path, {1, 2, 3}, error));
    // A failing write (target is a folder) leaves the existing file whole.
    const std::wstring folder(dir.begin(), dir.end());
    EXPECT_FALSE(host::writeFileAtomically(folder, {9}, error));
    ASSERT_TRUE(host::readFile(path, bytes, error));
    EXPECT_EQ(bytes, (std::vector<uint8_t> {1, 2, 3}));
    // Folders cannot be created under /proc, so this write fails whatever rights the test runs
    // with.
    EXPECT_FALSE(host::writeFileAtomically(L"/proc/no/such/dir/x", {1}, error));
    EXPECT_FALSE(error.empty());
}

} // namespace
