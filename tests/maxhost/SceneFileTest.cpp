/*
 * Tests binary scene files: a round trip that repeats its bytes, clear errors for damaged input,
 * and write-backs that refuse to overwrite a file changed meanwhile. buildScene makes the scene
 * that is saved, and find looks up its nodes after a load. handMade writes a minimal file chunk by
 * chunk, so that one field can be wrong while the rest stays valid. The scene is global to the
 * host, so the tests clear it before they build and again at the end.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "HostTestSupport.h"
#include "RenderSetupRun.h"

namespace {

// A keyed box with a child, and a target camera, below the root.
void buildScene() {
    // host::create looks classes up by their ids, so they have to be registered before the camera
    // and target are made.
    host::registerNativeClasses();
    auto* tri = CreateNewTriObject();
    host::buildBoxMesh(tri->GetMesh(), 2.f, 3.f, 4.f);
    // SpecifyNormals adds the normals' container and CheckNormals fills it from the smoothing
    // groups. Six sides with four corners give the 24 normals that the round trip looks for.
    tri->GetMesh().SpecifyNormals();
    tri->GetMesh().GetSpecifiedNormals()->CheckNormals();
    INode* box = host::createNode(CreateDerivedObject(tri), L"Box01");
    box->SetWireColor(RGB(10, 20, 30));
    box->SetGBufID(7);
    box->SetCastShadows(FALSE);
    // While animation is on, setting a transform at 1600 adds a key there and keeps the old
    // transform as a key at 0, so the box moves from x = 0 to x = 5.
    AnimateOn();
    box->SetNodeTM(1600, TransMatrix(Point3(5.f, 0.f, 0.f)));
    AnimateOff();
    INode* child = host::createNode(nullptr, L"Child");
    // FALSE leaves out the correction that would keep the child at its world position, which the
    // default asks for.
    box->AttachChild(child, FALSE);
    child->SetObjOffsetPos(Point3(0.f, 0.f, 1.f));
    auto* cam = host::create<GenCamera>(CAMERA_CLASS_ID, LOOKAT_CAM_CLASS_ID);
    cam->SetFOV(0, 0.9f);
    INode* camNode = host::createNode(cam, L"Camera01");
    INode* target = host::createNode(host::create<Object>(GEOMOBJECT_CLASS_ID, targetClassID), L"Camera01.Target");
    camNode->SetNodeTM(0, TransMatrix(Point3(0.f, -20.f, 0.f)));
    camNode->SetTarget(target);
}

// Searches depth first from the root, the root included, and answers the first node of that name
// or null. The lambda is held in a std::function because it calls itself.
INode* find(const wchar_t* name) {
    std::function<INode*(INode*)> walk = [&](INode* n) -> INode* {
        if (std::wstring(n->GetName()) == name) {
            return n;
        }
        for (int i = 0; i < n->NumberOfChildren(); ++i) {
            if (INode* f = walk(n->GetChildNode(i))) {
                return f;
            }
        }
        return nullptr;
    };
    return walk(host::rootNode());
}

TEST(SceneFiles, SaveLoadSaveIsByteIdentical) {
    host::clearScene();
    buildScene();
    std::vector<uint8_t> first;
    std::wstring error;
    ASSERT_TRUE(host::saveSceneBytes(first, error)) << std::string(error.begin(), error.end());
    // Writes the bytes to a folder as well when the environment variable names one; an ordinary
    // run skips this.
    if (const char* dir = std::getenv("MAXHOST_WRITE_FIXTURES")) {
        // The scene loader fuzzer's seed.
        host::writeFileAtomically(std::wstring(dir, dir + std::strlen(dir)) + L"/scene_basic.max", first, error);
    }
    host::clearScene();
    ASSERT_EQ(host::rootNode()->NumberOfChildren(), 0);
    std::vector<INode*> top;
    ASSERT_TRUE(host::loadSceneBytes(first, error, &top)) << std::string(error.begin(), error.end());
    // Box01, Camera01 and Camera01.Target hang below the root. Child hangs below the box and is
    // not counted.
    EXPECT_EQ(top.size(), 3u);
    INode* box = find(L"Box01");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetWireColor(), RGB(10, 20, 30));
    EXPECT_EQ(box->GetGBufID(), 7u);
    EXPECT_FALSE(box->CastShadows());
    // Halfway between the keys at 0 (x = 0) and 1600 (x = 5), x is 2.5, which shows that both keys
    // came back.
    EXPECT_NEAR(box->GetNodeTM(800).GetTrans().x, 2.5f, 1e-5f);
    ASSERT_EQ(box->NumberOfChildren(), 1);
    EXPECT_STREQ(box->GetChildNode(0)->GetName(), L"Child");
    // The mesh sits inside a derived object, so it is reached by evaluating the node; GetObjectRef
    // would give the wrapper.
    auto* tri = dynamic_cast<TriObject*>(box->EvalWorldState(0).obj);
    ASSERT_NE(tri, nullptr);
    EXPECT_EQ(tri->GetMesh().getNumFaces(), 12);
    EXPECT_EQ(tri->GetMesh().GetSpecifiedNormals()->GetNumNormals(), 24);
    INode* cam = find(L"Camera01");
    ASSERT_NE(cam, nullptr);
    auto* camObj = dynamic_cast<GenCamera*>(cam->GetObjectRef());
    ASSERT_NE(camObj, nullptr);
    EXPECT_FLOAT_EQ(camObj->GetFOV(0), 0.9f);
    ASSERT_NE(cam->GetTarget(), nullptr);
    EXPECT_STREQ(cam->GetTarget()->GetName(), L"Camera01.Target");
    std::vector<uint8_t> second;
    ASSERT_TRUE(host::saveSceneBytes(second, error));
    EXPECT_EQ(second, first);
    host::clearScene();
}

// A scene file written by hand, to say exactly what is wrong in it.
std::vector<uint8_t> handMade(uint32_t magic, int32_t count, uint32_t sclass, Class_ID cid, std::vector<int32_t> refs) {
    host::ChunkWriter w;
    // The file has three parts in a row: a header with magic and version, the object list, and a
    // chunk of scene-wide values. Within the list, the one object's chunk holds its class ids, an
    // empty chunk and its references.
    w.BeginChunk(0x4E00);
    w.WriteValue(magic);
    w.WriteValue(host::kSceneVersion);
    w.EndChunk();
    w.BeginChunk(0x4E01);
    // The count is written as given although exactly one object follows, so a caller can claim 2
    // or a billion objects.
    w.WriteValue(count);
    w.BeginChunk(0x4E02);
    w.BeginChunk(0x4E03);
    w.WriteValue(static_cast<uint32_t>(sclass));
    w.WriteValue(static_cast<uint32_t>(cid.PartA()));
    w.WriteValue(static_cast<uint32_t>(cid.PartB()));
    w.EndChunk();
    w.BeginChunk(0x4E05);
    w.EndChunk();
    w.BeginChunk(0x4E06);
    // The length is the true size of the list, so only the indices can be wrong: {5} in a file of
    // one object gives "refers to object 5 of 1".
    w.WriteValue(static_cast<int32_t>(refs.size()));
    for (int32_t r : refs) {
        w.WriteValue(r);
    }
    w.EndChunk();
    // Chunks nest and close innermost first. After these two, the object and the list are closed,
    // and the next chunk stands beside the list, not inside it.
    w.EndChunk();
    w.EndChunk();
    w.BeginChunk(0x4E10);
    w.WriteValue(int32_t(0));
    w.WriteValue(int32_t(30));
    w.WriteValue(int32_t(UNITS_INCHES));
    w.WriteValue(1.0);
    w.EndChunk();
    return w.bytes();
}

TEST(SceneFiles, DamagedFilesAreClearErrorsAndLeaveTheSceneAlone) {
    host::clearScene();
    host::registerNativeClasses();
    std::wstring error;
    // An undamaged file from handMade has to load first; otherwise the cases below could fail for
    // some reason other than the damage they name.
    ASSERT_TRUE(host::loadSceneBytes(handMade(host::kSceneMagic, 1, GEOMOBJECT_CLASS_ID, targetClassID, {}), error)) << std::string(error.begin(), error.end());
    buildScene();
    std::vector<uint8_t> good;
    ASSERT_TRUE(host::saveSceneBytes(good, error));
    // The scene already holds nodes here, so this count shows nodes lost to a failed load as well
    // as nodes added by it.
    const int nodesBefore = host::rootNode()->NumberOfChildren();
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const wchar_t* message;
    };
    std::vector<uint8_t> truncated(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() * 2 / 3));
    std::vector<uint8_t> wrongMagic = good;
    // A chunk starts with two bytes of id and four of length, so byte 6 is the first byte of the
    // magic.
    wrongMagic[6] ^= 0xFF;
    // The expected text ties each failure to its own cause, so a load refused for another reason
    // does not pass. The two count cases differ in scale: one billion objects against just one
    // more than the file has.
    const std::vector<Case> cases = {
        {"empty", {}, L"not a scene file"},
        {"truncated", truncated, L"claims"},
        {"wrong magic", wrongMagic, L"not a scene file"},
        {"index out of range", handMade(host::kSceneMagic, 1, GEOMOBJECT_CLASS_ID, targetClassID, {5}), L"refers to object 5 of 1"},
        {"unknown class", handMade(host::kSceneMagic, 1, MATERIAL_CLASS_ID, Class_ID(0xDEAD, 0xBEEF), {}), L"unknown class (0xC00, 0x0000DEAD, 0x0000BEEF)"},
        {"huge count", handMade(host::kSceneMagic, 1'000'000'000, GEOMOBJECT_CLASS_ID, targetClassID, {}), L"does not fit the file"},
        {"more objects than the file holds", handMade(host::kSceneMagic, 2, GEOMOBJECT_CLASS_ID, targetClassID, {}), L"object count 2 does not fit"},
        {"a block of no class", handMade(host::kSceneMagic, 1, PARAMETER_BLOCK2_CLASS_ID, Class_ID(0x82, 0), {}), L"names no owner class"},
    };
    for (const Case& c : cases) {
        error.clear();
        EXPECT_FALSE(host::loadSceneBytes(c.bytes, error)) << c.what;
        EXPECT_NE(error.find(c.message), std::wstring::npos) << c.what << ": " << std::string(error.begin(), error.end());
        EXPECT_EQ(host::rootNode()->NumberOfChildren(), nodesBefore) << c.what;
    }
    // Every cut of a good file fails cleanly.
    for (size_t cut = 0; cut + 1 < good.size(); cut += 7) {
        // Steps of 7 bytes place the cuts in chunk headers as well as in contents. The loop's
        // bound leaves at least two bytes missing from each part.
        std::vector<uint8_t> part(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_FALSE(host::loadSceneBytes(part, error)) << cut;
    }
    EXPECT_EQ(host::rootNode()->NumberOfChildren(), nodesBefore);
    host::clearScene();
}

} // namespace

namespace {

// Reads in binary mode so that line endings stay as they are and a single flipped bit shows. A
// file that cannot be opened gives an empty string.
std::string fileText(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

// A write-back over the file the scene was read from leaves that file as another program left
// it when that program wrote, replaced or removed it meanwhile; an unchanged file is written.
TEST(SceneFiles, WriteBackLeavesAFileThatAnotherProgramChanged) {
    namespace fs = std::filesystem;
    // The process id keeps test runs at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("nuvela-writeback-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "scene.max";
    const std::wstring name = file.wstring();
    std::wstring error, why;
    // The load is the read that a later write-back compares the file with. Each case starts from
    // here because the one before it changed or removed the file.
    const auto saveAndLoad = [&] {
        host::clearScene();
        buildScene();
        ASSERT_TRUE(host::saveScene(name, error));
        host::clearScene();
        ASSERT_TRUE(host::loadScene(name, error));
    };
    const std::string other = "written by another program";
    // The cases differ in what gives the change away: one keeps the file's size and flips a single
    // bit, one puts a different file under the old name, and one leaves no file at all.
    const struct {
        const char* change;
        std::function<void()> act;
    } cases[] = {
        {"rewritten in place", [&] { std::ofstream(file, std::ios::binary | std::ios::trunc) << other; }},
        {"one byte changed, same size",
         [&] {
             std::string text = fileText(file);
             text[text.size() / 2] ^= 1;
             std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
         }},
        {"replaced",
         [&] {
             std::ofstream(dir / "new.max", std::ios::binary) << other;
             fs::rename(dir / "new.max", file);
         }},
        {"removed", [&] { fs::remove(file); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        saveAndLoad();
        c.act();
        // Records what the other program left. A refused write-back must keep exactly that, and
        // must not bring a removed file back.
        const bool existed = fs::exists(file);
        const std::string left = existed ? fileText(file) : std::string();
        EXPECT_FALSE(host::saveSceneReplacing(name, &why));
        EXPECT_NE(why.find(L"\"" + name + L"\" changed since it was read"), std::wstring::npos) << std::string(why.begin(), why.end());
        EXPECT_EQ(fs::exists(file), existed);
        if (existed) EXPECT_EQ(fileText(file), left);
        // No temporary file may stay in the folder. After the removal the folder is empty and the
        // loop has nothing to check.
        for (const auto& e : fs::directory_iterator(dir)) EXPECT_EQ(e.path().filename(), "scene.max");
    }
    // Unchanged: written, and a second write-back goes on from what the first one wrote.
    saveAndLoad();
    INode* box = find(L"Box01");
    ASSERT_NE(box, nullptr);
    box->SetGBufID(9);
    EXPECT_TRUE(host::saveSceneReplacing(name, &why)) << std::string(why.begin(), why.end());
    box->SetGBufID(11);
    EXPECT_TRUE(host::saveSceneReplacing(name, &why)) << std::string(why.begin(), why.end());
    host::clearScene();
    ASSERT_TRUE(host::loadScene(name, error));
    ASSERT_NE(find(L"Box01"), nullptr);
    // 11 and not 9 shows that the second write-back reached the file.
    EXPECT_EQ(find(L"Box01")->GetGBufID(), 11);
    host::clearScene();
    fs::remove_all(dir);
}
