#pragma once
// One run of the core's render for a RenderContext, on the thread that calls it: the job of the
// production render thread (one frame) and of ActiveShade's launcher thread (one pass).
#include <chrono>
#include <cstdint>

namespace Nuvela {

struct RenderContext;

// What a run does around the core's render.
enum class FrameRunScope {
    // A production frame: the run sets the core's render up first and ends it last.
    Frame,
    // An ActiveShade pass: the render that the session set up once runs again.
    Pass,
};

// Sets the core's render up over the context's scene, settings and frame buffer, with the
// plug-in's logger and the output paths of the context's frame.
void setupCoreRender(RenderContext& context);

// Runs the core's render. A failure is kept in context.failure (the first one), the core's
// render is stopped on every path and finished is set last, which wakes waitUntilFinished.
void runFrame(RenderContext& context, FrameRunScope scope);

// The job of ActiveShade's launcher thread (argument: the RenderContext): one pass.
void renderPassJob(std::uint64_t argument);

// Waits until the context's run has finished or the timeout has passed; answers finished.
bool waitUntilFinished(const RenderContext& context, std::chrono::milliseconds timeout);

} // namespace Nuvela
