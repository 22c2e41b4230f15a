#include "core/Stats.h"

#include <atomic>
#include <sstream>

namespace Nuvela {

String Stats::takeTransferCounters() {
    String text;
    for (int index = STATS_TOTAL_RAYS; index <= STATS_PASSES; ++index) {
        std::uint64_t sum = 0;
        for (int t = 0; t < blockCount_; ++t)
            sum += std::atomic_ref<std::uint64_t>(*slot(t, index)).exchange(0, std::memory_order_relaxed);
        text += Str::fromUnsigned(sum) + " ";
    }
    return text;
}

void Stats::addTransferCounters(const String& text) {
    std::istringstream in(text.toNarrow());
    for (int index = STATS_TOTAL_RAYS; index <= STATS_PASSES; ++index) {
        long long value = 0;
        if (!(in >> value)) break;
        add(0, index, static_cast<std::uint64_t>(value));
    }
}

} // namespace Nuvela
