#pragma once
// The renderer's published script interface NuvelaFp: frame window, resume, dumps, displayed
// channel, frame-buffer content, settings reset, elements-only render and the viewport camera
// query of the utility plug-in's previews. The interface itself is declared in RendererFp.h.
#include "RendererFp.h"

namespace Nuvela {

// The description texts of the interface, its functions and arguments, as string resources of
// the module.
void registerNuvelaFpDescriptions(HINSTANCE module);
// Publishes the process's interface object (once; it lives until the module unloads).
NuvelaFp* publishNuvelaFp();

// Script channel (0 beauty, 1 alpha, n >= 2 pass n - 2) to frame-buffer channel (-1 beauty,
// -2 alpha, pass index); false when the frame buffer with passCount passes has no such channel.
bool scriptChannelToFrameBuffer(int channel, int passCount, int& fbChannel);

} // namespace Nuvela
