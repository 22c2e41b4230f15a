/*
 * Connects the rollouts' service functions to the running plug-in: its state, its frame window,
 * its scripted operations and the host's file dialog. The functions fetch the plug-in state at
 * each call instead of keeping it, so they follow a state that appears or goes away later. Where
 * they need that state and it is missing, they do nothing or answer empty or false.
 */
#include "ui/RolloutServices.h"

#include "win/HostUi.h"
#include "api/ICore.h"
#include "core/FbWindow.h"
#include "core/MaxEnvironment.h"
#include "core/NuvelaFp.h"
#include "components/ColorMappingTransform.h"

namespace Nuvela {

namespace {

RolloutServices pluginServices() {
    RolloutServices s;
    s.chooseFile = [](bool save, const std::wstring& description, const std::wstring& pattern, std::wstring& path) {
        Win::FileDialogRequest r;
        r.save = save;
        r.filters.push_back({description, pattern});
        return Win::hostUi().chooseFile(r, path);
    };
    s.findNodes = [] {
        std::vector<std::pair<std::wstring, std::wstring>> out;
        PluginState* state = pluginState();
        if (!state || !state->core || !state->core->getDistributedRender()) {
            return out;
        }
        Stack<std::pair<String, String>> found;
        state->core->getDistributedRender()->findSlaves(found);
        // Copies the core's own container into standard types, host name first and address second,
        // the order DrTab relies on.
        for (int i = 0; i < found.size(); ++i) {
            out.emplace_back(found[i].first.toWide(), found[i].second.toWide());
        }
        return out;
    };
    s.renderRunning = [] {
        PluginState* state = pluginState();
        return state && state->renderContext.load() != nullptr;
    };
    s.dumpVfb = [](const std::wstring& f) { return publishNuvelaFp()->dumpVfb(f.c_str()); };
    s.loadAndResume = [](const std::wstring& f) { return publishNuvelaFp()->loadAndResume(f.c_str()); };
    s.resumeRender = [] { return publishNuvelaFp()->resumeRender(); };
    s.renderElements = [](bool aa) { return publishNuvelaFp()->renderElements(aa); };
    s.remapShownImage = [](const Abstract::Settings& settings) {
        PluginState* state = pluginState();
        if (state && state->fbWindow) {
            state->fbWindow->setColorMapping(ColorMappingParams::fromSettings(settings));
        }
    };
    s.applyRenderStamp = [](const Abstract::Settings& settings) {
        PluginState* state = pluginState();
        if (state) {
            // The stamp settings are handed over even without a frame window; only the redraw
            // needs one.
            state->updateRenderStamp(settings);
            if (state->fbWindow) state->fbWindow->update();
        }
    };
    s.showFrameWindow = [] {
        PluginState* state = pluginState();
        if (state && state->fbWindow) state->fbWindow->show();
    };
    return s;
}

} // namespace

RolloutServices& rolloutServices() {
    // Built at the first call and shared from then on. Callers get a reference, so a replaced
    // member takes effect for all rollouts.
    static RolloutServices services = pluginServices();
    return services;
}

void resetRolloutServices() {
    // Assigns into the same object, so references taken earlier stay valid.
    rolloutServices() = pluginServices();
}

} // namespace Nuvela
