#pragma once
// Steps shared by the path handlers of the particle engines: tracing to the next surface with
// stochastic pass-through, growing a path stack, the specular share of a hit and the light-splat
// addition.
#include <atomic>
#include <cstdint>

#include "base/Stack.h"
#include "math/Pixel.h"
#include "math/Rgb.h"
#include "math/Vector2.h"
#include "math/WideRGB.h"
#include "scene/ShadeContext.h"

namespace Nuvela {

class GeometryCore;
class RenderSession;
class FrameBuffer;

// Readies a path's first vertex for a new path: no hit, depth 0, no parent, fresh estimates.
inline void resetPathStart(ShadeContext& v) {
    v.hit.primitive = nullptr;
    v.hit.material = nullptr;
    v.depth = 0;
    v.parent = nullptr;
    v.bsdfHit.bsdfReady = false;
    v.pathRecord.mediumCount = 0;
    v.lightEstimates.count = 0;
    v.pathSpread = 1000.0f;
    v.sampleMultiplier = 1.0f;
}

// Draws in [0, 1) are clamped to at most this.
inline constexpr float BELOW_ONE = 0.99999988f;

// Arrival pdf of a specular bounce; the pdf above which a sampled bounce keeps the reflected or
// refracted ray type; lobes smoother than SMOOTH_ROUGHNESS are sampled as perfectly specular.
inline constexpr float SPECULAR_PDF = 1000.0f;
inline constexpr float GLOSSY_PDF = 0.32830986f;
inline constexpr float SMOOTH_ROUGHNESS = 1e-6f;

// The lobe a particle path leaves a hit by: the albedo of the four lobes, the share of it in
// perfectly smooth lobes, the choice made with u.x (specular when u.x < share) and u.x remapped
// into the chosen part, at most BELOW_ONE.
struct ParticleLobe {
    WideRGB albedo;
    float share = 0.0f;
    bool specular = false;
    Vector2 u;
};
// Chooses with the draw u; false when the albedo is black or not finite (the path ends).
bool chooseParticleLobe(const BsdfHitRecord& h, Vector2 u, ParticleLobe& lobe);

// A direction sampled in the chosen lobe: the weight carries the cosine over the lobe's choice
// probability, pdf is 1 for a specular bounce, next is the ray type of the continuation.
struct ParticleBounce {
    Dir dir;
    WideRGB weight;
    float pdf = 1.0f;
    RayType next = RAY_OTHER;
};
// False where the path ends: no specular direction, a vanishing pdf, weight or cosine.
bool sampleParticleBounce(const Abstract::Bsdf& bsdf, const BsdfHitRecord& h, const Dir& outgoing, const Dir& normal,
                          const Dir& geometricNormal, Abstract::PixelSampler* sampler, RayType rayType,
                          const ParticleLobe& lobe, ParticleBounce& bounce);

// Continues a particle path from its last vertex v at depth `depth`, whose hit has the BSDF
// bsdf at H with shading normal `normal`: chooses a lobe (draw of particleBounceDimension(depth)),
// samples the bounce, plays Russian roulette (DIM_RANDOM) with the survival probability
// min(1, max(albedo, sampled ratio)), scales throughput by the ratio over that probability
// and pushes the child vertex with its ray. arrivalPdf receives the child's arrival pdf and
// specular (when given) whether the bounce was perfectly specular. Without a sampler the draws
// are 0.5 and the roulette draw 0. False where the path ends: a black albedo, depth
// maxDepth - 1 reached, no bounce, or the roulette.
bool continueParticlePath(Stack<ShadeContext>& vertices, int depth, int maxDepth, const Abstract::Bsdf& bsdf,
                          const Pos& H, const Dir& outgoing, const Dir& normal, WideRGB& throughput, float& arrivalPdf,
                          bool* specular = nullptr);

// The media a traced segment crossed: their transmittance along it and the light they emit
// toward its start (already attenuated by the media in front of it).
struct SegmentMedia {
    WideRGB transmittance = WideRGB::WHITE;
    WideRGB emitted = WideRGB::BLACK;
};

// Traces v's ray to its closest surface (counted as one ray), passing through a hit whose mean
// transparency m is at least 1e-5 when m >= 0.9999 or a draw of DIM_RANDOM is at most m. On a
// hit v.hit is complete (material for v's ray type, normals, transparency); false on a miss,
// and false with no hit and a black transmittance when the ray meets more than
// MAX_SEGMENT_SURFACES (scene/GeometryCore.h). The surfaces come from a SurfaceWalk: each once,
// coincident ones too.
// The path's media are carried along: v.pathRecord follows from the parent vertex's record
// (the ray enters the parent's medium when it leaves through the back of its geometric normal;
// without a parent it starts with root, or in outermost when root is null) across every surface
// passed, and media receives
// what the media did along the ray up to the hit, or over geometry.enviroDistance past the last
// surface on a miss.
bool traceToSurface(const GeometryCore& geometry, ShadeContext& v, const MediumEntry& outermost, SegmentMedia& media,
                    const PathRecord* root = nullptr);
// The same with the geometry core's outermost medium, the segment's media dropped.
bool traceToSurface(const GeometryCore& geometry, ShadeContext& v, const PathRecord* root = nullptr);

// Starts a path at the camera of the session through a film position spread over the image
// region [start, end) by the draws of DIM_JITTER and DIM_LENS (the centre without a sampler); false
// without a camera. throughput receives the camera ray's weight.
bool startCameraPath(const RenderSession& session, ShadeContext& v, const Pixel& start, const Pixel& end, Vector2& film,
                     WideRGB& throughput);

// Appends a vertex to the path stack; a reallocation re-links the parents.
ShadeContext& pushVertex(Stack<ShadeContext>& vertices);

// The hit's BSDF is usable: a real material with a BSDF, prepared.
bool hasBsdf(const ShadeContext& v);

// Adds (r, g, b) to the light-splat value of pixel (x, y), each component atomically. Nothing
// happens without a light-splat image or outside it.
void addLightSplat(FrameBuffer& frameBuffer, int x, int y, const Rgb& value);

inline WideRGB rgbOnly(WideRGB c) {
    c.a = 0.0f;
    return c;
}
inline bool anyPositive(const WideRGB& c) { return c.r > 0.0f || c.g > 0.0f || c.b > 0.0f; }
inline float mean3(const WideRGB& c) { return (c.r + c.g + c.b) * (1.0f / 3.0f); }
inline float max3(const WideRGB& c) { return c.r > c.g ? (c.r > c.b ? c.r : c.b) : (c.g > c.b ? c.g : c.b); }

} // namespace Nuvela

namespace Nuvela {
struct RenderRegion;
// The pixel of a film position inside region (coordinates rounded down). False off the film
// or outside the region.
bool regionPixel(float fx, float fy, const RenderRegion& region, int& x, int& y);
} // namespace Nuvela
