#pragma once
#include <chrono>
#include <cstdint>

namespace Nuvela::Win {

// Milliseconds on a monotonic wall clock. Only differences are meaningful.
inline std::int64_t clockMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace Nuvela::Win
