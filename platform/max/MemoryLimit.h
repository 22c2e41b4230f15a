#pragma once
// The process's address-space limit (ulimit -v) as the host sees it: what is left under it,
// what the render's threads take of it, and the one out-of-memory report of a run.
#include <cstddef>
#include <optional>
#include <string>

namespace host {

// "38 MB": bytes in whole megabytes, rounded up.
std::wstring megabytesText(std::size_t bytes);

// Bytes the process may still map under its limit; nullopt without a limit. limit receives it.
std::optional<std::size_t> addressSpaceLeft(std::size_t& limit);

// " (the limit is 2929 MB, ulimit -v)", or " (no memory limit is set)" without one.
std::wstring memoryLimitText();

// Refuses, before a scene file's nodes are built, a scene that needs more memory than the
// limit leaves: each node from its loading to the end of its render, what reading the file
// takes beyond that (readingBytes) and the stacks of the render's threads (about three a
// processor: workers, render threads, the ray library's own; those running already need no
// more). False with the reason, which names the file, the need and the limit.
bool sceneFitsTheMemoryLimit(const std::wstring& fileName, std::size_t nodes, std::size_t readingBytes, std::wstring& error);
// The same for what reading a file takes by itself (the document a JSON text becomes, before its
// nodes are read), named by what.
bool fitsTheMemoryLimit(const std::wstring& what, std::size_t need, const std::wstring& fileName, std::wstring& error);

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
