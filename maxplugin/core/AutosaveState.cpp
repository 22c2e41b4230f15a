#include "core/AutosaveState.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "RenderDriver.h"
#include "api/ICore.h"
#include "api/IFrameBuffer.h"
#include "api/IStats.h"
#include "core/MaxEnvironment.h"
#include "core/RenderRefusal.h"
#include "api/Logger.h"
#include "settings/SettingIds.h"
#include "settings/PluginSettings.h"
#include "win/FilePath.h"
#include "win/RegularFile.h"

namespace Nuvela {

namespace {

std::filesystem::path fsPath(const String& s) { return Win::pathFromWide(s.toWide()); }

} // namespace

AutosaveState::AutosaveState(const Abstract::Settings& settings, bool materialEditor, const String& dataDirIn,
                             std::int64_t nowMs, Abstract::Logger* logger)
    : dataDir(dataDirIn), lastSave(nowMs), logger_(logger) {
    if (materialEditor) return; // never saves
    try {
        if (!settings.get(PluginSettingId::VFB_AUTOSAVE_ENABLE).getBool()) return;
        interval = std::int64_t(settings.get(PluginSettingId::VFB_AUTOSAVE_INTERVAL).getInt()) * 1000;
        fileName = settings.get(PluginSettingId::VFB_AUTOSAVE_FILENAME).getString();
        finishedFileName = settings.get(PluginSettingId::VFB_AUTOSAVE_FINISHED_FILENAME).getString();
        finishedCount = settings.get(PluginSettingId::VFB_AUTOSAVE_FINISHED_COUNT).getInt();
        count = settings.get(PluginSettingId::VFB_AUTOSAVE_COUNT).getInt();
    } catch (const std::exception&) {
        // Settings without the plug-in's keys (a render set up by another module): no autosave.
        count = finishedCount = 0;
        return;
    }
    nextIndex = chooseSlot(fileName, count);
}

String AutosaveState::slotFileName(const String& base, int i) const {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04d", i + 1);
    String name;
    if (base.empty())
        name = dataDir;
    else if (base[0] == L'/')
        name = base;
    else
        name = MaxSettings::inDataFolder(base, dataDir);
    name += String(digits);
    name += L".exr";
    return name;
}

int AutosaveState::chooseSlot(const String& base, int n) const {
    if (n <= 0) return -1;
    int oldest = 0;
    std::filesystem::file_time_type oldestTime = std::filesystem::file_time_type::max();
    for (int i = 0; i < n; ++i) {
        const std::filesystem::path path = fsPath(slotFileName(base, i));
        // A slot that cannot be opened is free; one that holds something other than a regular
        // file (a named pipe) is taken, never waited on, and replaced when it is the oldest.
        const int fd = Win::openRegularFile(path.string());
        if (fd >= 0)
            ::close(fd);
        else if (errno != EISDIR && errno != EINVAL)
            return i;
        std::error_code ec;
        const auto written = std::filesystem::last_write_time(path, ec);
        if (ec) return i;
        if (written < oldestTime) {
            oldestTime = written;
            oldest = i;
        }
    }
    return oldest;
}

void AutosaveState::periodic(IFrameBuffer& frameBuffer, std::int64_t nowMs) {
    if (count <= 0 || nowMs - lastSave < interval) return;
    const String path = slotFileName(fileName, nextIndex);
    String reason;
    if (frameBuffer.saveExr(path, &reason)) {
        nextIndex = (nextIndex + 1) % count;
    } else {
        count = 0;
        reportFailure("Autosave stopped for this frame", path, reason);
    }
    lastSave = nowMs;
}

void AutosaveState::finalSave(IFrameBuffer& frameBuffer) {
    if (finishedCount <= 0) return;
    const String path = slotFileName(finishedFileName, chooseSlot(finishedFileName, finishedCount));
    String reason;
    if (!frameBuffer.saveExr(path, &reason)) reportFailure("Final autosave", path, reason);
}

String AutosaveState::unwritableFile(const String& path) const {
    // The name is checked as the core will write it: with its render-stamp tokens expanded.
    const PluginState* state = pluginState();
    const IStats* stats = state && state->core ? state->core->getStats() : nullptr;
    const String expanded = stats ? stats->formatRenderStamp(path, true) : path;
    if (expanded.empty()) return String("Autosave cannot write '") + path + "': its name holds a malformed render-stamp token";
    // A node's job writes nothing outside its folder: such a name refuses the frame.
    if (const std::wstring outside = host::jobFolderProblem(expanded.toWide()); !outside.empty())
        throw RenderRefusal((String("Autosave cannot write '") + path + "': " + String(outside)).toNarrow());
    const std::wstring why = host::outputFileProblem(expanded.toWide());
    return why.empty() ? String() : String("Autosave cannot write '") + path + "': " + String(why);
}

void AutosaveState::stopUnwritable() {
    auto check = [this](int& slots, const String& path) {
        const String problem = unwritableFile(path);
        if (problem.empty()) return;
        slots = 0;
        if (logger_) logger_->log(problem + "; this frame renders without it", Abstract::Logger::LOG_WARNING);
    };
    if (count > 0) check(count, slotFileName(fileName, nextIndex < 0 ? 0 : nextIndex));
    if (finishedCount > 0) check(finishedCount, slotFileName(finishedFileName, chooseSlot(finishedFileName, finishedCount)));
}

void AutosaveState::reportFailure(const char* what, const String& path, const String& reason) {
    if (!logger_) return;
    // The core's reason names the file already.
    const bool named = reason.toNarrow().find("'" + path.toNarrow() + "'") != std::string::npos;
    String text = what + String(": ") + (named ? reason : String("cannot write '") + path + "'");
    if (!reason.empty() && !named) text = text + ": " + reason;
    logger_->log(text, Abstract::Logger::LOG_WARNING);
}

void resumeOrClear(IFrameBuffer& frameBuffer, const Abstract::Settings& settings, const int region[4], Abstract::Logger*) {
    if (!settings.get(SettingId::RESUME_RENDERING).getBool()) {
        frameBuffer.clearRegion(region, false);
        return;
    }
    const String file = settings.get(PluginSettingId::RESUME_FILENAME).getString();
    if (file.empty()) return; // go on with the image the frame buffer holds
    frameBuffer.clearRegion(region, false);
    String reason;
    if (!frameBuffer.loadExr(file, &reason)) {
        // The frame is not rendered; the renderer shows the refusal and logs it.
        std::string text = "Cannot read EXR, or the file does not correspond to the current VFB\nCannot resume from '" +
                           file.toNarrow() + "': " + reason.toNarrow();
        if (reason.toNarrow().find("this render is") != std::string::npos) text += " (render at the dump's size to resume it)";
        throw RenderRefusal(text);
    }
}

} // namespace Nuvela
