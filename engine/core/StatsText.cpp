/*
 * Supplies the number text and the two machine names for the report and the stamp. The names are
 * looked up at the first call and kept for the life of the process, a failed lookup included.
 */
#include "core/StatsText.h"

#include <unistd.h>

#include <sstream>

#include "base/WinApi.h"

namespace Nuvela::StatsText {

String floatText(float v, int precision) {
    std::ostringstream out;
    if (precision > 0) out.precision(precision);
    out << v;
    return Str::fromNarrow(out.str());
}

const std::string& processorName() {
    static const std::string name = [] {
        String value;
        if (!WinApi::readRegistryString(Win::RegistryRoot::LocalMachine,
                                        "HARDWARE/DESCRIPTION/System/CentralProcessor/0",
                                        "ProcessorNameString", value))
            return std::string();
        std::string narrow = value.toNarrow(), out;
        for (char c : narrow) {
            // Skips a blank that follows a blank already kept, so "CPU   3" becomes "CPU 3"; one
            // leading blank survives.
            if (c == ' ' && !out.empty() && out.back() == ' ') continue;
            out += c;
        }
        if (out.size() > 511) out.resize(511);
        return out;
    }();
    return name;
}

const std::string& computerName() {
    static const std::string name = [] {
        char buffer[256] = {};
        // The buffer is zeroed and its last byte withheld, so the text ends in a null even if the
        // name was cut.
        if (gethostname(buffer, sizeof(buffer) - 1) != 0) return std::string("[---]");
        std::string s(buffer);
        if (s.size() > 15) s.resize(15);
        return s.empty() ? std::string("[---]") : s;
    }();
    return name;
}

} // namespace Nuvela::StatsText
