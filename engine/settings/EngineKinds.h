#pragma once
// The values of the "renderer" setting (the engine that renders), of the GI solver settings
// ("gi.primarySolver", "gi.secondarySolver": the solver that answers indirect light) and of
// "vcm.mode" (the strategies of the VCM engine).

namespace Nuvela {

enum class RendererKind : int {
    Bucket = 0,
    LightTracer = 1,
    Progressive = 2,
    Vcm = 3,
    PathTracing = 4,
    Vpl = 5,
    Ppm = 6,
};

// PathTracing has no solver object: the engine traces the indirect light itself. The
// secondary setting takes every kind but IrradianceCache.
enum class GiSolverKind : int {
    None = 0,
    PathTracing = 1,
    PhotonMap = 2,
    HdCache = 3,
    Vpl = 4,
    IrradianceCache = 5,
};

// What an engine or GI solver does with the host's lights (light shaders with no surface a path
// can hit, that start no particle paths): lights with them in full, lights with their direct
// light alone (no indirect light from them), or leaves them out.
enum class HostLightUse { Full, DirectOnly, None };

constexpr HostLightUse hostLightUse(RendererKind kind) {
    switch (kind) {
    case RendererKind::LightTracer:
    case RendererKind::Vcm:
    case RendererKind::PathTracing: return HostLightUse::None;
    case RendererKind::Vpl:
    case RendererKind::Ppm: return HostLightUse::DirectOnly;
    default: return HostLightUse::Full;
    }
}

// A solver's use; it counts only under an engine that shades with the GI solvers.
constexpr HostLightUse hostLightUse(GiSolverKind kind) {
    return kind == GiSolverKind::PhotonMap || kind == GiSolverKind::Vpl ? HostLightUse::DirectOnly : HostLightUse::Full;
}

// The engines that shade with the GI solvers the settings choose (the others bring their own).
constexpr bool shadesWithGiSolvers(RendererKind kind) { return kind == RendererKind::Bucket || kind == RendererKind::Progressive; }

// The primary solvers that hand the later bounces to the secondary one: path tracing (no
// solver object) and the irradiance cache.
constexpr bool handsOnToSecondary(GiSolverKind kind) {
    return kind == GiSolverKind::PathTracing || kind == GiSolverKind::IrradianceCache;
}

// The strategies the VCM engine combines for one pixel sample.
enum class VcmMode : int {
    PtMis = 0,        // path tracing + next-event estimation
    LightTracing = 1, // light-vertex splats alone
    Ppm = 2,          // progressive photon mapping: merging at the first non-specular camera vertex
    Bdpm = 3,         // bidirectional photon mapping: merging at every non-specular camera vertex
    Bdpt = 4,         // bidirectional path tracing
    Vcm = 5,          // vertex connection and merging: Bdpt plus merging
};

// The modes that merge camera vertices with the previous iteration's light vertices.
constexpr bool mergesVertices(VcmMode mode) {
    return mode == VcmMode::Ppm || mode == VcmMode::Bdpm || mode == VcmMode::Vcm;
}

// The modes that splat light vertices into the frame buffer's light-splat image.
constexpr bool splatsToFrameBuffer(VcmMode mode) {
    return mode == VcmMode::LightTracing || mode == VcmMode::Bdpt || mode == VcmMode::Vcm;
}

// The setting's value of a kind.
constexpr int settingValue(RendererKind kind) { return static_cast<int>(kind); }
constexpr int settingValue(GiSolverKind kind) { return static_cast<int>(kind); }
constexpr int settingValue(VcmMode mode) { return static_cast<int>(mode); }

} // namespace Nuvela
