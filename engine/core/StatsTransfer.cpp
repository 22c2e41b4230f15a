#include "core/Stats.h"

#include <atomic>
#include <charconv>
#include <sstream>
#include <string>
#include <system_error>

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
        // A count is a decimal number: a minus sign, other text or a number beyond 64 bits (a
        // damaged or hostile dump) ends the reading, so nothing wraps around.
        std::string token;
        if (!(in >> token)) break;
        std::uint64_t value = 0;
        const char* const begin = token.data() + (token[0] == '+' ? 1 : 0);
        const char* const end = token.data() + token.size();
        const auto [stop, error] = std::from_chars(begin, end, value);
        if (error != std::errc() || stop != end) break;
        add(0, index, value);
    }
}

} // namespace Nuvela
