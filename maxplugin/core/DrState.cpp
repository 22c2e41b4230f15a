#include "core/DrState.h"

#include <unistd.h>

#include <cwchar>
#include <filesystem>
#include <string>
#include <vector>

#include "Interface.h"
#include "Notify.h"
#include "ParamBlock2.h"
#include "SceneFile.h"
#include "api/ICore.h"
#include "api/Logger.h"
#include "maxApi/RenderContext.h"
#include "maxApi/RenderParams.h"
#include "parsers/SkipReport.h"
#include "settings/PluginSettings.h"
#include "settings/SettingIds.h"
#include "win/FilePath.h"

namespace Nuvela {

namespace {
// A weight in full precision.
std::wstring weightText(double weight) {
    wchar_t text[64];
    std::swprintf(text, 64, L"%.17g", weight);
    return text;
}

// A setting's value, or the fallback when the render's settings do not hold it.
PropertyValue settingOr(const Abstract::Settings& settings, int id, const PropertyValue& fallback) {
    try {
        return settings.get(id);
    } catch (const std::exception&) {
        return fallback;
    }
}

// The secondary GI file a render loads, named as the core finds it: a relative name in the data
// folder. Empty when nothing is loaded.
std::wstring loadedGiFile(const Abstract::Settings& settings, const RenderContext& context) {
    if (!settingOr(settings, SettingId::GI_LOAD_SECONDARY, PropertyValue(false)).getBool()) return std::wstring();
    const std::wstring name = settingOr(settings, SettingId::GI_SECONDARY_FILE, PropertyValue(String())).getString().toWide();
    const bool relative = !name.empty() && name[0] != L'/' && name[0] != L'\\' && !(name.size() >= 2 && name[1] == L':');
    std::wstring folder = context.dataDir.toWide();
    if (!relative || folder.empty()) return name;
    if (folder.back() != L'/') folder += L'/';
    return folder + name;
}
} // namespace

DrState::DrState(RenderContext& contextIn, const RenderParams& params, IDistributedRender* dr,
                 const Abstract::Settings& settings, IParamBlock2* rendererBlock, bool drSlave, std::int64_t nowMs,
                 Abstract::Logger* logger)
    : lastPoll(nowMs), lastDump(nowMs), distributedRender(dr), context(&contextIn) {
    if (!dr) return;
    if (params.rendParams.isNetRender && drSlave) {
        slave = true;
        dumpInterval = settingOr(settings, PluginSettingId::DR_SYNCH_INTERVAL, PropertyValue(60)).getInt() * 1000;
        lastDump = nowMs;
    }
    if (!settingOr(settings, PluginSettingId::DR_ENABLE, PropertyValue(false)).getBool()) return;
    const int frame = params.time / GetTicksPerFrame();
    DrJob job;
    const String scenePath = context->dataDir + String(DR_SENT_SCENE);
    // The nodes open the copy in their own folders: its file names (and the GI file it loads)
    // are written as this process finds them, absolute.
    const std::wstring giFile = loadedGiFile(settings, *context);
    const ParamID giParam = static_cast<ParamID>(SettingId::GI_SECONDARY_FILE);
    std::wstring error;
    const auto texts = [&](IParamBlock2* pb, ParamID id, ParamType2 type, const std::wstring& stored) {
        if (pb && pb == rendererBlock && id == giParam && !giFile.empty()) return giFile;
        return host::absoluteFileNames(pb, id, type, stored);
    };
    if (!host::saveScene(scenePath.toWide(), error, texts)) {
        host::log(host::LogLevel::Error, L"cannot save the scene: " + error);
        if (logger)
            logger->log(String("Distributed rendering: cannot save the scene to '") + scenePath + "'; rendering alone",
                        Abstract::Logger::LOG_ERROR);
        return;
    }
    if (rendererBlock) {
        const int n = rendererBlock->Count(PluginSettingId::DR_SLAVES_IP);
        for (int i = 0; i < n; ++i) {
            const MCHAR* address = rendererBlock->GetStr(PluginSettingId::DR_SLAVES_IP, 0, i);
            job.addresses.push(String(address ? address : L""));
        }
    }
    job.frameBuffer = context->frameBuffer;
    job.sceneFile = scenePath;
    job.parameters = parameterText(DR_HOST_YEAR, frame);
    job.autoDiscovery = settingOr(settings, PluginSettingId::DR_AUTO_DISCOVERY, PropertyValue(false)).getBool();
    job.finalWaitMs = settingOr(settings, PluginSettingId::DR_FINAL_WAIT, PropertyValue(job.finalWaitMs / 1000)).getInt() * 1000;
    dr->start(job);
    jobStarted = true;
}

void DrState::reportUnserved(double merged) {
    Stack<std::pair<String, String>> unserved;
    distributedRender->unservedSlaves(unserved);
    for (const auto& [address, why] : unserved)
        reportRenderWarning(L"Distributed rendering: node " + address.toWide() + L" " + why.toWide());
    if (merged <= 0.0)
        reportRenderWarning(L"Distributed rendering: no node sent a result; the frame rendered on the master alone");
}

namespace {

// One field of a gaps line: no tab or line break inside.
std::wstring gapField(std::wstring text) {
    for (wchar_t& c : text)
        if (c == L'\t' || c == L'\n' || c == L'\r') c = L' ';
    return text;
}

} // namespace

String DrState::sceneGaps() {
    // One item a line, "<kind>\t<key>\t<words>": the master and its nodes compare the keys (a
    // file by the name the scene stores, a skip by what was skipped), the words are for the
    // message.
    std::wstring gaps;
    for (const std::wstring& stored : host::sceneFileNames()) {
        const std::wstring name = host::absoluteFileName(stored);
        std::error_code ec;
        const std::filesystem::path path = Win::pathFromWide(name);
        if (!std::filesystem::is_regular_file(path, ec) || ::access(path.c_str(), R_OK) != 0)
            gaps += L"file\t" + gapField(stored) + L"\t" + gapField(L"file \"" + name + L"\" cannot be opened") + L"\n";
    }
    for (const SkipReportItem& item : skipReportItems()) gaps += L"skip\t" + gapField(item.key) + L"\t" + gapField(item.line) + L"\n";
    return String(gaps);
}

void DrState::sceneTranslated() {
    if (distributedRender && (slave || jobStarted)) distributedRender->setSceneGaps(sceneGaps());
}

String DrState::parameterText(int year, int frame) { return Str::fromInt(year) + " " + Str::fromInt(frame); }

void DrState::poll(std::int64_t nowMs) {
    if (!slave) return;
    if (nowMs - lastPoll >= pollInterval) {
        if (distributedRender->pollServer() != DrLinkStatus::CONTINUE) context->stop();
        lastPoll = nowMs;
    }
    if (nowMs - lastDump >= dumpInterval) {
        distributedRender->dumpToServer(context->frameBuffer, context->core->getStats(), false, &weightSent);
        lastDump = nowMs;
    }
}

void DrState::endFrame() {
    if (!distributedRender || ended) return;
    ended = true;
    if (slave) {
        distributedRender->dumpToServer(context->frameBuffer, context->core->getStats(), true, &weightSent);
        // Logged while the link lasts: the node ends the job once it closes.
        host::log(host::LogLevel::Info, L"Nuvela DR: weight sent " + weightText(weightSent));
        distributedRender->disconnectServer();
    } else {
        double merged = 0.0, final = 0.0;
        distributedRender->terminateSlaves(true, &merged, &final);
        if (jobStarted) {
            host::log(host::LogLevel::Info, L"Nuvela DR: weight own " + weightText(final - merged) + L" merged " + weightText(merged) +
                                                L" final " + weightText(final));
            reportUnserved(merged);
        }
    }
}

} // namespace Nuvela
