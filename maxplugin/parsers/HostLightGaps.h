#pragma once
#include <vector>

namespace Nuvela {
namespace Abstract {
class Settings;
} // namespace Abstract

// A part of a render that leaves out (some of) the light of the host's lights (MaxLight, a core
// Abstract::LightShader): they have no surface a path can hit and start no particle paths, so
// only the core's host-light step at a shaded hit lights with them.
struct HostLightGap {
    // The engine or GI solver: "Path tracer", "Photon map".
    const char* part;
    // What of each such light is missing: "is not rendered", "adds no indirect light".
    const char* loss;
    // Why, and what renders the light instead.
    const char* reason;
};

// The gaps of the engine and GI solvers that the settings choose (renderer, gi.primarySolver,
// gi.secondarySolver), engine first; empty when host light shaders render in full.
std::vector<HostLightGap> hostLightGaps(const Abstract::Settings& settings);

} // namespace Nuvela
