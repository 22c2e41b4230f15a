// libFuzzer target of the host's chunk reader: walks any stream as a chunk tree and loads it
// as a parameter block holding every value type.
#include <cstddef>
#include <cstdint>

#include "../maxhost/HostTestSupport.h"

namespace {

void walk(host::ChunkReader& r, int depth) {
    while (r.OpenChunk() == IO_OK) {
        const USHORT id = r.CurChunkID();
        // The low two bits of the id choose how a chunk is read: id 8 gives 0 and is walked as a
        // container, 5 gives 1 and is read as a string, 6 gives 2 and is read as plain values. At
        // depth 64 a container is read as values too, which bounds the recursion.
        if ((id & 3) == 0 && depth < 64) {
            walk(r, depth + 1);
        } else if ((id & 3) == 1) {
            MSTR s;
            r.ReadWStringChunk(s);
        } else {
            uint32_t v = 0;
            while (r.ReadValue(v) == IO_OK) {
            }
            return;
        }
        if (r.CloseChunk() != IO_OK) {
            return;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static host::LogSink quiet = host::setLogSink([](host::LogLevel, const std::wstring&) {});
    {
        host::ChunkReader r(data, size);
        walk(r, 0);
    }
    static hosttest::TestMap* map = [] {
        auto* m = new hosttest::TestMap();
        return m;
    }();
    static hosttest::TestNode* node = new hosttest::TestNode();
    static auto* keeper = new hosttest::Thing(2);
    // The comma expression runs once and makes keeper refer to both map and node, so that deleting
    // an owner that loaded references to them does not drop their last one.
    static bool held = (keeper->ReplaceReference(0, map), keeper->ReplaceReference(1, node), true);
    (void)held;
    auto* owner = static_cast<hosttest::BlockOwner*>(hosttest::ownerDesc().Create(TRUE));
    // A second reader starts again at the first byte, as the walk has moved the other one.
    host::ChunkReader r(data, size);
    r.setRefTargetFunction([](int i) -> ReferenceTarget* { return i == 0 ? static_cast<ReferenceTarget*>(map) : i == 1 ? node : nullptr; });
    if (owner->pblock->Load(&r) == IO_OK) {
        r.runPostLoad();
        host::ChunkWriter w;
        owner->pblock->Save(&w);
    }
    owner->DeleteMe();
    return 0;
}
