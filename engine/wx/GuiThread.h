#pragma once
// The library's GUI thread: with a display, wx starts on a thread of the library that runs the
// event loop (it is wx's main thread); every window of the library lives there.
#include <functional>

namespace Nuvela::Gui {

// Starts wx on a new GUI thread and runs startUp there at the event loop's first turn: once it
// answers true the loop runs. Answers false, with wx not started, when the display cannot be
// opened.
bool startThread(const std::function<void()>& startUp);
// Runs shutDown on the GUI thread, ends the event loop (wx cleans up) and joins the thread.
void stopThread(const std::function<void()>& shutDown);
// True while a wx GUI application runs its event loop (the library's thread or a host's).
bool isAvailable();
// True on the thread that runs the wx event loop.
bool isGuiThread();
// Runs f on the GUI thread and waits for it; rethrows what f throws. Throws Exception
// "No display: the frame buffer window cannot be shown" without a GUI.
void call(const std::function<void()>& f);
// Queues f on the GUI thread without waiting; false (f dropped) without a GUI.
bool post(std::function<void()> f);

} // namespace Nuvela::Gui
