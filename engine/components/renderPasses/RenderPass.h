#pragma once
#include <cstdint>
#include <cstdio>

#include "base/Object.h"
#include "base/Stack.h"
#include "base/String.h"
#include "math/Rgb.h"
#include "math/Vector2.h"

namespace Nuvela {

class ShadeContext;
class ShadeResult;
namespace Abstract {
class Map;
}

// A render pass as the host sees it.
class IRenderPass : public Polymorphic {
public:
    virtual String getName() const = 0;
    virtual bool isColorMapped() const = 0;
};

// The host's description of one wanted pass (ICore::createRenderPass).
class RenderPassData : public Polymorphic {
public:
    String type;
    String name;
    float zDepthMin = 0.0f;
    float zDepthMax = 100.0f;
    bool zDepthClamp = true;
    std::int32_t mapChannel = 0;
    // Not owned by the record. createRenderPass hands it to the MapPass it creates ("Texmap"),
    // which deletes it; the caller must then not delete it. With any other type, a null
    // answer or an exception it stays the caller's.
    Abstract::Map* texmap = nullptr;
    Stack<std::uint64_t> texmapNodes;
    bool texmapInclude = false;
    bool texmapOnMiss = false;
    std::int32_t idMode = 0;
    // Direct diffuse, translucency, reflect, refract; indirect the same four; emission.
    bool components[9] = {false, false, false, false, false, false, false, false, false};
    std::uint8_t rawComponent = 0;
    std::uint8_t sourceColor = 0;
    bool normalsShading = true;
};

namespace Abstract {

// One extra output channel: turns each camera sample's shading point and result into a colour.
// Immutable after construction; evaluate is called by every worker at once.
class RenderPass : public IRenderPass {
public:
    bool filtered;
    bool colorMapped;
    String name;

    RenderPass(const String& name, bool filtered, bool colorMapped)
        : filtered(filtered), colorMapped(colorMapped), name(name) {}
    RenderPass(const RenderPass&) = delete;
    RenderPass& operator=(const RenderPass&) = delete;

    String getName() const override { return name; }
    bool isColorMapped() const override { return colorMapped; }

    // The pass value of one camera sample. ctx holds the first visible hit (primitive null on
    // a miss), result its shading result.
    virtual void evaluate(Rgb& out, const Vector2& filmPosition, const ShadeContext& ctx,
                          const ShadeResult& result) const = 0;
    // The scene line of the pass without its line end ("renderPass <word> \"<name>\" <options>").
    virtual void writeScene(std::FILE* file) const = 0;
};

} // namespace Abstract

// The pass whose type word equals data.type without regard to case (whole text), or null when
// none does. A created MapPass takes ownership of data.texmap.
Abstract::RenderPass* createRenderPass(const RenderPassData& data);

} // namespace Nuvela
