/*
 * Turns a render-stamp format into text by copying plain characters and replacing each %-token
 * with a value from the counters, stage times, paths or machine names. Tokens starting with p or s
 * take a second letter, the others one. A single bad token discards the whole result: the caller
 * gets the error text, or an empty string in file-name mode.
 */
#include "core/Stats.h"

#include <cstdio>
#include <ctime>
#include <sstream>

#include "core/StatsText.h"

namespace Nuvela {

namespace {

// Text of a token expansion inside a file name: no path separators, no colons.
String forFile(const String& text) {
    String out;
    for (wchar_t c : text) {
        if (c == L'/' || c == L'\\') c = L'_';
        else if (c == L':') c = L'-';
        out += c;
    }
    return out;
}

} // namespace

using StatsText::computerName;
using StatsText::floatText;
using StatsText::processorName;

String Stats::formatRenderStamp(const String& format, bool forFileName) const {
    String result;
    const int n = format.size();
    for (int i = 0; i < n; ++i) {
        wchar_t c = format[i];
        if (c != L'%') {
            result += c;
            continue;
        }
        // A format that ends in a lone percent sign, such as "100%", is malformed.
        if (++i >= n) return forFileName ? String() : String(STAMP_ERROR);
        wchar_t t = format[i];
        wchar_t sub = 0;
        if (t == L'p' || t == L's') {
            if (++i >= n) return forFileName ? String() : String(STAMP_ERROR);
            sub = format[i];
        }
        String value;
        bool known = true;
        if (t == L'b') {
            // The preprocessor fills this in, so it is the day this source file was compiled, not
            // the day of the render.
            value = String(__DATE__);
        } else if (t == L'c') {
            value = Str::fromNarrow(processorName());
        } else if (t == L'd') {
            std::time_t now = std::time(nullptr);
            std::tm local{};
            localtime_r(&now, &local);
            std::ostringstream out;
            // tm_year counts from 1900 and tm_mon from 0, hence the additions. Nothing is padded:
            // 2024-3-5/9:7:2, which forFile() turns into 2024-3-5_9-7-2.
            out << local.tm_year + 1900 << '-' << local.tm_mon + 1 << '-' << local.tm_mday << '/' << local.tm_hour
                << ':' << local.tm_min << ':' << local.tm_sec;
            value = Str::fromNarrow(out.str());
        } else if (t == L'f') {
            value = paths_.sceneFile;
        } else if (t == L'i') {
            value = Str::fromNarrow(computerName());
        } else if (t == L'n') {
            value = paths_.frame;
        } else if (t == L'p' && sub == L'p') {
            value = Str::fromUnsigned(counter(STATS_PASSES));
        } else if (t == L'p' && sub == L'r') {
            // The same rate as in the report, cut to a whole number; the extra millisecond avoids
            // a division by zero.
            float rate = static_cast<float>(counter(STATS_TOTAL_RAYS)) * 1000.0f /
                         static_cast<float>(stageTime(3) + stageTime(4) + stageTime(5) + stageTime(6) + 1);
            value = Str::getFormatted(static_cast<std::uint64_t>(rate));
        } else if (t == L'p' && sub == L's') {
            std::uint64_t samples = counter(STATS_SAMPLES);
            // Precision 2 means two significant digits, not two decimals: 3.456 reads as 3.5 and
            // 12.34 as 12.
            value = samples == 0 ? String("-")
                                 : floatText(static_cast<float>(counter(STATS_TOTAL_RAYS)) / static_cast<float>(samples), 2);
        } else if (t == L'p' && sub == L't') {
            // 3,725,000 ms are 3725 s and print as 1:02:05; the hours are not wrapped at 24.
            std::int64_t seconds = totalRenderTimeMs() / 1000;
            const char* sep = forFileName ? "-" : ":";
            char buffer[64];
            std::snprintf(buffer, sizeof(buffer), "%lld%s%02d%s%02d", static_cast<long long>(seconds / 3600), sep,
                          static_cast<int>(seconds / 60 % 60), sep, static_cast<int>(seconds % 60));
            value = String(buffer);
        } else if (t == L's' && sub == L'i') {
            value = Str::getFormatted(counter(STATS_PRIMITIVES_INSTANCED));
        } else if (t == L's' && sub == L'l') {
            value = Str::getFormatted(counter(STATS_LIGHTS));
        } else if (t == L's' && sub == L'o') {
            value = Str::getFormatted(counter(STATS_INSTANCES));
        } else if (t == L's' && sub == L'p') {
            value = Str::getFormatted(counter(STATS_PORTALS));
        } else if (t == L's' && sub == L'u') {
            value = Str::getFormatted(counter(STATS_PRIMITIVES));
        } else {
            known = false;
        }
        // Also reached by "%%", since there is no token for a literal percent sign.
        if (!known) return forFileName ? String() : String(STAMP_ERROR);
        // Only expansions are cleaned for file names; separators written in the format itself
        // stay.
        result += forFileName ? forFile(value) : value;
    }
    // An empty result becomes one blank, so an empty return in file-name mode can only mean a
    // malformed format.
    if (result.empty()) result = String(" ");
    return result;
}

} // namespace Nuvela
