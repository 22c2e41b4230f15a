/*
 * Checks that render settings survive a scene file, that damaged settings make the whole load
 * fail, and how SaveToFile and the dialog list behave. The settings tests save to bytes, clear
 * scene and settings, then load, so what they find afterwards comes from the bytes. The damage
 * test patches single integers at offsets counted back from the end, which works because the
 * settings chunk is the last one written.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "RenderHostFixture.h"

namespace {

using hosttest::RenderHost;

// Offsets in the render settings chunk that ends a scene file (60 bytes of payload).
constexpr size_t kSettingsPayload = 60;
constexpr size_t kProductionSlot = 4;
constexpr size_t kWidth = 44;

// Overwrites four bytes of the settings payload, which starts 60 bytes before the end: kWidth 44
// lands 16 bytes before the end. The buffer must hold at least those 60 bytes.
void putInt(std::vector<uint8_t>& bytes, size_t payloadOffset, int32_t v) {
    std::memcpy(bytes.data() + bytes.size() - kSettingsPayload + payloadOffset, &v, sizeof v);
}
int32_t getInt(const std::vector<uint8_t>& bytes, size_t payloadOffset) {
    int32_t v = 0;
    std::memcpy(&v, bytes.data() + bytes.size() - kSettingsPayload + payloadOffset, sizeof v);
    return v;
}

TEST_F(RenderHost, SceneFileKeepsTheRendererAndRenderSettings) {
    Interface* ip = GetCOREInterface();
    renderer->failFrame = 7;
    renderer->progressSteps = 9;
    ip->AssignProductionRenderer(renderer);
    ip->SetBackGround(0, Point3(0.1f, 0.2f, 0.3f));
    ip->SetUseEnvironmentMap(FALSE);
    ip->SetRendDisplacement(FALSE);
    ip->SetRendWidth(320);
    ip->SetRendHeight(200);
    std::vector<uint8_t> bytes;
    std::wstring error;
    ASSERT_TRUE(host::saveSceneBytes(bytes, error));

    host::clearScene();
    host::resetRenderSettings();
    renderer = nullptr; // deleted with the settings
    EXPECT_EQ(host::sceneGlobal(host::SceneGlobal::ProductionRenderer), nullptr);
    // 640 is the width after a reset, so the 320 checked below has to come from the file.
    EXPECT_EQ(ip->GetRendWidth(), 640);
    ASSERT_TRUE(host::loadSceneBytes(bytes, error)) << std::string(error.begin(), error.end());

    // The loader makes a new renderer object from the saved class id, so the plugin must still be
    // loaded here.
    auto* loaded = dynamic_cast<TestShared::RecordingRenderer*>(host::sceneGlobal(host::SceneGlobal::ProductionRenderer));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->failFrame, 7);
    EXPECT_EQ(loaded->progressSteps, 9);
    Interval valid;
    EXPECT_EQ(ip->GetBackGround(0, valid), Point3(0.1f, 0.2f, 0.3f));
    EXPECT_FALSE(ip->GetUseEnvironmentMap());
    EXPECT_FALSE(ip->GetRendDisplacement());
    EXPECT_EQ(ip->GetRendWidth(), 320);
    EXPECT_EQ(ip->GetRendHeight(), 200);
    EXPECT_NE(host::findCameraNode(L"Camera01"), nullptr);

    // Saving the loaded scene must repeat the bytes, which also covers state that no check above
    // names.
    std::vector<uint8_t> again;
    ASSERT_TRUE(host::saveSceneBytes(again, error));
    EXPECT_EQ(again, bytes);
}

TEST_F(RenderHost, BadRenderSettingsInASceneFileAreRefusedWholly) {
    Interface* ip = GetCOREInterface();
    ip->AssignProductionRenderer(renderer);
    // The settings hold the renderer now and delete it on reset; a null pointer keeps TearDown
    // from touching it.
    renderer = nullptr;
    std::vector<uint8_t> bytes;
    std::wstring error;
    ASSERT_TRUE(host::saveSceneBytes(bytes, error));
    const int32_t rendererIndex = getInt(bytes, kProductionSlot);
    ASSERT_GE(rendererIndex, 0);
    host::clearScene();
    host::resetRenderSettings();

    struct Case {
        size_t offset;
        int32_t value;
        std::wstring message;
    };
    // Each case replaces one integer. Object 0 exists but is of another kind, 1000 and -2 lie
    // outside the object list, and the height stays 480, hence "0 x 480" in the message.
    const Case cases[] = {
        {kProductionSlot, 0, L"render settings: object 0 is no production renderer"},
        {kProductionSlot, 1000, L"render settings: object 1000 of"},
        {kProductionSlot, -2, L"render settings: object -2 of"},
        {0, 1000, L"render settings: bad slot count 1000"},
        {kWidth, 0, L"render settings: bad output size 0 x 480"},
        {kWidth, 1 << 20, L"render settings: bad output size"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = bytes;
        putInt(bad, c.offset, c.value);
        error.clear();
        EXPECT_FALSE(host::loadSceneBytes(bad, error));
        EXPECT_NE(error.find(c.message), std::wstring::npos) << std::string(error.begin(), error.end());
        // A refused load leaves nothing behind, although the nodes in the bytes are intact and
        // only the settings at the end are bad.
        EXPECT_EQ(host::sceneGlobal(host::SceneGlobal::ProductionRenderer), nullptr);
        EXPECT_EQ(ip->GetRootNode()->NumberOfChildren(), 0);
        EXPECT_EQ(ip->GetRendWidth(), 640);
    }
    // A truncated settings chunk.
    std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 8);
    // Of the 60 payload bytes only 52 are left.
    EXPECT_FALSE(host::loadSceneBytes(cut, error));
    EXPECT_EQ(ip->GetRootNode()->NumberOfChildren(), 0);
}

} // namespace

namespace {

TEST_F(RenderHost, SaveToFileWritesTheSceneAndKeepsTheCurrentFileUnlessAsked) {
    Interface* ip = GetCOREInterface();
    const std::string dir = ::testing::TempDir() + "maxhost_sent_" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    const std::wstring path = std::wstring(dir.begin(), dir.end()) + L"/maxhost_sent_scene.max";
    host::setCurrentFile(L"/projects/scenes/shot.max");
    // With FALSE as the second argument the scene is written but the current file stays; with
    // TRUE, further down, the written path becomes the current one.
    ASSERT_TRUE(ip->SaveToFile(path.c_str(), FALSE, FALSE));
    EXPECT_EQ(std::wstring(ip->GetCurFileName()), L"shot.max");
    EXPECT_EQ(std::wstring(ip->GetCurFilePath()), L"/projects/scenes/shot.max");
    host::clearScene();
    std::wstring error;
    ASSERT_TRUE(host::loadScene(path, error));
    EXPECT_NE(host::findCameraNode(L"Camera01"), nullptr);
    ASSERT_TRUE(ip->SaveToFile(path.c_str(), TRUE));
    EXPECT_EQ(std::wstring(ip->GetCurFileName()), L"maxhost_sent_scene.max");
    EXPECT_FALSE(ip->SaveToFile(L"/nonexistent/folder/scene.max"));
    EXPECT_FALSE(ip->SaveToFile(nullptr));
    // The current file is global to the host and TearDown does not set it back.
    host::setCurrentFile(L"");
}

TEST_F(RenderHost, ModelessDialogsAreRegisteredOnce) {
    Interface* ip = GetCOREInterface();
    HWND a = ip->GetMAXHWnd();
    ip->RegisterDlgWnd(a);
    ip->RegisterDlgWnd(a);
    EXPECT_EQ(host::registeredDialogs(), (std::vector<HWND> {a}));
    // The second registration added no entry, so one call empties the list and the next finds
    // nothing and answers 0.
    EXPECT_EQ(ip->UnRegisterDlgWnd(a), 1);
    EXPECT_EQ(ip->UnRegisterDlgWnd(a), 0);
    EXPECT_TRUE(host::registeredDialogs().empty());
}

} // namespace
