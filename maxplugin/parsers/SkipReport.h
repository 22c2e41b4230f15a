#pragma once
// Reports of what a render leaves out: each skipped node, light or material once per render,
// by name and reason, in the plug-in's log and the host's log (a command-line render prints it).
#include <string>
#include <vector>

namespace Nuvela {

// Forgets what was reported: each render (Open to Close, all its frames) reports its own skips
// once. Reports are dropped while `enabled` is false (material-editor renders).
void resetSkipReports(bool enabled);
// Turns reports on or off and keeps what was reported (a frame of a render).
void enableSkipReports(bool enabled);
// "<kind> "<name>" is skipped: <why>", once per render for the same kind, name and reason.
// Answers whether the line was written (false for a repeat or while reports are off).
bool reportSkipped(const std::wstring& kind, const std::wstring& name, const std::wstring& why);
// A warning line of its own, once per render for the same text.
bool reportRenderWarning(const std::wstring& text);
// reportRenderWarning for a note on how the render lights: never the reason a frame fails.
bool reportRenderNote(const std::wstring& text);
// Number of lines reported since the last reset.
int skipReportCount();
// The lines reported since the last reset, in text order.
std::vector<std::wstring> skipReportLines();
// The same lines with what each is about: "<kind> "<name>"" for a skip (whatever its reason),
// the line itself for a warning.
struct SkipReportItem {
    std::wstring key, line;
};
std::vector<SkipReportItem> skipReportItems();

} // namespace Nuvela
