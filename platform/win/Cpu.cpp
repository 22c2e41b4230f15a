#include "win/Cpu.h"

#include <cpuid.h>

namespace Nuvela::Win {

namespace {

bool leaf1(unsigned& ecx, unsigned& edx) {
    unsigned eax = 0;
    unsigned ebx = 0;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0;
}

} // namespace

bool cpuHasSse2() {
    unsigned ecx = 0;
    unsigned edx = 0;
    return leaf1(ecx, edx) && (edx & bit_SSE2) != 0;
}

bool cpuHasSse41() {
    unsigned ecx = 0;
    unsigned edx = 0;
    return leaf1(ecx, edx) && (ecx & bit_SSE4_1) != 0;
}

} // namespace Nuvela::Win
