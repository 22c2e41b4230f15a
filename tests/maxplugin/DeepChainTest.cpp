// A parent chain deeper than a small stack takes recursion through: rendered, saved and loaded
// on a thread of 1 MB stack.
#include <pthread.h>

#include <functional>
#include <string>
#include <vector>

#include "JsonScene.h"
#include "PluginFixture.h"
#include "SceneFile.h"

namespace plugtest {
namespace {

constexpr int kDepth = 60000;
constexpr size_t kStack = 1 << 20;

// Runs f on a thread of kStack bytes of stack and waits for it.
void onSmallStack(const std::function<void()>& f) {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, kStack), 0);
    pthread_t thread;
    auto run = [](void* p) -> void* {
        (*static_cast<const std::function<void()>*>(p))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&f)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

// N0 .. N{kDepth-1}, each the child of the one before, and a light excluding the chain.
std::string chainScene() {
    std::string nodes;
    for (int i = 0; i < kDepth; ++i) {
        nodes += R"({"name": "N)" + std::to_string(i) + R"(", "object": "Ball")" +
                 (i ? R"(, "parent": "N)" + std::to_string(i - 1) + "\"" : "") + R"(, "transform": {"position": [0.001, 0, 0]}},)";
    }
    return R"({"objects": {"Ball": {"class": "Sphere", "params": {"radius": 0.5, "segs": 4}}}, "nodes": [)" + nodes +
           R"({"name": "Lamp", "object": {"class": "Omnilight", "params": {"exclusionList": ["N0"]}}, "transform": {"position": [0, 0, 5]}},
              {"name": "Camera", "object": {"class": "Targetcamera", "params": {"fov": 0.8}}, "transform": {"position": [0, -10, 5]}, "target": "Camera.Target"},
              {"name": "Camera.Target", "object": {"class": "Target"}}]})";
}

// The depth of the chain below the root's first child, each node named in order.
int chainDepth() {
    INode* n = host::rootNode()->NumberOfChildren() ? host::rootNode()->GetChildNode(0) : nullptr;
    int depth = 0;
    for (; n && std::wstring(n->GetName()) == L"N" + std::to_wstring(depth); ++depth) {
        n = n->NumberOfChildren() ? n->GetChildNode(0) : nullptr;
    }
    return depth;
}

INode* cameraNode() {
    return host::findBelow(host::rootNode(), [](INode* n) { return std::wstring(n->GetName()) == L"Camera"; });
}

class DeepChain : public PluginHost {
protected:
    void TearDown() override {
        host::clearScene();
        PluginHost::TearDown();
    }
};

TEST_F(DeepChain, RendersSavesAndLoadsWithoutRecursion) {
    makeRenderer("int progressive.maxPasses = 1\n");
    onSmallStack([&] {
        const std::string text = chainScene();
        std::wstring error;
        host::clearScene();
        ASSERT_TRUE(host::loadJsonSceneText(text.data(), text.size(), L"chain.json", L"", error)) << std::string(error.begin(), error.end());
        ASSERT_EQ(chainDepth(), kDepth);
        renderFrame(cameraNode(), 16, 12, "");
        std::vector<uint8_t> saved;
        ASSERT_TRUE(host::saveSceneBytes(saved, error)) << std::string(error.begin(), error.end());
        host::clearScene();
        ASSERT_TRUE(host::loadSceneBytes(saved, error)) << std::string(error.begin(), error.end());
        EXPECT_EQ(chainDepth(), kDepth);
        // Saved again, the loaded scene is the same file: the walks keep their order.
        std::vector<uint8_t> again;
        ASSERT_TRUE(host::saveSceneBytes(again, error)) << std::string(error.begin(), error.end());
        EXPECT_TRUE(again == saved);
        renderFrame(cameraNode(), 16, 12, "");
    });
}

} // namespace
} // namespace plugtest
