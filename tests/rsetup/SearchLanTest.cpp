// "Search LAN" of the distributed-rendering rollout finds a render node on loopback through the
// core's discovery; the nodes found replace the list, those typed by hand included.
#include <chrono>
#include <thread>

#include "DrNodeServer.h"
#include "NodeLog.h"
#include "RenderSetupFixture.h"
#include "common/PrivateNetwork.h"
#include "core/Core.h"
#include "base/Stack.h"

namespace rsetup {
namespace {

TEST_F(RenderSetupTest, SearchLanFindsANodeOnLoopback) {
    // The node's fixed ports meet no other program's in a network namespace of this process
    // (where the system allows one; else the tests that bind them run one at a time).
    Nuvela::Testing::enterPrivateNetwork();
    const std::filesystem::path data = folder / "drData";
    std::filesystem::create_directories(data);
    std::ofstream(data / "DrConfig.txt") << "";
    ::setenv("NUVELA_REGISTRY", (folder / "registry").c_str(), 1);
    Node::NodeOptions o;
    o.dataFolder = data.string() + "/";
    o.developerMode = 0;
    o.discoveryPauseMs = 50;
    Node::NodeLog nodeLog;
    Node::DrNodeServer node(nodeLog, o);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (nodeLog.history().find("Starting UDP socket") == std::string::npos && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(nodeLog.history().find("Starting UDP socket"), std::string::npos) << nodeLog.history();

    Core core;
    core.distributedRender.setBroadcastAddress("127.255.255.255");
    rolloutServices().findNodes = [&core] {
        Stack<std::pair<String, String>> found;
        core.distributedRender.findSlaves(found);
        std::vector<std::pair<std::wstring, std::wstring>> out;
        for (int i = 0; i < found.size(); ++i) out.emplace_back(found[i].first.toWide(), found[i].second.toWide());
        return out;
    };
    open();
    const int k = RolloutKey::DR;
    host::setEditText(win(k), 2156, L"10.0.0.7");
    command(k, 2152);
    command(k, 2150);
    HWND list = ctl(k, 2158);
    ASSERT_EQ(list->items.size(), 1u);
    EXPECT_EQ(list->items[0].first.rfind(L"127.0.0.1 (", 0), 0u) << String(list->items[0].first).toNarrow();
    core.distributedRender.terminateSlaves(false);
}

} // namespace
} // namespace rsetup
