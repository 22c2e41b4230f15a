#pragma once
// What the rollouts ask of the rest of the plug-in and of the person at the screen; tests
// replace the members.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "MaxTypes.h"
#include "api/Settings.h"

namespace Nuvela {

struct RolloutServices {
    // A file dialog with one filter; answers false when cancelled.
    std::function<bool(bool save, const std::wstring& description, const std::wstring& pattern, std::wstring& path)> chooseFile;
    // (host name, address) of every render node that answers on the network.
    std::function<std::vector<std::pair<std::wstring, std::wstring>>()> findNodes;
    // Whether a final render runs.
    std::function<bool()> renderRunning;
    // The scripted frame-buffer operations: 0 success, 1 failure.
    std::function<int(const std::wstring& file)> dumpVfb;
    std::function<int(const std::wstring& file)> loadAndResume;
    std::function<int()> resumeRender;
    std::function<int(bool antialiasing)> renderElements;
    // Re-maps the shown image with the renderer's current colour mapping.
    std::function<void(const Abstract::Settings& settings)> remapShownImage;
    // Hands the render stamp settings to the final-render frame buffer and redraws a shown image.
    std::function<void(const Abstract::Settings& settings)> applyRenderStamp;
    // Shows the frame window of the last render.
    std::function<void()> showFrameWindow;
};

RolloutServices& rolloutServices();
// The plug-in's own services (the running plug-in state, the host's dialogs).
void resetRolloutServices();

} // namespace Nuvela
