// The proxy mesh readers given a named pipe that no one writes: each refuses it at once with
// the file error, the mesh untouched.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Proxy/ProxyFormats.h"
#include "base/Exception.h"
#include "support/PipeWatchdog.h"

using namespace Nuvela;

namespace {

TEST(ProxyPipe, EveryReaderRefusesANamedPipeWithoutWaiting) {
    char pattern[] = "/tmp/nuvela-proxypipe-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    for (const char* name : {"pipe.nmesh", "pipe.nbin", "pipe.obj"}) {
        SCOPED_TRACE(name);
        const std::string pipe = dir + "/" + name;
        PipeWatchdog::makeFifo(pipe);
        const std::string message = PipeWatchdog::run({pipe}, [&] {
            Mesh mesh;
            Pos bounds[2];
            try {
                readProxyMesh(mesh, String(pipe.c_str()), bounds);
            } catch (const Exception& e) {
                return mesh.getNumVerts() == 0 ? e.getMessage().toNarrow() : std::string("mesh changed");
            }
            return std::string("read without an error");
        }, name);
        EXPECT_EQ(message, "Cannot open/read/write file '" + pipe + "'");
        std::remove(pipe.c_str());
    }
    std::remove(dir.c_str());
}

} // namespace
