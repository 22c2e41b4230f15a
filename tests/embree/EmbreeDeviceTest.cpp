// The process's device starts the acceleration builder's threads with it: a build starts none,
// so a thread that cannot start (no room for its stack under the memory limit) never ends the
// process in the middle of a build, and under a limit they are as many as its eighth holds.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "EmbreeFixtures.h"
#include "scene/GeometryCoreQuery.h"
#include "support/Sanitizers.h"

namespace Nuvela::Testing {
namespace {

std::size_t processThreads() {
    std::size_t threads = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[128];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "Threads: %zu", &threads) == 1) break;
        std::fclose(f);
    }
    return threads;
}

std::size_t mappedBytes() {
    std::size_t pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%zu", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// The child's part, in a process of its own: 640 MB beyond what it maps, as a memory limit
// leaves to a scene. Its exit code says what failed.
int deviceChild() {
    const rlim_t limit = static_cast<rlim_t>(mappedBytes() + (std::size_t(640) << 20));
    const rlimit rl {limit, limit};
    if (::setrlimit(RLIMIT_AS, &rl) != 0) ::_exit(3);
    rlimit stack {};
    const std::size_t perThread =
        (::getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY ? stack.rlim_cur : (8u << 20)) + (2u << 20);
    const std::size_t before = processThreads();
    startEmbreeDevice();
    const std::size_t started = processThreads();
    // Flattened instances of one triangle: a build of every builder thread.
    Scene scene;
    const std::vector<Abstract::Material*> surfaces = makeSurfaceMaterials();
    auto* g = static_cast<GeometryGroup*>(scene.createGeometryGroup());
    addTriangle(*g, Pos(0, 0, 0, 1), Pos(1, 0, 0, 1), Pos(0, 1, 0, 1), static_cast<int>(Surface::TINTED));
    for (int j = 0; j < 200000; ++j)
        addSurfaceMaterials(*static_cast<SceneInstance*>(g->createInstance(
                                staticTransform(AffineTm::translation(Dir(2.0f * static_cast<float>(j), 0, 0))), 0, nullptr)),
                            surfaces);
    int code = 0;
    {
        EmbreeHarness h(scene, 4, 0, 999999);
        h.build();
        ShadeContext ray = RandomGroup::makeContext(Pos(2.0f * 123456 + 0.25f, 0.25f, 10.0f, 1.0f), Dir(0, 0, -1), 0.0f, 100.0f, 0.0f,
                                                    RAY_OTHER);
        if (!h.closest(ray) || ray.hit.instance != g->instances[123456]) code = 4;
    }
    if (processThreads() != started) code = 1;
    if (started - before > limit / 8 / perThread) code = 2;
    releaseEmbreeDevice();
    return code;
}

TEST(EmbreeDevice, TheBuilderThreadsStartWithTheDeviceAndABuildStartsNone) {
    if (support::kShadowMemory) GTEST_SKIP() << "an address-space limit cannot hold a sanitizer's shadow memory";
    if (std::getenv("NUVELA_EMBREE_DEVICE_CHILD")) ::_exit(deviceChild());
    // The child runs this test again in a fresh process: threads that earlier tests started
    // (and the locks they may hold) do not cross a fork.
    char exe[4096];
    const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(length, 0);
    exe[length] = 0;
    std::string filter = "--gtest_filter=EmbreeDevice.TheBuilderThreadsStartWithTheDeviceAndABuildStartsNone";
    std::vector<std::string> environment{"NUVELA_EMBREE_DEVICE_CHILD=1"};
    for (char** e = environ; *e; ++e) environment.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {exe, filter.data(), nullptr};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execve(exe, argv, envp.data());
        ::_exit(5);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the build started threads, 2: more threads than an eighth of the limit holds, "
                                         "3: no limit could be set, 4: the structure missed, 5: the test could not run again";
}

} // namespace
} // namespace Nuvela::Testing
