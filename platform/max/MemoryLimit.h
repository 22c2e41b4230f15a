#pragma once
// The process's address-space limit (ulimit -v) as the host sees it: what is left under it,
// what the render's threads take of it, and the one out-of-memory report of a run.
#include <cstddef>
#include <optional>
#include <string>

namespace host {

// Bytes the process may still map under its limit; nullopt without a limit. limit receives it.
std::optional<std::size_t> addressSpaceLeft(std::size_t& limit);

// " (the limit is 2929 MB, ulimit -v)", or " (no memory limit is set)" without one.
std::wstring memoryLimitText();

// Address space the render's threads reserve for their stacks: a render starts about three
// threads a processor (workers, render threads, the ray library's own).
std::size_t renderThreadsReserve();

// Under a limit, heap arenas per thread would reserve 64 MB of address space each: the process
// keeps two, so that what a scene needs, not the thread count, decides what fits. Call first
// thing, before any thread starts.
void fitHeapToTheLimit();

// While a caller collects them (the command-line renderer around a production render), the
// first out-of-memory failure is kept for it to report alone, named by its step ("Out of memory
// while building the acceleration structure: ..."). Answers false when nobody collects: the
// reporter then shows it itself.
bool reportOutOfMemory(const std::wstring& text);
// Starts (clearing what was kept) or ends collecting.
void collectOutOfMemory(bool on);
std::wstring outOfMemoryReport();

} // namespace host
