#include "components/ShadingCore.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "api/Logger.h"
#include "api/Settings.h"
#include "components/ShadeResult.h"
#include "components/directLighting/DirectLightingCore.h"
#include "components/gi/GiSolver.h"
#include "base/Exception.h"
#include "settings/SettingIds.h"
#include "colors/ColorSpaces.h"
#include "io/BinaryStream.h"
#include "scene/GeometryCore.h"
#include "scene/LightShader.h"
#include "scene/ShadeContext.h"
#include "scene/accel/AccStructure.h"
#include "scene/materials/Material.h"
#include "win/HostUi.h"

namespace Nuvela {

ShadingCore::ShadingCore() = default;
ShadingCore::~ShadingCore() { releaseSolvers(); }

float ShadingCore::thresholdFor(int samples) {
    const float inverse = samples > 0 ? 1.0f / static_cast<float>(samples) : std::numeric_limits<float>::infinity();
    return std::min(inverse, 0.25f) * 2.0f;
}

void ShadingCore::init(const ShadingSetup& setup) {
    settings_ = setup.settings;
    geometry = setup.geometry;
    directLighting = setup.directLighting;
    stats_ = setup.stats ? setup.stats : (geometry ? geometry->stats : nullptr);
    logger_ = setup.logger;
    stop_ = setup.stop;
    giFailed_ = false;
    failure_ = String();
    failureKind_ = ErrorKind::Fault;
    dataFolder_ = setup.dataFolder;

    const Abstract::Settings& s = *setup.settings;
    enviroDistance = s.get(SettingId::ENVIRO_DISTANCE).getFloat();
    pathtracing.init(setup, s.get(SettingId::GI_PATHTRACING_DIRECT_MODE).getInt(), *this);
    maxDepth = s.get(SettingId::RAYCASTER_MAX_DEPTH).getInt();
    const PropertyValue exit = s.get(SettingId::COLOR_EXIT);
    exitColor = exit.getType() == PropertyValue::TYPE_VEC3 ? toWideRGB(exit.getRgb()) : WideRGB::BLACK;
    exitColor.a = 0.0f;
    secondaryThreshold = thresholdFor(s.get(SettingId::PATHTRACING_SAMPLES).getInt());

    // Solver creation: each new solver is made before the one it replaces is deleted.
    std::unique_ptr<Abstract::PrimaryGiSolver> primary = setup.createPrimary ? setup.createPrimary(setup.owner) : nullptr;
    if (!ownedSecondary_) secondarySolver = nullptr;
    ownedPrimary_ = std::move(primary);
    primarySolver = ownedPrimary_.get();
    if (!primarySolver || primarySolver->needsSecondarySolver()) {
        std::unique_ptr<Abstract::SecondaryGiSolver> secondary =
            setup.createSecondary ? setup.createSecondary(setup.owner) : nullptr;
        ownedSecondary_ = std::move(secondary);
        secondarySolver = ownedSecondary_.get();
    } else {
        ownedSecondary_.reset();
        secondarySolver = dynamic_cast<Abstract::SecondaryGiSolver*>(primarySolver);
    }
}

void ShadingCore::releaseSolvers() {
    secondarySolver = nullptr;
    ownedSecondary_.reset();
    primarySolver = nullptr;
    ownedPrimary_.reset();
}

void ShadingCore::adoptSecondarySolver(std::unique_ptr<Abstract::SecondaryGiSolver> solver) {
    ownedSecondary_ = std::move(solver);
    secondarySolver = ownedSecondary_.get();
}

void ShadingCore::adoptPrimarySolver(std::unique_ptr<Abstract::PrimaryGiSolver> solver) {
    if (!ownedSecondary_ && Abstract::sameSolver(primarySolver, secondarySolver)) {
        ownedSecondary_.reset(secondarySolver);
        (void)ownedPrimary_.release();
    }
    ownedPrimary_ = std::move(solver);
    primarySolver = ownedPrimary_.get();
}

void ShadingCore::reportSecondaryFailure(const String& message, ErrorKind kind) {
    if (stop_) stop_->store(true);
    giFailed_ = true;
    failureKind_ = kind;
    failure_ = String("Secondary GI error: ") + message;
    Win::MessageBoxRequest box;
    box.caption = L"Nuvela Warning";
    box.text = failure_.toWide();
    box.buttons = Win::MessageButtons::Ok;
    // It stops the render: an error, under the title it has always had.
    box.icon = Win::MessageIcon::Error;
    Win::hostUi().messageBox(box);
}

void ShadingCore::saveSecondary(const String& file) {
    // Written beside the file and moved over it once complete: a solver that cannot save (or a
    // short write) leaves an existing file whole. Errors name the file itself.
    BinaryStream stream;
    stream.openReplacing(file);
    secondarySolver->save(stream);
    stream.commitReplacing();
}

namespace {

// A GI file name that names no folder of its own (neither absolute nor with a drive).
bool isRelativeName(const std::string& name) {
    if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
    return !(name.size() >= 2 && name[1] == ':');
}


// The exception's text, and its reason after ": " when it carries one.
String inWords(const Exception& e) {
    const String reason = e.getReason();
    return reason.toNarrow().empty() ? e.getMessage() : e.getMessage() + ": " + reason;
}

// The file exception's text for path, leading the reason that follows it.
std::string cannotOpen(const std::string& path) { return makeFileException(String(path.c_str())).getMessage().toNarrow() + ": "; }

bool isRegularFile(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

} // namespace

std::string ShadingCore::secondaryFilePath(const std::string& name) const {
    std::string folder = dataFolder_.toNarrow();
    if (!isRelativeName(name) || folder.empty()) return name;
    if (folder.back() != '/') folder += '/';
    return folder + name;
}

void ShadingCore::loadSecondary(const String& name) {
    const std::string stored = name.toNarrow();
    const std::string path = secondaryFilePath(stored);
    const std::string remedy = "; render once with gi.saveSecondary on to write it, or turn off gi.loadSecondary";
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        const std::string text =
            cannotOpen(stored) + "the secondary GI file '" + stored + "' does not exist: looked for it '" + path + "'" + remedy;
        reportSecondaryFailure(String(text.c_str()), ErrorKind::Refusal);
        return;
    }
    if (!isRegularFile(path)) {
        const std::string text = cannotOpen(path) + "the secondary GI file '" + path + "' is not a regular file" + remedy;
        reportSecondaryFailure(String(text.c_str()), ErrorKind::Refusal);
        return;
    }
    // Whatever the file makes the solver throw, the file is at fault: the solver cannot load
    // such a file (or any), or the file is damaged.
    const std::string damaged = ": the secondary GI file '" + path + "' is damaged or was not written by this secondary GI solver" + remedy;
    try {
        BinaryStream stream;
        stream.openRead(String(path.c_str()));
        secondarySolver->load(stream);
        stream.close();
    } catch (const Exception& e) {
        // A solver's own refusal says what to change; a short read or a failed check is damage.
        if (e.isRefusal() && e.getCode() != Exception::CODE_FILE) reportSecondaryFailure(inWords(e), ErrorKind::Refusal);
        else reportSecondaryFailure(e.getMessage() + String(damaged.c_str()), ErrorKind::Refusal);
    } catch (const std::bad_alloc&) {
        // A cache file announcing more than memory holds.
        reportSecondaryFailure(String(("Out of memory" + damaged).c_str()), ErrorKind::Refusal);
    }
}

void ShadingCore::precomputeGi() {
    giFailed_ = false;
    failure_ = String();
    failureKind_ = ErrorKind::Fault;
    const bool load = settings_ && settings_->get(SettingId::GI_LOAD_SECONDARY).getBool();
    const bool save = settings_ && settings_->get(SettingId::GI_SAVE_SECONDARY).getBool();
    if (settings_) (void)settings_->get(SettingId::GI_PRIMARY_FILE).getString();
    const String file = settings_ ? settings_->get(SettingId::GI_SECONDARY_FILE).getString()
                                  : String("C:/secondaryGI.ngd");

    const bool separate = !Abstract::sameSolver(primarySolver, secondarySolver);
    if ((!primarySolver || primarySolver->needsSecondarySolver()) && secondarySolver && separate) {
        if (load) {
            loadSecondary(file);
        } else {
            try {
                if (logger_) logger_->setStage(4);
                secondarySolver->precompute();
                // A precomputation cut short by a stop request is not saved: the file keeps
                // the complete cache of an earlier render.
                if (save && !(stop_ && stop_->load())) saveSecondary(String(secondaryFilePath(file.toNarrow()).c_str()));
            } catch (const Exception& e) {
                reportSecondaryFailure(inWords(e), e.kind());
            } catch (const std::bad_alloc&) {
                reportSecondaryFailure(String("Out of memory: the secondary GI cache does not fit in the memory this process can get; "
                                              "lower its quality settings"),
                                       ErrorKind::Refusal);
            }
        }
    }
    const bool stopped = stop_ && stop_->load();
    if (!stopped && primarySolver) {
        if (logger_) logger_->setStage(5);
        primarySolver->precompute();
    }
}

void ShadingCore::shade(ShadeContext& context, ShadeResult& result) const { shadeHit(context, result, true); }

void ShadingCore::shadeWithoutHostLights(ShadeContext& context, ShadeResult& result) const {
    shadeHit(context, result, false);
}

void ShadingCore::shadeHit(ShadeContext& context, ShadeResult& result, bool hostLights) const {
    const Abstract::Material* m = context.hit.primitive ? context.hit.material : nullptr;
    if (!m || m == HitRecord::blockingMarker()) return;
    context.prepareBsdf();
    const bool selfShading = m->bsdf && m->bsdf->selfShading;
    m->shade(context, result);
    if (!selfShading) {
        if (hostLights) addLighting(context, result);
        else addIndirect(context, result);
    }
    if (m->alphaMode == 1) result.shadow.a = 0.0f;
    else if (m->alphaMode == 2) result.shadow.a = 1.0f;
}

void ShadingCore::addLighting(ShadeContext& context, ShadeResult& result) const {
    if (!pathtracing.ready()) return;
    addIndirect(context, result);
    addHostLights(context, result);
}

void ShadingCore::addIndirect(ShadeContext& context, ShadeResult& result) const {
    if (!pathtracing.ready()) return;
    if (context.pathFlags & (1 << ShadeContext::PATH_TRACE_ONLY_BIT)) {
        pathtracing.evaluate(context, result);
        return;
    }
    Abstract::GiSolver* solver = nullptr;
    if (secondaryThreshold > context.sampleMultiplier || (context.pathFlags & (1 << SECONDARY_BOUNCE_BIT)))
        solver = secondarySolver;
    else solver = primarySolver;
    if (!solver || !solver->evaluate(context, result)) pathtracing.evaluate(context, result);
}

void ShadingCore::addHostLights(const ShadeContext& context, ShadeResult& result) const {
    if (!directLighting || directLighting->hostLights.size() == 0) return;
    const std::uint64_t node = context.getNode();
    const WideRGB white(1.0f, 1.0f, 1.0f, 0.0f);
    for (const HostLightEntry& entry : directLighting->hostLights) {
        if (!entry.excluded.takesPart(node)) continue;
        BsdfComponents light{};
        WideRGB visibility{};
        entry.shader->illuminate(context, light, visibility);
        result.direct += light * visibility;
        const WideRGB blocked = light.total() * (white - visibility);
        result.shadow += WideRGB(blocked.r, blocked.g, blocked.b, 0.0f);
    }
}

} // namespace Nuvela
