#pragma once
#include <csignal>
#include <functional>
#include <string>

namespace Nuvela::Win {

// True when a tracer (debugger) is attached to the process.
bool isDebuggerPresent();

// Stops in the attached debugger at the caller. Without a debugger the trap would end the
// process, so callers test isDebuggerPresent first. Inline: plug-ins expand it at their
// assertion sites.
inline void debugBreak() {
#if defined(__x86_64__) || defined(__i386__)
    __asm__ volatile("int3");
#else
    std::raise(SIGTRAP);
#endif
}

// Receives each debug message whole, as one call.
using DebugOutputSink = std::function<void(const std::wstring& text)>;

// Sends a message to the debug output: the installed sink, else standard error (UTF-8).
// Safe on any thread; the text is passed on unchanged (no line end added).
void outputDebugString(const std::wstring& text);

// Installs a sink (an empty one restores standard error) and returns the previous one.
DebugOutputSink setDebugOutputSink(DebugOutputSink sink);

} // namespace Nuvela::Win
