/*
 * Reads the processor's name and two feature bits. The name is looked up in the system's text file
 * first and asked of the processor itself only when that gives nothing. The feature tests each run
 * cpuid afresh, and nothing is cached.
 */
#include "win/Cpu.h"

#include <cpuid.h>

#include <cstring>
#include <fstream>

namespace Nuvela::Win {

namespace {

// False when the processor does not offer leaf 1; callers must then ignore both registers.
bool leaf1(unsigned& ecx, unsigned& edx) {
    unsigned eax = 0;
    unsigned ebx = 0;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0;
}

std::string trimmed(const std::string& text) {
    const size_t from = text.find_first_not_of(" \t");
    if (from == std::string::npos) return std::string();
    return text.substr(from, text.find_last_not_of(" \t") + 1 - from);
}

std::string cpuinfoModelName() {
    std::ifstream file("/proc/cpuinfo");
    std::string line;
    while (std::getline(file, line)) {
        const size_t colon = line.find(':');
        // The first match is returned, since the entry repeats for each logical processor.
        if (colon != std::string::npos && trimmed(line.substr(0, colon)) == "model name") {
            return trimmed(line.substr(colon + 1));
        }
    }
    return std::string();
}

std::string cpuidBrandString() {
    unsigned top = __get_cpuid_max(0x80000000u, nullptr);
    if (top < 0x80000004u) return std::string();
    // Three leaves of 16 bytes fill 48; the last byte stays zero and ends the string.
    char brand[49] = {};
    for (unsigned leaf = 0; leaf < 3; ++leaf) {
        unsigned regs[4] = {};
        if (!__get_cpuid(0x80000002u + leaf, &regs[0], &regs[1], &regs[2], &regs[3])) return std::string();
        std::memcpy(brand + 16 * leaf, regs, sizeof regs);
    }
    return trimmed(brand);
}

} // namespace

std::string cpuName() {
    const std::string name = cpuinfoModelName();
    return name.empty() ? cpuidBrandString() : name;
}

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
