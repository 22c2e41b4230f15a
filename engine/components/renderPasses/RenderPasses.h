#pragma once
// The pass classes that createRenderPass builds from a RenderPassData record.
#include <cstdint>
#include <memory>

#include "components/renderPasses/RenderPass.h"
#include "base/Stack.h"
#include "math/WideRGB.h"

namespace Nuvela {

// Sum of the chosen direct and indirect components, optionally with the emission; sRGB.
class ComponentsPass : public Abstract::RenderPass {
public:
    // Direct components, indirect components (WideRGB::WHITE when chosen, else BLACK).
    WideRGB directMask[4];
    WideRGB indirectMask[4];
    bool emission;

    ComponentsPass(const String& name, const bool components[9]);
    void evaluate(Rgb& out, const Vector2& filmPosition, const ShadeContext& ctx,
                  const ShadeResult& result) const override;
    void writeScene(std::FILE* file) const override;
};

// The shadow radiance in sRGB.
class ShadowsPass : public Abstract::RenderPass {
public:
    explicit ShadowsPass(const String& name);
    void evaluate(Rgb& out, const Vector2& filmPosition, const ShadeContext& ctx,
                  const ShadeResult& result) const override;
    void writeScene(std::FILE* file) const override;
};

// The sample's alpha in all four lanes.
class AlphaPass : public Abstract::RenderPass {
public:
    explicit AlphaPass(const String& name);
    void evaluate(Rgb& out, const Vector2& filmPosition, const ShadeContext& ctx,
                  const ShadeResult& result) const override;
    void writeScene(std::FILE* file) const override;
};

// One component colour of the hit material (or its opacity), in albedo units; sRGB.
class SourceColorPass : public Abstract::RenderPass {
public:
    // 0 diffuse, 1 translucency, 2 reflect, 3 refract, 4 opacity.
    std::int32_t component;

    // Throws Exception (code 123) for a component outside 0-4.
    SourceColorPass(const String& name, std::int32_t component);
    void evaluate(Rgb& out, const Vector2& filmPosition, const ShadeContext& ctx,
                  const ShadeResult& result) const override;
    void writeScene(std::FILE* file) const override;
};

// Mean albedo of the hit as grey, turning red above 0.85.
class AlbedoPass : public Abstract::RenderPass {
public:
    explicit AlbedoPass(const String& name);
    void evaluate(Rgb& out, const Vector2& filmPosition, const ShadeContext& ctx,
                  const ShadeResult& result) const override;
    void writeScene(std::FILE* file) const override;
};

// The light of one component divided by the component's colour; sRGB.
class RawComponentPass : public Abstract::RenderPass {
public:
    // 0 diffuse, 1 translucency, 2 reflect, 3 refract.
    std::int32_t component;

    // Throws Exception (code 123) for a component outside 0-3.
    RawComponentPass(const String& name, std::int32_t component);
    void evaluate(Rgb& out, const Vector2& filmPosition, const ShadeContext& ctx,
                  const ShadeResult& result) const override;
    void writeScene(std::FILE* file) const override;
};

// The shading or geometric normal mapped to 0..1.
class NormalsPass : public Abstract::RenderPass {
public:
    bool shadingNormals;

    NormalsPass(const String& name, bool shadingNormals);
    void evaluate(Rgb& out, const Vector2& filmPosition, const ShadeContext& ctx,
                  const ShadeResult& result) const override;
    void writeScene(std::FILE* file) const override;
};

// Cosine between the reversed ray and the shading normal; red where the normal faces away.
class DotProductPass : public Abstract::RenderPass {
public:
    explicit DotProductPass(const String& name);
    void evaluate(Rgb& out, const Vector2& filmPosition, const ShadeContext& ctx,
                  const ShadeResult& result) const override;
    void writeScene(std::FILE* file) const override;
};

// 1 - dot(shading normal, geometric normal).
class NormalsDiscrepancyPass : public Abstract::RenderPass {
public:
    explicit NormalsDiscrepancyPass(const String& name);
    void evaluate(Rgb& out, const Vector2& filmPosition, const ShadeContext& ctx,
                  const ShadeResult& result) const override;
    void writeScene(std::FILE* file) const override;
};

// The barycentric coordinates (u, v, 1 - u - v) of the hit.
class PrimitiveCoordinatesPass : public Abstract::RenderPass {
public:
    explicit PrimitiveCoordinatesPass(const String& name);
    void evaluate(Rgb& out, const Vector2& filmPosition, const ShadeContext& ctx,
                  const ShadeResult& result) const override;
    void writeScene(std::FILE* file) const override;
};

// The mapping coordinates of one channel.
class MapCoordsPass : public Abstract::RenderPass {
public:
    std::int32_t mapChannel;

    MapCoordsPass(const String& name, std::int32_t mapChannel);
    void evaluate(Rgb& out, const Vector2& filmPosition, const ShadeContext& ctx,
                  const ShadeResult& result) const override;
    void writeScene(std::FILE* file) const override;
};

// Motion vectors are not produced: always black.
class VelocityPass : public Abstract::RenderPass {
public:
    explicit VelocityPass(const String& name);
    void evaluate(Rgb& out, const Vector2& filmPosition, const ShadeContext& ctx,
                  const ShadeResult& result) const override;
    void writeScene(std::FILE* file) const override;
};

// Hit distance mapped to 1 at zDepthMin and 0 at zDepthMax.
class ZDepthPass : public Abstract::RenderPass {
public:
    float zDepthMin;
    // 1 / (max - min), the range kept at least 1e-4 in magnitude (0 counts as negative).
    float inverseRange;
    bool clamp;

    ZDepthPass(const String& name, float zDepthMin, float zDepthMax, bool clamp);
    void evaluate(Rgb& out, const Vector2& filmPosition, const ShadeContext& ctx,
                  const ShadeResult& result) const override;
    void writeScene(std::FILE* file) const override;
};

// The world position of the hit.
class WorldPositionPass : public Abstract::RenderPass {
public:
    explicit WorldPositionPass(const String& name);
    void evaluate(Rgb& out, const Vector2& filmPosition, const ShadeContext& ctx,
                  const ShadeResult& result) const override;
    void writeScene(std::FILE* file) const override;
};

// A map evaluated at the hit, limited to the hits of an include or exclude list of host nodes.
class MapPass : public Abstract::RenderPass {
public:
    // Deleted with the pass.
    std::unique_ptr<Abstract::Map> map;
    // The node list as given, and the same handles sorted without duplicates for lookups.
    Stack<std::uint64_t> nodes;
    Stack<std::uint64_t> sortedNodes;
    bool include;
    bool onMiss;

    MapPass(const String& name, Abstract::Map* map, const Stack<std::uint64_t>& nodes, bool include, bool onMiss);
    ~MapPass() override;
    void evaluate(Rgb& out, const Vector2& filmPosition, const ShadeContext& ctx,
                  const ShadeResult& result) const override;
    // Writes nothing: the pass cannot be described in a scene file.
    void writeScene(std::FILE* file) const override;

    bool containsNode(std::uint64_t node) const;
};

// A colour made from a hash of the hit primitive, group, instance, material or host node.
class IdPass : public Abstract::RenderPass {
public:
    static constexpr std::int32_t MODE_PRIMITIVE = 0;
    static constexpr std::int32_t MODE_GEOMETRY_GROUP = 1;
    static constexpr std::int32_t MODE_INSTANCE = 2;
    static constexpr std::int32_t MODE_MATERIAL = 3;
    static constexpr std::int32_t MODE_SOURCE_NODE = 4;

    // Any value is accepted here; one outside 0-4 stops the first hit sample.
    std::int32_t mode;

    IdPass(const String& name, std::int32_t mode);
    void evaluate(Rgb& out, const Vector2& filmPosition, const ShadeContext& ctx,
                  const ShadeResult& result) const override;
    void writeScene(std::FILE* file) const override;

    // FNV-1a 64 over the 8 bytes of v, lowest first.
    static std::uint64_t fnv1a(std::uint64_t v);
    // The hash of a name's narrow (UTF-8) bytes, each taken as a signed value.
    static std::uint64_t nameHash(const String& name);
    // (h mod 256, (h >> 8) mod 256, (h >> 16) mod 256) / 255 of fnv1a(v).
    static Rgb colorOf(std::uint64_t v);
};

} // namespace Nuvela
