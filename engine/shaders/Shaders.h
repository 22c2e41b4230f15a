#pragma once
#include "api/Export.h"
#include "scene/lights/ExcludeSet.h"
// Small shading algorithms exported for the utility plug-in's maps: ambient occlusion, wire
// frame, false colours and a bitmap texture. Evaluations read only the shader's fields and the
// context, and run on all render threads at once.
#include <cstdint>
#include <memory>
#include <vector>

#include "base/Object.h"
#include "math/Bitmap.h"
#include "math/Dir.h"
#include "math/Rgb.h"
#include "scene/materials/maps/ExcludedNodes.h"

namespace Nuvela {

class IShadeContext;


// Ambient occlusion: how much of the hemisphere above a point is blocked within a distance.
class AoShader : public Noncopyable {
public:
    // Owned; used by excludeMode 0.
    std::unique_ptr<ExcludeSet> excludeSet;
    // Rays per evaluation before scaling by the path weight.
    std::int32_t samples = 50;
    // Cosine-power exponent of the ray directions (0: uniform over the hemisphere).
    float exponent = 10.0f;
    // Power applied to the occlusion.
    float falloff = 1.0f;
    // Trace into the other hemisphere.
    bool invertNormal = false;
    // Which hits occlude: 0 nodes taking part in excludeSet; 1 other objects; 2 the shaded object.
    std::int32_t excludeMode = 0;

    NUVELA_API AoShader();
    NUVELA_API ~AoShader();

    // Replaces the exclude set; on allocation failure the old one stays.
    NUVELA_API void setExcludeList(const ExcludedNodes& list);
    // 0 (open) to 1 (occluded); 0.5 for a context that is not a ray hit's or a weak deep path;
    // 0 for a context without a surface. Throws the STOP exception for an unknown excludeMode
    // once a ray finds a hit.
    NUVELA_API float eval(const IShadeContext& context, float maxDistance) const;
};

// Whether a hit lies on an edge or a corner of its triangle.
class WireShader : public Object {
public:
    enum Result : std::int32_t { NONE = 0, EDGE = 1, VERTEX = 2 };

    // true: widths are world lengths; false: multiples of the pixel footprint.
    bool worldUnits = false;
    bool showVertices = false;
    bool showEdges = true;
    // Every edge; false: only edges marked visible.
    bool allEdges = false;
    float edgeWidth = 1.0f;
    float vertexSize = 1.0f;

    NUVELA_API Result eval(const IShadeContext& context) const;
};

// False colours by the kind of primitive (mode 0), material (1) or BSDF (2) hit.
class DebugShader : public Object {
public:
    std::int32_t mode = 0;

    // Black without a ray hit (or, in modes 1 and 2, without a material or BSDF). Throws the
    // STOP exception for an unknown mode at a surface hit.
    NUVELA_API Rgb eval(const IShadeContext& context) const;
};

// A bitmap looked up by mapping coordinates on surfaces and by direction elsewhere.
class TextureShader : public Object {
public:
    Bitmap<Rgb, 1> image;
    // Mapping channel read at surface hits.
    std::int32_t channel = 0;

    // Bilinear texel at the wrapped coordinates; black for an image without pixels.
    NUVELA_API Rgb eval(const IShadeContext& context) const;
    // Perturbation of the shading normal from a tangent-space normal map; zero without a surface
    // or without pixels.
    NUVELA_API Dir evalNormalMap(const IShadeContext& context) const;
    NUVELA_API void renderTo(Bitmap<Rgb, 1>& bitmap) const;

    // The bilinear lookup at (u, v), each wrapped into [0, 1); non-finite coordinates read 0.
    Rgb lookup(float u, float v) const;
};

} // namespace Nuvela
